// The MMS read-out frame of the automatic reader: the seven journal boxes of a QSonic meter or an FC1 flow
// computer above the progress of the journals and of the entries, and the log list.
#pragma once

#include "acquisition/autoreader/gui/ReaderMainForm.h"

namespace quorvel::acquisition::autoreader {

class TfrmMPRMMS : public TfrmMPR {
  Q_OBJECT
public:
  TfrmMPRMMS(TReaderProcess &process, QWidget *parent);

  // Captions of the first three boxes and the gas-composition box by the model the type names.
  void SetDeviceType(const QString &type);
};

}  // namespace quorvel::acquisition::autoreader
