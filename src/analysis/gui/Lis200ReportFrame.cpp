/*
 * Builds the report panel and turns its state into a report request. PrepareToShow and FrameShow
 * load the device's date limits, the list of kinds it offers and the archive period; a click on a
 * kind then sets the picker format and the options that kind allows. The pickers correct each
 * other through their change handlers, while code that sets both goes through setPickers, which
 * keeps those handlers quiet. The button collects everything into one request and runs it.
 * ReportTypeIndex carries the chosen kind between these steps, and the Temp dates hold the period
 * to return to.
 */
#include "analysis/gui/Lis200ReportFrame.h"

#include "analysis/AnalysisTree.h"
#include "analysis/Lis200ReportRequest.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/DatePicker.h"
#include "reports/ReportOutput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

// Indexed by kind - 1, so the order must follow TReportType. The captions are also keys:
// GetReportIndex finds the kind by comparing them and the request carries the caption, so they
// must stay distinct.
const char *const kCaptions[] = {"Интервальный",     "Интервальный подробный", "Часовой",
                                 "Суточный",         "Суточный по прибору",    "Месячный",
                                 "Месячный счётчик", "Нештатные ситуации",     "Перепад давления"};

// Same order as kCaptions; a new kind needs an entry in both, and the bound 9 raised in the two
// lookups and the loops.
const QString kDescriptions[] = {
    QStringLiteral("Данные о потреблении газа с интервалом, равным установленному в корректоре периоду измерения в минутах. Отчёт формируется по интервальному архиву."),
    QStringLiteral("Те же данные о потреблении газа, что и в отчёте «Интервальный», а также информация о статусах корректора."),
    QStringLiteral("Часовые данные о потреблении газа. Отчёт рассчитывается по интервальному архиву путём суммирования и усреднения."),
    QStringLiteral("Суточные данные о потреблении газа c учётом границ газового дня. Отчёт рассчитывается по интервальному архиву путём суммирования и усреднения."),
    QStringLiteral("Суточные данные о потреблении газа c учётом границ газового дня. Отчёт формируется непосредственно из суточного архива корректора. "),
    QStringLiteral("Месячные данные о потреблении газа. Отчёт рассчитывается по интервальному архиву путём суммирования и усреднения."),
    QStringLiteral("Месячные значения счётчиков измеренного объёма газа: общего рабочего, невозмущённого рабочего, общего стандартного, невозмущённого стандартного, а также давления и температуры."),
    QStringLiteral("Подробная хронологическая последовательность возникновения и завершения всех нештатных ситуаций."),
    QStringLiteral("Подробная хронологическая последовательность с данными о давлении и перепаде давления. Отчёт формируется непосредственно из интервального архива корректора."),
};

const QString kDayFormat = QStringLiteral("d MMMM yyyy г.");
const QString kMonthFormat = QStringLiteral("MMMM yyyy г.");
const QString kTimerTypes = QStringLiteral("EK260 EK270 ЭK270 ОРН-ЭK22");
const QString kEk280Types = QStringLiteral("EK280 EK280R EK290");

// Looks for the type name inside the list text, not for a whole word, so "EK280" is also found in
// "EK280R". The empty check is needed because every string contains the empty one, and a missing
// device would otherwise count as a match.
bool within(const QString &type, const QString &list)
{
    return !type.isEmpty() && list.contains(type, Qt::CaseInsensitive);
}

// Both bounds themselves still count as dates: 31.12.1999 00:00 is accepted, a second earlier is
// not. RestoreMinMaxDates uses this to decide when a limit needs a default.
bool isNoDate(const QDateTime &d)
{
    static const QDateTime lowest(QDate(1999, 12, 31), QTime(0, 0));
    static const QDateTime highest(QDate(2100, 12, 31), QTime(0, 0));
    return !d.isValid() || d == QDateTime(QDate(1899, 12, 30), QTime(0, 0)) || d < lowest || d > highest;
}

QDate firstOfMonth(const QDate &d) { return QDate(d.year(), d.month(), 1); }

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

QString Lis200ReportCaption(int kind)
{
    return kind >= 1 && kind <= 9 ? QString::fromUtf8(kCaptions[kind - 1]) : QString();
}

QString Lis200ReportDescription(int kind) { return kind >= 1 && kind <= 9 ? kDescriptions[kind - 1] : QString(); }

// Lies below the lowest date isNoDate accepts. It is recognised by equality, so set and compare it
// only through this function.
QDateTime TframeLis200Report::NoSavedPeriod() { return QDateTime(QDate(1900, 12, 31), QTime(0, 0)); }

TframeLis200Report::TframeLis200Report(TLis200ReportHost host, QWidget *parent) : QFrame(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("frameLis200Report"));
    TempMinReportDate = TempMaxReportDate = NoSavedPeriod();

    lbl3 = new QLabel(QStringLiteral("Формирование отчёта Lis200"), this);
    QFont title = lbl3->font();
    title.setPixelSize(24);
    lbl3->setFont(title);
    lbDayBegin = new QLabel(QStringLiteral("Начало дня программное: "), this);
    QFont small = lbDayBegin->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lbDayBegin->setFont(small);
    lbl4 = sectionLabel(QStringLiteral("Тип отчёта:"), this);
    lbl5 = sectionLabel(QStringLiteral("Период отчёта:"), this);
    lbl6 = sectionLabel(QStringLiteral("Описание вида отчёта:"), this);
    lbl7 = sectionLabel(QStringLiteral("Параметры отчёта:"), this);

    lvReportType = new QListWidget(this);
    lvReportType->setObjectName(QStringLiteral("lvReportType"));
    lvReportType->setViewMode(QListView::ListMode);
    lvReportType->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvReportType->setSelectionMode(QAbstractItemView::SingleSelection);
    lvReportType->setMinimumSize(210, 190);
    // itemClicked comes from the mouse, not from setCurrentRow, so code that selects a row has to
    // call lvReportTypeClick itself.
    connect(lvReportType, &QListWidget::itemClicked, this, [this] { lvReportTypeClick(); });

    lbl1 = new QLabel(QStringLiteral("с"), this);
    lbl2 = new QLabel(QStringLiteral("по"), this);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (QDateTimeEdit **p : {&dtpReportStart, &dtpReportStop}) {
        *p = new common::TDatePicker(this);
        (*p)->setLocale(russian);
        (*p)->setDisplayFormat(kDayFormat);
        (*p)->setCalendarPopup(true);
        (*p)->setMinimumWidth(170);
    }
    dtpReportStart->setObjectName(QStringLiteral("dtpReportStart"));
    dtpReportStop->setObjectName(QStringLiteral("dtpReportStop"));
    // Each handler reads both pickers, so the connections are made only after the loop has created
    // the two.
    connect(dtpReportStart, &QDateTimeEdit::dateTimeChanged, this, [this] { dtpReportStartChange(); });
    connect(dtpReportStop, &QDateTimeEdit::dateTimeChanged, this, [this] { dtpReportStopChange(); });

    btnSetPeriod = new QPushButton(QStringLiteral("Указать период     "), this);
    btnSetPeriod->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    btnSetPeriod->setLayoutDirection(Qt::RightToLeft);
    connect(btnSetPeriod, &QPushButton::clicked, this, [this] { btnSetPeriodClick(); });
    btnRestoreMinMaxDates = new QToolButton(this);
    btnRestoreMinMaxDates->setText(QStringLiteral("Возвратить пределы"));
    btnRestoreMinMaxDates->setAutoRaise(true);
    connect(btnRestoreMinMaxDates, &QToolButton::clicked, this, [this] { btnRestoreMinMaxDatesClick(); });

    lblReportRemark = new QLabel(this);
    lblReportRemark->setWordWrap(true);
    QFont italic = lblReportRemark->font();
    italic.setItalic(true);
    lblReportRemark->setFont(italic);
    lblReportRemark->setMinimumHeight(60);
    lblReportRemark->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const auto check = [this](const char *text) { return new QCheckBox(QString::fromUtf8(text), this); };
    chkDarkenTheAlarms = check("затемнять поля с нештатными ситуациями");
    chkDarkenTheAlarms->setChecked(true);
    chkPrintTimers = check("печатать таймеры событий");
    chkPrintColumnLegend = check("печатать памятку о заголовках столбцов");
    chkPrintCounters = check("печатать счётчики объёма:");
    connect(chkPrintCounters, &QCheckBox::clicked, this, [this] { chkPrintCountersClick(); });
    rgPrintCounters = new QGroupBox(this);
    rbCountersCommon = new QRadioButton(QStringLiteral("общий"), rgPrintCounters);
    rbCountersUndisturbed = new QRadioButton(QStringLiteral("невозмущённый"), rgPrintCounters);
    rbCountersCommon->setChecked(true);
    auto *rgLayout = new QHBoxLayout(rgPrintCounters);
    rgLayout->setContentsMargins(4, 0, 4, 0);
    rgLayout->addWidget(rbCountersCommon);
    rgLayout->addWidget(rbCountersUndisturbed);
    rgPrintCounters->setEnabled(false);
    chkAdditionalParameters = check("печатать параметры доп. датчиков");
    chkAdditionalParameters->setEnabled(false);
    chkPrintCorrectorParams = check("печатать параметры корректора");
    chkPrintComplexAndCounter = check("печатать данные комплекса и счётчика");

    btnShowReport = new QPushButton(QStringLiteral("Подготовить"), this);
    btnShowReport->setObjectName(QStringLiteral("btnShowReport"));
    connect(btnShowReport, &QPushButton::clicked, this, [this] { btn3Click(); });
    btn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    btn2->hide();
    connect(btn2, &QPushButton::clicked, this, &TframeLis200Report::closeRequested);

    pmPeriod = new QMenu(this);
    const char *const items[] = {"сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год",
                                 "вчера", "предыдущая неделя", "предыдущий месяц", "предыдущий квартал",
                                 "предыдущий год"};
    // The number i is the item's identity: PeriodChosen passes it to ReportMenuPeriod, and
    // lvReportTypeClick hides items by it. Changing the order of the texts means changing the
    // numbers used there as well. The separator before item 5 is left out of periodItems, so
    // positions and numbers agree.
    for (int i = 0; i < 10; ++i) {
        if (i == 5)
            pmPeriod->addSeparator();
        QAction *a = pmPeriod->addAction(QString::fromUtf8(items[i]));
        connect(a, &QAction::triggered, this, [this, i] { PeriodChosen(i); });
        periodItems << a;
    }
    DatesPopup = new QMenu(this);
    DatesPopup->addAction(QStringLiteral("–>  Копировать направо"));
    DatesPopup->addAction(QStringLiteral("<–  Копировать налево"));

    // Layout: title, kinds beside period and options, description, button.
    auto *main = new QVBoxLayout(this);
    main->addWidget(lbl3);
    main->addWidget(lbDayBegin);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(lbl4);
    left->addWidget(lvReportType, 1);
    columns->addLayout(left);
    auto *right = new QVBoxLayout;
    right->addWidget(lbl5);
    auto *period = new QGridLayout;
    period->addWidget(lbl1, 0, 0);
    period->addWidget(dtpReportStart, 0, 1);
    period->addWidget(btnSetPeriod, 0, 2);
    period->addWidget(lbl2, 1, 0);
    period->addWidget(dtpReportStop, 1, 1);
    period->addWidget(btnRestoreMinMaxDates, 1, 2);
    right->addLayout(period);
    right->addWidget(lbl7);
    for (QWidget *w : std::initializer_list<QWidget *>{chkDarkenTheAlarms, chkPrintTimers, chkPrintColumnLegend})
        right->addWidget(w);
    auto *counters = new QHBoxLayout;
    counters->addWidget(chkPrintCounters);
    counters->addWidget(rgPrintCounters);
    counters->addStretch();
    right->addLayout(counters);
    for (QWidget *w : std::initializer_list<QWidget *>{chkAdditionalParameters, chkPrintCorrectorParams,
                                                       chkPrintComplexAndCounter})
        right->addWidget(w);
    right->addStretch();
    columns->addLayout(right, 1);
    main->addLayout(columns, 1);
    main->addWidget(lbl6);
    main->addWidget(lblReportRemark);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnShowReport);
    buttons->addWidget(btn2);
    main->addLayout(buttons);
}

// With signals on, setting the first picker would run its handler against the old value of the
// second and could shift the new period.
void TframeLis200Report::setPickers(const QDateTime &start, const QDateTime &stop)
{
    const QSignalBlocker a(dtpReportStart), b(dtpReportStop);
    dtpReportStart->setDateTime(start);
    dtpReportStop->setDateTime(stop);
}

// The display format is the only record of the mode, so it must be changed through setDayMode and
// setMonthMode alone.
bool TframeLis200Report::monthMode() const { return dtpReportStart->displayFormat() == kMonthFormat; }

void TframeLis200Report::setDayMode()
{
    for (QDateTimeEdit *p : {dtpReportStart, dtpReportStop}) {
        p->setDisplayFormat(kDayFormat);
        p->setCalendarPopup(true);
    }
}

// Puts both dates on the first of their month, since the day is no longer visible. 15 March to 20
// April becomes 1 March to 1 April, and setDayMode does not bring the old days back. Signals are
// blocked so that the handlers do not compare a moved date with one not yet moved.
void TframeLis200Report::setMonthMode()
{
    for (QDateTimeEdit *p : {dtpReportStart, dtpReportStop}) {
        const QSignalBlocker block(p);
        p->setDisplayFormat(kMonthFormat);
        p->setCalendarPopup(false);
        p->setDate(firstOfMonth(p->date()));
    }
}

// FillDevList comes first because RestoreMinMaxDates takes the limits from the device's entry 0.
// The result is false only when both limits are invalid; as RestoreMinMaxDates replaces missing
// limits while the Temp dates are at their mark, that can happen only with a saved period.
bool TframeLis200Report::PrepareToShow()
{
    common::TGasDevice *dev = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    if (dev && m_host.database) {
        common::SetWaitCursor();
        try {
            FillDevList(*m_host.database(), *dev, true, m_host.units ? m_host.units() : TSettingsUnits{});
        } catch (...) {
            // The wait cursor must be taken back on the error path too; the exception itself goes
            // on to the caller.
            common::SetDefaultCursor();
            throw;
        }
        common::SetDefaultCursor();
    }
    const QString type = dev ? dev->DevType : QString();
    chkPrintTimers->setEnabled(within(type, kTimerTypes) || within(type, kEk280Types));
    // Clears a tick left from an earlier device, as btn3Click reads the box without asking whether
    // it is enabled.
    if (!chkPrintTimers->isEnabled())
        chkPrintTimers->setChecked(false);
    chkAdditionalParameters->setEnabled(within(type, kEk280Types));
    chkAdditionalParameters->setChecked(false);
    chkPrintComplexAndCounter->setEnabled(dev && dev->IsReal());
    RestoreMinMaxDates();
    return !(!MinReportDate.isValid() && !MaxReportDate.isValid());
}

// The order of the dates matters: the archive pickers, when the host has them, override what
// RestoreMinMaxDates has set.
void TframeLis200Report::FrameShow()
{
    RefreshListView();
    SetDateTimeBeginEnd();
}

// Has two outcomes. With both Temp dates at the mark, the pickers get the device's limits, with
// defaults for missing ones. Otherwise they get the period saved by PeriodChosen, so the restore
// button undoes the last menu choice.
void TframeLis200Report::RestoreMinMaxDates()
{
    DayBound = m_host.gasDayStart ? m_host.gasDayStart() : QTime(0, 0);
    common::TGasDevice *dev = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    if (dev && dev->IsReal()) {
        if (dev->DevType == QLatin1String("TC-90") && m_host.database)
            GetDeviceMonValuesMinMaxDates(*m_host.database(), dev->DevNum, MinReportDate, MaxReportDate);
        else if (const common::TVirtDevInfo *info = dev->GetVirtListDev(0)) {
            MinReportDate = info->MinIntValDate;
            MaxReportDate = info->MaxIntValDate;
        }
    }
    if (TempMinReportDate == NoSavedPeriod() && TempMaxReportDate == NoSavedPeriod()) {
        const QDateTime now = QDateTime::currentDateTime();
        if (isNoDate(MinReportDate))
            MinReportDate = now.addMonths(-1);
        if (isNoDate(MaxReportDate))
            MaxReportDate = QDateTime(now.date(), QTime(23, 59, 59, 999));
        // The start is moved back by the gas-day start and one second more, the stop by one second
        // only. With a day start of 10:00, limits of 5 May 10:00:00 and 1 June 10:00:00 give 4 May
        // 23:59:59 and 1 June 09:59:59.
        setPickers(MinReportDate.addMSecs(-qint64(DayBound.msecsSinceStartOfDay())).addSecs(-1),
                   MaxReportDate.addSecs(-1));
    } else {
        setPickers(TempMinReportDate, TempMaxReportDate);
    }
    lbDayBegin->setText(QStringLiteral("Начало дня программное: ") + DayBound.toString(QStringLiteral("HH:mm")));
}

// Takes over the archive dates only when plausible: the first must be less than 360 months (30
// years) back, the last less than 348 months (29 years) ahead; otherwise that picker keeps its
// value. The start gets midnight, while the stop keeps its time: 1 June 09:59:59 with a last date
// of 20 May becomes 20 May 09:59:59.
void TframeLis200Report::SetDateTimeBeginEnd()
{
    QDateTime first, last;
    if (!m_host.archiveDates || !m_host.archiveDates(first, last))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime start = dtpReportStart->dateTime(), stop = dtpReportStop->dateTime();
    if (first.isValid() && first.date() > now.addMonths(-360).date())
        start = QDateTime(first.date(), QTime(0, 0));
    if (last.isValid() && last.date() < now.addMonths(348).date())
        stop.setDate(last.date());
    setPickers(start, stop);
}

// Kinds a device does not offer are left out, so a row number is not a kind number: for a TC210
// the list holds kinds 1, 2, 3, 4, 6 and 8, and its fifth row is kind 6. The selection ends up
// empty, but ReportTypeIndex is not touched.
void TframeLis200Report::RefreshListView()
{
    common::TGasDevice *dev = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    const bool tc210 = dev && dev->IsTC210orTC215orTC220();
    const QString type = dev ? dev->DevType : QString();
    const bool ek280 = type == QLatin1String("EK280") || type == QLatin1String("EK280R") || type == QLatin1String("EK290");
    lvReportType->clear();
    for (int kind = 1; kind <= 9; ++kind) {
        if (tc210 && (kind == rtDailyByDaily || kind == rtMonthCounters || kind == rtPressureFall))
            continue;
        if (ek280 && kind == rtPressureFall)
            continue;
        auto *item = new QListWidgetItem(Lis200ReportCaption(kind), lvReportType);
        item->setData(Qt::UserRole, kind);
    }
    lvReportType->setViewMode(QListView::IconMode);
    lvReportType->setViewMode(QListView::ListMode);
    lvReportType->clearSelection();
    lvReportType->setCurrentItem(nullptr);
}

// Without a device or a selected row the earlier index stays in force. This lets the button work
// right after FrameShow has emptied the selection.
void TframeLis200Report::GetReportIndex(QListWidget *list)
{
    if (!m_host.selectedDevice || !m_host.selectedDevice())
        return;
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    ReportTypeIndex = rtInterval;
    for (int kind = 1; kind <= 9; ++kind)
        if (Lis200ReportCaption(kind) == selected.first()->text())
            ReportTypeIndex = kind;
}

// Applies the rules of the chosen kind to the pickers, the period menu and the options. Options
// that become unavailable are also unticked where the request would otherwise still carry them.
void TframeLis200Report::lvReportTypeClick()
{
    GetReportIndex(lvReportType);
    common::TGasDevice *dev = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    if (!dev)
        return;
    const int kind = ReportTypeIndex;
    lblReportRemark->setText(Lis200ReportDescription(kind));
    if (Lis200ReportPicksMonths(kind))
        setMonthMode();
    else
        setDayMode();
    // Today, this week, yesterday and the previous week are shorter than a month and make no sense
    // when whole months are picked.
    for (int i : {0, 1, 5, 6})
        periodItems[i]->setVisible(!Lis200ReportPicksMonths(kind));

    const bool lis200 = dev->IsLis200();
    // The counters can be printed for kinds 1 to 6 of a LIS-200 device. The darkening option below
    // follows the same condition through this box's enabled state.
    chkPrintCounters->setEnabled(lis200 && kind >= rtInterval && kind <= rtMonthly);
    chkAdditionalParameters->setEnabled(kind != rtIntervalDetailed && kind != rtMonthCounters && kind != rtAlarm &&
                                        within(dev->DevType, kEk280Types));
    chkAdditionalParameters->setChecked(false);
    rgPrintCounters->setEnabled(chkPrintCounters->isEnabled() && chkPrintCounters->isChecked());
    chkDarkenTheAlarms->setEnabled(chkPrintCounters->isEnabled());
    if (!chkPrintCounters->isEnabled())
        chkPrintCounters->setChecked(false);
    // Ticked again on every click where available, so an untick by the user lasts only until the
    // next choice of a kind.
    chkDarkenTheAlarms->setChecked(chkDarkenTheAlarms->isEnabled());
    chkPrintCorrectorParams->setEnabled(lis200);
    QApplication::processEvents();
}

// Connected to clicked, which setChecked does not raise; lvReportTypeClick therefore repeats this
// rule itself.
void TframeLis200Report::chkPrintCountersClick()
{
    rgPrintCounters->setEnabled(chkPrintCounters->isEnabled() && chkPrintCounters->isChecked());
}

// Corrects only the start and never moves the stop. A start before 1.12.1999 is raised to it; a
// start after the stop is put 600 minutes before the stop. With a stop of 10 May 12:00, choosing
// 15 May gives 10 May 02:00. The blocker keeps the correction from calling this handler again.
void TframeLis200Report::dtpReportStartChange()
{
    QDateTime start = dtpReportStart->dateTime();
    const QDateTime lowest(QDate(1999, 12, 1), QTime(0, 0));
    if (start < lowest)
        start = lowest;
    if (dtpReportStop->dateTime() < start)
        start = dtpReportStop->dateTime().addSecs(-600 * 60);
    const QSignalBlocker block(dtpReportStart);
    dtpReportStart->setDateTime(start);
}

// Mirror of dtpReportStartChange: the start stays fixed. With a start of 10 May 12:00, choosing 3
// May as the stop gives 10 May 22:00.
void TframeLis200Report::dtpReportStopChange()
{
    QDateTime stop = dtpReportStop->dateTime();
    const QDateTime highest(QDate(2100, 12, 1), QTime(0, 0));
    if (stop > highest)
        stop = highest;
    if (dtpReportStart->dateTime() > stop)
        stop = dtpReportStart->dateTime().addSecs(600 * 60);
    const QSignalBlocker block(dtpReportStop);
    dtpReportStop->setDateTime(stop);
}

void TframeLis200Report::btnSetPeriodClick() { pmPeriod->popup(QCursor::pos()); }

// Saves the current dates, at midnight, before changing anything, so RestoreMinMaxDates can return
// to them. Each further choice overwrites the saved pair, which leaves one step of undo.
void TframeLis200Report::PeriodChosen(int item, const QDate &today)
{
    TempMaxReportDate = QDateTime(dtpReportStop->date(), QTime(0, 0));
    TempMinReportDate = QDateTime(dtpReportStart->date(), QTime(0, 0));
    QDate a, b;
    if (!ReportMenuPeriod(item, today, a, b))
        return;
    // Month pickers stand on the first of a month, so a stop of 31 March becomes 1 March. Items 2
    // and 7, this month and the previous one, keep the dates ReportMenuPeriod gives.
    if (monthMode() && item != 2 && item != 7) {
        a = firstOfMonth(a);
        b = firstOfMonth(b);
    }
    // Only the dates change; each picker keeps its time of day.
    setPickers(QDateTime(a, dtpReportStart->time()), QDateTime(b, dtpReportStop->time()));
}

// Reads the selection again, fills the request from the device and the options, and runs the
// report. Nothing happens without a device or a database. Messages wait until the cursor and the
// button are restored, so no message box opens under a wait cursor.
void TframeLis200Report::btn3Click()
{
    GetReportIndex(lvReportType);
    common::TGasDevice *dev = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    if (!dev || !m_host.database)
        return;
    Lis200ReportRequest r;
    r.virtualDevice = dev->IsVirtual();
    if (r.virtualDevice) {
        r.devNum = dev->DevNum;
        try {
            // Only the time matters here; 30.12.1899 is the zero day of the date format used for
            // such values.
            r.dayBoundPr = QDateTime(QDate(1899, 12, 30), DeviceGasDayStart(*m_host.database(), dev));
        } catch (const std::exception &) {
            r.dayBoundPr = QVariant();  // 10:00
        }
    } else {
        // A real device is addressed by its entry 0 when it has one, and by its own numbers
        // otherwise.
        const common::TVirtDevInfo *info = dev->GetVirtListDev(0);
        r.devNum = info ? info->DevNum : dev->DevNum;
        r.flowNum = info ? info->FlowNum : dev->FlowNum;
        r.dayBoundPr = dev->DayBoundPr;
    }
    r.kindCaption = Lis200ReportCaption(ReportTypeIndex);
    r.additionalParameters = chkAdditionalParameters->isChecked();
    r.darkenAlarms = chkDarkenTheAlarms->isChecked();
    r.complexAndCounter = chkPrintComplexAndCounter->isChecked();
    r.timers = chkPrintTimers->isChecked();
    r.correctorParams = chkPrintCorrectorParams->isChecked();
    r.columnLegend = chkPrintColumnLegend->isChecked();
    r.printCounters = chkPrintCounters->isChecked();
    r.counterItem = rbCountersUndisturbed->isChecked() ? 1 : 0;
    r.start = dtpReportStart->dateTime();
    r.stop = dtpReportStop->dateTime();
    r.progress = m_host.progress ? m_host.progress() : nullptr;

    // Stays disabled during the run so that a second press cannot start another report.
    btnShowReport->setEnabled(false);
    common::SetWaitCursor();
    QString dateError, failure;
    try {
        // Stands in when the host gives no output, and has to live until the run returns.
        reports::HeadlessReportOutput headless;
        reports::ReportOutput *out = m_host.output ? m_host.output() : nullptr;
        dateError = RunLis200PanelReport(*m_host.database(), r, out ? *out : headless);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // For the monthly kind the pickers follow the request's period after the run, also when the
    // run has failed.
    if (ReportTypeIndex == rtMonthly)
        setPickers(r.start, r.stop);
    common::SetDefaultCursor();
    btnShowReport->setEnabled(true);
    // At most one message appears: an exception leaves dateError empty, and a returned date error
    // means that nothing was thrown.
    if (!dateError.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка даты..."), dateError, QMessageBox::Ok, this);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    }
    if (!failure.isEmpty()) {
        if (m_host.showError)
            m_host.showError(failure);
        else
            QMessageBox::critical(this, QApplication::applicationDisplayName(), failure);
    }
}

}  // namespace quorvel::analysis::gui
