#pragma once

// The LIS-200 report panel: report kind, period, printing options and "Подготовить" for the device or
// virtual node its host selects. One class serves the analysis program's dialog and the reader's read-out
// pages; the host gives the database, the device, the gas-day start and the archive pickers.

#include <QDateTime>
#include <QFrame>
#include <QTime>

#include <functional>

#include "analysis/AnalizUtils.h"

class QAction;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QGroupBox;

namespace quorvel::common {
class FirebirdDatabase;
class TGasDevice;
}
namespace quorvel::reports {
class ReportOutput;
}

namespace quorvel::analysis {
class TReportProgress;
}

namespace quorvel::analysis::gui {

// The nine kinds in number order.
enum TReportType {
    rtInterval = 1,
    rtIntervalDetailed,
    rtHourly,
    rtDaily,
    rtDailyByDaily,
    rtMonthly,
    rtMonthCounters,
    rtAlarm,
    rtPressureFall
};

// What the panel asks of the program it lives in.
struct TLis200ReportHost
{
    std::function<common::FirebirdDatabase *()> database;
    std::function<common::TGasDevice *()> selectedDevice;
    std::function<QTime()> gasDayStart;
    std::function<TSettingsUnits()> units;
    // The archive pickers of the device view; false when there are none.
    std::function<bool(QDateTime &first, QDateTime &last)> archiveDates;
    std::function<reports::ReportOutput *()> output;
    std::function<TReportProgress *()> progress;
    // An error of the report builder.
    std::function<void(const QString &text)> showError;
};

class TframeLis200Report : public QFrame {
    Q_OBJECT
public:
    explicit TframeLis200Report(TLis200ReportHost host, QWidget *parent = nullptr);

    // The mark of "no saved period" in TempMinReportDate and TempMaxReportDate.
    static QDateTime NoSavedPeriod();

    bool PrepareToShow();
    void FrameShow();
    void RestoreMinMaxDates();
    void RefreshListView();
    void SetDateTimeBeginEnd();
    void GetReportIndex(QListWidget *list);
    bool CheckReportType(int kind) const { return ReportTypeIndex == kind; }

    // Handlers.
    void lvReportTypeClick();
    void dtpReportStartChange();
    void dtpReportStopChange();
    void btnSetPeriodClick();
    void btnRestoreMinMaxDatesClick() { RestoreMinMaxDates(); }
    void chkPrintCountersClick();
    void btn3Click();
    // The period menu: "сегодня" … "предыдущий год" in menu order (0..9), on the day `today`.
    void PeriodChosen(int item, const QDate &today = QDate::currentDate());

    QTime DayBound;
    QDateTime MinReportDate, MaxReportDate;
    QDateTime TempMinReportDate, TempMaxReportDate;
    int ReportTypeIndex = rtInterval;

    QLabel *lbl3, *lbDayBegin, *lbl4, *lbl5, *lbl6, *lbl7, *lbl1, *lbl2;
    QListWidget *lvReportType;
    QDateTimeEdit *dtpReportStart, *dtpReportStop;
    QPushButton *btnSetPeriod;
    QToolButton *btnRestoreMinMaxDates;
    QLabel *lblReportRemark;
    QCheckBox *chkDarkenTheAlarms, *chkPrintTimers, *chkPrintColumnLegend, *chkPrintCounters,
        *chkAdditionalParameters, *chkPrintCorrectorParams, *chkPrintComplexAndCounter;
    QGroupBox *rgPrintCounters;
    QRadioButton *rbCountersCommon, *rbCountersUndisturbed;
    QPushButton *btnShowReport, *btn2;
    QMenu *pmPeriod, *DatesPopup;
    QList<QAction *> periodItems;  // the ten items without the separator

signals:
    void closeRequested();

private:
    void setPickers(const QDateTime &start, const QDateTime &stop);
    void setDayMode();
    void setMonthMode();
    bool monthMode() const;

    TLis200ReportHost m_host;
};

// The list caption and description of a kind (1..9).
QString Lis200ReportCaption(int kind);
QString Lis200ReportDescription(int kind);

}  // namespace quorvel::analysis::gui
