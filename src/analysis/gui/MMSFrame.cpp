#include "analysis/gui/MMSFrame.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/MMSReportFrame.h"
#include "analysis/gui/SettingForm.h"
#include "common/GasTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"
#include "platform/ProcessLauncher.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace quorvel::analysis::gui {

namespace {

template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QWidget *page(QTabWidget *tabs, const char *name, const QString &caption)
{
    auto *p = named(new QWidget(tabs), name);
    tabs->addTab(p, caption);
    return p;
}

}  // namespace

TFrmMMS::TFrmMMS(TAnalysisSession &session, QWidget *parent)
    : TArchiveViewFrame(QStringLiteral("FrameMMS"), parent), Session(session), mmsDM(session.ArchiveViews.MMS_DM)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlRightPanelMMS = named(new QFrame(this), "pnlRightPanelMMS");
    outer->addWidget(pnlRightPanelMMS);
    auto *right = new QVBoxLayout(pnlRightPanelMMS);
    right->setContentsMargins(0, 0, 0, 0);
    pnlDataHeader = named(new QLabel(QStringLiteral("Данные MMS"), pnlRightPanelMMS), "pnlDataHeader");
    QFont bold = pnlDataHeader->font();
    bold.setBold(true);
    pnlDataHeader->setFont(bold);
    right->addWidget(pnlDataHeader);
    pnlUchetMMS = named(new QFrame(pnlRightPanelMMS), "pnlUchetMMS");
    right->addWidget(pnlUchetMMS, 1);
    auto *uchet = new QVBoxLayout(pnlUchetMMS);
    lblLNoData = named(new QLabel(QStringLiteral("Данные отсутствуют"), pnlUchetMMS), "lblLNoData");
    lblLNoData->setAlignment(Qt::AlignCenter);
    uchet->addWidget(lblLNoData);
    pgcUchet = named(new QTabWidget(pnlUchetMMS), "pgcUchet");
    uchet->addWidget(pgcUchet, 1);
    tsMMSCustomer = buildCustomerPage();
    tsMMSDevice = buildDevicePage();
    tsMMSArcs = buildArchivesPage();
    lblLNoData->hide();

    tmrPcMMSChange = named(new QTimer(this), "tmrPcMMSChange");
    tmrPcMMSChange->setSingleShot(true);
    tmrPcMMSChange->setInterval(50);
    connect(tmrPcMMSChange, &QTimer::timeout, this, [this] { tmrPcMMSChangeTimer(); });
    connect(pgcUchet, &QTabWidget::currentChanged, this, [this] { pgcUchetChange(); });
    pgcUchet->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pgcUchet, &QWidget::customContextMenuRequested, this,
            [this] { dgModBusIntArcContextPopupMMS(pgcUchet); });
    for (QWidget *w : std::initializer_list<QWidget *>{vleCustInfo, vleComplexInfo, vleCounterInfo}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w] { dgModBusIntArcContextPopupMMS(w); });
    }

    const std::pair<const char *, void (TFrmMMS::*)()> own[] = {
        {"actReportForNode", &TFrmMMS::actReportForNodeExecute},
        {"actSettings", &TFrmMMS::actSettingsExecute},
        {"actEditCopyCaption", &TArchiveViewFrame::actEditCopyCaptionExecute},
        {"actEditCopy", &TArchiveViewFrame::actEditCopyExecute},
        {"actEditCopyAll", &TArchiveViewFrame::actEditCopyAllExecute},
        {"actViewCustomer", &TFrmMMS::actViewCustomerExecute},
        {"actViewDevice", &TFrmMMS::actViewDeviceExecute},
        {"actViewArchives", &TFrmMMS::actViewArchivesExecute}};
    for (const auto &[name, method] : own)
        handlers.insert(QLatin1String(name), [this, method = method] { (this->*method)(); });
    AddProtocolNode = [this](common::TreeItem *node) { MMS_AddProtocolNode(node); };
    startConnectionSettings = [] { platform::startProgram({QStringLiteral("Quorvel_PAR"), {}, {}, {}}); };
    showConnectionError = [](const QString &text) { common::ShowMessagePos(text); };

    // Creation: the period from 1 January of the LIS-200 interval view's year to now, the first pages, only
    // the customer's tab.
    try {
        int year = QDate::currentDate().year();
        if (TQuorvel_DataAnForm *form = MainForm(); form && form->FrameLis200)
            year = form->FrameLis200->dtpIntVal->date().year();
        dtpMMSArcsB->setDateTime(QDateTime(QDate(year, 1, 1), QTime(0, 0, 1)));
        dtpMMSArcsE->setDateTime(QDateTime::currentDateTime());
        pgcDevice->setCurrentWidget(tsMMSCounter);
        pgcMMSArcs->setCurrentWidget(tsMMSIntArc);
        const QSignalBlocker block(pgcUchet);
        for (int i = 0; i < pgcUchet->count(); ++i)
            pgcUchet->setTabVisible(i, false);
        pgcUchet->setCurrentWidget(tsMMSCustomer);
        pgcUchet->setTabVisible(pgcUchet->indexOf(tsMMSCustomer), true);
    } catch (const std::exception &) {
    }
}

QWidget *TFrmMMS::buildCustomerPage()
{
    QWidget *p = page(pgcUchet, "tsMMSCustomer", QStringLiteral("Потребитель"));
    auto *l = new QVBoxLayout(p);
    vleCustInfo = named(new common::TValueListEditor(p), "vleCustInfo");
    for (const char *key : {"Название организации", "Адрес организации", "Номер телефона", "ФИО ответственного за учёт",
                            "Должность ответственного за учёт", "Номер договора"})
        vleCustInfo->InsertRow(QString::fromUtf8(key), QString());
    l->addWidget(vleCustInfo);
    return p;
}

QWidget *TFrmMMS::buildDevicePage()
{
    QWidget *p = page(pgcUchet, "tsMMSDevice", QStringLiteral("Прибор"));
    auto *l = new QVBoxLayout(p);
    pgcDevice = named(new QTabWidget(p), "pgcDevice");
    l->addWidget(pgcDevice);
    tsMMSComplex = page(pgcDevice, "tsMMSComplex", QStringLiteral("Комплекс"));
    vleComplexInfo = named(new common::TValueListEditor(tsMMSComplex), "vleComplexInfo");
    (new QVBoxLayout(tsMMSComplex))->addWidget(vleComplexInfo);
    tsMMSCounter = page(pgcDevice, "tsMMSCounter", QStringLiteral("Счётчик"));
    vleCounterInfo = named(new common::TValueListEditor(tsMMSCounter), "vleCounterInfo");
    (new QVBoxLayout(tsMMSCounter))->addWidget(vleCounterInfo);
    tsMMSQSCounter = page(pgcDevice, "tsMMSQSCounter", QStringLiteral("Расходомер"));
    tsMMSFC1Device = page(pgcDevice, "tsMMSFC1Device", QStringLiteral("Вычислитель"));
    tsMMSQSParams = page(pgcDevice, "tsMMSQSParams", QStringLiteral("Параметры метрологические"));
    connect(pgcDevice, &QTabWidget::currentChanged, this, [this] {
        try {
            UpdateSelectedNodeCommands();
        } catch (const std::exception &) {
        }
    });
    return p;
}

QWidget *TFrmMMS::buildArchivesPage()
{
    QWidget *p = page(pgcUchet, "tsMMSArcs", QStringLiteral("Архивы"));
    auto *l = new QVBoxLayout(p);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("с"), p));
    dtpMMSArcsB = named(new QDateTimeEdit(p), "dtpMMSArcsB");
    period->addWidget(dtpMMSArcsB);
    period->addWidget(new QLabel(QStringLiteral("по"), p));
    dtpMMSArcsE = named(new QDateTimeEdit(p), "dtpMMSArcsE");
    period->addWidget(dtpMMSArcsE);
    period->addStretch();
    for (QDateTimeEdit *e : {dtpMMSArcsB, dtpMMSArcsE}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    l->addLayout(period);
    m_arcsB = dtpMMSArcsB;
    m_arcsE = dtpMMSArcsE;
    connect(dtpMMSArcsB, &QDateTimeEdit::dateTimeChanged, this, [this] { pgcUchetChange(); });
    pgcMMSArcs = named(new QTabWidget(p), "pgcMMSArcs");
    l->addWidget(pgcMMSArcs, 1);
    const char *const pages[][2] = {{"tsMMSMonthlyArc", "dbgMMSMonthlyArc"}, {"tsMMSDailyArc", "dbgMMSDailyArc"},
                                    {"tsMMSIntArc", "dbgMMSIntArc"},         {"tsMMSEventArc", "dbgMMSEventArc"},
                                    {"tsMMSErrorArc", "dbgMMSErrorArc"},     {"tsMMSParamArc", "dbgMMSParamArc"},
                                    {"tsMMSGasParams", "dbgMMSGasParams"}};
    for (int i = 0; i < kMMSArchiveCount; ++i) {
        ArchivePages[size_t(i)] =
            page(pgcMMSArcs, pages[i][0], TMMS_DM::ArchiveCaption(TMMSArchive(i), false));
        QTableView *g = archiveGrid(ArchivePages[size_t(i)], pages[i][1]);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g] { dgModBusIntArcContextPopupMMS(g); });
        ArchiveGrids[size_t(i)] = g;
    }
    tsMMSMonthlyArc = ArchivePages[0], tsMMSDailyArc = ArchivePages[1], tsMMSIntArc = ArchivePages[2],
    tsMMSEventArc = ArchivePages[3], tsMMSErrorArc = ArchivePages[4], tsMMSParamArc = ArchivePages[5],
    tsMMSGasParams = ArchivePages[6];
    dbgMMSMonthlyArc = ArchiveGrids[0], dbgMMSDailyArc = ArchiveGrids[1], dbgMMSIntArc = ArchiveGrids[2],
    dbgMMSEventArc = ArchiveGrids[3], dbgMMSErrorArc = ArchiveGrids[4], dbgMMSParamArc = ArchiveGrids[5],
    dbgMMSGasParams = ArchiveGrids[6];
    // The period is applied before the page changes and again after it.
    connect(pgcMMSArcs, &QTabWidget::tabBarClicked, this, [this] { MMS_ApplyArchivesPeriod(); });
    connect(pgcMMSArcs, &QTabWidget::currentChanged, this, [this] { MMS_ArchivesPeriodChanged(); });
    return p;
}

common::TGasDevice *TFrmMMS::SelectedMMSDevice() const
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return nullptr;
    common::TreeItem *sel = form->tree().selected();
    if (common::IsGasProtocol(sel))
        return static_cast<common::TGasProtocol *>(sel->data())->ParentDevice();
    return common::IsDeviceNode(sel) ? common::GasDevice(sel) : nullptr;
}

void TFrmMMS::log(const QString &text)
{
    TQuorvel_DataAnForm *form = MainForm();
    common::WriteToLogMemo(text, form && form->FrameLis200 ? form->FrameLis200->mmoLogMemo : nullptr);
}

// ---- Deferred page refresh.

void TFrmMMS::pgcUchetChange()
{
    tmrPcMMSChange->stop();
    tmrPcMMSChange->start();
}

void TFrmMMS::tmrPcMMSChangeTimer()
{
    TQuorvel_DataAnForm *form = MainForm();
    tmrPcMMSChange->stop();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    tree.setChangeDelay(INT_MAX);
    try {
        if (form->RightPanel->isEnabled()) {
            ActiveTabMMS = pgcUchet->currentWidget();
            if (ActiveTabMMS == tsMMSCustomer) {
                MMS_ShowConsumerInfo();
            } else if (ActiveTabMMS == tsMMSDevice) {
                MMS_ShowDeviceInfo();
            } else if (ActiveTabMMS == tsMMSArcs && common::IsDeviceNode(tree.selected())) {
                ArchivesDatePeriodChanging = true;
                MMS_ApplyArchivesPeriod();
            }
        }
    } catch (...) {
        tree.setChangeDelay(200);
        throw;
    }
    tree.setChangeDelay(200);
    emit pageRefreshed(pgcUchet->currentWidget());
}

// ---- Context menu.

void TFrmMMS::dgModBusIntArcContextPopupMMS(QWidget *sender, bool popup)
{
    if (!ActiveTabMMS)
        ActiveTabMMS = tsMMSCustomer;
    contextCommands(sender, ActiveTabMMS == tsMMSCustomer || ActiveTabMMS == tsMMSDevice, ActiveTabMMS == tsMMSArcs,
                    true, popup);
}

// ---- Commands.

void TFrmMMS::actViewCustomerExecute()
{
    MMS_ShowConsumerInfo();
    pgcUchet->setCurrentWidget(tsMMSCustomer);
}

void TFrmMMS::actViewDeviceExecute()
{
    if (pgcUchet->currentWidget() == tsMMSDevice)
        return;
    UpdateSelectedNodeCommands();
    pgcUchet->setCurrentWidget(tsMMSDevice);
}

void TFrmMMS::actViewArchivesExecute() { MMS_ArchivesPeriodChanged(); }

void TFrmMMS::actSettingsExecute()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || !form->SettingForm)
        return;
    form->SettingForm->LoadIni();
    form->SettingForm->SettPage->setCurrentIndex(0);
    if (form->SettingForm->exec() != QDialog::Accepted)
        return;
    common::GasTreeView &tree = form->tree();
    common::TreeItem *sel = tree.selected();
    if (tree.count() == 0 || !sel || common::IsConsumerNode(sel))
        return;
    if (common::IsDeviceNode(sel))
        if (common::TGasDevice *device = common::GasDevice(sel))
            FillDevList(Session.IBDatabase1, *device, false, StoredUnits());
    pgcUchetChange();
}

void TFrmMMS::actReportForNodeExecute()
{
    common::TGasDevice *device = SelectedMMSDevice();
    if (!device || !MMSReportForm)
        return;
    if (MMSReportForm->PrepareToShow()) {
        MMSReportForm->exec();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Отсутствуют данные прибора"),
                    QStringLiteral("В БД нет данных корректора №") + QString::number(device->DevNum) +
                        QStringLiteral(", необходимых для\rсоставления отчётов. Рекомендуется удалить этот прибор."),
                    QMessageBox::Ok, this);
    box.exec();
}

}  // namespace quorvel::analysis::gui
