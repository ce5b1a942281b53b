/*
 * Copies an older SQL Server database into the main database one day at a time. For each day the
 * source tables are read into memory, converted to a transport file and imported, and the day is
 * then noted in the ini file. The run owns the source connection, so the single-day import throws
 * unless the run has created it first. A day that fails in the ordinary way returns false and ends
 * the loop, while a day that yields no transport file throws MssqlMigrationFatal through the whole
 * run.
 */
#include "transfer/MssqlMigration.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/PrivateFiles.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quorvel::transfer {

namespace {

// The two lists of keys to delete spell this key out again, so a new name has to be changed there
// as well.
const QString kLastDate = QStringLiteral("MigrationLastDate");

// One source table and how it is read for a day.
struct ExportedTable
{
    const char *table;
    // Column left out of the rows read; empty keeps all columns.
    const char *key;
    // Column that limits the rows to the day; empty means the table is read whole on each day, as
    // for Cust and Devices.
    const char *dateColumn;
};

// Int260 and Intval are picked out by name for a separate timed pass, so renaming either here
// means changing both filters in the export.
const ExportedTable kExported[] = {
    {"Cust", "", ""},           {"Devices", "", ""},          {"ActValues", "ID", "ACTDATE"},
    {"Audit", "ID", "DEVDATE"}, {"DailyValues", "ID", "DEVDATE"}, {"MonValues", "ID", "MONDATE"},
    {"SysStat", "ID", "DEVDATE"}, {"ParamArc", "ID", "PARAMDATE"}, {"Int260", "ID", "DEVDATE"},
    {"Intval", "ID", "DEVDATE"},
};

QString shortDate(const QDateTime &d)
{
    return d.toString(QStringLiteral("dd.MM.yy"));
}

QString longDate(const QDateTime &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Reads back what shortDate wrote. Qt takes a two-digit year as 19yy, so "05.03.24" parses as
// 1924; only the 24 is kept and ExpandTwoDigitYear chooses the century. Unreadable or empty text
// gives a null date.
QDate readShortDate(const QString &text)
{
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yy"));
    return d.isValid() ? QDate(common::ExpandTwoDigitYear(d.year() % 100, 2), d.month(), d.day()) : QDate();
}

// Counts full 24-hour blocks of elapsed time and drops the remainder: 36 hours give 1.
qint64 wholeDays(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / (24LL * 3600 * 1000);
}

void writeKey(const QString &key, const QString &value)
{
    common::Quorvel_INIWrite(kMigrationSection, key, value);
}

}  // namespace

// Keys or files that do not exist are simply passed over, so it can run with nothing left to
// clear.
void ClearMSSQLMigrationState()
{
    for (const char *key : {"MigrationStart", "MigrationStop", "MigrationLastDate"})
        common::QuorvelIniDeleteKey(kMigrationSection, QString::fromLatin1(key));
    const QString dir = common::QuorvelLocalDBDir();
    QFile::remove(dir + QStringLiteral("Temp/") + kTransportDbName);
    QFile::remove(dir + QStringLiteral("Temp/Import/") + kTransportDbName);
}

// The given day counts as finished, hence the extra day on both sides: from the 1st to the 10th,
// with the 3rd just done, it is 3 of 10, or 30 percent. A total of zero or less shows 100 instead
// of dividing by it.
QString MigrationProgressText(const QDateTime &start, const QDateTime &stop, const QDateTime &day)
{
    const qint64 done = wholeDays(start, day.addDays(1));
    const qint64 all = wholeDays(start, stop.addDays(1));
    return QStringLiteral("Прогресс миграции = ") + OneDecimalText(all > 0 ? 100.0 * double(done) / double(all) : 100.0) +
           QLatin1Char('%');
}

TMssqlMigration::TMssqlMigration(TExpDataModule &dm, TMigrationView view) : dm_(dm), view_(std::move(view)) {}

TMssqlMigration::~TMssqlMigration() = default;

// The folder is made on first use and then shared by all days of this object.
QString TMssqlMigration::workFolder()
{
    // The run's files (a day's transport file, named by the second) in a folder of the run's own, so that two
    // migrations at once never share a name; what a run killed before its end left there goes.
    if (!work_) {
        const QString folder = common::QuorvelLocalDBDir() + QStringLiteral("MigrateMSSQL2Firebird/");
        QString error;
        if (!common::EnsureFolderLike(folder, common::QuorvelLocalDBDir(), &error))
            throw TransferError(QStringLiteral("Не удалось создать папку миграции: ") + error);
        common::RemoveAbandonedFolders(folder, kMigrationFolderPrefix);
        work_ = std::make_unique<common::PrivateFolder>(folder, kMigrationFolderPrefix);
    }
    // Checked on each call, not just after creation: a folder that failed stays in work_, and
    // later calls must throw too.
    if (!work_->isValid())
        throw TransferError(QStringLiteral("Не удалось создать папку миграции: ") + work_->errorString());
    return work_->path();
}

// Returns false when the connection or a day fails, and throws for a refused date range or a fatal
// day.
bool TMssqlMigration::MigrateMSSQL2Firebird(const QString &server, const QDateTime &start, const QDateTime &stop)
{
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const QDate last = readShortDate(common::Quorvel_INIRead(kMigrationSection, kLastDate, QString()));
    // The stored day only decides whether the old keys survive: it must lie after 1 January 2000
    // and no later than today. It does not move the start; the loop begins at the date the caller
    // passes.
    if (!(last.isValid() && last > QDate(2000, 1, 1) && last < tomorrow))
        for (const char *key : {"MigrationStart", "MigrationStop", "MigrationLastDate"})
            common::QuorvelIniDeleteKey(kMigrationSection, QString::fromLatin1(key));
    if (start >= tomorrow.startOfDay())
        throw TransferError("aMigrationStart>=Tomorrow!");
    if (stop < start)
        throw TransferError("dt1>aMigrationStop!");

    TheSourceMSSQLdb = std::make_unique<TLegacyConnection>();
    bool completed = false;
    // Called on each way out once the connection object exists.
    const auto end = [&] {
        TheSourceMSSQLdb.reset();
        // Only a completed run forgets its last day; a broken one keeps it for the next start.
        if (completed)
            ClearMSSQLMigrationState();
        // Written after the clearing above, which deletes these two keys; the other way round a
        // completed run would lose them.
        writeKey(QStringLiteral("MigrationStart"), shortDate(start));
        writeKey(QStringLiteral("MigrationStop"), shortDate(stop));
    };
    try {
        if (!ConnectToMSSQLdb(*TheSourceMSSQLdb, server)) {
            if (dm_.warning)
                dm_.warning(QStringLiteral("Подключение к базе данных"),
                            QStringLiteral("Не удалось соединиться с базой данных ") + server +
                                QStringLiteral("!\rПроверьте настройки и оборудование."));
            end();
            return false;
        }
        writeKey(QStringLiteral("MSSQLsource"), server);
        const int maximum = int(wholeDays(start, stop));
        int position = 0;
        if (view_.progress)
            view_.progress(position, maximum);
        bool first = true;
        bool ok = true;
        // The time of day takes part in the comparison: from 1 March 10:00 to 3 March 09:00 only
        // the 1st and 2nd are run.
        for (QDateTime day = start; day <= stop; day = day.addDays(1)) {
            ok = ImportMSSQLdbVer330_InInterval(server, first, day, day);
            first = false;
            // Leaving before the key is written keeps the last imported day as the stored one.
            if (!ok)
                break;
            if (view_.progress)
                view_.progress(++position, maximum);
            dm_.ProcessMessages();
            writeKey(kLastDate, shortDate(day));
            const QString progress = MigrationProgressText(start, stop, day);
            dm_.ProcessMessages();
            if (view_.labels)
                view_.labels(progress, QStringLiteral("Последняя мигрированная дата = ") + shortDate(day));
            dm_.LogBoth(progress);
        }
        // Must be set before end(), which reads it by reference to decide whether the state is
        // cleared.
        completed = ok;
        end();
        return ok;
    } catch (...) {
        // When a day threw, completed is still false, so the stored last day survives. The rethrow
        // keeps the exception type for the caller.
        end();
        throw;
    }
}

// True when the import succeeded, false when it was refused or a standard exception was caught and
// logged. Ending up without a transport file is fatal instead.
bool TMssqlMigration::ImportMSSQLdbVer330_InInterval(const QString &server, bool first, const QDateTime &from,
                                                     const QDateTime &to)
{
    if (!TheSourceMSSQLdb)
        throw TransferError("TheSourceMSSQLdb=nil");
    // Widens the interval to whole days, 00:00:00.000 to 23:59:59.999, whatever times the caller's
    // moments carry.
    const QDateTime a(from.date(), QTime(0, 0));
    const QDateTime b(to.date(), QTime(23, 59, 59, 999));
    QString transport;
    try {
        ConnectToMSSQLdb(*TheSourceMSSQLdb, server);
        MemoryLegacySource day;
        // The rows land in the memory source; the returned path supplies a name and the folder for
        // the conversion, and an empty one means the export failed.
        const QString interval = ExportFromMSSQLtoMDBver330_InInterval(day, a, b);
        if (!interval.isEmpty())
            transport = UpgradeSourceAndConvert2TF(dm_, day, interval, QFileInfo(interval).absolutePath());
        // With no transport file, control falls through to the fatal message at the end.
        if (!transport.isEmpty() && QFileInfo::exists(transport)) {
            // Every day brings all customers and devices again: the customer tree is grafted only by a day
            // that brings a device the main database lacks, so the customers are not grafted twice.
            bool newDevice = false;
            const LegacyRows devices = day.readTable(QStringLiteral("Devices"));
            // Stops at the first device number that DEVICES lacks, since one is enough to decide.
            for (int r = 0; r < devices.rows.size() && !newDevice; ++r)
                newDevice = !common::RecordExists(dm_.StaticIBDB, QStringLiteral("DEVICES"), QStringLiteral("DEVNUM = :p1"),
                                                  devices.value(r, QStringLiteral("DevNum")));
            const bool ok = ImportATransportFile(dm_, transport, newDevice, first);
            // Removed after a refused import as well; the next day builds its own.
            QFile::remove(transport);
            if (ok)
                writeKey(kLastDate, shortDate(b));
            else
                dm_.LogBoth(QStringLiteral("ImportMSSQLdbVer330_InInterval: в интервале (") + longDate(a) +
                            QStringLiteral(", ") + longDate(b) + QStringLiteral(") импорт не выполнен"));
            return ok;
        }
    } catch (const std::exception &e) {
        dm_.LogBoth(QStringLiteral("ImportMSSQLdbVer330_InInterval: в интервале (") + longDate(a) + QStringLiteral(", ") +
                    longDate(b) + QStringLiteral(") ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Built and thrown outside the try block, so that the handler above cannot turn this stop into
    // a plain false.
    const QString text =
        QStringLiteral("Миграция прервана. Произошла неустранимая ошибка при выполнении \rUpgradeMDBAndConvert2TF() в "
                       "интервале дат: (") +
        longDate(a) + QStringLiteral(", ") + longDate(b) + QStringLiteral(")\r") + SupportHint() +
        QStringLiteral("\rСейчас приложение будет завершено. После перезапуска модуля\rмиграции попробуйте продолжить от "
                       "соответствующей даты.");
    dm_.LogBoth(text);
    if (view_.errorBox)
        view_.errorBox(QStringLiteral("Ошибка миграции"), text);
    dm_.ProcessMessages();
    throw MssqlMigrationFatal(text);
}

// Fills the memory source and returns a path in the work folder; no file is written under that
// name here. Errors while reading are logged and give an empty string.
QString TMssqlMigration::ExportFromMSSQLtoMDBver330_InInterval(MemoryLegacySource &day, const QDateTime &from,
                                                               const QDateTime &to)
{
    const QString interval = QStringLiteral("интервал дат: (") + longDate(from) + QStringLiteral(", ") + longDate(to) +
                             QLatin1Char(')');
    dm_.LogBoth(QStringLiteral("Экспортируется ") + interval);
    // Outside the try block: a work folder that cannot be made throws to the day import, which
    // logs it and returns false, whereas a read error ends in the fatal stop.
    const QString name = QDir(workFolder()).filePath(QStringLiteral("Interval_") + common::CreateUniqueString() +
                                                     QStringLiteral(".mdb"));
    try {
        TLegacyConnection &c = *TheSourceMSSQLdb;
        const auto copy = [&](const ExportedTable &t) {
            const QString table = QString::fromLatin1(t.table);
            dm_.LogBoth(QStringLiteral("Выгрузка данных: ") + TableTitle(table));
            day.tables.insert(table, ReadADOTableRows(c, table, from, to, QString::fromLatin1(t.dateColumn),
                                                      QString::fromLatin1(t.key)));
        };
        for (const ExportedTable &t : kExported)
            if (QLatin1String(t.table) != QLatin1String("Int260") && QLatin1String(t.table) != QLatin1String("Intval"))
                copy(t);
        // Counted before the timer starts, so that the counting does not lower the speed reported.
        const qint64 big = GetADORecordCount(c, QStringLiteral("Int260"), {}, from, to, QStringLiteral("DEVDATE")) +
                           GetADORecordCount(c, QStringLiteral("IntVal"), {}, from, to, QStringLiteral("DEVDATE"));
        QElapsedTimer timer;
        timer.start();
        for (const ExportedTable &t : kExported)
            if (QLatin1String(t.table) == QLatin1String("Int260") || QLatin1String(t.table) == QLatin1String("Intval"))
                copy(t);
        const double seconds = double(timer.elapsed()) / 1000.0;
        // 12000 rows in 8 seconds give 1500 per second. A copy that takes less than a millisecond
        // measures as zero, and the largest 32-bit number stands in for the division.
        const qint64 speed = seconds > 0 ? qint64(std::llround(double(big) / seconds))
                                         : qint64(std::numeric_limits<qint32>::max());
        dm_.LogBoth(kStars);
        dm_.LogBoth(QStringLiteral("Экспортирован из MSSQL-БД - ") + interval);
        dm_.LogBoth(QStringLiteral("Скорость миграции больших таблиц = %1 записей/сек").arg(speed));
        dm_.LogBoth(kStars);
        return name;
    } catch (const std::exception &e) {
        dm_.LogBoth(QStringLiteral("Ошибка - ExportFromMSSQLtoMDBver330_InInterval: ") + interval + QStringLiteral("; ") +
                    name + QStringLiteral("; ") + QString::fromUtf8(e.what()) + SupportHint());
        return {};
    }
}

}  // namespace quorvel::transfer
