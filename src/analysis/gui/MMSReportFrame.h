#pragma once

// The MMS report panel (one class for the analysis program and the reader) and the analysis program's dialog
// "Отчеты MMS": a report kind and a period for the selected QSonic meter or FC1 flow computer.

#include "analysis/MMSReports.h"
#include "analysis/gui/FamilyReportPanel.h"

class QLabel;
class QListWidget;

namespace quorvel::analysis::gui {

// What the program lends the panel: the MMS connection the reports read besides the common part.
struct TMMSReportHost : TFamilyReportHost {
    std::function<TMMS_DM *()> database;
};

class TfrMMSReport : public TFamilyReportPanel {
    Q_OBJECT
public:
    explicit TfrMMSReport(TMMSReportHost host, QWidget *parent = nullptr);

    QLabel *lbl1, *lblReportRemark;
    QListWidget *lvReportType;
    QPushButton *btnPrepareReport;

    bool FrameShow();
    void RestoreMinMaxDates();
    void SetDateTimeBeginEnd();
    void lvReportTypeSelectItem();
    void lvReportTypeChange();
    void dtpReportChange();
    void PeriodChosen(int item) override;
    void btnPrepareReportClick();

private:
    std::function<TMMS_DM *()> m_database;
};

class TFormMMSReport : public TFamilyReportDialog {
    Q_OBJECT
public:
    explicit TFormMMSReport(TMMSReportHost host, QWidget *parent = nullptr);
    bool PrepareToShow() { return frMMSReport->FrameShow(); }
    TfrMMSReport *frMMSReport;

protected:
    void showEvent(QShowEvent *event) override;
};

// The host of the analysis window: the MMS connection, the device of the selected device or "MMS" node, the
// gas-day start, the MMS frame's archive pickers; previews in windows.
TMMSReportHost AnalysisMMSReportHost(TQuorvel_DataAnForm &form);

// Creates the dialog (owned by the main window) for the MMS frame's "По прибору".
TFormMMSReport *InstallMMSReportDialog(TQuorvel_DataAnForm &form);

}  // namespace quorvel::analysis::gui
