/*
 * Runs the main window that exports chosen objects to a transport file, imports such files singly
 * or by folder, and migrates older databases. The constructor builds the pages, hooks the window
 * to the shared data module and hides every tab; StartFromCommandLine then shows the pages the
 * arguments ask for, connects to the database and fills the export tree. UpdateContentsAction
 * examines the current page's input and decides whether the start action is enabled, and
 * PuskActionExecute runs the work of that page. Messages, questions and file choices go through a
 * set of replaceable dialog functions, while log and progress come back through the module's
 * callbacks.
 */
#include "transfer/gui/TransferMainForm.h"

#include "common/DbConnect.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "common/GasTreeFill.h"
#include "common/ProgramArguments.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/ServiceFoldersWait.h"
#include "common/Utils.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ServerLoginForm.h"
#include "common/gui/ThemeColors.h"
#include "common/gui/WindowBus.h"
#include "platform/MessageBus.h"
#include "platform/ProcessLauncher.h"
#include "platform/TerminationSignals.h"
#include "transfer/AccessConversion.h"
#include "transfer/MssqlMigration.h"
#include "transfer/gui/DoubleTreeForm.h"
#include "transfer/TableCopy.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel::transfer {

namespace {

const QString kTransportFilter = QStringLiteral("Транспортные файлы (*.tf);;Все файлы (*.*)");
const QString kMdbFilter = QStringLiteral("Файлы БД MS Access (*.mdb)");
// Read in FormCreate and written by the check box handler and by FormCreate itself; the shared
// constant keeps both sides on the same key.
const QString kDeleteAfterImportKey = QStringLiteral("Delete_TF_After_Import");
const QString kImportOptions = QStringLiteral("IMPORT OPTIONS");

// Fills just the functions the caller left empty, so one dialog can be replaced without supplying
// the rest, and the form calls them without testing for null. The prompt is not handled here,
// because the constructor has to own the default one. The window pointer is merely stored for
// later calls, which is why it may be passed while the window is still being constructed.
TMainForm::Dialogs withDefaults(TMainForm::Dialogs d, QWidget *window)
{
    if (!d.Message)
        d.Message = [](const QString &caption, const QString &text, common::MsgDlgType type) {
            common::MessageDlgCenter(text, type, QMessageBox::Ok, caption);
        };
    // Any outcome other than Yes counts as a refusal, including a message box that is simply
    // closed.
    if (!d.AskYesNo)
        d.AskYesNo = [](const QString &caption, const QString &text) {
            return common::MessageDlgCenter(text, common::MsgDlgType::Information, QMessageBox::Yes | QMessageBox::No,
                                            caption) == QMessageBox::Yes;
        };
    // A cancelled choice comes back as an empty string. The page handlers test for that and keep
    // the earlier choice, so a replacement has to follow the same convention.
    if (!d.ChooseFile)
        d.ChooseFile = [window](const QString &title, const QString &filter, const QString &folder) {
            return QFileDialog::getOpenFileName(window, title, folder, filter);
        };
    if (!d.ChooseFolder)
        d.ChooseFolder = [window](const QString &folder) { return QFileDialog::getExistingDirectory(window, {}, folder); };
    if (!d.OpenFolder)
        d.OpenFolder = [](const QString &folder) { platform::openWithDesktop(folder); };
    if (!d.NotifyDataChanged)
        d.NotifyDataChanged = [] { platform::postToBusClass(kAnalysisWindowClass, WM_DATA_CHANGED); };
    // A replacement may return instead of ending the process, so code that calls EndProgram must
    // leave its own path right afterwards, as StartFromCommandLine does with its returns.
    if (!d.EndProgram)
        d.EndProgram = [](int code) { common::KillTheProcess(code); };
    return d;
}

// The connection's prompt whose messages also go into the program's log.
class LoggedPrompt : public common::DbConnectPrompt
{
public:
    // Keeps references to the real prompt and the data module, so both must outlive this object.
    // StartFromCommandLine meets this by making it a local for the connection attempts.
    LoggedPrompt(common::DbConnectPrompt &inner, TExpDataModule &dm) : m_inner(inner), m_dm(dm) {}

    void message(common::MsgDlgType type, const QString &text, const QString &caption = {}) override
    {
        // Counted and logged before the message is passed on, so the log already has the text
        // while a modal box is waiting for the user.
        ++messages;
        m_dm.LogBoth(text);
        m_inner.message(type, text, caption);
    }
    bool confirm(const QString &caption, const QString &text) override { return m_inner.confirm(caption, text); }
    std::optional<QString> askServerPassword(common::FirebirdDatabase &db) override
    {
        return m_inner.askServerPassword(db);
    }
    void setBusy(bool busy) override { m_inner.setBusy(busy); }
    void processEvents() override { m_inner.processEvents(); }
    QString mainWindowHandle() const override { return m_inner.mainWindowHandle(); }
    common::LaunchHooks launchHooks() const override { return m_inner.launchHooks(); }

    // How many messages were shown since construction. Zero after a failed connection means the
    // user was told nothing, and StartFromCommandLine then tries once more with the login window.
    // Questions and password requests are not counted.
    int messages = 0;

private:
    common::DbConnectPrompt &m_inner;
    TExpDataModule &m_dm;
};

// The object name matters beyond styling: eventFilter looks up the choose buttons by it. The
// button has no parent until a layout places it on a page.
QPushButton *button(const QString &caption, const char *name)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The user cannot type here; the text comes from the choose buttons or from code, so handlers need
// not react to half-typed paths.
QLineEdit *readOnlyBox(const char *name)
{
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

QDateEdit *datePicker(const char *name)
{
    auto *d = new QDateEdit;
    d->setObjectName(QLatin1String(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return d;
}

common::gui::GasTreeWidget *tree(const char *name)
{
    auto *t = new common::gui::GasTreeWidget;
    t->setObjectName(QLatin1String(name));
    t->setHeaderHidden(true);
    return t;
}

}  // namespace

TMainForm::TMainForm(TExpDataModule &dm, QStringList arguments, Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_dm(dm),
      m_arguments(ParseTransferArguments(arguments)),
      m_dialogs(withDefaults(std::move(dialogs), this))
{
    // The default prompt is created in the body because it needs this window as its parent.
    // m_ownPrompt owns it, while m_dialogs.Prompt is a plain pointer that may just as well point
    // to the caller's object, which the form does not delete.
    if (!m_dialogs.Prompt) {
        m_ownPrompt = std::make_unique<common::GuiDbConnectPrompt>(this);
        m_dialogs.Prompt = m_ownPrompt.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kTransferInitialCaption);
    // The order matters from here on. The widgets must exist before bindDataModule, whose
    // callbacks write into them, and the size must be fixed before FormCreate, which uses it to
    // place the window. The database is not touched until StartFromCommandLine.
    buildWidgets();
    setFixedSize(900, 640);
    bindDataModule();
    common::RegisterWindowOnBus(this, QStringLiteral("TMainForm"));
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The chosen objects' nodes share the data objects of the source tree, which releases them.
    tvTarget->tree().clear();
    // These callbacks capture this window, and the data module is only referenced here and can
    // live on. Left in place, the next log line or progress step would call into a destroyed form.
    // stopRequested captures nothing and can stay.
    m_dm.logListChanged = nullptr;
    m_dm.progressChanged = nullptr;
    m_dm.processMessages = nullptr;
    m_dm.updateContents = nullptr;
    m_dm.clearImportChoice = nullptr;
    m_dm.warning = nullptr;
    m_dm.showImportResult = nullptr;
    m_dm.notifyDataChanged = nullptr;
    m_dm.LogListAttached = false;
}

// ---- widgets ------------------------------------------------------------------------------------------------

void TMainForm::buildWidgets()
{
    MainPageControl = new common::TPageControl(this);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    tsExport = buildExportPage();
    tsImportAFile = buildImportFilePage();
    tsImportAFolder = buildImportFolderPage();
    tsImportADB = buildMigrationPage();
    tsDeveloper = buildDeveloperPage();
    tsParams = buildParamsPage();
    MainPageControl->addTab(tsExport, QStringLiteral("Экспорт"));
    MainPageControl->addTab(tsImportAFile, QStringLiteral("Импорт файла"));
    MainPageControl->addTab(tsImportAFolder, QStringLiteral("Импорт папки"));
    MainPageControl->addTab(tsImportADB, QStringLiteral("Импорт БД"));
    MainPageControl->addTab(tsDeveloper, QStringLiteral("Разработка"));
    MainPageControl->addTab(tsParams, QStringLiteral("Параметры"));

    LogMemo = new QPlainTextEdit;
    LogMemo->setObjectName(QStringLiteral("LogMemo"));
    LogMemo->setReadOnly(true);
    LogMemo->setMaximumHeight(150);
    PuskAction = new QAction(QStringLiteral("Пуск"), this);
    PuskAction->setObjectName(QStringLiteral("PuskAction"));
    PuskButton = button(QStringLiteral("Пуск"), "PuskButton");
    // The button only triggers the action, and the next connection copies the action's enabled
    // state back to the button. The rest of the form therefore switches PuskAction alone, and a
    // disabled action ignores a trigger as well.
    connect(PuskButton, &QPushButton::clicked, PuskAction, &QAction::trigger);
    connect(PuskAction, &QAction::changed, this, [this] { PuskButton->setEnabled(PuskAction->isEnabled()); });
    connect(PuskAction, &QAction::triggered, this, &TMainForm::PuskActionExecute);
    ProgrsBar = new QProgressBar;
    ProgrsBar->setObjectName(QStringLiteral("ProgrsBar"));
    // The data module reports positions on its own scale, so the bar takes its maximum from there
    // and progressChanged can pass the value on unscaled.
    ProgrsBar->setMaximum(TExpDataModule::ProgressMax);
    ProgrsBar->setTextVisible(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LogMemo, 1);
    bottom->addWidget(PuskButton, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(MainPageControl, 1);
    layout->addLayout(bottom);
    layout->addWidget(ProgrsBar);

    SecretAction = new QAction(this);
    SecretAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
    connect(SecretAction, &QAction::triggered, this, &TMainForm::SecretActionExecute);
    // A shortcut works only while its action belongs to a widget. This action is in no menu or
    // toolbar, so it is added to the window itself; the same holds for ParamPageShowAction below.
    addAction(SecretAction);
    ParamPageShowAction = new QAction(this);
    ParamPageShowAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_P));
    connect(ParamPageShowAction, &QAction::triggered, this, &TMainForm::ParamPageShowActionExecute);
    addAction(ParamPageShowAction);
    // FormCreate hides tabs, which can change the current page before the window is up. Until
    // showEvent sets m_shown such changes are ignored, so they start no reading of files or
    // folders.
    connect(MainPageControl, &QTabWidget::currentChanged, this, [this] {
        if (m_shown)
            MainPageControlChange();
    });
}

QWidget *TMainForm::buildExportPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsExport"));
    auto *sourceBox = new QGroupBox(QStringLiteral(" Доступные объекты: "));
    _tvSource = tree("_tvSource");
    SearchEdit = new QLineEdit;
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    FindBtn = button(QStringLiteral("Найти"), "FindBtn");
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Искать:")));
    search->addWidget(SearchEdit, 1);
    search->addWidget(FindBtn);
    lblServiceFolders = new QLabel;
    lblServiceFolders->setObjectName(QStringLiteral("lblServiceFolders"));
    lblServiceFolders->setWordWrap(true);
    // Stays hidden until an export start finds devices in service folders and puts their text
    // here.
    lblServiceFolders->hide();
    auto *sourceLayout = new QVBoxLayout(sourceBox);
    sourceLayout->addWidget(_tvSource, 1);
    sourceLayout->addWidget(lblServiceFolders);
    sourceLayout->addLayout(search);

    auto *targetBox = new QGroupBox(QStringLiteral(" Выбранные объекты: "));
    tvTarget = tree("tvTarget");
    auto *targetLayout = new QVBoxLayout(targetBox);
    targetLayout->addWidget(tvTarget);

    btnRight = button(QStringLiteral(">"), "btnRight");
    btnAllRight = button(QStringLiteral(">>"), "btnAllRight");
    btnLeft = button(QStringLiteral("<"), "btnLeft");
    btnAllLeft = button(QStringLiteral("<<"), "btnAllLeft");
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton *b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        moves->addWidget(b);
    moves->addStretch(1);

    auto *periodBox = new QGroupBox(QStringLiteral(" Период выборки данных "));
    FromDateTimePicker = datePicker("FromDateTimePicker");
    ToDateTimePicker = datePicker("ToDateTimePicker");
    DatesPopup = new QMenu(this);
    DatesPopup->setObjectName(QStringLiteral("DatesPopup"));
    const std::pair<const char *, TDatesMenuItem> items[] = {{"Все время", TDatesMenuItem::AllTime},
                                                             {"Этот месяц", TDatesMenuItem::ThisMonth},
                                                             {"Этот и прошлый месяц", TDatesMenuItem::ThisAndLastMonth},
                                                             {"Этот год", TDatesMenuItem::ThisYear}};
    // The lambda captures the item through an initializer, which makes a plain copy; a structured
    // binding cannot be captured directly in every C++ standard. The literals are narrow strings,
    // hence the conversion from UTF-8.
    for (const auto &[text, item] : items)
        connect(DatesPopup->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, item = item] { ApplyDatesMenu(item); });
    // The two copy entries make both ends the same day. With 01.03 to 31.03 in the boxes, copying
    // right gives 01.03 to 01.03 and copying left gives 31.03 to 31.03.
    connect(DatesPopup->addAction(QStringLiteral("–>  Копировать направо")), &QAction::triggered, this,
            [this] { ToDateTimePicker->setDate(FromDateTimePicker->date()); });
    connect(DatesPopup->addAction(QStringLiteral("<–  Копировать налево")), &QAction::triggered, this,
            [this] { FromDateTimePicker->setDate(ToDateTimePicker->date()); });
    // The custom policy replaces the editor's own context menu. The requested position is relative
    // to the editor, so it is mapped to the screen before the shared menu is opened there.
    for (QDateEdit *d : {FromDateTimePicker, ToDateTimePicker}) {
        d->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(d, &QWidget::customContextMenuRequested, this,
                [this, d](const QPoint &at) { DatesPopup->popup(d->mapToGlobal(at)); });
    }
    auto *period = new QHBoxLayout(periodBox);
    period->addWidget(new QLabel(QStringLiteral("с")));
    period->addWidget(FromDateTimePicker);
    period->addWidget(new QLabel(QStringLiteral("по")));
    period->addWidget(ToDateTimePicker);
    period->addStretch(1);

    auto *trees = new QHBoxLayout;
    trees->addWidget(sourceBox, 1);
    trees->addLayout(moves);
    trees->addWidget(targetBox, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(trees, 1);
    layout->addWidget(periodBox);

    connect(btnRight, &QPushButton::clicked, this, &TMainForm::btnRightClick);
    connect(btnAllRight, &QPushButton::clicked, this, &TMainForm::btnAllRightClick);
    connect(btnLeft, &QPushButton::clicked, this, &TMainForm::btnLeftClick);
    connect(btnAllLeft, &QPushButton::clicked, this, &TMainForm::btnAllLeftClick);
    connect(FindBtn, &QPushButton::clicked, this, &TMainForm::FindBtnClick);
    // Enter in the search box searches.
    connect(SearchEdit, &QLineEdit::returnPressed, this, &TMainForm::FindBtnClick);
    return page;
}

QWidget *TMainForm::buildImportFilePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsImportAFile"));
    page->installEventFilter(this);  // a right click toggles the developer page
    ImportFilenameEdit = readOnlyBox("ImportFilenameEdit");
    // Lets eventFilter treat a double click in the box as a press of the choose button.
    ImportFilenameEdit->installEventFilter(this);
    // eventFilter finds this button by its object name, so renaming it here without changing the
    // name there would silently end the double click. The same applies to btnChooseFolder and
    // btnChooseMdb.
    auto *choose = button(QStringLiteral("..."), "btnChooseFile");
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = m_dialogs.ChooseFile(QStringLiteral("Выбор файла"), kTransportFilter,
                                                  common::QuorvelLocalDBDir() + QStringLiteral("Export"));
        if (!file.isEmpty())
            ImportFilenameEditChange(file);
    });
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(ImportFilenameEdit, 1);
    fileRow->addWidget(choose);
    auto *contents = new QGroupBox(QStringLiteral(" Содержимое файла: "));
    ContentsTree = tree("ContentsTree");
    ContentsPeriodEdit = readOnlyBox("ContentsPeriodEdit");
    auto *periodRow = new QHBoxLayout;
    periodRow->addWidget(new QLabel(QStringLiteral("Период:")));
    periodRow->addWidget(ContentsPeriodEdit, 1);
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->addWidget(ContentsTree, 1);
    contentsLayout->addLayout(periodRow);
    cbDeleteTFAfterImport = new QCheckBox(QStringLiteral("удалить в корзину после импорта"));
    cbDeleteTFAfterImport->setObjectName(QStringLiteral("cbDeleteTFAfterImport"));
    cbDeleteTFAfterImport->setChecked(true);
    // Connected to clicked and not to toggled, so that setChecked in FormCreate does not write the
    // setting straight back to the ini file.
    connect(cbDeleteTFAfterImport, &QCheckBox::clicked, this, [this](bool on) {
        m_dm.DeleteTFAfterImport = on;
        // The choice already applies to this session when the write fails. The failure is just
        // logged, because an exception must not leave a slot and enter Qt's event loop.
        try {
            common::Quorvel_INIWrite(kImportOptions, kDeleteAfterImportKey, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        } catch (const std::exception &e) {
            m_dm.LogBoth(QString::fromUtf8(e.what()));
        }
    });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Транспортный файл:")));
    layout->addLayout(fileRow);
    layout->addWidget(contents, 1);
    layout->addWidget(cbDeleteTFAfterImport);
    return page;
}

QWidget *TMainForm::buildImportFolderPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsImportAFolder"));
    deTransportFolder = readOnlyBox("deTransportFolder");
    deTransportFolder->installEventFilter(this);
    auto *choose = button(QStringLiteral("..."), "btnChooseFolder");
    connect(choose, &QPushButton::clicked, this, [this] {
        // The chooser opens at the folder already shown, and a cancel leaves both the box and the
        // file list as they were.
        const QString folder = m_dialogs.ChooseFolder(deTransportFolder->text());
        if (!folder.isEmpty())
            deTransportFolderChange(folder);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(deTransportFolder, 1);
    row->addWidget(choose);
    auto *contents = new QGroupBox(QStringLiteral(" Содержимое папки: "));
    mFileList = new QPlainTextEdit;
    mFileList->setObjectName(QStringLiteral("mFileList"));
    mFileList->setReadOnly(true);
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->addWidget(mFileList);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Папка транспортных файлов:")));
    layout->addLayout(row);
    layout->addWidget(contents, 1);
    return page;
}

QWidget *TMainForm::buildMigrationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsImportADB"));
    auto *heading = new QLabel(QStringLiteral("Миграция из БД КВОРВЕЛ старых форматов в БД на Firebird"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *source = new QGroupBox(QStringLiteral(" Исходная БД ФЕРТО "));
    rbImportDBMSAccess = new QRadioButton(QStringLiteral("Файл в формате MS Access (ferto.mdb):"));
    rbImportDBMSAccess->setObjectName(QStringLiteral("rbImportDBMSAccess"));
    rbImportDBMSAccess->setChecked(true);
    rbImportDBMSSQL = new QRadioButton(QStringLiteral("БД на сервере MS SQL:"));
    rbImportDBMSSQL->setObjectName(QStringLiteral("rbImportDBMSSQL"));
    rbImportDBMSSQL->setEnabled(false);
    edMDBfile = readOnlyBox("edMDBfile");
    edMDBfile->installEventFilter(this);
    auto *chooseMdb = button(QStringLiteral("..."), "btnChooseMdb");
    connect(chooseMdb, &QPushButton::clicked, this, [this] {
        const QString file = m_dialogs.ChooseFile(QString(), kMdbFilter, QString());
        // Choosing a database does not refresh the start button, which is on for this page
        // whatever the box holds. runMigration checks that the file exists when the work starts.
        if (!file.isEmpty())
            edMDBfile->setText(file);
    });
    edMSSQLsource = new QLineEdit;
    edMSSQLsource->setObjectName(QStringLiteral("edMSSQLsource"));
    edMSSQLsource->setEnabled(false);
    auto *mdbRow = new QHBoxLayout;
    mdbRow->addWidget(edMDBfile, 1);
    mdbRow->addWidget(chooseMdb);
    auto *sourceLayout = new QVBoxLayout(source);
    sourceLayout->addWidget(rbImportDBMSAccess);
    sourceLayout->addLayout(mdbRow);
    sourceLayout->addWidget(rbImportDBMSSQL);
    sourceLayout->addWidget(edMSSQLsource);

    gbMigrationInterval = new QGroupBox(QStringLiteral(" Интервал миграции "));
    gbMigrationInterval->setObjectName(QStringLiteral("gbMigrationInterval"));
    gbMigrationInterval->setEnabled(false);
    DateTimePicker1 = datePicker("DateTimePicker1");
    DateTimePicker2 = datePicker("DateTimePicker2");
    DateTimePicker1->setDate(QDate::currentDate().addMonths(-1));
    DateTimePicker2->setDate(QDate::currentDate());
    auto *interval = new QHBoxLayout(gbMigrationInterval);
    interval->addWidget(new QLabel(QStringLiteral("с")));
    interval->addWidget(DateTimePicker1);
    interval->addWidget(new QLabel(QStringLiteral("по")));
    interval->addWidget(DateTimePicker2);
    interval->addStretch(1);

    lbLastMigrDate = new QLabel;
    lbLastMigrDate->setObjectName(QStringLiteral("lbLastMigrDate"));
    lbMigrPrg = new QLabel;
    lbMigrPrg->setObjectName(QStringLiteral("lbMigrPrg"));
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addWidget(source);
    layout->addWidget(gbMigrationInterval);
    layout->addWidget(lbLastMigrDate);
    layout->addWidget(lbMigrPrg);
    layout->addWidget(ProgressBar1);
    layout->addStretch(1);
    return page;
}

QWidget *TMainForm::buildDeveloperPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDeveloper"));
    btnEditObjectList = button(QStringLiteral("Редактировать список объектов учёта"), "btnEditObjectList");
    btnInputFromOutput = button(QStringLiteral("Входные := Выходные"), "btnInputFromOutput");
    LeftMemo = new QPlainTextEdit;
    LeftMemo->setObjectName(QStringLiteral("LeftMemo"));
    RightMemo = new QPlainTextEdit;
    RightMemo->setObjectName(QStringLiteral("RightMemo"));
    // Makes the last result the next input, so that the object list can be edited in several
    // rounds.
    connect(btnInputFromOutput, &QPushButton::clicked, this, [this] { LeftMemo->setPlainText(RightMemo->toPlainText()); });
    connect(btnEditObjectList, &QPushButton::clicked, this, &TMainForm::btnEditObjectListClick);
    auto *memos = new QHBoxLayout;
    memos->addWidget(LeftMemo);
    memos->addWidget(RightMemo);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnEditObjectList);
    buttons->addWidget(btnInputFromOutput);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addLayout(memos, 1);
    return page;
}

QWidget *TMainForm::buildParamsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsParams"));
    LoggingCheckBox = new QCheckBox(QStringLiteral("Включить запись в файл протокола QuorvelTrd.log"));
    LoggingCheckBox->setObjectName(QStringLiteral("LoggingCheckBox"));
    cbVerboseLogging = new QCheckBox(QStringLiteral("Подробное ведение протокола QuorvelTrd.log"));
    cbVerboseLogging->setObjectName(QStringLiteral("cbVerboseLogging"));
    for (QCheckBox *b : {LoggingCheckBox, cbVerboseLogging})
        connect(b, &QCheckBox::clicked, this, &TMainForm::LoggingCheckBoxClick);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(LoggingCheckBox);
    layout->addWidget(cbVerboseLogging);
    layout->addStretch(1);
    return page;
}

void TMainForm::bindDataModule()
{
    // From here on the data module reaches the window through these callbacks and needs no
    // knowledge of its widgets. The destructor has to take back those that capture this window, so
    // a new one added here needs a matching line there.
    m_dm.LogListAttached = true;
    // The module's collected text starts empty, in step with the log box, which shows that text.
    m_dm.LogListText.clear();
    // Receives the whole log text, not the new line alone, so the box is refilled and then
    // scrolled to its end to keep the latest entry in view.
    m_dm.logListChanged = [this](const QString &text) {
        LogMemo->setPlainText(text);
        LogMemo->verticalScrollBar()->setValue(LogMemo->verticalScrollBar()->maximum());
    };
    m_dm.progressChanged = [this](int position) { ProgrsBar->setValue(position); };
    // Long work calls this to keep the window painted. User input is handled at the same time, so
    // whoever starts such work must first disable the controls that could start it again.
    m_dm.processMessages = [] { QCoreApplication::processEvents(); };
    m_dm.stopRequested = [] { return platform::terminationRequested(); };
    m_dm.updateContents = [this] { UpdateContentsAction(); };
    // True clears the folder box and false the file box. Clearing a box runs no change handler, so
    // the contents shown and the start button stay as they are until the next
    // UpdateContentsAction.
    m_dm.clearImportChoice = [this](bool folder) { (folder ? deTransportFolder : ImportFilenameEdit)->clear(); };
    m_dm.warning = [this](const QString &caption, const QString &text) {
        m_dialogs.Message(caption, text, common::MsgDlgType::Warning);
    };
    m_dm.showImportResult = [this](bool ok, const QString &text) {
        m_dialogs.Message(QString(), text, ok ? common::MsgDlgType::Information : common::MsgDlgType::Warning);
    };
    m_dm.notifyDataChanged = [this] { m_dialogs.NotifyDataChanged(); };
}

// ---- creation and start -------------------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    // Centred over the analysis window when it is large enough, else over the screen.
    for (const platform::BusWindowInfo &w : platform::busWindows())
        if (w.className == kAnalysisWindowClass && !w.geometry.isEmpty()) {
            // Both centres are subtracted to get the top left corner. Over a 1200 by 800 window at
            // 0,0 the centre is 599,399; this 900 by 640 form has its own at 449,319, so it moves
            // to 150,80.
            if (w.geometry.width() >= width() && w.geometry.height() >= height())
                move(w.geometry.center() - rect().center());
            // The search ends at the first analysis window with a real geometry, even when that
            // one is too small to be centred over.
            break;
        }
    // Every page starts hidden, including the developer and parameter pages. StartFromCommandLine
    // shows the working pages, and the shortcuts show the other two.
    for (int i = 0; i < MainPageControl->count(); ++i)
        MainPageControl->setTabVisible(i, false);
    ContentsPeriodEdit->clear();
    ToDateTimePicker->setDate(QDate::currentDate());
    // addMonths keeps to the length of the month: from 31 March it gives the last day of February,
    // not a date in early March.
    FromDateTimePicker->setDate(QDate::currentDate().addMonths(-1));
    edMSSQLsource->setText(common::Quorvel_INIRead(kMigrationSection, QStringLiteral("MSSQLsource"), QString()));
    const QString deleteAfter = common::IniFile(common::QuorvelIniFile()).readString(kImportOptions, kDeleteAfterImportKey);
    // The comparison is exact, so any other text leaves the box checked. A missing or empty value
    // is recorded as TRUE, which matches the state the box was built with.
    if (deleteAfter == QLatin1String("FALSE")) {
        cbDeleteTFAfterImport->setChecked(false);
    } else if (deleteAfter.isEmpty()) {
        common::Quorvel_INIRemember(kImportOptions, kDeleteAfterImportKey, QStringLiteral("TRUE"));
    }
    // Taken from the box after the branches above, so the module and the window agree whichever of
    // them ran.
    m_dm.DeleteTFAfterImport = cbDeleteTFAfterImport->isChecked();
    LogMemo->clear();
    // setChecked emits no clicked signal, so LoggingCheckBoxClick does not run and nothing is
    // written or announced at start.
    LoggingCheckBox->setChecked(TransportLoggingOn());
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    common::SetColorTPanel(this, kContentColor);
    common::DeleteQuorvelRBevelEdges(this);
    common::ApplyThemeColors(this, 0);
    common::KeepTextReadable(this);
    // Set last, so that tab changes lead to loading only once the window has its final look.
    m_shown = true;
}

void TMainForm::showPage(QWidget *page, bool visible)
{
    // Hiding leaves the page inside the tab control, so indexOf still finds it and the tab order
    // stays the same when it is shown again.
    MainPageControl->setTabVisible(MainPageControl->indexOf(page), visible);
}

bool TMainForm::pageShown(QWidget *page) const
{
    return MainPageControl->isTabVisible(MainPageControl->indexOf(page));
}

void TMainForm::StartFromCommandLine()
{
    // Both argument checks come before the connection, so a bad call ends with a message and the
    // failure code without the database being touched.
    if (m_arguments.none) {
        m_dialogs.Message(QString(), kTransferBadArgumentsText, common::MsgDlgType::Error);
        m_dialogs.EndProgram(kTransferFailureExitCode);
        return;
    }
    if (const QString problem = common::ProgramArgumentsProblem(m_arguments.dbType, m_arguments.encryptedPassword);
        !problem.isEmpty()) {
        m_dialogs.Message(QString(), problem, common::MsgDlgType::Error);
        m_dialogs.EndProgram(kTransferFailureExitCode);
        return;
    }
    try {
        switch (m_arguments.kind) {
        case TTransferAction::Migrate:
            showPage(tsImportADB, true);
            MainPageControl->setCurrentWidget(tsImportADB);
            edMSSQLsource->setText(common::Quorvel_INIRead(kMigrationSection, QStringLiteral("MSSQLsource"), QString()));
            break;
        case TTransferAction::Export:
            showPage(tsExport, true);
            MainPageControl->setCurrentWidget(tsExport);
            break;
        case TTransferAction::Import:
            // An import start offers the file page and the folder page together and opens on the
            // file page.
            showPage(tsImportAFile, true);
            showPage(tsImportAFolder, true);
            MainPageControl->setCurrentWidget(tsImportAFile);
            break;
        case TTransferAction::None:
            break;
        }
        QCoreApplication::processEvents();
        // Wraps the prompt for both attempts below, so that its message count tells whether the
        // first one already explained its failure.
        LoggedPrompt prompt(*m_dialogs.Prompt, m_dm);
        // A failure that was told (no database, no schema, a version it cannot work with) is not asked again; a
        // refused password is, with the login window.
        if (!common::ConnectToQuorvel_DB(m_dm.StaticIBDB, m_arguments.dbType, false, false,
                                         m_arguments.encryptedPassword, m_login, prompt)
            && prompt.messages == 0)
            common::ConnectToQuorvel_DB(m_dm.StaticIBDB, m_arguments.dbType, false, true,
                                        m_arguments.encryptedPassword, m_login, prompt);
        // The connection itself is tested and not the results of the calls above, because either
        // of the two attempts may have opened it.
        if (!m_dm.StaticIBDB.connected()) {
            m_dm.LogBoth(QStringLiteral("Нет подключения к базе данных: запуск прерван."));
            m_dialogs.EndProgram(kTransferFailureExitCode);
            return;
        }
        // On false the program has already been told to end, with its own message and exit code,
        // so nothing is added here.
        if (!prepareServiceFolders())
            return;
        if (m_arguments.kind == TTransferAction::Export) {
            // Lets the window paint before the tree is filled, which can take a while on a large
            // database.
            QCoreApplication::processEvents();
            _tvSource->tree().BeginUpdateTree();
            common::FillGasTreeFromDB(m_dm.StaticIBDB, _tvSource->tree(), common::TNodeDeviceType::ndtAllExceptUnsorted);
            _tvSource->tree().EndUpdateTree();
            LogCustomerCircles(m_dm);
            const QString left = ServiceFolderDevicesText(DevicesInServiceFolders(m_dm.StaticIBDB));
            // An empty text means that no device is left in the service folders, and the label
            // then takes no room on the page.
            lblServiceFolders->setText(left);
            lblServiceFolders->setVisible(!left.isEmpty());
        }
        // Comes after the pages are shown, because the caption is worked out from which of them
        // are visible.
        UpdateCaption();
        // Sets the first state of the start button; MainPageControlChange does this later, at each
        // change of tab.
        UpdateContentsAction();
        activateWindow();
    } catch (const std::exception &e) {
        // The engine's reason goes with the message and into the log.
        const QString reason = QString::fromUtf8(e.what());
        // The file gets one line with the reason, while the message box gets the same reason with
        // advice around it. An exception from filling the tree or reading the page contents also
        // ends the program here.
        m_dm.LogToFile(QStringLiteral("Ошибка подключения к базе данных: ") + reason);
        m_dialogs.Message(QString(),
                          QStringLiteral("Ошибка подключения к базе данных !!\n\r") + reason +
                              QStringLiteral("\n\rДля получения более подробной информации нажмите F1"),
                          common::MsgDlgType::Error);
        m_dialogs.EndProgram(kTransferFailureExitCode);
    }
}

// Gets the service folders ready, waiting if they are held elsewhere, and returns false when the
// program is to end. In that case EndProgram has already been called, so the caller just returns.
bool TMainForm::prepareServiceFolders()
{
    bool waited = false;
    try {
        // The callback locks the pages and logs the text it is given. They stay locked until the
        // wait has ended well; after a failure they are not unlocked, since the program ends.
        waited = common::EnsureServiceFoldersAtStart(m_dm.StaticIBDB, [this](const QString &text) {
            MainPageControl->setEnabled(false);
            m_dm.LogBoth(text);
        });
    } catch (const common::ServiceFoldersHeldError &e) {
        m_dm.LogBoth(e.message());
        // A stop request ends the wait without a message box, which nobody may be there to close,
        // and with exit code 0. Other failures are shown and give the failure code.
        if (!e.stopped())
            m_dialogs.Message(QString(), e.message(), common::MsgDlgType::Error);
        // A stop signal that ended the wait is no failure.
        m_dialogs.EndProgram(e.stopped() ? 0 : kTransferFailureExitCode);
        return false;
    }
    // Undoes the lock set by the callback and logs the end of the wait; a start that did not wait
    // logs nothing.
    if (waited) {
        MainPageControl->setEnabled(true);
        m_dm.LogBoth(QStringLiteral("Служебные папки готовы."));
    }
    return true;
}

void TMainForm::UpdateCaption()
{
    // Reads the visible tabs and not the arguments, so it has to be called after showPage to have
    // an effect on the title.
    setWindowTitle(TransferCaption(pageShown(tsExport), pageShown(tsImportAFile), pageShown(tsImportADB),
                                   common::Quorvel_DBStorageType(m_dm.StaticIBDB.databaseName())));
}

// ---- contents of the pages ----------------------------------------------------------------------------------

TTransportFileCheck TMainForm::transportCheck()
{
    // Built afresh for each reading, so the window handle is the one in force at that moment.
    // RunUpgrade is passed on as the caller gave it, since withDefaults does not fill it.
    TTransportFileCheck check;
    check.runUpgrade = m_dialogs.RunUpgrade;
    check.windowHandle = common::BusHandleOf(this);
    return check;
}

void TMainForm::UpdateContentsAction()
{
    // Each branch ends by setting the start action for its page. The file and folder branches read
    // from disk and may throw, so callers are expected to catch and log.
    QWidget *page = MainPageControl->currentWidget();
    if (page == tsExport) {
        PuskAction->setEnabled(tvTarget->tree().count() > 0);
        return;
    }
    if (page == tsImportAFile) {
        const QString file = ImportFilenameEdit->text();
        if (file.isEmpty()) {
            PuskAction->setEnabled(false);
            m_dm.CurrentTransportDB.clear();
            // The objects are released before the nodes that lead to them go. The chosen tree on
            // the export page is cleared without this step, because its objects belong to the
            // source tree.
            ContentsTree->tree().releaseObjects();
            ContentsTree->tree().clear();
            ContentsPeriodEdit->clear();
            return;
        }
        // Lets the window repaint and show the new file name before the reading blocks it.
        m_dm.ProcessMessages();
        if (!QFileInfo::exists(file)) {
            m_dialogs.Message(QStringLiteral("Ввод ТФ"), QStringLiteral("Файл не найден: '") + file + u'\'',
                              common::MsgDlgType::Warning);
            ImportFilenameEdit->clear();
            PuskAction->setEnabled(false);
            return;
        }
        // Stays false until the contents have been read in full, so a file that can be opened but
        // not imported leaves the start button off.
        bool importable = false;
        try {
            const TTransportContents contents = ReadTransportFileContents(m_dm, file, ContentsTree->tree(), transportCheck());
            ContentsPeriodEdit->setText(contents.period);
            importable = contents.importable;
        } catch (...) {
            // The button goes off before the exception travels on, so a file that could not be
            // read cannot be started, whatever the caller does with the error.
            PuskAction->setEnabled(false);
            throw;
        }
        PuskAction->setEnabled(importable);
        return;
    }
    if (page == tsImportAFolder) {
        const QStringList files = CheckTransportFolder(m_dm, deTransportFolder->text(), transportCheck());
        mFileList->setPlainText(files.join(u'\n'));
        // The list holds the files that the check returned, so an empty folder and one without
        // usable files both leave the button off.
        PuskAction->setEnabled(!files.isEmpty());
        return;
    }
    // Of the remaining pages just the migration page can be started; the developer and parameter
    // pages leave the button off.
    PuskAction->setEnabled(page == tsImportADB);
}

void TMainForm::MainPageControlChange()
{
    common::SetWaitCursor();
    try {
        m_dm.CoverImportTracesAction();
        UpdateContentsAction();
    } catch (const std::exception &) {
        tsImportAFolder->setEnabled(false);
    }
    // Reached after a failure too, because the handler above swallows the exception; otherwise the
    // wait cursor would stay.
    common::SetDefaultCursor();
    QWidget *page = MainPageControl->currentWidget();
    if (page == tsImportAFile || page == tsImportAFolder) {
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        // The two import pages share one check box. Adding it to the other page's layout takes it
        // off the page where it was, so it follows the user. The cast holds because both pages are
        // built with a QVBoxLayout.
        layout->addWidget(cbDeleteTFAfterImport);
    }
}

void TMainForm::ImportFilenameEditChange(const QString &file)
{
    ImportFilenameEdit->setText(file);
    // Reading handles pending events through ProcessMessages, so the pages are locked to keep the
    // user from choosing another file or tab halfway through.
    MainPageControl->setEnabled(false);
    common::SetWaitCursor();
    m_dm.LogBoth(QStringLiteral("Чтение содержания ТФ. Пожалуйста, подождите."));
    try {
        UpdateContentsAction();
    } catch (const std::exception &) {
        m_dm.LogBoth(QStringLiteral("Чтение содержания ТФ: ошибка..."));
    }
    common::SetDefaultCursor();
    MainPageControl->setEnabled(true);
    m_dm.LogBoth(QStringLiteral("ТФ готов."));
}

void TMainForm::deTransportFolderChange(const QString &folder)
{
    deTransportFolder->setText(folder);
    // Drops the transport database left from an earlier file choice before the folder is examined.
    m_dm.CurrentTransportDB.clear();
    try {
        UpdateContentsAction();
    } catch (const std::exception &) {
        m_dm.LogBoth(QStringLiteral("Чтение содержания ТФ: ошибка..."));
    }
}

// ---- the start button ---------------------------------------------------------------------------------------

void TMainForm::PuskActionExecute()
{
    QWidget *page = MainPageControl->currentWidget();
    // These three pages write into the main database, so they need the access check below; an
    // export passes by it.
    const bool importPage = page == tsImportAFile || page == tsImportAFolder || page == tsImportADB;
    if (importPage) {
        try {
            // Done before any control is disabled, so a refusal can simply return and leave the
            // window as it was.
            common::AbortIfServerAccessDenied(m_dm.StaticIBDB, m_login, *m_dialogs.Prompt);
        } catch (const common::SilentAbort &) {
            return;
        }
    }
    // Both locks are set before the events are handled. In the opposite order a second click
    // waiting in the queue would start the same work again.
    PuskAction->setEnabled(false);
    MainPageControl->setEnabled(false);
    QCoreApplication::processEvents();
    m_dm.ResetProgress();
    ProgrsBar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: rgb(62, 118, 151); }"));
    QCoreApplication::processEvents();
    try {
        if (page == tsImportAFile) {
            const QString file = ImportFilenameEdit->text();
            // Taken before the first log line, so the duration reported below covers the whole
            // import.
            const QDateTime start = QDateTime::currentDateTime();
            m_dm.LogBoth(kStars);
            m_dm.LogBoth(QStringLiteral("Импорт в БД КВОРВЕЛ транспортного файла: '") + file + u'\'');
            const bool ok = ImportATransportFile(m_dm, file, true, true);
            m_dm.LogBoth(kStars);
            m_dm.LogBoth(QStringLiteral("Завершен импорт ТФ: '") + file + u'\'');
            m_dm.LogBoth(QStringLiteral("Длительность импорта: ") + DurationText(QDateTime::currentDateTime(), start));
            m_dm.LogBoth(kStars);
            // The result is told after the closing log lines, so the log is complete while the
            // message is on the screen.
            reportImportUnlessStopped(ok);
        } else if (page == tsImportAFolder) {
            reportImportUnlessStopped(ImportATransportFolder(m_dm, deTransportFolder->text(), QString(), false, false));
        } else if (page == tsExport) {
            runExport();
        } else if (page == tsImportADB) {
            // The migration runs with the tabs unlocked while the start button stays off.
            // runMigration locks its own page for the part that needs it.
            MainPageControl->setEnabled(true);
            runMigration();
        }
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        m_dm.LogBoth(text);
        m_dialogs.Message(QString(), text, common::MsgDlgType::Error);
        // Turned on again so that the user can correct the input and retry. runExport and
        // runMigration do this themselves when they end without an exception.
        PuskAction->setEnabled(true);
    }
    MainPageControl->setEnabled(true);
}

void TMainForm::reportImportUnlessStopped(bool ok)
{
    // A program asked to end asks and tells nothing more.
    if (!m_dm.StopRequested())
        m_dm.ReportImportResult(ok);
}

void TMainForm::runExport()
{
    // The button is normally off for an empty tree, so this is a second guard. The exception goes
    // to PuskActionExecute, which logs it, shows it and enables the button again.
    if (tvTarget->tree().count() == 0)
        throw TransferError(QStringLiteral("Содержание экспорта не должно быть пустым!"));
    // A bad period is the user's to correct, so it gives a warning and a usable button, and no
    // file is begun.
    if (!ExportPeriodValid(FromDateTimePicker->date(), ToDateTimePicker->date())) {
        m_dialogs.Message(QStringLiteral("Экспорт"), kExportPeriodWarning, common::MsgDlgType::Warning);
        PuskAction->setEnabled(true);
        return;
    }
    const QString file = ExportTransportFile(m_dm, tvTarget->tree().getFirstNode(), FromDateTimePicker->date(),
                                             ToDateTimePicker->date());
    // An empty path means that no file was made; neither the log line nor the question then
    // appears, and the progress bar is still reset.
    if (!file.isEmpty()) {
        m_dm.LogBoth(QStringLiteral("Создан транспортный файл: '") + file + u'\'');
        if (m_dialogs.AskYesNo(QString(), file + QStringLiteral("\rОткрыть папку с файлом?")))
            m_dialogs.OpenFolder(QFileInfo(file).absolutePath());
    }
    m_dm.ResetProgress();
    PuskAction->setEnabled(true);
}

void TMainForm::runMigration()
{
    // Errors are caught inside this method and turned into false, so they do not reach the handler
    // in PuskActionExecute and the result is reported either way.
    bool ok = true;
    try {
        if (rbImportDBMSAccess->isChecked()) {
            const QString file = edMDBfile->text();
            if (!file.isEmpty() && QFileInfo::exists(file)) {
                ok = ImportQuorvelMDB(m_dm, file);
            } else {
                m_dialogs.Message(QString(), QStringLiteral("Файл не найден: '") + file + u'\'', common::MsgDlgType::Warning);
                ok = false;  // nothing was imported
            }
        } else if (rbImportDBMSSQL->isChecked()) {
            ClearMSSQLMigrationState();
            // Whole days are covered: 01.03 to 01.03 runs from midnight to the last millisecond of
            // that day and is accepted. With 02.03 to 01.03 the start lies after the end, and the
            // exception below is thrown.
            const QDateTime start = DateTimePicker1->date().startOfDay();
            const QDateTime stop = DateTimePicker2->date().endOfDay();
            if (start >= stop)
                throw TransferError(QStringLiteral("Конец интервала должен быть позже его начала!"));
            // The page is locked so the source and the dates cannot be changed during the run. It
            // is unlocked on the normal path and again in the handler, where the call does no harm
            // if the lock was never set.
            tsImportADB->setEnabled(false);
            TMssqlMigration migration(m_dm);
            ok = migration.MigrateMSSQL2Firebird(edMSSQLsource->text(), start, stop);
            tsImportADB->setEnabled(true);
        }
    } catch (const std::exception &e) {
        tsImportADB->setEnabled(true);
        m_dm.LogBoth(QString::fromUtf8(e.what()));
        ok = false;
    }
    m_dm.ReportImportResult(ok);
    PuskAction->setEnabled(true);
}

// ---- export page trees --------------------------------------------------------------------------------------

void TMainForm::btnRightClick()
{
    // Without a selection nothing is copied, and the start button keeps its state.
    const common::TreeItem *node = _tvSource->tree().selected();
    if (!node)
        return;
    CopyToChosenTree(node, tvTarget->tree());
    // Adding a deep node can scroll the tree sideways; this brings the left edge back into view.
    tvTarget->horizontalScrollBar()->setValue(0);
    // The start button depends on whether anything is chosen, so each of the four move buttons
    // ends with this call.
    UpdateContentsAction();
}

void TMainForm::btnAllRightClick()
{
    common::CopyTree(_tvSource->tree(), tvTarget->tree());
    UpdateContentsAction();
}

void TMainForm::btnLeftClick()
{
    if (common::TreeItem *node = tvTarget->tree().selected())
        RemoveFromChosenTree(tvTarget->tree(), node);
    UpdateContentsAction();
}

void TMainForm::btnAllLeftClick()
{
    // Removes the nodes alone. Their objects are shared with the source tree and must stay, or
    // that tree would point at released data.
    tvTarget->tree().clear();
    UpdateContentsAction();
}

void TMainForm::FindBtnClick()
{
    // The search goes on from the last hit, so repeated presses step through the matches. If the
    // node with index 2 is found, it is selected and the next search is given 2 as its position.
    FoundPos = FindNextNodeIndex(_tvSource->tree(), SearchEdit->text(), FoundPos);
    // A negative result means that nothing was found: the selection stays as it is, and the value
    // must not reach the size_t cast, where it would become a huge index.
    if (FoundPos >= 0)
        _tvSource->tree().setSelected(_tvSource->tree().allNodes()[size_t(FoundPos)]);
    // Focus returns to the box, so pressing Enter again continues the search.
    SearchEdit->setFocus();
}

void TMainForm::ApplyDatesMenu(TDatesMenuItem item)
{
    // Both ends come from one call with one current date, so they belong to the same range even
    // around midnight.
    const TDateRange range = DatesMenuRange(item, QDate::currentDate());
    FromDateTimePicker->setDate(range.start);
    ToDateTimePicker->setDate(range.end);
}

// ---- other controls -----------------------------------------------------------------------------------------

void TMainForm::LoggingCheckBoxClick()
{
    const bool on = LoggingCheckBox->isChecked();
    try {
        common::Quorvel_INIWrite(QStringLiteral("Transport Parameters"), QStringLiteral("Logging"),
                                 on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    } catch (const std::exception &e) {
        m_dm.LogBoth(QString::fromUtf8(e.what()));
    }
    // Applied even when the ini file could not be written; the choice then lasts for this session
    // only.
    m_dm.Logging = on;
    if (pageShown(tsParams))
        m_dialogs.Message(QString(),
                          on ? QStringLiteral("Запись в файл протокола включена!")
                             : QStringLiteral("Запись в файл протокола выключена!"),
                          common::MsgDlgType::Information);
    // Creates an empty log at once, so the file is there before the first entry. The existence
    // test is essential, because opening with WriteOnly would empty a log that already has
    // content.
    if (on && !QFileInfo::exists(m_dm.LogFileName)) {
        QFile f(m_dm.LogFileName);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    // The page closes itself after the choice and comes back with its shortcut. This has to follow
    // the message above, which depends on the page being visible.
    showPage(tsParams, false);
}

void TMainForm::btnEditObjectListClick()
{
    // Made anew for each click, so its source tree is read from the database every time and shows
    // the current objects.
    TDoubleQuorvelTree editor(m_dm.StaticIBDB, this);
    const QString input = LeftMemo->toPlainText().trimmed();
    if (!input.isEmpty()) {
        QStringList numbers;
        // The parts are trimmed, so "101, 102" gives "101" and "102". A blank box skips the loop
        // and the editor starts with nothing chosen.
        for (const QString &n : input.split(u','))
            numbers << n.trimmed();
        editor.SetInputDeviceNumberList(numbers);
    }
    // The editor fills its output lists after a cancel too, so the result decides whether the
    // right box is replaced.
    if (editor.Edit())
        RightMemo->setPlainText(editor.OutputDeviceNumberList().join(u','));
}

void TMainForm::SecretActionExecute()
{
    const bool show = !pageShown(tsDeveloper);
    showPage(tsDeveloper, show);
    // The page is brought to the front just when it appears; hiding it leaves the choice of the
    // next tab to the tab control.
    if (show)
        MainPageControl->setCurrentWidget(tsDeveloper);
}

void TMainForm::ParamPageShowActionExecute()
{
    // Unlike the developer page, this one is only shown or hidden and does not become the current
    // page.
    showPage(tsParams, !pageShown(tsParams));
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, since other events are not mouse events. Returning
    // true ends the handling of the press here.
    if (watched == tsImportAFile && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        SecretActionExecute();
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == ImportFilenameEdit || watched == deTransportFolder || watched == edMDBfile) {
            // The search starts from the widget that holds the box, because the button lies in the
            // same container. A double click in edMDBfile thus finds btnChooseMdb inside the
            // source group box.
            auto *b = static_cast<QWidget *>(watched)->parentWidget()->findChild<QPushButton *>(
                watched == ImportFilenameEdit ? QStringLiteral("btnChooseFile")
                : watched == deTransportFolder ? QStringLiteral("btnChooseFolder")
                                               : QStringLiteral("btnChooseMdb"));
            if (b)
                b->click();
            // The event stops here even if no button was found, so the line edit does not also
            // select the word under the cursor.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Events still waiting are handled while both databases are open. The second pass, after the
    // closing, deals with what came in meanwhile before the window accepts the close.
    QCoreApplication::processEvents();
    m_dm.StaticIBDB.close();
    m_dm.TransportIBDB.close();
    QCoreApplication::processEvents();
    event->accept();
}

}  // namespace quorvel::transfer
