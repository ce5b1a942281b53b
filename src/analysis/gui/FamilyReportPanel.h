#pragma once

// What the MMS and Modbus report panels share: what the program lends them, the two period pickers, the
// period menu, "Возвратить пределы", "Указать период" and "Закрыть", the device's data range shown in the
// pickers, and the tool window that hosts a panel in the analysis program.

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QTime>

#include <functional>
#include <utility>

class QAbstractButton;
class QDateTimeEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorvel::common {
class TGasDevice;
}
namespace quorvel::reports {
class ReportOutput;
}
namespace quorvel::analysis {
class TReportProgress;
}

namespace quorvel::analysis::gui {

class TQuorvel_DataAnForm;

// What the program lends a panel.
struct TFamilyReportHost {
    std::function<common::TGasDevice *()> selectedDevice;  // none without a selection
    std::function<QTime()> gasDayStart;
    // The period the panel opens with (the family frame's archive pickers); false to keep the pickers.
    std::function<bool(QDateTime &, QDateTime &)> archiveDates;
    // Refreshes the device's member list before a showing (optional).
    std::function<void(common::TGasDevice &)> refreshDevice;
    std::function<reports::ReportOutput *()> output;
    std::function<TReportProgress *()> progress;
    std::function<void(const QString &caption, const QString &text)> showError;
    std::function<QDateTime()> now;  // the current time when unset
};

class TFamilyReportPanel : public QFrame {
    Q_OBJECT
public:
    QDateTimeEdit *dtpReportStart, *dtpReportStop;
    QToolButton *btnRestoreMinMaxDates;
    QPushButton *btnSetPeriod, *btn2;
    QMenu *pmPeriod;

    QTime DayBound;
    QDateTime MinReportDate, MaxReportDate;

    // The period menu: "сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год" (0..4).
    virtual void PeriodChosen(int item) = 0;
    // Points the button's click at `handler` in place of the panel's own (a hosting page binds its handlers).
    void SetOnClick(QAbstractButton *button, QObject *context, const std::function<void()> &handler);

signals:
    void closeRequested();

protected:
    TFamilyReportPanel(const QString &name, const QString &setPeriodCaption, TFamilyReportHost host,
                       QWidget *parent);

    common::TGasDevice *selectedDevice() const;
    QTime gasDayStart() const;
    QDateTime now() const;
    reports::ReportOutput *output() const;
    TReportProgress *progress() const;
    void showError(const QString &caption, const QString &text) const;
    bool archiveDates(QDateTime &first, QDateTime &last) const;
    // The selected device's member list refreshed under the wait cursor.
    void refreshSelectedDevice();
    // The data range in the pickers: the start less the gas-day start and a second, the stop less a second.
    void ShowReportRange();

private:
    TFamilyReportHost m_common;
};

// A report date the panels believe: not null, from 31.12.1999 to 31.12.2100.
bool PlausibleReportDate(const QDateTime &d);

// The tool window of a panel in the analysis program.
class TFamilyReportDialog : public QDialog {
    Q_OBJECT
protected:
    TFamilyReportDialog(const QString &name, const QString &caption, QWidget *parent);
    void hostPanel(TFamilyReportPanel *panel);
    // Theme colours without bevels, then the size of the content.
    void finishShow();
};

// The archive pickers of the family frame (start, end); nulls without the frame.
using TArchivePickers = std::function<std::pair<QDateTimeEdit *, QDateTimeEdit *>()>;

// The analysis window's part of a host: the device selection given, its gas-day start, the period of the
// family frame's archive pickers, the member-list refresh, previews in windows with the progress window over
// the main window.
void FillAnalysisReportHost(TFamilyReportHost &host, TQuorvel_DataAnForm &form,
                            std::function<common::TGasDevice *()> selectedDevice, TArchivePickers pickers);

}  // namespace quorvel::analysis::gui
