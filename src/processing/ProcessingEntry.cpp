/*
 * Takes one raw read-out file from its name to a recorded outcome. The name gives the kind, the
 * kind gives the registered reader, and the reader's result code decides between commit and
 * rollback, the new file name and the message shown. One context carries the call's log lines, day
 * starts and conflict flag between the reader and the steps after it. The reader's transaction is
 * finished before the rename, and the LogBase row follows in another one, so a failure there
 * cannot undo stored archives. The connection must open before a reader is looked up.
 */
#include "processing/ProcessingEntry.h"

#include "common/DbConnectPrompt.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/GasDay.h"
#include "common/LockWait.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingLog.h"
#include "platform/TerminationSignals.h"

#include <QFileInfo>

namespace quorvel::processing {

namespace {

// Keeps the full stop and folds to upper case: "dump.Sms" gives ".SMS", "dump." gives ".". A name
// without a full stop gives an empty string, which RecognizeFileKind must tell apart from a bare
// ".".
QString extensionOf(const QString &fileName)
{
    const QString name = QFileInfo(common::fromWinPath(fileName)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

// Accepts both separators and keeps the last one, so "in\a.sms" gives "in\". Without a separator
// lastIndexOf returns -1, left(0) is taken and the folder is empty.
QString folderOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.left(slash + 1);
}

// The name of the kind in the result messages.
QString kindLabel(FileKind kind)
{
    switch (kind) {
    case FileKind::Sms: return QStringLiteral("SMS");
    case FileKind::Txt: return QStringLiteral("TXT");
    case FileKind::Rdt: return QStringLiteral("RDT");
    default: return QStringLiteral("AGR");
    }
}

// Texts for the TEMPZ kind. A code outside 1 to 7 gives an empty string, which processFile takes
// as nothing to log; a database write error (8) therefore adds no line from here.
QString lis100Message(int code)
{
    switch (code) {
    case 1: return QStringLiteral("TEMP файл неверного формата — обработка прервана");
    case 2: return QStringLiteral("Обработка временных файлов для приборов кроме ЕК-88, ЕК-87,TC-90 не поддерживается");
    case 3: return QStringLiteral("Неверный размер интервала — обработка прервана");
    case 4: return QStringLiteral("Эта разновидность временных файлов не поддерживается, обработка прервана");
    case 5: return QStringLiteral("Временный файл содержит ошибки — данные не записаны в БД.");
    case 6: return QStringLiteral("Ошибка формата временного файла! Обработка прервана.");
    case 7:
        return QStringLiteral("Временный файл содержит неверные записи — они пропущены, остальные данные записаны в БД");
    default: return {};
    }
}

// Texts for the other kinds. Codes 8 to 11 have a text here too, but LookUpResultCode still leaves
// such a file under its name for a later pass.
QString archiveFileMessage(FileKind kind, int code, const QString &fileName)
{
    const QString label = kindLabel(kind);
    switch (code) {
    case 1: return label + QStringLiteral(" файл неверного формата — обработка прервана");
    case 2:
        return QStringLiteral("Обработка ") + label
               + QStringLiteral(" файлов для приборов кроме EK-260, EK-270, EK-280, EK-290, TC210, TC215, TC220, "
                                "TK220, ОРН-TK12, ЭK270, ОРН-ЭK22 не поддерживается");
    case 3: return QStringLiteral("Неверная сигнатура описания канала — обработка прервана");
    case 4: return QStringLiteral("Этот вариант ") + label + QStringLiteral(" файлов не поддерживается, обработка прервана");
    case 5: return QStringLiteral("Временный файл содержит ошибки. Данные не записаны в БД");
    case 6: return QStringLiteral("Ошибка формата данных ") + label + QStringLiteral(" файла! Обработка прервана");
    case 7:
        return label + QStringLiteral(" файл содержит неверные записи — они пропущены, остальные данные записаны в БД");
    case 8: return QStringLiteral("Ошибка записи в базу данных!!");
    case 9:
        return QStringLiteral("Данные из этого файла могут быть обработанны после обработки интервального архива "
                              "(тип 3)\n\r Повторите обработку позже ");
    case 10: return QStringLiteral("Обработка файла прервана по команде SNOOZE. Файл необходимо обработать заново");
    case 11:
        // For SMS and AGR files code 11 gives no text, so the missing file adds no result line to
        // the log.
        if (kind == FileKind::Txt || kind == FileKind::Rdt)
            return QStringLiteral("Файл ") + fileName + QStringLiteral(" не найден или удален");
        return {};
    default: return {};
    }
}

// Column counts and header cells of the three grids, then the grids emptied; the log and the value list
// are emptied for some kinds.
void prepareDisplay(FileKind kind, ProcessingViews &views)
{
    auto setup = [](ProcessingGrid &grid, int columns, const QList<QPair<int, QString>> &headers) {
        grid.setColumnCount(columns);
        for (const auto &[column, text] : headers)
            grid.setCell(column, 0, text);
        _GridClear(grid);
    };
    if (kind == FileKind::Lis100Temp) {
        setup(views.intervalGrid(), 4, {{0, QStringLiteral("Время")}, {2, QStringLiteral("Ошибка")},
                                        {3, QStringLiteral("Код ошибки")}});
        setup(views.monthGrid(), 2, {{0, QStringLiteral("Время")}});
        setup(views.actualGrid(), 2, {{0, QStringLiteral("Время")}});
    } else {
        setup(views.intervalGrid(), 8, {{0, QStringLiteral("Время")}, {5, QStringLiteral("Сист.Статус")}});
        setup(views.monthGrid(), 5, {{0, QStringLiteral("Время")}, {1, QStringLiteral("Р объём")},
                                     {2, QStringLiteral("Ст объём")}, {3, QStringLiteral("Давление")},
                                     {4, QStringLiteral("Температура")}});
        setup(views.actualGrid(), 4, {{0, QStringLiteral("Параметр")}, {1, QStringLiteral("Полный")},
                                      {2, QStringLiteral("Невозмущённый")}, {3, QStringLiteral("Возмущённый")}});
    }
    // AGR and RDT files keep the log lines already on view, and RDT also keeps the value list.
    // Since a retry calls this again, the other kinds lose the lines of the failed attempt from
    // the view.
    if (kind == FileKind::Lis100Temp || kind == FileKind::Sms || kind == FileKind::Txt)
        views.clearLog();
    if (kind != FileKind::Rdt)
        views.clearValues();
}

// Every state but the two processed ones becomes LaterPass. NotProcessed does not come from here:
// it is the initial value of ProcessResult and stays when no reader was chosen.
FileOutcome outcomeOf(TProcessedFileFilter state)
{
    switch (state) {
    case TProcessedFileFilter::ftfProcessed: return FileOutcome::Processed;
    case TProcessedFileFilter::ftfProcessedWithErrors: return FileOutcome::ProcessedWithErrors;
    default: return FileOutcome::LaterPass;
    }
}

// The codes whose work is committed: stored, and stored without the records that do not decode.
bool KeepsStoredWork(int code)
{
    return code == 0 || code == 7;
}

// Swallows a failure of the rollback itself. It is called inside catch blocks, where a second
// exception would replace the one that tells why the file failed.
void rollbackQuietly(common::FirebirdDatabase &db)
{
    try {
        db.rollback();
    } catch (...) {
    }
}

}  // namespace

// The order decides when two rules fit: TEMPZ is tested on the name first, so TEMPZ.TXT goes to
// the Lis100Temp reader and not to the TXT one.
FileKind RecognizeFileKind(const QString &fileName)
{
    if (IsTempzFileName(fileName))
        return FileKind::Lis100Temp;
    if (IsAgrFileName(fileName))
        return FileKind::Agr;
    // An empty extension has to be excluded before the prefix test below, because every string
    // starts with the empty one and a name without a full stop would pass as TXT. ".TX" passes,
    // ".TXT1" does not and ends as Unknown.
    const QString ext = extensionOf(fileName);
    if (ext == QStringLiteral(".SMS"))
        return FileKind::Sms;
    // Also a shortened extension: every piece of ".TXT" that starts with its full stop.
    if (!ext.isEmpty() && QStringLiteral(".TXT").startsWith(ext))
        return FileKind::Txt;
    if (ext == QStringLiteral(".RDT"))
        return FileKind::Rdt;
    return FileKind::Unknown;
}

qint64 MaxReadoutFileBytes(FileKind kind)
{
    switch (kind) {
    case FileKind::Lis100Temp: return common::kMaxLis100FileBytes;
    case FileKind::Agr: return common::kMaxAgrFileBytes;
    case FileKind::Sms: return common::kMaxSmsFileBytes;
    case FileKind::Txt: return common::kMaxTxtFileBytes;
    case FileKind::Rdt: return common::kMaxRdtFileBytes;
    default: return 0;
    }
}

// A second registration for the same kind replaces the first.
void ReaderRegistry::add(FileKind kind, FileReader reader, ReaderTransaction transaction)
{
    m_readers.insert(int(kind), Entry{std::move(reader), transaction});
}

// An entry holding an empty function counts as not registered, since calling it would throw. The
// pointer leads into the hash, so the registry must not be changed while processFile still uses
// it.
const ReaderRegistry::Entry *ReaderRegistry::find(FileKind kind) const
{
    const auto it = m_readers.constFind(int(kind));
    return it == m_readers.constEnd() || !it->read ? nullptr : &*it;
}

// Code 0 alone sets ok. Codes 1 to 7 mark the file as processed with errors, so 7 gives ok = false
// although its good records are committed. Code 8 gives a message for an SMS file but keeps
// ftfNoRename, which leaves the file for another pass; an unknown code does the same without a
// message.
ResultCodeMeaning LookUpResultCode(FileKind kind, int code, const QString &fileName)
{
    ResultCodeMeaning m;
    if (code == 0) {
        m.state = TProcessedFileFilter::ftfProcessed;
        m.ok = true;
        return m;
    }
    m.message = kind == FileKind::Lis100Temp ? lis100Message(code) : archiveFileMessage(kind, code, fileName);
    if (code >= 1 && code <= 7 && !m.message.isEmpty())
        m.state = TProcessedFileFilter::ftfProcessedWithErrors;
    return m;
}

// Both arguments are kept by reference and must outlive the entry.
ProcessingEntry::ProcessingEntry(ProcessingDatabase &database, const ReaderRegistry &readers)
    : m_db(database), m_readers(readers)
{
}

// The early returns (access denied, no connection, display failure) leave code -1 and NotProcessed
// and skip the log file and the LogBase row. A file of unknown kind, or one without a reader,
// passes on to both with code -1.
ProcessResult ProcessingEntry::processFile(const QString &inFileName, const ProcessOptions &options)
{
    ProcessResult r;
    r.outFileName = inFileName;
    r.kind = RecognizeFileKind(inFileName);

    HeadlessProcessingViews headlessViews;
    ProcessingViews &views = options.views ? *options.views : headlessViews;

    // The check takes connection(), not IBDatabase1(), so this call does not open the database
    // before access is granted. A refusal ends the call without a log line; other exceptions go to
    // the caller.
    if (options.checkSecurity) {
        common::HeadlessDbConnectPrompt headlessPrompt;
        const common::LoginState noLogin;
        try {
            common::AbortIfServerAccessDenied(m_db.connection(), options.login ? *options.login : noLogin,
                                              options.prompt ? *options.prompt : headlessPrompt);
        } catch (const common::SilentAbort &) {
            return r;
        }
    }

    // Built before the connection is opened because a failure to open is reported through its log.
    ProcessingContext ctx(m_db, m_settings, views, inFileName);
    try {
        m_db.IBDatabase1();
    } catch (const std::exception &e) {
        ctx._Outlog(QStringLiteral("DLL initialization: ") + QString::fromUtf8(e.what()), LogColour::Red);
        return r;
    }

    // A null reader has two causes, told apart further down: a known kind without a reader is
    // logged, an unknown kind is passed over silently.
    const ReaderRegistry::Entry *reader = r.kind == FileKind::Unknown ? nullptr : m_readers.find(r.kind);
    QString newName = inFileName;
    if (reader) {
        try {
            prepareDisplay(r.kind, views);
        } catch (const std::exception &e) {
            ctx._Outlog(QStringLiteral("_InitializeLocals(...: ") + QString::fromUtf8(e.what()), LogColour::Red);
            return r;
        }
        ctx._Outlog(QStringLiteral("Файл: ") + inFileName + QStringLiteral(" Начало обработки: ")
                        + ctx.formatMoment(QDateTime::currentDateTime()),
                    LogColour::Green);

        common::FirebirdDatabase &db = m_db.IBDatabase1();
        const QFileInfo info(common::fromWinPath(inFileName));
        // A missing file has size 0 and counts as regular below, so it passes both checks and
        // reaches the reader, which can answer with code 11.
        const qint64 size = info.size();
        const qint64 bound = MaxReadoutFileBytes(r.kind);
        // Only a regular file is read (a link to one is followed): a device or a pipe has no end to read to.
        const bool regular = !info.exists() || info.isFile();
        // A conflict with another program writing the database (a key it stored, a row it changed meanwhile)
        // rolls the file back and reads it again after a pause, a few times, as the transport import does.
        const auto &kConflictPausesMs = common::kConflictRetryPausesMs;
        // Either refusal sets code 6 and skips the read loop. The usual path then treats the file
        // as processed with errors: the text of code 6 is logged as well, and the file is renamed
        // if that was asked for.
        if (!regular) {
            ctx._Outlog(QStringLiteral("Файл не обработан: это не обычный файл (устройство, канал или папка)"),
                        LogColour::Red);
            r.code = 6;
        } else if (size > bound) {
            ctx._Outlog(QStringLiteral("Файл размером %1 байт больше, чем пишет любой прибор (не более %2 байт): он не "
                                       "обработан")
                            .arg(size)
                            .arg(bound),
                        LogColour::Red);
            r.code = 6;
        }
        // The condition does not change inside the loop; it ends by break or by an exception.
        // Attempt 0 is the first read, so with three pauses listed the file would be read at most
        // four times.
        for (int attempt = 0; regular && size <= bound; ++attempt) {
            common::Restart_Transaction(db);
            // Cleared before each read, or a conflict from an earlier attempt would make an
            // unrelated code 8 look worth repeating.
            ctx.conflictWithAnotherWriter = false;
            try {
                // The commit stands inside the same try, so a failing commit is rolled back,
                // logged and raised like a failure of the reader.
                r.code = reader->read(ctx);
                // A failed or refused file leaves nothing it still holds uncommitted.
                if (KeepsStoredWork(r.code))
                    common::Commit_Transaction(db);
                else
                    rollbackQuietly(db);
            } catch (const std::exception &e) {
                rollbackQuietly(db);
                ctx._Outlog(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()), LogColour::Red);
                throw;
            } catch (...) {
                rollbackQuietly(db);
                throw;
            }
            // A repeat needs code 8, a reported conflict, a pause left in the list and no request
            // to terminate. Otherwise code 8 stands, its work already rolled back, and the file
            // waits for a later pass.
            if (r.code != 8 || !ctx.conflictWithAnotherWriter || attempt == int(std::size(kConflictPausesMs))
                || platform::terminationRequested())
                break;
            const int pause = kConflictPausesMs[attempt];
            // Comes before the conflict line, since it empties the log view for some kinds and
            // would wipe that line.
            prepareDisplay(r.kind, views);
            ctx._Outlog(QStringLiteral("Конфликт с другой программой, пишущей в БД; повтор через ")
                            + QString::number(pause / 1000.0) + QStringLiteral(" с"),
                        LogColour::Red);
            // The settings may supply their own wait; without one, messages are still processed
            // during the pause. The value is in milliseconds: 1500 is shown as 1.5 s.
            m_settings.wait ? m_settings.wait(pause) : common::ProcessMessagesFor(pause);
            ctx.restartFile();
        }

        const ResultCodeMeaning meaning = LookUpResultCode(r.kind, r.code, inFileName);
        if (!meaning.message.isEmpty())
            ctx._Outlog(meaning.message, LogColour::Red);
        r.state = meaning.state;
        r.ok = meaning.ok;
        r.outcome = outcomeOf(meaning.state);
        newName = GetNewTMPFileName(inFileName, meaning.state);
        // The FTP step runs after the reader's commit and whatever its code was. If it fails after
        // a stored file, ok turns false and the outcome becomes ProcessedWithErrors, while code
        // stays 0 and state stays ftfProcessed. The name is then worked out again with
        // ftfNoRename, whatever the result.
        if (r.kind == FileKind::Rdt) {
            runFtpStep(ctx, r.ok);
            if (!r.ok && r.outcome == FileOutcome::Processed)
                r.outcome = FileOutcome::ProcessedWithErrors;
            newName = GetNewTMPFileName(inFileName, TProcessedFileFilter::ftfNoRename);
        }
    } else if (r.kind != FileKind::Unknown) {
        ctx._Outlog(QStringLiteral("Файл: ") + inFileName + QStringLiteral(" — обработка файлов этого вида не подключена"),
                    LogColour::Red);
    }

    if (options.renameFiles && reader) {
        const QString target = EnsureUniqueFileName(folderOf(inFileName), newName);
        // When the target differs at most in letter case no move is tried; the file just has to
        // exist. The result then keeps the caller's spelling and renamed stays false.
        const bool same = target.compare(inFileName, Qt::CaseInsensitive) == 0;
        const bool moved = same ? QFileInfo::exists(inFileName) : common::RenameFileNoReplace(inFileName, target);
        views.processEvents();
        if (moved) {
            if (!same)
                ctx._Outlog(QStringLiteral("Временный файл ") + inFileName + QStringLiteral(" переименован в ") + target,
                            LogColour::Green);
            r.outFileName = same ? inFileName : target;
            r.renamed = !same;
        } else {
            ctx._Outlog(QStringLiteral("Невозможно переименовать файл ") + inFileName + QStringLiteral(" в файл ") + target,
                        LogColour::Red);
        }
        ctx._Outlog(QStringLiteral("Обработка ТМП файла завершена ") + ctx.formatMoment(QDateTime::currentDateTime()),
                    LogColour::Green);
    }

    // The call's own log: QuorvelLogDir + "YYMMDD/" + "YYMMDDhhnnss.log".
    const QDateTime now = QDateTime::currentDateTime();
    // Both parts come from one moment, so folder and file agree even around midnight. A call at
    // 14:07:09 ends its name in 140709.log, and another in that second gets the same name, which
    // is why the lines are appended.
    r.logFileName = QuorvelLogDir() + common::FormatDelphiDateTime(QStringLiteral("yymmdd"), now) + QLatin1Char('/')
                    + common::FormatDelphiDateTime(QStringLiteral("yymmddhhnnss"), now) + QStringLiteral(".log");
    // A failed write does not stop the call. The complaint is logged after the lines were joined,
    // so it is not part of the text meant for the file.
    if (!AppendToFile(r.logFileName, ctx.callLogLines().join(QString()).toUtf8()))
        ctx._Outlog(QStringLiteral("Ошибка записи файла протокола") + inFileName
                        + QStringLiteral("\n\rДля получения более подробной информации нажмите F1"),
                    LogColour::Red);

    // LogBase row and the device's day start (of a stored file), in a short transaction of their own.
    common::FirebirdDatabase &db = m_db.connection();
    // Failed files get a LogBase row too. An error here goes into r.error and the log but leaves
    // ok and outcome alone, because the archives are already committed.
    try {
        common::Restart_Transaction(db);
        common::IBQuery &q = m_db.statement(QStringLiteral("qInsertLogBase"));
        // Drops the milliseconds: 14:07:09.350 is stored as 14:07:09, the same second the log file
        // is named after.
        SetParamByName(q, QStringLiteral("pCDate"), now.addMSecs(-now.time().msec()));
        SetParamByName(q, QStringLiteral("pTMP"), inFileName);
        // Cuts from the left, so an overlong path loses its beginning and keeps the file name.
        SetParamByName(q, QStringLiteral("pLOG"), r.logFileName.right(1024));
        q.execute();
        // A file that failed or was refused changes nothing of the device.
        if (KeepsStoredWork(r.code) && ctx.DayStart_in_Corrector && ctx.iDayStart_DevNum
            && (!ctx.DayStart_Device || *ctx.DayStart_Device != *ctx.DayStart_in_Corrector)) {
            // Reached when the reader found both a day start and a device number, and the start
            // known for the device is absent or different. Both bounds get the same value, and
            // they commit or roll back together with the LogBase row.
            const QDateTime dayStart = common::TimeOfDayDateTime(*ctx.DayStart_in_Corrector);
            common::ExecIBQuery(db, QStringLiteral("UPDATE Devices SET DayBound = :p1, DayBoundPr = :p2 WHERE DevNum = :p3"),
                                QVariantList{dayStart, dayStart, *ctx.iDayStart_DevNum});
        }
        common::Commit_Transaction(db);
    } catch (const std::exception &e) {
        rollbackQuietly(db);
        r.error = QString::fromUtf8(e.what());
        ctx._Outlog(QStringLiteral("Ошибка: ") + r.error, LogColour::Red);
    }
    return r;
}

// Records the moment of the step in the settings file. A failure can turn ok to false, but success
// does not turn it to true, so a reader's error survives this step.
void ProcessingEntry::runFtpStep(ProcessingContext &context, bool &ok)
{
    context._Outlog(QStringLiteral("Обработка FTP-ВФ(LIS200)..."));
    try {
        common::Quorvel_INIWrite(QStringLiteral("Interface"), QStringLiteral("LastFTPProcessingDate"),
                                 common::FormatDateTimeAsQuorvelLong(QDateTime::currentDateTime()));
        context._Outlog(QStringLiteral("Обработка FTP-ВФ(LIS200) — OK"));
    } catch (const std::exception &e) {
        context._Outlog(QStringLiteral("Обработка FTP-ВФ(LIS200) — ошибка: ") + QString::fromUtf8(e.what())
                        + QStringLiteral("; ") + common::GetLastWindowsErrorText());
        ok = false;
    }
}

// The two flags replace those in displayAndLogin, so values set there have no effect. With
// renaming on, aOutFileName is set even when the move failed and then holds the input name; an
// exception leaves it untouched.
bool _ProcessFile(ProcessingEntry &entry, const QString &aInFileName, QString &aOutFileName, bool aCheckSecurity,
                  bool aRenameFiles, const ProcessOptions &displayAndLogin)
{
    ProcessOptions options = displayAndLogin;
    options.checkSecurity = aCheckSecurity;
    options.renameFiles = aRenameFiles;
    const ProcessResult r = entry.processFile(aInFileName, options);
    if (aRenameFiles)
        aOutFileName = r.outFileName;
    return r.ok;
}

}  // namespace quorvel::processing
