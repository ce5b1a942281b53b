/*
 * Shows the data of the Ririzi node selected in the main form's tree on tabbed pages (consumer,
 * meter, archives, consumption, group) and builds printed reports from it. A change of tab or
 * archive date restarts a short timer, and its timeout loads just the page in front; the
 * consumption and group controls call their loaders directly. A loader takes its key from the
 * selected node and has the TRiriziDM of the form's session open a table, which a grid shows as
 * its model. The frame must therefore sit inside the main form before anything is loaded.
 * RiriziIntType keeps the consumption level and has to agree with the checked level button,
 * because date formats and report titles are picked by level.
 */
#include "analysis/gui/RiriziFrame.h"

#include "analysis/RiriziDM.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FrameWidgets.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/RiriziTree.h"
#include "common/gui/Cursor.h"
#include "common/gui/DatePicker.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "common/gui/WidgetUtils.h"
#include "reports/PreparedReport.h"
#include "reports/gui/GuiReportOutput.h"

#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace quorvel::analysis::gui {

namespace {

// Builds a read-only grid that selects whole rows. It has no model yet; BindGrid attaches one of
// the TRiriziDM tables later.
QTableView *grid(QWidget *parent, const char *name)
{
    auto *g = named(new QTableView(parent), name);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row height comes from the vertical header even while that header is hidden, so it is set
    // here.
    g->verticalHeader()->setDefaultSectionSize(20);
    g->verticalHeader()->hide();
    return g;
}

// The locale is fixed to Russian so that month names in the picker do not follow the system
// language. The format is only a start value for the consumption and group pickers, which get a
// new one when the level or the kind of selection changes.
QDateTimeEdit *picker(QWidget *parent, const char *name, const QString &format)
{
    auto *p = named(new common::TDatePicker(parent), name);
    p->setCalendarPopup(true);
    p->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    p->setDisplayFormat(format);
    return p;
}

// Adds one row per key in the given order with an empty value. The page routines later find a row
// by its key text, so a key changed here must be changed in the routine that fills it too.
common::TValueListEditor *valueList(QWidget *parent, const char *name, const QStringList &keys)
{
    auto *v = named(new common::TValueListEditor(parent), name);
    for (const QString &k : keys)
        v->InsertRow(k, QString());
    v->setColumnWidth(0, 330);
    return v;
}

// ShowRiriziMeter writes a parameter into the first key that contains its description, so the
// order matters where one key is the beginning of another. "Версия ПО" has to stay before "Версия
// ПО CRC": the description "Версия ПО" fits both and must reach the shorter one, while "Версия ПО
// CRC" fits only the longer.
const QStringList kMeterParamKeys = {
    "Текущий стандартный объем, [м³]", "Текущая температура, [°C]", "Последнее событие", "Текущее время счетчика",
    "Время передачи данных", "GSM Пин-код", "Часовой пояс", "GSM APN", "Подстановочное значение температуры, [°C]",
    "Подстановочное значение давления, [Па]", "Подстановочное значение коэф. сжим.",
    "Минимальная темп. подключения, [°C]", "Тип счетчика", "IP адрес сервера", "Порт сервера", "Попыток подключения",
    "GSM Пользователь", "GSM Пароль", "Уровень сигнала", "Текущий расход, [м³/ч]", "Записей в Метролог. арх.",
    "Записей в арх. Параметров", "Записей в арх. Событий", "Используется батарей", "Последнее метр. событие",
    "Начало газового дня, [ч]", "Читаемый архив", "Tемп. мин., [°C]", "Tемп. макс., [°C]",
    "Мин. зафикс. температура, [°C]", "Макс. зафикс. температура, [°C]", "Версия ПО", "Версия ПО CRC",
    "Версия Метр. ПО", "Версия Метр. ПО CRC", "Записей в Часовом арх.", "Записей в Суточном арх.",
    "Записей в Месячном арх."};

// The date formats of the consumption levels: the grid's first column and the chart labels.
const char *const kLevelLabels[] = {"Год", "Месяц", "Число"};
const char *const kLevelFormats[] = {"yyyy", "MMMM yyyy", "d MMM yyyy"};
// Indexed by level like the formats above, but one step coarser, since the picker chooses the span
// whose rows are listed: a year for the months level, a month for the days level. At the years
// level there is nothing to choose, so the quoted format shows a fixed text.
const char *const kPickerFormats[] = {"'21-й век'", "yyyy 'г.'", "MMMM yyyy 'г.'"};

// Runs a page routine under the wait cursor; the cursor comes back also on errors.
template <class F>
void waiting(F &&f)
{
    common::SetWaitCursor();
    try {
        f();
    } catch (...) {
        common::SetDefaultCursor();
        throw;
    }
    common::SetDefaultCursor();
}

}  // namespace

// Builds the pages, then sets the start values and only then connects the signals. No database
// access happens here, because DM() needs the main form around the frame.
TFrmRirizi::TFrmRirizi(QWidget *parent) : TFamilyFrame(QStringLiteral("FrameRirizi"), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlDataHeader = named(new QLabel(QStringLiteral("Данные Ririzi"), this), "pnlDataHeader");
    layout->addWidget(pnlDataHeader);
    pgcUchet = named(new QTabWidget(this), "pgcUchet");
    layout->addWidget(pgcUchet);

    // Consumer.
    tsRiriziAbonent = page(pgcUchet, "tsRiriziAbonent", QStringLiteral("Потребитель"));
    vleCustInfoRirizi = valueList(tsRiriziAbonent, "vleCustInfoRirizi",
                                  {"Абонент", "Лицевой счет", "Телефон", "Город", "Улица", "Дом", "Квартира"});
    (new QVBoxLayout(tsRiriziAbonent))->addWidget(vleCustInfoRirizi);

    // Meter.
    tsRiriziMeter = page(pgcUchet, "tsRiriziMeter", QStringLiteral("Счетчик"));
    vleCounterInfoRirizi = valueList(tsRiriziMeter, "vleCounterInfoRirizi",
                                     {"Номер счетчика", "Тип счетчика", "Последнее подключение", "Дата создания",
                                      "Дата редактирования", "Комментарий"});
    vleMeterParamsRirizi = valueList(tsRiriziMeter, "vleMeterParamsRirizi", kMeterParamKeys);
    auto *meterLayout = new QVBoxLayout(tsRiriziMeter);
    meterLayout->addWidget(vleCounterInfoRirizi, 1);
    meterLayout->addWidget(vleMeterParamsRirizi, 3);

    // Archives.
    tsRiriziArcs = page(pgcUchet, "tsRiriziArcs", QStringLiteral("Архивы"));
    auto *arcLayout = new QVBoxLayout(tsRiriziArcs);
    auto *arcBar = new QHBoxLayout;
    arcBar->addWidget(new QLabel(QStringLiteral("c"), tsRiriziArcs));
    dtpRiriziArcsB = picker(tsRiriziArcs, "dtpRiriziArcsB", QStringLiteral("dd.MM.yyyy"));
    arcBar->addWidget(dtpRiriziArcsB);
    arcBar->addWidget(new QLabel(QStringLiteral("по"), tsRiriziArcs));
    dtpRiriziArcsE = picker(tsRiriziArcs, "dtpRiriziArcsE", QStringLiteral("dd.MM.yyyy"));
    arcBar->addWidget(dtpRiriziArcsE);
    btnLoadREST = named(new QPushButton(QStringLiteral("Загрузить"), tsRiriziArcs), "btnLoadREST");
    arcBar->addWidget(btnLoadREST);
    arcBar->addStretch();
    arcLayout->addLayout(arcBar);
    pgcRiriziArcs = named(new QTabWidget(tsRiriziArcs), "pgcRiriziArcs");
    arcLayout->addWidget(pgcRiriziArcs);
    tsRiriziIntArc = page(pgcRiriziArcs, "tsRiriziIntArc", QStringLiteral("Интервальный архив"));
    dbgRiriziIntArc = grid(tsRiriziIntArc, "dbgRiriziIntArc");
    (new QVBoxLayout(tsRiriziIntArc))->addWidget(dbgRiriziIntArc);
    tsRiriziEventArc = page(pgcRiriziArcs, "tsRiriziEventArc", QStringLiteral("Архив событий"));
    dbgRiriziEventArc = grid(tsRiriziEventArc, "dbgRiriziEventArc");
    (new QVBoxLayout(tsRiriziEventArc))->addWidget(dbgRiriziEventArc);

    // Consumption.
    tsRiriziConsumption = page(pgcUchet, "tsRiriziConsumption", QStringLiteral("Потребление"));
    auto *conLayout = new QVBoxLayout(tsRiriziConsumption);
    auto *conBar = new QHBoxLayout;
    // The button ids 0, 1 and 2 are the levels years, months and days. They index kLevelLabels,
    // kLevelFormats and kPickerFormats and are passed to the data module, so a new button needs an
    // entry in each array.
    bgIntTypeRirizi = new QButtonGroup(this);
    bgIntTypeRirizi->setObjectName(QStringLiteral("bgIntTypeRirizi"));
    const char *levels[] = {"     годы", "   месяцы", "     сутки"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(levels[i]), tsRiriziConsumption);
        b->setCheckable(true);
        bgIntTypeRirizi->addButton(b, i);
        conBar->addWidget(b);
    }
    dtpIntValRirizi = picker(tsRiriziConsumption, "dtpIntValRirizi", QString::fromUtf8(kPickerFormats[1]));
    conBar->addWidget(dtpIntValRirizi);
    conBar->addStretch();
    conLayout->addLayout(conBar);
    auto *conSplit = new QSplitter(Qt::Vertical, tsRiriziConsumption);
    dbgConsumptionRirizi = grid(conSplit, "dbgConsumptionRirizi");
    pgcConsumGraph = named(new QTabWidget(conSplit), "pgcConsumGraph");
    IntDBChartR = named(new QChartView(pgcConsumGraph), "IntDBChartR");
    pgcConsumGraph->addTab(IntDBChartR, QStringLiteral("Расход"));
    conSplit->addWidget(dbgConsumptionRirizi);
    conSplit->addWidget(pgcConsumGraph);
    conLayout->addWidget(conSplit);

    // Group.
    tsRiriziGroup = page(pgcUchet, "tsRiriziGroup", QStringLiteral("Группа"));
    auto *grpLayout = new QVBoxLayout(tsRiriziGroup);
    lbRiriziGroupName = named(new QLabel(tsRiriziGroup), "lbRiriziGroupName");
    grpLayout->addWidget(lbRiriziGroupName);
    auto *grpBar = new QHBoxLayout;
    auto *kind = new QGroupBox(QStringLiteral("Укажите тип выборки"), tsRiriziGroup);
    auto *kindLayout = new QHBoxLayout(kind);
    rbRiriziYear = named(new QRadioButton(QStringLiteral("За год"), kind), "rbRiriziYear");
    rbRiriziPeriod = named(new QRadioButton(QStringLiteral("За период"), kind), "rbRiriziPeriod");
    rbRiriziMonth = named(new QRadioButton(QStringLiteral("За месяц"), kind), "rbRiriziMonth");
    for (QRadioButton *rb : {rbRiriziYear, rbRiriziPeriod, rbRiriziMonth})
        kindLayout->addWidget(rb);
    rbRiriziYear->setChecked(true);
    grpBar->addWidget(kind);
    lbRiriziGroupS = named(new QLabel(QStringLiteral(" c "), tsRiriziGroup), "lbRiriziGroupS");
    dtpRiriziGroupDT1 = picker(tsRiriziGroup, "dtpRiriziGroupDT1", QStringLiteral("yyyy"));
    lbRiriziGroupPO = named(new QLabel(QStringLiteral(" по "), tsRiriziGroup), "lbRiriziGroupPO");
    dtpRiriziGroupDT2 = picker(tsRiriziGroup, "dtpRiriziGroupDT2", QStringLiteral("yyyy"));
    dtpRiriziGroupDT2->setEnabled(false);
    btRiriziGroupReport = named(new QPushButton(QStringLiteral("Таблица"), tsRiriziGroup), "btRiriziGroupReport");
    btRiriziGroupRep = named(new QPushButton(tsRiriziGroup), "btRiriziGroupRep");
    btRiriziGroupRep->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btRiriziGroupRep->setToolTip(QStringLiteral("Отчет"));
    for (QWidget *w : std::initializer_list<QWidget *>{lbRiriziGroupS, dtpRiriziGroupDT1, lbRiriziGroupPO,
                                                       dtpRiriziGroupDT2, btRiriziGroupReport, btRiriziGroupRep})
        grpBar->addWidget(w);
    grpBar->addStretch();
    grpLayout->addLayout(grpBar);
    dbgehRiriziGroupReport = grid(tsRiriziGroup, "dbgehRiriziGroupReport");
    grpLayout->addWidget(dbgehRiriziGroupReport);
    // Brings the date formats, the second date and the report button in line with the preselected
    // year. setChecked() emits no clicked signal, so this has to be called by hand, after all the
    // controls it touches exist.
    SetRiriziGroupSelectionKind(rbRiriziYear);

    // Single shot, so one restart leads to at most one page load.
    tmrPcUchetChange = named(new QTimer(this), "tmrPcUchetChange");
    tmrPcUchetChange->setInterval(50);
    tmrPcUchetChange->setSingleShot(true);

    ReportOutput = std::make_shared<reports::GuiReportOutput>(this);

    // Start values: archives from the first day of the previous month to today, months level.
    const QDate today = QDate::currentDate();
    const QDate prevMonth = QDate(today.year(), today.month(), 1).addMonths(-1);
    dtpRiriziArcsB->setDate(prevMonth);
    dtpRiriziArcsE->setDate(today);
    // A level has to be checked from the start: checkedId() gives -1 when no button is, and
    // ShowRiriziConsumption uses it as an array index.
    bgIntTypeRirizi->button(1)->setChecked(true);
    dtpIntValRirizi->setDate(prevMonth);

    // Connected after the start values are set, so that filling the tabs and pickers above starts
    // neither the timer nor a load.
    connect(pgcUchet, &QTabWidget::currentChanged, this, &TFrmRirizi::RestartPageTimer);
    connect(pgcRiriziArcs, &QTabWidget::currentChanged, this, &TFrmRirizi::RestartPageTimer);
    for (QDateTimeEdit *p : {dtpRiriziArcsB, dtpRiriziArcsE})
        connect(p, &QDateTimeEdit::dateChanged, this, &TFrmRirizi::RestartPageTimer);
    // Wraps a page routine as a slot that lets no std::exception escape into the Qt event loop.
    // The error goes to the main form's common handler; if the frame is in no main form, it is
    // dropped.
    auto guarded = [this](void (TFrmRirizi::*f)()) {
        return [this, f] {
            try {
                (this->*f)();
            } catch (const std::exception &e) {
                if (TQuorvel_DataAnForm *form = MainForm())
                    form->ApplicationEvents1Exception(e);
            }
        };
    };
    connect(tmrPcUchetChange, &QTimer::timeout, this, guarded(&TFrmRirizi::ShowRiriziActivePage));
    connect(bgIntTypeRirizi, &QButtonGroup::idClicked, this, guarded(&TFrmRirizi::RiriziIntTypeChanged));
    connect(dtpIntValRirizi, &QDateTimeEdit::dateChanged, this, guarded(&TFrmRirizi::ShowRiriziConsumption));
    connect(dbgConsumptionRirizi, &QTableView::doubleClicked, this, guarded(&TFrmRirizi::RiriziConsumptionDrillDown));
    for (QRadioButton *rb : {rbRiriziYear, rbRiriziPeriod, rbRiriziMonth})
        connect(rb, &QRadioButton::clicked, this, [this, rb] { SetRiriziGroupSelectionKind(rb); });
    connect(btRiriziGroupReport, &QPushButton::clicked, this, guarded(&TFrmRirizi::ShowRiriziGroupTable));
    connect(btRiriziGroupRep, &QPushButton::clicked, this, guarded(&TFrmRirizi::PrintRiriziGroupReport));
    connect(btnLoadREST, &QPushButton::clicked, this, guarded(&TFrmRirizi::btnLoadRESTClick));
    handlers.insert(QStringLiteral("actReportForNode"), guarded(&TFrmRirizi::PrintRiriziMeterReport));
}

// Looks the form up on each call through the top-level window, so it gives null while the frame is
// not placed in a TQuorvel_DataAnForm. Callers that may run that early have to check for null.
TQuorvel_DataAnForm *TFrmRirizi::MainForm() const
{
    return qobject_cast<TQuorvel_DataAnForm *>(window());
}

// Precondition: the frame is inside the main form, as the pointer is used without a check. The
// reference leads to the session's own data module, so tables opened through it are shared with
// its other users.
TRiriziDM &TFrmRirizi::DM() const
{
    return MainForm()->session().RiriziDM;
}

// Each call starts the 50 ms anew, so a burst of changes ends in one load: changes at 0 and 30 ms
// give a single timeout at about 80 ms.
void TFrmRirizi::RestartPageTimer()
{
    tmrPcUchetChange->stop();
    tmrPcUchetChange->start();
}

// Gives null while the tree is being filled, when it is empty, when nothing is selected and when
// the selected node is not a Ririzi node. The result points at the node's data and is no copy, so
// do not keep it past a change of the tree.
TRiriziData *TFrmRirizi::selectedData() const
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return nullptr;
    common::GasTreeView &tree = form->tree();
    if (tree.FillingUchetTree || tree.count() == 0 || !tree.selected() || !IsRiriziNode(tree.selected()))
        return nullptr;
    return &RiriziNodeData(tree.selected());
}

QString TFrmRirizi::selectedText() const
{
    TQuorvel_DataAnForm *form = MainForm();
    return form && form->tree().selected() ? form->tree().selected()->text() : QString();
}

// Loads the page in front for the selected node. The tree's change delay is raised to INT_MAX
// during the load and set back to 200 on both ways out, the normal one and the one by exception; a
// new early return after the raise would have to restore it as well.
void TFrmRirizi::ShowRiriziActivePage()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return;
    common::GasTreeView &tree = form->tree();
    tree.setChangeDelay(INT_MAX);
    // When the routine is called directly and not by the timer, a pending timeout would load the
    // same page a second time.
    tmrPcUchetChange->stop();
    try {
        // With the right panel disabled nothing is loaded and ActiveTab keeps its value, but the
        // change delay is still restored below.
        if (form->RightPanel->isEnabled()) {
            ActiveTab = pgcUchet->currentWidget();
            QWidget *tab = ActiveTab;
            if (tab == tsRiriziGroup)
                ShowRiriziGroup();
            else if (tab == tsRiriziAbonent)
                _ShowRiriziAbonent();
            else if (tab == tsRiriziMeter)
                ShowRiriziMeter();
            else if (tab == tsRiriziArcs)
                pgcRiriziArcs->currentWidget() == tsRiriziIntArc ? ShowRiriziIntervalArchive() : ShowRiriziEventArchive();
            else if (tab == tsRiriziConsumption)
                ShowRiriziConsumption();
        }
    } catch (...) {
        tree.setChangeDelay(200);
        throw;
    }
    tree.setChangeDelay(200);
}

void TFrmRirizi::_ShowRiriziAbonent()
{
    const TRiriziData *d = selectedData();
    if (!d)
        return;
    // Has no effect when ShowRiriziActivePage calls, as the page is already in front. From another
    // page it switches the tab, which in turn restarts the page timer.
    pgcUchet->setCurrentWidget(tsRiriziAbonent);
    const std::pair<const char *, QString> rows[] = {
        {"Абонент", d->Abonent}, {"Лицевой счет", d->OrderNum}, {"Телефон", d->Telephone}, {"Город", d->City},
        {"Улица", d->Street},    {"Дом", d->House},             {"Квартира", d->Door},    {"Адрес", d->Address}};
    for (const auto &[key, value] : rows)
        vleCustInfoRirizi->SetValues(QString::fromUtf8(key), value);
}

// Fills the upper list from the tree node alone and the lower one from the parameter records that
// the data module opens for the meter number.
void TFrmRirizi::ShowRiriziMeter()
{
    const TRiriziData *d = selectedData();
    if (!d)
        return;
    const std::pair<const char *, QString> rows[] = {
        {"Номер счетчика", d->Met},       {"Тип счетчика", d->MeterType},       {"Последнее подключение", d->LastConn},
        {"Дата создания", d->DateCre},    {"Дата редактирования", d->DateMod}, {"Комментарий", d->Comment}};
    for (const auto &[key, value] : rows)
        vleCounterInfoRirizi->SetValues(QString::fromUtf8(key), value);
    waiting([&] {
        TRiriziDM &dm = DM();
        dm.OpenMetParams(d->Met);
        for (int r = 0; r < dm.mtmetparams.RecordCount(); ++r) {
            const QString desc = dm.mtmetparams.Value(r, QStringLiteral("PL_DESC_RU")).toString();
            if (desc.isEmpty())
                continue;
            // Rows of the value list count from 1 here, while the records of the table count from
            // 0. The search stops at the first key containing the description, so one record fills
            // at most one row; an empty description is skipped above because every key would
            // contain it.
            for (int row = 1; row <= vleMeterParamsRirizi->RowCount(); ++row) {
                if (vleMeterParamsRirizi->Keys(row).contains(desc)) {
                    vleMeterParamsRirizi->SetValueOfRow(
                        row, RiriziMeterParamText(desc, dm.mtmetparams.Value(r, QStringLiteral("P_VALUE")).toString()));
                    break;
                }
            }
        }
    });
}

// Only opens the table for the chosen dates. The grid is bound to mtIntlArc in
// ReconnectRiriziDatabase, and the event archive works the same way with mtIncidentArc.
void TFrmRirizi::ShowRiriziIntervalArchive()
{
    const TRiriziData *d = selectedData();
    if (!d)
        return;
    waiting([&] {
        // Both chosen days count in full: 01.03 to 05.03 asks from the start of 01.03 to the last
        // millisecond of 05.03.
        DM().OpenIntlArc(d->Met, dtpRiriziArcsB->date().startOfDay(), dtpRiriziArcsE->date().endOfDay());
    });
}

void TFrmRirizi::ShowRiriziEventArchive()
{
    const TRiriziData *d = selectedData();
    if (!d)
        return;
    waiting([&] {
        DM().OpenIncidentArc(d->Met, dtpRiriziArcsB->date().startOfDay(), dtpRiriziArcsE->date().endOfDay());
    });
}

// Each opening of the page sets the dates anew to today and one month later. The group pickers
// have no change handler, so setting them starts no query; the table is loaded once by the call at
// the end.
void TFrmRirizi::ShowRiriziGroup()
{
    if (!selectedData())
        return;
    const QDate today = QDate::currentDate();
    dtpRiriziGroupDT1->setDate(today);
    dtpRiriziGroupDT2->setDate(today.addMonths(1));
    lbRiriziGroupName->setText(QStringLiteral("Группа: ") + selectedText());
    // Hidden until ShowRiriziGroupTable has loaded its table. If the load throws, the grid stays
    // hidden and does not show the rows of another group under the new name.
    dbgehRiriziGroupReport->hide();
    ShowRiriziGroupTable();
}

// Loads the consumption of the selected meter for the checked level and the picker's date, then
// rebuilds the chart from the loaded rows. It also runs before a meter report is printed, so it
// must leave mtConSum matching the level.
void TFrmRirizi::ShowRiriziConsumption()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form || form->tree().count() == 0 || !form->tree().selected())
        return;
    const TRiriziData *d = selectedData();
    // A disabled form takes no mouse or key input, so the user cannot start a second load or
    // choose another node while this one runs.
    form->setEnabled(false);
    common::SetWaitCursor();
    // Shared clean-up for success and failure. It checks the button of RiriziIntType again, so a
    // caller that changes the level must store it there first; setChecked() emits no idClicked, so
    // this does not start another load.
    auto done = [&] {
        if (QAbstractButton *b = bgIntTypeRirizi->button(RiriziIntType))
            b->setChecked(true);
        common::TrySetFocus(dbgConsumptionRirizi);
        form->setEnabled(true);
        common::SetDefaultCursor();
    };
    try {
        const int level = bgIntTypeRirizi->checkedId();
        const TRiriziPeriod period = GetRiriziConsumptionPeriod(level, dtpIntValRirizi->date(), QDate::currentDate());
        dtpIntValRirizi->setDisplayFormat(QString::fromUtf8(kPickerFormats[level]));
        bool ok = false;
        // The number serves only as a check, the query gets the text. Without a Ririzi node met is
        // -1 and the load is skipped, as it is for a negative number; text that is no integer
        // throws.
        const qint64 met = d ? d->Met.toLongLong(&ok) : -1;
        if (d && !ok)
            throw common::Error(QStringLiteral("'%1' is not a valid integer value").arg(d->Met));
        if (d && met >= 0) {
            pgcConsumGraph->show();
            TRiriziDM &dm = DM();
            for (const char *f : {"DTPERIOD1", "DTPERIOD2"}) {
                common::TDatasetField &field = dm.mtConSum.FieldByName(QLatin1String(f));
                field.DisplayFormat = QString::fromUtf8(kLevelFormats[level]);
            }
            dm.mtConSum.FieldByName(QStringLiteral("DTPERIOD1")).DisplayLabel = QString::fromUtf8(kLevelLabels[level]);
            // Binds on the first use or after another model was set; a later load goes into the
            // same table, so the grid need not be bound again.
            if (dbgConsumptionRirizi->model() != &dm.mtConSum)
                BindGrid(dbgConsumptionRirizi, &dm.mtConSum);
            dm.OpenConSum(d->Met, period.start, period.stop, level);

            // The chart: one point per row with a consumption.
            auto *chart = new QChart;
            chart->setLocale(QLocale());
            chart->setLocalizeNumbers(true);
            chart->legend()->hide();
            chart->setBackgroundBrush(Qt::white);
            // The series and both axes are children of the chart, so deleting a chart deletes them
            // too. m_series refers to the series of the chart built last and must not be used once
            // that chart is gone.
            m_series = new QLineSeries(chart);
            m_series->setName(QStringLiteral("Расход"));
            m_series->setPointLabelsVisible(false);
            auto *axisX = new QCategoryAxis(chart);
            // Puts each label exactly at its row's x value; by default it would stand in the
            // middle between two category limits.
            axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
            const QLocale ru(QLocale::Russian, QLocale::Russia);
            for (int r = 0; r < dm.mtConSum.RecordCount(); ++r) {
                // A row without a consumption gets neither a point nor a label. Since x is the row
                // number, its place stays free: with row 1 empty, the points lie at 0 and 2 and
                // the line runs straight between them.
                const QVariant v = dm.mtConSum.Value(r, QStringLiteral("DELTAA"));
                if (v.isNull())
                    continue;
                // Rounds to three decimals: 12.34567 becomes 12345.67, then 12346, then 12.346.
                const double y = std::round(v.toDouble() * 1000.0) / 1000.0;
                m_series->append(r, y);
                axisX->append(ru.toString(dm.mtConSum.Value(r, QStringLiteral("DTPERIOD1")).toDateTime(),
                                          QString::fromUtf8(kLevelFormats[level])),
                              r);
            }
            chart->addSeries(m_series);
            auto *axisY = new QValueAxis(chart);
            axisY->setTitleBrush(Qt::blue);
            axisY->setTitleText(QStringLiteral("Расход, м³"));
            axisX->setTitleText(dm.mtConSum.FieldByName(QStringLiteral("DTPERIOD1")).label());
            // A series can be attached only to axes its chart already has, so the series and both
            // axes are added first.
            chart->addAxis(axisX, Qt::AlignBottom);
            chart->addAxis(axisY, Qt::AlignLeft);
            m_series->attachAxis(axisX);
            m_series->attachAxis(axisY);
            // A consumption is counted from zero.
            double bottom = 0, top = 0;
            for (const QPointF &p : m_series->points()) {
                bottom = std::min(bottom, p.y());
                top = std::max(top, p.y());
            }
            // Both limits start at 0, so zero is always in the range, and 5 % of the span is added
            // as margin. Values from 10 to 40 give 0 to 42, values from -10 to 40 give -12.5 to
            // 42.5; with no points or only zeros the range is 0 to 1, so that the axis has a
            // height.
            const double pad = (top - bottom) * 0.05;
            axisY->setRange(bottom < 0 ? bottom - pad : 0, top > bottom ? top + pad : 1);
            // The view gives up the old chart when a new one is set and does not delete it. It is
            // deleted only after the exchange, so the view never holds a deleted chart.
            QChart *old = IntDBChartR->chart();
            IntDBChartR->setChart(chart);
            delete old;
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

void TFrmRirizi::RiriziIntTypeChanged()
{
    // A click on the level already shown reloads nothing. The new level is stored before the load
    // because the clean-up there sets the buttons from this field.
    if (bgIntTypeRirizi->checkedId() == RiriziIntType)
        return;
    RiriziIntType = bgIntTypeRirizi->checkedId();
    ShowRiriziConsumption();
}

// Goes one level down from the current row, or from the first row if none is current. A double
// click on the year 2023 shows its months; one on March then shows the days of March 2023. The
// days level is the last and does nothing.
void TFrmRirizi::RiriziConsumptionDrillDown()
{
    TRiriziDM &dm = DM();
    if (dm.mtConSum.RecordCount() == 0)
        return;
    const QModelIndex current = dbgConsumptionRirizi->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const QDate day = dm.mtConSum.Value(row, QStringLiteral("DTPERIOD1")).toDate();
    // Without the blocker setDate() would start a load at once, while the button still shows the
    // old level. It stays in force until the method ends, so the explicit call below makes the
    // only load.
    const QSignalBlocker block(dtpIntValRirizi);
    switch (RiriziIntType) {
    case 0:
        dtpIntValRirizi->setDate(QDate(day.year(), 1, 1));
        RiriziIntType = 1;
        break;
    case 1:
        // The row supplies the month, the picker the year, as at this level the picker holds the
        // year being shown.
        dtpIntValRirizi->setDate(QDate(dtpIntValRirizi->date().year(), day.month(), 1));
        RiriziIntType = 2;
        break;
    default:
        return;
    }
    // Checking a button in code does not emit idClicked, so RiriziIntTypeChanged does not run and
    // the load is called here.
    bgIntTypeRirizi->button(RiriziIntType)->setChecked(true);
    ShowRiriziConsumption();
}

// Adapts the controls to the kind of selection: the second date counts only for a period, and the
// pickers show just the part of the date that is used. It loads nothing; the table follows on the
// button.
void TFrmRirizi::SetRiriziGroupSelectionKind(QRadioButton *button)
{
    const bool period = button == rbRiriziPeriod;
    for (QWidget *w : std::initializer_list<QWidget *>{lbRiriziGroupS, lbRiriziGroupPO, dtpRiriziGroupDT2})
        w->setEnabled(period);
    // PrintRiriziGroupReport has no branch for a month, so the report button is hidden for that
    // kind. Add the branch before showing it.
    btRiriziGroupRep->setVisible(button != rbRiriziMonth);
    const QString format = button == rbRiriziYear    ? QStringLiteral("yyyy")
                           : button == rbRiriziMonth ? QStringLiteral("MMMM yyyy")
                                                     : QStringLiteral("dd MMMM yyyy");
    dtpRiriziGroupDT1->setDisplayFormat(format);
    dtpRiriziGroupDT2->setDisplayFormat(format);
}

// The group is queried by the text of the selected node. The group tables are closed first, then
// the one for the checked kind is opened and bound if the grid still shows another.
void TFrmRirizi::ShowRiriziGroupTable()
{
    waiting([&] {
        TRiriziDM &dm = DM();
        dm.CloseGroupTables();
        const QString group = selectedText();
        common::ClientDataset *table = nullptr;
        if (rbRiriziYear->isChecked()) {
            table = &dm.mtGroupYear;
            dm.OpenGroupYear(group, dtpRiriziGroupDT1->date().year());
        } else if (rbRiriziMonth->isChecked()) {
            table = &dm.mtGroupMonth;
            dm.OpenGroupMonth(group, dtpRiriziGroupDT1->date());
        } else {
            table = &dm.mtGroupPeriod;
            dm.OpenGroupPeriod(group, dtpRiriziGroupDT1->date(), dtpRiriziGroupDT2->date());
        }
        // The three kinds use three different tables, so the grid changes its model only when the
        // kind has changed since the last load.
        if (dbgehRiriziGroupReport->model() != table)
            BindGrid(dbgehRiriziGroupReport, table);
        if (dbgehRiriziGroupReport->isHidden())
            dbgehRiriziGroupReport->show();
    });
}

void TFrmRirizi::preview(reports::Report report)
{
    ReportOutput->preview(reports::prepareReport(report));
}

// Loads the table again first, so the report agrees with the dates now in the pickers even if they
// were changed after the last table. The report calls get only a heading, not the dates or the
// group as separate values.
void TFrmRirizi::PrintRiriziGroupReport()
{
    ShowRiriziGroupTable();
    const QString node = selectedText();
    const QString byGroup = QStringLiteral("\r\nпо группе: ") + node;
    if (rbRiriziYear->isChecked()) {
        reports::Report r = DM().GroupYearReport(QStringLiteral("Общий отчет\r\nза ") +
                                                 QString::number(dtpRiriziGroupDT1->date().year()) +
                                                 QStringLiteral(" год") + byGroup);
        r.name = QStringLiteral("Отчет за год по группе ") + node;
        preview(std::move(r));
    } else if (rbRiriziPeriod->isChecked()) {
        const QString format = QStringLiteral("dd.MM.yyyy");
        reports::Report r = DM().GroupPeriodReport(
            QStringLiteral("Общий отчет\r\nза период ") + dtpRiriziGroupDT1->date().toString(format) +
            QStringLiteral(" - ") + dtpRiriziGroupDT2->date().toString(format) + byGroup);
        r.name = QStringLiteral("Отчет по группе ") + node;
        preview(std::move(r));
    }
}

// Reloads the consumption first so that the report has the rows of the meter and level now chosen.
// At level 1 the heading reads "Отчет за год по счетчику", followed by the meter's type and
// number.
void TFrmRirizi::PrintRiriziMeterReport()
{
    ShowRiriziConsumption();
    const TRiriziData *d = selectedData();
    if (!d)
        return;
    waiting([&] { DM().OpenMetInfo(d->Met); });
    static const char *const periods[] = {"по годам", "за год", "за месяц"};
    const QString meter = QStringLiteral(" по счетчику ") + d->MeterType + QStringLiteral(" № ") + d->Met;
    // The level is limited to 0 to 2 so that it stays inside the three texts of periods.
    reports::Report r =
        DM().ConSumReport(QStringLiteral("Отчет ") + QString::fromUtf8(periods[qBound(0, RiriziIntType, 2)]) + meter);
    r.name = QStringLiteral("Отчет по счетчику ") + d->MeterType + QStringLiteral(" № ") + d->Met;
    preview(std::move(r));
}

// Closes the database, connects again from the settings and binds the archive and consumption
// grids to their tables. The result tells only whether the connection was made: an error while
// binding is swallowed and the result stays true.
bool TFrmRirizi::ReconnectRiriziDatabase()
{
    TQuorvel_DataAnForm *form = MainForm();
    if (!form)
        return false;
    bool open = false;
    waiting([&] {
        TRiriziDM &dm = DM();
        dm.CloseRiriziDatabase();
        open = dm.ConnectFromSettings();
        if (open) {
            try {
                BindGrid(dbgRiriziIntArc, &dm.mtIntlArc);
                BindGrid(dbgRiriziEventArc, &dm.mtIncidentArc);
                BindGrid(dbgConsumptionRirizi, &dm.mtConSum);
            } catch (const std::exception &) {
            }
        }
    });
    return open;
}

void TFrmRirizi::btnLoadRESTClick()
{
    ReconnectRiriziDatabase();
    if (TQuorvel_DataAnForm *form = MainForm())
        form->SetLastDeviceInTree();
}

// show() comes after HideAllFrame() so that this frame ends up as the visible one. The commands
// are updated last, when the form is already set up for a Ririzi node.
void TFrmRirizi::ShowRiriziNode()
{
    TQuorvel_DataAnForm *form = MainForm();
    form->HideAllFrame();
    form->EventForRirizi();
    show();
    UpdateSelectedNodeCommands(*form);
}

}  // namespace quorvel::analysis::gui
