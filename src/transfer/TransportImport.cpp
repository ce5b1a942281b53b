#include "transfer/TransportImport.h"

#include "common/ConnectParams.h"
#include "common/DbVersion.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdAttachment.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeFill.h"
#include "common/GasTreeHelpers.h"
#include "common/LockTimeoutTransaction.h"
#include "common/LockWait.h"
#include "common/PrivateFiles.h"
#include "common/QuorvelIni.h"
#include "dbupgrade/SchemaScripts.h"
#include "transfer/TableCopy.h"
#include "transfer/TransportDatabaseCheck.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportFileSelection.h"
#include "transfer/TransportZip.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <iterator>
#include <memory>

namespace quorvel::transfer {

using common::FirebirdDatabase;
namespace gdb = common::gastreedb;

namespace {

const QString kDashes = QString(55, QLatin1Char('-'));

// The work tables are the import's own: their statements wait on nothing but what an import killed before its
// end left held in the engine's lock table, which the engine gives back once it finds the killed process gone, at
// its first deadlock scan of a wait (DeadlockTimeout, 10 s by default).
constexpr int kWorkTableLockTimeoutMs = 30000;

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Tables loaded into L_ twins, in loading order, with their natural keys.
struct ArchiveTable
{
    const char *name;
    QStringList keys;
    bool byDevice;
};

const QList<ArchiveTable> &archiveTables()
{
    static const QList<ArchiveTable> tables = {
        {"PARAMARC", {"DEVNUM", "PARAMDATE", "PARAMLABEL"}, false},
        {"ACTVALUES", {"CHANNUM", "ACTDATE"}, false},
        {"AUDIT", {"DEVNUM", "DEVDATE"}, false},
        {"MONVALUES", {"DEVNUM", "MONDATE"}, false},
        {"INTVAL", {"DEVNUM", "DEVDATE"}, true},
        {"INT260", {"DEVNUM", "DEVDATE", "GLNUM", "ARCNUM"}, true},
        {"SYSSTAT", {"DEVNUM", "DEVDATE", "GLNUM", "ARCNUM"}, false},
        {"DAILYVALUES", {"DEVNUM", "DEVDATE", "GLNUM", "ARCNUM"}, false},
        {"ALARMEK280", {"DEVNUM"}, false},
        {"MB_EK_ARCHIVE", {"DEVNUM", "RECORDINGTIME"}, false},
        {"MB_EK_PARAM", {"DEVNUM", "\"DATETIME\""}, false},
    };
    return tables;
}

// The tables with their keys extended by the columns of their primary keys that the natural key leaves out
// (FLOWNUM, GLNUM, ARCNUM): a main row of another flow or archive at the time of an imported row is no twin of
// it, and replacing it would lose it. ID numbers a row in its own database only and never counts.
QList<ArchiveTable> keyedArchiveTables(FirebirdDatabase &db)
{
    QList<ArchiveTable> tables = archiveTables();
    for (ArchiveTable &t : tables) {
        const auto primary = gdb::rows(db, QStringLiteral("SELECT TRIM(s.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS c "
                                                          "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                                                          "WHERE c.RDB$RELATION_NAME = :p1 AND c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                                          "ORDER BY s.RDB$FIELD_POSITION"),
                                       {QString::fromLatin1(t.name)});
        for (const auto &row : primary) {
            const QString column = row.value(0).toString();
            const QString quoted = QLatin1Char('"') + column + QLatin1Char('"');
            if (column != QLatin1String("ID") && !t.keys.contains(column, Qt::CaseInsensitive) &&
                !t.keys.contains(quoted, Qt::CaseInsensitive))
                t.keys << quoted;
        }
    }
    return tables;
}

const QStringList &temporaryBaseNames()
{
    static const QStringList names = {
        "ActValues", "Audit", "MonValues", "IntVal", "Int260", "DailyValues", "SysStat", "Devices", "Cust",
        "ParamArc", "AlarmEK280", "MB_Devices", "MB_EK_Archive", "MB_EK_Param", "MMS_Devices",
        "MMS_Q_DAILY_ARC", "MMS_Q_ERROR_ARC", "MMS_Q_EVENT_ARC", "MMS_Q_HOURS_ARC", "MMS_Q_METROLOGY_ARC",
        "MMS_Q_SYSPARAM_ARC", "QSONIC_PARAM", "QSONIC_PATHPARAM", "MMS_FC1_DAILY_FR_ARC",
        "MMS_FC1_INTERVAL_FR_ARC", "MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_GQ_INTERVAL", "MMS_FC1_EVENT_ARC",
        "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC", "MMS_FC1_SOFTWARE_INFO"};
    return names;
}

QString keyJoinCondition(const QStringList &keys)
{
    QStringList terms;
    for (const QString &k : keys)
        terms << QStringLiteral("t1.") + k + QStringLiteral(" = t2.") + k;
    return terms.join(QStringLiteral(" AND "));
}

// A transaction of the main database in which a statement waits at most the lock time-out on a row another
// program holds, however long its own work takes. The window is served while a statement runs; a stop cuts the
// statement only while nothing is merged yet (`stoppable`), and the import then ends as stopped.
// Statements on the import's own work tables wait up to kWorkTableLockTimeoutMs, others the settings' lock
// time-out.
class MainTransaction : public common::LockTimeoutTransaction
{
public:
    MainTransaction(TExpDataModule &dm, bool stoppable, int lockTimeoutMs = common::DatabaseLockTimeoutMs())
        : LockTimeoutTransaction(dm.StaticIBDB, lockTimeoutMs, [&dm, stoppable] {
              dm.ProcessMessages();
              return stoppable && dm.StopRequested();
          })
    {
    }
};

// Runs one statement in a transaction of its own; a failure is logged with the prefix and returns false.
bool runLogged(TExpDataModule &dm, const QString &prefix, const QString &sql, const QVariantList &params = {},
               bool stoppable = false, int lockTimeoutMs = common::DatabaseLockTimeoutMs())
{
    dm.LogToFile(sql);
    try {
        MainTransaction tr(dm, stoppable, lockTimeoutMs);
        tr.execute(sql, params);
        tr.commit();
        return true;
    } catch (const common::StatementCancelled &) {
        throw TransferStopped{};
    } catch (const std::exception &e) {
        dm.LogBoth(prefix + what(e));
        return false;
    }
}

// Drops one work table when it is there (its indexes go with it).
void dropWorkTable(TExpDataModule &dm, const QString &name)
{
    if (!common::TableExists(name, dm.StaticIBDB))
        return;
    MainTransaction tr(dm, false, kWorkTableLockTimeoutMs);
    tr.execute(QStringLiteral("DROP TABLE ") + name);
    tr.commit();
}

// Makes a work table with `make`. An import killed while it made this table may have left the engine's pages of
// the table half made, and the engine then refuses the table's index once ("cannot create index"): the table
// made so far goes and is made again.
template <typename Make>
auto makeWorkTable(TExpDataModule &dm, const QString &name, const Make &make)
{
    try {
        return make();
    } catch (const TransferStopped &) {
        throw;
    } catch (const std::exception &e) {
        dm.LogToFile(QStringLiteral("Рабочая таблица ") + name + QStringLiteral(" не создана (") + what(e) +
                     QStringLiteral("); она создаётся заново"));
        dropWorkTable(dm, name);
    }
    return make();
}

void CreateIntersectionTable(TExpDataModule &dm, const ArchiveTable &t)
{
    dm.ProcessMessages();
    dm.StopPoint();
    const QString T = QString::fromLatin1(t.name);
    const QString R = QStringLiteral("R_") + T;
    const QString prefix = QStringLiteral("CreateIntersectionTable: ") + T + QStringLiteral(": ");
    const QStringList statements = {
        QStringLiteral("CREATE TABLE ") + R + QStringLiteral(" (ID INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO ") + R + QStringLiteral("(ID) SELECT t1.ID  FROM ") + T +
            QStringLiteral(" AS t1 INNER JOIN L_") + T + QStringLiteral(" AS t2 ON (") + keyJoinCondition(t.keys) +
            QStringLiteral(")"),
        QStringLiteral("CREATE INDEX ") + R + QStringLiteral("_IDX ON ") + R + QStringLiteral(" (ID)")};
    // Each statement in a transaction of its own; a failure does not stop the next one. The first try stops at a
    // failure, which may be what a killed import left of this table (see makeWorkTable): the table goes and the
    // statements run once more, their failures then logged.
    const auto runAll = [&](bool firstTry) {
        for (const QString &sql : statements) {
            dm.LogToFile(sql);
            try {
                MainTransaction tr(dm, true, kWorkTableLockTimeoutMs);
                tr.execute(sql);
                tr.commit();
            } catch (const common::StatementCancelled &) {
                throw TransferStopped{};
            } catch (const std::exception &e) {
                if (firstTry)
                    throw TransferError(what(e));
                dm.LogBoth(prefix + what(e));
            }
        }
        return true;
    };
    bool made = false;
    try {
        made = runAll(true);
    } catch (const TransferError &e) {
        dm.LogToFile(QStringLiteral("Рабочая таблица ") + R + QStringLiteral(" не создана (") + what(e) +
                     QStringLiteral("); она создаётся заново"));
        dropWorkTable(dm, R);
    }
    if (!made)
        runAll(false);
    dm.StepProgress();
}

// Runs `work` in one transaction of the main database. A conflict with another writer rolls it back and runs
// it again after a pause, a few times. Returns the error of the last attempt, empty on success.
QString inTransactionRetried(TExpDataModule &dm, const QString &table,
                             const std::function<void(common::LockTimeoutTransaction &)> &work)
{
    const auto &kPausesMs = common::kConflictRetryPausesMs;
    for (int attempt = 0;; ++attempt) {
        try {
            MainTransaction tr(dm, false);
            work(tr);
            tr.commit();
            return {};
        } catch (const std::exception &e) {
            const QString error = what(e);
            if (!common::IsConflictWithAnotherWriter(error) || attempt == int(std::size(kPausesMs)))
                return error;
            const QString again = QStringLiteral("; повтор через ") + SecondsText(kPausesMs[attempt]);
            // Only the engine's own lock time-out tells that a row stayed held: nothing else is blamed on a wait.
            if (dynamic_cast<const common::LockTimeoutError *>(&e))
                dm.LogBoth(table + QStringLiteral(": ожидание другой программы: она держит строки БД дольше ") +
                           SecondsText(common::DatabaseLockTimeoutMs()) + again);
            else
                dm.LogBoth(table + QStringLiteral(": конфликт с другой программой, пишущей в БД") + again);
            dm.Wait(kPausesMs[attempt]);
        }
    }
}

// Another import works in the main database: its work tables are not to be touched.
class ImportBusy : public TransferError
{
public:
    using TransferError::TransferError;
};

// The main database marked as being imported into, so that two imports never share the work tables L_ and R_: a
// row of LOCKS that a transaction of an attachment of its own inserts and never commits. A second import's insert
// of that row fails at once (the transaction does not wait); the row goes with the transaction when the import
// ends, also when its program dies.
class ImportMark
{
public:
    explicit ImportMark(TExpDataModule &dm)
    {
        FirebirdDatabase &db = dm.StaticIBDB;
        try {
            m_attachment.attach(db.databaseName(), db.param(QStringLiteral("user_name")),
                                db.param(QStringLiteral("password")), {.write = true});
            m_attachment.execute("INSERT INTO LOCKS (\"LOCK\", CASET) VALUES (1, 'TRANSPORT IMPORT')");
        } catch (const common::FirebirdError &e) {
            const QString error = what(e);
            if (common::IsConflictWithAnotherWriter(error))
                throw ImportBusy(QStringLiteral("Импорт не выполнен: в эту БД сейчас импортирует транспортный файл "
                                                "другая программа; повторите импорт, когда она закончит"));
            // A database that cannot be marked (without LOCKS) is imported into all the same.
            dm.LogToFile(QStringLiteral("Импорт не отмечен в БД: ") + error);
        }
    }

private:
    common::FirebirdAttachment m_attachment;
};

// Replaces the main rows that have an imported twin by the imported rows, in one transaction, unless every
// imported row has a twin already. The twins are found again inside that transaction, so rows another
// program stored since the analysis count too. False when the table could not be merged.
bool SynchronizeTable(TExpDataModule &dm, const ArchiveTable &t, bool toList)
{
    const QString T = QString::fromLatin1(t.name);
    const QString L = QStringLiteral("L_") + T;
    const QString R = QStringLiteral("R_") + T;
    FirebirdDatabase &db = dm.StaticIBDB;
    dm.LogBothOrFile(QStringLiteral("Фиксация данных: ") + TableTitle(T), toList);
    bool complete = false;
    const QString error = inTransactionRetried(dm, T, [&](common::LockTimeoutTransaction &tr) {
        tr.execute(QStringLiteral("DELETE FROM ") + R);
        tr.execute(QStringLiteral("INSERT INTO ") + R + QStringLiteral("(ID) SELECT t1.ID FROM ") + T +
                   QStringLiteral(" AS t1 INNER JOIN ") + L + QStringLiteral(" AS t2 ON (") + keyJoinCondition(t.keys) +
                   QLatin1Char(')'));
        const qint64 nL = tr.value(QStringLiteral("SELECT COUNT(*) FROM ") + L).toLongLong();
        const qint64 twins = tr.value(QStringLiteral("SELECT COUNT(*) FROM ") + L +
                                      QStringLiteral(" t2 WHERE EXISTS (SELECT 1 FROM ") + T +
                                      QStringLiteral(" t1 WHERE ") + keyJoinCondition(t.keys) + QLatin1Char(')'))
                                 .toLongLong();
        complete = nL == twins;
        if (complete)
            return;
        dm.LogToFile(QStringLiteral("...ClipTable()"));
        const QString clip = QStringLiteral("DELETE FROM ") + T + QStringLiteral(" WHERE ID IN (SELECT ID FROM ") + R +
                             QStringLiteral(")");
        dm.LogToFile(clip);
        const qint64 nR = tr.value(QStringLiteral("SELECT COUNT(*) FROM ") + R).toLongLong();
        dm.LogToFile(QStringLiteral("Размер удаляемого пересечения ") + R + QStringLiteral(" = ") + QString::number(nR));
        if (nR != 0) {
            dm.LogToFile(QStringLiteral("Пересечение НЕнулевое - удалить из БД!"));
            tr.execute(clip);
            dm.LogToFile(QStringLiteral("Пересечение ") + R + QStringLiteral(" удалено!"));
        } else {
            dm.LogToFile(QStringLiteral("Пересечение нулевое - удалять не нужно!"));
        }
        dm.StepProgress();
        dm.LogBothOrFile(QStringLiteral("...добавление: ") + TableTitle(T), toList);
        const QString columns = GetTableFieldListWithout(db, T, QStringLiteral("ID"));
        const QString insert = QStringLiteral("INSERT INTO ") + T + QStringLiteral(" (") + columns +
                               QStringLiteral(") SELECT ") + columns + QStringLiteral(" FROM ") + L;
        dm.LogToFile(QStringLiteral("InsertEntireImportTable_except_Identity()"));
        if (t.byDevice) {
            for (const QVariantList &d : tr.rows(QStringLiteral("SELECT DISTINCT Devnum FROM ") + L)) {
                dm.LogBoth(QStringLiteral("Фиксация\\вставка огромных данных: ") + TableTitle(T) +
                           QStringLiteral("; DEVNUM = ") + d.value(0).toString());
                tr.execute(insert + QStringLiteral(" WHERE DEVNUM = :p1"), {d.value(0)});
                dm.StepProgress();
            }
        } else {
            dm.LogToFile(insert);
            tr.execute(insert);
        }
    });
    if (!error.isEmpty()) {
        dm.LogBoth(QStringLiteral("SynchronizeTable: ") + T + QStringLiteral(": ") + error);
        return false;
    }
    if (complete)
        dm.LogBothOrFile(QStringLiteral("Все данные уже в БД!: ") + TableTitle(T), toList);
    return true;
}

void loadTable(TExpDataModule &dm, const QString &T, bool byDevice, bool toList)
{
    FirebirdDatabase &transport = dm.TransportIBDB;
    FirebirdDatabase &main = dm.StaticIBDB;
    dm.ProcessMessages();
    dm.StopPoint();
    dm.LogBothOrFile(QStringLiteral("Загрузка данных: ") + TableTitle(T), toList);
    if (!byDevice) {
        MigrateTable_CommitAfter1000Insert(transport, main, T, {}, {}, {}, {}, {}, QStringLiteral("L_") + T);
    } else {
        for (const auto &row : gdb::rows(transport, QStringLiteral("SELECT DISTINCT DEVNUM FROM ") + T)) {
            dm.ProcessMessages();
            dm.StopPoint();
            dm.LogBothOrFile(QStringLiteral("Загрузка данных: ") + TableTitle(T) + QStringLiteral("; DEVNUM=") +
                                 row.value(0).toString(),
                             toList);
            MigrateTable_CommitAfter1000Insert(transport, main, T, {QStringLiteral("DEVNUM = :p1"), {row.value(0)}}, {},
                                               {}, {}, {}, QStringLiteral("L_") + T);
        }
    }
    dm.StepProgress();
}

// The new devices of a customer of the file, for the log.
QString newDevicesOf(FirebirdDatabase &db, int oldNumber)
{
    QStringList numbers;
    for (const auto &row : gdb::rows(db, QStringLiteral("SELECT DevNum FROM R_Devices WHERE CustNum = :p1 AND DevNum NOT IN "
                                                        "(SELECT DevNum FROM Devices) ORDER BY DevNum"),
                                     {oldNumber}))
        numbers << row.value(0).toString();
    return numbers.join(QStringLiteral(", "));
}

// One customer of the file and its subtree; false when a customer of it or its new devices' move failed.
// `merged` holds the file's customers merged so far: a customer is merged once, also when the parents run in a
// circle.
bool MergeCustomer(TExpDataModule &dm, int oldNumber, int newParent, QSet<int> &merged)
{
    if (merged.contains(oldNumber))
        return true;
    merged.insert(oldNumber);
    FirebirdDatabase &db = dm.StaticIBDB;
    const QString name =
        gdb::value(db, QStringLiteral("SELECT LC.NAME FROM L_CUST AS LC WHERE custnum = :pcn"), {oldNumber},
                   QStringLiteral("ЮЗЕР"))
            .toString();
    int newNumber = -1;
    const QList<QPair<QString, common::TServiceNodeType>> service = {
        {QStringLiteral("Неразобранные"), common::TServiceNodeType::sntUnsorted},
        {QStringLiteral("Импортированные"), common::TServiceNodeType::sntImported},
        {QStringLiteral("Обработанные"), common::TServiceNodeType::sntProcessed},
    };
    // The customer's new devices go into the main database with it, under its number there, in the
    // customer's transaction: a customer that cannot be stored takes none of them along, and a later import
    // of the file places them.
    const auto placeDevices = [&](common::LockTimeoutTransaction &tr) {
        tr.execute(QStringLiteral("INSERT INTO Devices SELECT * FROM R_Devices WHERE CustNum = :p1 AND DevNum NOT IN "
                                  "(SELECT DevNum FROM Devices)"),
                   {oldNumber});
        tr.execute(QStringLiteral("UPDATE Devices Set CustNum = :p1 WHERE CustNum = :p2 AND DevNum IN "
                                  "(SELECT DevNum FROM R_Devices WHERE CustNum = :p3)"),
                   {newNumber, oldNumber, oldNumber});
    };
    bool serviceFolder = false;
    for (const auto &s : service)
        if (name == s.first) {
            common::EnsureServiceFoldersExist(db);
            newNumber = common::FindServiceFolderCustNum(db, s.second);
            serviceFolder = true;
        }
    const auto devicesRefused = [&](const QString &devices, const QString &error) {
        dm.LogBoth(QStringLiteral("MergeCustomer: новые приборы потребителя \"") + name + QStringLiteral("\" не сохранены (") +
                   devices + QStringLiteral("): ") + error);
    };
    if (serviceFolder) {
        const QString devices = newDevicesOf(db, oldNumber);
        const QString error = inTransactionRetried(dm, QStringLiteral("DEVICES"), placeDevices);
        if (!error.isEmpty()) {
            devicesRefused(devices, error);
            return false;
        }
    } else {
        const QString unique = common::EnsureUniqueCustName(db, name, -1);
        if (unique != name)
            runLogged(dm, QStringLiteral("Error when assigning unique name to cust: ") + unique + QStringLiteral("; "),
                      QStringLiteral("UPDATE L_Cust AS LC SET LC.Name = :p1 WHERE LC.CustNum = :p2"), {unique, oldNumber});
        // The new number comes back from the insert itself.
        QStringList columns;
        for (const QString &c : GetTableFieldListWithout(db, QStringLiteral("L_CUST"), QStringLiteral("CUSTNUM"))
                                    .split(QStringLiteral(", ")))
            columns << c;
        const auto row = gdb::rows(db, QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                                           QStringLiteral(" FROM L_Cust WHERE CustNum = :p1"),
                                   {oldNumber});
        if (row.empty())
            return true;
        const QString insert = QStringLiteral("INSERT INTO Cust (") + columns.join(QStringLiteral(", ")) +
                               QStringLiteral(") VALUES") + ParamPlaceholderList(int(columns.size())) +
                               QStringLiteral("RETURNING CustNum");
        // The customer and its devices go in together; a refusal names the one refused.
        bool customerStored = false;
        const QString devices = newDevicesOf(db, oldNumber);
        try {
            MainTransaction tr(dm, false);
            newNumber = tr.value(insert, row.front().values, -1).toInt();
            customerStored = true;
            placeDevices(tr);
            tr.commit();
        } catch (const std::exception &e) {
            if (customerStored)
                devicesRefused(devices, what(e));
            else
                dm.LogBoth(QStringLiteral("Error executing: ") + insert + QStringLiteral("; ") + what(e));
            return false;
        }
        int parent = newParent;
        if (newParent < 1) {
            parent = common::FindServiceFolderCustNum(db, common::TServiceNodeType::sntImported);
            if (parent < 1) {
                common::EnsureServiceFoldersExist(db);
                parent = common::FindServiceFolderCustNum(db, common::TServiceNodeType::sntImported);
            }
        }
        runLogged(dm, QStringLiteral("MergeCustomer: "),
                  QStringLiteral("UPDATE Cust SET ParentCust = :pParent where CustNum = :pChild"), {parent, newNumber});
    }
    bool ok = true;
    for (const auto &child : gdb::rows(db, QStringLiteral("SELECT custnum FROM L_Cust WHERE ParentCust = :p1"), {oldNumber}))
        ok = MergeCustomer(dm, child.value(0).toInt(), newNumber, merged) && ok;
    return ok;
}

bool trashFile(TExpDataModule &dm, const QString &path, bool folder)
{
    dm.LogToFile(folder ? QStringLiteral("Удаление транспортной папки в корзину")
                        : QStringLiteral("Удаление транспортного файла в корзину"));
    QString error;
    const bool ok = DeleteToRecycleBin(path, &error);
    if (ok) {
        if (dm.clearImportChoice)
            dm.clearImportChoice(folder);
        if (dm.updateContents)
            dm.updateContents();
    } else {
        dm.LogBoth((folder ? QStringLiteral("Удаление транспортной папки в корзину не удалось!: '")
                           : QStringLiteral("Удаление транспортного файла в корзину не удалось!: '")) +
                   path + QStringLiteral("'; ") + error + QStringLiteral("; оставлено на месте"));
    }
    return ok;
}

}  // namespace

QString TransportWorkFolder()
{
    return common::QuorvelLocalDBDir() + QStringLiteral("Temp/");
}

bool DeleteToRecycleBin(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("нет такого файла"));
    // The home trash must stand first: without it the file would land in "files" and "info" of the current
    // folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString trash = data + QStringLiteral("/Trash");
    if (data.isEmpty() || QDir::isRelativePath(data))
        return fail(QStringLiteral("корзина недоступна"));
    if (!QFileInfo(trash).isDir()) {
        if (!QDir().mkpath(trash))
            return fail(QStringLiteral("корзина недоступна: ") + trash);
        QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!QFile::moveToTrash(path))
        return fail(QStringLiteral("перемещение в корзину не удалось"));
    return true;
}

QString DecryptTransportTFtoFDB(TExpDataModule &dm, const QString &transportFile)
{
    dm.LogToFile(QStringLiteral("Дешифрование транспортного файла..."));
    const bool ferto = QFileInfo(transportFile).fileName().contains(QLatin1String("Ferto"));
    const QString entry = ferto ? kFertoTransportDbName : kTransportDbName;
    QString error;
    // A folder of this import's own (mode 0700) inside the work folder, which all accounts of the database folder
    // share: nothing another program put there under the entry's name is written through. What an import killed
    // before its end left there goes.
    QString made;
    if (!common::EnsureFolderLike(TransportWorkFolder(), common::QuorvelLocalDBDir(), &made)) {
        dm.LogBoth(QStringLiteral("DecryptTransportTFtoFDB: ") + transportFile + QStringLiteral("; ") + made);
        return {};
    }
    common::RemoveAbandonedFolders(TransportWorkFolder(), kImportFolderPrefix);
    auto folder = std::make_unique<common::PrivateFolder>(TransportWorkFolder(), kImportFolderPrefix);
    if (!folder->isValid()) {
        dm.LogBoth(QStringLiteral("DecryptTransportTFtoFDB: ") + transportFile + QStringLiteral("; ") + folder->errorString());
        return {};
    }
    UnpackLimits limits(TransportDBMaxSize());
    limits.mode = common::FileModeOf(common::QuorvelLocalDBFileName());
    limits.freeBytes = dm.freeBytes;
    if (!UnzipTransportFile(transportFile, folder->path(), ferto ? FertoTransportPassword() : TransportPassword(), entry,
                            &error, limits)) {
        dm.LogBoth(QStringLiteral("DecryptTransportTFtoFDB: ") + transportFile + QStringLiteral("; ") + error);
        return {};
    }
    const QString path = folder->filePath(entry);
    folder->release();
    return path;
}

void OpenTransportDatabase(TExpDataModule &dm, const QString &database)
{
    QString login;
    QString password;
    common::GetQuorvelFBUserAndPassword(common::Quorvel_DBStorageTypeByDBFileName(database), login, password);
    // What the engine could not read safely is not given to it.
    const QString header = TransportHeaderRefusal(database);
    if (!header.isEmpty())
        throw TransportRefused(header);
    // A database trigger would run at the first attachment that allows it.
    QStringList foreign;
    for (const QString &name : DatabaseTriggerNames(database, login, password))
        foreign << QStringLiteral("триггер базы данных ") + name;
    if (!foreign.isEmpty())
        throw TransportRefused(TransportRefusalText(foreign));
    dm.TransportIBDB.close();
    dm.TransportIBDB.setLockTimeout(TransportRequestBoundMs());
    common::OpenQuorvelInterbaseDatabase(dm.TransportIBDB, database);
    // The schema's own triggers and procedures are those of the empty template every transport database is
    // copied from (the main database's when the template is missing).
    FirebirdDatabase templateDb;
    const QString templatePath = dbupgrade::emptyTransportTemplatePath(common::QuorvelLocalDBDir());
    FirebirdDatabase &schema =
        QFileInfo::exists(templatePath) && common::OpenQuorvelInterbaseDatabase(templateDb, templatePath) ? templateDb
                                                                                                         : dm.StaticIBDB;
    QStringList columns;
    try {
        foreign = ForeignTransportObjects(dm.TransportIBDB, schema);
        // A file of an older layout is upgraded before it is read; one of the current layout must have the
        // schema's columns, or its values would be converted into them unseen.
        if (foreign.isEmpty() && common::GetQuorvelDBversionByIBX(dm.TransportIBDB) == kCurrentTransportVersion)
            columns = ForeignTransportColumns(dm.TransportIBDB, schema);
    } catch (...) {
        dm.TransportIBDB.close();
        throw;
    }
    if (!foreign.isEmpty() || !columns.isEmpty()) {
        dm.TransportIBDB.close();
        throw TransportRefused(foreign.isEmpty() ? TransportColumnsRefusalText(columns) : TransportRefusalText(foreign));
    }
}

QString ReadExportInterval(FirebirdDatabase &transport)
{
    const QString undefined = QStringLiteral("Период выборки импортируемого ТФ не определен.");
    try {
        if (common::TableExists(QStringLiteral("EXP_INFO"), transport))
            return gdb::value(transport, QStringLiteral("SELECT aColumn FROM Exp_Info"), {}, QString()).toString();
    } catch (const std::exception &) {
    }
    return undefined;
}

void DeleteTemporaryTables(TExpDataModule &dm)
{
    dm.LogToFile(QStringLiteral("Удаление временных данных"));
    for (const QString &base : temporaryBaseNames())
        for (const QString &prefix : {QStringLiteral("L_"), QStringLiteral("R_")}) {
            const QString name = (prefix + base).toUpper();
            try {
                dropWorkTable(dm, name);
            } catch (const std::exception &e) {
                dm.LogBoth(QStringLiteral("DeleteTemporaryTables: ") + name + QStringLiteral(": ") + what(e));
            }
        }
}

bool SynchronizeDevicesAndCustomers(TExpDataModule &dm, bool mergeCustomers, bool toList, QStringList *unmerged)
{
    FirebirdDatabase &db = dm.StaticIBDB;
    QStringList failed;
    const auto done = [&] {
        if (unmerged)
            *unmerged += failed;
        return failed.isEmpty();
    };
    try {
        dm.LogBothOrFile(QStringLiteral("Синхронизация корректоров и потребителей..."), toList);
        dm.LogBothOrFile(QStringLiteral("Было корректоров = ") + QString::number(GetTableRecordCount(QStringLiteral("DEVICES"), db)), toList);
        dm.LogBothOrFile(QStringLiteral("Загружено корректоров = ") + QString::number(GetTableRecordCount(QStringLiteral("L_DEVICES"), db)), toList);
        for (const QString &t : {QStringLiteral("DEVICES"), QStringLiteral("MB_DEVICES"), QStringLiteral("MMS_DEVICES")}) {
            try {
                makeWorkTable(dm, QStringLiteral("R_") + t, [&] {
                    CloneInterbaseTable(db, QStringLiteral("L_") + t, QStringLiteral("R_") + t, kWorkTableLockTimeoutMs);
                });
            } catch (const std::exception &e) {
                dm.LogBoth(what(e));
                break;
            }
        }
        // The devices the main database lacks, found and added in one transaction, so that a device another
        // program stores meanwhile is not added twice.
        const std::pair<const char *, const char *> deviceTables[] = {
            {"DEVICES", "Фиксация приборов LIS-200"}, {"MB_DEVICES", "Фиксация приборов MODBUS"}, {"MMS_DEVICES", "Фиксация приборов MMS"}};
        for (const auto &table : deviceTables) {
            const QString X = QString::fromLatin1(table.first);
            const QString line = QString::fromUtf8(table.second);
            const QString error = inTransactionRetried(dm, X, [&](common::LockTimeoutTransaction &tr) {
                tr.execute(QStringLiteral("DELETE FROM R_") + X);
                const QString pick = QStringLiteral("INSERT INTO R_") + X + QStringLiteral(" SELECT * FROM L_") + X +
                                     QStringLiteral(" WHERE DevNum NOT IN (SELECT t2.DevNum FROM ") + X +
                                     QStringLiteral(" t1, L_") + X + QStringLiteral(" t2 WHERE t1.DevNum = t2.DevNum)");
                dm.LogToFile(pick);
                tr.execute(pick);
                dm.LogToFile(line);
                // LIS-200 devices of a customer of the file go in with their customer (MergeCustomer).
                const bool withCustomers = mergeCustomers && X == QLatin1String("DEVICES");
                tr.execute(QStringLiteral("INSERT INTO ") + X + QStringLiteral(" SELECT * FROM R_") + X +
                           (withCustomers ? QStringLiteral(" WHERE CustNum IS NULL OR CustNum NOT IN "
                                                           "(SELECT CustNum FROM L_Cust)")
                                          : QString()));
            });
            if (!error.isEmpty()) {
                dm.LogBoth(QStringLiteral("SynchronizeDevicesAndCustomers: ") + X + QStringLiteral(": ") + error);
                failed << X;
            }
        }
        dm.LogToFile(QStringLiteral("Фиксация приборов"));
        dm.LogToFile(QStringLiteral("Новых корректоров = ") + QString::number(GetTableRecordCount(QStringLiteral("R_DEVICES"), db)));
        dm.LogToFile(QStringLiteral("Стало корректоров = ") + QString::number(GetTableRecordCount(QStringLiteral("DEVICES"), db)));
        if (mergeCustomers) {
            dm.LogToFile(QStringLiteral("Было потребителей = ") + QString::number(GetTableRecordCount(QStringLiteral("CUST"), db)));
            QSet<int> merged;
            bool customersMerged = true;
            for (const auto &top : gdb::rows(db, QStringLiteral("SELECT CUSTNUM FROM L_Cust WHERE (ParentCust = -1) OR "
                                                                "(ParentCust IS NULL) OR ParentCust NOT IN "
                                                                "(SELECT CUSTNUM FROM L_Cust)")))
                customersMerged = MergeCustomer(dm, top.value(0).toInt(), -1, merged) && customersMerged;
            // Customers whose parents run in a circle reach no top customer: each circle is broken at its first
            // customer, which goes under the imported folder with the others below it.
            QHash<int, int> parentOf;
            QHash<int, QString> names;
            for (const auto &row : gdb::rows(db, QStringLiteral("SELECT CUSTNUM, PARENTCUST, \"NAME\" FROM L_Cust "
                                                                "WHERE PARENTCUST IN (SELECT CUSTNUM FROM L_Cust)"))) {
                parentOf.insert(row.value(0).toInt(), row.value(1).toInt());
                names.insert(row.value(0).toInt(), row.value(2).toString().trimmed());
            }
            for (const QList<int> &circle : ParentCircles(parentOf)) {
                if (merged.contains(circle.first()))
                    continue;
                dm.LogBoth(ParentCircleText(circle, names) + QStringLiteral("; круг разорван: \"") +
                           names.value(circle.first()) + QStringLiteral("\" помещён в \"Импортированные\""));
                customersMerged = MergeCustomer(dm, circle.first(), -1, merged) && customersMerged;
            }
            if (!customersMerged)
                failed << QStringLiteral("CUST");
            runLogged(dm, QString(), QStringLiteral("UPDATE Cust SET Kind = 'ek' WHERE (Kind IS NULL)"));
            dm.LogToFile(QStringLiteral("Загружено потребителей = ") + QString::number(GetTableRecordCount(QStringLiteral("L_CUST"), db)));
            dm.LogToFile(QStringLiteral("Стало потребителей = ") + QString::number(GetTableRecordCount(QStringLiteral("CUST"), db)));
        }
        // Every new device of the file is stored now; one that is not fails the import, which keeps the file.
        QStringList missing;
        for (const auto &row : gdb::rows(db, QStringLiteral("SELECT DevNum FROM R_Devices WHERE DevNum NOT IN "
                                                            "(SELECT DevNum FROM Devices) ORDER BY DevNum")))
            missing << row.value(0).toString();
        if (!missing.isEmpty()) {
            dm.LogBoth(QStringLiteral("SynchronizeDevicesAndCustomers: новые приборы не сохранены: ") +
                       missing.join(QStringLiteral(", ")));
            if (!failed.contains(QStringLiteral("DEVICES")))
                failed << QStringLiteral("DEVICES");
        }
        return done();
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("SynchronizeDevicesAndCustomers: ") + what(e));
        failed << QStringLiteral("DEVICES");
        return done();
    }
}

bool ImportFirebirdTF(TExpDataModule &dm, const QString &transportFile, bool mergeCustomers, bool toList)
{
    const QDateTime start0 = QDateTime::currentDateTime();
    const qint64 fileSize = QFileInfo(transportFile).size();
    FirebirdDatabase &main = dm.StaticIBDB;
    FirebirdDatabase &transport = dm.TransportIBDB;
    bool result = false;
    bool stopped = false;
    const auto log = [&](const QString &text) { dm.LogBothOrFile(text, toList); };
    // A row another program holds is waited for a few seconds only; the table's transaction is then tried
    // again (inTransactionRetried).
    struct LockBound
    {
        FirebirdDatabase &db;
        const int before = db.lockTimeout();
        ~LockBound() { db.setLockTimeout(before); }
    } lockBound{main};
    main.setLockTimeout(common::DatabaseLockTimeoutMs());
    // While another import works here, this one touches nothing: the file stays, the other's tables too.
    std::unique_ptr<ImportMark> mark;
    try {
        mark = std::make_unique<ImportMark>(dm);
    } catch (const ImportBusy &e) {
        dm.LogBoth(QStringLiteral("Ошибка - ImportFirebirdTF: ") + transportFile + QStringLiteral("; ") + what(e));
        dm.ImportRefusals << what(e);
        dm.CoverImportTracesAction();
        dm.ResetProgress();
        return false;
    }
    try {
        if (transportFile.isEmpty())
            throw TransferError("Укажите ТФ - источник импорта!");
        dm.LogBoth(kDashes);
        dm.LogBoth(QStringLiteral("Импорт в БД КВОРВЕЛ файла: ") + transportFile);
        log(QStringLiteral("Размер ТФ ") + transportFile + QStringLiteral(" = ") + QString::number(fileSize));
        log(QStringLiteral("Период выборки ТФ: ") + ReadExportInterval(transport));
        DeleteTemporaryTables(dm);
        const bool hasDaily = common::TableExists(QStringLiteral("DAILYVALUES"), transport);
        dm.LogToFile(QStringLiteral("Клонирование структуры..."));
        for (const char *t : {"ACTVALUES", "AUDIT", "MONVALUES", "INTVAL", "INT260", "SYSSTAT", "DAILYVALUES", "DEVICES",
                              "CUST", "PARAMARC", "ALARMEK280", "MB_DEVICES", "MB_EK_ARCHIVE", "MB_EK_PARAM",
                              "MMS_DEVICES"}) {
            const QString T = QString::fromLatin1(t);
            dm.LogToFile(QStringLiteral("CloneTable(): ") + T + QStringLiteral(" >> L_") + T);
            makeWorkTable(dm, QStringLiteral("L_") + T,
                          [&] { CloneInterbaseTable(main, T, QStringLiteral("L_") + T, kWorkTableLockTimeoutMs); });
        }
        // Loading.
        QDateTime start = QDateTime::currentDateTime();
        for (const char *t : {"ACTVALUES", "AUDIT", "INTVAL", "INT260", "MONVALUES", "SYSSTAT", "DAILYVALUES",
                              "DEVICES", "CUST", "PARAMARC", "ALARMEK280"}) {
            const QString T = QString::fromLatin1(t);
            if (T == QLatin1String("DAILYVALUES") && !hasDaily)
                continue;
            loadTable(dm, T, T == QLatin1String("INTVAL") || T == QLatin1String("INT260"), toList);
        }
        // Files of older installations may lack these tables; one the file holds is loaded like any other, and a
        // failure fails the import.
        for (const char *t : {"MB_DEVICES", "MB_EK_ARCHIVE", "MB_EK_PARAM", "MMS_DEVICES"}) {
            const QString T = QString::fromLatin1(t);
            if (common::TableExists(T, transport))
                loadTable(dm, T, false, toList);
            else
                dm.LogToFile(QStringLiteral("В ТФ нет таблицы ") + T);
        }
        dm.StepProgress();
        log(kDashes);
        log(QStringLiteral("Длительность загрузки: ") + DurationText(QDateTime::currentDateTime(), start));
        dm.CoverImportTracesAction();
        // Repeats.
        start = QDateTime::currentDateTime();
        const QList<ArchiveTable> tables = keyedArchiveTables(main);
        for (const ArchiveTable &t : tables) {
            if (QLatin1String(t.name) == QLatin1String("DAILYVALUES") && !hasDaily)
                continue;
            log(QStringLiteral("Анализ повторов: ") + TableTitle(QString::fromLatin1(t.name)));
            CreateIntersectionTable(dm, t);
        }
        log(kDashes);
        log(QStringLiteral("Длительность поиска повторов: ") + DurationText(QDateTime::currentDateTime(), start));
        // Fixing: once the first table is merged, the import runs to its end.
        dm.ProcessMessages();
        dm.StopPoint();
        dm.ImportMerged = true;
        start = QDateTime::currentDateTime();
        QStringList unmerged;
        for (const ArchiveTable &t : tables) {
            if (QLatin1String(t.name) == QLatin1String("DAILYVALUES") && !hasDaily)
                continue;
            if (!SynchronizeTable(dm, t, toList))
                unmerged << QString::fromLatin1(t.name);
        }
        log(kDashes);
        log(QStringLiteral("Длительность фиксации: ") + DurationText(QDateTime::currentDateTime(), start));
        result = SynchronizeDevicesAndCustomers(dm, mergeCustomers, toList, &unmerged) && unmerged.isEmpty();
        for (const QString &table : std::as_const(unmerged))
            if (!dm.UnmergedTables.contains(table))
                dm.UnmergedTables << table;
        if (!unmerged.isEmpty())
            throw TransferError(QStringLiteral("данные не объединены полностью, таблицы: ") + unmerged.join(QStringLiteral(", ")));
    } catch (const TransferStopped &) {
        // Nothing was merged: the loaded rows go with the temporary tables, the file stays.
        stopped = true;
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка - ImportFirebirdTF: ") + transportFile + QStringLiteral("; ") + what(e) +
                   QStringLiteral("; Отправьте это сообщение вместе с этим файлом на ") + TransportSupportAddress());
        result = false;
    }
    dm.CoverImportTracesAction();
    DeleteTemporaryTables(dm);
    dm.StepProgress();
    if (dm.DeleteTFAfterImport && !stopped) {
        if (result)
            trashFile(dm, transportFile, false);
        else
            dm.LogBoth(QStringLiteral("Транспортный файл не удалён, импорт выполнен с ошибками: '") + transportFile +
                       QLatin1Char('\''));
    }
    dm.FillProgress();
    dm.LogBoth(kStars);
    dm.LogBoth(QStringLiteral("Длительность импорта ТФ: ") + DurationText(QDateTime::currentDateTime(), start0));
    const double hours = qMax<qint64>(1, start0.msecsTo(QDateTime::currentDateTime())) / 3600000.0;
    dm.LogBoth(QStringLiteral("Скорость импорта ТФ = ") + OneDecimalText(fileSize / 1024.0 / hours) +
               QStringLiteral(" Кб/час"));
    dm.ResetProgress();
    dm.ProcessMessages();
    return result;
}

bool ImportATransportFile(TExpDataModule &dm, const QString &transportFile, bool mergeCustomers, bool toList)
{
    try {
        dm.StepProgress();
        const QString path = DecryptTransportTFtoFDB(dm, transportFile);
        dm.StepProgress();
        if (path.isEmpty()) {
            dm.LogBoth(QStringLiteral("Ошибка - ImportFirebirdTF: ") + transportFile +
                       QStringLiteral("; не удалось распаковать транспортный файл; Отправьте это сообщение вместе с этим файлом на ") +
                       TransportSupportAddress());
            return false;
        }
        dm.CurrentTransportDB = path;
        OpenTransportDatabase(dm, path);
        return ImportFirebirdTF(dm, transportFile, mergeCustomers, toList);
    } catch (const TransportRefused &e) {
        dm.LogBoth(QStringLiteral("Ошибка - ImportFirebirdTF: ") + transportFile + QStringLiteral("; ") + what(e));
        dm.ImportRefusals << transportFile + QStringLiteral(": ") + what(e);
        dm.CoverImportTracesAction();
        return false;
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка - ImportFirebirdTF: ") + transportFile + QStringLiteral("; ") + what(e));
        dm.CoverImportTracesAction();
        return false;
    }
}

bool ImportATransportFolder(TExpDataModule &dm, const QString &folder, const QString &startAfter, bool toList,
                            bool stopOnError)
{
    const QDateTime start = QDateTime::currentDateTime();
    bool ok = true;
    try {
        if (folder.isEmpty())
            throw TransferError("empty folder name (Transport)");
        if (!QFileInfo(folder).isDir())
            throw TransferError("folder doesnt exist (Transport)");
        QStringList files;
        common::FindFiles(folder, QStringLiteral("*.tf"), 0, files);
        if (files.isEmpty()) {
            dm.LogBothOrFile(QStringLiteral("Импорт папки завершен досрочно: файлов tf не найдено в '") + folder +
                                 QLatin1Char('\''),
                             toList);
            return false;
        }
        dm.LogBothOrFile(kStars, toList);
        dm.LogBothOrFile(QStringLiteral("Импорт в БД КВОРВЕЛ папки транспортных файлов: '") + folder + QLatin1Char('\''),
                         toList);
        int first = 0;
        for (int i = 0; i < files.size(); ++i)
            if (!startAfter.isEmpty() && files.at(i).compare(startAfter, Qt::CaseInsensitive) == 0)
                first = i + 1;
        // Deleting files one by one would leave a half-imported folder: the folder goes as a whole.
        const bool keepDelete = dm.DeleteTFAfterImport;
        dm.DeleteTFAfterImport = false;
        int imported = 0;
        for (int i = first; i < files.size() && !dm.StopRequested(); ++i) {
            const QString &file = files.at(i);
            dm.ProcessMessages();
            try {
                if (ok) {
                    ok = ImportATransportFile(dm, file, true, toList);
                    if (ok)
                        ++imported;
                }
            } catch (const std::exception &e) {
                dm.LogBoth(QStringLiteral("Ошибка импорта папки; файл '") + file + QStringLiteral("'; ") + what(e));
                ok = false;
                if (stopOnError) {
                    dm.DeleteTFAfterImport = keepDelete;
                    throw;
                }
            }
            const QString percent = i == files.size() - 1 ? QStringLiteral("100%")
                                                          : QString::number(100 * (i + 1) / files.size()) + QLatin1Char('%');
            common::Quorvel_INIRemember(QStringLiteral("MigrateFromMSSQL2Firebird"), QStringLiteral("LastImportedTF"), file);
            dm.LogBoth(QStringLiteral("Прогресс импорта папки ТФ = ") + percent);
        }
        dm.DeleteTFAfterImport = keepDelete;
        if (dm.DeleteTFAfterImport && QFileInfo(folder).isDir()) {
            // Only a folder whose every file was imported and that holds nothing but transport files.
            bool onlyTf = true;
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                if (!it.next().endsWith(QLatin1String(".tf"), Qt::CaseInsensitive))
                    onlyTf = false;
            if (ok && first == 0 && imported == files.size() && onlyTf)
                trashFile(dm, folder, true);
            else
                dm.LogBoth(QStringLiteral("Папка не удалена в корзину: импортированы не все файлы или в ней есть другие файлы: '") +
                           folder + QLatin1Char('\''));
        }
        dm.LogBothOrFile(kDashes, toList);
        dm.LogBothOrFile(QStringLiteral("Завершен импорт папки ТФ: '") + folder + QLatin1Char('\''), toList);
        dm.LogBoth(QStringLiteral("Длительность импорта папки ТФ: ") + DurationText(QDateTime::currentDateTime(), start));
        dm.LogBoth(kStars);
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка - ImportATransportFolder: ") + folder + QStringLiteral("; ") + startAfter +
                   QStringLiteral("; ") + what(e) + QStringLiteral("; Отправьте это сообщение вместе с этим файлом на ") +
                   TransportSupportAddress());
        ok = false;
    }
    return ok;
}

}  // namespace quorvel::transfer
