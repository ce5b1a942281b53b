// The device card: the read-out, report, analysis and properties commands of the selected device, the
// editor of the connection and customer lists of the device options frame, the main window's commands kept
// in step with the tree selection, and the device search in the tree.
#pragma once

#include <QDateTime>
#include <QMap>

#include <functional>
#include <memory>

#include "reader/gui/ReaderFrames.h"
#include "reader/gui/EditableObjectSteps.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvel::common {
class TValueListEditor;
class TreeItem;
class TreeView;
class TPanelSlidingVmdForMousePainted;
}  // namespace quorvel::common

namespace quorvel::reader {

class TReaderEditing;

// What the device options frame lends the card: the lists the card fills and the pickers it reads.
class TDeviceOptionsPickers {
public:
  virtual ~TDeviceOptionsPickers() = default;
  virtual common::TValueListEditor *vledGasMeterConnect() = 0;
  virtual common::TValueListEditor *vledGasMeterUser() = 0;
  virtual QDateTime dtpArcDate() const = 0;
  virtual QDateTime dtpDateTimePickefromRORange() const = 0;
  virtual QDateTime dtpDateTimePickertoRORange() const = 0;
  virtual int rg1ItemIndex() const = 0;
  virtual void setRgArchivaMMSIndex(int index) = 0;
};

// The main window's commands and views the node commands work on.
struct TDeviceCardCommands {
  common::TreeView *tree = nullptr;  // the main tree
  std::function<bool()> treeShown;   // the tree is shown (true when unset)
  QMap<QString, QObject *> actions;  // actions by name; missing ones are skipped
  QAction *ShowPanelDevice = nullptr, *DeletePanelDevice = nullptr;
  // Caption of the quick-read panel of that name ("QSonic" + n); empty when there is none.
  std::function<QString(const QString &panelName)> panelCaption;
  // Loads a virtual device's properties into the virtual-device properties form.
  std::function<void(qint64 virtID)> showVirtualDeviceProperties;
  std::function<void(const QString &)> logMemo;
  // Shows an error text; a message box when unset.
  std::function<void(const QString &)> showError;
};

// Creating a card makes it the current card of the editable objects.
class TFrameLis200ViewDeviceDetails : public TReaderFrame, public TEditorFrameCore {
  Q_OBJECT
public:
  TFrameLis200ViewDeviceDetails(TReaderEditing &editing, QWidget *owner);
  ~TFrameLis200ViewDeviceDetails() override;

  // The lists and pickers this card works with; the options frame of the editable objects when unset.
  TDeviceOptionsPickers *options = nullptr;
  TDeviceOptionsPickers *pickers() const;
  // The commands this card keeps in step; the shared ones of the editable objects when unset.
  TDeviceCardCommands *commands = nullptr;
  // A press on the panel, the image or the progress bar (the main window closes its menus).
  std::function<void(Qt::MouseButton)> panelPressed;
  // The device's protocol as the options frame last saved it.
  QString TempSaveTypeProtocol;

  void GetObjectTypeTable(QString &kind);
  common::TValueListEditor *CurrentList() const override;

  void Lis200_UpdateSelectedNodeCommands();
  static common::TreeItem *TreeItemSearch(const common::TreeView *TV, const QString &SucheItem);
  void cbb1Change();
  void pnl1MouseDown(Qt::MouseButton button);
  // Lays the controls out; cbb_Log narrows when 9 or more quick-read panels exist.
  void LayOut();
  // The height that shows every control of the card whole.
  int HeightNeeded() const;

  QFrame *pnl1;
  QLabel *img1, *lblInfoConnect, *lbl1, *lbl2, *lbl3;
  QPushButton *btnGasMeterUser, *btnGasMeter, *btnGasMeterConnect;
  common::TValueListEditor *vledGasMeterUser, *vledGasMeter, *vledGasMeterConnect;
  QProgressBar *pbInfoConnect1;
  QPushButton *btnFastReadout, *btnReadOut, *btnViewResults, *btnChangeDeviceOptions, *btn6, *btnDeleteDevice;
  QLineEdit *edt1;
  QComboBox *cbb_Log, *cbb1;
  QDateTimeEdit *dtpLastReadout;
  QFrame *pnlSeparator2, *pnlSeparator4, *pnl2, *pnl3, *pnl4, *pnl5;
  common::TPanelSlidingVmdForMousePainted *pnlsldngvmdfrmspntdReadout;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void updateNodeCommands();
};

}  // namespace quorvel::reader
