/*
 * Fills an empty transport database with the rows of the selected customers and devices, packs it
 * with the transport password and moves the result into the export folder. ExportTransportFile
 * drives it: it cuts the node list into batches, has each batch turned into filters and copied,
 * then closes, packs and publishes the database. The stages share the module's two connections,
 * reading from StaticIBDB and writing to TransportIBDB. A table that cannot be copied is logged
 * and named at the end, while a stop request ends the export and discards the database. The rest
 * finds circles of customers parented to each other and words the messages about them and about
 * devices left out.
 */
#include "transfer/TransportExport.h"

#include "common/ConnectParams.h"
#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/PrivateFiles.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "common/GasTreeFill.h"
#include "common/GasTreeHelpers.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/ScriptRunner.h"
#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace quorvel::transfer {

using common::FirebirdDatabase;
namespace gdb = common::gastreedb;

namespace {

// "<column> IN (:p1, ...)" with the values bound; the text form shows the values.
RowFilter inFilter(const QString &column, const QVariantList &values, QString *text = nullptr)
{
    // Precondition: `values` is not empty, since "IN ()" is no valid SQL; the callers test for it.
    // Values 3 and 7 for DevNum give the SQL "DevNum IN (:p1, :p2)" with both values bound in that
    // order, and the text "DevNum IN (3,7)" for the log.
    QStringList marks;
    QStringList shown;
    for (int i = 0; i < values.size(); ++i) {
        marks << QStringLiteral(":p%1").arg(i + 1);
        shown << values.at(i).toString();
    }
    if (text)
        *text = column + QStringLiteral(" IN (") + shown.join(QLatin1Char(',')) + QLatin1Char(')');
    return {column + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), values};
}

// Copies one table; a failure is logged and the export goes on. False when the copy failed.
bool ExportTable(TExpDataModule &dm, const TExportSample &s, const QString &table, const QString &excluded,
                 const RowFilter &filter, const QString &dateColumn)
{
    dm.LogBoth(QStringLiteral("Выгрузка данных: ") + TableTitle(table));
    // TransferStopped has no base class, so this handler does not catch it: a stop thrown while
    // copying still reaches ExportTransportFile instead of being logged as a failed table.
    try {
        MigrateTable_CommitAfter1000Insert(dm.StaticIBDB, dm.TransportIBDB, table, filter, dateColumn, excluded,
                                           s.start, s.end, table);
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка ExportTable(); ") + table + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                   QStringLiteral(". Экспорт данных будет продолжен."));
        return false;
    }
    dm.LogBoth(QStringLiteral("Выгрузка данных: ") + TableTitle(table) + QStringLiteral(" - OK"));
    return true;
}

// Copies a large table one key value at a time. False when any copy failed.
bool ExportHugeTable(TExpDataModule &dm, const TExportSample &s, const QString &table, const QString &excluded,
                     const RowFilter &filter, const QString &keyColumn, const QString &dateColumn, bool toList)
{
    dm.LogBoth(QStringLiteral("Выгрузка данных: ") + TableTitle(table));
    bool ok = true;
    QVariantList keys;
    // The keys are collected before the first copy. `filter.sql` must not be empty, as it stands
    // alone in parentheses here. The query knows nothing of the date range, so a key whose rows
    // all lie outside it still gets its turn and its progress step.
    try {
        for (const auto &row : gdb::rows(dm.StaticIBDB,
                                         QStringLiteral("SELECT DISTINCT ") + keyColumn + QStringLiteral(" FROM ") +
                                             table + QStringLiteral(" where (1=1)  and (") + filter.sql + QLatin1Char(')'),
                                         filter.params))
            keys << row.value(0);
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка ExportHugeTable(); ") + table + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                   QStringLiteral(". Экспорт данных будет продолжен."));
        return false;
    }
    for (const QVariant &v : keys) {
        // Outside the try block and once per key, so a stop request waits for one device's rows at
        // most, not for the whole table.
        dm.StopPoint();
        dm.LogBothOrFile(QStringLiteral("Выгрузка огромной таблицы: ") + TableTitle(table) + QStringLiteral("; ") +
                             keyColumn + QLatin1Char('=') + v.toString(),
                         toList);
        // Each key has a try block of its own: when device 7 of 5, 7 and 9 fails, 5 and 9 are
        // still copied, and the table as a whole counts as failed.
        try {
            MigrateTable_CommitAfter1000Insert(dm.StaticIBDB, dm.TransportIBDB, table,
                                               {keyColumn + QStringLiteral("=:p1"), {v}}, dateColumn, excluded,
                                               s.start, s.end, table);
        } catch (const std::exception &e) {
            ok = false;
            dm.LogBoth(QStringLiteral("Ошибка ExportHugeTable(); ") + table + QStringLiteral("; ") + keyColumn +
                       QLatin1Char('=') + v.toString() + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                       QStringLiteral(". Экспорт данных будет продолжен."));
        }
        dm.StepProgress();
    }
    // The closing OK is written only when every key went through; otherwise the errors logged per
    // key stand as the table's outcome.
    if (ok)
        dm.LogBoth(QStringLiteral("Выгрузка данных: ") + TableTitle(table) + QStringLiteral(" - OK"));
    return ok;
}

void dropOrDelete(FirebirdDatabase &transport, const QString &file)
{
    // The module's own connection must be gone first, because Firebird does not drop a database
    // that is still attached elsewhere.
    transport.close();
    common::DBConnectParams p;
    try {
        common::LoadDBConnectParamsFromQuorvelIni(common::QuorvelIniFile(), p);
        DropFirebirdDatabase(file, p.LocalLogin, p.LocalPassword);
    } catch (const std::exception &) {
        // The fallback when the settings cannot be read or the engine refuses the drop: the file
        // is deleted directly, and the error is not passed on, since the export is being given up
        // anyway.
        QFile::remove(file);
    }
}

// The customers' parents of the main database, and their names (of those in `only` when given).
void customerParents(FirebirdDatabase &db, QHash<int, int> &parentOf, QHash<int, QString> &names,
                     const QSet<int> *only = nullptr)
{
    // A name is stored for the child of each row only. That is enough for circles, where each
    // member is also somebody's child. With `only` given, both ends of the link must be in the
    // set, so a circle that leaves the exported customers does not show up.
    for (const auto &row : gdb::rows(db, QStringLiteral("SELECT CUSTNUM, PARENTCUST, \"NAME\" FROM CUST "
                                                        "WHERE PARENTCUST IS NOT NULL")))
        if (!only || (only->contains(row.value(0).toInt()) && only->contains(row.value(1).toInt()))) {
            parentOf.insert(row.value(0).toInt(), row.value(1).toInt());
            names.insert(row.value(0).toInt(), row.value(2).toString().trimmed());
        }
}

// Customers of the export whose parents, all of them exported too, run in a circle: the importing installation
// breaks each circle, so the export names it.
void logParentCircles(TExpDataModule &dm, common::TreeItem *firstNode)
{
    // The walk runs over the whole node list, not over one batch: the members of a circle may fall
    // into different batches and still meet in the same transport file.
    QSet<int> exported;
    for (common::TreeItem *node = firstNode; node; node = node->getNext())
        if (const auto *c = dynamic_cast<const common::TGasConsumer *>(node->data()))
            exported.insert(c->CustNum);
    if (exported.isEmpty())
        return;
    QHash<int, int> parentOf;
    QHash<int, QString> names;
    customerParents(dm.StaticIBDB, parentOf, names, &exported);
    // ParentCircles puts the lowest customer number first, so `circle.first()` names the same
    // customer for the same circle on every export.
    for (const QList<int> &circle : ParentCircles(parentOf))
        dm.LogBoth(ParentCircleText(circle, names) + QStringLiteral("; при импорте круг будет разорван: \"") +
                   names.value(circle.first()) + QStringLiteral("\" будет помещён в \"Импортированные\""));
}

// Moves a finished transport file into the export folder under the name of the moment, never over another
// file: a name taken (an export that finished in the same second) waits for the next second. Empty on failure.
QString publishTransportFile(TExpDataModule &dm, const QString &packed, const QString &folder)
{
    // The waiting goes through dm.Wait, so the pauses between attempts follow the module's own
    // waiting service.
    const QString published = common::PublishUnderMomentName(packed, folder, QStringLiteral("Quorvel_Transport_File_"),
                                                             QStringLiteral(".tf"), [&dm](int ms) { dm.Wait(ms); }, 20);
    if (!published.isEmpty())
        return published;
    dm.LogBoth(QStringLiteral("Ошибка шифрования ТФ: не удалось поместить архив в папку экспорта ") + folder);
    // An unpublished file is of no use to the caller, who gets only an empty name, so it does not
    // stay behind.
    QFile::remove(packed);
    return {};
}

}  // namespace

// The name is matched without regard to case, as the export passes "CUST" where the list has
// "Cust". A table without an entry gives an empty text, which leaves the log line without a title
// but does not hinder the copying.
QString TableTitle(const QString &table)
{
    static const QList<QPair<QString, QString>> titles = {
        {"Cust", "потребители"},
        {"Devices", "приборы с протоколом Lis-200"},
        {"ActValues", "актуальные показатели корректоров протокола Lis-200"},
        {"Audit", "правки параметров корректоров"},
        {"Int260", "интервальные архивы корректоров протокола Lis-200"},
        {"DailyValues", "суточные архивы корректоров протокола Lis-200"},
        {"IntVal", "интервальные данные потребления протокола Lis-200"},
        {"MonValues", "показатели корректоров на начало месяца протокола Lis-200"},
        {"SysStat", "системные события корректоров"},
        {"ParamArc", "параметры корректоров протокола Lis-200"},
        {"Versies", "системная информация"},
        {"AlarmEK280", "описание дискретных входов"},
        {"MB_Devices", "приборы с протоколом Modbus"},
        {"MB_EK_Archive", "интервальные архивы корректоров протокола Modbus"},
        {"MB_EK_Param", "параметры корректоров протокола Modbus"},
    };
    for (const auto &t : titles)
        if (t.first.compare(table, Qt::CaseInsensitive) == 0)
            return t.second;
    return {};
}

// Builds the database from a copy of the template in fixed steps: copy, empty CUST, drop an index,
// and only then open it as `transport`. The preparing steps use connections of their own, so the
// caller's connection first sees the finished state. Throws TransferError when the template is
// missing, cannot be copied or does not open.
QString CreateTransportDB(TExpDataModule &dm, const QString &folder, FirebirdDatabase &transport)
{
    const QString file = QDir(folder).filePath(kTransportDbName);
    const QString empty = dbupgrade::emptyTransportTemplatePath(common::QuorvelLocalDBDir());
    // A leftover under the same name goes before the copy, so that the export never continues in
    // an older database.
    QFile::remove(file);
    const QString refused = QStringLiteral("Экспорт прерван: ");
    if (!QFileInfo(empty).isFile())
        throw TransferError(refused + QStringLiteral("нет шаблона транспортной БД \"") + empty +
                            QStringLiteral("\" (пустой БД КВОРВЕЛ). Создайте его, запустив Quorvel_UDB QuorvelSetup."));
    // As private as the local database, from its first byte.
    QString error;
    if (!common::CopyFileLike(empty, file, common::QuorvelLocalDBFileName(), &error))
        throw TransferError(refused + QStringLiteral("не удалось скопировать шаблон транспортной БД \"") + empty +
                            QStringLiteral("\" в \"") + file + QStringLiteral("\": ") + error);
    {
        FirebirdDatabase temp;
        try {
            common::OpenQuorvelInterbaseDatabase(temp, file);
        } catch (const std::exception &e) {
            // A copy that does not open is removed before the error is reported; `temp` never held
            // it open.
            QFile::remove(file);
            throw TransferError(refused + QStringLiteral("шаблон транспортной БД \"") + empty +
                                QStringLiteral("\" не открывается как БД: ") + QString::fromUtf8(e.what()));
        }
        // Customers that came with the template are removed, so that CUST holds only what the
        // export puts there.
        common::ExecIBQueryInTransaction(temp, QStringLiteral("delete from cust"));
        // Closed before the script below, which is given the file's path and not this connection,
        // changes the structure of the same table.
        temp.close();
    }
    dbupgrade::ExecuteIBScriptWithIniLogin(file, QStringLiteral("DROP INDEX CUST_NAME_UX;"));
    common::OpenQuorvelInterbaseDatabase(transport, file);
    dm.LogToFile(QStringLiteral("Создана пустая QuorvelTransportDB: ") + file);
    return file;
}

// Takes up to ten nodes and leaves `node` at the first one not taken, so calling it again
// continues the list: 23 nodes make batches of 10, 10 and 3. This keeps the IN lists short. False
// means that the batch holds no real device; the user is then warned.
bool BuildExportSelection(TExpDataModule &dm, common::TreeItem *&node, FirebirdDatabase &main,
                          const QDate &startDate, const QDate &endDate, TExportSample &sample)
{
    QVariantList customers;
    QVariantList devices;
    // Nodes that are neither customers nor real devices, virtual devices among them, add nothing
    // to the filters but still use up one of the ten places.
    for (int taken = 0; node && taken < 10; ++taken, node = node->getNext()) {
        if (const auto *c = dynamic_cast<const common::TGasConsumer *>(node->data()))
            customers << c->CustNum;
        else if (const auto *d = dynamic_cast<const common::TGasDevice *>(node->data()); d && !d->IsVirtual())
            devices << d->DevNum;
    }
    // Clears what an earlier batch left. An empty filter text is the sign for "none of these", and
    // ExportSubselection tests for it.
    sample = {};
    if (!customers.isEmpty())
        sample.customerFilter = inFilter(QStringLiteral("CustNum"), customers);
    if (devices.isEmpty()) {
        if (dm.warning)
            dm.warning(QStringLiteral("Формирование выборки"), QStringLiteral("В выборку не включен ни один прибор!"));
        return false;
    }
    sample.deviceFilter = inFilter(QStringLiteral("DevNum"), devices, &sample.deviceFilterText);
    // A device adds its four channels only when all four are set; one NULL leaves the device out.
    // Ten devices thus give at most 40 channel numbers.
    QVariantList channels;
    for (const auto &row : gdb::rows(main,
                                     QStringLiteral("SELECT PChNum, VChNum, TChNum, NChNum FROM Devices d WHERE ") +
                                         sample.deviceFilter.sql +
                                         QStringLiteral(" and (PChNum is not NULL) and (VChNum is not NULL) "
                                                        "and (TChNum is not NULL) and (NChNum is not NULL)"),
                                     sample.deviceFilter.params))
        for (int i = 0; i < 4; ++i)
            channels << row.value(i);
    if (!channels.isEmpty())
        sample.channelFilter = inFilter(QStringLiteral("ChanNum"), channels);
    // Both days count in full: the range runs from 00:00:00 of the first day to 23:59:59 of the
    // last, so equal dates still cover one whole day.
    sample.start = QDateTime(startDate, QTime(0, 0));
    sample.end = QDateTime(endDate, QTime(23, 59, 59));
    return true;
}

// Copies one batch table by table and returns the names of those that failed. CUST and the device
// tables come first, the archives that refer to devices after them. A failed table does not end
// the batch; only an exception such as TransferStopped does.
QStringList ExportSubselection(TExpDataModule &dm, const TExportSample &s)
{
    QStringList failed;
    const auto table = [&](const QString &t, const QString &excluded, const RowFilter &f, const QString &date) {
        dm.StopPoint();
        if (!ExportTable(dm, s, t, excluded, f, date))
            failed << t;
    };
    // No stop point here, because ExportHugeTable has one before each device.
    const auto huge = [&](const QString &t, const QString &date) {
        if (!ExportHugeTable(dm, s, t, QStringLiteral("ID"), s.deviceFilter, QStringLiteral("DEVNUM"), date, true))
            failed << t;
    };
    const QString id = QStringLiteral("ID");
    try {
        // A batch may hold devices without any customer. The filter is then empty and the table is
        // left out, rather than copied without a restriction. ACTVALUES is treated the same way
        // when no device has its four channels.
        if (!s.customerFilter.sql.isEmpty())
            table(QStringLiteral("CUST"), {}, s.customerFilter, {});
        table(QStringLiteral("DEVICES"), {}, s.deviceFilter, {});
        table(QStringLiteral("MB_DEVICES"), {}, s.deviceFilter, {});
        table(QStringLiteral("MMS_DEVICES"), {}, s.deviceFilter, {});
        if (!s.channelFilter.sql.isEmpty())
            table(QStringLiteral("ACTVALUES"), id, s.channelFilter, QStringLiteral("ACTDATE"));
        table(QStringLiteral("AUDIT"), id, s.deviceFilter, QStringLiteral("DEVDATE"));
        huge(QStringLiteral("INTVAL"), QStringLiteral("DEVDATE"));
        huge(QStringLiteral("INT260"), QStringLiteral("DEVDATE"));
        table(QStringLiteral("DAILYVALUES"), id, s.deviceFilter, QStringLiteral("DEVDATE"));
        table(QStringLiteral("MONVALUES"), id, s.deviceFilter, QStringLiteral("MONDATE"));
        table(QStringLiteral("SYSSTAT"), id, s.deviceFilter, QStringLiteral("DEVDATE"));
        table(QStringLiteral("PARAMARC"), {}, s.deviceFilter, {});
        huge(QStringLiteral("MB_EK_ARCHIVE"), QStringLiteral("RECORDINGTIME"));
        // These two tables are asked for without a device filter, so the batch does not narrow
        // them; MB_EK_PARAM is still given a date column.
        table(QStringLiteral("ALARMEK280"), id, {}, {});
        table(QStringLiteral("MB_EK_PARAM"), id, {}, QStringLiteral("\"DATETIME\""));
    } catch (...) {
        // The progress bar is filled on this way out too, then the exception goes on unchanged, so
        // that the caller can still tell a stop from an error.
        dm.FillProgress();
        throw;
    }
    dm.FillProgress();
    return failed;
}

// Turns the closed database into a .tf file in the same folder, which keeps the rename within one
// folder. Returns an empty string after logging the reason when packing or renaming fails.
QString PackTransportFile(TExpDataModule &dm, const QString &databaseFile)
{
    const QString folder = QFileInfo(databaseFile).absolutePath();
    QString error;
    const QString zip = ZipTransportFile(databaseFile, folder, TransportPassword(), &error);
    if (zip.isEmpty()) {
        dm.LogBoth(QStringLiteral("Ошибка шифрования ТФ: ") + error);
        return {};
    }
    const QString tf = QDir(folder).filePath(QStringLiteral("Quorvel_Transport_File_") + common::CreateUniqueString() +
                                             QStringLiteral(".tf"));
    // The archive is deleted when its new name is taken or the rename fails, so no half-named
    // result remains.
    if (QFileInfo::exists(tf) || !QFile::rename(zip, tf)) {
        QFile::remove(zip);
        dm.LogBoth(QStringLiteral("Ошибка шифрования ТФ: не удалось переименовать архив в ") + tf);
        return {};
    }
    // The database goes only now that the packed file has its final name; on the failures above it
    // is still there.
    QFile::remove(databaseFile);
    return tf;
}

// Completes the database, closes it, packs it and logs the outcome. Failed tables do not hold the
// file back: it is packed all the same and the log names what is incomplete. An empty result means
// that packing failed.
QString FinishExport(TExpDataModule &dm, const QString &folder, const QDate &startDate, const QDate &endDate,
                     const QDateTime &started, const QStringList &failedTables)
{
    Q_UNUSED(folder);
    dm.LogToFile(QStringLiteral("Сохрание в ТФ интервала дат."));
    // The text fits the column of 50 characters: 2 for the opening, 16 for each moment and 4
    // between them make 38.
    const QString interval = QStringLiteral("c ") + startDate.startOfDay().toString(QStringLiteral("dd.MM.yyyy hh:mm")) +
                             QStringLiteral(" по ") + endDate.startOfDay().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    try {
        // Two transactions are needed: Firebird makes a new table usable for statements only after
        // the transaction that created it is committed.
        common::ExecIBQueryInTransaction(dm.TransportIBDB, QStringLiteral("CREATE TABLE EXP_INFO (ACOLUMN VARCHAR(50))"));
        common::ExecIBQueryInTransaction(dm.TransportIBDB, QStringLiteral("INSERT INTO EXP_INFO VALUES (:p1)"),
                                         QVariantList{interval});
    } catch (const std::exception &e) {
        // The interval is extra information, so failing to store it is logged and the export goes
        // on.
        dm.LogBoth(QString::fromUtf8(e.what()));
    }
    const QString file = dm.TransportIBDB.databaseName();
    // The file is read as a plain file when it is packed, so the connection must have let go of it
    // first. Its path is fetched beforehand.
    dm.TransportIBDB.close();
    dm.LogToFile(QStringLiteral("Шифрование ТФ"));
    const QString tf = PackTransportFile(dm, file);
    if (!failedTables.isEmpty())
        dm.LogBoth(QStringLiteral("Экспорт завершен с ошибками; не выгружены полностью таблицы: ") +
                   failedTables.join(QStringLiteral(", ")));
    dm.LogBoth(QStringLiteral("Длительность экспорта:  ") + DurationText(QDateTime::currentDateTime(), started));
    dm.LogBoth(kStars);
    dm.StepProgress();
    return tf;
}

// Returns the path of the published file, or an empty string when the export was stopped, a batch
// had no device, or packing or publishing failed. Folder and template problems are thrown as
// TransferError instead.
QString ExportTransportFile(TExpDataModule &dm, common::TreeItem *firstNode, const QDate &startDate,
                            const QDate &endDate)
{
    const QDateTime started = QDateTime::currentDateTime();
    dm.LogBoth(kStars);
    dm.LogBoth(QStringLiteral("Экспорт из БД КВОРВЕЛ"));
    dm.ProcessMessages();
    const QString folder = common::QuorvelLocalDBDir() + QStringLiteral("Export/");
    QString error;
    if (!common::EnsureFolderLike(folder, common::QuorvelLocalDBDir(), &error))
        throw TransferError(QStringLiteral("Не удалось создать папку экспорта: ") + error);
    // Each export fills and packs its transport database in a folder of its own, so that two exports at once never
    // share one; what an export killed before its end left there goes.
    common::RemoveAbandonedFolders(folder, kExportFolderPrefix);
    // `work` must live until the function returns: the database and the packed file lie in it
    // until publishTransportFile moves the latter to the export folder.
    const common::PrivateFolder work(folder, kExportFolderPrefix);
    if (!work.isValid())
        throw TransferError(QStringLiteral("Не удалось создать папку экспорта: ") + work.errorString());
    dm.LogToFile(QStringLiteral("Создание ТФ."));
    logParentCircles(dm, firstNode);
    const QString file = CreateTransportDB(dm, work.path(), dm.TransportIBDB);
    QStringList failed;
    try {
        // The loop has no step of its own, since BuildExportSelection moves `node` on through its
        // reference parameter.
        for (common::TreeItem *node = firstNode; node;) {
            TExportSample sample;
            if (!BuildExportSelection(dm, node, dm.StaticIBDB, startDate, endDate, sample)) {
                dropOrDelete(dm.TransportIBDB, file);
                return {};
            }
            dm.LogBoth(QStringLiteral("Экспорт подвыборки: '") + sample.deviceFilterText + QLatin1Char('\''));
            // The same table can fail in several batches but is listed once, in the order of the
            // first failures.
            for (const QString &t : ExportSubselection(dm, sample))
                if (!failed.contains(t))
                    failed << t;
        }
        // Catches a request made while the last table was being copied, when no other stop point
        // would follow before the packing.
        dm.StopPoint();
    } catch (const TransferStopped &) {
        // A stopped export leaves no transport file: the partly filled database is dropped and the
        // empty result tells the caller so.
        dropOrDelete(dm.TransportIBDB, file);
        return {};
    }
    const QString packed = FinishExport(dm, work.path(), startDate, endDate, started, failed);
    return packed.isEmpty() ? QString() : publishTransportFile(dm, packed, folder);
}

// Follows each customer's parents until it meets a customer already walked or one without a
// parent. With 1→9, 9→4 and 4→9 the walk from 1 gives the path 1, 9, 4 and ends at 9, so the
// circle is 9, 4 without customer 1, turned to 4, 9. A customer that is its own parent forms a
// circle of one.
QList<QList<int>> ParentCircles(const QHash<int, int> &parentOf)
{
    QList<int> customers = parentOf.keys();
    std::sort(customers.begin(), customers.end());
    // Shared by all walks, so each customer is visited once, the loop ends even in a circle, and
    // no circle is reported twice.
    QSet<int> walked;
    QList<QList<int>> circles;
    for (const int start : customers) {
        QList<int> path;
        int at = start;
        while (!walked.contains(at) && parentOf.contains(at)) {
            walked.insert(at);
            path << at;
            at = parentOf.value(at);
        }
        // A walk that meets its own path closed a circle.
        const qsizetype from = path.indexOf(at);
        // The walk ended at a customer without a parent, or ran into one that an earlier walk had
        // covered; neither closes a new circle.
        if (from < 0)
            continue;
        QList<int> circle = path.mid(from);
        // Turning the circle keeps the order "each under the next" and only changes where it
        // begins; sorting it would lose the links.
        const qsizetype lowest = std::min_element(circle.begin(), circle.end()) - circle.begin();
        std::rotate(circle.begin(), circle.begin() + lowest, circle.end());
        circles << circle;
    }
    // The walks can find circles out of order: 1→8, 8→9, 9→8 yields 8, 9 before the walk from 2
    // finds 2, 3.
    std::sort(circles.begin(), circles.end(), [](const QList<int> &a, const QList<int> &b) { return a.first() < b.first(); });
    return circles;
}

QString ParentCircleText(const QList<int> &circle, const QHash<int, QString> &names)
{
    QStringList shown;
    // The first customer is repeated at the end to show the circle closing: 4, 9 reads 4 → 9 → 4.
    // The circle must not be empty.
    for (const int c : circle + QList<int>{circle.first()})
        shown << QStringLiteral("\"%1\" (№ %2)").arg(names.value(c)).arg(c);
    return QStringLiteral("Потребители подчинены друг другу по кругу (каждый подчинён следующему): ") +
           shown.join(QStringLiteral(" → "));
}

// Fills a tree of its own with all kinds of devices from the database, so the count does not
// depend on what any window shows or filters.
int DevicesInServiceFolders(common::FirebirdDatabase &db)
{
    common::GasTreeView all;
    common::FillGasTreeFromDB(db, all, common::TNodeDeviceType::ndtAll);
    int count = 0;
    for (const common::TreeItem *node : all.allNodes())
        if (common::IsDeviceNode(node) && common::IsInsideOfServiceFolder(node))
            ++count;
    return count;
}

// Unlike logParentCircles it looks at all customers with a parent, whether exported or not, and
// speaks of the list offered for export, not of the import.
void LogCustomerCircles(TExpDataModule &dm)
{
    QHash<int, int> parentOf;
    QHash<int, QString> names;
    customerParents(dm.StaticIBDB, parentOf, names);
    for (const QList<int> &circle : ParentCircles(parentOf))
        dm.LogBoth(ParentCircleText(circle, names) + QStringLiteral("; в списке для экспорта круг разорван, все приборы "
                                                                    "его потребителей в списке"));
}

QString ServiceFolderDevicesText(int count)
{
    // No such devices means no text, so a caller can test the result for being empty.
    if (count <= 0)
        return {};
    return QStringLiteral("Приборов в служебных папках «Неразобранные», «Обработанные», «Импортированные»: %1. "
                          "Они в список не входят. Чтобы перенести такой прибор, подчините его потребителю "
                          "(Узел / Подчинить или Подчинить новому) и откройте экспорт снова.")
        .arg(count);
}

}  // namespace quorvel::transfer
