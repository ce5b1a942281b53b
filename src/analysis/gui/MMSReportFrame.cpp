/*
 * Provides the MMS report dialog: the user picks a report type and a period, and the panel runs
 * the report for the selected device. The panel reaches the main window through the callbacks of
 * TMMSReportHost, which AnalysisMMSReportHost fills in. On each show the dialog copies the archive
 * page's period, selects the first type and works out the available date range;
 * btnPrepareReportClick then reads the type and dates back from the widgets.
 * InstallMMSReportDialog has to run before the frame's report command can open anything.
 */
#include "analysis/gui/MMSReportFrame.h"

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSession.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/MMSFrame.h"
#include "common/GasTree.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

// Text in single quotes is printed literally by Qt date formats, so the year is followed by the
// abbreviation itself.
const QString kDayFormat = QStringLiteral("d MMMM yyyy 'г.'");
const QString kMonthFormat = QStringLiteral("MMMM yyyy 'г.'");
const QDateTime kLowest(QDate(1999, 12, 31), QTime(0, 0));
const QDateTime kHighest(QDate(2100, 12, 31), QTime(0, 0));

// Turns off the calendar popup for month formats, where picking a single day would have no
// meaning.
void pickerMode(QDateTimeEdit *e, const QString &format, bool calendar)
{
    e->setDisplayFormat(format);
    e->setCalendarPopup(calendar);
}

}  // namespace

// The base class is initialised before m_database, so it receives the host while the database
// callback is still in it. Moving the callback out comes afterwards.
TfrMMSReport::TfrMMSReport(TMMSReportHost host, QWidget *parent)
    : TFamilyReportPanel(QStringLiteral("frMMSReport"), QStringLiteral("Указать период     "), host, parent),
      m_database(std::move(host.database))
{
    auto *layout = new QVBoxLayout(this);
    lbl1 = new QLabel(QStringLiteral("Формирование отчёта MMS"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    QFont bold = lbl1->font();
    bold.setBold(true);
    lbl1->setFont(bold);
    layout->addWidget(lbl1);
    layout->addWidget(new QLabel(QStringLiteral("Тип отчёта:"), this));
    lvReportType = new QListWidget(this);
    lvReportType->setObjectName(QStringLiteral("lvReportType"));
    lvReportType->addItems({QStringLiteral("Интервальный"), QStringLiteral("Суточный")});
    lvReportType->setFixedHeight(52);
    layout->addWidget(lvReportType);
    layout->addWidget(new QLabel(QStringLiteral("Описание вида отчёта:"), this));
    lblReportRemark = new QLabel(this);
    lblReportRemark->setObjectName(QStringLiteral("lblReportRemark"));
    lblReportRemark->setWordWrap(true);
    lblReportRemark->setMinimumSize(420, 48);
    lblReportRemark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblReportRemark);
    layout->addWidget(new QLabel(QStringLiteral("Период отчёта:"), this));
    auto *period = new QHBoxLayout;
    // The date editors, the reset button, btnSetPeriod and btn2 are inherited; here they are just
    // given their places.
    period->addWidget(dtpReportStart);
    period->addWidget(new QLabel(QStringLiteral("—"), this));
    period->addWidget(dtpReportStop);
    period->addStretch();
    period->addWidget(btnRestoreMinMaxDates);
    layout->addLayout(period);
    auto *buttons = new QHBoxLayout;
    btnPrepareReport = new QPushButton(QStringLiteral("Подготовить"), this);
    btnPrepareReport->setObjectName(QStringLiteral("btnPrepareReport"));
    btnPrepareReport->setEnabled(false);
    buttons->addWidget(btnSetPeriod);
    buttons->addStretch();
    buttons->addWidget(btnPrepareReport);
    buttons->addWidget(btn2);
    layout->addLayout(buttons);

    // The button state and the current row are brought in line first, because the description is
    // then chosen by that row.
    connect(lvReportType, &QListWidget::itemSelectionChanged, this, [this] {
        lvReportTypeChange();
        lvReportTypeSelectItem();
    });
    connect(dtpReportStart, &QDateTimeEdit::dateTimeChanged, this, [this] { dtpReportChange(); });
    connect(btnRestoreMinMaxDates, &QToolButton::clicked, this, [this] { RestoreMinMaxDates(); });
    connect(btnPrepareReport, &QPushButton::clicked, this, [this] { btnPrepareReportClick(); });
}

bool TfrMMSReport::FrameShow()
{
    // The device is refreshed first because the range computed below is that of selectedDevice().
    refreshSelectedDevice();
    SetDateTimeBeginEnd();
    RestoreMinMaxDates();
    return !(MinReportDate.isNull() && MaxReportDate.isNull());
}

void TfrMMSReport::SetDateTimeBeginEnd()
{
    QDateTime a, b;
    if (archiveDates(a, b)) {
        // Without the block, dtpReportChange would compare the new start with the old stop and
        // alter it. Going from January to March, 1 March would be pulled back to 10 hours before
        // 31 January.
        const QSignalBlocker block(dtpReportStart);
        dtpReportStart->setDate(a.date());
        dtpReportStop->setDate(b.date());
    }
}

void TfrMMSReport::RestoreMinMaxDates()
{
    DayBound = gasDayStart();
    // These starting values stay in place when there is no real device, no connection or the query
    // fails, and the plausibility checks below then choose the range.
    MinReportDate = NoFirstDate();
    MaxReportDate = NoLastDate();
    common::TGasDevice *device = selectedDevice();
    TMMS_DM *dm = m_database ? m_database() : nullptr;
    if (device && device->IsReal() && dm && dm->IBDatabase1.connected()) {
        try {
            GetQSDeviceMinMaxDates(dm->IBDatabase1, device->DevNum, true, MinReportDate, MaxReportDate);
        } catch (const std::exception &) {
        }
    }
    const QDate today = now().date();
    // The fallback is 1 January of the year 36 months back: on 15 May 2024 that gives 1 January
    // 2021, so the range covers at least three years.
    if (!PlausibleReportDate(MinReportDate))
        MinReportDate = QDateTime(QDate(today.addMonths(-36).year(), 1, 1), QTime(0, 0));
    // Without a plausible last date the range ends with the last millisecond of today, so today's
    // data is included.
    if (!PlausibleReportDate(MaxReportDate))
        MaxReportDate = QDateTime(today, QTime(23, 59, 59, 999));
    ShowReportRange();
}

void TfrMMSReport::lvReportTypeSelectItem()
{
    const int item = lvReportType->currentRow();
    if (lvReportType->selectedItems().isEmpty() || !selectedDevice())
        return;
    // Row 0 reports by day from the interval archive, row 1 by month from the daily archive, so
    // the date editors show days or months to match.
    if (item == 0) {
        lblReportRemark->setText(QStringLiteral("Суточные данные о потреблении газа с детализацией по часам c учётом "
                                                "границ газового дня. Отчёт формируется из интервального архива прибора."));
        for (QDateTimeEdit *e : {dtpReportStart, dtpReportStop})
            pickerMode(e, kDayFormat, true);
    } else if (item == 1) {
        lblReportRemark->setText(QStringLiteral("Месячные данные о потреблении газа с детализацией по суткам c учётом "
                                                "границ газового дня. Отчёт формируется по суточному архиву."));
        for (QDateTimeEdit *e : {dtpReportStart, dtpReportStop})
            pickerMode(e, kMonthFormat, false);
    }
    // Handles pending events now, so the new description and formats appear at once. Handlers may
    // therefore run before this method returns.
    QApplication::processEvents();
}

void TfrMMSReport::lvReportTypeChange()
{
    const bool selected = !lvReportType->selectedItems().isEmpty();
    btnPrepareReport->setEnabled(selected);
    // The current row can outlast the selection, and btnPrepareReportClick reads the row, so it is
    // set to -1. NoUpdate leaves the selection itself alone, so this slot is not triggered again.
    if (!selected)
        lvReportType->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void TfrMMSReport::dtpReportChange()
{
    QDateTime start = dtpReportStart->dateTime();
    // A start outside 31 December 1999 to 31 December 2100 is moved to the nearer bound.
    if (start < kLowest)
        start = kLowest;
    else if (start > kHighest)
        start = kHighest;
    const QDateTime stop = dtpReportStop->dateTime();
    // 600 * 60 seconds is 10 hours: with a stop of 5 March 00:00 and a start of 7 March, the start
    // becomes 4 March 14:00.
    if (stop < start)
        start = stop.addSecs(-600 * 60);
    {
        // Blocked because setting the corrected start would otherwise call this method again.
        const QSignalBlocker block(dtpReportStart);
        dtpReportStart->setDateTime(start);
    }
    if (start > dtpReportStop->dateTime())
        dtpReportStop->setDateTime(start.addSecs(600 * 60));
}

void TfrMMSReport::PeriodChosen(int item)
{
    QDate a, b;
    // Menu items 0 to 4 stand for ready periods; another item, or one without a period, leaves the
    // dates as they are.
    if (item < 0 || item > 4 || !ReportMenuPeriod(item, now().date(), a, b))
        return;
    const QSignalBlocker block(dtpReportStart);
    dtpReportStart->setDate(a);
    dtpReportStop->setDate(b);
}

void TfrMMSReport::btnPrepareReportClick()
{
    const int item = lvReportType->currentRow();
    if (item < 0)
        return;
    common::TGasDevice *device = selectedDevice();
    TMMS_DM *dm = m_database ? m_database() : nullptr;
    reports::ReportOutput *out = output();
    // The database and the output are required, but the device is not: without one the report runs
    // below with no request and no progress.
    if (!dm || !out)
        return;
    // An empty type is passed on when no device is selected, so the kind can still be chosen.
    const QString type = device ? device->DevType : QString();
    const TMMSReportKind kind = MMSReportKindFor(type, item);
    try {
        if (device) {
            // Only the dates go into the request; the time parts of the editors, such as those
            // left by the 10-hour correction, are dropped.
            const TMMSReportRequest request =
                MMSReportRequest(*device, dtpReportStart->date(), dtpReportStop->date());
            RunMMSReport(*dm, kind, &request, *out, progress());
        } else {
            RunMMSReport(*dm, kind, nullptr, *out, nullptr);
        }
    } catch (const std::exception &e) {
        showError(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
    }
}

TFormMMSReport::TFormMMSReport(TMMSReportHost host, QWidget *parent)
    : TFamilyReportDialog(QStringLiteral("MMSReportForm"), QStringLiteral("Отчеты MMS"), parent)
{
    frMMSReport = new TfrMMSReport(std::move(host), this);
    hostPanel(frMMSReport);
}

void TFormMMSReport::showEvent(QShowEvent *event)
{
    // The base class handles the event first. The period is set before the type, and selecting row
    // 0 on a first show enables the button through itemSelectionChanged.
    QDialog::showEvent(event);
    frMMSReport->SetDateTimeBeginEnd();
    frMMSReport->lvReportType->setCurrentRow(0);
    frMMSReport->FrameShow();
    finishShow();
}

TMMSReportHost AnalysisMMSReportHost(TQuorvel_DataAnForm &form)
{
    // The callbacks outlive this function, so they hold a pointer to the form. They look up
    // FrameMMS when called, and a form without that frame yields no device and empty pickers.
    TQuorvel_DataAnForm *f = &form;
    TMMSReportHost host;
    FillAnalysisReportHost(
        host, form, [f] { return f->FrameMMS ? f->FrameMMS->SelectedMMSDevice() : nullptr; },
        [f] {
            return f->FrameMMS ? std::pair(f->FrameMMS->dtpMMSArcsB, f->FrameMMS->dtpMMSArcsE)
                               : TArchivePickers::result_type();
        });
    // The pointer is given whether or not the database is open, so users of it check the
    // connection, as RestoreMinMaxDates does.
    host.database = [f] { return &f->session().ArchiveViews.MMS_DM; };
    host.showError = [f](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, f);
        box.exec();
    };
    return host;
}

TFormMMSReport *InstallMMSReportDialog(TQuorvel_DataAnForm &form)
{
    // The form is the parent and so owns the dialog; the frame receives a plain pointer and must
    // not delete it.
    auto *dialog = new TFormMMSReport(AnalysisMMSReportHost(form), &form);
    if (form.FrameMMS)
        form.FrameMMS->MMSReportForm = dialog;
    return dialog;
}

}  // namespace quorvel::analysis::gui
