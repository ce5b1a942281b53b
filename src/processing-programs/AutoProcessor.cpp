/*
 * Runs the unattended processing loop. StartWork resolves the settings, database and folders, then
 * a single-shot timer drives passes that scan the archive folder, process the ready files one by
 * one and file them by result. A pass that finds nothing ready does the idle work instead: the
 * waiting message, the optional clean-up and the data-changed message owed for earlier work.
 * Failures are counted per file across passes until the file goes to quarantine. StopWithError
 * ends the work by throwing FatalStop, which StartWork and Timer1Timer catch. Events run in the
 * middle of a pass, so m_inPass, m_stopRequested and m_fatal guard against overlapping or unwanted
 * passes.
 */
#include "processing-programs/AutoProcessor.h"

#include "common/FirebirdUtils.h"
#include "common/ServiceFoldersWait.h"
#include "common/ProgramArguments.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "platform/AppFolder.h"
#include "platform/Autorun.h"
#include "platform/FileLocks.h"
#include "platform/MessageBus.h"
#include "processing-programs/FolderScan.h"
#include "processing-programs/ProgramFolders.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessingLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace quorvel::processing_programs {

namespace {

const QString kJournalPrefix = QStringLiteral("Log_AUP_");
const QString kWaiting = QStringLiteral("Жду новых файлов...");
const QString kCannotContinue =
    QStringLiteral("\r\nАвтообработчик не может продолжить работу. Проверьте параметры Автообработчика.");

// Zero, negative values and text that is no number all give the default: "0" or "abc" in the ini
// means 3 passes, so the limit cannot be switched off there.
int maxFailedPassesSetting()
{
    bool ok = false;
    const int n = common::Quorvel_INIRead(QStringLiteral("Interface"), kMaxFailedPassesKey).toInt(&ok);
    return ok && n > 0 ? n : kDefaultMaxFailedPasses;
}

// -1 stands for a number that cannot be read; processFile then files under "№ -1" instead of
// failing after the processing is already done.
qint64 deviceNumberOf(const QString &file)
{
    try {
        return processing::_GetDevnumFromTempFile_DEPRECATED(file);
    } catch (const std::exception &) {
        return -1;
    }
}

// Moves without replacing; across file systems the file is copied and the source removed afterwards.
bool moveNoReplace(const QString &from, const QString &to)
{
    if (common::RenameFileNoReplace(from, to))
        return true;
    // A copy is tried only when the rename failed for some other reason than a taken target name
    // or a vanished source. fileAway relies on the first case to pick another name.
    if (QFileInfo::exists(to) || !QFileInfo::exists(from))
        return false;
    if (!QFile::copy(from, to))
        return false;
    if (QFile::remove(from))
        return true;
    // The source could not be removed, so the copy is taken back. Otherwise the file would lie in
    // both folders and each retry would add one more copy under a new name.
    QFile::remove(to);
    return false;
}

}  // namespace

// Unwinds the start or a pass after a fatal stop whose host returned.
class AutoProcessor::FatalStop : public std::exception
{
};

QString QuotedName(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The initialisers depend on the declaration order of the members: m_clock reads m_options,
// because `options` is already moved from, and m_entry is built on m_db.
AutoProcessor::AutoProcessor(const processing::ReaderRegistry &readers, AutoProcessorHost &host, Options options)
    : m_host(host), m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : comm::Clock::system()), m_entry(m_db, readers)
{
    // Single shot, because the next tick is armed only after a pass has ended; a pass longer than
    // the interval cannot pile up ticks.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutoProcessor::Timer1Timer);
}

AutoProcessor::~AutoProcessor() = default;

QDateTime AutoProcessor::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void AutoProcessor::AddToJournal(const QString &text)
{
    WriteProgramLog(text, kJournalPrefix, common::QuorvelLogDir(), m_host.journalView(), now());
}

// Runs pending events at the end, so a stop request may have arrived by the time this returns.
void AutoProcessor::statusLine(const QString &text)
{
    AddToJournal(text);
    m_host.statusLine(text);
    m_host.processEvents();
}

// m_fatal is set and the timer stopped before the host is called, so events the host runs while
// showing the text cannot start a pass. The throw is reached only when fatalStop returns, and it
// unwinds the caller.
void AutoProcessor::StopWithError(const QString &text)
{
    const QString full = text + kCannotContinue;
    AddToJournal(full);
    m_fatal = true;
    m_timer.stop();
    m_host.fatalStop(full);
    throw FatalStop();
}

// Cancels the pending tick only. During a pass it is requestStop() that keeps scheduleNextPass
// from arming the timer again.
void AutoProcessor::stop()
{
    m_timer.stop();
}

QString AutoProcessor::quarantineDir() const
{
    return m_obsDir + u'/' + kQuarantineFolder;
}

// Success is judged by the connection state at the end, not by the absence of exceptions: a
// general exception is dropped here and the callers turn a false result into a fatal stop. Held
// service folders give false even if the connection itself is up.
bool AutoProcessor::openDatabase()
{
    if (m_dbFile.isEmpty())
        return false;
    try {
        m_db.useDatabase(m_dbFile);
        m_db.IBDatabase1();
        // A database made from the schema alone lacks the service folders that new devices are filed under.
        if (m_db.connection().connected())
            common::EnsureServiceFoldersAtStart(m_db.connection(), [this](const QString &text) { AddToJournal(text); });
    } catch (const common::ServiceFoldersHeldError &e) {
        AddToJournal(e.message());
        return false;
    } catch (const std::exception &) {
    }
    return m_db.connection().connected();
}

bool AutoProcessor::StartWork()
{
    try {
        AddToJournal(QStringLiteral("Старт Автообработчика."));
        m_host.showJournalPage();

        AddToJournal(QStringLiteral("Поиск Quorvel.ini"));
        const QString ini = common::QuorvelIniFile();
        if (!QFileInfo::exists(ini))
            StopWithError(QStringLiteral("Файл не найден: \"") + QDir::toNativeSeparators(ini) + QStringLiteral("\"."));
        AddToJournal(QStringLiteral("Поиск Quorvel.ini - OK"));
        if (!m_options.commandLineProblem.isEmpty())
            StopWithError(m_options.commandLineProblem);

        // An empty type means the server database; a type that is neither known value ends the
        // start with the command-line message.
        const QString &type = m_options.dbType;
        if (type == common::kStorageLocalFB)
            m_dbFile = common::QuorvelLocalDBFileName();
        else if (type.isEmpty() || type == common::kStorageServerFB)
            m_dbFile = common::QuorvelServerDBFileName();
        else
            StopWithError(common::ProgramArgumentsProblem(type, {}));

        if (m_dbFile.isEmpty())
            StopWithError(QStringLiteral("В Quorvel.ini не указан файл БД: [DatabaseConnection] ")
                          + (type == common::kStorageLocalFB ? QStringLiteral("LocalDatabase")
                                                             : QStringLiteral("ServerDatabase"))
                          + QStringLiteral(" пуст. Укажите БД в программе настройки подключения (Quorvel_PAR)."));
        m_db.connection().close();
        AddToJournal(QStringLiteral("Подключение к БД ") + QuotedName(m_dbFile) + QStringLiteral("..."));
        if (!openDatabase())
            StopWithError(QStringLiteral("Не удалось открыть Серверную БД ") + QuotedName(m_dbFile));
        AddToJournal(QStringLiteral("Подключение к БД ") + QuotedName(m_dbFile) + QStringLiteral(" - OK"));

        try {
            m_arcDir = QuorvelArcDir();
        } catch (const std::exception &) {
            // Takes the configured path as it stands, so that the check below can name it in its
            // message if the folder is missing.
            m_arcDir = common::expandWinPath(
                common::Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("ArcDir"), m_arcDir));
        }
        if (m_arcDir.isEmpty() || !QFileInfo(m_arcDir).isDir())
            StopWithError(QStringLiteral("Не найдена директория ARCDIR=") + QuotedName(m_arcDir));

        // A relative OBSDir is taken against the program folder, as the manual processing takes it.
        m_obsDir = common::expandWinPath(processing::QuorvelOBSDir(), platform::appFolder());
        QDir().mkpath(m_obsDir);
        m_arcHappilyDir = m_obsDir + QStringLiteral("/Happily");
        m_arcAwfullyDir = m_obsDir + QStringLiteral("/Awfully");
        // A positive limit in the options wins over the ini setting.
        m_maxFailedPasses = m_options.maxFailedPasses > 0 ? m_options.maxFailedPasses : maxFailedPassesSetting();

        const bool toTray = common::Quorvel_INIRead(QStringLiteral("Interface"), kMinimizeToTrayKey,
                                                    QStringLiteral("OFF"))
                                .compare(QStringLiteral("ON"), Qt::CaseInsensitive) == 0;
        QString status;
        const bool autorun = platform::IsAutorunOfThisExe(kAutoProcessorRunValue, status, m_options.programPath);
        AddToJournal(status);
        m_host.fillSettings(toTray, autorun);

        // The first pass comes one interval after the start, not at once.
        scheduleNextPass();
        return true;
    } catch (const FatalStop &) {
        return false;
    }
}

// The one place that arms the timer; after a fatal stop or a stop request it does nothing, which
// ends the chain of passes.
void AutoProcessor::scheduleNextPass()
{
    if (!m_fatal && !m_stopRequested)
        m_timer.start(int(m_clock.realMs(kPassIntervalMs)));
}

// A call that arrives while a pass is running returns without passFinished, since that pass emits
// the signal itself when its own tick ends. An ordinary exception costs only the current pass.
// FatalStop is a std::exception too, so its handler has to come first.
void AutoProcessor::Timer1Timer()
{
    m_timer.stop();
    if (m_fatal || m_inPass)
        return;
    try {
        if (m_host.journalLineCount() > 2000)
            m_host.clearJournal();
        ProcessingPass();
    } catch (const FatalStop &) {
        emit passFinished();
        return;
    } catch (const std::exception &e) {
        AddToJournal(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what())
                     + QStringLiteral("; Автообработчик продолжает работу."));
    }
    // Scheduled before the signal, so a slot that calls stop() cancels the tick just armed.
    scheduleNextPass();
    emit passFinished();
}

bool AutoProcessor::ProcessingPass()
{
    m_arcList.clear();
    m_busyArcList.clear();
    // The scan appends to both lists, hence the clearing above.
    ScanTempFileFolder(m_arcDir, true, m_arcList, m_busyArcList);
    for (const QString &file : std::as_const(m_setAside))
        m_arcList.removeAll(file);

    // Idle branch: the database stays closed, and the clean-up runs only here, when no ready file
    // is waiting to be processed.
    if (m_arcList.isEmpty()) {
        ShowWaitingMessage(false);
        if (bFullRemoveSubDir) {
            QStringList left;
            // The archive folder itself is kept (removeFolder is false) and one failure does not
            // stop the rest of the clean-up.
            ClearTempFilesFolder(m_arcDir, true, false, true, false, &left);
            for (const QString &file : std::as_const(left))
                if (!m_leftByCleanUp.contains(file)) {
                    m_leftByCleanUp.insert(file);
                    AddToJournal(QStringLiteral("Необработанный файл ") + QuotedName(file)
                                 + QStringLiteral(" не удалён: он оставлен в папке архива."));
                }
        }
        // Posted at the first idle pass after work, so a run of busy passes in a row leads to one
        // message, not one per pass.
        if (m_dataChanged) {
            platform::postToBusClass(kAnalysisWindowClass, kDataChangedMessage, 0, 0);
            m_dataChanged = false;
        }
        return false;
    }

    m_inPass = true;
    // Its destructor runs on every way out, exceptions included: it closes the database between
    // passes and releases m_inPass, without which no later tick would work. After a fatal stop it
    // skips the waiting message and the data-changed mark.
    struct Final
    {
        AutoProcessor &p;
        ~Final()
        {
            p.m_db.connection().close();
            p.m_arcList.clear();
            p.m_busyArcList.clear();
            p.m_inPass = false;
            if (!p.m_fatal) {
                p.ShowWaitingMessage(true);
                p.m_dataChanged = true;
            }
        }
    } final{*this};

    m_db.connection().close();
    m_host.processEvents();
    AddToJournal(QStringLiteral("Подключение к БД ") + QuotedName(m_dbFile));
    if (!openDatabase())
        StopWithError(QStringLiteral("Не удалось открыть целевую БД ") + QuotedName(m_dbFile));
    // Busy files are only reported; the next pass scans afresh and takes them once they are ready.
    if (!m_busyArcList.isEmpty())
        statusLine(QStringLiteral("Количество записываемых файлов  ") + QString::number(m_busyArcList.size())
                   + u'.');
    const QStringList files = m_arcList;
    for (qsizetype i = 0; i < files.size() && !m_stopRequested; ++i) {
        // The count includes the current file: three files show 3, 2, 1.
        statusLine(QStringLiteral("Осталось файлов: ") + QString::number(files.size() - i) + u'.');
        const QString file = files[i];
        m_host.processEvents();
        // Checked again because the events just run may have brought the stop request.
        if (m_stopRequested)
            break;
        processFile(file);
    }
    return true;
}

// A LaterPass outcome leaves the file in place and counts a failure; any other outcome is final,
// and the file moves to the Happily or Awfully folder by r.ok. Losing the lock to another program
// counts as no failure.
void AutoProcessor::processFile(const QString &file)
{
    // Held while the file is processed and filed, so that other programs see it busy.
    platform::ReadoutFileLock lock(file);
    if (!lock.isLocked())
        return;  // taken by another program since the scan: a later pass meets it again
    const QString quoted = QuotedName(file);
    try {
        AddToJournal(QStringLiteral("Старт обработки файла ") + quoted);
        processing::ProcessOptions options;
        options.views = m_host.processingViews();
        const processing::ProcessResult r = m_entry.processFile(file, options);
        if (r.outcome == processing::FileOutcome::LaterPass) {
            AddToJournal(QStringLiteral("Неуспешно обработан файл ") + quoted
                         + QStringLiteral("; файл оставлен для повторной обработки (код ") + QString::number(r.code)
                         + QStringLiteral(")."));
            countFailure(file);
            return;
        }
        AddToJournal((r.ok ? QStringLiteral("Успешно обработан файл ") : QStringLiteral("Неуспешно обработан файл "))
                     + quoted);
        const QString folder = (r.ok ? m_arcHappilyDir : m_arcAwfullyDir) + QStringLiteral("/№ ")
                               + QString::number(deviceNumberOf(file));
        QDir().mkpath(folder);
        m_host.processEvents();
        QString target;
        // A file that was processed but cannot be moved stays in the archive and is met again by
        // later passes, so it counts as a failure to bound the repeats.
        if (!fileAway(file, folder, target)) {
            AddToJournal(QStringLiteral("Не удалось переместить файл ") + quoted + QStringLiteral(" в ")
                         + QuotedName(folder) + QStringLiteral("; файл оставлен на месте."));
            countFailure(file);
        } else {
            m_failures.remove(file);
        }
        m_host.processEvents();
    } catch (const std::exception &) {
        // One bad file does not end the pass. This handler would also swallow a FatalStop, so
        // StopWithError must not be called inside this try.
        AddToJournal(QStringLiteral("Неуспешно обработан файл ") + quoted);
        countFailure(file);
    }
}

bool AutoProcessor::fileAway(const QString &file, const QString &folder, QString &target)
{
    const QString name = QFileInfo(file).fileName();
    target = folder + u'/' + name;
    if (moveNoReplace(file, target))
        return true;
    // With no file of that name in the way, another name would not help, so the move is given up.
    // Otherwise `target` is changed to the free name, which the quarantine message then shows.
    if (!QFileInfo::exists(target))
        return false;
    target = processing::EnsureUniqueFileName(folder, name);
    return moveNoReplace(file, target);
}

// With a limit of 3 the first two failures only raise the count, and the third moves the file to
// quarantine.
void AutoProcessor::countFailure(const QString &file)
{
    // The file has left the archive, so its count is dropped; a later file under the same path
    // starts from zero.
    if (!QFileInfo::exists(file)) {
        m_failures.remove(file);
        return;
    }
    const int failures = ++m_failures[file];
    if (failures < m_maxFailedPasses)
        return;
    m_failures.remove(file);
    const QString folder = quarantineDir();
    QDir().mkpath(folder);
    QString target;
    if (fileAway(file, folder, target)) {
        AddToJournal(QStringLiteral("Файл ") + QuotedName(file) + QStringLiteral(" не обработан за ")
                     + QString::number(failures) + QStringLiteral(" проходов и отложен в ") + QuotedName(target));
    } else {
        // ProcessingPass takes these paths out of each scan. The set lives in memory only, so a
        // restart tries the file again.
        m_setAside.insert(file);
        AddToJournal(QStringLiteral("Файл ") + QuotedName(file) + QStringLiteral(" не обработан за ")
                     + QString::number(failures) + QStringLiteral(" проходов и не перемещён в ") + QuotedName(folder)
                     + QStringLiteral("; файл больше не обрабатывается до перезапуска."));
    }
}

// Compares the moment cut down to its hour: after a message at 14:05, an unforced call at 14:59 is
// silent and one at 15:00 writes again. A forced message also marks its hour as done.
void AutoProcessor::ShowWaitingMessage(bool force)
{
    const QDateTime moment = now();
    const QDateTime hour(moment.date(), QTime(moment.time().hour(), 0));
    if (!force && FLastWaitMsgHour.isValid() && FLastWaitMsgHour == hour) {
        m_host.processEvents();
        return;
    }
    FLastWaitMsgHour = hour;
    AddToJournal(kWaiting);
    m_host.statusLine(kWaiting);
    m_host.processEvents();
}

}  // namespace quorvel::processing_programs
