#include "analysis/gui/MMSReportFrame.h"

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/MMSFrame.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/PanelLook.h"
#include "common/gui/WidgetUtils.h"
#include "reports/gui/GuiReportOutput.h"

#include <QApplication>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

const QString kDayFormat = QStringLiteral("d MMMM yyyy 'г.'");
const QString kMonthFormat = QStringLiteral("MMMM yyyy 'г.'");
const QDateTime kLowest(QDate(1999, 12, 31), QTime(0, 0));
const QDateTime kHighest(QDate(2100, 12, 31), QTime(0, 0));

void pickerMode(QDateTimeEdit *e, const QString &format, bool calendar)
{
    e->setDisplayFormat(format);
    e->setCalendarPopup(calendar);
}

}  // namespace

TfrMMSReport::TfrMMSReport(TMMSReportHost host, QWidget *parent) : QFrame(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("frMMSReport"));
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
    dtpReportStart = new QDateTimeEdit(this);
    dtpReportStart->setObjectName(QStringLiteral("dtpReportStart"));
    dtpReportStop = new QDateTimeEdit(this);
    dtpReportStop->setObjectName(QStringLiteral("dtpReportStop"));
    for (QDateTimeEdit *e : {dtpReportStart, dtpReportStop}) {
        e->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        pickerMode(e, kDayFormat, true);
        e->setMinimumWidth(150);
    }
    period->addWidget(dtpReportStart);
    period->addWidget(new QLabel(QStringLiteral("—"), this));
    period->addWidget(dtpReportStop);
    btnRestoreMinMaxDates = new QToolButton(this);
    btnRestoreMinMaxDates->setObjectName(QStringLiteral("btnRestoreMinMaxDates"));
    btnRestoreMinMaxDates->setText(QStringLiteral("Возвратить пределы"));
    period->addWidget(btnRestoreMinMaxDates);
    layout->addLayout(period);
    auto *buttons = new QHBoxLayout;
    btnSetPeriod = new QPushButton(QStringLiteral("Указать период     "), this);
    btnSetPeriod->setObjectName(QStringLiteral("btnSetPeriod"));
    btnPrepareReport = new QPushButton(QStringLiteral("Подготовить"), this);
    btnPrepareReport->setObjectName(QStringLiteral("btnPrepareReport"));
    btnPrepareReport->setEnabled(false);
    btn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->hide();
    buttons->addWidget(btnSetPeriod);
    buttons->addStretch();
    buttons->addWidget(btnPrepareReport);
    buttons->addWidget(btn2);
    layout->addLayout(buttons);

    pmPeriod = new QMenu(this);
    pmPeriod->setObjectName(QStringLiteral("pmPeriod"));
    const char *const items[] = {"сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год"};
    for (int i = 0; i < 5; ++i)
        connect(pmPeriod->addAction(QString::fromUtf8(items[i])), &QAction::triggered, this, [this, i] { PeriodChosen(i); });
    pmPeriod->addSeparator();

    connect(lvReportType, &QListWidget::itemSelectionChanged, this, [this] {
        lvReportTypeChange();
        lvReportTypeSelectItem();
    });
    connect(dtpReportStart, &QDateTimeEdit::dateTimeChanged, this, [this] { dtpReportChange(); });
    connect(btnRestoreMinMaxDates, &QToolButton::clicked, this, [this] { RestoreMinMaxDates(); });
    connect(btnSetPeriod, &QPushButton::clicked, this, [this] { pmPeriod->popup(QCursor::pos()); });
    connect(btnPrepareReport, &QPushButton::clicked, this, [this] { btnPrepareReportClick(); });
    connect(btn2, &QPushButton::clicked, this, &TfrMMSReport::closeRequested);
}

QDate TfrMMSReport::today() const { return m_host.today ? m_host.today() : QDate::currentDate(); }

bool TfrMMSReport::FrameShow()
{
    common::SetWaitCursor();
    if (common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr)
        if (m_host.refreshDevice)
            try {
                m_host.refreshDevice(*device);
            } catch (const std::exception &) {
            }
    common::SetDefaultCursor();
    SetDateTimeBeginEnd();
    RestoreMinMaxDates();
    return !(MinReportDate.isNull() && MaxReportDate.isNull());
}

void TfrMMSReport::SetDateTimeBeginEnd()
{
    QDateTime a, b;
    if (m_host.archiveDates && m_host.archiveDates(a, b)) {
        const QSignalBlocker block(dtpReportStart);
        dtpReportStart->setDate(a.date());
        dtpReportStop->setDate(b.date());
    }
}

void TfrMMSReport::RestoreMinMaxDates()
{
    DayBound = m_host.gasDayStart ? m_host.gasDayStart() : QTime(0, 0);
    MinReportDate = NoFirstDate();
    MaxReportDate = NoLastDate();
    common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    TMMS_DM *dm = m_host.database ? m_host.database() : nullptr;
    if (device && device->IsReal() && dm && dm->IBDatabase1.connected()) {
        try {
            GetQSDeviceMinMaxDates(dm->IBDatabase1, device->DevNum, true, MinReportDate, MaxReportDate);
        } catch (const std::exception &) {
        }
    }
    const QDate now = today();
    if (MinReportDate.isNull() || MinReportDate < kLowest || MinReportDate > kHighest)
        MinReportDate = QDateTime(QDate(now.addMonths(-36).year(), 1, 1), QTime(0, 0));
    if (MaxReportDate.isNull() || MaxReportDate < kLowest || MaxReportDate > kHighest)
        MaxReportDate = QDateTime(now, QTime(23, 59, 59, 999));
    const QSignalBlocker block(dtpReportStart);
    dtpReportStart->setDateTime(MinReportDate.addMSecs(-qint64(DayBound.msecsSinceStartOfDay())).addSecs(-1));
    dtpReportStop->setDateTime(MaxReportDate.addSecs(-1));
}

void TfrMMSReport::lvReportTypeSelectItem()
{
    const int item = lvReportType->currentRow();
    if (lvReportType->selectedItems().isEmpty() || !m_host.selectedDevice || !m_host.selectedDevice())
        return;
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
    QApplication::processEvents();
}

void TfrMMSReport::lvReportTypeChange()
{
    const bool selected = !lvReportType->selectedItems().isEmpty();
    btnPrepareReport->setEnabled(selected);
    if (!selected)
        lvReportType->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void TfrMMSReport::dtpReportChange()
{
    QDateTime start = dtpReportStart->dateTime();
    if (start < kLowest)
        start = kLowest;
    else if (start > kHighest)
        start = kHighest;
    const QDateTime stop = dtpReportStop->dateTime();
    if (stop < start)
        start = stop.addSecs(-600 * 60);
    {
        const QSignalBlocker block(dtpReportStart);
        dtpReportStart->setDateTime(start);
    }
    if (start > dtpReportStop->dateTime())
        dtpReportStop->setDateTime(start.addSecs(600 * 60));
}

void TfrMMSReport::PeriodChosen(int item)
{
    QDate a, b;
    if (item < 0 || item > 4 || !ReportMenuPeriod(item, today(), a, b))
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
    common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    TMMS_DM *dm = m_host.database ? m_host.database() : nullptr;
    reports::ReportOutput *output = m_host.output ? m_host.output() : nullptr;
    if (!dm || !output)
        return;
    const QString type = device ? device->DevType : QString();
    const TMMSReportKind kind = MMSReportKindFor(type, item);
    try {
        if (device) {
            const TMMSReportRequest request =
                MMSReportRequest(*device, dtpReportStart->date(), dtpReportStop->date());
            RunMMSReport(*dm, kind, &request, *output, m_host.progress ? m_host.progress() : nullptr);
        } else {
            RunMMSReport(*dm, kind, nullptr, *output, nullptr);
        }
    } catch (const MMSReportError &e) {
        if (m_host.showError)
            m_host.showError(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        if (m_host.showError)
            m_host.showError(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
    }
}

TFormMMSReport::TFormMMSReport(TMMSReportHost host, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MMSReportForm"));
    setWindowTitle(QStringLiteral("Отчеты MMS"));
    setWindowFlag(Qt::Tool);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frMMSReport = new TfrMMSReport(std::move(host), this);
    layout->addWidget(frMMSReport);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(frMMSReport, &TfrMMSReport::closeRequested, this, &QDialog::close);
}

void TFormMMSReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    frMMSReport->SetDateTimeBeginEnd();
    frMMSReport->lvReportType->setCurrentRow(0);
    frMMSReport->FrameShow();
    common::SetColorTPanel(this, 7559487);
    common::DeleteQuorvelRBevelEdges(this);
    layout()->activate();
    adjustSize();
}

TMMSReportHost AnalysisMMSReportHost(TQuorvel_DataAnForm &form)
{
    TQuorvel_DataAnForm *f = &form;
    auto output = std::make_shared<reports::GuiReportOutput>(f);
    auto progress = std::make_shared<TProgressFormReportProgress>(f);
    TMMSReportHost host;
    host.database = [f] { return &f->session().ArchiveViews.MMS_DM; };
    host.selectedDevice = [f] { return f->FrameMMS ? f->FrameMMS->SelectedMMSDevice() : nullptr; };
    host.gasDayStart = [f] {
        try {
            return f->GasDayStart();
        } catch (const std::exception &) {
            return QTime(0, 0);
        }
    };
    host.archiveDates = [f](QDateTime &first, QDateTime &last) {
        if (!f->FrameMMS)
            return false;
        first = f->FrameMMS->dtpMMSArcsB->dateTime();
        last = f->FrameMMS->dtpMMSArcsE->dateTime();
        return true;
    };
    host.refreshDevice = [f](common::TGasDevice &device) {
        FillDevList(f->session().IBDatabase1, device, true, StoredUnits());
    };
    host.output = [output] { return output.get(); };
    host.progress = [progress] { return progress.get(); };
    host.showError = [f](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, f);
        box.exec();
    };
    return host;
}

TFormMMSReport *InstallMMSReportDialog(TQuorvel_DataAnForm &form)
{
    auto *dialog = new TFormMMSReport(AnalysisMMSReportHost(form), &form);
    if (form.FrameMMS)
        form.FrameMMS->MMSReportForm = dialog;
    return dialog;
}

}  // namespace quorvel::analysis::gui
