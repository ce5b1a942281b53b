// The main window of the multifunction reader: sliding menus over the hosted frames, the sites and devices
// tree in the left slide panel, the left caption buttons and the status bar.
#pragma once

#include <QFrame>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

#include "common/ConnectParams.h"
#include "reader/ReaderDatabases.h"
#include "reader/gui/ReaderEditing.h"
#include "reader/gui/ReaderFrames.h"
#include "readout/ReadoutViews.h"

class QAction;
class QCheckBox;
class QLabel;
class QStatusBar;

namespace quorvel::comm {
class Clock;
}
namespace quorvel::common {
class DbConnectPrompt;
class TPanelSlidingVmd;
class TPanelSlidingVmdForMouse;
class TPanelSlidingVmdForMousePainted;
}  // namespace quorvel::common
namespace quorvel::readout {
struct ReadoutContext;
}

namespace quorvel::reader {

struct ReaderState;

// A caption panel of the left button bar: a caption strip over a body.
class TCaptionPanel : public QFrame {
  Q_OBJECT
public:
  TCaptionPanel(const QString &name, const QString &caption, QWidget *parent);
  QLabel *captionLabel() const { return m_caption; }
  QFrame *body() const { return m_body; }
  void setLook(const QColor &captionColor, const QColor &captionFont, const QColor &bodyColor);

private:
  QLabel *m_caption;
  QFrame *m_body;
};

// The modal result of the flow choice: 6 for "Поток 1", 7 for "Поток 2".
int MessageDlgCenter1(const QString &Msg = {}, int DlgType = 0, int Buttons = 0);

// "В Windows может быть проблемв с русским языком ..." of the start when Cyrillic cannot be shown.
QString codePageWarningText();
// The warning is needed: the locale is not UTF-8 and no installed font has Cyrillic letters.
bool NeedsCodePageWarning();

class TFormReadOut : public QMainWindow, public readout::FrameControls, public readout::ReaderActions {
  Q_OBJECT
public:
  struct Services {
    TDM *dm = nullptr;
    ReaderState *state = nullptr;
    readout::ReadoutContext *ctx = nullptr;
    common::LoginState *login = nullptr;
    common::DbConnectPrompt *prompt = nullptr;
    comm::Clock *clock = nullptr;  // the system clock when null
    FrameCreationHooks frameHooks;
  };

  explicit TFormReadOut(const Services &services, QWidget *parent = nullptr);
  ~TFormReadOut() override;

  static QString windowCaption() { return QStringLiteral("КВОРВЕЛ - Считыватель мультифункциональный"); }

  // --- FrameControls: controls by object name; values of controls a frame does not have yet are kept ---
  bool hasFrame(const QString &frame) const override;
  QVariant value(const QString &frame, const QString &control, const QString &property) const override;
  void setValue(const QString &frame, const QString &control, const QString &property,
                const QVariant &value) override;
  // --- ReaderActions ---
  void setStatusText(const QString &text) override;

  // --- lifecycle ---
  void FormShow();
  void FormActivate();
  // WM_ACTIVATE: becoming active follows the settings and the selection of the other programs; losing the
  // activation stores the selection.
  void wmActivate(bool active);
  // A system command (SC_* code): true when it was carried out, false when swallowed.
  bool SysCommand(int command);
  bool FormCloseQuery();
  void FormClose();

  void SetPositionTopMenuBars();
  void ShowLeftBtn(int DistanceBetweenElements, int LeftSide);
  void SetActiveLeftBtn(TCaptionPanel *JvCPLeftBtn);
  void SetInActiveLeftBtn(TCaptionPanel *JvCPLeftBtn);
  void ChangeStateLeftBtn(TCaptionPanel *JvCPLeftBtn);

  // --- sliding panels ---
  void HideOrShowMainPanelVmdForMouse(common::TPanelSlidingVmdForMouse *pHideOrShowPanel);
  void HideOrShowPanelVmdForMouse(common::TPanelSlidingVmdForMouse *pHideOrShowPanel);
  void HideOrShowPanel(common::TPanelSlidingVmd *pHideOrShowPanel);
  void pnlMainMenuParametersClick();
  void pnlMainMenuHelpClick();
  void pnlMainMenuDeviceClick();
  void pnlMainMenuFileClick();
  // Menu entries opening a main panel (flag of arrBOpenFrame, panel).
  void pnlsldngvmdClick();
  void pnlsldngvmd110Click();
  void pnlsldngvmd13Click();
  void pnlsldngvmd14Click();
  void pnlsldngvmd17Click();
  void pnlsldngvmd11Click();
  void pnlsldngvmd16Click();
  // Click-away closing of an open menu (left button) and lowering of a raised status bar (any button).
  void btn1MouseDown(Qt::MouseButton button);

  // --- database ---
  bool ExecActionConnectToDatabase(const QString &aDBType, bool aLoginPrompt);
  void pnlDatabaseUpdateClick();
  void chkDisplayFastDefaultClick();

  // Calls of the tree and list parts built elsewhere.
  void QS_Analiz_FillQuorvelTree() {}
  void tvUchetClick() {}
  void AddRecordConnectOption() {}
  void Lis200_UpdateSelectedNodeCommands();
  // A device card on a quick-read panel (owned by and placed on it); it becomes the current card.
  TFrameLis200ViewDeviceDetails *CreateDeviceCard(QWidget *panel);
  void cbbSetNewProtocolChange();

  // --- parts ---
  common::TPanelSlidingVmdForMouse *panel(const QString &name) const;
  common::TPanelSlidingVmdForMouse *openPanel = nullptr;
  common::TPanelSlidingVmdForMouse *openForm = nullptr;
  ReaderFrames frames;
  std::unique_ptr<TReaderEditing> editing;  // the editable objects and their two editor frames
  QFrame *pnlEditingDevicesOptions = nullptr;
  TPanelWithTreeView *pnlwthtrvw1 = nullptr;
  common::TPanelSlidingVmd *pnlsldngvmd_Slide = nullptr;
  common::TPanelSlidingVmdForMouse *pnlTopMenuBars = nullptr;
  QFrame *pnlLeftButtons = nullptr;
  TCaptionPanel *JvCPLeftBtnDevice = nullptr, *JvCPLeftBtnConnect = nullptr, *JvCPLeftBtnEditing = nullptr,
                *JvCPLeftBtnAnaliz = nullptr, *JvCPLeftBtnReading = nullptr;
  QStatusBar *sbMain = nullptr;
  QLabel *lblInfo = nullptr, *lblInfo1 = nullptr, *lblInfo2 = nullptr, *img1 = nullptr;
  QCheckBox *chkDisplayFastDefault = nullptr;
  QAction *actFileOpenArbitraryDB = nullptr, *actFileOpenLocalDB = nullptr, *actFileOpenServerFB = nullptr;

protected:
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void FormCreate();
  void buildTopBar();
  void buildMenus();
  void buildSlidePanel();
  void buildMainPanels();
  void buildLeftButtons();
  void buildStatusBar();
  QWidget *findControl(const QString &frame, const QString &control) const;
  void waitForSlide(common::TPanelSlidingVmd *panel);
  void pauseAfterSlide();
  void openFromEntry(int flag, const QString &panelName);
  void closeSlidePanel();
  void repairIniDirsOnce();
  void finishInterruptedArchiveFiles();
  void toggleTopMenu(const QString &buttonName, const QString &menuName);
  comm::Clock &clock() const;

  Services m_services;
  ReaderState &st;
  QWidget *m_central = nullptr;
  QMap<QString, QVariant> m_keptValues;
  bool m_iniDirsRepaired = false;  // for the present opening of the main database
  bool m_busyImages = false;
  bool m_shown = false;
};

}  // namespace quorvel::reader
