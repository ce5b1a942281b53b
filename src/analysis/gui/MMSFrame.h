#pragma once

// The MMS frame of the analysis window: the customer, device and archive pages of a QSonic meter or an FC1
// flow computer read over MMS, the "MMS" protocol node under the devices the MMS database knows, the pages
// and commands for the selected node, the archive period and the MMS database connection.

#include "analysis/MMSDataModule.h"
#include "analysis/gui/ArchiveViewFrame.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointer>

#include <array>

class QTableView;
class QTimer;

namespace quorvel::common {
class TGasDevice;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::analysis {
struct TAnalysisSession;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;
class TFormMMSReport;

class TFrmMMS : public TArchiveViewFrame {
    Q_OBJECT
public:
    TFrmMMS(TAnalysisSession &session, QWidget *parent);

    TMMS_DM &mmsDM;

    QFrame *pnlRightPanelMMS, *pnlUchetMMS;
    QTabWidget *pgcDevice, *pgcMMSArcs;
    QWidget *tsMMSCustomer, *tsMMSDevice, *tsMMSArcs;
    QWidget *tsMMSComplex, *tsMMSCounter, *tsMMSQSCounter, *tsMMSFC1Device, *tsMMSQSParams;
    common::TValueListEditor *vleCustInfo, *vleComplexInfo, *vleCounterInfo;
    QDateTimeEdit *dtpMMSArcsB, *dtpMMSArcsE;
    // The archive pages and grids in TMMSArchive order.
    std::array<QWidget *, kMMSArchiveCount> ArchivePages{};
    std::array<QTableView *, kMMSArchiveCount> ArchiveGrids{};
    QWidget *tsMMSMonthlyArc, *tsMMSDailyArc, *tsMMSIntArc, *tsMMSEventArc, *tsMMSErrorArc, *tsMMSParamArc,
        *tsMMSGasParams;
    QTableView *dbgMMSMonthlyArc, *dbgMMSDailyArc, *dbgMMSIntArc, *dbgMMSEventArc, *dbgMMSErrorArc, *dbgMMSParamArc,
        *dbgMMSGasParams;
    QTimer *tmrPcMMSChange;

    // State.
    QWidget *ActiveTabMMS = nullptr;
    bool ArchivesDatePeriodChanging = false;
    common::FirebirdDatabase *ArchivesLastDB = nullptr;
    QString ArchivesLastNodeText;
    QDateTime ArchivesLastStart, ArchivesLastStop;

    // The report dialog "Отчеты MMS" opened by "По прибору".
    TFormMMSReport *MMSReportForm = nullptr;

    // The device of the selected device node or of the "MMS" node's device; none otherwise.
    common::TGasDevice *SelectedMMSDevice() const { return SelectedProtocolDevice(); }

    // The entry of the analysis window's loaded-page marks (ArchivePagesLoaded) that an archive page sets:
    // 0 interval, 6 daily, 3 events and errors, 4 parameters, gas parameters and the monthly archive.
    static int LoadedMark(TMMSArchive page);
    // Clears the loaded-page marks of the MMS archive pages.
    void rArcReset();

    // Deferred page refresh.
    void pgcUchetChange();
    void tmrPcMMSChangeTimer();

    // Context menu over the pages, grids and value lists.
    void dgModBusIntArcContextPopupMMS(QWidget *sender, bool popup = true);

    // Commands bound while the frame is shown.
    void actReportForNodeExecute();
    void actSettingsExecute();
    void actViewCustomerExecute();
    void actViewDeviceExecute();
    void actViewArchivesExecute();
    // Double click on the customer or the complex list: the customer dialog on "Потребитель", the device
    // dialog for a real device on "Прибор"; then the page is shown again.
    void EditSelectedNodeProperties() override;

    // Node display.
    void MMS_AddProtocolNode(common::TreeItem *node);
    void MMS_ShowProtocolFrame();
    // Errors surface as "  TVUchetChange error: " + the message.
    void UpdateSelectedNodeCommands();
    void MMS_UpdateSelectedNode() { UpdateSelectedNodeCommands(); }
    void MMS_ShowConsumerInfo();
    void MMS_ShowDeviceInfo();
    // Opens the MMS database ([DatabaseConnection] MMSDatabase after aligning it with ServerDatabase). When it
    // cannot be opened the user is told, the connection settings program is started and the MMS family stays
    // off: no "MMS" nodes, and the frame shows "Данные отсутствуют".
    bool ConnectToMMSDatabase();
    void ReconnectMMSDatabase();
    bool MMSFamilyAvailable() const;

    // Archive pages.
    void MMS_BindArchiveDataSources(const QString &devType, QWidget *page, QWidget *arcPage);
    void MMS_ArchivesPeriodChanged();
    void MMS_ApplyArchivesPeriod();
    void MMS_RefreshArchives();
    void RefreshGrid(QTableView *grid, const QString &caption, const QDateTime &endDate, const QDateTime &beginDate);

private:
    QWidget *buildCustomerPage();
    QWidget *buildDevicePage();
    QWidget *buildArchivesPage();
    void updateSelectedNodeCommands(TQuorvel_DataAnForm &form);
    TMMSArchive archiveOf(QWidget *page) const;
    bool m_connectFailed = false;
};

}  // namespace quorvel::analysis::gui
