// The device tree of the reader's main window: its fill, events, drag and drop and node actions.
#include "reader/gui/FormReadOut.h"

#include <QMessageBox>

#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "reader/ReaderState.h"

namespace quorvel::reader {

void TFormReadOut::QS_Analiz_FillQuorvelTree()
{
  if (!m_services.dm || !m_services.dm->IBDatabase1.connected())
    return;
  try {
    QS_FillQuorvelTree(m_services.dm->IBDatabase1, pnlwthtrvw1->tvUchet()->tree(), common::TNodeDeviceType::ndtAll,
                       st, treeFillHooks);
  } catch (const std::exception &e) {
    const QString text = common::gasTreeErrorText(e);
    setStatusText(text);
    common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok);
  }
}

}  // namespace quorvel::reader
