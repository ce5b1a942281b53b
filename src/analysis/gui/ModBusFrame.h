#pragma once

// The Modbus frame of the analysis window: the customer, the corrector read over Modbus (card, latest
// parameter values, the history of one parameter) and its interval archive; the "Modbus" protocol node under
// the devices the Modbus database knows, the pages and commands for the selected node and the Modbus database
// connection.

#include "analysis/ModBusDataModule.h"
#include "analysis/gui/ArchiveViewFrame.h"

#include <QDateTime>

class QSplitter;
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

class TFormMBReport;

class TFrmModBus : public TArchiveViewFrame {
    Q_OBJECT
public:
    TFrmModBus(TAnalysisSession &session, QWidget *parent);

    TModBusDM &mbDM;

    QFrame *pnlUchetModBus;
    QTabWidget *pgcEKCorrector, *pgcEKParams, *pgcModBusArcs;
    QWidget *tsModBusCustomer, *tsModBusDevice, *tsModBusArcs;
    QWidget *tsModBussCorrector, *tsModBusEkCounter, *tsEKParams, *tsModBusEKParams, *tsParamEKHistory;
    QWidget *tsModBusIntArc, *tsModBusDailyArc, *tsModBusEventArc;
    common::TValueListEditor *vleCustInfo, *vleDevInfo, *vleCounterInfo, *vleComplexInfo, *vleModBusEKParams;
    QTableView *dbgEKCorrectorParamHistory, *dgModBusIntArc;
    QDateTimeEdit *dtpModBusArcsB, *dtpModBusArcsE;
    QTimer *tmrPcModBusChange;

    // State.
    QWidget *ActiveTabModBus = nullptr;
    QWidget *ActiveTab = nullptr;
    bool ArchivesDatePeriodChanging = false;
    common::FirebirdDatabase *ArchivesLastDB = nullptr;
    QString ArchivesLastNodeText;
    QDateTime ArchivesLastStart, ArchivesLastStop;

    TFormMBReport *MBReportForm = nullptr;

    // The device of the selected device node or of the "Modbus" node's device; none otherwise.
    common::TGasDevice *SelectedModBusDevice() const { return SelectedProtocolDevice(); }

    void pgcUchetChange();
    void tmrPcModBusChangeTimer();
    void dgModBusIntArcContextPopup(QWidget *sender, bool popup = true);

    void actReportForNodeExecute();
    void actSettingsExecute();
    void actViewCustomerExecute();
    void actViewDeviceExecute();
    void actViewArchivesExecute();
    // Double click on the customer list: the customer dialog, then the customer shown again.
    void EditSelectedNodeProperties() override;

    // Node display.
    void ModBus_AddProtocolNode(common::TreeItem *node);
    void ModBus_ShowProtocolFrame();
    // Errors surface as "  TVUchetChange error: " + the message.
    void UpdateSelectedNodeCommands();
    void ModBus_ShowCusInfo();
    void ModBus_ShowDevInfo();
    // Shows the history of the parameter of the latest-values row (the date alone for another row).
    void vleModBusEKParamsClick(int row);
    // Opens the Modbus database ([DatabaseConnection] ModBusDatabase). When it cannot be opened the user is
    // told, the connection settings program is started and the Modbus family stays off.
    bool ConnectToModBusDatabase();
    void ReconnectModBusDatabase();
    bool ModBusFamilyAvailable() const;

    // Archive page.
    void ModBus_ApplyArchivesPeriod();
    void ModBus_RefreshArchives();
    void RefreshGrid(QTableView *grid, const QString &caption, const QDateTime &begin, const QDateTime &end);

private:
    void updateSelectedNodeCommands(TQuorvel_DataAnForm &form);
};

}  // namespace quorvel::analysis::gui
