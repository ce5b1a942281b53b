/*
 * Lets an operator gather read-out files, tick them in a tree and process them into the chosen
 * database. Import, folder scan and drag and drop add paths to TmpFileList; BuildFileTree turns
 * that list and a filter into m_tree, and showTree mirrors m_tree in tvFileTree. Ticks made on
 * screen go back to m_tree through onItemChanged, with m_syncing held while the program itself
 * changes items. A run hands m_tree to ProcessTickedFiles with hooks for processing, logging and
 * repainting. InitializeDesktopMode must connect m_db and pass it to m_prcDb before processing, as
 * m_entry works on m_prcDb.
 */
#include "processing-programs/gui/ManualProcessingForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "common/AtpLibrary.h"
#include "common/Conversions.h"
#include "common/DbConnect.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/ServiceFoldersWait.h"
#include "common/Win1251.h"
#include "common/WinPath.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/HelpFile.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowBus.h"
#include "common/gui/WindowRoutines.h"
#include "platform/AppFolder.h"
#include "platform/MessageBus.h"
#include "platform/TerminationSignals.h"
#include "processing-programs/FolderScan.h"
#include "processing-programs/ProgramFolders.h"
#include "processing-programs/TxtReadoutFile.h"
#include "processing-programs/gui/ProcessingViewsWidgets.h"
#include "processing-programs/gui/TreeLevels.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessingLog.h"

namespace quorvel::processing_programs::gui {

using processing::LogColour;

namespace {

constexpr quint32 kPanelColour = 7559487;
constexpr quint32 kNavy = 8388608;
const QString kLocalCaption = QStringLiteral("КВОРВЕЛ - Обработка данных - Локальная БД");
const QString kServerCaption = QStringLiteral("КВОРВЕЛ - Обработка данных - Серверная БД");
// Each tree item carries its level (0 folder, 1 device, 2 file) and its place in m_tree as three
// indexes, with -1 below its own level: {1, 2, -1} is the third device of the second folder.
constexpr int kLevelRole = Qt::UserRole;
constexpr int kIndexRole = Qt::UserRole + 1;

QWidget *titledPanel(const QString &title, QWidget *content)
{
    auto *panel = new QWidget;
    // Without the automatic fill a plain QWidget needn't paint its palette's window colour, and
    // the white title would stand on the parent's background.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, common::TColorToQColor(kPanelColour));
    p.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(p);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *label = new QLabel(title);
    label->setPalette(p);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return panel;
}

QTableWidget *grid(const QString &name, const QStringList &headers = {})
{
    auto *g = new QTableWidget;
    g->setObjectName(name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A grid without headers starts with five columns; with headers their number wins. The two
    // headers of GeneralVLE give max(5, 2) = 5 here, then 2 below.
    g->setColumnCount(std::max<int>(5, int(headers.size())));
    if (!headers.isEmpty()) {
        g->setColumnCount(int(headers.size()));
        g->setHorizontalHeaderLabels(headers);
    }
    g->verticalHeader()->hide();
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TPrcProgressForm::TPrcProgressForm(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Подождите немного, пожалуйста"));
    auto *layout = new QVBoxLayout(this);
    PrgrsMemo = new QPlainTextEdit;
    PrgrsMemo->setObjectName(QStringLiteral("PrgrsMemo"));
    PrgrsMemo->setReadOnly(true);
    PrgrsMemo->setFrameShape(QFrame::NoFrame);
    PrgrsMemo->setFixedHeight(48);
    btnCancel = new QPushButton(QStringLiteral("Отмена"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    layout->addWidget(PrgrsMemo);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    // Cancel only raises a flag. The loading code has to look at UserBreak between its steps;
    // nothing is interrupted by the click itself.
    connect(btnCancel, &QPushButton::clicked, this, [this] { UserBreak = true; });
    resize(360, 110);
}

// repaint draws at once instead of waiting for the event loop, which doesn't run while the caller
// is busy loading. cancelEnabled is false for a step that the operator should no longer stop.
void TPrcProgressForm::setStep(const QString &text, bool cancelEnabled)
{
    PrgrsMemo->setPlainText(text);
    btnCancel->setEnabled(cancelEnabled);
    repaint();
}

// Placed over the parent at each show, since the main window may have moved since the last one.
void TPrcProgressForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    common::ApplyThemeColors(this, 0);
}

// ---------------------------------------------------------------------------------------------------------

TViewTmpForm::TViewTmpForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ViewTmpForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit;
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo);
    resize(800, 560);
}

// Throws when the file is missing or can't be read; ViewSelectedFile catches that and shows the
// message instead of the dialog.
void TViewTmpForm::loadFile(const QString &folder, const QString &name)
{
    const QString file = ResolveViewedFile(folder, name);
    if (!QFileInfo::exists(file))
        throw common::Error(QStringLiteral("Не найден файл ") + file);
    // No more than the largest read-out file, and only a regular file.
    const QByteArray bytes = common::ReadInputFile(file, 0, common::kMaxRdtFileBytes);
    // UTF-8 is tried first because Cyrillic text in Windows-1251 rarely passes as valid UTF-8.
    // "Пр" is CF F0 there: CF opens a two-byte sequence, F0 can't continue it, so the bytes are
    // read as Windows-1251. Plain ASCII gives the same text either way.
    Memo->setPlainText(common::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : common::fromWin1251(bytes));
    // The title names the file that was really opened, as resolved above, not the name passed in.
    setWindowTitle(QStringLiteral(" Просмотр ") + QDir(folder).filePath(QFileInfo(file).fileName()));
    common::ApplyThemeColors(this, 0);
}

// ---------------------------------------------------------------------------------------------------------

TQuorvelPrcMainForm::TQuorvelPrcMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_prompt(this), m_arguments(ParseProgramArguments(arguments, common::kStorageLocalFB))
{
    setObjectName(QStringLiteral("QuorvelPrcMainForm"));
    setWindowTitle(QStringLiteral("КВОРВЕЛ - Обработка данных"));
    // The registry is filled before the entry is made over it, so the entry has its readers from
    // the start.
    RegisterProcessingProgramReaders(m_readers);
    m_entry = std::make_unique<processing::ProcessingEntry>(m_prcDb, m_readers);
    // Actions come before widgets: createWidgets connects the button above the tree to
    // actNodeUncheckAll, which must exist by then. The views follow, as they take the finished
    // widgets.
    createActions();
    createWidgets();
    m_views = std::make_unique<WidgetProcessingViews>(LogRichEdit, ProgressBar1, IntervalGrid, MonthGrid, ActualGrid,
                                                      GeneralVLE);
    ViewTmpForm = new TViewTmpForm(this);
    // The pickers are callables so that they can be replaced. Note the order of arguments: title,
    // filter, folder here, but title, folder, filter in QFileDialog.
    chooseFiles = [this](const QString &title, const QString &filter, const QString &folder) {
        return QFileDialog::getOpenFileNames(this, title, folder, filter);
    };
    chooseFolder = [this](const QString &title) { return QFileDialog::getExistingDirectory(this, title); };
    // Needs the pages already added, since it hides them by their tab index.
    setDeveloperMode(false);
    common::RegisterWindowOnBus(this, QStringLiteral("TQuorvelPrcMainForm"));
    resize(1056, 541 + menuBar()->sizeHint().height());
    // Centred and whole on the screen (a smaller screen gets a smaller window).
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int frame = 40;  // title bar and borders the window manager adds
        // Example with a menu 22 high: the wish is 1056 x 563. An available area of 800 x 600
        // gives min(1056, 792) = 792 by min(563, 560) = 560; on 1920 x 1040 the wish stands.
        resize(std::min(width(), area.width() - 8), std::min(height(), area.height() - frame));
        // The move goes 40 / 2 - 4 = 16 pixels below the exact centre, leaving room for the title
        // bar above the contents.
        move(area.center() - rect().center() + QPoint(0, frame / 2 - 4));
    }
}

TQuorvelPrcMainForm::~TQuorvelPrcMainForm() = default;

// Makes the actions first, then the two exclusive groups, then the menus that share these actions.
// Buttons, context menu and shortcuts use the same QAction objects, so disabling one action
// disables each way to it.
void TQuorvelPrcMainForm::createActions()
{
    // Slots hang on triggered, which setChecked doesn't emit. ShowDatabaseState and applyFilter
    // rely on this: they move a tick without starting the command again.
    auto make = [this](const QString &text, const QString &name, auto slot) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actDbLocal = make(QStringLiteral("Локальная БД"), QStringLiteral("actDbLocal"), [this] { chooseDatabase(actDbLocal); });
    actDbServer = make(QStringLiteral("Серверная БД"), QStringLiteral("actDbServer"),
                       [this] { chooseDatabase(actDbServer); });
    auto *dbGroup = new QActionGroup(this);
    for (QAction *a : {actDbLocal, actDbServer}) {
        a->setCheckable(true);
        dbGroup->addAction(a);
    }
    actImportFiles = make(QStringLiteral("Импортировать временные файлы"), QStringLiteral("actImportFiles"), [this] {
        if (_Import_Temp_Files(QStringLiteral("Файлы данных DI-200|*.AGR;*.AGA;*.AGE|Файлы данных "
                                              "ZU-100|TEMPZ.*;TEMPZE.*;TEMPZA.*|Текстовые файлы|*.rdt;*.txt"))) {
            try {
                // Shows all files, so that the imported ones appear whatever filter was set
                // before. A failed build is dropped here and the selection below works with
                // whatever the tree holds.
                actFilterAll->trigger();
            } catch (...) {
            }
            if (tvFileTree->topLevelItemCount() > 0) {
                // Follows the last child at each level, which ends on the last file of the last
                // folder, and makes it current so that the tree scrolls to it.
                QTreeWidgetItem *last = tvFileTree->topLevelItem(tvFileTree->topLevelItemCount() - 1);
                while (last->childCount() > 0)
                    last = last->child(last->childCount() - 1);
                tvFileTree->setCurrentItem(last);
            }
            common::TrySetFocus(tvFileTree);
        }
    });
    actImportFolder = make(QStringLiteral("Импортировать &папку ВФ"), QStringLiteral("actImportFolder"),
                           [this] { ImportFolder(); });
    actExit = make(QStringLiteral("Вы&ход"), QStringLiteral("actExit"), [this] { close(); });
    actExit->setShortcut(Qt::Key_F10);
    actFilterAll = make(QStringLiteral("Все"), QStringLiteral("actFilterAll"), [this] { applyFilter(actFilterAll); });
    actFilterNonProcessed = make(QStringLiteral("Необработанные"), QStringLiteral("actFilterNonProcessed"),
                                 [this] { applyFilter(actFilterNonProcessed); });
    actFilterProcessedWithErrors = make(QStringLiteral("Обработанные с ошибками"),
                                        QStringLiteral("actFilterProcessedWithErrors"),
                                        [this] { applyFilter(actFilterProcessedWithErrors); });
    actFilterProcessed = make(QStringLiteral("Обработанные"), QStringLiteral("actFilterProcessed"),
                              [this] { applyFilter(actFilterProcessed); });
    auto *filterGroup = new QActionGroup(this);
    // The position in this list is stored as the action's data, and applyFilter casts it to
    // TProcessedFileFilter. The order must therefore match that enumeration; swapping two entries
    // would make each menu item apply the other's filter.
    const QList<QAction *> filters{actFilterAll, actFilterNonProcessed, actFilterProcessedWithErrors,
                                   actFilterProcessed};
    for (int i = 0; i < filters.size(); ++i) {
        filters[i]->setCheckable(true);
        filters[i]->setData(i);
        filterGroup->addAction(filters[i]);
    }
    // Ticks the model folder by folder, -1 standing for a level not addressed, and then redraws
    // the tree from it. The redraw makes new items, so the branches come back collapsed.
    actNodeCheckAll = make(QStringLiteral("Выбрать все"), QStringLiteral("actNodeCheckAll"), [this] {
        for (int f = 0; f < m_tree.folders.size(); ++f)
            SetNodeChecked(m_tree, f, -1, -1, true);
        showTree();
    });
    actNodeUncheckAll = make(QStringLiteral("Отменить выбор"), QStringLiteral("actNodeUncheckAll"), [this] {
        for (int f = 0; f < m_tree.folders.size(); ++f)
            SetNodeChecked(m_tree, f, -1, -1, false);
        // Here the existing items are changed in place, so the tree keeps its open branches.
        // m_syncing stops onItemChanged from handling each one, since the model is already
        // unticked.
        for (QTreeWidgetItemIterator it(tvFileTree); *it; ++it) {
            m_syncing = true;
            (*it)->setCheckState(0, Qt::Unchecked);
            m_syncing = false;
        }
    });
    actClearList = make(QStringLiteral("Очистить список"), QStringLiteral("actClearList"), [this] {
        common::BeginUpdateTree(tvFileTree);
        // The path list and the model are emptied together with the widget. If TmpFileList kept
        // its paths, the next filter would build the same tree again.
        TmpFileList.clear();
        m_tree = {};
        tvFileTree->clear();
        common::EndUpdateTree(tvFileTree);
    });
    actViewFile = make(QStringLiteral("Просмотреть файл"), QStringLiteral("actViewFile"), [this] { ViewSelectedFile(); });
    actViewFile->setEnabled(false);
    actManualPdf = make(QStringLiteral("Руководство пользователя (&PDF)"), QStringLiteral("actManualPdf"),
                        [this] { common::OpenHelpFile(this, QStringLiteral("Quorvel1000_manual.pdf")); });
    actAbout = make(QStringLiteral("О программе"), QStringLiteral("actAbout"),
                    [this] { common::DoShowAbout(windowTitle()); });
    actProcess = make(QStringLiteral("Обработать"), QStringLiteral("actProcess"), [this] { actProcessExecute(); });
    actShowHideDeveloperGUI = make(QStringLiteral("Режим разработчика"), QStringLiteral("actShowHideDeveloperGUI"),
                                   [this] { setDeveloperMode(!m_developer); });
    actShowHideDeveloperGUI->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_D));
    // The action is in no menu, and a shortcut works only for an action that belongs to a widget,
    // so the window itself takes it.
    addAction(actShowHideDeveloperGUI);

    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    QMenu *db = file->addMenu(QStringLiteral("Открытая БД"));
    db->addActions({actDbLocal, actDbServer});
    file->addActions({actImportFiles, actImportFolder, actExit});
    menuBar()->addMenu(QStringLiteral("Фильтр"))->addActions(filters);
    m_nodeMenu = menuBar()->addMenu(QStringLiteral("Узел"));
    m_nodeMenu->addActions({actNodeCheckAll, actNodeUncheckAll, actClearList, actViewFile});
    menuBar()->addMenu(QStringLiteral("Справка"))->addActions({actManualPdf, actAbout});
    menuBar()->addSeparator();
    // Sits on the menu bar itself, so processing starts with one click and without opening a menu.
    menuBar()->addAction(actProcess);
}

// Builds the button panel, the file tree, the protocol and data pages and the splitter around
// them. Widgets made without a parent get one when they are put into a layout, tab or splitter,
// which then owns them.
void TQuorvelPrcMainForm::createWidgets()
{
    auto *central = new QWidget;
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("TopPanel"));
    top->setAutoFillBackground(true);
    QPalette tp = top->palette();
    tp.setColor(QPalette::Window, common::TColorToQColor(kPanelColour));
    top->setPalette(tp);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 2, 4, 2);
    btnNodeUncheckAll = new QPushButton(QStringLiteral("Отменить выбор"));
    btnNodeUncheckAll->setObjectName(QStringLiteral("btnNodeUncheckAll"));
    connect(btnNodeUncheckAll, &QPushButton::clicked, actNodeUncheckAll, &QAction::trigger);
    topLayout->addWidget(btnNodeUncheckAll);
    topLayout->addStretch(1);
    outer->addWidget(top);

    tvFileTree = new QTreeWidget;
    tvFileTree->setObjectName(QStringLiteral("tvFileTree"));
    tvFileTree->setHeaderHidden(true);
    tvFileTree->setContextMenuPolicy(Qt::CustomContextMenu);
    tvFileTree->installEventFilter(this);
    // itemChanged also fires for changes made by the program, not just for the operator's clicks;
    // this is why code that writes to items sets m_syncing around it.
    connect(tvFileTree, &QTreeWidget::itemChanged, this, &TQuorvelPrcMainForm::onItemChanged);
    // Viewing is offered for an item without children only. Clearing the tree leaves no current
    // item, so the action goes off then too.
    connect(tvFileTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { actViewFile->setEnabled(item && item->childCount() == 0); });
    // A right click first makes the item under the pointer current, because the menu's view
    // command works on the current item. On empty space the selection stays as it was.
    connect(tvFileTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QTreeWidgetItem *item = tvFileTree->itemAt(pos))
            tvFileTree->setCurrentItem(item);
        m_nodeMenu->popup(tvFileTree->viewport()->mapToGlobal(pos));
    });

    PageControl1 = new common::TPageControl;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsProtocol = new QWidget;
    auto *pl = new QVBoxLayout(tsProtocol);
    pl->setContentsMargins(0, 0, 0, 0);
    LogRichEdit = new QTextEdit;
    LogRichEdit->setObjectName(QStringLiteral("LogRichEdit"));
    LogRichEdit->setReadOnly(true);
    LogRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    pl->addWidget(LogRichEdit, 1);
    pl->addWidget(ProgressBar1);
    IntervalGrid = grid(QStringLiteral("IntervalGrid"));
    MonthGrid = grid(QStringLiteral("MonthGrid"));
    ActualGrid = grid(QStringLiteral("ActualGrid"));
    GeneralVLE = grid(QStringLiteral("GeneralVLE"), {QStringLiteral("Параметр"), QStringLiteral("Значение")});
    GeneralVLE->horizontalHeader()->setStretchLastSection(true);
    // The grids are the tab pages themselves, without a container, so these names and the grid
    // names point to the same widgets.
    tsInterval = IntervalGrid;
    tsMonth = MonthGrid;
    tsGeneral = GeneralVLE;
    tsActual = ActualGrid;

    tsDeveloper = new QWidget;
    tsDeveloper->setObjectName(QStringLiteral("tsDeveloper"));
    auto *dl = new QVBoxLayout(tsDeveloper);
    auto *btnDevnum = new QPushButton(QStringLiteral("GetDevnumFromTempFile"));
    auto *btnDevnum10000 = new QPushButton(QStringLiteral("GetDevnumFromTempFile (AGR) 10000 times"));
    auto *btnDecode = new QPushButton(QStringLiteral("Decode from UTF8"));
    edDecodeFrom = new QLineEdit;
    edDecodeFrom->setObjectName(QStringLiteral("edDecodeFrom"));
    edDecodeTo = new QLineEdit;
    edDecodeTo->setObjectName(QStringLiteral("edDecodeTo"));
    for (QWidget *w : std::initializer_list<QWidget *>{btnDevnum, btnDevnum10000, btnDecode, edDecodeFrom, edDecodeTo})
        dl->addWidget(w);
    dl->addStretch(1);
    // Reads the device number of one chosen file the given number of times; 10000 rounds serve to
    // measure the speed. When the file choice is cancelled the number stays -1 and is shown so.
    auto askDevnum = [this](int times) {
        const QStringList files = chooseFiles(QStringLiteral("Временный файл?"), QString(), QString());
        qint64 n = -1;
        // Started after the file dialog has closed, so the operator's choosing doesn't count in
        // the measured time.
        QElapsedTimer timer;
        timer.start();
        if (!files.isEmpty())
            for (int i = 0; i < times; ++i)
                n = processing::_GetDevnumFromTempFile_DEPRECATED(files.first());
        QString text = QStringLiteral("№ прибора = ") + QString::number(n);
        if (times > 1) {
            // Elapsed milliseconds become a time of day for formatting: 12345 gives "12 с 345 мс".
            const QTime t = QTime(0, 0).addMSecs(int(timer.elapsed()));
            text += QStringLiteral("\nВремя = ") + t.toString(QStringLiteral("ss с zzz мс"));
        }
        common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Ok);
    };
    connect(btnDevnum, &QPushButton::clicked, this, [askDevnum] { askDevnum(1); });
    connect(btnDevnum10000, &QPushButton::clicked, this, [askDevnum] { askDevnum(10000); });
    connect(btnDecode, &QPushButton::clicked, this, [this] {
        // Repairs UTF-8 text that was read as Windows-1251: the characters go back to their bytes,
        // and those are decoded as UTF-8. "Рџ" gives the bytes D0 9F, which are "П".
        edDecodeTo->setText(QString::fromUtf8(common::toWin1251(edDecodeFrom->text())));
    });

    PageControl1->addTab(tsProtocol, QStringLiteral("Протокол обработки"));
    PageControl1->addTab(tsInterval, QStringLiteral("Интервальные данные"));
    PageControl1->addTab(tsMonth, QStringLiteral("Данные на начало месяца"));
    PageControl1->addTab(tsGeneral, QStringLiteral("Общие данные"));
    PageControl1->addTab(tsActual, QStringLiteral("Актуальные данные"));
    PageControl1->addTab(tsDeveloper, QStringLiteral("Разработчик"));
    // Widths depend on the viewport, and a page that hasn't been shown yet may not have its final
    // size, so they are worked out again at each change of tab.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { layoutGrids(); });

    auto *splitter = new QSplitter;
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: white; }"));
    splitter->addWidget(titledPanel(QStringLiteral(" Временные файлы "), tvFileTree));
    splitter->addWidget(titledPanel(QStringLiteral(" Протоколы "), PageControl1));
    // Extra width goes to the protocol side when the window grows; the file tree keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 720});
    outer->addWidget(splitter, 1);
    setCentralWidget(central);
    setAcceptDrops(true);
}

// The pages are hidden, not removed, so indexOf still finds them at the next switch and their
// order stays. The protocol page isn't in the list and remains visible in both modes.
void TQuorvelPrcMainForm::setDeveloperMode(bool on)
{
    m_developer = on;
    for (QWidget *page : {tsInterval, tsMonth, tsGeneral, tsActual, tsDeveloper})
        PageControl1->setTabVisible(PageControl1->indexOf(page), on);
}

// Gives the first column room for a date and time, measured with a sample text in the window's
// font, and shares the rest of the viewport among the data columns.
void TQuorvelPrcMainForm::layoutGrids()
{
    const QFontMetrics fm(font());
    const int first = fm.horizontalAdvance(QStringLiteral("1100.00.00 00:00:0011"));
    for (QTableWidget *g : {IntervalGrid, MonthGrid, ActualGrid}) {
        g->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
        const int columns = g->columnCount();
        // One column leaves nothing to share, and the division by columns - 1 below would be by
        // zero.
        if (columns < 2)
            continue;
        g->setColumnWidth(0, first);
        const int client = g->viewport()->width();
        // The interval grid leaves its last column out of the sharing. With 5 columns, a viewport
        // of 500 and a first column of 140, columns 1 to 3 get 360 / 3 + 5 = 125 each. The check
        // for more than two columns keeps the divisor above zero.
        if (g == IntervalGrid) {
            if (columns > 2)
                for (int c = 1; c <= columns - 2; ++c)
                    g->setColumnWidth(c, (client - first) / (columns - 2) + 5);
        } else {
            // In the other grids the last column shares too: the same numbers give 360 / 4 + 5 =
            // 95 for columns 1 to 4.
            for (int c = 1; c < columns; ++c)
                g->setColumnWidth(c, (client - first) / (columns - 1) + 5);
        }
    }
}

void TQuorvelPrcMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutGrids();
}

// Events are handled after each line so that it shows at once during long work. That also lets
// clicks, drops and shortcuts through, which is why loading checks Processing and a run disables
// its commands.
void TQuorvelPrcMainForm::outlog(const QString &text, quint32 colour)
{
    AppendProtocolLine(LogRichEdit, text, colour);
    QApplication::processEvents();
}

// Start sequence after construction: check the arguments, connect, collect the files, show the
// unprocessed ones, report the database. False means that the program shouldn't go on: bad
// arguments or service folders that are held. A failed connection is reported but gives true, so
// the window stays and a database can be chosen from the menu.
bool TQuorvelPrcMainForm::InitializeDesktopMode()
{
    common::ApplyThemeColors(this, 0);
    if (const QString problem = common::ProgramArgumentsProblem(m_arguments.dbType, m_arguments.encryptedPassword);
        !problem.isEmpty()) {
        common::MessageDlgCenter(problem, common::MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    try {
        LogRichEdit->clear();
        const QString type = m_arguments.dbType;
        const QString encword = m_arguments.encryptedPassword;
        // A server user not identified by the password given logs in through the login window.
        if (!common::ConnectToQuorvel_DB(m_db, type, false, false, encword, m_login, m_prompt)
            || (common::IsServerDB(type) && m_login.CurrentSequrityUser.isEmpty()))
            common::ConnectToQuorvel_DB(m_db, type, false, true, encword, m_login, m_prompt);
        // Processing runs on m_prcDb, so it has to be pointed at the newly opened database after
        // each connect; chooseDatabase does the same.
        m_prcDb.useDatabaseOf(m_db);
        FillFileListFromDefaultDirectories();
        // Builds the tree from the list filled just before; in the reverse order it would stay
        // empty until the next filter.
        actFilterNonProcessed->trigger();
        if (!ShowDatabaseState())
            return false;
    } catch (const std::exception &e) {
        common::MessageDlgCenter(QStringLiteral("Ошибка подключения к базе данных !!\nДля получения более "
                                                "подробной информации нажмите F1"),
                                 common::MsgDlgType::Error, QMessageBox::Ok);
    }
    repaint();
    return true;
}

// A folder that doesn't exist is passed over without a message, so a fresh installation starts
// with an empty tree.
void TQuorvelPrcMainForm::FillFileListFromDefaultDirectories()
{
    for (const QString &folder : {QuorvelTmpDir(), QuorvelArcDir()})
        if (QFileInfo(folder).isDir())
            ScanTempFileFolder(folder, true, TmpFileList, TmpFileList2);
}

// Sets the title and the ticked database action from the type the open connection reports, not
// from what was asked for. It returns false only when the service folders are held.
bool TQuorvelPrcMainForm::ShowDatabaseState()
{
    QString name;
    if (m_db.connected()) {
        try {
            common::EnsureServiceFoldersAtStart(
                m_db, [this](const QString &text) { outlog(text, quint32(LogColour::Blue)); });
        } catch (const common::ServiceFoldersHeldError &e) {
            outlog(e.message(), quint32(LogColour::Red));
            // When the wait was stopped there is no box to answer, only the red protocol line;
            // otherwise the operator gets the message as well.
            if (!e.stopped())
                common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
            return false;
        }
        const QString type = common::Quorvel_DBStorageType(m_db.sqlDatabase());
        if (type == common::kStorageLocalFB) {
            setWindowTitle(kLocalCaption);
            actDbLocal->setChecked(true);
            name = QStringLiteral("локальной БД");
        } else if (type == common::kStorageServerFB) {
            setWindowTitle(kServerCaption);
            actDbServer->setChecked(true);
            name = QStringLiteral("серверной БД");
        }
    }
    QApplication::processEvents();
    outlog(QStringLiteral("Подключение к ") + name + QStringLiteral(" - OK"), quint32(LogColour::WindowText));
    return true;
}

// Switches to the database named by the action's caption: "Локальная БД" in lower case contains
// "локальная" and means local, any other caption means server. Choosing the type already open just
// reports it again.
void TQuorvelPrcMainForm::chooseDatabase(QAction *action)
{
    const QString caption = action->text().toLower();
    const QString wanted = caption.contains(QStringLiteral("локальная")) ? common::kStorageLocalFB
                                                                          : common::kStorageServerFB;
    const QString current = m_db.connected() ? common::Quorvel_DBStorageType(m_db.sqlDatabase()) : QString();
    if (wanted == current && m_db.connected()) {
        ShowDatabaseState();
        return;
    }
    try {
        // If the login to the wanted database isn't completed, the previous one is opened again,
        // provided there was one. useDatabaseOf then takes whichever connection resulted.
        if (!common::ConnectToQuorvel_DB(m_db, wanted, false, true, QString(), m_login, m_prompt)
            && !current.isEmpty())
            common::ConnectToQuorvel_DB(m_db, current, false, true, QString(), m_login, m_prompt);
        m_prcDb.useDatabaseOf(m_db);
    } catch (const std::exception &e) {
        common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
    }
    // Needed after a failure too: the click has already moved the tick in the exclusive group, and
    // with a connection open this puts it back on the database really in use.
    ShowDatabaseState();
}

// Rebuilds the tree with updates held back, which avoids redrawing for each item. Begin and End
// must pair on the error path as well, or the tree would stay frozen; the exception then goes on
// to the caller.
void TQuorvelPrcMainForm::applyFilter(QAction *action)
{
    common::BeginUpdateTree(tvFileTree);
    try {
        BuildAndFilterFileTree_Swiftly(TProcessedFileFilter(action->data().toInt()));
    } catch (...) {
        common::EndUpdateTree(tvFileTree);
        action->setChecked(true);
        throw;
    }
    common::EndUpdateTree(tvFileTree);
    action->setChecked(true);
}

// Replaces m_tree and the widget's items completely. Ticks and open branches of the former tree
// are not carried over, and indexes taken from it are no longer valid.
void TQuorvelPrcMainForm::BuildAndFilterFileTree_Swiftly(TProcessedFileFilter filter)
{
    m_filter = filter;
    tvFileTree->clear();
    // Visibility is tested together with the flag because UserBreak keeps its value after the form
    // is hidden: an earlier cancel must not stop a build started later from the filter menu.
    m_tree = BuildFileTree(TmpFileList, filter,
                           [this] { return ProgressForm && ProgressForm->isVisible() && ProgressForm->UserBreak; });
    showTree();
    ExpandTreeToLevel(tvFileTree, 1, false);
    if (tvFileTree->topLevelItemCount() > 0)
        tvFileTree->scrollToItem(tvFileTree->topLevelItem(0));
    // Scrolling to an item can also shift the view sideways; one page step back brings the start
    // of the texts into sight.
    tvFileTree->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
}

// Draws m_tree afresh, giving each item the indexes by which onItemChanged, syncItem and
// ViewSelectedFile find its node again. m_syncing is held throughout, because setting check states
// fires itemChanged and would send half-built items back to the model.
void TQuorvelPrcMainForm::showTree()
{
    m_syncing = true;
    tvFileTree->clear();
    auto check = [](bool on) { return on ? Qt::Checked : Qt::Unchecked; };
    for (int f = 0; f < m_tree.folders.size(); ++f) {
        const TmpFolderNode &folder = m_tree.folders[f];
        auto *fi = new QTreeWidgetItem(tvFileTree, {folder.text});
        fi->setData(0, kLevelRole, 0);
        fi->setData(0, kIndexRole, QVariantList{f, -1, -1});
        fi->setCheckState(0, check(folder.checked));
        for (int d = 0; d < folder.devices.size(); ++d) {
            const TmpDeviceNode &device = folder.devices[d];
            auto *di = new QTreeWidgetItem(fi, {device.text});
            di->setData(0, kLevelRole, 1);
            di->setData(0, kIndexRole, QVariantList{f, d, -1});
            di->setCheckState(0, check(device.checked));
            for (int i = 0; i < device.files.size(); ++i) {
                auto *ii = new QTreeWidgetItem(di, {device.files[i].text});
                ii->setData(0, kLevelRole, 2);
                ii->setData(0, kIndexRole, QVariantList{f, d, i});
                ii->setCheckState(0, check(device.files[i].checked));
            }
        }
    }
    m_syncing = false;
}

// Carries a click on a tick box into m_tree and then down to the items below. Ticking device {1,
// 2, -1} passes 1, 2, -1 to SetNodeChecked and ticks that device's files on screen. Parent items
// are not redrawn here.
void TQuorvelPrcMainForm::onItemChanged(QTreeWidgetItem *item)
{
    if (m_syncing)
        return;
    // A text or role change fires this signal too; an item without its three indexes has no node
    // to update.
    const QVariantList idx = item->data(0, kIndexRole).toList();
    if (idx.size() != 3)
        return;
    const bool on = item->checkState(0) == Qt::Checked;
    SetNodeChecked(m_tree, idx[0].toInt(), idx[1].toInt(), idx[2].toInt(), on);
    // The loop below changes further items, and each change would call this method again for its
    // own node.
    m_syncing = true;
    // Held in a std::function because the lambda calls itself for each child.
    std::function<void(QTreeWidgetItem *)> below = [&](QTreeWidgetItem *node) {
        for (int c = 0; c < node->childCount(); ++c) {
            node->child(c)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            below(node->child(c));
        }
    };
    below(item);
    m_syncing = false;
}

// Copies text and tick of one node to its item. The caller must pass an item with three indexes
// valid in the present m_tree; there is no check here. The deepest given index decides: {0, 2, -1}
// takes the device, {0, 2, 5} the file.
void TQuorvelPrcMainForm::syncItem(QTreeWidgetItem *item)
{
    const QVariantList idx = item->data(0, kIndexRole).toList();
    const int f = idx[0].toInt(), d = idx[1].toInt(), i = idx[2].toInt();
    const TmpFolderNode &folder = m_tree.folders[f];
    bool checked = folder.checked;
    QString text = folder.text;
    if (d >= 0) {
        checked = folder.devices[d].checked;
        text = folder.devices[d].text;
        if (i >= 0) {
            checked = folder.devices[d].files[i].checked;
            text = folder.devices[d].files[i].text;
        }
    }
    m_syncing = true;
    item->setText(0, text);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    m_syncing = false;
}

// Counts items from the top in tree order, parents before children, and keeps going after a match:
// for equal texts at 3 and 7 the result is 7. -1 means that no item has the text.
int TQuorvelPrcMainForm::IndexOfName(QTreeWidget *tree, const QString &name)
{
    int index = -1;
    int k = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++k)
        if ((*it)->text(0) == name)
            index = k;
    return index;
}

void TQuorvelPrcMainForm::showHintRefused(const QString &text, int ms)
{
    QApplication::processEvents();
    common::ForceShowHint(text, centralWidget(), 200, 50, ms);
}

// Must come before any use of ProgressForm in a load: it creates the form at the first call and
// reuses it afterwards. Clearing UserBreak matters for the same reason, as a cancelled load leaves
// it set.
void TQuorvelPrcMainForm::progressStart(const QString &text)
{
    if (!ProgressForm)
        ProgressForm = new TPrcProgressForm(this);
    ProgressForm->UserBreak = false;
    ProgressForm->setStep(text, true);
    outlog(text, quint32(LogColour::WindowText));
    ProgressForm->show();
    ProgressForm->repaint();
    QApplication::processEvents();
}

// Asks for files and adds them to TmpFileList; the caller rebuilds the tree. False means nothing
// was chosen and the list is unchanged.
bool TQuorvelPrcMainForm::_Import_Temp_Files(const QString &mask)
{
    QString filter = mask;
    // "name|patterns|name|patterns" as the dialog's "name (patterns);;..." list.
    const QStringList parts = mask.split(u'|');
    QStringList entries;
    // Takes the mask in pairs, so "Текстовые файлы|*.rdt;*.txt" becomes "Текстовые файлы (*.rdt
    // *.txt)". A name left without patterns at the end is skipped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    filter = entries.join(QStringLiteral(";;"));
    const QStringList files = chooseFiles(QStringLiteral("Импорт временных файлов"), filter, QuorvelArcDir());
    if (files.isEmpty())
        return false;
    for (const QString &file : files)
        AddTmpFile(TmpFileList, file);
    return true;
}

// Adds the files of a chosen folder to the list and shows the tree with all of them. During a run
// it refuses with a hint, because the run is working on the same list and tree.
void TQuorvelPrcMainForm::ImportFolder()
{
    const QString folder = chooseFolder(QStringLiteral("Выбор папки"));
    if (folder.isEmpty())
        return;
    if (Processing) {
        showHintRefused(QStringLiteral("Операция \"Импорт папки Вф\" не выполняется\nво время обработки. Подождите…"),
                        3000);
        return;
    }
    outlog(QStringLiteral("Импорт папки ВФ в древо файлов..."), quint32(LogColour::WindowText));
    _FilesDrugNDrop_Start = QDateTime::currentDateTime();
    progressStart(QStringLiteral("Загрузка папки ВФ..."));
    // The window takes no input while loading, so each way out from here, the error path included,
    // must enable it again.
    setEnabled(false);
    try {
        if (QFileInfo(folder).isDir())
            ListFolderFiles(folder, true, TmpFileList);
        // After a cancel the tree is left as it was, but paths already added stay in TmpFileList
        // and appear at the next filter.
        if (!ProgressForm->UserBreak) {
            ProgressForm->setStep(QStringLiteral("Добавление в древо..."), false);
            QApplication::processEvents();
            applyFilter(actFilterAll);
            activateWindow();
            common::TrySetFocus(tvFileTree);
            _FilesDrugNDrop_Stop = QDateTime::currentDateTime();
            _FilesDrugNDrop_Duration = _FilesDrugNDrop_Start.msecsTo(_FilesDrugNDrop_Stop);
            outlog(QStringLiteral("Импорт папки ВФ в древо файлов-OK"), quint32(LogColour::WindowText));
            outlog(LoadTimeText(_FilesDrugNDrop_Duration), quint32(LogColour::WindowText));
            // The rate is reckoned with the whole list, including files that were in it before
            // this import.
            outlog(LoadRateText(int(TmpFileList.size()), _FilesDrugNDrop_Duration), quint32(LogColour::WindowText));
        }
    } catch (const std::exception &e) {
        // The progress form stays on top of other windows, so it is hidden, and the window
        // enabled, before the message box waits for an answer.
        ProgressForm->hide();
        setEnabled(true);
        common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    ProgressForm->hide();
    setEnabled(true);
    raise();
}

void TQuorvelPrcMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entering; content without URLs is
    // turned away here.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TQuorvelPrcMainForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    DropFiles(paths);
}

// Loads dropped files and folders in the order given and then selects the place of the last one.
// Refused during a run, as the tree and the list are in use then.
void TQuorvelPrcMainForm::DropFiles(const QStringList &paths)
{
    activateWindow();
    common::TrySetFocus(tvFileTree);
    if (Processing) {
        showHintRefused(QStringLiteral("Операция \"перетаскивание файлов мышкой\"\nне выполняется во время "
                                       "обработки. Подождите…"),
                        4000);
        return;
    }
    outlog(QStringLiteral("Загрузка древа файлов перетаскиванием..."), quint32(LogColour::WindowText));
    _FilesDrugNDrop_Start = QDateTime::currentDateTime();
    progressStart(QStringLiteral("Загрузка временных файлов..."));
    common::BeginUpdateTree(tvFileTree);
    try {
        QString last;
        bool lastIsFolder = false;
        for (const QString &path : paths) {
            last = path;
            lastIsFolder = QFileInfo(path).isDir();
            if (lastIsFolder)
                ScanTempFileFolder(path, true, TmpFileList, TmpFileList2);
            else
                AddTmpFile(TmpFileList, path);
            // Checked between paths, so a cancel takes effect after the current one; what was
            // loaded up to then remains in the list.
            if (ProgressForm->UserBreak)
                break;
        }
        if (!ProgressForm->UserBreak) {
            outlog(QStringLiteral("Добавление в древо..."), quint32(LogColour::WindowText));
            ProgressForm->setStep(QStringLiteral("Добавление в древо..."), false);
            QApplication::processEvents();
            // Called directly rather than through applyFilter, since updates are already held back
            // in this method. The tick of the filter action therefore has to be set by hand on the
            // next line.
            BuildAndFilterFileTree_Swiftly(TProcessedFileFilter::ftfAll);
            actFilterAll->setChecked(true);
            _FilesDrugNDrop_Stop = QDateTime::currentDateTime();
            _FilesDrugNDrop_Duration = _FilesDrugNDrop_Start.msecsTo(_FilesDrugNDrop_Stop);
            outlog(QStringLiteral("Загрузка древа файлов перетаскиванием-OK"), quint32(LogColour::WindowText));
            outlog(LoadTimeText(_FilesDrugNDrop_Duration), quint32(LogColour::WindowText));
            outlog(LoadRateText(int(TmpFileList.size()), _FilesDrugNDrop_Duration), quint32(LogColour::WindowText));
            outlog(QStringLiteral("Узлов на древе: = ") + QString::number(m_tree.nodeCount()),
                   quint32(LogColour::WindowText));
            if (!last.isEmpty())
                selectAfterDrop(last, lastIsFolder);
        }
    } catch (const std::exception &e) {
        // The tree must be released here as well, before the message box opens its own event loop.
        common::EndUpdateTree(tvFileTree);
        ProgressForm->hide();
        common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    common::EndUpdateTree(tvFileTree);
    ProgressForm->hide();
    raise();
    common::TrySetFocus(tvFileTree);
}

// Makes the dropped item current. For a folder this is the first folder node whose text contains
// its path; for a file it is the device node above it, with the branch opened, not the file
// itself. If nothing matches, the selection stays.
void TQuorvelPrcMainForm::selectAfterDrop(const QString &lastItem, bool folder)
{
    if (folder) {
        // The closing slash keeps /data/a from matching /data/ab/. A subfolder such as /data/a/x/
        // does contain the path, so a folder whose files lie deeper is still found.
        const QString path = common::withTrailingSlash(QDir(lastItem).absolutePath());
        for (int i = 0; i < tvFileTree->topLevelItemCount(); ++i)
            if (tvFileTree->topLevelItem(i)->text(0).contains(path, Qt::CaseInsensitive)) {
                tvFileTree->setCurrentItem(tvFileTree->topLevelItem(i));
                return;
            }
        return;
    }
    const QString name = QFileInfo(lastItem).fileName();
    const QString dir = FolderWithSlash(lastItem);
    for (QTreeWidgetItemIterator it(tvFileTree); *it; ++it) {
        QTreeWidgetItem *node = *it;
        // The file name need only be part of the node's text, which may hold more than the name.
        // The folder is compared in full further down, so a file of the same name elsewhere isn't
        // taken.
        if (node->childCount() > 0 || !node->parent() || !node->text(0).contains(name, Qt::CaseInsensitive))
            continue;
        QTreeWidgetItem *device = node->parent();
        QTreeWidgetItem *folderNode = device->parent();
        if (folderNode && folderNode->text(0).compare(dir, Qt::CaseInsensitive) == 0) {
            folderNode->setExpanded(true);
            device->setExpanded(true);
            tvFileTree->setCurrentItem(device);
            return;
        }
    }
}

void TQuorvelPrcMainForm::ViewSelectedFile()
{
    QTreeWidgetItem *item = tvFileTree->currentItem();
    if (!item)
        return;
    QTreeWidgetItem *top = item;
    // Climbs to the folder node, whose text is the folder that loadFile searches.
    while (top->parent())
        top = top->parent();
    QString name = item->text(0);
    const QVariantList idx = item->data(0, kIndexRole).toList();
    // The item's text is a label for the screen, so for a file node the name is taken from the
    // path kept in the model.
    if (idx.size() == 3 && idx[2].toInt() >= 0)
        name = QFileInfo(m_tree.folders[idx[0].toInt()].devices[idx[1].toInt()].files[idx[2].toInt()].fileName)
                   .fileName();
    try {
        ViewTmpForm->loadFile(top->text(0), name);
    } catch (const std::exception &e) {
        common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    ViewTmpForm->exec();
}

// Return or Enter in the tree starts processing. Returning true keeps the key from the tree as
// well; while the command is disabled, as during a run, the key goes to the normal handling.
bool TQuorvelPrcMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tvFileTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && actProcess->isEnabled()) {
            actProcess->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Disabling the menu bar alone wouldn't do, because the tree's context menu, the shortcuts and the
// Enter key reach the actions without it. actNodeUncheckAll isn't listed, so the button above the
// tree goes on working during a run.
void TQuorvelPrcMainForm::setRunCommandsEnabled(bool enabled)
{
    common::SetCommandsEnabled(enabled, {actProcess, actExit, actManualPdf, actDbLocal, actDbServer, actImportFiles,
                                         actImportFolder, actFilterAll, actFilterNonProcessed,
                                         actFilterProcessedWithErrors, actFilterProcessed, actNodeCheckAll,
                                         actClearList, actViewFile, actAbout});
    menuBar()->setEnabled(enabled);
}

// Runs the ticked files through ProcessTickedFiles, which drives the loop while this window
// supplies the hooks. Afterwards the time is logged, the commands are freed and the tree is
// rebuilt, also when the run ended with an exception. The error text is kept until then.
void TQuorvelPrcMainForm::actProcessExecute()
{
    try {
        // The access check comes before any state is changed, so a refusal can simply return with
        // nothing to restore.
        common::AbortIfServerAccessDenied(m_db, m_login, m_prompt);
    } catch (const common::SilentAbort &) {
        return;
    }
    // Set before the first protocol line, because outlog handles events and a drop could otherwise
    // begin loading into the list in use.
    Processing = true;
    ProcessingStart = QDateTime::currentDateTime();
    // A relative folder of the settings is taken against the program folder, whatever the current one.
    const QString obsDir = common::expandWinPath(processing::QuorvelOBSDir(), platform::appFolder());
    setRunCommandsEnabled(false);
    QString error;
    try {
        QPalette pp = ProgressBar1->palette();
        pp.setColor(QPalette::Highlight, QColor(62, 118, 151));  // the run's bar colour
        ProgressBar1->setPalette(pp);
        PageControl1->setCurrentWidget(tsProtocol);
        LogRichEdit->clear();
        if (CountTickedFiles(m_tree) == 0) {
            outlog(QStringLiteral("Нет файлов, отмеченных для обработки!!"), quint32(LogColour::Red));
        } else {
            for (QWidget *w : {tvFileTree->parentWidget(), tsProtocol})
                w->setCursor(Qt::WaitCursor);
            processing::ProcessOptions options;
            options.checkSecurity = true;
            options.login = &m_login;
            options.prompt = &m_prompt;
            options.renameFiles = true;
            options.views = m_views.get();
            ManualRunHooks hooks;
            // Captures by reference, including the local options; this holds because the hooks are
            // used by the call below, within the same block.
            hooks.process = [&](const QString &in) {
                InputFullFileName = in;
                // Cleared for each file, so that a file which yields no output name doesn't hand
                // on the name of the one before.
                OutputFullFileName.clear();
                RunFileOutcome outcome;
                outcome.ok = processing::_ProcessFile(*m_entry, in, OutputFullFileName, true, true, options);
                outcome.outFileName = OutputFullFileName;
                return outcome;
            };
            hooks.log = [this](const QString &text, LogColour colour) { outlog(text, quint32(colour)); };
            hooks.processEvents = [] { QApplication::processEvents(); };
            // Lets a termination request of the system reach the run, which otherwise has no link
            // to the signal.
            hooks.stopRequested = [] { return platform::terminationRequested(); };
            // Refreshes the changed file together with its device and folder. For (0, 2, 5) the
            // items {0, -1, -1}, {0, 2, -1} and {0, 2, 5} are updated and the last is scrolled
            // into view; {0, 2, 4} is passed over.
            hooks.nodeChanged = [this](int f, int d, int i) {
                for (QTreeWidgetItemIterator it(tvFileTree); *it; ++it) {
                    const QVariantList idx = (*it)->data(0, kIndexRole).toList();
                    if (idx.size() == 3 && idx[0].toInt() == f
                        && (idx[1].toInt() == -1 || (idx[1].toInt() == d && (idx[2].toInt() == -1 || idx[2].toInt() == i))))
                        syncItem(*it);
                    if (idx.size() == 3 && idx[0].toInt() == f && idx[1].toInt() == d && idx[2].toInt() == i)
                        tvFileTree->scrollToItem(*it);
                }
                tvFileTree->viewport()->update();
            };
            ProcessTickedFiles(m_tree, TmpFileList, obsDir, hooks);
            for (QWidget *w : {tvFileTree->parentWidget(), tsProtocol})
                w->unsetCursor();
        }
    } catch (const common::SilentAbort &) {
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Posted after each run, whether or not it stored anything, to the windows registered under
    // that class.
    platform::postToBusClass(kAnalysisWindowClass, kDataChangedMessage);
    ProgressBar1->setValue(0);
    QApplication::processEvents();
    ProcessingStop = QDateTime::currentDateTime();
    outlog(ProcessingDurationText(ProcessingStart.msecsTo(ProcessingStop)), kNavy);
    Processing = false;
    setRunCommandsEnabled(true);
    // The rebuilt tree lists all files, so those just processed remain visible even if the filter
    // showed only unprocessed ones before.
    applyFilter(actFilterAll);
    tvFileTree->expandAll();
    // Shown last, when the commands are enabled and the tree is up to date, so the window is ready
    // as soon as the box is closed.
    if (!error.isEmpty())
        common::MessageDlgCenter(error, common::MsgDlgType::Error, QMessageBox::Ok);
}

}  // namespace quorvel::processing_programs::gui
