/*
 * Builds and runs the analysis program's main window: an object tree on the left, four family
 * frames sharing the right side, and a filter that decides what the tree is filled with. Actions
 * do no work of their own; each looks up a handler by name when triggered, and the EventFor
 * methods put the handlers of one frame in place. A change of the tree selection starts a short
 * timer, and its end shows the frame that belongs to the node. Connecting to a database, messages
 * from the window bus and the filter buttons lead to a new fill of the tree.
 */
#include "analysis/gui/DataAnForm.h"

#include "analysis/AnalizUtils.h"
#include "analysis/gui/FamilyFrames.h"
#include "analysis/gui/FindInTree.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/Lis200ProgramActions.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "analysis/gui/RiriziFrame.h"
#include "analysis/gui/RiriziTree.h"
#include "analysis/gui/SettingForm.h"
#include "common/DbConnect.h"
#include "common/GasDay.h"
#include "common/GasTreeFill.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/ServiceFoldersWait.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace quorvel::analysis::gui {

using common::TreeItem;

namespace {

constexpr quint32 kThemeColour = 7559487;

// One row of the action table. The texts are UTF-8 and the name becomes the object name, under
// which the action is later found.
struct ActionDef {
    const char *name;
    const char *category;
    const char *caption;
    const char *shortcut;  // several separated by '|'
    bool hidden = false;
};

// The names tie this table to the lists of bound actions, the glyphs, the menus and the tool bar,
// so a renamed entry must be renamed there too. A name may occur once: a second entry would take
// the place of the first in m_actions.
const ActionDef kActions[] = {
    {"actSettings", "Настройка", "&Настройки…", ""},
    {"actEditCopyCaption", "Правка", "Копировать надпись", "Shift+Alt+C"},
    {"actEditCopy", "Правка", "Копировать", "Ctrl+C"},
    {"actEditCopyAll", "Правка", "Копировать все", ""},
    {"actEditSelectAll", "Правка", "Выбрать все", "Ctrl+A", true},
    {"actEditColumnsTuning", "Правка", "Колонки…", ""},
    {"actFileExit", "Файл", "Выход", "F10"},
    {"actNodeFind", "Узел", "Найти…", "Ctrl+F"},
    {"actViewCustomer", "Данные", "Потребитель", "Ctrl+Alt+C"},
    {"actViewDevice", "Данные", "Прибор", "Ctrl+D"},
    {"actViewConsumption", "Данные", "Потребление", "Ctrl+Shift+C"},
    {"actViewActualCounters", "Данные", "Актуальные счетчики", "Ctrl+Alt+A"},
    {"actViewMonthCounters", "Данные", "Месячные счетчики", "Ctrl+M"},
    {"actViewArchives", "Данные", "Архивы", "Ctrl+Shift+A"},
    {"actViewJournal", "Данные", "Журналы", "Ctrl+J", true},
    {"actTreeFoldNearestConsumer", "Свернуть", "Ближайший", ""},
    {"actTreeFoldBranch", "Свернуть", "Ветвь", ""},
    {"actTreeFoldAll", "Свернуть", "Все", "Ctrl+Alt+U"},
    {"actTreeUnfoldNearestConsumer", "Развернуть", "Ближайший", ""},
    {"actTreeUnfoldBranch", "Развернуть", "Ветвь", ""},
    {"actTreeUnfoldAll", "Развернуть", "Все", "Ctrl+U"},
    {"actReportForNode", "Отчёт", "По прибору", "Ctrl+R"},
    {"actReportForSample", "Отчёт", "По выборке", "Ctrl+S"},
    {"actReportGridExport", "Отчёт", "Экспорт таблицы в файл", "Ctrl+E"},
    {"actNodeCreateCust", "Узел", "Новый &потребитель", ""},
    {"actNodeCreateVirt", "Узел", "Новый &виртуальный", ""},
    {"actNodeSubordinate", "Узел", "Подчинить", "Ctrl+Shift+S|F2"},
    {"actNodeDelete", "Узел", "Удалить", "Shift+Del"},
    {"actNodeSubordinateToTopLevel", "Узел", "На верхний уровень", "Ctrl+PgUp"},
    {"actNodeClear", "Узел", "Удалить подчиненные", ""},
    {"actNodeDeleteAll", "Узел", "Удалить все", ""},
    {"actNodeProperties", "Узел", "Свойства", "Ctrl+P"},
    {"actReadData", "Сервис", "Считать данные", ""},
    {"actProcessData", "Сервис", "&Обработать данные", ""},
    {"actTransportExport", "Перенос данных", "Экспорт в ТФ", "Ctrl+Shift+E"},
    {"actTransportImport", "Перенос данных", "Импорт из ТФ", "Ctrl+Shift+I"},
    {"actCalc", "Сервис", "Калькулятор", ""},
    {"actHelpContents", "Справка", "Руководство пользователя", "F11"},
    {"actManualPDF", "Справка", "Руководство пользователя (брошюра)", ""},
    {"actHelpModemTuning", "Справка", "Инструкция по настройке модемов", ""},
    {"actHelpAbout", "Справка", "О программе", "F12"},
    {"actToolbarsGraphic", "Панели инструментов", "График", ""},
    {"actToolbarsAlarms", "Панели инструментов", "Ошибки", ""},
    {"actFileOpenLocalDB", "Открыть БД", "Локальная БД", ""},
    {"actFileOpenServerFB", "Открыть БД", "Серверная БД", ""},
    {"actFileOpenArbitraryDB", "Открыть БД", "Произвольная БД", "", true},
    {"actMigrate", "Перенос данных", "Миграция из старых БД", ""},
    {"actCompressLocalDB", "Сервис", "Сжать локальную БД", ""},
    {"actNodeSubordinateToNew", "Узел", "Подчинить новому", ""},
    {"actSurfingEnter", "Surfing", "actSurfingEnter", ""},
    {"actSurfingEsc", "Surfing", "actSurfingEsc", "Esc"},
    {"actSurfingLeft", "Surfing", "actSurfingLeft", "Left"},
    {"actSurfingRight", "Surfing", "actSurfingRight", "Right"},
    {"actSurfingCtrlLeft", "Surfing", "actSurfingCtrlLeft", "Ctrl+Left"},
    {"actSurfingCtrlRight", "Surfing", "actSurfingCtrlRight", "Ctrl+Right"},
    {"actLaunchAUP", "Сервис", "Автообработчик", ""},
};

// The actions bound to the LIS-200 frame, in binding order.
const char *const kLis200Bound[] = {
    "actEditCopyCaption", "actEditCopy", "actEditCopyAll", "actEditSelectAll", "actEditColumnsTuning", "actFileExit",
    "actNodeFind", "actViewCustomer", "actViewDevice", "actViewConsumption", "actViewActualCounters",
    "actViewMonthCounters", "actViewArchives", "actViewJournal", "actTreeFoldNearestConsumer", "actTreeFoldBranch",
    "actTreeFoldAll", "actTreeUnfoldNearestConsumer", "actTreeUnfoldBranch", "actTreeUnfoldAll", "actReportForNode",
    "actReportForSample", "actReportGridExport", "actNodeCreateCust", "actNodeCreateVirt", "actNodeSubordinate",
    "actNodeDelete", "actNodeClear", "actNodeDeleteAll", "actNodeProperties", "actReadData", "actProcessData",
    "actTransportExport", "actTransportImport", "actCalc", "actHelpContents", "actHelpAbout", "actToolbarsGraphic",
    "actToolbarsAlarms", "actFileOpenLocalDB", "actFileOpenServerFB", "actFileOpenArbitraryDB", "actMigrate",
    "actNodeSubordinateToTopLevel", "actCompressLocalDB", "actNodeSubordinateToNew", "actSurfingEnter",
    "actSurfingEsc", "actSurfingLeft", "actSurfingRight", "actSurfingCtrlLeft", "actSurfingCtrlRight",
    "actHelpModemTuning", "actManualPDF", "actSettings", "actLaunchAUP"};

// The actions the Modbus and MMS frames take over.
const char *const kArchiveViewBound[] = {"actReportForNode", "actSettings",     "actEditCopyCaption", "actEditCopy",
                                         "actEditCopyAll",   "actViewCustomer", "actViewDevice",      "actViewArchives"};

QFrame *panel(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setAutoFillBackground(true);
    return f;
}

void colourFrame(QWidget *frame)
{
    common::SetColorTPanel(frame, kThemeColour);
    common::DeleteQuorvelRBevelEdges(frame);
}

// Waits in an event loop of its own, so painting, timers and bus messages go on. Slots of this
// window can therefore run before it returns, and a caller must not rely on the tree being
// unchanged afterwards. Zero or a negative time returns at once.
void wait(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// The order of the steps matters. createMenus looks up the actions that createActions made, and
// EventForLis200 needs both the LIS-200 frame and the data menu. The tree's signals are connected
// after the tree was cleared, and the window joins the bus last, when what a message handler uses
// exists.
TQuorvel_DataAnForm::TQuorvel_DataAnForm(TAnalysisSession &session, common::DbConnectPrompt &prompt, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_prompt(prompt)
{
    // 1.
    setObjectName(QStringLiteral("Quorvel_DataAnForm"));
    // A dynamic property that RememberTreeNode passes on and SetLastDeviceInTree compares with 0.
    setProperty("tag", -1);
    FOldStyle = windowFlags();
    setWindowTitle(kAnalysisTitle);
    setMinimumSize(1024, 710);
    // _Exit runs no destructors and no exit handlers and need not flush open streams, hence the
    // fflush before it. The function can be replaced by one that comes back, so the code that
    // calls it returns right afterwards.
    exitProcess = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Panel3 = panel(central, "Panel3");
    Panel3->setMinimumHeight(27);
    Panel3->setMaximumHeight(50);
    auto *top = new QHBoxLayout(Panel3);
    top->setContentsMargins(0, 0, 0, 0);
    ActionMainMenuBar1 = new QMenuBar(Panel3);
    ActionMainMenuBar1->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    ActionMainMenuBar1->setNativeMenuBar(false);
    ActionToolBar1 = new QToolBar(Panel3);
    ActionToolBar1->setObjectName(QStringLiteral("ActionToolBar1"));
    ActionToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ActionToolBar1->setIconSize(QSize(16, 16));
    // The right-aligned picture on its white panel; without a picture neither is shown.
    pnl1 = panel(Panel3, "pnl1");
    Image2 = new QLabel(pnl1);
    Image2->setObjectName(QStringLiteral("Image2"));
    (new QHBoxLayout(pnl1))->setContentsMargins(2, 0, 2, 0);
    pnl1->layout()->addWidget(Image2);
    // A label without a picture would leave an empty white strip at the end of the bar.
    pnl1->setVisible(!Image2->pixmap().isNull());
    top->addWidget(ActionMainMenuBar1);
    top->addSpacing(3);
    top->addWidget(ActionToolBar1, 1);
    top->addWidget(pnl1);
    outer->addWidget(Panel3);

    VertSplitter = new QSplitter(Qt::Horizontal, central);
    VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
    VertSplitter->setOpaqueResize(true);
    LeftPanel = panel(VertSplitter, "LeftPanel");
    LeftPanel->setMinimumWidth(150);
    LeftPanel->setMaximumWidth(300);
    auto *left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    pnlObjectsHeader = panel(LeftPanel, "pnlObjectsHeader");
    pnlObjectsHeader->setFixedHeight(15);
    auto *objects = new QLabel(QStringLiteral("Объекты"), pnlObjectsHeader);
    objects->setAlignment(Qt::AlignCenter);
    (new QHBoxLayout(pnlObjectsHeader))->setContentsMargins(0, 0, 0, 0);
    pnlObjectsHeader->layout()->addWidget(objects);
    tvTreeViewHeader = new common::gui::GasTreeWidget(LeftPanel);
    tvTreeViewHeader->setObjectName(QStringLiteral("tvTreeViewHeader"));
    tvTreeViewHeader->setRootIsDecorated(true);
    tvTreeViewHeader->setIndentation(19);
    // Long node texts scroll sideways instead of being cut.
    tvTreeViewHeader->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvTreeViewHeader->header()->setStretchLastSection(false);
    tvTreeViewHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(pnlObjectsHeader);
    left->addWidget(tvTreeViewHeader, 1);
    RightPanel = panel(VertSplitter, "RightPanel");
    auto *right = new QVBoxLayout(RightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    VertSplitter->addWidget(LeftPanel);
    VertSplitter->addWidget(RightPanel);
    VertSplitter->setStretchFactor(1, 1);
    outer->addWidget(VertSplitter, 1);

    pnlStatusBar = panel(central, "pnlStatusBar");
    pnlStatusBar->setFixedHeight(100);
    outer->addWidget(pnlStatusBar);
    pnlStatusBar->hide();
    setCentralWidget(central);

    // 2. The filter panel, in the analysis mode, with every family and kind chosen.
    StatusBarFiltr = new TPanelIntegratedDeviceFilter(pnlStatusBar);
    StatusBarFiltr->setObjectName(QStringLiteral("StatusBarFiltr"));
    StatusBarFiltr->setVisibleDevAndProt(TSetOfAll::all());
    StatusBarFiltr->setUseFilterInModule(TUseFilterInModule::ufDataAnalysis);
    // Removes the connections from the two buttons to the filter panel itself, so that a click
    // runs FilterButtonClick and not the panel's own handling as well.
    for (auto *b : {StatusBarFiltr->VisibleApplyFilter(), StatusBarFiltr->VisibleResetFilter()})
        QObject::disconnect(b, &common::TPanelSlidingVmd::clicked, StatusBarFiltr, nullptr);
    connect(StatusBarFiltr->VisibleApplyFilter(), &common::TPanelSlidingVmd::clicked, this,
            [this] { FilterButtonClick(true); });
    connect(StatusBarFiltr->VisibleResetFilter(), &common::TPanelSlidingVmd::clicked, this,
            [this] { FilterButtonClick(false); });
    StatusBarFiltr->LocationFilterInWindow(true, 13, 1);
    StatusBarFiltr->RunFilterForAnalysis();
    StatusBarFiltr->ResetFilter();

    createActions();
    createMenus();

    // 3.-5. The family frames.
    FrameLis200 = new TFrmLis200(m_session, RightPanel);
    FrameModBus = new TFrmModBus(m_session, RightPanel);
    FrameMMS = new TFrmMMS(m_session, RightPanel);
    FrameRirizi = new TFrmRirizi(RightPanel);
    FrameRirizi->pnlDataHeader->setText(QStringLiteral("Данные Ririzi"));
    for (TFamilyFrame *f : std::initializer_list<TFamilyFrame *>{FrameLis200, FrameModBus, FrameMMS, FrameRirizi}) {
        right->addWidget(f);
        f->hide();
        colourFrame(f);
    }
    EventForLis200();

    // 7. Hints: category > caption without ampersands.
    for (QAction *a : m_actionList)
        a->setToolTip(a->property("category").toString() + QStringLiteral(" > ") + a->text().remove(QLatin1Char('&')));

    // 8. The settings dialog.
    SettingForm = new TSettingForm(&m_session.IBDatabase1, &m_session.Login, &m_prompt, this);

    // 9.
    tree().clear();
    oldSelectedNode = nullptr;
    tree().compare = CompareTreeNodes;
    // The milliseconds a selection has to rest before its frame is shown; scheduleTreeChange reads
    // the value at each change, and INT_MAX turns the handling off.
    tree().setChangeDelay(200);
    tvTreeViewHeader->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    m_changeTimer = new QTimer(this);
    m_changeTimer->setObjectName(QStringLiteral("tmrTreeChange"));
    m_changeTimer->setSingleShot(true);
    connect(m_changeTimer, &QTimer::timeout, this, [this] { tvTreeViewHeaderChange(tree().selected()); });
    connect(tvTreeViewHeader, &QTreeWidget::currentItemChanged, this, [this] { scheduleTreeChange(); });
    // While the LIS-200 events are in force that frame answers the context menu request itself.
    // Otherwise the window's own menu opens at the clicked point, provided pabUchetMenuPopup
    // allows it.
    connect(tvTreeViewHeader, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (m_lis200TreeEvents && FrameLis200)
            return FrameLis200->Lis200_tvTreeViewHeaderContextPopup();
        if (pabUchetMenuPopup())
            pabUchetMenu->popup(tvTreeViewHeader->viewport()->mapToGlobal(at));
    });

    // 10.
    common::SetCommandsEnabled(false, {action("actReportForNode"), action("actReportForSample"),
                                       action("actNodeCreateVirt"), action("actNodeSubordinate"),
                                       action("actNodeDelete"), action("actNodeProperties"),
                                       action("actToolbarsGraphic"), action("actToolbarsAlarms")});
    // 11.-13. The calculator of the desktop.
    m_windowsFolder = QStringLiteral("/usr/bin");
    const bool calculator = !DesktopCalculator().isEmpty();
    action("actCalc")->setEnabled(calculator);
    // 14.
    common::QuorvelIniDeleteSection(QStringLiteral("LastInterval"));
    common::QuorvelIniDeleteSection(QStringLiteral("LastPosition"));
    // 15.
    colourFrame(central);
    pnl1->setStyleSheet(QStringLiteral("background: white;"));

    // Without a bus window the program still works, it only receives no messages. The queued
    // connection lets the handler start from the event loop, after the delivery of the message is
    // over, which matters because a handler may refill the whole tree and open dialogs.
    m_bus = common::RegisterWindowOnBus(this, kAnalysisWindowClass);
    if (m_bus)
        connect(m_bus, &platform::BusWindow::messageReceived, this,
                [this](int code, qint64, qint64) { onBusMessage(code); }, Qt::QueuedConnection);
}

TQuorvel_DataAnForm::~TQuorvel_DataAnForm()
{
    // The tree is emptied here because the frames and the tree widget are children of this window
    // and still exist now; the base class destroys them after this body.
    m_changeTimer->stop();
    tree().releaseObjects();
    tree().clear();
}

common::GasTreeView &TQuorvel_DataAnForm::tree()
{
    return tvTreeViewHeader->tree();
}

// Makes the actions of the table and files each one under its name in m_actions and, in table
// order, in m_actionList. It must run before anything that calls action().
void TQuorvel_DataAnForm::createActions()
{
    for (const ActionDef &d : kActions) {
        auto *a = new QAction(QString::fromUtf8(d.caption), this);
        a->setObjectName(QLatin1String(d.name));
        a->setProperty("category", QString::fromUtf8(d.category));
        QList<QKeySequence> keys;
        // "Ctrl+Shift+S|F2" gives two key sequences. An empty text gives none, because empty parts
        // are skipped, and the action then has no shortcut.
        for (const QString &k : QString::fromUtf8(d.shortcut).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            keys << QKeySequence(k);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setVisible(!d.hidden);
        const QString name = a->objectName();
        // The handler is looked up at each trigger, so rebinding takes effect without new
        // connections, and an action with no binding does nothing. The handler is called through a
        // copy: it stays alive even if its own work rebinds the same name, as a change of frame
        // can do.
        connect(a, &QAction::triggered, this, [this, name] {
            if (auto h = m_bindings.value(name))
                h();
        });
        // Adding the action to the window makes its shortcut work even when no menu or tool bar
        // holds it, as with actViewActualCounters.
        addAction(a);
        m_actions.insert(name, a);
        m_actionList << a;
    }
    // While enabled, the window-wide shortcuts on Esc, Left and Right would take these keys away
    // from the widget that has the focus.
    for (const char *n : {"actSurfingEnter", "actSurfingEsc", "actSurfingLeft", "actSurfingRight"})
        action(QLatin1String(n))->setEnabled(false);
    // Glyphs of the tool bar.
    const std::pair<const char *, QStyle::StandardPixmap> glyphs[] = {
        {"actTreeUnfoldAll", QStyle::SP_ArrowDown},
        {"actTreeFoldAll", QStyle::SP_ArrowUp},
        {"actReportForNode", QStyle::SP_FileDialogDetailedView},
        {"actReportForSample", QStyle::SP_FileDialogListView},
        {"actNodeFind", QStyle::SP_FileDialogContentsView},
        {"actNodeCreateCust", QStyle::SP_FileDialogNewFolder},
        {"actNodeSubordinate", QStyle::SP_ArrowRight},
        {"actNodeDelete", QStyle::SP_TrashIcon},
        {"actNodeProperties", QStyle::SP_FileDialogInfoView},
        {"actToolbarsGraphic", QStyle::SP_DesktopIcon},
        {"actToolbarsAlarms", QStyle::SP_MessageBoxWarning},
        {"actReadData", QStyle::SP_DriveNetIcon},
        {"actLaunchAUP", QStyle::SP_MediaPlay},
        {"actProcessData", QStyle::SP_BrowserReload},
        {"actTransportExport", QStyle::SP_DialogSaveButton},
        {"actCalc", QStyle::SP_ComputerIcon},
        {"actTransportImport", QStyle::SP_DialogOpenButton},
        {"actSettings", QStyle::SP_FileDialogStart},
        {"actFileOpenLocalDB", QStyle::SP_DriveHDIcon},
        {"actFileOpenServerFB", QStyle::SP_DriveNetIcon},
        {"actHelpAbout", QStyle::SP_MessageBoxInformation},
        {"actFileExit", QStyle::SP_DialogCloseButton},
    };
    for (const auto &[n, pixmap] : glyphs)
        action(QLatin1String(n))->setIcon(style()->standardIcon(pixmap));
}

void TQuorvel_DataAnForm::createMenus()
{
    auto a = [this](const char *n) { return action(QLatin1String(n)); };
    QMenu *file = ActionMainMenuBar1->addMenu(QStringLiteral("Файл"));
    QMenu *open = file->addMenu(QStringLiteral("Открытая БД"));
    open->addActions({a("actFileOpenLocalDB"), a("actFileOpenServerFB")});
    file->addAction(a("actFileExit"));

    QMenu *node = ActionMainMenuBar1->addMenu(QStringLiteral("Узел"));
    node->addAction(a("actNodeFind"));
    node->addSeparator();
    node->addAction(a("actNodeCreateCust"));
    node->addSeparator();
    node->addActions({a("actNodeSubordinate"), a("actNodeSubordinateToTopLevel"), a("actNodeSubordinateToNew")});
    node->addSeparator();
    node->addAction(a("actNodeDelete"));
    // A separate item, since its caption differs from that of actNodeClear. It forwards the click
    // to the action and copies the enabled state whenever the action changes. Nothing else
    // follows: a new text or visibility of the action does not reach this item.
    auto *clear = node->addAction(QStringLiteral("Удалить подчинённые"));
    clear->setObjectName(QStringLiteral("miNodeClear"));
    connect(clear, &QAction::triggered, a("actNodeClear"), &QAction::trigger);
    connect(a("actNodeClear"), &QAction::changed, clear, [clear, src = a("actNodeClear")] {
        clear->setEnabled(src->isEnabled());
    });
    node->addAction(a("actNodeDeleteAll"));
    node->addSeparator();
    node->addAction(a("actNodeProperties"));

    QMenu *report = ActionMainMenuBar1->addMenu(QStringLiteral("Отчёт"));
    report->addActions({a("actReportForNode"), a("actReportGridExport")});
    auto *sample = report->addAction(QStringLiteral("По выборке (&Lis200)"));
    sample->setObjectName(QStringLiteral("miReportForSample"));
    connect(sample, &QAction::triggered, a("actReportForSample"), &QAction::trigger);
    connect(a("actReportForSample"), &QAction::changed, sample, [sample, src = a("actReportForSample")] {
        sample->setEnabled(src->isEnabled());
    });

    QMenu *service = ActionMainMenuBar1->addMenu(QStringLiteral("Сервис"));
    service->addActions({a("actReadData"), a("actProcessData")});
    QMenu *transfer = service->addMenu(QStringLiteral("Перенос данных"));
    transfer->addActions({a("actTransportExport"), a("actTransportImport")});
    service->addActions({a("actCalc"), a("actLaunchAUP"), a("actCompressLocalDB")});

    QMenu *view = ActionMainMenuBar1->addMenu(QStringLiteral("Вид"));
    mnuViewData = view->addMenu(QStringLiteral("Данные"));
    mnuViewData->setObjectName(QStringLiteral("mnuViewData"));
    mnuViewData->addActions({a("actViewCustomer"), a("actViewDevice"), a("actViewConsumption"),
                             a("actViewMonthCounters"), a("actViewArchives"), a("actViewJournal")});
    view->addSeparator();
    QMenu *unfold = view->addMenu(QStringLiteral("Развернуть"));
    unfold->addActions({a("actTreeUnfoldNearestConsumer"), a("actTreeUnfoldBranch"), a("actTreeUnfoldAll")});
    QMenu *fold = view->addMenu(QStringLiteral("Свернуть"));
    fold->addActions({a("actTreeFoldNearestConsumer"), a("actTreeFoldBranch"), a("actTreeFoldAll")});

    ActionMainMenuBar1->addMenu(QStringLiteral("Настройка"))->addAction(a("actSettings"));
    QMenu *help = ActionMainMenuBar1->addMenu(QStringLiteral("Справка"));
    help->addAction(a("actHelpContents"));
    help->addSeparator();
    help->addAction(a("actHelpAbout"));

    const char *const bar[] = {"-", "actTreeUnfoldAll", "actTreeFoldAll", "-", "actReportForNode",
                               "actReportForSample", "-", "actNodeFind", "actNodeCreateCust", "actNodeSubordinate",
                               "actNodeDelete", "actNodeProperties", "-", "actToolbarsGraphic", "actToolbarsAlarms",
                               "-", "actReadData", "actLaunchAUP", "actProcessData", "actTransportExport", "actCalc",
                               "actTransportImport", "-", "actSettings", "-", "actFileOpenLocalDB",
                               "actFileOpenServerFB"};
    // A dash stands for a separator. The cast to void gives both branches of the conditional the
    // same type.
    for (const char *n : bar)
        n[0] == '-' ? (void)ActionToolBar1->addSeparator() : ActionToolBar1->addAction(a(n));

    pabUchetMenu = new QMenu(this);
    pabUchetMenu->setObjectName(QStringLiteral("pabUchetMenu"));
    // Without a caption the shared action itself goes into the menu, so a change of its text or
    // visibility shows here and in the main menu alike. With a caption a new action owned by the
    // menu stands in, which forwards its click and follows the enabled state of the source.
    auto item = [this](const char *name, QAction *source, const QString &caption = {}) {
        QAction *i = source;
        if (!caption.isEmpty()) {
            i = new QAction(caption, pabUchetMenu);
            connect(i, &QAction::triggered, source, &QAction::trigger);
            connect(source, &QAction::changed, i, [i, source] { i->setEnabled(source->isEnabled()); });
        }
        i->setProperty("menuItemName", QLatin1String(name));
        pabUchetMenu->addAction(i);
    };
    item("pmFindNode", a("actNodeFind"));
    item("NReport", a("actReportForNode"), QStringLiteral("Отчет по прибору"));
    pabUchetMenu->addSeparator();
    item("pmCreateCustomer", a("actNodeCreateCust"));
    item("pmSubordinate", a("actNodeSubordinate"));
    item("pmSubordToNew", a("actNodeSubordinateToNew"));
    item("pmSubordTop", a("actNodeSubordinateToTopLevel"));
    item("pmDeleteNode", a("actNodeDelete"));
    item("pmDeleteChildren", a("actNodeClear"), QStringLiteral("Удалить подчинённые"));
    item("pmNodeProperties", a("actNodeProperties"));
    pabUchetMenu->addSeparator();
    item("pmEditCopy", a("actEditCopy"));
    item("NCopyAll", a("actEditCopyAll"));
    item("NCopyText", a("actEditCopyCaption"));
    item("pmEditSelectAll", a("actEditSelectAll"));
    item("pmColumns", a("actEditColumnsTuning"));
    pabUchetMenu->addSeparator();
    QMenu *pmUnfold = pabUchetMenu->addMenu(QStringLiteral("Развернуть"));
    pmUnfold->addActions({a("actTreeUnfoldNearestConsumer"), a("actTreeUnfoldBranch"), a("actTreeUnfoldAll")});
    QMenu *pmFold = pabUchetMenu->addMenu(QStringLiteral("Свернуть"));
    pmFold->addActions({a("actTreeFoldNearestConsumer"), a("actTreeFoldBranch"), a("actTreeFoldAll")});
}

// Fetches the frame's handler once, at the time of binding, and replaces whatever was bound under
// the name before.
void TQuorvel_DataAnForm::bindAction(const QString &name, TFamilyFrame *frame)
{
    m_bindings.insert(name, frame->Handler(name));
}

// Works by position in the data menu: 1 is the device, 2 the consumption, 3 the month counters and
// 5 the journal. A change of the order in createMenus must be repeated here. The items are the
// actions themselves, so text and visibility change wherever the action appears; a long list also
// shows actViewJournal, which the table starts hidden.
void TQuorvel_DataAnForm::setViewDataMenu(const QString &position1, bool longList)
{
    const QList<QAction *> items = mnuViewData->actions();
    items.at(1)->setText(position1);
    for (int i : {2, 3, 5})
        items.at(i)->setVisible(longList);
}

// May be called again while already in force, as tvTreeViewHeaderChange does: the bindings are
// overwritten by equal ones, and Qt does not install the same event filter twice.
void TQuorvel_DataAnForm::EventForLis200()
{
    for (const char *n : kLis200Bound)
        bindAction(QLatin1String(n), FrameLis200);
    m_lis200TreeEvents = true;
    tvTreeViewHeader->installEventFilter(FrameLis200);
    setViewDataMenu(QStringLiteral("Прибор"), true);
}

// Rebinds eight actions; the others keep the handlers they had, so tree and node commands bound by
// EventForLis200 still run in the LIS-200 frame. The event filter must go, or that frame would
// continue to see the tree's events.
void TQuorvel_DataAnForm::EventForModBus()
{
    for (const char *n : kArchiveViewBound)
        bindAction(QLatin1String(n), FrameModBus);
    m_lis200TreeEvents = false;
    tvTreeViewHeader->removeEventFilter(FrameLis200);
    setViewDataMenu(QStringLiteral("Счётчик Qsonic"), false);
    action("actViewArchives")->setEnabled(true);
}

// Takes over the same eight actions as the Modbus frame, but keeps the plain device caption in the
// data menu.
void TQuorvel_DataAnForm::EventForMMS()
{
    for (const char *n : kArchiveViewBound)
        bindAction(QLatin1String(n), FrameMMS);
    m_lis200TreeEvents = false;
    tvTreeViewHeader->removeEventFilter(FrameLis200);
    setViewDataMenu(QStringLiteral("Прибор"), false);
    action("actViewArchives")->setEnabled(true);
}

// Changes the report action alone. The other bindings, the event filter and the data menu stay as
// the family shown before left them.
void TQuorvel_DataAnForm::EventForRirizi()
{
    bindAction(QStringLiteral("actReportForNode"), FrameRirizi);
}

void TQuorvel_DataAnForm::HideAllFrame()
{
    for (QWidget *f : std::initializer_list<QWidget *>{FrameRirizi, FrameLis200, FrameModBus, FrameMMS})
        if (f)
            f->hide();
}

bool TQuorvel_DataAnForm::AllFramesHidden() const
{
    // isHidden tells whether the frame itself was hidden. isVisible would also be false for a
    // chosen frame while the main window is not on the screen, and the LIS-200 frame would then be
    // put in its place.
    for (QWidget *f : std::initializer_list<QWidget *>{FrameLis200, FrameModBus, FrameMMS, FrameRirizi})
        if (f && !f->isHidden())
            return false;
    return true;
}

QTime TQuorvel_DataAnForm::GasDayStart()
{
    return analysis::GasDayStart(m_session.IBDatabase1, tree());
}

void TQuorvel_DataAnForm::DragConstraint_Quorvel_Tree(const TreeItem *aTargetNode, const TreeItem *aSourceNode,
                                                      bool &aDropBanned)
{
    aDropBanned = DropBanned(m_session.IBDatabase1, aTargetNode, aSourceNode);
}

// Prepares the menu for the selected node and tells whether to open it. For a protocol node
// nothing is prepared and the answer is whether the menu is open already, so a closed menu stays
// closed.
bool TQuorvel_DataAnForm::pabUchetMenuPopup()
{
    const TreeItem *node = tree().selected();
    if (common::IsGasProtocol(node))
        return pabUchetMenu->isVisible();
    for (QAction *i : pabUchetMenu->actions())
        i->setVisible(true);
    QString caption = QStringLiteral("Свойства");
    if (common::IsConsumerNode(node))
        caption += QStringLiteral(" потребителя");
    else if (common::IsDeviceNode(node))
        caption += QStringLiteral(" прибора");
    action("actNodeProperties")->setText(caption);
    // The loop above has shown this action along with the others; it has to be hidden again after
    // it.
    action("actEditSelectAll")->setVisible(false);
    return true;
}

void TQuorvel_DataAnForm::ApplicationEvents1Exception(const std::exception &e)
{
    if (dynamic_cast<const common::EDateTimeError *>(&e)) {
        common::ShowMessagePos(QStringLiteral("Ввод некорректной даты."), -1, -1);
        return;
    }
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
}

void TQuorvel_DataAnForm::keyPressEvent(QKeyEvent *event)
{
    // Enter in one of the two archive date fields first sends a Right key press to that field. The
    // event itself is then passed on as usual, so the base class still sees the Enter.
    QWidget *focus = QApplication::focusWidget();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && FrameLis200 &&
        (focus == FrameLis200->dtpArcDate1 || focus == FrameLis200->dtpArcDate2)) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(focus, &right);
    }
    QMainWindow::keyPressEvent(event);
}

// ---- Geometry and closing.

void TQuorvel_DataAnForm::showEvent(QShowEvent *event)
{
    // A window that is hidden and shown again keeps the place and size the user gave it, since the
    // stored geometry is applied on the first show and not later.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

void TQuorvel_DataAnForm::FormShow()
{
    // The stored layout is a convenience: when reading it throws, the window opens with the size
    // and place it has by then.
    try {
        QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // A missing or non-numeric entry gives the default, so a damaged settings file cannot
        // bring a size of zero.
        auto number = [](const QString &key, int def) {
            bool ok = false;
            const int v = common::Quorvel_INIRead(QStringLiteral("Interface"), key, QString::number(def)).trimmed().toInt(&ok);
            return ok ? v : def;
        };
        // With a minimum of 1024 and a work area 1920 wide, a stored 3000 becomes 1920 and a
        // stored 500 becomes 1024. The inner max keeps the upper bound from falling below the
        // lower one on a smaller screen, where std::clamp would be undefined.
        const int w = std::clamp(number(QStringLiteral("MainFormWidth"), minimumWidth()), minimumWidth(),
                                 std::max(minimumWidth(), work.width()));
        const int h = std::clamp(number(QStringLiteral("MainFormHeight"), minimumHeight()), minimumHeight(),
                                 std::max(minimumHeight(), work.height()));
        // Clamped to the work area's edges, so that a window kept on another screen stays there.
        const int l = std::clamp(number(QStringLiteral("MainFormLeft"), work.left()), work.left(),
                                 std::max(work.left(), work.right() + 1 - w));
        // QRect::bottom() is the last row inside the area, hence the 1. With rows 0 to 1079 and a
        // height of 900 the largest top is 1079 + 1 - 900 = 180, so a stored 400 becomes 180 and
        // the lower edge stays on the screen.
        const int t = std::clamp(number(QStringLiteral("MainFormTop"), work.top()), work.top(),
                                 std::max(work.top(), work.bottom() + 1 - h));
        resize(w, h);
        move(l, t);
        // The tree panel shows the service folders whole, whatever width was kept.
        const int treeWidth = std::clamp(number(QStringLiteral("TreePanelWidth"), 100),
                                         std::max(LeftPanel->minimumWidth(), TreeWidthForServiceFolders()),
                                         LeftPanel->maximumWidth());
        // From here on the splitter cannot be dragged narrower than the service folders need, as
        // far as the panel's maximum width permits.
        LeftPanel->setMinimumWidth(std::min(TreeWidthForServiceFolders(), LeftPanel->maximumWidth()));
        VertSplitter->setSizes({treeWidth, std::max(0, w - treeWidth)});
        // WMActivate compares this path with the configured one; without it the first activation
        // would connect once more to the database that is already open.
        m_lastOpenedPath = m_session.IBDatabase1.databaseName();
    } catch (const std::exception &) {
    }
}

// Adds up what a row needs besides its text: indentation, icon, margins, the frame on both sides
// and the scroll bar. Measuring in bold gives the room a bold caption takes.
int TQuorvel_DataAnForm::TreeWidthForServiceFolders() const
{
    QFont bold = tvTreeViewHeader->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int indent = tvTreeViewHeader->indentation();
    // The folder on the top level, the two below it one step in.
    const int text = std::max({fm.horizontalAdvance(QStringLiteral("Неразобранные")),
                               indent + fm.horizontalAdvance(QStringLiteral("Импортированные")),
                               indent + fm.horizontalAdvance(QStringLiteral("Обработанные"))});
    const QStyle *style = tvTreeViewHeader->style();
    const int icon = tvTreeViewHeader->iconSize().isValid() ? tvTreeViewHeader->iconSize().width()
                                                             : style->pixelMetric(QStyle::PM_SmallIconSize);
    const int margins = 4 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tvTreeViewHeader) + 1);
    return indent + icon + text + margins + 2 * tvTreeViewHeader->frameWidth() +
           style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tvTreeViewHeader);
}

void TQuorvel_DataAnForm::closeEvent(QCloseEvent *event)
{
    // Closing waits while a filter refresh runs.
    if (!StatusBarFiltr->VisibleApplyFilter()->isEnabled() || !StatusBarFiltr->VisibleResetFilter()->isEnabled()) {
        event->ignore();
        return;
    }
    // Several close events may arrive, but the settings are written once. ConnectToDatabase also
    // reads the flag and leaves the stored choice of database alone after closing.
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QMainWindow::closeEvent(event);
}

void TQuorvel_DataAnForm::FormClose()
{
    try {
        FrameModBus->pgcUchet->setCurrentIndex(3);
        const QString s = QStringLiteral("Interface");
        // x() and y() include the window frame as move() does, while width() and height() leave it
        // out as resize() does. FormShow can therefore restore these values without any
        // correction.
        common::Quorvel_INIWrite(s, QStringLiteral("MainFormTop"), QString::number(y()));
        common::Quorvel_INIWrite(s, QStringLiteral("MainFormLeft"), QString::number(x()));
        common::Quorvel_INIWrite(s, QStringLiteral("MainFormWidth"), QString::number(width()));
        common::Quorvel_INIWrite(s, QStringLiteral("MainFormHeight"), QString::number(height()));
        common::Quorvel_INIWrite(s, QStringLiteral("TreePanelWidth"), QString::number(LeftPanel->width()));
        common::Quorvel_INIWrite(s, QStringLiteral("IntBottomPanelHeight"), QStringLiteral("1"));
    } catch (const std::exception &) {
    }
    common::WriteToLogMemo({}, nullptr);
}

void TQuorvel_DataAnForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}

// ---- Object tree.

void TQuorvel_DataAnForm::RememberTreeNode(const QString &index, const QString &indexType, const QString &indexText)
{
    analysis::RememberTreeNode(property("tag").toInt(), index, indexType, indexText);
}

void TQuorvel_DataAnForm::DataAnaliz_Quorvel_Tree(bool)
{
    common::GasTreeView &t = tree();
    t.FillingUchetTree = true;
    // Filling moves the current item many times. With this delay scheduleTreeChange returns at
    // once, so no node is handled while the tree is being built.
    t.setChangeDelay(INT_MAX);
    // The page open before the fill is chosen again at the end, provided its tab is still visible
    // and both the tree and the right side can be used.
    const int page = FrameLis200->pgcUchet->currentIndex();
    // Runs after success and before an exception is passed on. Without it a failed fill would
    // leave the delay at INT_MAX, and the tree would no longer react to a selection.
    auto finish = [&] {
        t.setChangeDelay(200);
        t.setTag(-1);
        t.FillingUchetTree = false;
        setWindowTitle(AnalysisWindowCaption());
        if (m_bus)
            m_bus->setCaption(windowTitle());
    };
    try {
        common::WriteToLogMemo(QStringLiteral("before FillQuorvel_Tree"));
        common::GasTreeFillHooks hooks;
        hooks.deviceFilter = StatusBarFiltr;
        hooks.archiveDatabases = &m_session.ArchiveViews;
        hooks.mainFormCaption = windowTitle();
        // A selection made just before the fill may still be waiting; its handling must not start
        // on a tree whose nodes are being replaced.
        m_changeTimer->stop();
        common::FillGasTreeFromDB(m_session.IBDatabase1, t, common::TNodeDeviceType::ndtAll, hooks);
        // The pointer belongs to the tree as it was before the fill, and tvTreeViewHeaderChange
        // would follow it to look at the old node's children.
        oldSelectedNode = nullptr;
        common::WriteToLogMemo(QStringLiteral("after FillQuorvel_Tree"));
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (page >= 0 && RightPanel->isEnabled() && FrameLis200->pgcUchet->isTabVisible(page) && tvTreeViewHeader->isVisible())
        FrameLis200->pgcUchet->setCurrentIndex(page);
}

// Starting a running single-shot timer begins its time anew. With a delay of 200, selections at 0,
// 100 and 150 ms lead to one handling at 350 ms, so holding an arrow key does not load each node
// passed.
void TQuorvel_DataAnForm::scheduleTreeChange()
{
    if (tree().changeDelay() == INT_MAX)
        return;
    m_changeTimer->start(tree().changeDelay());
}

// Gives a device one chance per family: the family must be chosen in the filter and its frame must
// have set AddProtocolNode. A node that already has children is left alone, which keeps repeated
// calls from adding the protocols twice.
void TQuorvel_DataAnForm::AddDeviceProtocolNodes(TreeItem *node)
{
    if (!node || node->hasChildren())
        return;
    const std::pair<const char *, TFamilyFrame *> families[] = {
        {"Lis200", FrameLis200}, {"Modbus", FrameModBus}, {"MMS", FrameMMS}};
    for (const auto &[family, frame] : families)
        if (StatusBarFiltr->ShowDevObjSelectedInFilter(QLatin1String(family)) && frame->AddProtocolNode)
            frame->AddProtocolNode(node);
}

void TQuorvel_DataAnForm::ShowProtocolNode(TreeItem *node)
{
    if (!common::IsGasProtocol(node))
        return;
    // The cast is unchecked and relies on the IsGasProtocol test above.
    static_cast<common::TGasProtocol *>(node->data())->ShowFrame();
}

// Shows what belongs to the selected node and remembers it. The argument is ignored in favour of
// the tree's own selection, which may have moved on since the call was prepared. oldSelectedNode
// separates a real change from a repeated call for the same node; callers set it to null to have
// the node handled as new.
void TQuorvel_DataAnForm::tvTreeViewHeaderChange(TreeItem *)
{
    FTvChanging = true;
    TreeItem *sel = tree().selected();
    // Steps run through this are independent of each other: one that throws is dropped and the
    // next still runs, so that a device whose data cannot be read does not block the tree.
    auto quiet = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const std::exception &) {
        }
    };
    if (sel && sel->data()) {
        const bool changed = sel != oldSelectedNode;
        if (changed)
            quiet([&] {
                HideAllFrame();
                TreeItem *old = oldSelectedNode;
                // Protocol nodes exist for the device being looked at. Going from a device to one
                // of its own protocols keeps them, because sel->parent() is then the old node;
                // going anywhere else removes them, and AddDeviceProtocolNodes makes them again on
                // the next visit.
                if (old && common::IsDeviceNode(old) && old->hasChildren() && sel->parent() != old) {
                    while (old->hasChildren()) {
                        TreeItem *child = old->getFirstChild();
                        delete child->data();
                        tree().deleteNode(child);
                    }
                }
            });
        if (common::IsDeviceNode(sel)) {
            // The protocols must be there before the next step, which opens the frame of the first
            // one.
            if (!sel->hasChildren())
                AddDeviceProtocolNodes(sel);
            action("actNodeProperties")->setText(QStringLiteral("Свойства прибора"));
            if (changed)
                quiet([&] { ShowProtocolNode(sel->getFirstChild()); });
            quiet([&] {
                RememberTreeNode(TreeNodeIndexText(sel->text()), QStringLiteral("Device"), sel->text());
                if (common::TGasDevice *d = SelectedDevice(tree())) {
                    action("actNodeClear")->setEnabled(false);
                    // The alarm timers page is offered for LIS-200 devices other than the TC210,
                    // TC215 and TC220.
                    common::SetTabsVisibility(d->IsLis200() && !d->IsTC210orTC215orTC220(),
                                              {FrameLis200->tsAlarmTimersLIS200});
                    ReportCaptions = analysis::ReportCaptions(*d);
                }
            });
        } else if (common::IsConsumerNode(sel)) {
            action("actNodeProperties")->setText(QStringLiteral("Свойства потребителя"));
            FrameLis200->show();
            quiet([&] { FrameLis200->UpdateSelectedNodeCommands(); });
            quiet([&] { RememberTreeNode(QString(), QStringLiteral("Consumer"), sel->text()); });
            // Clearing makes sense for a customer that has something below it, so the command
            // follows the presence of children.
            action("actNodeClear")->setEnabled(sel->hasChildren());
        } else if (IsRiriziNode(sel)) {
            quiet([&] { FrameRirizi->ShowRiriziNode(); });
        } else {
            ShowProtocolNode(sel);
            if (!common::IsGasProtocol(sel))
                quiet([&] { RememberTreeNode(TreeNodeIndexText(sel->text()), QStringLiteral("Device"), sel->text()); });
        }
        oldSelectedNode = sel;
    }
    FTvChanging = false;
    // A node without a frame of its own would leave the right side empty; the LIS-200 frame then
    // steps in, together with its bindings.
    if (AllFramesHidden()) {
        EventForLis200();
        FrameLis200->show();
    }
}

// Does nothing while the tree is hidden or has no selection. The waiting timer is stopped because
// the node is handled right here, and a second handling would follow otherwise.
void TQuorvel_DataAnForm::ShowSelectedNodePages()
{
    TreeItem *sel = tree().selected();
    if (!sel || !tvTreeViewHeader->isVisible())
        return;
    m_changeTimer->stop();
    // As if the node were chosen anew: its frame and pages are shown now that the tree is.
    oldSelectedNode = nullptr;
    tvTreeViewHeaderChange(sel);
}

// Returns the selection to the device remembered earlier, found by its text. With nothing
// remembered or found the target is null, and an existing selection is taken away.
void TQuorvel_DataAnForm::SetLastDeviceInTree()
{
    if (FTvChanging && property("tag").toInt() == 0)
        return;
    // A selected protocol is kept: moving the selection back to a device would close the protocol
    // the user is working with.
    if (common::IsGasProtocol(tree().selected()))
        return;
    const QString text = RememberedDeviceText();
    TreeItem *target = text.isEmpty() ? nullptr : TreeItemSearch(&tree(), text);
    if (target != tree().selected()) {
        tree().setSelected(target);
        // Selecting may have started the timer; the change is handled at once below instead of
        // once more after the delay.
        m_changeTimer->stop();
        if (tree().selected())
            tvTreeViewHeaderChange(tree().selected());
    }
}

// ---- Connection and refresh.

void TQuorvel_DataAnForm::ConnectToDatabase(const QString &aDBType, bool aLoginPrompt)
{
    common::FirebirdDatabase &db = m_session.IBDatabase1;
    // Read before the new connection is tried, since it decides where to go back to if that is
    // refused.
    const QString previous =
        db.connected() ? common::Quorvel_DBStorageType(db.sqlDatabase()) : common::kStorageUnknown;
    // Blocked until the end of the method, so that the user cannot start a second connection from
    // the event loops that run in between.
    common::SetCommandsEnabled(false, {action("actFileOpenArbitraryDB"), action("actFileOpenLocalDB"),
                                       action("actFileOpenServerFB"), action("actCompressLocalDB"),
                                       action("actReadData")});
    QString kind = aDBType;
    try {
        bool ok = common::ConnectToQuorvel_DB(db, aDBType, false, aLoginPrompt, m_session.Login.CurrentEncryptedPassword,
                                              m_session.Login, m_prompt);
        if (!ok) {
            // A refused connection goes back to the kind used before; an unknown one, as on the
            // first connection, counts as local. kind is changed along with it, so the setting
            // stored below names the fallback and not the refused request.
            kind = common::IsServerDB(previous) ? common::kStorageServerFB : common::kStorageLocalFB;
            common::ConnectToQuorvel_DB(db, kind, false, aLoginPrompt, m_session.Login.CurrentEncryptedPassword,
                                        m_session.Login, m_prompt);
        }
    } catch (const std::exception &e) {
        // An exception, unlike a plain refusal, is final: the user sees the message and the
        // program ends with the connect failure code.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Неудача при подключении к БД"),
                        QString::fromUtf8(e.what()) + QStringLiteral("\rПриложение будет закрыто."), QMessageBox::Ok,
                        this);
        box.exec();
        tree().EndUpdateTree();
        exitProcess(common::kConnectFailureExitCode);
        return;
    }
    // The choice is remembered for the next start, and the command for the other kind of database
    // is enabled: with the local one open, that of the server.
    if (db.connected() && !m_closed) {
        const bool local = kind == common::kStorageLocalFB;
        common::Quorvel_INIRemember(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"),
                                    local ? QStringLiteral("OFF") : QStringLiteral("ON"));
        action("actFileOpenLocalDB")->setEnabled(!local);
        action("actFileOpenServerFB")->setEnabled(local);
    }
    // The Ririzi, Modbus and MMS databases are reconnected by their views.
    FrameModBus->ReconnectModBusDatabase();
    FrameMMS->ReconnectMMSDatabase();
    // The Ririzi database is kept open for as long as the filter includes that family, and closed
    // otherwise.
    if (StatusBarFiltr->IsRiriziFilterSelected())
        FrameRirizi->ReconnectRiriziDatabase();
    else
        m_session.RiriziDM.CloseRiriziDatabase();
    try {
        WMFirstFillTree();
        QApplication::restoreOverrideCursor();
        // Forces the selected node to be treated as newly chosen, so its frame is shown with data
        // of the database just connected.
        oldSelectedNode = nullptr;
        if (tree().selected())
            tvTreeViewHeaderChange(tree().selected());
        wait(connectSettleMs);
        // The stored setting, not the argument, decides which commands come back, because it
        // already reflects a fallback. OFF means the local database is in use, which brings back
        // its compression, the data reading and the way to the server.
        const QString server = common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString());
        if (server == QLatin1String("OFF")) {
            common::SetCommandsEnabled(true, {action("actCompressLocalDB"), action("actReadData"),
                                              action("actFileOpenServerFB"), action("actFileOpenArbitraryDB")});
        } else if (action("actFileOpenArbitraryDB")->isChecked()) {
            common::SetCommandsEnabled(true, {action("actFileOpenLocalDB"), action("actFileOpenServerFB")});
        } else if (server == QLatin1String("ON")) {
            common::SetCommandsEnabled(true, {action("actFileOpenLocalDB"), action("actFileOpenArbitraryDB")});
        }
    } catch (const std::exception &) {
    }
}

void TQuorvel_DataAnForm::WMFirstFillTree()
{
    // Must come before the flag is set, as EndTreeRefresh must come after it is cleared: both do
    // nothing while a fill is marked as running.
    BeginTreeRefresh();
    FFillingTree = true;
    common::WriteToLogMemo(QStringLiteral("TQuorvel_DataAnForm.WMFirstFillTree()"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (SplashForm)
        SplashForm->raise();
    QApplication::processEvents();
    SettingForm->LoadIni();
    // The selection and the topmost visible row are kept as texts, since the fill replaces the
    // nodes and pointers to them would be invalid afterwards.
    QString selectedText, topText;
    // When this returns false the cursor and the flags have been put back already, and the program
    // has been told to end.
    if (!prepareServiceFolders())
        return;
    try {
        if (tree().selected())
            selectedText = tree().selected()->text();
        if (TreeItem *topNode = tvTreeViewHeader->nodeOf(tvTreeViewHeader->itemAt(0, 0)))
            topText = topNode->text();
        DataAnaliz_Quorvel_Tree(true);
    } catch (const std::exception &e) {
        // The error is shown and the method goes on, so that the tree, the flags and the splash
        // still reach their normal state.
        common::ShowMessagePos(QString::fromUtf8(e.what()), -1, -1);
    }
    QApplication::restoreOverrideCursor();
    if (!selectedText.isEmpty()) {
        // An equal text first, then the first one containing it.
        TreeItem *found = common::FindNodeByCondition(tree(), [&](const TreeItem *n) { return n->text() == selectedText; });
        if (!found)
            found = common::FindNextNodeContainingText(tree(), selectedText);
        if (!topText.isEmpty())
            if (TreeItem *topNode = common::FindNextNodeContainingText(tree(), topText))
                tree().setTopItem(topNode);
        QApplication::processEvents();
        tree().setSelected(found);
    }
    // If the earlier node has gone, or nothing was selected before, the first node is taken, and a
    // filled tree is not left without a selection.
    if (!tree().selected() && tree().getFirstNode())
        tree().setSelected(tree().getFirstNode());
    // ConnectToDatabase handles the new selection itself after this method; the timer would do it
    // a second time.
    m_changeTimer->stop();
    tvTreeViewHeader->show();
    // The splash lasts until the first fill. prepareServiceFolders takes its absence as the sign
    // that the program is past its start.
    if (SplashForm)
        delete SplashForm.data();
    QApplication::processEvents();
    FFillingTree = false;
    EndTreeRefresh();
}

// Makes sure that the service folders exist before a fill. False means the start was given up and
// exitProcess has been called. During a refresh, folders held by someone else are merely logged
// and the fill continues with what is there.
bool TQuorvel_DataAnForm::prepareServiceFolders()
{
    // At the start the splash names the wait; a refresh finds the folders made.
    const bool starting = !SplashForm.isNull();
    try {
        common::EnsureServiceFoldersAtStart(m_session.IBDatabase1, [this](const QString &text) {
            common::WriteToLogMemo(text);
            if (SplashForm)
                if (auto *label = SplashForm->findChild<QLabel *>(QStringLiteral("SplashLabel"))) {
                    label->setWordWrap(true);
                    label->setText(text);
                    label->show();
                }
        });
    } catch (const common::ServiceFoldersHeldError &e) {
        common::WriteToLogMemo(e.message());
        if (!starting)
            return true;
        // The caller returns at once after a failure, so its cursor and fill flag are undone here.
        // The cursor goes first, or the message box would appear under a wait cursor.
        QApplication::restoreOverrideCursor();
        if (!e.stopped())
            common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
        FFillingTree = false;
        EndTreeRefresh();
        // A stop signal that ended the wait is no failure.
        exitProcess(e.stopped() ? 0 : common::kConnectFailureExitCode);
        return false;
    }
    return true;
}

void TQuorvel_DataAnForm::WMDataChanged()
{
    FRefreshingTree = true;
    BeginTreeRefresh();
    try {
        // Reconnects to the same kind of database that is open now, without asking for a login,
        // and refills the tree on the way.
        ConnectToDatabase(common::Quorvel_DBStorageType(m_session.IBDatabase1.sqlDatabase()), false);
        // The search window's list follows the refilled tree.
        if (TFindInTreeOrGridForm *find = ExistingFindInTreeOrGridForm(); find && find->isVisible())
            QMetaObject::invokeMethod(find, [find] { find->WMRefilter(); }, Qt::QueuedConnection);
        oldSelectedNode = nullptr;
        if (tree().selected())
            tvTreeViewHeaderChange(tree().selected());
    } catch (...) {
        // Repeats the closing steps of the normal path before the error goes on; a flag left set
        // would turn later calls of BeginTreeRefresh and EndTreeRefresh into no-ops.
        if (isMinimized())
            showNormal();
        FRefreshingTree = false;
        EndTreeRefresh();
        throw;
    }
    if (isMinimized())
        showNormal();
    FRefreshingTree = false;
    EndTreeRefresh();
}

void TQuorvel_DataAnForm::BeginTreeRefresh()
{
    // A refresh already marked as running has its state saved; saving again would record the
    // disabled filter as the state to return to.
    if (FFillingTree || FRefreshingTree)
        return;
    FOldFiterActive = StatusBarFiltr->isEnabled();
    FOldStyle = windowFlags();
    StatusBarFiltr->setEnabled(false);
}

void TQuorvel_DataAnForm::EndTreeRefresh()
{
    if (FFillingTree || FRefreshingTree)
        return;
    StatusBarFiltr->setEnabled(FOldFiterActive);
}

// The pressed button stays disabled during the refresh, and closeEvent reads that as the sign to
// refuse closing. It has to be enabled on the error path too, or the window could no longer be
// closed.
void TQuorvel_DataAnForm::FilterButtonClick(bool apply)
{
    QWidget *button = apply ? StatusBarFiltr->VisibleApplyFilter() : StatusBarFiltr->VisibleResetFilter();
    button->setEnabled(false);
    if (apply)
        StatusBarFiltr->GetSetVisibleComponents();
    else
        StatusBarFiltr->ResetFilter();
    try {
        WMDataChanged();
    } catch (...) {
        button->setEnabled(true);
        throw;
    }
    // Delivers the clicks that piled up during the refresh while the button is still disabled and
    // ignores them. Enabled earlier, it would start the same refresh again.
    QApplication::processEvents();
    button->setEnabled(true);
}

void TQuorvel_DataAnForm::onBusMessage(int code)
{
    // Called from the event loop, through which Qt does not allow exceptions to pass, so errors
    // end here in a message. Other codes are ignored.
    try {
        if (code == WM_DATACHANGED)
            WMDataChanged();
        else if (code == WM_FIRSTFILLTREE)
            WMFirstFillTree();
    } catch (const std::exception &e) {
        ApplicationEvents1Exception(e);
    }
}

void TQuorvel_DataAnForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; the second test
    // keeps the first case.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        WMActivate();
}

// Follows a database setting that was changed elsewhere while this window was inactive: when the
// configured path differs from the last one opened, it reconnects, and then it returns to the
// remembered device.
void TQuorvel_DataAnForm::WMActivate()
{
    if (!actionActivate || FFormActivating)
        return;
    // Connecting runs event loops and may show dialogs, and closing a dialog activates the window
    // again. The flag stops that inner activation from connecting a second time.
    FFormActivating = true;
    try {
        const QString server = common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString());
        if (server == QLatin1String("OFF")) {
            const QString path = common::QuorvelLocalDBFileName();
            if (path != m_lastOpenedPath) {
                // Stored before connecting, so that a refused connection is tried once for this
                // path and not again at each activation.
                m_lastOpenedPath = path;
                ConnectToDatabase(common::kStorageLocalFB, false);
            }
        } else if (server == QLatin1String("ON")) {
            const QString path = common::QuorvelServerDBFileName();
            if (path != m_lastOpenedPath) {
                m_lastOpenedPath = path;
                // The server is connected with the login prompt allowed, the local database
                // without it.
                ConnectToDatabase(common::kStorageServerFB, true);
            }
        }
        SetLastDeviceInTree();
    } catch (const std::exception &e) {
        FFormActivating = false;
        ApplicationEvents1Exception(e);
        return;
    }
    FFormActivating = false;
}

}  // namespace quorvel::analysis::gui
