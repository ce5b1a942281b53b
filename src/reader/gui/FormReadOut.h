// The main window of the multifunction reader: sliding menus over the hosted frames, the sites and devices
// tree in the left slide panel, the left caption buttons and the status bar.
#pragma once

#include <QFrame>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>

#include "common/ConnectParams.h"
#include "reader/NewDeviceRules.h"
#include "reader/QuorvelTree.h"
#include "reader/ReaderDatabases.h"
#include "reader/QuickReadList.h"
#include "reader/ReaderJob.h"
#include "reader/gui/ReaderEditing.h"
#include "reader/gui/ReaderFrames.h"
#include "readout/ReadoutViews.h"

class QAction;
class QCheckBox;
class QMenu;
class QLabel;
class QStatusBar;

namespace quorvel::analysis::gui {
class TChangeDevForm;
class TframeLis200Report;
class TfrMMSReport;
class TfrModBusReport;
class TPanelIntegratedDeviceFilter;
class TfrmCustomerProps;
class TreeNodeDialogs;
}  // namespace quorvel::analysis::gui
namespace quorvel::analysis {
class TModBusReportEaselBuilder;
class TReportProgress;
}  // namespace quorvel::analysis
namespace quorvel::reports {
class ReportOutput;
}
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
namespace quorvel::processing {
class ProcessingDatabase;
class ProcessingEntry;
class ReaderRegistry;
}  // namespace quorvel::processing

namespace quorvel::reader {

struct ReaderState;
struct ParameterSetHost;
struct MmsReadoutHost;
class TFrameMMSReadout;
class TFrameDevicesClusterOptionsMMS;
class TFrameEditingDevicesOptionsMMS;
class TCategoryPanel;
class TCategoryPanelGroup;
class TFrameEditingDevicesOptionsLis200;
class TFrameLis200Readout;
class TFormConnectWithDevice;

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
    // The Modbus and MMS databases the report panels read; no reports without them.
    TModBusDM *mbDM = nullptr;
    TMMS_DM *mmsDM = nullptr;
    // Where reports go; previews in windows when null.
    reports::ReportOutput *reportOutput = nullptr;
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
  // The Modbus page's connect/disconnect button.
  void btnConnectModbusClick() override;
  // The LIS-200 page's handlers the read-out presses.
  void btn1Click() override;
  void btnReadoutArcClick() override;
  void btnLis200DeActivateSelectedVirtArchiveClick() override;
  void btnLis200ReadSingleListPrmClick() override;
  void repaintProgressPanels() override;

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
  // A stop signal: a running read-out ends as the operator's stop ends it, then the program ends, without
  // the closing question.
  void stopOnSignal();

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
  // The parameter-set page's list of the NaborParam.ini sets of the current protocol; always -1.
  int GetNumberOfSections(const QString &iniFileName);
  // The set editor and the parameter-set page (null until created).
  TFrameDevicesClusterOptionsMMS *setEditor() const;
  TFrameEditingDevicesOptionsMMS *setPage() const;
  TFrameMMSReadout *mmsPage() const;
  // The results view's title button.
  void SetResultsTitle(const QString &title);
  // Where the set editor's "Набор из файла" asks for its file (a file dialog by default).
  std::function<QString()> chooseSetFile;
  // "Настройки пользователя": the analysis program's settings dialog without its page "Базы данных".
  void pnlsldngvmdfrmspntdSettingClick();
  void pnlsldngvmd11Click();
  void pnlsldngvmd16Click();
  // Click-away closing of an open menu (left button) and lowering of a raised status bar (any button).
  void btn1MouseDown(Qt::MouseButton button);

  // --- status bar and filter panel ---
  // Raises or lowers the status bar; the filter slides open or closed with it.
  void pnl16Click();
  // The status bar's height (lowered or raised), the window following it.
  void setStatusBarHeight(int height);
  void pnlDeviceFilterClick();
  void pnlFilterSetsClick();
  void pnlntgrtdvcfltr1pnlApplyFilterClick();
  void pnlntgrtdvcfltr1pnlResetFilterClick();
  void pnlntgrtdvcfltr1MouseMove();
  // An expanded quick-read panel: the lowered filter selects no kind and serves the parameter sets.
  void filterForExpandedPanel();
  // The filter is shown (or sliding open).
  bool filterShown() const { return m_filterShown; }
  analysis::gui::TPanelIntegratedDeviceFilter *pnlntgrtdvcfltr1 = nullptr;
  QWidget *pnl16 = nullptr;

  // --- database ---
  bool ExecActionConnectToDatabase(const QString &aDBType, bool aLoginPrompt, bool endOnCancelledLogin = true);
  void pnlDatabaseUpdateClick();
  // A device just stored: the tree and the quick-read list rebuilt, its panel expanded, the options frame's
  // change flags cleared, the analysis program told.
  void ShowStoredDevice(qint64 number);
  void chkDisplayFastDefaultClick();

  // --- device tree ---
  // Refills the main tree from the main database (the whole tree, no device filter).
  void QS_Analiz_FillQuorvelTree();
  // What the tree fill lends the quick-read list and the filter panel.
  QuorvelTreeFillHooks treeFillHooks;
  // The quick-read list as the tree's events reach it (each optional).
  struct QuickReadAccess {
    std::function<bool(int n)> panelExists;               // panel "QSonic" + n, n = 1 … kQS - 1
    std::function<QString(int n)> panelDeviceNumber;      // the number column of its caption
    std::function<void(int n)> expandPanel;               // expands it (and so loads its device)
    std::function<void(common::TreeItem *node)> addPanel; // a panel for a device node that has none
  } quickRead;
  // The analysis program's search, subordination and virtual-device dialogs; their commands stay disabled
  // without them.
  analysis::gui::TreeNodeDialogs *treeDialogs = nullptr;

  // Tree events.
  void pnlwthtrvw1trvMainChange();
  void pnlwthtrvw1trvMainClick();
  void pnlwthtrvw1trvMainDblClick();
  int pnlwthtrvw1trvMainCompare(const common::TreeItem *Node1, const common::TreeItem *Node2) const;
  void pnlwthtrvw1trvMainContextPopup(const QPoint &pos);
  void pnlwthtrvw1trvMainKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void pnlwthtrvw1trvMainKeyUp(int key, Qt::KeyboardModifiers modifiers);
  void QuorvelTree_DragConstraint(common::TreeItem *aTargetNode, common::TreeItem *aSourceNode, bool &aDropBanned);
  void Quorvel_Tree_NodeDropped(common::TreeItem *aMovedNode, common::TreeItem *aOldParent,
                                common::TreeItem *aNewParent);

  // Node actions and their pop-up menu.
  void DoPopupUchetControlMenu(QWidget *control);
  bool pabUchetMenuPopup();  // false: the menu is not shown
  void actNodeFindExecute();
  bool actNodeCreateCustExecute();  // true when the customer dialog ended with OK
  void actNodeSubordinateExecute();
  void actNodeSubordinateToNewExecute();
  void actNodeSubordinateToTopLevelExecute();
  void actNodeDeleteExecute();
  void actNodePropertiesExecute();
  void SaveTheCustomerToDB();
  void btnOKClick();
  void FormActivatefrmCustomerProps();
  void FormShowChangeDevForm();
  void BApplyClick();
  void Lis200_ShowDevInfo();
  void Lis200_ShowCusInfo();
  // --- panel history ---
  static constexpr int kHistorySlots = 21;
  // The file of a slot's step: "my_panel" + slot + ".txt" in the program folder.
  static QString historyFile(int slot);
  std::array<QPointer<common::TPanelSlidingVmdForMouse>, kHistorySlots> JumpBack;
  int jumpbackNumber = 0;
  bool bReversButton = false, bForwardButton = false, bDeviceWasDelete = false;
  // Records the step of a main panel an entry opened (wasClosed: it was not open before).
  void RecordPanelStep(common::TPanelSlidingVmdForMouse *panel, bool wasClosed);
  void FuncBack(common::TPanelSlidingVmdForMouse *panel, int &LocaljumpbackNumber, int ChangejumpbackNumber);
  void FuncReturn(common::TPanelSlidingVmdForMouse *panel, int &LocaljumpbackNumber, int ChangejumpbackNumber);
  void FuncForward(common::TPanelSlidingVmdForMouse *panel, int &LocaljumpbackNumber, int ChangejumpbackNumber);
  void AfterLoadFrame(common::TPanelSlidingVmdForMouse *panel);
  void img4Click();
  void img5Click();
  // The values of a frame's named controls (and those kept for it) stored in a file, and read back by name.
  void WriteFrameInIniFile(QWidget *RootObject, const QString &FileName);
  void ReadFrameInIniFile(QWidget *RootObject, const QString &FileName);

  // --- menu commands and program launches ---
  void pnlsldngvmdfrmsNodeReport1Click();
  void pnlsldngvmdfrmsReadBusChanelClick();
  void pnlsldngvmdfrmsAnalizDanClick();
  void actASDExecute();
  void actAutoasdExecute();
  void actReadoutVer7Execute();
  void pnlTuneMdTlmClick();
  void pnlsldngvmd113Click();
  void actHelpModemTuningExecute();
  void pnlsldngvmd115Click();
  void ArchiveVisibleAndEnabled();
  void pnlsldngvmd112Click();
  void pnlsldngvmd18Click();
  // The device card's command that opens the options of the selected device (optional).
  std::function<void()> deviceCardChangeOptions;
  // After the database settings were saved: opens the default database chosen when it is not the open one.
  void SwitchToDefaultDatabase();
  void LoadMSettings(const QString &pst_Modem);
  // Binds the option lists of the connection options frame to their editable objects.
  void LoadOptionsInTable();
  // "Сохранить" of the LIS-200 link: port, speed and format of the connection options into the read-out
  // settings and the status bar. A port without a number is told and changes nothing (false).
  bool btn7Click();
  // What the menu commands call in frames built elsewhere (each optional).
  std::function<void()> deviceCardReport;  // the device card's report command
  // The device search dialog "Связь с прибором" (optional).
  QPointer<TFormConnectWithDevice> connectDialog;
  // A read-out runs: a communication object exists or the job is busy.
  bool ReadOutRunning() const;
  // The usable COM ports as the comma text of the port boxes (_PICKLIST_COMPORT).
  void RefreshComPortPickList();
  // The identification state of the device search dialog: the identification's number and type go there.
  TConnectWithDeviceState *connectState = nullptr;

  // Posts "data changed" (1125) to the analysis program's windows.
  void PostDataChangedToAnalysis();
  common::GasTreeView &uchetTree() const;

  QMenu *pabUchetMenu = nullptr;
  QAction *actNodeFind = nullptr, *actNodeCreateCust = nullptr, *actNodeSubordinate = nullptr,
          *actNodeSubordinateToNew = nullptr, *actNodeSubordinateToTopLevel = nullptr, *actNodeDelete = nullptr,
          *actNodeProperties = nullptr, *ShowPanelDevice = nullptr, *DeletePanelDevice = nullptr,
          *actNodeClear = nullptr, *actEditCopyCaption = nullptr, *actEditCopy = nullptr, *actEditCopyAll = nullptr,
          *actEditSelectAll = nullptr, *actEditColumnsTuning = nullptr, *actViewDevice = nullptr,
          *actViewCustomer = nullptr;
  QAction *pmCreateCustomer = nullptr, *mniDeviceProperty = nullptr;
  QPointer<analysis::gui::TfrmCustomerProps> frmCustomerProps;
  QPointer<analysis::gui::TChangeDevForm> ChangeDevForm;
  // The six display rows of the customer shown last ("Название организации" … "Номер договора").
  QList<QPair<QString, QString>> customerInfoRows;

  // Calls of the tree and list parts built elsewhere.
  void tvUchetClick() {}
  void AddRecordConnectOption();
  void Lis200_UpdateSelectedNodeCommands();
  // A device card on a quick-read panel (owned by and placed on it); it becomes the current card.
  TFrameLis200ViewDeviceDetails *CreateDeviceCard(QWidget *panel);
  void cbbSetNewProtocolChange();
  // The LIS-200 read-out page over the window's job.
  TFrameLis200Readout *CreateLis200Readout(QWidget *owner);
  TFrameLis200Readout *Lis200Readout() const;

  // --- quick-read list ---
  // The panels of a full build (after the tree fill, while StartProgram is set).
  void BuildQuickReadPanels();
  // Double click on a device node and "Показать панель прибора": a panel for the selected device.
  void ShowPanelDeviceClick();
  // "Скрыть из списка приборов": the selected device leaves the stored list.
  void DeletePanelDeviceClick();
  void LPanelQSExpand(TCategoryPanel *sender);
  void LPanelQSCollapse(TCategoryPanel *sender);
  // Collapsed panels enabled again after a job.
  void CategoryPanelEnabled();
  // The status bar's link summary of the current device.
  void CreateComSettings();
  // The panel of a device number; null when none.
  TCategoryPanel *QuickReadPanelOf(qint64 number) const;
  TCategoryPanelGroup *Qsonic = nullptr;
  QLabel *sbPanel1 = nullptr;   // second panel of the status bar
  QPointer<QWidget> CurrentDeviceCard;  // the card of the expanded panel
  int nomerPaneli = 0;
  bool firstpressonPanel = false;
  QString NameCategoryPanel;

  // --- read-out job ---
  int btnConnectClick();
  void btnDisconnectClick() override;
  TReaderJob &job();
  // The files of a job processed into the database and filed under OBSDir.
  QList<FiledFile> ProcessingProcess(const QStringList &files);
  // What an options save reaches in the window: the settings file, the job log and the LIS-200 page's boxes.
  void WireOptionsSave(TFrameEditingDevicesOptionsLis200 &options);
  // The device card's six commands with what the window lends them.
  void AttachCardCommands(TFrameLis200ViewDeviceDetails &card);
  // A report frame with its panel (the LIS-200, Modbus or MMS one) and the panel set up for the device card.
  TReaderFrame *CreateReportFrame(const QString &global, QWidget *owner);
  // The output and progress window of the report panels (created with the first panel).
  reports::ReportOutput *reportOutput();
  void PrepareReportPanel(const QString &frame, const QString &title, int flow);
  // Puts the named read-out, report or options frame into its host panel (the other frames of its kind
  // leave it) and slides the host in unless it is open; the step enters the panel history.
  void ShowCardPage(const QString &frameName);
  // The frame in its host panel as ShowCardPage puts it, without sliding; the host, or null for other frames.
  common::TPanelSlidingVmdForMouse *PlaceInHostPanel(const QString &frameName);
  // The host panel of a read-out, report or options frame and the frames that share it; empty for others.
  QString HostPanelOf(const QString &frameName, QList<TReaderFrame *> *sharing = nullptr) const;
  // The Modbus read-out page with what the window lends it.
  TReaderFrame *CreateModbusReadout(QWidget *owner);
  // Creates the device card of a panel (tests and the full card replace it); by default an empty card frame.
  std::function<QWidget *(QWidget *panelBody)> createDeviceCard;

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
  void buildFilterPanel();
  void slideFilter(bool open);
  void markFilterEntries(bool deviceGreen, bool setsGreen);
  void closeSettingsMenuIfShown();
  QList<QWidget *> quickReadPanelWidgets() const;
  void setUpTree();
  void restoreHistoryStep(int slot);
  bool launchProgram(const QString &file, const QStringList &arguments = {}, const QString &workingFolder = {});
  void openHelpFile(const QString &fileName);
  // Opens the left slide panel with the tree when it is folded.
  void openTreeIfFolded();
  void setTopBarEntriesEnabled(bool enabled);
  void setUpMenuCommands();
  QWidget *historyFrame(const QString &panelName) const;
  bool treeAccessDenied();
  void selectAfterRefresh(const QString &text);
  QWidget *findControl(const QString &frame, const QString &control) const;
  void waitForSlide(common::TPanelSlidingVmd *panel);
  void pauseAfterSlide();
  void openFromEntry(int flag, const QString &panelName);
  // The first expanded quick-read panel; null when all are collapsed.
  TCategoryPanel *expandedQuickReadPanel() const;
  // "Наборы параметров" past its guard: true when the entry is to run again (the filter was switched).
  bool openSetEditor();
  void closeSlidePanel();
  void repairIniDirsOnce();
  void finishInterruptedArchiveFiles();
  void toggleTopMenu(const QString &buttonName, const QString &menuName);
  comm::Clock &clock() const;

  void addQuickReadPanel(const QuickReadPanel &spec);
  processing::ProcessingEntry &processingEntry();

  std::unique_ptr<ParameterSetHost> m_setHost;
  std::unique_ptr<MmsReadoutHost> m_mmsHost;
  std::unique_ptr<TReaderJob> m_job;
  std::unique_ptr<TReaderJobHost> m_jobHost;
  QPointer<analysis::gui::TframeLis200Report> m_lis200ReportPanel;
  QPointer<analysis::gui::TfrModBusReport> m_modbusReportPanel;
  QPointer<analysis::gui::TfrMMSReport> m_mmsReportPanel;
  std::unique_ptr<analysis::TModBusReportEaselBuilder> m_modbusReportBuilder;
  std::shared_ptr<reports::ReportOutput> m_reportOutput;
  std::shared_ptr<analysis::TReportProgress> m_reportProgress;
  std::unique_ptr<processing::ProcessingDatabase> m_prcDb;
  std::unique_ptr<processing::ReaderRegistry> m_prcReaders;
  std::unique_ptr<processing::ProcessingEntry> m_prcEntry;
  Services m_services;
  ReaderState &st;
  QWidget *m_central = nullptr;
  QMap<QString, QVariant> m_keptValues;
  bool m_iniDirsRepaired = false;  // for the present opening of the main database
  bool m_busyImages = false;
  bool m_shown = false;
  bool m_stopRequested = false;  // by a signal: the program ends once the read-out in hand has ended
  bool m_ownBoolQS = false;  // boolQS without a read-out context
  bool m_filterShown = false;
  int m_newestCustNum = -1;  // number of the customer stored by the last save of a new customer
};

}  // namespace quorvel::reader
