#pragma once

// The LIS-200 frame of the analysis window: the pages of the consumer, device, virtual device, consumption,
// counters, archives and journals of the node selected in the object tree, the deferred page refresh, the
// frame's own messages and the preparation of the context menu.

#include "analysis/AnalizUtils.h"
#include "analysis/ConsumptionView.h"
#include "analysis/GridExport.h"
#include "analysis/gui/FamilyFrames.h"
#include "common/gui/ProgressForm.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <array>

class QAction;
class QButtonGroup;
class QCategoryAxis;
class QAbstractBarSeries;
class QChartView;
class QGraphicsPathItem;
class QLineSeries;
class QValueAxis;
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
class GasTreeView;
class TGasDevice;
class TRadioGroup;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::analysis {
class TDM;
struct TAnalysisSession;
}  // namespace quorvel::analysis

namespace quorvel::analysis::gui {

class TArcFilterForm;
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
    // The offered fields of the grid's table (those whose tag is 0), in field order; none without a table.
    void fill(const QTableView *grid);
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
    common::TRadioGroup *bgIntChartChans;
    QTableView *dbgLis100Alarms, *dbgEK260Alarms, *dbgAlarmTimers;
    QLabel *lblNEOPR;
    // Counters.
    QDateTimeEdit *dtpActDatePicker, *dtpYearPicker;
    QFrame *bgActValChans, *pnlMonChartPanel;
    common::TRadioGroup *bgMonCountChartChans;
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
    // Consumption chart: line and bar series over the rows, the value axis, the marker of the current row;
    // the switch buttons' tags: 0 line, 1 bars.
    QLineSeries *LineSeries1 = nullptr, *Series1 = nullptr;
    QAbstractBarSeries *BarSeries1 = nullptr, *Series2 = nullptr;
    QCategoryAxis *intAxisX = nullptr, *monAxisX = nullptr;
    QValueAxis *intAxisY = nullptr, *monAxisY = nullptr;
    // The labels of the rows along each chart's category axis (only as many are shown as fit).
    QStringList intAxisLabels, monAxisLabels;
    QGraphicsPathItem *intMarker = nullptr;
    int IntSwTag = 0, MonSwTag = 0;
    // Per channel field "<field>_min" and "<field>_max": the texts of its smallest and largest value.
    QMap<QString, QString> IntValMinMaxList;
    // The last computed alarm timers.
    common::FirebirdDatabase *AlmTimersLastDB = nullptr;
    qint64 AlmTimersLastDevNum = 0;
    qint16 AlmTimersLastFlowNum = 0;
    int AlmTimersLastIntType = -1;
    QDateTime AlmTimersLastDate;
    // Counts the alarm-timer computations (for the log).
    int AlarmTimerComputations = 0;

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

    // Page switching of the "Данные" menu; each restarts the deferred refresh when it changes the page.
    void actViewCustomerExecute();
    void actViewDeviceExecute();
    void actViewConsumptionExecute();
    void actViewActualCountersExecute();
    void actViewMonthCountersExecute();
    void actViewArchivesExecute();
    void actViewJournalExecute();
    // Copying: the selection or all of the grid whose menu was opened last, the selected node's caption.
    void actEditCopyExecute();
    void actEditCopyAllExecute();
    void actEditSelectAllExecute();
    void actEditCopyCaptionExecute();
    // The object tree's context menu (only "Новый потребитель" for an empty tree) and its menu key, which
    // opens the menu at the selected node; true when the key was taken.
    void Lis200_tvTreeViewHeaderContextPopup();
    bool LIS200_tvTreeViewHeaderKeyDown(int key);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The archive event filter: the dialog (Cancel unticks every event), its pop-up items switching the
    // filter on or off without the dialog.
    void btnArcFilterClick();
    void pmArcFilterPopupPopup();
    void pmArcFilterOnClick() { switchArcFilter(true); }
    void pmArcFilterOffClick() { switchArcFilter(false); }
    TArcFilterForm *ArcFilterForm();
    // Folding the object tree around the selection.
    enum class TFoldCommand { FoldAll, FoldBranch, FoldNearest, UnfoldAll, UnfoldBranch, UnfoldNearest };
    void foldTree(TFoldCommand command);
    void actTreeFoldAllExecute() { foldTree(TFoldCommand::FoldAll); }
    void actTreeFoldBranchExecute() { foldTree(TFoldCommand::FoldBranch); }
    void actTreeFoldNearestConsumerExecute() { foldTree(TFoldCommand::FoldNearest); }
    void actTreeUnfoldAllExecute() { foldTree(TFoldCommand::UnfoldAll); }
    void actTreeUnfoldBranchExecute() { foldTree(TFoldCommand::UnfoldBranch); }
    void actTreeUnfoldNearestConsumerExecute() { foldTree(TFoldCommand::UnfoldNearest); }
    // The table of the page in front as it is exported, with the proposed file name and its grid (none on
    // another page); the export asks for the file through the save dialog.
    TGridExport GridExportTable(QString *proposedName = nullptr, QTableView **grid = nullptr);
    void actReportGridExportExecute();
    void pcDeviceChange();
    void pgcArchivesChange();
    void pgcArchivesEnter();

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

    // The consumption page.
    void Do_dtpIntValChange(TDtpIntValChangeReason reason, QWidget *focusControl);
    void bgIntTypeClick();
    void SetIntValPicker(int type, const QDateTime &start, const QDateTime &stop);
    void SetIntValFieldLook(int type, bool realDevice);
    void RefreshIntValChart();
    void RefreshIntValChartAxis();
    void CalcIntValMinMax();
    QString FindIntValFieldByLabel(const QString &caption) const;
    QString GetIntValMin(const QString &fieldName) const { return IntValMinMaxList.value(fieldName + QStringLiteral("_min")); }
    QString GetIntValMax(const QString &fieldName) const { return IntValMinMaxList.value(fieldName + QStringLiteral("_max")); }
    void IntervalGridDrillDown();
    void cdsIntValViewAfterScroll();
    void DrawIntDBChartSelectedValueMarker();
    void abYearsArrayButtonClicked(int index);
    void Surf(TSurfingKey key);
    void actSurfingLeftExecute() { Surf(TSurfingKey::Left); }
    void actSurfingRightExecute() { Surf(TSurfingKey::Right); }
    void actSurfingCtrlLeftExecute() { Surf(TSurfingKey::CtrlLeft); }
    void actSurfingCtrlRightExecute() { Surf(TSurfingKey::CtrlRight); }
    void actSurfingEscExecute();
    void actSurfingEnterExecute();
    void dbgIntervalDblClick();
    void dbgIntervalKeyDown(int key);
    void dbgEK260AlarmsDblClick();
    void btnIntSwButtonClick();
    void btnMonSwButtonClick();
    void UpdateTsAlarmIfPanelActive();
    void SyncMonBottomPanel();
    void ArchivesDateTimePickerChange();
    // The gas-day start of the selected device.
    QTime GasDayStart() const;
    // The colours of the largest and smallest values.
    QColor MaxColor() const;
    QColor MinColor() const;
    // The alarm views of the bottom panel and the counter pages.
    void Lis200_ShowChannelErrors();
    void Lis200_ShowAlarmJournal();
    void Lis200_ShowAlarmTimers();
    void ComputeAlarmTimers();
    void Lis200_ShowActCounters();

    // The archive pages: the period check (with a focused picker it is corrected), reading the page in
    // front, the titles of the extra-parameter grids, sorting by the columns the user marked (a click
    // sorts by that column, Ctrl+click adds one, a second click turns the direction).
    void CheckArchivePeriod();
    void ReadArchives();
    void RefreshGrid(QTableView *grid, const QString &text, common::ProgressFormVar &progress,
                     const std::function<void()> &open);
    void TuneExtraIntervalColumns();
    void TuneExtraDailyColumns();
    void dbgIntArcSortMarkingChanged(QTableView *grid, int column, bool add);
    // "FIELD ASC;FIELD DESC;" of the grid's marked columns, calculated fields left out.
    QString SortText(QTableView *grid) const;
    void SortGridBySortMarkers(QTableView *grid);
    struct TSortMarker {
        int column;
        bool descending;
    };
    QHash<QTableView *, QList<TSortMarker>> SortMarkers;
    void SetArchivesPeriodFromConsumption();
    void SetIntervalStatusLabel();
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
    void setUpConsumptionPage();
    void setUpArchiveSorting();
    void switchArcFilter(bool on);
    TArcFilterForm *m_arcFilterForm = nullptr;
    void tuneExtraColumns(common::ClientDataset &ds, const char *pressure, const char *temperature);
    // Sets a picker without running its change handler.
    void setPicker(QDateTimeEdit *picker, const QDateTime &moment);
    bool m_pickerByCode = false;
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
    // The window, its tree and the selected node of a command that changes the tree; no node when there is no
    // window, `allowed` refuses or nothing is selected.
    struct TreeCommand {
        TQuorvel_DataAnForm *form = nullptr;
        common::GasTreeView *tree = nullptr;
        common::TreeItem *node = nullptr;
    };
    TreeCommand treeCommand(bool (TFrmLis200::*allowed)());
    void showDeviceNode(TQuorvel_DataAnForm &form, common::TGasDevice &device, common::TreeItem *sel);
};

// The selected rows of the grid, visible columns in view order, as tab-separated lines of display texts.
QString GridSelectionText(const QTableView *grid);

// Binds a grid to a dataset: columns of hidden fields are hidden, headers from the field labels.
void BindGrid(QTableView *grid, common::ClientDataset *data);

}  // namespace quorvel::analysis::gui
