/*
 * Builds the window of the upgrade program and acts as the UpgradeUi through which a run shows
 * progress and messages and learns of a stop request. In interactive mode a button click upgrades
 * the file named in the edit; for the installer and command-line modes runAutomatic starts the
 * matching run and turns its outcome into an exit code. Log lines pass through m_log, which feeds
 * the text box and, in the unattended modes, standard output. The run opens and closes the
 * progress window held in m_progress, and the destructor closes it if it is still there.
 */
#include "dbupgrade/gui/DbUpgradeMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QShowEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

#include "common/DbVersion.h"
#include "common/gui/ThemeColors.h"
#include "common/DbVersionCheck.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/Cursor.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/TimedMessageBox.h"
#include "common/gui/WindowBus.h"
#include "dbupgrade/UpgradeLog.h"
#include "platform/TerminationSignals.h"

namespace quorvel::dbupgrade {

using common::MsgDlgType;

namespace {

// How long the box about an unusable command line waits for an answer.
constexpr int kCommandLineBoxSeconds = 60;

}  // namespace

TQuorvelDBUMainForm::TQuorvelDBUMainForm(const UdbArguments &arguments, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      m_arguments(arguments)
{
    setWindowTitle(kUdbCaption);
    auto *layout = new QVBoxLayout(this);

    Label7 = new QLabel(QStringLiteral(
        "В строке ввода «База данных КВОРВЕЛ старой версии» укажите файл БД КВОРВЕЛ (например, «Quorvel.fdb»),\r\n"
        "который  необходимо обновить до актуальной версии. В результате обновления указанный файл будет\r\n"
        "преобразован в БД новой версии. Архив с резервной копией исходной БД будет создан в той же папке."));
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(false);
    Label7->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    layout->addWidget(Label7);

    Label6 = new QLabel(QStringLiteral("База данных КВОРВЕЛ старой версии:"));
    layout->addWidget(Label6);
    auto *fileRow = new QHBoxLayout;
    DBQuorvel_FilenameEdit = new QLineEdit;
    DBQuorvel_FilenameEdit->installEventFilter(this);
    btnBrowse = new QToolButton;
    btnBrowse->setText(QStringLiteral("..."));
    fileRow->addWidget(DBQuorvel_FilenameEdit);
    fileRow->addWidget(btnBrowse);
    layout->addLayout(fileRow);

    auto *buttonRow = new QHBoxLayout;
    cbForce = new QCheckBox(QStringLiteral("Принудительно"));
    btnPusk = new QPushButton(QStringLiteral("Обновить версию БД до ") + QString::fromLatin1(common::NEW_Quorvel_DB_VERSION));
    btnPusk->setObjectName(QStringLiteral("btnPusk"));
    btnPusk->setDefault(true);
    buttonRow->addWidget(cbForce);
    buttonRow->addStretch();
    buttonRow->addWidget(btnPusk);
    layout->addLayout(buttonRow);

    mmProcessLog = new QPlainTextEdit;
    mmProcessLog->setReadOnly(true);
    mmProcessLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmProcessLog->setMinimumHeight(180);
    layout->addWidget(mmProcessLog);
    // The view wraps mmProcessLog, so the text box has to exist first, and both have to be ready
    // before the settings handler below can write to m_log.
    m_log.view = common::PlainTextLogView(mmProcessLog);
    m_log.echo = arguments.mode != UdbArguments::Mode::Interactive;
    // Settings that cannot be saved or used are told in the process log (and, unattended, on the output).
    common::SetSettingsProblemHandler([this](const QString &text) { WriteLogLine(text, {}, &m_log); });

    // The version comparison test, out of sight.
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("?"), this);
    // These three belong to the window, which deletes them, but to no layout, so they take no room
    // in sizeHint().
    for (QWidget *w : {static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Edit2), static_cast<QWidget *>(Button1)})
        w->hide();

    // The action sits in no menu; adding it to the window is what makes Ctrl+Shift+Alt+D work. It
    // toggles the force box, which onActivate shows again at the next activation in interactive
    // mode.
    actShowDeveloperGUI = new QAction(this);
    actShowDeveloperGUI->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_D));
    addAction(actShowDeveloperGUI);
    connect(actShowDeveloperGUI, &QAction::triggered, this, [this] { cbForce->setVisible(!cbForce->isVisible()); });
    connect(btnPusk, &QPushButton::clicked, this, &TQuorvelDBUMainForm::btnPuskClick);
    connect(btnBrowse, &QToolButton::clicked, this, &TQuorvelDBUMainForm::browse);
    connect(DBQuorvel_FilenameEdit, &QLineEdit::textChanged, this, &TQuorvelDBUMainForm::onEditChanged);
    connect(Button1, &QPushButton::clicked, this, &TQuorvelDBUMainForm::compareVersions);

    // A command-line run works on its srcfdb file, which the window names; otherwise the local database.
    if (m_arguments.mode == UdbArguments::Mode::CommandLine) {
        // textChanged is already connected, so quotes are dropped from the shown name. The run
        // itself takes its source from m_arguments, not from this field, hence read-only.
        DBQuorvel_FilenameEdit->setText(m_arguments.source);
        DBQuorvel_FilenameEdit->setReadOnly(true);
    } else if (const QString local = localDatabaseFile(); !local.isEmpty() && QFileInfo(local).isFile()) {
        DBQuorvel_FilenameEdit->setText(local);
    }
    // Measured once the layout and its texts are complete; the window cannot be resized
    // afterwards, so widgets added below this point would not be counted.
    setMinimumWidth(sizeHint().width());
    setFixedSize(sizeHint());
    common::RegisterWindowOnBus(this, kUdbClassName);
}

TQuorvelDBUMainForm::~TQuorvelDBUMainForm()
{
    // The handler captured this window, so it is removed before m_log goes away; a later settings
    // problem would otherwise call into a destroyed object.
    common::SetSettingsProblemHandler({});
    common::ProgressFormQuit(m_progress);
}

void TQuorvelDBUMainForm::ProcessLog::appendLine(const QString &line)
{
    view.appendLine(line);
    if (echo) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        // Flushed line by line, so a program reading the output through a pipe sees each line
        // while the upgrade is still running.
        std::fflush(stdout);
    }
}

// Handle given to the progress window as its lead. A command-line run uses the window named by its
// LeadHandle arguments, or -1 when there is none; the other modes use this window's own bus
// handle.
qint32 TQuorvelDBUMainForm::leadWindow() const
{
    if (m_arguments.mode != UdbArguments::Mode::CommandLine)
        return common::BusHandleOf(this);
    return leadWindowHandle(m_arguments);
}

void TQuorvelDBUMainForm::logError(const QString &text)
{
    // Goes to the bare view rather than m_log: with echo on, m_log would also put the line on
    // standard output, and errors belong on standard error only.
    WriteLogLine(text, {}, &m_log.view);
    std::fprintf(stderr, "Quorvel_UDB: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Returns 0 when the database ends at the current version or a stop was requested, and 1 when the
// version stayed behind or an exception was caught. A run can return normally without reaching the
// version, which is why the result is checked as well.
int TQuorvelDBUMainForm::runAutomatic()
{
    const bool installer = m_arguments.mode == UdbArguments::Mode::Installer;
    if (installer) {
        common::SetWaitCursor();
        DBQuorvel_FilenameEdit->setEnabled(false);
        DBQuorvel_FilenameEdit->setStyleSheet(QStringLiteral("background-color: palette(button);"));
        // Lets the disabled field repaint before the run occupies this thread.
        QCoreApplication::processEvents();
    }
    int code = 0;
    try {
        const UpgradeResult result =
            installer ? RunInstallerUpgrade(&m_log, this) : RunCommandLineUpgrade(m_arguments, &m_log, this);
        // A run stopped by a signal leaves the version for the next one: no failure.
        if (result.versionAfter != QLatin1String(common::NEW_Quorvel_DB_VERSION) && !stopRequested()) {
            logError(stayedAtVersionText(result.versionAfter));
            code = 1;
        }
    } catch (const UdbCommandLineError &e) {
        logError(e.message());
        logError(QStringLiteral("Ошибка. CmdLine() = ") + QCoreApplication::arguments().join(u' '));
        // Whoever started the program is told; a box nobody answers goes away by itself.
        common::TimedMessageBox(e.message(), windowTitle(), QMessageBox::Critical, kCommandLineBoxSeconds);
        code = 1;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        logError(text);
        // An installer run leaves its error in the log and on standard error only, so it does not
        // wait here up to 60 seconds for someone to close a box.
        if (!installer) {
            logError(QStringLiteral("Ошибка. CmdLine() = ") + QCoreApplication::arguments().join(u' '));
            common::TimedMessageBox(text, windowTitle(), QMessageBox::Critical, kCommandLineBoxSeconds);
        }
        code = 1;
    }
    // Reached after the caught failures too, so the wait cursor of an installer run does not
    // outlive it.
    common::SetDefaultCursor();
    return code;
}

// Runs at every activation, not just the first, so coming back from another window shows and ticks
// the box again. While it is ticked, a database already at the current version is backed up and
// goes through the table phase once more instead of getting the "not needed" message.
void TQuorvelDBUMainForm::onActivate()
{
    if (m_arguments.mode != UdbArguments::Mode::Interactive)
        return;
    cbForce->setVisible(true);
    cbForce->setEnabled(true);
    cbForce->setChecked(true);
}

void TQuorvelDBUMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange arrives on losing activation as well; isActiveWindow() keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        onActivate();
}

void TQuorvelDBUMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The program's own look unless Quorvel.ini chooses a theme for the suite.
    if (!m_themed) {
        // A window can be shown more than once; the flag limits the theming to the first time.
        m_themed = true;
        common::ApplyThemeColors(this, 0);
    }
}

// The constructor installs this filter on the file name field. A double click there opens the file
// dialog, and returning true keeps the field from also handling the click as a word selection.
bool TQuorvelDBUMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBQuorvel_FilenameEdit && event->type() == QEvent::MouseButtonDblClick) {
        browse();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TQuorvelDBUMainForm::browse()
{
    QString folder = QFileInfo(DBQuorvel_FilenameEdit->text()).absolutePath();
    if (DBQuorvel_FilenameEdit->text().isEmpty())
        folder = common::QuorvelLocalDBDir();
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Просмотр"), folder);
    // A cancelled dialog returns an empty string, and the name already in the field stays.
    if (!file.isEmpty())
        DBQuorvel_FilenameEdit->setText(file);
}

// Strips the quotes that come with a pasted path. setText raises textChanged again, but the nested
// call finds no quote and ends there: "D:\a.fdb" in quotes becomes D:\a.fdb after one extra call.
void TQuorvelDBUMainForm::onEditChanged(const QString &text)
{
    if (text.contains(u'"'))
        DBQuorvel_FilenameEdit->setText(QString(text).remove(u'"'));
}

void TQuorvelDBUMainForm::btnPuskClick()
{
    const QString file = DBQuorvel_FilenameEdit->text();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        common::MessageDlgCenter(file.isEmpty() ? QStringLiteral("Поле не может быть пустым!")
                                                : QStringLiteral("Файл не найден: ") + file,
                                 MsgDlgType::Error, QMessageBox::Ok);
        return;
    }
    // Set before the run, so it names the chosen file even when the upgrade fails.
    RecentUpdatedDBfilename = file;
    mmProcessLog->clear();
    // Only force is taken from the window. The other options keep their defaults, so an
    // interactive run makes a backup, pauses and shows its messages.
    UpgradeOptions options;
    options.force = cbForce->isChecked();
    try {
        UpgradeDBversion(file, &m_log, options, this);
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()));
    }
}

// Shows the sign of the same comparison that decides in UpgradeDBversion whether a database is
// older than the target. Its button is hidden by the constructor.
void TQuorvelDBUMainForm::compareVersions()
{
    const int c = common::CompareDottedVersions(Edit1->text(), Edit2->text());
    QMessageBox::information(this, QApplication::applicationDisplayName(),
                             c < 0 ? QStringLiteral("<") : c > 0 ? QStringLiteral(">") : QStringLiteral("="));
}

void TQuorvelDBUMainForm::progressOpen(const QString &caption, int maximum)
{
    common::ProgressFormInitialize(m_progress, true, maximum, 1, QString(), caption, false, nullptr, leadWindow(),
                                   common::ProgressPosition::ScreenCenter);
}

// Outside command-line mode UpgradeDBversion calls this up to 4 times before the upgrade and 5
// times after a successful one; the table phase is given progress() instead.
void TQuorvelDBUMainForm::progressStep()
{
    common::ProgressFormStepIt(m_progress);
}

void TQuorvelDBUMainForm::progressToEnd()
{
    // Checked because the bar is reached directly here, and there may be no progress window.
    if (m_progress)
        m_progress->ProgrBar->setValue(m_progress->ProgrBar->maximum());
}

// UpgradeDBversion calls this on its normal and its failing path alike, before the message about a
// finished upgrade appears.
void TQuorvelDBUMainForm::progressClose()
{
    common::ProgressFormQuit(m_progress);
}

// The run works on the window's thread, so painting and input are handled only when it calls in
// here or waits with the event loop running.
void TQuorvelDBUMainForm::processEvents()
{
    QCoreApplication::processEvents();
}

// Only reports the request. The run polls it between its steps and ends by itself, leaving the
// version for the next run.
bool TQuorvelDBUMainForm::stopRequested()
{
    return platform::terminationRequested();
}

void TQuorvelDBUMainForm::message(MsgDlgType type, const QString &text)
{
    // An unattended run has nobody to close a box, so the text goes to the log and, through its
    // echo, to standard output; the message type is dropped there.
    if (m_arguments.mode != UdbArguments::Mode::Interactive) {
        WriteLogLine(text, {}, &m_log);
        return;
    }
    common::MessageDlgCenter(text, type, QMessageBox::Ok);
}

}  // namespace quorvel::dbupgrade
