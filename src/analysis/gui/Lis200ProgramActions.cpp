/*
 * Carries out the program-level commands of the analysis window: starting the companion programs,
 * switching between the local and server databases, compressing the local database, and opening
 * help and the calculator. InstallLis200ProgramActions creates the object and registers its
 * methods as handlers by action name, so a command arrives here through the frame's handler table.
 * Companion programs receive the storage type on the command line and the encrypted password
 * through the environment. Commands during which the shared session connection may be lost finish
 * by restoring it, on success and on failure alike.
 */
#include "analysis/gui/Lis200ProgramActions.h"

#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"

#include "analysis/AnalizUtils.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/RiriziFrame.h"
#include "comm/Clock.h"
#include "common/ConnectParams.h"
#include "common/DbConnect.h"
#include "common/DbConnectPrompt.h"
#include "common/FirebirdBackup.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/GasTree.h"
#include "common/ProgramArguments.h"
#include "common/QuorvelIni.h"
#include "common/gui/HelpFile.h"
#include "common/gui/ProgressForm.h"
#include "common/gui/WidgetUtils.h"
#include "common/gui/WindowRoutines.h"
#include "platform/ProcessLauncher.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>

namespace quorvel::analysis::gui {

const QString TLis200ProgramActions::kReportPreparationTitle = QStringLiteral("КВОРВЕЛ - Подготовка отчётов");

namespace {

const QString kEncryptedPasswordVariable = QString::fromLatin1(common::kEncwordEnvironment);
const QString kCompressCaption = QStringLiteral("Сжатие локальной БД");

// Also swallows exceptions that don't derive from std::exception. Used where one failed step must
// not prevent the next ones.
void ignoringErrors(const std::function<void()> &f)
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// Returns the first calculator found on the search path in the order listed, or an empty string if
// none is installed.
QString DesktopCalculator()
{
    for (const char *name : {"gnome-calculator", "kcalc", "galculator", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

// Takes the file name up to its first dot, accepting both kinds of slash. "C:\ini\EK270.v2.ini"
// gives "EK270". If there is no slash, both searches return -1 and the whole string is the name;
// if there is no dot, the result is empty.
QString ReaderParameterOfIniFile(const QString &iniFile)
{
    QString name = iniFile;
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

// The form becomes the QObject parent and so owns this object, which makes the stored reference
// and the captured this valid for as long as the hooks exist. The hooks are replaceable function
// objects. The two reconnect hooks look up their frame when called, so a frame may be created
// later or be absent.
TLis200ProgramActions::TLis200ProgramActions(TQuorvel_DataAnForm &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("Lis200ProgramActions"));
    showHint = [](const QString &text) {
        const QPoint at = QCursor::pos() + QPoint(20, 50);
        common::ForceShowHint(text, nullptr, at.x(), at.y(), 2000);
    };
    openDocument = [](const QString &path) { platform::openWithDesktop(path); };
    ReconnectModBusDatabase = [this] {
        if (m_form.FrameModBus)
            m_form.FrameModBus->ReconnectModBusDatabase();
    };
    ReconnectMMSDatabase = [this] {
        if (m_form.FrameMMS)
            m_form.FrameMMS->ReconnectMMSDatabase();
    };
}

// An assigned clock takes precedence over the system one, so the click timing and the waits below
// can run on a substitute.
comm::Clock &TLis200ProgramActions::timer() const
{
    return clock ? *clock : comm::Clock::system();
}

QString TLis200ProgramActions::storageCaption() const
{
    return common::DBStorageTypeCaption(m_form.session().IBDatabase1.sqlDatabase());
}

QString TLis200ProgramActions::CommandLineBlock() const
{
    return QStringLiteral("dbtype\\") + common::Quorvel_DBStorageType(m_form.session().IBDatabase1.sqlDatabase()) +
           QStringLiteral(" encword\\");
}

// Starts a program from the application folder, which is also its working directory. An exception
// derived from std::exception is reported as false, so callers have a single failure case to
// handle.
bool TLis200ProgramActions::directStart(const QString &program, const QStringList &arguments)
{
    platform::LaunchRequest request;
    request.program = QDir(common::D_AppFolder()).filePath(program);
    request.arguments = arguments;
    request.workingDirectory = common::D_AppFolder();
    request.environment.insert(kEncryptedPasswordVariable, m_form.session().Login.CurrentEncryptedPassword);
    try {
        return platform::startProgram(request);
    } catch (const std::exception &) {
        return false;
    }
}

// Unlike directStart, this passes on the window title and a hook for raising a window by its
// caption, and it lets exceptions through to the caller.
void TLis200ProgramActions::runWithBlock(const QString &program, const QString &parameters, const QString &title)
{
    common::LaunchHooks hooks;
    hooks.raiseWindow = [](const QString &caption) { common::SetForegroundWindowByCaption(caption); };
    hooks.environment.insert(kEncryptedPasswordVariable, m_form.session().Login.CurrentEncryptedPassword);
    common::RunExternalApp(program, platform::splitParameters(parameters), title, hooks);
}

// Guards against repeated clicks before starting the reader. After an accepted click at 10000 ms,
// one at 11000 is refused with a hint and sets the rest period to end at 16000. A click at 15000
// falls inside it and extends it to 20000. A click at 20000 is accepted, being 5000 ms after the
// previous one.
void TLis200ProgramActions::actReadDataExecute()
{
    const qint64 now = timer().nowMs();
    const qint64 elapsed = now - FLightningClickTime;
    // Refused clicks are recorded too, so the interval is measured from the last click of any
    // kind, not from the last start.
    FLightningClickTime = now;
    if (now < FMouseRestStop) {
        FMouseRestStop = now + 5000;
        return;
    }
    if (elapsed < 3000) {
        // Only a very quick repeat gets the hint. A click between 1500 and 3000 ms after the
        // previous one is refused without a message but starts the same rest period.
        if (elapsed < 1500 && showHint)
            showHint(QStringLiteral("mouse needs rest"));
        FMouseRestStop = now + 5000;
        return;
    }
    // With no device selected, or an INI name without a dot, the reader still gets one argument,
    // an empty one.
    QString parameter;
    if (const common::TGasDevice *device = SelectedDevice(m_form.tree()))
        parameter = ReaderParameterOfIniFile(device->INIFile);
    if (!directStart(QStringLiteral("Quorvel_RDM"), {parameter}))
        QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    QStringLiteral("Невозможно запустить программу считывания данных!"), QMessageBox::Ok, &m_form)
            .exec();
    timer().wait(1000);
}

void TLis200ProgramActions::actLaunchAUPExecute()
{
    if (!directStart(QStringLiteral("Quorvel_DTA"), platform::splitParameters(CommandLineBlock())))
        QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    QStringLiteral("Невозможно запустить программу автообработки данных!"), QMessageBox::Ok, &m_form)
            .exec();
    timer().wait(1000);
}

// Does nothing while the connection is up, so it can be called after any command. Otherwise it
// reconnects with the session's current login.
void TLis200ProgramActions::reconnectCheck()
{
    common::FirebirdDatabase &db = m_form.session().IBDatabase1;
    if (db.connected())
        return;
    // The connection is closed at this point, so the storage type is worked out from the database
    // name, which doesn't need an open connection.
    const QString type = common::Quorvel_DBStorageType(db.databaseName());
    common::HeadlessDbConnectPrompt prompt;
    common::ConnectToQuorvel_DB(db, type, false, false, m_form.session().Login.CurrentEncryptedPassword,
                                m_form.session().Login, prompt);
    // The LIS-200 tables are filled on demand from the connection: only the archive page is read again.
    TFrmLis200 *frame = m_form.FrameLis200;
    if (frame->pgcUchet->currentWidget() == frame->tsArchives)
        frame->RestartPcUchetChangeTimer();
}

void TLis200ProgramActions::actProcessDataExecute()
{
    try {
        common::FirebirdDatabase &db = m_form.session().IBDatabase1;
        // An open transaction is committed first, because another process can't see this program's
        // uncommitted changes.
        if (db.transactionActive())
            db.commit();
        runWithBlock(QStringLiteral("Quorvel_DTT"), CommandLineBlock(),
                     QStringLiteral("КВОРВЕЛ - Обработка данных - ") + storageCaption());
    } catch (...) {
        reconnectCheck();
        throw;
    }
    reconnectCheck();
}

void TLis200ProgramActions::actReportForSampleExecute()
{
    runWithBlock(QStringLiteral("Quorvel_REP"), CommandLineBlock(), kReportPreparationTitle);
}

// Common body of export, import and migration. Import and migration check the connection
// afterwards, also when the start throws; export returns without that check.
void TLis200ProgramActions::transfer(Transfer mode)
{
    const QString caption = storageCaption();
    // Titles, message texts and verbs are indexed by the numeric value of mode, so all three
    // arrays must keep the order of the Transfer enumerators. The titles also identify running
    // windows and must match their captions exactly, including the storage suffix.
    const QString titles[] = {QStringLiteral("КВОРВЕЛ - Экспорт данных - ") + caption,
                              QStringLiteral("КВОРВЕЛ - Импорт данных - ") + caption,
                              QStringLiteral("КВОРВЕЛ - Миграция данных - ") + caption};
    static const char *const leads[] = {"Для выполнения экспорта необходимо закрыть приложение «",
                                        "Для выполнения импорта необходимо закрыть приложение «",
                                        "Для выполнения миграции необходимо закрыть приложение «"};
    static const char *const verbs[] = {"Export", "import", "migrate"};
    const int m = int(mode);
    auto body = [&] {
        // Looks for a window of one of the other two operations. The break keeps it to one message
        // even if both are open.
        for (int other = 0; other < 3; ++other) {
            if (other == m || !common::WindowWithCaptionExists(titles[other]))
                continue;
            QMessageBox box(QMessageBox::Information, QStringLiteral("Перенос данных"),
                            QString::fromUtf8(leads[m]) + titles[other] + QStringLiteral("»"), QMessageBox::Ok, &m_form);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
            break;
        }
        runWithBlock(QStringLiteral("Quorvel_TRF"),
                     CommandLineBlock() + QStringLiteral(" action\\") + QString::fromLatin1(verbs[m]), titles[m]);
    };
    if (mode == Transfer::Export) {
        body();
        return;
    }
    try {
        body();
    } catch (...) {
        reconnectCheck();
        throw;
    }
    reconnectCheck();
}

void TLis200ProgramActions::actTransportExportExecute()
{
    transfer(Transfer::Export);
}

void TLis200ProgramActions::actTransportImportExecute()
{
    transfer(Transfer::Import);
}

void TLis200ProgramActions::actMigrateExecute()
{
    transfer(Transfer::Migrate);
}

// Shared by the local and server commands. The choice is written to the INI before connecting, so
// it remains the default even if the connection fails.
void TLis200ProgramActions::openDatabase(bool server)
{
    QAction *local = m_form.action(QStringLiteral("actFileOpenLocalDB"));
    QAction *serverAct = m_form.action(QStringLiteral("actFileOpenServerFB"));
    QAction *arbitrary = m_form.action(QStringLiteral("actFileOpenArbitraryDB"));
    // Besides blocking a second start, this gives a known starting point: an action found enabled
    // in after() below must have been enabled in the course of the connection attempt.
    common::SetCommandsEnabled(false, {local, serverAct, arbitrary, m_form.action(QStringLiteral("actCompressLocalDB")),
                                       m_form.action(QStringLiteral("actReadData"))});
    local->setChecked(false);
    serverAct->setChecked(false);
    const QString wanted = server ? QStringLiteral("ON") : QStringLiteral("OFF");
    if (common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString()) != wanted)
        common::Quorvel_INIRemember(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), wanted);
    // Derives the final command state from what the connection attempt enabled. If a server
    // attempt leaves the server action disabled, the local action is switched on so that the user
    // has another way in. It runs on both the normal and the error path.
    auto after = [&] {
        if (!server) {
            if (local->isEnabled()) {
                const bool on = serverAct->isEnabled();
                serverAct->setEnabled(on);
                arbitrary->setEnabled(on);
            } else {
                common::SetCommandsEnabled(false, {local, arbitrary});
            }
        } else if (!serverAct->isEnabled()) {
            common::SetCommandsEnabled(false, {serverAct, arbitrary});
            local->setEnabled(true);
        } else {
            common::SetCommandsEnabled(true, {local, arbitrary});
        }
    };
    try {
        m_form.ConnectToDatabase(server ? common::kStorageServerFB : common::kStorageLocalFB, server);
    } catch (...) {
        after();
        throw;
    }
    after();
}

void TLis200ProgramActions::actFileOpenLocalDBExecute()
{
    openDatabase(false);
}

void TLis200ProgramActions::actFileOpenServerFBExecute()
{
    openDatabase(true);
}

// Reports whether the file is in use, by opening it on a separate connection and counting other
// attachments. A failed open or an exception also counts as locked. This program's own connections
// must be closed beforehand, or they would be counted too.
bool TLis200ProgramActions::databaseLocked(const QString &databaseName)
{
    common::FirebirdDatabase probe;
    try {
        if (!common::OpenQuorvelInterbaseDatabase(probe, databaseName))
            return true;
        const bool others = common::OtherAttachmentCount(probe) > 0;
        probe.close();
        return others;
    } catch (const std::exception &) {
        return true;
    }
}

// Closes the four database connections, checks that nobody else uses the file, rebuilds it by
// backup and restore, and reopens what had been open. Reopening happens after a cancel as well.
void TLis200ProgramActions::actCompressLocalDBExecute()
{
    TAnalysisSession &session = m_form.session();
    common::FirebirdDatabase &db = session.IBDatabase1;
    common::FirebirdDatabase &modbus = session.ArchiveViews.ModBusDM.IBDatabase1;
    common::FirebirdDatabase &mms = session.ArchiveViews.MMS_DM.IBDatabase1;
    // These states must be taken before the close calls below, since they decide which connections
    // are restored at the end.
    const bool mainWas = db.connected(), ririziWas = session.RiriziDM.Connected(), modbusWas = modbus.connected(),
               mmsWas = mms.connected();
    db.close();
    session.RiriziDM.CloseRiriziDatabase();
    modbus.close();
    mms.close();

    bool cancelled = false;
    if (databaseLocked(db.databaseName())) {
        QMessageBox ask(QMessageBox::Warning, kCompressCaption,
                        QStringLiteral("Файл базы данных заблокирован.\r\rПожалуйста, закройте все приложения, которые "
                                       "могут использовать базу данных. Затем вернитесь к данному окну и нажмите "
                                       "[Повтор] для повторной попытки.\r\rИли нажмите [Отмена] для отмены операции."),
                        QMessageBox::Retry | QMessageBox::Cancel, &m_form);
        // The user gets one retry. A second failure, or any answer other than Retry, cancels the
        // operation but still goes on to the reconnecting part.
        if (ask.exec() != QMessageBox::Retry) {
            cancelled = true;
        } else if (databaseLocked(db.databaseName())) {
            QMessageBox(QMessageBox::Critical, kCompressCaption,
                        QStringLiteral("Файл базы данных по-прежнему заблокирован.\r\rОперация сжатия отменена."),
                        QMessageBox::Ok, &m_form)
                .exec();
            cancelled = true;
        }
    }

    bool done = false;
    common::ProgressFormVar progress;
    if (!cancelled) {
        common::ProgressFormInitialize(progress, true, 100, 1, QStringLiteral("Сжатие локальной БД..."), kCompressCaption);
        common::ProgressFormSink sink(progress);
        // If the backup or restore throws, done stays false and the closing message reports
        // failure. The exception must not leave the method here, or the connections would stay
        // closed.
        ignoringErrors([&] {
            done = common::BackupAndRestoreIBDatabase(db, common::QuorvelLocalDBDir() + QStringLiteral("Backup"), &sink);
        });
    }

    // Each connection is reopened only if it was open before and isn't now, as an earlier step may
    // already have restored it. Each has its own error guard, so one that fails doesn't hold back
    // the rest.
    if (mainWas && !db.connected())
        ignoringErrors([&] {
            // Anything but ON, including a missing entry, means the local database. The server
            // case goes through the menu action, so it takes the same path as a user's choice.
            if (common::Quorvel_INIRead(QStringLiteral("Interface"), QStringLiteral("UseServerDBAsDefault"), QString()) !=
                QLatin1String("ON"))
                m_form.ConnectToDatabase(common::kStorageLocalFB, false);
            else
                m_form.action(QStringLiteral("actFileOpenServerFB"))->trigger();
        });
    if (ririziWas && !session.RiriziDM.Connected())
        ignoringErrors([&] { m_form.FrameRirizi->ReconnectRiriziDatabase(); });
    if (modbusWas && !modbus.connected() && ReconnectModBusDatabase)
        ignoringErrors(ReconnectModBusDatabase);
    if (mmsWas && !mms.connected() && ReconnectMMSDatabase)
        ignoringErrors(ReconnectMMSDatabase);

    // The progress form exists only if the operation wasn't cancelled, so it is closed under the
    // same condition.
    if (!cancelled) {
        common::ProgressFormQuit(progress);
        QMessageBox(QMessageBox::Information, kCompressCaption,
                    done ? QStringLiteral("Сжатие локальной БД выполнено!") : QStringLiteral("Сжатие локальной БД не выполнено!"),
                    QMessageBox::Ok, &m_form)
            .exec();
    }
}

// A failure to open the document is swallowed inside the callback, and an unset openDocument hook
// simply opens nothing.
void TLis200ProgramActions::openHelp(const QString &fileName)
{
    common::OpenHelpFile(&m_form, fileName, QString(), [this](const QString &path) {
        if (openDocument)
            ignoringErrors([&] { openDocument(path); });
    });
}

void TLis200ProgramActions::actHelpContentsExecute()
{
    openHelp(QStringLiteral("Quorvel1000_manual.pdf"));
}

void TLis200ProgramActions::actHelpModemTuningExecute()
{
    openHelp(QStringLiteral("Инструкция по настройке модемов.pdf"));
}

void TLis200ProgramActions::actCalcExecute()
{
    const QString calculator = DesktopCalculator();
    if (calculator.isEmpty())
        return;
    platform::LaunchRequest request;
    request.program = calculator;
    platform::startProgram(request);
}

// Creates the handler object and connects it to the frame's table. The returned pointer is not for
// the caller to delete, as the form owns the object. FrameLis200 must already exist.
TLis200ProgramActions *InstallLis200ProgramActions(TQuorvel_DataAnForm &form)
{
    auto *a = new TLis200ProgramActions(form);
    const std::pair<const char *, void (TLis200ProgramActions::*)()> bound[] = {
        {"actReadData", &TLis200ProgramActions::actReadDataExecute},
        {"actProcessData", &TLis200ProgramActions::actProcessDataExecute},
        {"actLaunchAUP", &TLis200ProgramActions::actLaunchAUPExecute},
        {"actReportForSample", &TLis200ProgramActions::actReportForSampleExecute},
        {"actTransportExport", &TLis200ProgramActions::actTransportExportExecute},
        {"actTransportImport", &TLis200ProgramActions::actTransportImportExecute},
        {"actMigrate", &TLis200ProgramActions::actMigrateExecute},
        {"actFileOpenLocalDB", &TLis200ProgramActions::actFileOpenLocalDBExecute},
        {"actFileOpenServerFB", &TLis200ProgramActions::actFileOpenServerFBExecute},
        {"actCompressLocalDB", &TLis200ProgramActions::actCompressLocalDBExecute},
        {"actHelpContents", &TLis200ProgramActions::actHelpContentsExecute},
        {"actHelpModemTuning", &TLis200ProgramActions::actHelpModemTuningExecute},
        {"actManualPDF", &TLis200ProgramActions::actManualPDFExecute},
        {"actCalc", &TLis200ProgramActions::actCalcExecute},
    };
    // The names must equal the action names used by the window. The member pointer is copied
    // through h = handler because C++17 doesn't allow a lambda to capture a structured binding
    // directly; the handlers outlive the bound array.
    for (const auto &[name, handler] : bound)
        form.FrameLis200->handlers.insert(QLatin1String(name), [a, h = handler] { (a->*h)(); });
    return a;
}

}  // namespace quorvel::analysis::gui
