#include "analysis/gui/ModBusReportFrame.h"

#include "analysis/AnalizUtils.h"
#include "analysis/AnalysisSession.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/ModBusFrame.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

bool qsonicType(const QString &t) { return t == QLatin1String("QSonic") || t == QLatin1String("FC1"); }

QCheckBox *check(QWidget *parent, QLayout *layout, const char *name, const char *caption)
{
    auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QLatin1String(name));
    layout->addWidget(c);
    return c;
}

QLabel *label(QWidget *parent, const char *name, const char *caption)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace

TfrModBusReport::TfrModBusReport(TModBusReportHost host, QWidget *parent)
    : TFamilyReportPanel(QStringLiteral("frModBusReport"), QStringLiteral("Указать период      "), host, parent),
      m_database(std::move(host.database)), m_programFolder(host.programFolder)
{
    auto *layout = new QVBoxLayout(this);
    lblModbusReportType = label(this, "lblModbusReportType", "Формирование отчёта Modbus");
    QFont big = lblModbusReportType->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lblModbusReportType->setFont(big);
    layout->addWidget(lblModbusReportType);
    layout->addWidget(lbl5 = label(this, "lbl5", "Период отчёта:"));
    auto *period = new QHBoxLayout;
    period->addWidget(label(this, "lbl1", "с"));
    period->addWidget(dtpReportStart);
    period->addWidget(label(this, "lbl2", "по"));
    period->addWidget(dtpReportStop);
    period->addStretch();
    layout->addLayout(period);
    auto *periodButtons = new QHBoxLayout;
    periodButtons->addWidget(btnSetPeriod);
    periodButtons->addWidget(btnRestoreMinMaxDates);
    periodButtons->addStretch();
    layout->addLayout(periodButtons);
    layout->addWidget(lbl6 = label(this, "lbl6", "Описание вида отчёта:"));
    lblReportDescription = label(this, "lblReportDescription", "");
    lblReportDescription->setWordWrap(true);
    lblReportDescription->setMinimumSize(420, 48);
    lblReportDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblReportDescription);
    layout->addWidget(lbl7 = label(this, "lbl7", "Параметры отчёта:"));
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
    layout->addWidget(lbl3 = label(this, "lbl3", "Настройки отчёта:"));
    chkReportPreview = check(this, layout, "chkReportPreview", "Предварительный просмотр  ");
    chkReportPreview->setChecked(true);
    chkReportPreview->hide();
    chkReportSaveToFile = check(this, layout, "chkReportSaveToFile", "сохранять отчёт в файл");
    chkPeportPrintAfter = check(this, layout, "chkPeportPrintAfter", "печатать отчёт");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnShowReport = new QPushButton(QStringLiteral("Подготовить"), this);
    btnShowReport->setObjectName(QStringLiteral("btnShowReport"));
    buttons->addWidget(btnShowReport);
    buttons->addWidget(btn2);
    layout->addLayout(buttons);

    connect(btnRestoreMinMaxDates, &QToolButton::clicked, this, [this] { RestoreMinMaxDates(); });
    connect(btnShowReport, &QPushButton::clicked, this, [this] { btn3Click(); });
    ClearSavedPeriod();
}

bool TfrModBusReport::PrepareToShow()
{
    refreshSelectedDevice();
    RestoreMinMaxDates();
    return HasStoredData;
}

void TfrModBusReport::SetDateTimeBeginEnd()
{
    DayBound = gasDayStart();
    QDateTime a, b;
    if (!archiveDates(a, b))
        return;
    const qint64 bound = DayBound.msecsSinceStartOfDay();
    const QDate today = now().date();
    if (QDateTime(a.date(), QTime(0, 0)) > QDateTime(QDate(today.year() - 1, 1, 1), QTime(0, 0)).addMSecs(-bound).addSecs(-1))
        dtpReportStart->setDate(a.date());
    if (QDateTime(b.date(), QTime(0, 0)) < QDateTime(QDate(today.year() + 1, 1, 1), QTime(0, 0)).addMSecs(-bound).addSecs(1))
        dtpReportStop->setDate(b.date());
}

void TfrModBusReport::ShowQSParams(bool qsonic, const QString &description)
{
    pnlQSParams->setVisible(qsonic);
    grpReportParams->setVisible(!qsonic);
    if (qsonic)
        pnlQSParams->raise();
    else
        pnlQSParams->lower();
    lblReportDescription->setText(description);
}

void TfrModBusReport::FrameShow()
{
    SetDateTimeBeginEnd();
    common::TGasDevice *device = selectedDevice();
    if (!device)
        return;
    const QString t = device->DevType.trimmed();
    static const QStringList ek = {"EK260", "EK270", "ЭK270", "ОРН-ЭK22", "EK280", "EK280R", "EK290"};
    if (qsonicType(t))
        ShowQSParams(true, QStringLiteral("Данные о расходе газа, с интервалом в один час. Отчет формируется на "
                                          "основании считанных данных по протоколу Modbus. "));
    else if (ek.contains(t))
        ShowQSParams(false, QStringLiteral("Данные о расходе газа, с интервалом, равным установленному в корректоре "
                                           "периоду измерения в минутах. Отчёт формируется по интервальному архиву."));
}

void TfrModBusReport::RestoreMinMaxDates()
{
    DayBound = gasDayStart();
    MinReportDate = NoFirstDate();
    MaxReportDate = NoLastDate();
    HasStoredData = false;
    common::TGasDevice *device = selectedDevice();
    TModBusDM *dm = m_database ? m_database() : nullptr;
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
        if (!PlausibleReportDate(MinReportDate))
            MinReportDate = current.addMonths(-1);
        if (!PlausibleReportDate(MaxReportDate))
            MaxReportDate = QDateTime(current.date(), QTime(23, 59, 59, 999));
        ShowReportRange();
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

TModBusReportOptions TfrModBusReport::ReportOptions() const
{
    TModBusReportOptions o;
    o.Preview = chkReportPreview->isChecked();
    o.Print = chkPeportPrintAfter->isChecked();
    o.SaveToFile = chkReportSaveToFile->isChecked();
    o.PrintCorrectorParams = chkPrintCorrectorParams->isChecked();
    o.PrintColumnLegend = chkPrintColumnLegend->isChecked();
    o.PrintColLegendQS = chkPrintColLegendMB_QS->isChecked();
    return o;
}

void TfrModBusReport::btn3Click()
{
    common::TGasDevice *device = selectedDevice();
    TModBusDM *dm = m_database ? m_database() : nullptr;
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
        easel.Options = ReportOptions();
        easel.Output = output();
        easel.Progress = progress();
        easel.ProgramFolder = m_programFolder;
        easel.Now = [this] { return now(); };
        try {
            easel.Execute();
        } catch (const std::exception &e) {
            common::SetDefaultCursor();
            showError(QString(), QString::fromUtf8(e.what()));
        }
        common::SetDefaultCursor();
    }
    btnShowReport->setEnabled(true);
}

TFormMBReport::TFormMBReport(TModBusReportHost host, QWidget *parent)
    : TFamilyReportDialog(QStringLiteral("MBReportForm"), QStringLiteral("Отчеты по протоколу Modbus"), parent)
{
    frModBusReport = new TfrModBusReport(std::move(host), this);
    hostPanel(frModBusReport);
}

void TFormMBReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    frModBusReport->FrameShow();
    frModBusReport->RestoreMinMaxDates();
    finishShow();
}

TModBusReportHost AnalysisModBusReportHost(TQuorvel_DataAnForm &form)
{
    TQuorvel_DataAnForm *f = &form;
    TModBusReportHost host;
    FillAnalysisReportHost(
        host, form, [f] { return f->FrameModBus ? f->FrameModBus->SelectedModBusDevice() : nullptr; },
        [f] {
            return f->FrameModBus ? std::pair(f->FrameModBus->dtpModBusArcsB, f->FrameModBus->dtpModBusArcsE)
                                  : TArchivePickers::result_type();
        });
    host.database = [f] { return &f->session().ArchiveViews.ModBusDM; };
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
