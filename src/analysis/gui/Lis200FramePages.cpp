// The pages of the LIS-200 frame and the binding of their grids.

#include "analysis/Lis200DataModule.h"
#include "analysis/gui/FrameWidgets.h"
#include "analysis/gui/Lis200Frame.h"
#include "common/ClientDataset.h"
#include "common/gui/DatePicker.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/ValueListEditor.h"

#include <QChartView>
#include <QGraphicsLayout>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

namespace {

// The parent owns the panel. Filling its own background makes it paint in its palette colour
// instead of letting the parent show through.
QFrame *panel(QWidget *parent, const char *name)
{
    auto *f = named(new QFrame(parent), name);
    f->setAutoFillBackground(true);
    return f;
}

// With the custom policy a right click on the list emits customContextMenuRequested and opens no
// menu by itself. Unlike grid(), this helper connects no handler to that signal.
common::TValueListEditor *valueList(QWidget *parent, const char *name)
{
    auto *v = named(new common::TValueListEditor(parent), name);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    return v;
}

// Creates a TDatePicker but hands it out as QDateTimeEdit, the type the callers work with. The
// format limits only what is displayed: a picker showing just the year still holds a complete
// date.
QDateTimeEdit *picker(QWidget *parent, const char *name, const QString &format)
{
    auto *p = named(new common::TDatePicker(parent), name);
    p->setDisplayFormat(format);
    p->setCalendarPopup(true);
    return p;
}

// The least height of a chart whose axis labels are whole, also with the hours' labels standing upright.
constexpr int kChartLeastHeight = 110;

// A QChartView built from a parent alone brings its own chart, so chart() can be used at once. The
// series are not set here; callers get an empty chart without a legend.
QChartView *chart(QWidget *parent, const char *name)
{
    auto *c = named(new QChartView(parent), name);
    c->setRenderHint(QPainter::Antialiasing);
    c->chart()->legend()->hide();
    // Room for whole axis labels: small margins, a height that leaves the plot more than the labels.
    c->chart()->setMargins(QMargins(2, 2, 2, 2));
    // The chart's inner layout has margins of its own besides those set above, and they would
    // still take room from the plot.
    c->chart()->layout()->setContentsMargins(0, 0, 0, 0);
    c->setMinimumHeight(kChartLeastHeight);
    return c;
}

}  // namespace

// Puts a grid on a dataset and keeps its column widths and visibility in step with it. It may be
// called again for the same grid. Null data takes the model away and leaves no binding behind.
void BindGrid(QTableView *grid, common::ClientDataset *data)
{
    // The dataset's resets reach the grid through one binding object, replaced on each binding: a grid bound
    // to another dataset no longer follows the old one.
    static const QString kBinding = QStringLiteral("gridBinding");
    // Both connections below use this object as their context, so deleting it disconnects them. On
    // the first binding nothing is found, and deleting null does nothing.
    delete grid->findChild<QObject *>(kBinding, Qt::FindDirectChildrenOnly);
    // The view does not take ownership of the model, so the dataset replaced here lives on. This
    // has to come before the widths are applied, because the header has no sections to size or
    // hide until a model is set.
    grid->setModel(data);
    if (!data)
        return;
    // As a child of the grid the binding dies with it, so the lambda, which holds a bare grid
    // pointer, is not called for a grid that is gone.
    auto *binding = new QObject(grid);
    binding->setObjectName(kBinding);
    // Each column as wide as its field's display width, its title (bold, as headers are drawn) and the values
    // of the rows in view, whichever is widest.
    auto apply = [grid, data] {
        QFont bold = grid->horizontalHeader()->font();
        bold.setBold(true);
        const QFontMetrics text(grid->font()), title(bold);
        for (int c = 0; c < data->columnCount(); ++c) {
            // Visibility is taken afresh from the dataset on each run, so a field switched on or
            // off shows after the next reset. Columns hidden here are also left out of the copied
            // text.
            grid->setColumnHidden(c, !data->fieldVisible(c));
            if (grid->isColumnHidden(c))
                continue;
            const int chars = data->Field(c).DisplayWidth;
            int widest = 0;
            // A title may have several lines. The widest single line counts, not their sum: lines
            // of 40 and 55 pixels need 55.
            for (const QString &line : data->headerData(c, Qt::Horizontal).toString().split(u'\n'))
                widest = qMax(widest, title.horizontalAdvance(line));
            // Only the first 200 rows are measured, wherever the grid is scrolled, which bounds
            // the work on long archives. A longer value in row 250 does not widen its column.
            for (int r = 0, rows = qMin(data->rowCount(), 200); r < rows; ++r)
                widest = qMax(widest, text.horizontalAdvance(data->data(data->index(r, c)).toString()));
            // The 16 pixels are added to whichever width wins. With an average character of 7
            // pixels, a display width of 10 and a widest text of 90, the column gets max(70, 90) +
            // 16 = 106; with a widest text of 50 it gets 86.
            grid->setColumnWidth(c, qMax(text.averageCharWidth() * chars, widest) + 16);
        }
    };
    // Run once by hand, because a dataset that is already filled may send no reset after the
    // binding.
    apply();
    // Each reset measures again, so widths the user dragged last only until the next one. A header
    // change, such as a new title, does the same through the second connection.
    QObject::connect(data, &QAbstractItemModel::modelReset, binding, apply);
    QObject::connect(data, &QAbstractItemModel::headerDataChanged, binding, apply);
}

// Makes a read-only grid that selects whole rows. Null data leaves it without a model until
// BindGrid is called; GridSelectionText then returns an empty string for it.
QTableView *TFrmLis200::grid(QWidget *parent, const char *name, common::ClientDataset *data, bool multiSelect)
{
    auto *g = named(new QTableView(parent), name);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The vertical header sets the height of the rows even while hidden, so each row is 20 pixels
    // high by default.
    g->verticalHeader()->setDefaultSectionSize(20);
    g->verticalHeader()->hide();
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lambda carries the grid itself, so one handler serves all grids made here and knows
    // which was clicked. With the frame as context the connection ends when the frame is
    // destroyed.
    connect(g, &QWidget::customContextMenuRequested, this, [this, g] { SomeControlContextPopup(g); });
    if (data)
        BindGrid(g, data);
    return g;
}

// Builds the whole widget tree of the frame and is meant to run once: Qt refuses a second layout
// on a widget that already has one. The grids are bound while the pages are built, so DM must be
// valid before the call.
void TFrmLis200::buildPages()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlRightPanel = panel(this, "pnlRightPanel");
    layout->addWidget(pnlRightPanel);
    auto *right = new QVBoxLayout(pnlRightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);

    pnlDataHeader = panel(pnlRightPanel, "pnlDataHeader");
    auto *header = new QHBoxLayout(pnlDataHeader);
    lblDataHeader = named(new QLabel(QStringLiteral("Данные Lis200"), pnlDataHeader), "lblDataHeader");
    QFont bold = lblDataHeader->font();
    bold.setBold(true);
    lblDataHeader->setFont(bold);
    header->addWidget(lblDataHeader);
    right->addWidget(pnlDataHeader);

    pnlUchet = panel(pnlRightPanel, "pnlUchet");
    auto *uchet = new QGridLayout(pnlUchet);
    uchet->setContentsMargins(0, 0, 0, 0);
    lblNoData = named(new QLabel(QStringLiteral("Данные отсутствуют"), pnlUchet), "lblNoData");
    lblNoData->setAlignment(Qt::AlignCenter);
    imgNeshtMask = named(new QLabel(pnlUchet), "imgNeshtMask");
    imgNeshtPict = named(new QLabel(pnlUchet), "imgNeshtPict");
    // The two picture labels are put in no layout and start hidden, so they take no room on the
    // page.
    for (QLabel *img : {imgNeshtMask, imgNeshtPict}) {
        img->setFixedSize(11, 11);
        img->hide();
    }
    pgcUchet = named(new QTabWidget(pnlUchet), "pgcUchet");
    // The label and the tabs share one grid cell, so whichever is visible fills the area. With
    // both visible the tabs lie on top, having been created later.
    uchet->addWidget(lblNoData, 0, 0);
    uchet->addWidget(pgcUchet, 0, 0);
    // The stretch gives spare height to the pages, while the header keeps its own.
    right->addWidget(pnlUchet, 1);

    // The builders use pgcUchet as the parent of their pages, so it must exist by now. The results
    // are kept because the view commands compare them with the current page.
    tsCustomer = buildCustomerPage();
    tsDevice = buildDevicePage();
    tsVirtDevice = buildVirtualDevicePage();
    tsInterval = buildConsumptionPage();
    tsActcount = buildActualCountersPage();
    tsMoncount = buildMonthCountersPage();
    tsArchives = buildArchivesPage();
    tsJournal = buildJournalsPage();
    tsResearch = buildResearchPage();
}

QWidget *TFrmLis200::buildCustomerPage()
{
    QWidget *p = page(pgcUchet, "tsCustomer", QStringLiteral("Потребитель"));
    auto *l = new QVBoxLayout(p);
    vleCustInfo = valueList(p, "vleCustInfo");
    l->addWidget(vleCustInfo);
    return p;
}

QWidget *TFrmLis200::buildDevicePage()
{
    QWidget *p = page(pgcUchet, "tsDevice", QStringLiteral("Прибор"));
    auto *l = new QVBoxLayout(p);
    pgcDevice = named(new QTabWidget(p), "pgcDevice");
    l->addWidget(pgcDevice);
    // Makes a tab filled by one value list and returns both. The tab comes first in the pair, and
    // the std::tie calls below rely on that order when they fill two members at once.
    auto withList = [this](const char *name, const QString &caption, const char *listName) {
        QWidget *tab = page(pgcDevice, name, caption);
        auto *v = valueList(tab, listName);
        (new QVBoxLayout(tab))->addWidget(v);
        return std::pair{tab, v};
    };
    std::tie(tsComplex, vleComplexInfo) = withList("tsComplex", QStringLiteral("Комплекс"), "vleComplexInfo");
    std::tie(tsCounter, vleCounterInfo) = withList("tsCounter", QStringLiteral("Счётчик"), "vleCounterInfo");
    std::tie(tsCorrector, vleDevInfo) = withList("tsCorrector", QStringLiteral("Корректор"), "vleDevInfo");

    tsCorrectorParams = page(pgcDevice, "tsCorrectorParams", QStringLiteral("Параметры корректора"));
    // The splitter sets the newest values beside the history of a parameter, so the user can shift
    // the border between them.
    auto *split = named(new QSplitter(Qt::Horizontal, tsCorrectorParams), "splCorrectorParams");
    (new QVBoxLayout(tsCorrectorParams))->addWidget(split);
    auto *newest = named(new QTabWidget(split), "pgcCorrectorParams");
    auto *history = named(new QTabWidget(split), "pgcCorrectorParamHistory");
    // The grid is made with the tab widget as parent, but becomes a tab only through addTab, which
    // also moves it into the widget's page stack.
    dbgCorrectorParams = grid(newest, "dbgCorrectorParams", &DM->cdsCorrectorParams);
    newest->addTab(dbgCorrectorParams, QStringLiteral("Новейшие считанные значения"));
    dbgCorrectorParamHistory = grid(history, "dbgCorrectorParamHistory", &DM->cdsCorrPrmHistory);
    history->addTab(dbgCorrectorParamHistory, QStringLiteral("История параметра"));
    split->addWidget(newest);
    split->addWidget(history);
    // Factors of 3 and 2 favour the newest values over the history when the splitter shares out
    // its width.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    tsInputChannels = page(pgcDevice, "tsInputChannels", QStringLiteral("Дискретные входы"));
    auto *inputs = new QGridLayout(tsInputChannels);
    // The description spans both columns; under it the two lists stand side by side, and the
    // buttons span the last row again.
    inputs->addWidget(new QLabel(QStringLiteral("Описание сигналов на дискретных входах ЕК280/ЕК290"), tsInputChannels),
                      0, 0, 1, 2);
    vleAttenOff = valueList(tsInputChannels, "vleAttenOff");
    vleAttenOn = valueList(tsInputChannels, "vleAttenOn");
    inputs->addWidget(vleAttenOff, 1, 0);
    inputs->addWidget(vleAttenOn, 1, 1);
    // This layout starts without a parent, and addLayout below hands it to the page's grid. The
    // stretch put in first pushes both buttons to the right edge.
    auto *buttons = new QHBoxLayout;
    btnDefaultDescript = named(new QPushButton(QStringLiteral("По умолчанию"), tsInputChannels), "btnDefaultDescript");
    btnSaveDeDiscript = named(new QPushButton(QStringLiteral("Сохранить"), tsInputChannels), "btnSaveDeDiscript");
    buttons->addStretch();
    buttons->addWidget(btnDefaultDescript);
    buttons->addWidget(btnSaveDeDiscript);
    inputs->addLayout(buttons, 2, 0, 1, 2);
    return p;
}

QWidget *TFrmLis200::buildVirtualDevicePage()
{
    QWidget *p = page(pgcUchet, "tsVirtDevice", QStringLiteral("Виртуальный прибор"));
    VirtValueListEditor = valueList(p, "VirtValueListEditor");
    (new QVBoxLayout(p))->addWidget(VirtValueListEditor);
    return p;
}

QWidget *TFrmLis200::buildConsumptionPage()
{
    QWidget *p = page(pgcUchet, "tsInterval", QStringLiteral("Потребление"));
    auto *l = new QVBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    pnlIntPanel = panel(p, "pnlIntPanel");
    auto *top = new QHBoxLayout(pnlIntPanel);
    auto *years = new QGridLayout;
    years->setSpacing(1);
    // Eight buttons fill two rows of four: i / 4 is the row and i % 4 the column, so button 5
    // lands in row 1, column 1. The index in the object name tells them apart. They get no caption
    // here.
    for (int i = 0; i < 8; ++i) {
        abYearsArrayButton[i] = new QPushButton(pnlIntPanel);
        abYearsArrayButton[i]->setObjectName(QStringLiteral("abYearsArrayButton%1").arg(i));
        abYearsArrayButton[i]->setStyleSheet(QStringLiteral("background-color: #5c83a5; color: white;"));
        years->addWidget(abYearsArrayButton[i], i / 4, i % 4);
    }
    top->addLayout(years);
    dtpIntVal = picker(pnlIntPanel, "dtpIntVal", QStringLiteral("dd MMMM yyyy г."));
    dtpIntVal->setStyleSheet(QStringLiteral("QDateTimeEdit { background-color: #2b4055; color: white; }"));
    top->addWidget(dtpIntVal);
    bgIntType = named(new common::TRadioGroup(QString(),
                                              {QStringLiteral("       годы"), QStringLiteral("     месяцы"),
                                               QStringLiteral("      сутки"), QStringLiteral("       часы"),
                                               QStringLiteral("  интервалы")},
                                              pnlIntPanel),
                      "bgIntType");
    top->addWidget(bgIntType, 1);
    l->addWidget(pnlIntPanel);

    splIntPage = named(new QSplitter(Qt::Vertical, p), "splIntPage");
    l->addWidget(splIntPage, 1);
    // The last argument makes this a single-selection grid, so one row at a time is current.
    // Copying everything from it has to change the mode for a moment, as actEditCopyAllExecute
    // does.
    dbgInterval = grid(splIntPage, "dbgInterval", &DM->cdsIntValView_OBS, false);
    pnlIntBottomPanel = panel(splIntPage, "pnlIntBottomPanel");
    // Adding widgets to the splitter in this order fixes the grid above and the panel with the
    // chart and alarm tabs below.
    splIntPage->addWidget(dbgInterval);
    splIntPage->addWidget(pnlIntBottomPanel);
    pgcBottomViews = named(new QTabWidget(pnlIntBottomPanel), "pgcBottomViews");
    auto *bottom = new QVBoxLayout(pnlIntBottomPanel);
    bottom->setContentsMargins(0, 2, 0, 0);
    bottom->addWidget(pgcBottomViews);

    tsGraphic = page(pgcBottomViews, "tsGraphic", QStringLiteral("График"));
    auto *g = new QGridLayout(tsGraphic);
    g->setContentsMargins(2, 2, 2, 2);
    g->setSpacing(2);
    dbchtIntDBChart = chart(tsGraphic, "dbchtIntDBChart");
    btnIntSwButton = named(new QPushButton(QStringLiteral("Столбчатый график"), tsGraphic), "btnIntSwButton");
    bgIntChartChans = named(new common::TRadioGroup(QString(),
                                                    {QStringLiteral(" Vраб. общ."), QStringLiteral("  Vст. общ."),
                                                     QStringLiteral("         P"), QStringLiteral("         T"),
                                                     QStringLiteral(" Vраб. возм."), QStringLiteral(" Vст. возм.")},
                                                    tsGraphic),
                            "bgIntChartChans");
    // Starts on the first caption, so one channel is chosen before the user touches the group.
    bgIntChartChans->setCurrentIndex(0);
    // The chart spans both rows of the first column; the button and the channel group are stacked
    // next to it in the second.
    g->addWidget(dbchtIntDBChart, 0, 0, 2, 1);
    g->addWidget(btnIntSwButton, 0, 1);
    g->addWidget(bgIntChartChans, 1, 1);

    // The alarm pages are no taller than the chart page: tight margins, grids that scroll.
    auto tight = [](QWidget *w) {
        // The layout is installed on the widget as it is constructed, and returned so that the
        // caller can add to it. It may be asked for once per widget, which is why the timers page
        // keeps the result for its two additions.
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        return l;
    };
    tsAlarms = page(pgcBottomViews, "tsAlarms", QStringLiteral("Ошибки"));
    pgcErrors = named(new QTabWidget(tsAlarms), "pgcErrors");
    tight(tsAlarms)->addWidget(pgcErrors);
    tsChannelErrors = page(pgcErrors, "tsChannelErrors", QStringLiteral("Ошибки по каналам"));
    dbgLis100Alarms = grid(tsChannelErrors, "dbgLis100Alarms", &DM->mtLis100ErrorGrid);
    tight(tsChannelErrors)->addWidget(dbgLis100Alarms);
    tsAlarmJournalLIS200 = page(pgcErrors, "tsAlarmJournalLIS200", QStringLiteral("Журнал нештатных ситуаций"));
    dbgEK260Alarms = grid(tsAlarmJournalLIS200, "dbgEK260Alarms", &DM->mtAlarm260);
    tight(tsAlarmJournalLIS200)->addWidget(dbgEK260Alarms);
    tsAlarmTimersLIS200 = page(pgcErrors, "tsAlarmTimersLIS200", QStringLiteral("Таймеры событий"));
    auto *timers = tight(tsAlarmTimersLIS200);
    dbgAlarmTimers = grid(tsAlarmTimersLIS200, "dbgAlarmTimers", &DM->cdsAlarmTimersGrid);
    lblNEOPR = named(new QLabel(tsAlarmTimersLIS200), "lblNEOPR");
    timers->addWidget(dbgAlarmTimers);
    timers->addWidget(lblNEOPR);
    // An explicit minimum replaces the table's own larger minimum hint, so these pages can shrink
    // and the rows that do not fit scroll. The loop's g hides the grid layout of the same name
    // above.
    for (QTableView *g : {dbgLis100Alarms, dbgEK260Alarms, dbgAlarmTimers})
        g->setMinimumHeight(40);
    return p;
}

QWidget *TFrmLis200::buildActualCountersPage()
{
    QWidget *p = page(pgcUchet, "tsActcount", QStringLiteral("Актуальные счётчики"));
    auto *l = new QVBoxLayout(p);
    auto *top = new QHBoxLayout;
    // Only the year is displayed, while the value remains a full date; code reading it has to take
    // the year out itself.
    dtpActDatePicker = picker(p, "dtpActDatePicker", QStringLiteral("yyyy г."));
    bgActValChans = panel(p, "bgActValChans");
    top->addWidget(dtpActDatePicker);
    top->addWidget(bgActValChans, 1);
    l->addLayout(top);
    dbgActCounters = grid(p, "dbgActCounters", &DM->cdsActCounters);
    l->addWidget(dbgActCounters, 1);
    return p;
}

QWidget *TFrmLis200::buildMonthCountersPage()
{
    QWidget *p = page(pgcUchet, "tsMoncount", QStringLiteral("Месячные счётчики"));
    auto *l = new QVBoxLayout(p);
    dtpYearPicker = picker(p, "dtpYearPicker", QStringLiteral("yyyy г."));
    // Left alignment keeps the picker at its natural width; without it the layout would stretch it
    // across the page.
    l->addWidget(dtpYearPicker, 0, Qt::AlignLeft);
    auto *split = named(new QSplitter(Qt::Vertical, p), "splMonPage");
    // Grid and chart panel are children of the splitter, and the two addWidget calls below settle
    // their order, with the table on top.
    dbgMonCount = grid(split, "dbgMonCount", &DM->mtMonValues);
    pnlMonChartPanel = panel(split, "pnlMonChartPanel");
    split->addWidget(dbgMonCount);
    split->addWidget(pnlMonChartPanel);
    auto *c = new QGridLayout(pnlMonChartPanel);
    c->setContentsMargins(2, 2, 2, 2);
    c->setSpacing(2);
    dbchtMonDBChart = chart(pnlMonChartPanel, "dbchtMonDBChart");
    btnMonSwButton = named(new QPushButton(QStringLiteral("Столбчатый график"), pnlMonChartPanel), "btnMonSwButton");
    bgMonCountChartChans = named(new common::TRadioGroup(QString(),
                                                         {QStringLiteral("Vраб.общ."), QStringLiteral(" Vраб.нвз."),
                                                          QStringLiteral("  Vст.общ."), QStringLiteral("  Vст.нвз."),
                                                          QStringLiteral("     Pср."), QStringLiteral("      Tср.")},
                                                         pnlMonChartPanel),
                                 "bgMonCountChartChans");
    // As on the consumption page, the first channel is chosen from the start.
    bgMonCountChartChans->setCurrentIndex(0);
    c->addWidget(dbchtMonDBChart, 0, 0, 2, 1);
    c->addWidget(btnMonSwButton, 0, 1);
    c->addWidget(bgMonCountChartChans, 1, 1);
    l->addWidget(split, 1);
    return p;
}

QWidget *TFrmLis200::buildArchivesPage()
{
    QWidget *p = page(pgcUchet, "tsArchives", QStringLiteral("Архивы"));
    auto *l = new QVBoxLayout(p);
    auto *top = new QHBoxLayout;
    btnArcFilter = named(new QPushButton(QStringLiteral("Фильтр выключен"), p), "btnArcFilter");
    // The menu is a child of the button and is deleted with it, and the menu owns its two actions.
    // Being a child does not open it on a click; that takes a call of its own.
    pmArcFilterPopup = named(new QMenu(btnArcFilter), "pmArcFilterPopup");
    pmArcFilterOn = pmArcFilterPopup->addAction(QStringLiteral("Включить фильтр"));
    pmArcFilterOn->setObjectName(QStringLiteral("pmArcFilterOn"));
    pmArcFilterOff = pmArcFilterPopup->addAction(QStringLiteral("Выключить фильтр"));
    pmArcFilterOff->setObjectName(QStringLiteral("pmArcFilterOff"));
    // Both ends of the period are shown by day. pgcArchivesEnter closes the drop-downs of exactly
    // these two pickers.
    dtpArcDate1 = picker(p, "dtpArcDate1", QStringLiteral("dd.MM.yyyy"));
    dtpArcDate2 = picker(p, "dtpArcDate2", QStringLiteral("dd.MM.yyyy"));
    top->addWidget(btnArcFilter);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("c"), p));
    top->addWidget(dtpArcDate1);
    top->addWidget(new QLabel(QStringLiteral("по"), p));
    top->addWidget(dtpArcDate2);
    top->addStretch();
    l->addLayout(top);
    pgcArchives = named(new QTabWidget(p), "pgcArchives");
    l->addWidget(pgcArchives, 1);
    auto arc = [this](const char *name, const QString &caption, const char *gridName, common::ClientDataset *data,
                      QTableView *&g) {
        // Makes one archive tab with a grid filling it. The grid goes out through the reference
        // parameter, so the caller's member is set before the tab is returned, and one call fills
        // both members.
        QWidget *tab = page(pgcArchives, name, caption);
        g = grid(tab, gridName, data);
        (new QVBoxLayout(tab))->addWidget(g);
        return tab;
    };
    // Each grid is bound to its dataset right here. actViewArchivesExecute repeats some of these
    // pairs, so a changed pairing has to be changed there too.
    tsMonth1 = arc("tsMonth1", QStringLiteral("Месячный архив №1"), "dbgMonArc1", &DM->mtMonArc1, dbgMonArc1);
    tsMonth2 = arc("tsMonth2", QStringLiteral("Месячный архив №2"), "dbgMonArc2", &DM->mtMonArc2, dbgMonArc2);
    tsIntervalArchiv = arc("tsIntervalArchiv", QStringLiteral("Интервальный архив"), "dbgIntArc", &DM->mtIntervalArc,
                           dbgIntArc);
    tsEventArc = arc("tsEventArc", QStringLiteral("Архив событий"), "dbgEventsArc", &DM->mtEventArc, dbgEventsArc);
    tsAudit = arc("tsAudit", QStringLiteral("Архив изменений"), "dbgAudit", &DM->mtIzmen, dbgAudit);
    tsDailyArchiv = arc("tsDailyArchiv", QStringLiteral("Суточный архив"), "dbgDailyArc", &DM->mtDailyArc, dbgDailyArc);
    tsIntervalEK270 = arc("tsIntervalEK270", QStringLiteral("EK270: dP, Tокр."), "dbgInt270", &DM->mtInt270, dbgInt270);
    ts290 = arc("ts290", QStringLiteral("Доп. параметры инт."), "dbgd290", &DM->mt290, dbgd290);
    ts280 = arc("ts280", QStringLiteral("Доп. параметры сут."), "dbgd280", &DM->mt280, dbgd280);
    return p;
}

QWidget *TFrmLis200::buildJournalsPage()
{
    QWidget *p = page(pgcUchet, "tsJournal", QStringLiteral("Журналы"));
    pgcJournals = named(new QTabWidget(p), "pgcJournals");
    (new QVBoxLayout(p))->addWidget(pgcJournals);
    tsGasFeature = page(pgcJournals, "tsGasFeature", QStringLiteral("Параметры газа"));
    // No dataset is given, so the grid has neither model nor columns until it is bound. The same
    // holds for the limits grid below.
    dbgGasFeature = grid(tsGasFeature, "dbgGasFeature", nullptr);
    (new QVBoxLayout(tsGasFeature))->addWidget(dbgGasFeature);
    tsAlarmWarnLimits = page(pgcJournals, "tsAlarmWarnLimits", QStringLiteral("Границы трев. и предупр."));
    dbgAlarmWarnLimits = grid(tsAlarmWarnLimits, "dbgAlarmWarnLimits", nullptr);
    (new QVBoxLayout(tsAlarmWarnLimits))->addWidget(dbgAlarmWarnLimits);
    return p;
}

QWidget *TFrmLis200::buildResearchPage()
{
    QWidget *p = page(pgcUchet, "tsResearch", QStringLiteral("tsResearch"));
    mmoLogMemo = named(new QPlainTextEdit(p), "mmoLogMemo");
    mmoLogMemo->setReadOnly(true);
    // Past 5000 lines the oldest are dropped from the top, which bounds the memory of a long log.
    // Read-only stops typing by the user; text set from code still goes in.
    mmoLogMemo->setMaximumBlockCount(5000);
    mmoLogMemo->setPlainText(QStringLiteral("LogMemo"));
    (new QVBoxLayout(p))->addWidget(mmoLogMemo);
    return p;
}

}  // namespace quorvel::analysis::gui
