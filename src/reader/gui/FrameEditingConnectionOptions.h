// The connection-options editor: the connection settings of the current device in one value list per
// protocol family, the physical interface and protocol, saved to Quorvel.ini or to the template file. While
// FormConnect is 1 it is the editor of the editable objects.
#pragma once

#include "reader/gui/ReaderFrames.h"
#include "reader/gui/EditableObjectSteps.h"

class QComboBox;
class QPushButton;

namespace quorvel::common {
class TValueListEditor;
}

namespace quorvel::reader {

class TReaderEditing;

class TFrameEditingConnectionOptions : public TReaderFrame, public TEditorFrameCore {
  Q_OBJECT
public:
  TFrameEditingConnectionOptions(TReaderEditing &editing, QWidget *owner);
  ~TFrameEditingConnectionOptions() override;

  static QString TemplateFileName() { return QStringLiteral("Template ") + QStringLiteral(".ini"); }

  void btnSaveConnectionClick();
  void btnSaveConnectionTemplateClick();
  void btnConnectMMSClick();
  void cbbInterfaceChange();
  void cbbProtocolChange();
  // Appends the usable serial ports ("\"COMn\"," each) to the text.
  void CreatePortSettings(QString &text) const;

  void GetObjectTypeTable(QString &kind);
  common::TValueListEditor *CurrentList() const override;

  QFrame *pnlEditingConnectionOptions;
  common::TValueListEditor *lstConnectInterface, *lstConnectEnebleInt, *lstConnectEnebleProt;
  common::TValueListEditor *vleConnectLis200, *vleConnectModbus, *vleConnectMMS, *vleConnectModem;
  QComboBox *cbbInterface, *cbbProtocol;
  QPushButton *btnSaveConnection, *btnSaveConnectionTemplate, *btnConnectMMS;

private:
  void saveTo(const QString &file, const QString &addressKey);

};

}  // namespace quorvel::reader
