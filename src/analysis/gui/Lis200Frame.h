#pragma once

// The LIS-200 frame of the analysis window: the pages of the consumer, device, virtual device, consumption,
// counters, archives and journals of the node selected in the object tree, the deferred page refresh, the
// frame's own messages and the preparation of the context menu.

#include "analysis/AnalizUtils.h"
#include "analysis/gui/FamilyFrames.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <array>

class QAction;
class QButtonGroup;
class QChartView;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;

namespace quorvel::comm {
class Clock;
}

namespace quorvel::common {
class ClientDataset;
class TGasDevice;
class TRadioGroup;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::analysis {
class TDM;
struct TAnalysisSession;
}  // namespace quorvel::analysis

namespace quorvel::analysis::gui {

class TChangeDevForm;
class TQuorvel_DataAnForm;
class TfrmCustomerProps;

// Messages the frame handles (queued or direct calls of its handlers).
inline constexpr int WM_SHOWINTERVALINFO = 1225;
inline constexpr int WM_SHOWINTVALCHART = 1226;
inline constexpr int WM_ENABLEERRBUTTON = 1228;
inline constexpr int WM_LOCATEVIEWHOUR = 1230;
inline constexpr int WM_DELETEDEVICE = 1324;
inline constexpr int WM_RESTARTACTION_NODEREPORT = 1334;

// The lists the column tuning dialog shows: per field of tag 0 its display name, visibility and name.
struct TColumnsTuningLists {
    QStringList DisplayNames;
    QList<bool> Checked;
    QStringList FieldNames;
    void clear()
    {
        DisplayNames.clear();
        Checked.clear();
        FieldNames.clear();
    }
};

class TFrmLis200 : public TFamilyFrame {
    Q_OBJECT
public:
    TFrmLis200(TAnalysisSession &session, QWidget *parent);
    ~TFrmLis200() override;

    // Handlers received by name run first; otherwise the frame's own handler of the action.
    std::function<void()> Handler(const QString &actionName) override;

    TAnalysisSession &Session;
    TDM *DM;
    // The clock of the two 50 ms timers; the real clock when unset.
    comm::Clock *clock = nullptr;

    // Panels.
    QFrame *pnlRightPanel, *pnlDataHeader, *pnlUchet;
    QLabel *lblDataHeader, *lblNoData, *imgNeshtMask, *imgNeshtPict;
    QTabWidget *pgcUchet;
    QWidget *tsCustomer, *tsDevice, *tsVirtDevice, *tsInterval, *tsActcount, *tsMoncount, *tsArchives, *tsJournal,
        *tsResearch;
    // Customer, device and virtual device.
    common::TValueListEditor *vleCustInfo, *vleComplexInfo, *vleCounterInfo, *vleDevInfo, *vleAttenOff, *vleAttenOn,
        *VirtValueListEditor;
    QTabWidget *pgcDevice;
    QWidget *tsComplex, *tsCounter, *tsCorrector, *tsCorrectorParams, *tsInputChannels;
    QTableView *dbgCorrectorParamHistory, *dbgCorrectorParams;
    QPushButton *btnDefaultDescript, *btnSaveDeDiscript;
    // Consumption.
    QFrame *pnlIntPanel, *pnlIntBottomPanel;
    std::array<QPushButton *, 8> abYearsArrayButton{};
    QDateTimeEdit *dtpIntVal;
    common::TRadioGroup *bgIntType;
    QTableView *dbgInterval;
    QSplitter *splIntPage;
    QTabWidget *pgcBottomViews, *pgcErrors;
    QWidget *tsGraphic, *tsAlarms, *tsChannelErrors, *tsAlarmJournalLIS200, *tsAlarmTimersLIS200;
    QChartView *dbchtIntDBChart;
    QPushButton *btnIntSwButton;
    QFrame *bgIntChartChans;
    QTableView *dbgLis100Alarms, *dbgEK260Alarms, *dbgAlarmTimers;
    QLabel *lblNEOPR;
    // Counters.
    QDateTimeEdit *dtpActDatePicker, *dtpYearPicker;
    QFrame *bgActValChans, *pnlMonChartPanel, *bgMonCountChartChans;
    QTableView *dbgActCounters, *dbgMonCount;
    QChartView *dbchtMonDBChart;
    QPushButton *btnMonSwButton;
    // Archives.
    QPushButton *btnArcFilter;
    QDateTimeEdit *dtpArcDate1, *dtpArcDate2;
    QTabWidget *pgcArchives;
    QWidget *tsMonth1, *tsMonth2, *tsIntervalArchiv, *tsEventArc, *tsAudit, *tsDailyArchiv, *tsIntervalEK270, *ts290,
        *ts280;
    QTableView *dbgMonArc1, *dbgMonArc2, *dbgIntArc, *dbgEventsArc, *dbgAudit, *dbgDailyArc, *dbgInt270, *dbgd290,
        *dbgd280;
    QMenu *pmArcFilterPopup;
    QAction *pmArcFilterOn, *pmArcFilterOff;
    // Journals.
    QTabWidget *pgcJournals;
    QWidget *tsGasFeature, *tsAlarmWarnLimits;
    QTableView *dbgGasFeature, *dbgAlarmWarnLimits;
    // The program's log.
    QPlainTextEdit *mmoLogMemo;

    QTimer *tmrPcUchetChange, *tmrIntervalSurfing;

    // State.
    int IntValGridCol = 0, IntValGridRow = 0, dbgEK260Alarms_Col = 0, dbgEK260Alarms_Row = 0;
    int FCurIntType = 0;
    QPointer<QTableView> ActivePopupGrid;
    int IntBottomPanelHeight = 0;
    bool FIsSubordinateToNewDialogShown = false;
    common::FirebirdDatabase *ArchivesLastDB = nullptr;
    QString ArchivesLastNodeText;
    QDateTime ArchivesLastStart, ArchivesLastStop;
    TDtpIntValChangeReason FDtpIntValChangeReason = TDtpIntValChangeReason::ivcUnknown;
    QWidget *ActiveTab = nullptr;
    bool ArchivesDatePeriodChanging = false;
    QDateTime LocatingIntervalHour, FProgramStartup_Begin, FProgramStartup_End;
    bool bMsgNoDataLeft = false;
    std::array<QDateTime, 256> ConsumptionSurfingCache{};
    int DrillYear = 0, DrillMonth = 0, DrillDay = 0;
    TColumnsTuningLists ColumnsTuning;

    // The after-drop handler of the object tree (node moved, old parent, new parent); while it is unset the
    // tree refuses every drop.
    std::function<void(common::TreeItem *, common::TreeItem *, common::TreeItem *)> Quorvel_Tree_NodeDropped;

    // The analysis window the frame sits in; null outside one.
    TQuorvel_DataAnForm *MainForm() const;

    // Deferred refresh: every change restarts the 50 ms timer; its expiry serves the active page.
    void RestartPcUchetChangeTimer();
    void tmrPcUchetChangeTimer();
    void tmrIntervalSurfingTimer();
    void pgcUchetChange();

    // Messages.
    void Lis200_ShowIntervalInfo();  // queues WMShowIntervalInfo
    void Lis200_ShowIntervalChart();  // queues WMShowIntValChart
    void WMShowIntervalInfo();
    void WMShowIntValChart();
    void WMLocateViewHour();
    void WMDeleteDevice();
    void WMRestartActionNodeReport() {}
    void show_WMLocateViewHour() { WMLocateViewHour(); }

    // Context menu.
    void SomeControlContextPopup(QWidget *control);
    // Prepares the copy and column commands for the control under the mouse and pops the tree's menu up
    // (not when `popup` is false).
    void PopupUchetMenuAtCursor(QWidget *control, bool popup = true);

    // Commands of this frame.
    void actSettingsExecute();
    void actEditColumnsTuningExecute();
    void actToolbarsGraphicExecute();
    void actToolbarsAlarmsExecute();
    // Shows the column tuning dialog on ColumnsTuning; unset until the dialog exists.
    std::function<void(TColumnsTuningLists &)> ShowColumnsTuning;

    // Display routines of the pages, each filled in by its own unit; they do nothing until then.
    void Lis200_ShowCusInfo();
    void Lis200_ShowDevInfo();
    void Lis200_RefreshArchives();
    void Lis200_ShowMonCounters();
    void DoShowIntervalInfo();
    void DoShowIntValChart();
    void LocateViewHour();
    void DeleteSelectedDevice();
    void SetCurIntType(int level);
    void SetArchivesPeriodFromConsumption();
    void FillJournals(qint64 devNum);
    void ToggleBottomPanelVisibility();
    void SyncIntBottomPanel();

    // The node display: protocol node, pages and commands for the selected node.
    void Lis200_AddProtocolNode(common::TreeItem *node);
    void Lis200_ShowProtocolFrame();
    // Errors surface as "  TVUchetChange error: " + the message.
    void UpdateSelectedNodeCommands();
    void tvUchetChange();
    void ShowHint_Unsorted();
    // The "no data" box, once per run and only for a tree of at most 3 nodes.
    void ShowNoDataMessage();
    // Rewrites wrong channel numbers of the device and moves its actual values along, in one transaction;
    // a refused repair is logged and the device keeps its numbers.
    void UpdateDeviceChannelNumbers(common::TGasDevice &device);
    void ShowVirtualDeviceInfo(common::TGasDevice &device);
    // The newest corrector parameters of the device and the history of the current one.
    void FillCorrectorParamsDataSet(qint64 devNum);

    // Node commands of the object tree (bound to the window's node actions) and the after-drop handler.
    TfrmCustomerProps *frmCustomerProps = nullptr;
    TChangeDevForm *ChangeDevForm = nullptr;
    // The virtual-device editor (parent customer node, virtual device number or -1); true when it ended
    // with OK. Nothing happens while it is unset.
    std::function<bool(common::TreeItem *, qint64)> EditVirtualDevice;
    bool bDraGNDroped = false;
    // A reader holds a device connection: [CONNECT] BOOLCONNECT of QuorvelRDS.ini in the program folder,
    // true when the file or the key is missing.
    static bool ReadingInProgress();
    void actNodeDeleteExecute();
    void actNodeDeleteAllExecute();
    void actNodeClearExecute();
    void actNodePropertiesExecute();
    void actNodeCreateCustExecute();
    void actNodeCreateVirtExecute();
    void actNodeSubordinateExecute();
    void actNodeSubordinateToNewExecute();
    void actNodeSubordinateToTopLevelExecute();
    void actNodeFindExecute();
    void NodeDropped(common::TreeItem *aMovedNode, common::TreeItem *aOldParent, common::TreeItem *aNewParent);
    // Stores the discrete-input descriptions of the selected device ("Сохранить" of "Дискретные входы").
    void btnSaveDeDiscriptClick();

signals:
    // A refresh served the page (the active tab after it).
    void pageRefreshed(QWidget *activeTab);

private:
    void buildPages();
    QWidget *buildCustomerPage();
    QWidget *buildDevicePage();
    QWidget *buildVirtualDevicePage();
    QWidget *buildConsumptionPage();
    QWidget *buildActualCountersPage();
    QWidget *buildMonthCountersPage();
    QWidget *buildArchivesPage();
    QWidget *buildJournalsPage();
    QWidget *buildResearchPage();
    QTableView *grid(QWidget *parent, const char *name, common::ClientDataset *data, bool multiSelect = true);
    void fillYearButtons();
    void selectStartPages();
    int startTimer50(QTimer *timer);
    void defineInfoRows();
    void log(const QString &text);
    void updateSelectedNodeCommands(TQuorvel_DataAnForm &form);
    // The access check of the commands that change the tree: false (after the message) when refused.
    bool treeChangeAllowed();
    // The reading-in-progress refusal, then the access check.
    bool deletionAllowed();
    void showDeviceNode(TQuorvel_DataAnForm &form, common::TGasDevice &device, common::TreeItem *sel);
};

// Binds a grid to a dataset: columns of hidden fields are hidden, headers from the field labels.
void BindGrid(QTableView *grid, common::ClientDataset *data);

}  // namespace quorvel::analysis::gui
