#pragma once

// The MMS report panel (one class for the analysis program and the reader) and the analysis program's dialog
// "Отчеты MMS": a report kind and a period for the selected QSonic meter or FC1 flow computer.

#include "analysis/MMSReports.h"

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QTime>

#include <functional>

class QDateTimeEdit;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorvel::common {
class TGasDevice;
}
namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

// What the program lends the panel.
struct TMMSReportHost {
    std::function<TMMS_DM *()> database;                  // the MMS connection the reports read
    std::function<common::TGasDevice *()> selectedDevice;  // none without a selection
    std::function<QTime()> gasDayStart;
    // The period the panel opens with (the MMS frame's archive pickers); false to keep the pickers.
    std::function<bool(QDateTime &, QDateTime &)> archiveDates;
    // Refreshes the device's member list before a showing (optional).
    std::function<void(common::TGasDevice &)> refreshDevice;
    std::function<reports::ReportOutput *()> output;
    std::function<TReportProgress *()> progress;
    std::function<void(const QString &caption, const QString &text)> showError;
    std::function<QDate()> today;  // the current day when unset
};

class TfrMMSReport : public QFrame {
    Q_OBJECT
public:
    explicit TfrMMSReport(TMMSReportHost host, QWidget *parent = nullptr);

    QLabel *lbl1, *lblReportRemark;
    QListWidget *lvReportType;
    QDateTimeEdit *dtpReportStart, *dtpReportStop;
    QToolButton *btnRestoreMinMaxDates;
    QPushButton *btnSetPeriod, *btnPrepareReport, *btn2;
    QMenu *pmPeriod;

    QTime DayBound;
    QDateTime MinReportDate, MaxReportDate;

    bool FrameShow();
    void RestoreMinMaxDates();
    void SetDateTimeBeginEnd();
    void lvReportTypeSelectItem();
    void lvReportTypeChange();
    void dtpReportChange();
    // The period menu: "сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год" (0..4).
    void PeriodChosen(int item);
    void btnPrepareReportClick();

signals:
    void closeRequested();

private:
    QDate today() const;
    TMMSReportHost m_host;
};

class TFormMMSReport : public QDialog {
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
