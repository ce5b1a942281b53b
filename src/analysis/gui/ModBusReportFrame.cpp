#include "analysis/gui/ModBusReportFrame.h"

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/MMSDataModule.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Report.h"
#include "analysis/gui/ModBusFrame.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "reports/gui/GuiReportOutput.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

const QDateTime kLowest(QDate(1999, 12, 31), QTime(0, 0));
const QDateTime kHighest(QDate(2100, 12, 31), QTime(0, 0));

bool qsonicType(const QString &t) { return t == QLatin1String("QSonic") || t == QLatin1String("FC1"); }

QCheckBox *check(QWidget *parent, QLayout *layout, const char *name, const char *caption)
{
    auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QLatin1String(name));
    layout->addWidget(c);
    return c;
}

}  // namespace

TfrModBusReport::TfrModBusReport(TModBusReportHost host, QWidget *parent) : QFrame(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("frModBusReport"));
    auto *layout = new QVBoxLayout(this);
    lblModbusReportType = new QLabel(QStringLiteral("Формирование отчёта Modbus"), this);
    lblModbusReportType->setObjectName(QStringLiteral("lblModbusReportType"));
    QFont big = lblModbusReportType->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lblModbusReportType->setFont(big);
    layout->addWidget(lblModbusReportType);
    layout->addWidget(new QLabel(QStringLiteral("Период отчёта:"), this));
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("с"), this));
    dtpReportStart = new QDateTimeEdit(this);
    dtpReportStart->setObjectName(QStringLiteral("dtpReportStart"));
    period->addWidget(dtpReportStart);
    period->addWidget(new QLabel(QStringLiteral("по"), this));
    dtpReportStop = new QDateTimeEdit(this);
    dtpReportStop->setObjectName(QStringLiteral("dtpReportStop"));
    period->addWidget(dtpReportStop);
    for (QDateTimeEdit *e : {dtpReportStart, dtpReportStop}) {
        e->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        e->setDisplayFormat(QStringLiteral("d MMMM yyyy 'г.'"));
        e->setCalendarPopup(true);
        e->setMinimumWidth(150);
    }
    layout->addLayout(period);
    auto *periodButtons = new QHBoxLayout;
    btnSetPeriod = new QPushButton(QStringLiteral("Указать период      "), this);
    btnSetPeriod->setObjectName(QStringLiteral("btnSetPeriod"));
    btnRestoreMinMaxDates = new QToolButton(this);
    btnRestoreMinMaxDates->setObjectName(QStringLiteral("btnRestoreMinMaxDates"));
    btnRestoreMinMaxDates->setText(QStringLiteral("Возвратить пределы"));
    periodButtons->addWidget(btnSetPeriod);
    periodButtons->addWidget(btnRestoreMinMaxDates);
    periodButtons->addStretch();
    layout->addLayout(periodButtons);
    layout->addWidget(new QLabel(QStringLiteral("Описание вида отчёта:"), this));
    lblReportDescription = new QLabel(this);
    lblReportDescription->setObjectName(QStringLiteral("lblReportDescription"));
    lblReportDescription->setWordWrap(true);
    lblReportDescription->setMinimumSize(420, 48);
    lblReportDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblReportDescription);
    layout->addWidget(new QLabel(QStringLiteral("Параметры отчёта:"), this));
    grpReportParams = new QFrame(this);
    grpReportParams->setObjectName(QStringLiteral("grpReportParams"));
    auto *params = new QVBoxLayout(grpReportParams);
    chkPrintCorrectorParams = check(grpReportParams, params, "chkPrintCorrectorParams", "печатать параметры прибора");
    chkPrintColumnLegend = check(grpReportParams, params, "chkPrintColumnLegend", "печатать памятку о заголовках столбцов");
    layout->addWidget(grpReportParams);
    pnlQSParams = new QFrame(this);
    pnlQSParams->setObjectName(QStringLiteral("pnlQSParams"));
    auto *qs = new QVBoxLayout(pnlQSParams);
    chkPrintColLegendMB_QS = check(pnlQSParams, qs, "chkPrintColLegendMB_QS", "печатать памятку о заголовках столбцов");
    chkQSAdditionalParams = check(pnlQSParams, qs, "chkQSAdditionalParams", "выводить дополнительныю информацию ");
    chkQSAdditionalParams->setEnabled(false);
    chkQSAdditionalParams->hide();
    layout->addWidget(pnlQSParams);
    pnlQSParams->hide();
    layout->addWidget(new QLabel(QStringLiteral("Настройки отчёта:"), this));
    chkReportPreview = check(this, layout, "chkReportPreview", "Предварительный просмотр  ");
    chkReportPreview->setChecked(true);
    chkReportPreview->hide();
    chkReportSaveToFile = check(this, layout, "chkReportSaveToFile", "сохранять отчёт в файл");
    chkPeportPrintAfter = check(this, layout, "chkPeportPrintAfter", "печатать отчёт");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnShowReport = new QPushButton(QStringLiteral("Подготовить"), this);
    btnShowReport->setObjectName(QStringLiteral("btnShowReport"));
    btn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->hide();
    buttons->addWidget(btnShowReport);
    buttons->addWidget(btn2);
    layout->addLayout(buttons);

    pmPeriod = new QMenu(this);
    pmPeriod->setObjectName(QStringLiteral("pmPeriod"));
    const char *const items[] = {"сегодня", "эта неделя", "этот месяц", "этот квартал", "этот год"};
    for (int i = 0; i < 5; ++i)
        connect(pmPeriod->addAction(QString::fromUtf8(items[i])), &QAction::triggered, this, [this, i] { PeriodChosen(i); });
    pmPeriod->addSeparator();
    connect(btnSetPeriod, &QPushButton::clicked, this, [this] { pmPeriod->popup(QCursor::pos()); });
    connect(btnRestoreMinMaxDates, &QToolButton::clicked, this, [this] { RestoreMinMaxDates(); });
    connect(btnShowReport, &QPushButton::clicked, this, [this] { btn3Click(); });
    connect(btn2, &QPushButton::clicked, this, &TfrModBusReport::closeRequested);
    ClearSavedPeriod();
}

QDateTime TfrModBusReport::now() const { return m_host.now ? m_host.now() : QDateTime::currentDateTime(); }

bool TfrModBusReport::PrepareToShow()
{
    common::SetWaitCursor();
    if (common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr)
        if (m_host.refreshDevice)
            try {
                m_host.refreshDevice(*device);
            } catch (const std::exception &) {
            }
    common::SetDefaultCursor();
    RestoreMinMaxDates();
    return HasStoredData;
}

void TfrModBusReport::SetDateTimeBeginEnd()
{
    DayBound = m_host.gasDayStart ? m_host.gasDayStart() : QTime(0, 0);
    QDateTime a, b;
    if (!m_host.archiveDates || !m_host.archiveDates(a, b))
        return;
    const qint64 bound = DayBound.msecsSinceStartOfDay();
    const QDate today = now().date();
    if (QDateTime(a.date(), QTime(0, 0)) > QDateTime(QDate(today.year() - 1, 1, 1), QTime(0, 0)).addMSecs(-bound).addSecs(-1))
        dtpReportStart->setDate(a.date());
    if (QDateTime(b.date(), QTime(0, 0)) < QDateTime(QDate(today.year() + 1, 1, 1), QTime(0, 0)).addMSecs(-bound).addSecs(1))
        dtpReportStop->setDate(b.date());
}

void TfrModBusReport::FrameShow()
{
    SetDateTimeBeginEnd();
    common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    if (!device)
        return;
    const QString t = device->DevType.trimmed();
    static const QStringList ek = {"EK260", "EK270", "ЭK270", "ОРН-ЭK22", "EK280", "EK280R", "EK290"};
    if (qsonicType(t)) {
        pnlQSParams->show();
        grpReportParams->hide();
        lblReportDescription->setText(QStringLiteral("Данные о расходе газа, с интервалом в один час. Отчет формируется "
                                                     "на основании считанных данных по протоколу Modbus. "));
    } else if (ek.contains(t)) {
        pnlQSParams->hide();
        grpReportParams->show();
        lblReportDescription->setText(QStringLiteral("Данные о расходе газа, с интервалом, равным установленному в "
                                                     "корректоре периоду измерения в минутах. Отчёт формируется по "
                                                     "интервальному архиву."));
    }
}

void TfrModBusReport::RestoreMinMaxDates()
{
    DayBound = m_host.gasDayStart ? m_host.gasDayStart() : QTime(0, 0);
    MinReportDate = NoFirstDate();
    MaxReportDate = NoLastDate();
    HasStoredData = false;
    common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    TModBusDM *dm = m_host.database ? m_host.database() : nullptr;
    if (device && device->IsReal() && dm && dm->IBDatabase1.connected()) {
        try {
            if (qsonicType(device->DevType.trimmed()))
                GetQSDeviceMinMaxDates(dm->IBDatabase1, device->DevNum, false, MinReportDate, MaxReportDate);
            else
                GetMBDeviceMinMaxDates(dm->IBDatabase1, device->DevNum, MinReportDate, MaxReportDate);
        } catch (const std::exception &) {
        }
    }
    HasStoredData = MinReportDate != NoFirstDate() || MaxReportDate != NoLastDate();
    if (TempMinReportDate == NoSavedPeriod() && TempMaxReportDate == NoSavedPeriod()) {
        const QDateTime current = now();
        if (MinReportDate.isNull() || MinReportDate < kLowest || MinReportDate > kHighest)
            MinReportDate = current.addMonths(-1);
        if (MaxReportDate.isNull() || MaxReportDate < kLowest || MaxReportDate > kHighest)
            MaxReportDate = QDateTime(current.date(), QTime(23, 59, 59, 999));
        dtpReportStart->setDateTime(MinReportDate.addMSecs(-qint64(DayBound.msecsSinceStartOfDay())).addSecs(-1));
        dtpReportStop->setDateTime(MaxReportDate.addSecs(-1));
    } else {
        dtpReportStart->setDateTime(TempMinReportDate);
        dtpReportStop->setDateTime(TempMaxReportDate);
    }
}

void TfrModBusReport::PeriodChosen(int item)
{
    QDate a, b;
    if (item < 0 || item > 4 || !ReportMenuPeriod(item, now().date(), a, b))
        return;
    TempMaxReportDate = dtpReportStop->dateTime();
    TempMinReportDate = dtpReportStart->dateTime();
    dtpReportStart->setDateTime(QDateTime(a, QTime(0, 0)));
    dtpReportStop->setDateTime(QDateTime(b, QTime(23, 59, 59, 999)));
}

void TfrModBusReport::btn3Click()
{
    common::TGasDevice *device = m_host.selectedDevice ? m_host.selectedDevice() : nullptr;
    TModBusDM *dm = m_host.database ? m_host.database() : nullptr;
    if (!device || !dm)
        return;
    const QTime dayStart = ModBusDayStart(device->DayBoundPr, QVariant(device->DayBound));
    btnShowReport->setEnabled(false);
    if (dtpReportStop->date() < dtpReportStart->date()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка даты..."),
                        QStringLiteral("Начало отчёта: ") + dtpReportStart->date().toString(QStringLiteral("dd.MM.yyyy")) +
                            QStringLiteral(" позже его окончания: ") +
                            dtpReportStop->date().toString(QStringLiteral("dd.MM.yyyy")),
                        QMessageBox::Ok, this);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    } else {
        common::SetWaitCursor();
        TModBusReportEasel easel(*dm, device->DevNum, device->FlowNum, ModBusReportTypeFor(device->DevType),
                                 dtpReportStart->dateTime(), dtpReportStop->dateTime(), dayStart);
        easel.Options.Preview = chkReportPreview->isChecked();
        easel.Options.Print = chkPeportPrintAfter->isChecked();
        easel.Options.SaveToFile = chkReportSaveToFile->isChecked();
        easel.Options.PrintCorrectorParams = chkPrintCorrectorParams->isChecked();
        easel.Options.PrintColumnLegend = chkPrintColumnLegend->isChecked();
        easel.Options.PrintColLegendQS = chkPrintColLegendMB_QS->isChecked();
        easel.Output = m_host.output ? m_host.output() : nullptr;
        easel.Progress = m_host.progress ? m_host.progress() : nullptr;
        easel.ProgramFolder = m_host.programFolder;
        easel.Now = m_host.now;
        try {
            easel.Execute();
        } catch (const std::exception &e) {
            common::SetDefaultCursor();
            if (m_host.showError)
                m_host.showError(QString(), QString::fromUtf8(e.what()));
        }
        common::SetDefaultCursor();
    }
    btnShowReport->setEnabled(true);
}

TFormMBReport::TFormMBReport(TModBusReportHost host, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MBReportForm"));
    setWindowTitle(QStringLiteral("Отчеты по протоколу Modbus"));
    setWindowFlag(Qt::Tool);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frModBusReport = new TfrModBusReport(std::move(host), this);
    layout->addWidget(frModBusReport);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(frModBusReport, &TfrModBusReport::closeRequested, this, &QDialog::close);
}

void TFormMBReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    frModBusReport->FrameShow();
    frModBusReport->RestoreMinMaxDates();
    common::SetColorTPanel(this, 7559487);
    common::DeleteQuorvelRBevelEdges(this);
    layout()->activate();
    adjustSize();
}

TModBusReportHost AnalysisModBusReportHost(TQuorvel_DataAnForm &form)
{
    TQuorvel_DataAnForm *f = &form;
    auto output = std::make_shared<reports::GuiReportOutput>(f);
    auto progress = std::make_shared<TProgressFormReportProgress>(f);
    TModBusReportHost host;
    host.database = [f] { return &f->session().ArchiveViews.ModBusDM; };
    host.selectedDevice = [f] { return f->FrameModBus ? f->FrameModBus->SelectedModBusDevice() : nullptr; };
    host.gasDayStart = [f] {
        try {
            return f->GasDayStart();
        } catch (const std::exception &) {
            return QTime(0, 0);
        }
    };
    host.archiveDates = [f](QDateTime &first, QDateTime &last) {
        if (!f->FrameModBus)
            return false;
        first = f->FrameModBus->dtpModBusArcsB->dateTime();
        last = f->FrameModBus->dtpModBusArcsE->dateTime();
        return true;
    };
    host.refreshDevice = [f](common::TGasDevice &device) {
        FillDevList(f->session().IBDatabase1, device, true, StoredUnits());
    };
    host.output = [output] { return output.get(); };
    host.progress = [progress] { return progress.get(); };
    host.showError = [](const QString &, const QString &text) { common::ShowMessagePos(text); };
    return host;
}

TFormMBReport *InstallModBusReportDialog(TQuorvel_DataAnForm &form)
{
    auto *dialog = new TFormMBReport(AnalysisModBusReportHost(form), &form);
    if (form.FrameModBus)
        form.FrameModBus->MBReportForm = dialog;
    return dialog;
}

}  // namespace quorvel::analysis::gui
