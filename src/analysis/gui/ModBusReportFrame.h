#pragma once

// The Modbus report panel (one class for the analysis program and the reader) and the analysis program's
// dialog "Отчеты по протоколу Modbus": period and options of the report of an EK corrector or a QSonic meter
// read over Modbus.

#include "analysis/ModBusReport.h"

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QTime>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorvel::common {
class TGasDevice;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

// What the program lends the panel.
struct TModBusReportHost {
    std::function<TModBusDM *()> database;
    std::function<common::TGasDevice *()> selectedDevice;
    std::function<QTime()> gasDayStart;
    std::function<bool(QDateTime &, QDateTime &)> archiveDates;
    std::function<void(common::TGasDevice &)> refreshDevice;
    std::function<reports::ReportOutput *()> output;
    std::function<TReportProgress *()> progress;
    std::function<void(const QString &caption, const QString &text)> showError;
    std::function<QDateTime()> now;  // the current time when unset
    QString programFolder;           // the running program's folder when empty
};

class TfrModBusReport : public QFrame {
    Q_OBJECT
public:
    explicit TfrModBusReport(TModBusReportHost host, QWidget *parent = nullptr);

    QLabel *lblModbusReportType, *lblReportDescription;
    QDateTimeEdit *dtpReportStart, *dtpReportStop;
    QPushButton *btnSetPeriod, *btnShowReport, *btn2;
    QToolButton *btnRestoreMinMaxDates;
    QFrame *grpReportParams, *pnlQSParams;
    QCheckBox *chkPrintCorrectorParams, *chkPrintColumnLegend, *chkPrintColLegendMB_QS, *chkQSAdditionalParams,
        *chkReportPreview, *chkReportSaveToFile, *chkPeportPrintAfter;
    QMenu *pmPeriod;

    QTime DayBound;
    QDateTime MinReportDate, MaxReportDate, TempMinReportDate, TempMaxReportDate;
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
    // The period menu: "сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год" (0..4).
    void PeriodChosen(int item);
    void btn3Click();

signals:
    void closeRequested();

private:
    QDateTime now() const;
    TModBusReportHost m_host;
};

class TFormMBReport : public QDialog {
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
