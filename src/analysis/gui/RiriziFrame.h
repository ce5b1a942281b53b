#pragma once

// The Ririzi frame of the analysis window: consumer, meter, archives, consumption (with its chart) and the
// group page of a Ririzi meter or meter group, read from the Ririzi database through the session's
// Ririzi data module, and the meter and group reports.

#include "analysis/gui/FamilyFrames.h"

#include <QPointer>

#include <memory>

class QButtonGroup;
class QChartView;
class QDateTimeEdit;
class QLineSeries;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace quorvel::common {
class TValueListEditor;
}
namespace quorvel::reports {
class ReportOutput;
struct Report;
}

namespace quorvel::analysis {
class TRiriziDM;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;
class TRiriziData;

class TFrmRirizi : public TFamilyFrame {
    Q_OBJECT
public:
    explicit TFrmRirizi(QWidget *parent);

    QLabel *pnlDataHeader;
    QTabWidget *pgcUchet, *pgcRiriziArcs, *pgcConsumGraph;
    QWidget *tsRiriziAbonent, *tsRiriziMeter, *tsRiriziArcs, *tsRiriziConsumption, *tsRiriziGroup;
    QWidget *tsRiriziIntArc, *tsRiriziEventArc;
    common::TValueListEditor *vleCustInfoRirizi, *vleCounterInfoRirizi, *vleMeterParamsRirizi;
    QTableView *dbgRiriziIntArc, *dbgRiriziEventArc, *dbgConsumptionRirizi, *dbgehRiriziGroupReport;
    QDateTimeEdit *dtpRiriziArcsB, *dtpRiriziArcsE, *dtpIntValRirizi, *dtpRiriziGroupDT1, *dtpRiriziGroupDT2;
    QPushButton *btnLoadREST, *btRiriziGroupReport, *btRiriziGroupRep;
    QButtonGroup *bgIntTypeRirizi;
    QChartView *IntDBChartR;
    QLabel *lbRiriziGroupName, *lbRiriziGroupS, *lbRiriziGroupPO;
    QRadioButton *rbRiriziYear, *rbRiriziPeriod, *rbRiriziMonth;
    QTimer *tmrPcUchetChange;
    QPointer<QWidget> ActiveTab;

    // The consumption level shown (0 years, 1 months, 2 days).
    int RiriziIntType = 1;
    // Where the reports go: the preview window unless replaced.
    std::shared_ptr<reports::ReportOutput> ReportOutput;

    TQuorvel_DataAnForm *MainForm() const;
    TRiriziDM &DM() const;

    // Restarts the 50 ms page timer (page, date or selection changed).
    void RestartPageTimer();
    void ShowRiriziActivePage();
    void _ShowRiriziAbonent();
    void ShowRiriziMeter();
    void ShowRiriziIntervalArchive();
    void ShowRiriziEventArchive();
    void ShowRiriziGroup();
    void ShowRiriziConsumption();
    void RiriziIntTypeChanged();
    void RiriziConsumptionDrillDown();
    void SetRiriziGroupSelectionKind(QRadioButton *button);
    void ShowRiriziGroupTable();
    void PrintRiriziGroupReport();
    void PrintRiriziMeterReport();
    // Opens the Ririzi database from the settings and binds the archive and consumption grids; false when
    // it is not open.
    bool ReconnectRiriziDatabase();
    // Shows the frame for the selected Ririzi node with the window's commands bound to it.
    void ShowRiriziNode();
    void btnLoadRESTClick();

    // The consumption chart's line ("Расход"); null before the first fill.
    QLineSeries *ConsumptionSeries() const { return m_series; }

private:
    TRiriziData *selectedData() const;
    QString selectedText() const;
    void preview(reports::Report report);
    QLineSeries *m_series = nullptr;
};

}  // namespace quorvel::analysis::gui
