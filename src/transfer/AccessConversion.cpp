/*
 * Turns an older database into a packed Firebird transport file and, on request, imports that file
 * at once. The direct conversion reads tables as they stand, while the upgrade path takes each one
 * from TQuorvelMdbUpgrade; both hand a reader callback to convertTables, which creates, fills and
 * packs the transport database. Tables are read one at a time during the filling, so the source
 * connection must stay open until the conversion returns. Inner steps raise their errors;
 * UpgradeSourceAndConvert2TF logs them and gives an empty name, which ImportQuorvelMDB turns back
 * into an exception.
 */
#include "transfer/AccessConversion.h"

#include "common/FirebirdUtils.h"
#include "common/PrivateFiles.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <functional>

namespace quorvel::transfer {

namespace {

using TableReader = std::function<LegacyRows(const QString &table)>;

const QString kFormats = QStringLiteral("из формата \"MDB вер. 4.5\" в формат \"FDB ТФ вер. 4.6\"");

// An error of the upgrade, told apart from those of the conversion.
class UpgradeFailure : public LegacyError
{
public:
    using LegacyError::LegacyError;
};

QString message(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The comparison is case-sensitive, so names must be spelled as in ConvertedTables(); an empty
// result means no key column is named to the reader.
QString keyColumnOf(const QString &table)
{
    return table == QLatin1String("Cust") || table == QLatin1String("Devices") ? QString() : QStringLiteral("ID");
}

// Text for the log only. Null is tested first because a null value would otherwise print as an
// empty string and look like real empty text. A date prints as 05.03.2020 14:07:09, and a type
// with no text form as <ERROR>.
QString shownValue(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("<NULL>");
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return v.canConvert<QString>() ? v.toString() : QStringLiteral("<ERROR>");
}

void titleLines(TExpDataModule &dm, const QString &file, const QString &version)
{
    dm.LogBoth(kStars);
    dm.LogBoth(QStringLiteral("Конвертация базы данных КВОРВЕЛ ") + kFormats);
    dm.LogBoth(kStars);
    dm.LogBoth(QStringLiteral("Исходная БД: '") + file + QStringLiteral("'; версия исх. БД: ") + version);
}

// Fills an empty transport database in the import work folder with the tables `read` gives and packs it.
// Returns the transport file; an error of a table is raised after the packing.
QString convertTables(TExpDataModule &dm, const TableReader &read)
{
    const QDateTime started = QDateTime::currentDateTime();
    dm.LogToFile(QStringLiteral("Создание пустой FDB для выходного ТФ."));
    // Each conversion fills and packs its transport database in a folder of its own, so that two migrations at
    // once never share one; what a conversion killed before its end left there goes.
    common::RemoveAbandonedFolders(ImportTemporaryFolder(), kConvertFolderPrefix);
    common::PrivateFolder work(ImportTemporaryFolder(), kConvertFolderPrefix);
    if (!work.isValid())
        throw TransferError(QStringLiteral("Не удалось создать папку конвертации: ") + work.errorString());
    const QString database = CreateTransportDB(dm, work.path(), dm.TransportIBDB);
    // Holds the first error instead of letting it leave, so that the commit, the close, the
    // packing and the closing log lines still run after a table fails.
    std::exception_ptr failure;
    try {
        // One transaction spans all the tables; the copying does not commit, the single commit
        // comes after the loop.
        if (!dm.TransportIBDB.transactionActive())
            dm.TransportIBDB.startTransaction();
        for (const QString &table : ConvertedTables()) {
            dm.LogToFile(QStringLiteral("Конвертация данных: ") + TableTitle(table));
            CopyMDBTableToTransportDB(dm, read(table), dm.TransportIBDB, table);
            dm.StepProgress();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QString result;
    try {
        // Commit and close come before packing, because the packer is given the database file by
        // name and needs the finished data in it.
        common::Commit_Transaction(dm.TransportIBDB);
        dm.TransportIBDB.close();
        dm.LogToFile(QStringLiteral("Шифрование."));
        result = PackTransportFile(dm, database);
    } catch (...) {
        // An error raised here is often a consequence of an earlier one, so a table's error is
        // kept in preference to it.
        if (!failure)
            failure = std::current_exception();
    }
    dm.LogBoth(kStars);
    dm.LogBoth(QStringLiteral("Конвертация выполнена за ") + DurationText(QDateTime::currentDateTime(), started));
    dm.LogBoth(QStringLiteral("Результат находится в ТФ '") + result + QLatin1Char('\''));
    dm.FillProgress();
    // A partial transport file must not pass for a full one, so it is removed before the error
    // goes on. Rethrowing the stored pointer keeps the exception's type, which the caller needs to
    // tell UpgradeFailure from other errors.
    if (failure) {
        if (!result.isEmpty())
            QFile::remove(result);
        std::rethrow_exception(failure);
    }
    if (result.isEmpty())
        throw TransferError(QStringLiteral("Не удалось упаковать транспортный файл"));
    // Reached only on success: the folder has to outlive this function because the caller still
    // needs the file in it. From here on its removal is the caller's job.
    work.release();
    return result;
}

// Moves a transport file out of its conversion folder, which goes; false (and both gone) when it cannot.
bool moveOutOfConversionFolder(const QString &packed, const QString &target)
{
    // Taken before the move, while the packed path still names the conversion folder.
    const QString folder = QFileInfo(packed).absolutePath();
    const bool moved = common::RenameFileNoReplace(packed, target);
    // The recursive removal runs only on a folder whose name has the conversion form, such as
    // ".convert-4120-aB3xYz", so a file packed elsewhere does not take its surroundings with it.
    // It also runs after a failed move.
    if (QFileInfo(folder).fileName().startsWith(QLatin1Char('.') + kConvertFolderPrefix + QLatin1Char('-')))
        QDir(folder).removeRecursively();
    return moved;
}

}  // namespace

const QStringList &ConvertedTables()
{
    static const QStringList tables = {"Cust",      "Devices", "ActValues", "Audit",  "DailyValues",
                                       "MonValues", "SysStat", "ParamArc",  "IntVal", "Int260"};
    return tables;
}

QString ImportTemporaryFolder()
{
    // Joined without a separator, so the database folder's path must end in a slash; callers get a
    // path that ends in one too.
    const QString folder = common::QuorvelLocalDBDir() + QStringLiteral("Temp/Import/");
    common::EnsureFolderLike(folder, common::QuorvelLocalDBDir());
    return folder;
}

QString SupportHint()
{
    return QStringLiteral("; Отправьте файл протокола QuorvelTRD.LOG в архиве на ") + TransportSupportAddress();
}

int CopyMDBTableToTransportDB(TExpDataModule &dm, const LegacyRows &rows, common::FirebirdDatabase &transport,
                              const QString &targetTable)
{
    // The field list arrives as one string, split at ", " and stripped of quotes: "ID", "DEVNUM"
    // becomes ID and DEVNUM, ready to compare with upper-cased source names.
    QStringList present;
    for (QString c : GetTableFieldList(transport, targetTable).split(QStringLiteral(", ")))
        present << c.remove(QLatin1Char('"'));
    // take, names, integer and the statement's parameters run in parallel. With source columns ID,
    // Note, DevNum and no NOTE in the target, take is {0, 2} and names is "ID", "DEVNUM", so
    // parameter 1 reads source column 2.
    QList<int> take;
    QStringList names;
    for (int i = 0; i < rows.columns.size(); ++i) {
        const QString upper = rows.columns.at(i).toUpper();
        if (present.contains(upper)) {
            take << i;
            // Quoted names are case-sensitive in Firebird, hence the upper-case form rather than
            // the source's spelling.
            names << QLatin1Char('"') + upper + QLatin1Char('"');
        } else {
            dm.LogToFile(QStringLiteral("Столбец ") + rows.columns.at(i) + QStringLiteral(" не переносится в ") + targetTable);
        }
    }
    // No common column, or a source table that gave no columns at all: there is no valid insert to
    // build, and the table counts as empty rather than failed.
    if (names.isEmpty())
        return 0;
    QList<bool> integer;
    const bool devices = targetTable.toUpper() == QLatin1String("DEVICES");
    for (int i : take) {
        const QString c = rows.columns.at(i).toUpper();
        integer << (devices && (c == QLatin1String("METERCI") || c == QLatin1String("COMPLCI") || c == QLatin1String("DEVICECI")));
    }
    const QString sql = QStringLiteral("insert into ") + targetTable + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") ") + QStringLiteral(" values ") + ParamPlaceholderList(int(names.size()));
    dm.LogToFile(QStringLiteral("Convert_QuorvelMDB_To_FirebirdTF(). Читать-писать по одной записи."));
    auto insert = common::CreatePreparedIBQuery(transport, sql);
    dm.LogToFile(sql);
    int inserted = 0;
    // Whole source rows are compared, including columns that are left out, so two rows that differ
    // only in such a column are both inserted.
    for (const QVariantList &row : DistinctRows(rows.rows)) {
        QVariantList values;
        for (int k = 0; k < take.size(); ++k) {
            QVariant v = row.value(take.at(k));
            // These device columns are turned from text into integers: " 12 " becomes 12, blank
            // text becomes NULL, and NULL stays NULL.
            if (integer.at(k) && !v.isNull()) {
                const QString text = v.toString().trimmed();
                v = text.isEmpty() ? QVariant() : QVariant(text.toInt());
            }
            values << v;
        }
        // The catch sits inside the row loop, so a rejected row costs only itself. Such rows never
        // reach convertTables as an error; they show only in the log and in the lower count.
        try {
            for (int k = 0; k < values.size(); ++k)
                insert->setParamValue(k, values.at(k));
            insert->execute();
            ++inserted;
        } catch (const std::exception &e) {
            QString shown;
            for (const QVariant &v : values)
                shown += QStringLiteral(" '") + shownValue(v) + QLatin1Char('\'');
            dm.LogBoth(QStringLiteral("Ошибка '") + message(e) + QStringLiteral("' при параметрах:") + shown);
        }
    }
    return inserted;
}

bool Convert_QuorvelMDB_To_FirebirdTF(TExpDataModule &dm, const QString &file, QString &result)
{
    // The version is checked before the connection is opened. On refusal result carries the
    // message for the user, on success the path of the transport file, so callers must look at the
    // return value first.
    const QString version = GetQuorvelMDBver(file);
    titleLines(dm, file, version);
    if (version != QLatin1String("4.5.0.0")) {
        result = QStringLiteral("Ошибка конвертации базы данных КВОРВЕЛ ") + kFormats +
                 QStringLiteral(": некорректная версия исходной БД!");
        dm.LogBoth(result);
        return false;
    }
    TLegacyConnection c;
    ConnectToQuorvelmdb(c, file);
    ConnectionLegacySource source(c);
    result = convertTables(dm, [&](const QString &table) {
        // A table the source lacks gives no columns, which CopyMDBTableToTransportDB treats as
        // nothing to copy.
        if (!source.hasTable(table))
            return LegacyRows{};
        return ReadADOTableRows(c, table, {}, {}, {}, keyColumnOf(table));
    });
    return true;
}

QString UpgradeSourceAndConvert2TF(TExpDataModule &dm, LegacySource &source, const QString &nominalFile,
                                   const QString &folder)
{
    // Only the last suffix is dropped: "plant.a.mdb" gives "plant.a_4v5". The .mdb name built next
    // serves the log alone; the upgraded tables go straight into the transport database.
    const QString target = QDir(folder).filePath(QFileInfo(nominalFile).completeBaseName() + QStringLiteral("_4v5"));
    const QString upgraded = target + QStringLiteral(".mdb");
    try {
        if (!common::EnsurePrivateFolder(folder)) {
            const QString text = QStringLiteral("не удалось создать папку");
            dm.LogBoth(QStringLiteral("Ошибка - ForceDirectories(): '") + folder + QStringLiteral("'; ") + text + SupportHint());
            throw TransferError(text);
        }
        QString version;
        // The version is needed only for the title lines, so a source that cannot tell it is still
        // upgraded.
        try {
            version = source.version();
        } catch (const std::exception &) {
            version = QStringLiteral("old");
        }
        TQuorvelMdbUpgrade upgrade(dm, source);
        titleLines(dm, upgraded, version);
        QString packed;
        try {
            packed = convertTables(dm, [&](const QString &table) {
                try {
                    return upgrade.table(table);
                } catch (const std::exception &e) {
                    // Re-wrapped so that the handlers below can tell a failed upgrade from a
                    // failed conversion. The UpgradeFailure handler must stand first, since the
                    // general one would catch it as well.
                    throw UpgradeFailure(message(e));
                }
            });
        } catch (const UpgradeFailure &e) {
            dm.LogBoth(QStringLiteral("Ошибка - DBUpgrade_QuorvelMDB_UptoVer4_5(): '") + upgraded + QStringLiteral("'; ") +
                       message(e) + SupportHint());
            throw;
        } catch (const std::exception &e) {
            dm.LogBoth(QStringLiteral("Ошибка - Convert_QuorvelMDB_To_FirebirdTF(): '") + upgraded + QStringLiteral("'; ") +
                       message(e) + SupportHint());
            // Passes on to the outer handler, so a failure leaves two log lines: one for the stage
            // and one for the whole run.
            throw;
        }
        const QString result = target + QStringLiteral(".tf");
        // The move does not replace an existing file, so the result of an earlier run has to go
        // first.
        QFile::remove(result);
        if (!moveOutOfConversionFolder(packed, result))
            throw TransferError(QStringLiteral("не удалось переместить ТФ в ") + result);
        upgrade.finish(result);
        return result;
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка - UpgradeMDBAndConvert2TF: ") + nominalFile + QStringLiteral("; ") + message(e) +
                   SupportHint());
        return {};
    }
}

namespace {

// Opens the Access file for reading, up to 5 attempts; a file that lists no table is unreadable.
void openReadable(TExpDataModule &dm, TLegacyConnection &c, const QString &file)
{
    dm.LogToFile(QStringLiteral("Подключение к исходной БД '") + file + QLatin1Char('\''));
    QString why;
    // Stops at the first success; after five failures only the last reason goes into the error,
    // the others are in the log.
    for (int attempt = 0; attempt < 5 && !c.connected(); ++attempt) {
        try {
            ConnectToQuorvelmdb(c, file);
        } catch (const std::exception &e) {
            why = message(e);
            dm.LogBoth(QStringLiteral("Ошибка внутри ConnectToQuorvelmdb(): ") + why);
        }
    }
    if (!c.connected())
        throw LegacyError(QStringLiteral("Не удалось открыть исходную БД '") + file + QStringLiteral("': ") + why);
    QStringList names;
    GetADOTableNames(names, c);
    if (names.isEmpty())
        throw LegacyError(QStringLiteral("Исходная БД не читается (нет таблиц): '") + file + QLatin1Char('\''));
}

}  // namespace

QString UpgradeMDBAndConvert2TF(TExpDataModule &dm, const QString &file, const QString &folder, bool deleteSource)
{
    TLegacyConnection c;
    try {
        openReadable(dm, c, file);
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Ошибка - DBUpgrade_QuorvelMDB_UptoVer4_5(): '") + file + QStringLiteral("'; ") + message(e) +
                   SupportHint());
        dm.LogBoth(QStringLiteral("Ошибка - UpgradeMDBAndConvert2TF: ") + file + QStringLiteral("; ") + message(e) +
                   SupportHint());
        return {};
    }
    ConnectionLegacySource source(c);
    const QString result = UpgradeSourceAndConvert2TF(dm, source, file, folder);
    // Closed before the file is trashed, since an open connection can hold the file. The source
    // object must not be used after this.
    c.close();
    // The user's file is touched only when a transport file exists; a failed deletion is tried
    // once more if the file is still there.
    if (!result.isEmpty() && deleteSource && !DeleteToRecycleBin(file) && QFileInfo::exists(file))
        DeleteToRecycleBin(file);
    return result;
}

bool ImportQuorvelMDB(TExpDataModule &dm, const QString &file)
{
    TLegacyConnection c;
    openReadable(dm, c, file);
    ConnectionLegacySource source(c);
    // A folder of this migration's own: another one at the same time, also of a file of the same name, has its own.
    common::RemoveAbandonedFolders(ImportTemporaryFolder(), kMigrationFolderPrefix);
    // The transport file is written into this folder, so the object has to live until the import
    // is over.
    const common::PrivateFolder work(ImportTemporaryFolder(), kMigrationFolderPrefix);
    if (!work.isValid())
        throw TransferError(QStringLiteral("Не удалось создать папку миграции: ") + work.errorString());
    const QString tf = UpgradeSourceAndConvert2TF(dm, source, file, work.path());
    c.close();
    // The reasons were already logged; the empty name is turned into an exception because this
    // function reports failure by raising.
    if (tf.isEmpty())
        throw TransferError(QStringLiteral("Не удалось конвертировать БД '") + file + QLatin1Char('\''));
    bool ok = false;
    try {
        // The transport file is trashed on both ways out, here before the import's error is passed
        // on unchanged.
        ok = ImportATransportFile(dm, tf, true, true);
    } catch (...) {
        DeleteToRecycleBin(tf);
        throw;
    }
    if (QFileInfo::exists(tf))
        DeleteToRecycleBin(tf);
    dm.ProcessMessages();
    return ok;
}

}  // namespace quorvel::transfer
