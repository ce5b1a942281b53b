#pragma once

// The Modbus report panel (one class for the analysis program and the reader) and the analysis program's
// dialog "Отчеты по протоколу Modbus": period and options of the report of an EK corrector or a QSonic meter
// read over Modbus.

#include "analysis/ModBusReport.h"
#include "analysis/gui/FamilyReportPanel.h"

class QCheckBox;
class QLabel;

namespace quorvel::analysis::gui {

// What the program lends the panel: the Modbus connection and the program folder besides the common part.
struct TModBusReportHost : TFamilyReportHost {
    std::function<TModBusDM *()> database;
    QString programFolder;  // the running program's folder when empty
};

class TfrModBusReport : public TFamilyReportPanel {
    Q_OBJECT
public:
    explicit TfrModBusReport(TModBusReportHost host, QWidget *parent = nullptr);

    QLabel *lblModbusReportType, *lblReportDescription, *lbl5, *lbl6, *lbl3, *lbl7;
    QPushButton *btnShowReport;
    QFrame *grpReportParams, *pnlQSParams;
    QCheckBox *chkPrintCorrectorParams, *chkPrintColumnLegend, *chkPrintColLegendMB_QS, *chkQSAdditionalParams,
        *chkReportPreview, *chkReportSaveToFile, *chkPeportPrintAfter;

    QDateTime TempMinReportDate, TempMaxReportDate;
    // 31.12.1900: no saved period.
    static QDateTime NoSavedPeriod() { return QDateTime(QDate(1900, 12, 31), QTime(0, 0)); }
    void ClearSavedPeriod() { TempMinReportDate = TempMaxReportDate = NoSavedPeriod(); }

    // Whether the device has stored archive rows (the range of the last RestoreMinMaxDates came from them).
    bool HasStoredData = false;

    // Refreshes the device and the period; false for a device without stored archive rows.
    bool PrepareToShow();
    void FrameShow();
    void RestoreMinMaxDates();
    void SetDateTimeBeginEnd();
    void PeriodChosen(int item) override;
    void btn3Click();
    // The QSonic options in place of the corrector's, or back; the description with them.
    void ShowQSParams(bool qsonic, const QString &description);
    // The builder's options as the check boxes give them.
    TModBusReportOptions ReportOptions() const;

private:
    std::function<TModBusDM *()> m_database;
    QString m_programFolder;
};

class TFormMBReport : public TFamilyReportDialog {
    Q_OBJECT
public:
    explicit TFormMBReport(TModBusReportHost host, QWidget *parent = nullptr);
    bool PrepareToShow() { return frModBusReport->PrepareToShow(); }
    TfrModBusReport *frModBusReport;

protected:
    void showEvent(QShowEvent *event) override;
};

TModBusReportHost AnalysisModBusReportHost(TQuorvel_DataAnForm &form);
TFormMBReport *InstallModBusReportDialog(TQuorvel_DataAnForm &form);

}  // namespace quorvel::analysis::gui
