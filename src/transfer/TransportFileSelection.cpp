/*
 * Finds out which version a transport file holds, decides whether it has to be brought up to the
 * current one, replaces the file on disk with the upgraded one and reads its period and tree for
 * display. The steps share state in `dm`: opening a file sets `CurrentTransportDB` and connects
 * `TransportIBDB`, and the upgrade and the reading work on whatever these two point to, so opening
 * comes first. A single chosen file goes through ReadTransportFileContents, a whole folder through
 * CheckTransportFolder; both use the same version test, with a stricter rule for the folder.
 */
#include "transfer/TransportFileSelection.h"

#include "common/DbVersion.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/GasTreeFill.h"
#include "common/PrivateFiles.h"
#include "common/QuorvelIni.h"
#include "platform/AppFolder.h"
#include "transfer/AccessConversion.h"
#include "transfer/TransportDatabaseCheck.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace quorvel::transfer {

namespace {

const QString kListedOlderVersions = QStringLiteral("4.6.0.0  5.0.0.3  5.1.0.0");
const QString kUpgradeProgram = QStringLiteral("Quorvel_UDB");

// Moves `from` over `to` in one step, so that one of the two files always exists.
bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Compares only what follows the last dot, in any letter case: "A.TF" matches "tf", while
// "a.tf(mdb)" has the suffix "tf(mdb)" and does not.
bool hasSuffix(const QString &file, const char *suffix)
{
    return QFileInfo(file).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

void closeTransport(TExpDataModule &dm)
{
    if (dm.TransportIBDB.connected())
        dm.TransportIBDB.close();
}

}  // namespace

int MajorVersionNumber(const QString &version)
{
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    bool ok = false;
    const int major = version.left(dot).toInt(&ok);
    return ok ? major : 0;
}

bool IsListedOlderTransportVersion(const QString &version)
{
    return kListedOlderVersions.contains(version, Qt::CaseInsensitive);
}

// The current version is never due and a listed older one is due on either page; only the rest are
// judged by major number. With 5 in the file and 5 in the main database, the folder page says no
// (5 < 5) and the single file page says yes (5 <= 5). A file with a higher major number than the
// main database is not due on either.
bool TransportUpgradeDue(const QString &version, const QString &mainVersion, bool folderPage)
{
    if (version == kCurrentTransportVersion)
        return false;
    if (IsListedOlderTransportVersion(version))
        return true;
    const int major = MajorVersionNumber(version);
    const int mainMajor = MajorVersionNumber(mainVersion);
    return folderPage ? major < mainMajor : major <= mainMajor;
}

QString OpenTransportFileVersion(TExpDataModule &dm, const QString &transportFile)
{
    const QString path = DecryptTransportTFtoFDB(dm, transportFile);
    // Stored before the test for an empty path, because UpgradeTransportFile takes the unpacked
    // database from here and not as a parameter.
    dm.CurrentTransportDB = path;
    // No unpacked database means the file is reported as the MDB kind, and no connection is opened
    // for it.
    if (path.isEmpty())
        return kMdbTransportVersion;
    closeTransport(dm);
    OpenTransportDatabase(dm, path);
    return common::GetQuorvelDBversionByIBX(dm.TransportIBDB);
}

// Expects OpenTransportFileVersion to have been called for the same `transportFile`. On true the
// file has been replaced by the upgraded one and `TransportIBDB` is open on the upgraded database;
// on false the chosen file is unchanged.
bool UpgradeTransportFile(TExpDataModule &dm, const QString &transportFile, const QString &version,
                          const TTransportFileCheck &check)
{
    dm.LogBoth(QStringLiteral("Версия ТФ немного устарела: ") + version);
    dm.LogBoth(QStringLiteral("Обновление версии TФ..."));
    const QString database = dm.CurrentTransportDB;
    // The upgrade program works on this database file itself, so our connection is closed while it
    // runs and opened again afterwards to read the new version.
    closeTransport(dm);
    const QString program = platform::appFolder() + kUpgradeProgram;
    dm.LogBoth(QStringLiteral("...запуск '") + program + QStringLiteral("' srcfdb\\\"") + database +
               QStringLiteral("\"..."));
    // The chosen file itself is the copy of the old state: no backup archive is left in the work folder.
    const QStringList arguments{QStringLiteral("srcfdb\\") + database,
                                QStringLiteral("LeadHandle=") + QString::number(check.windowHandle),
                                QStringLiteral("nobackup")};
    bool started = false;
    try {
        started = check.runUpgrade ? check.runUpgrade(program, arguments)
                                   : common::ExecuteAndWaitWithRepaint(program, arguments, QStringLiteral("."));
    } catch (const std::exception &) {
        // An exception from the launch counts as a failed start; the version check below then ends
        // the upgrade.
        started = false;
    }
    if (!started)
        dm.LogToFile(QStringLiteral("ExecuteAndWaitWithRepaint(sDBUpgradeFullName... - ОШИБКА"));
    OpenTransportDatabase(dm, database);
    const QString upgraded = common::GetQuorvelDBversionByIBX(dm.TransportIBDB);
    if (!started || upgraded != kCurrentTransportVersion) {
        // The old layout would not import: the chosen file stays as it was and is not offered.
        dm.LogBoth(QStringLiteral("Обновление версии ТФ не выполнено (версия ") + upgraded +
                   QStringLiteral("). ТФ не может быть импортирован: ") + transportFile);
        return false;
    }
    closeTransport(dm);
    // PackTransportFile deletes the database it packs, yet the database is needed again for
    // reading the contents. A copy is therefore put aside under the "~~" name; an old one is
    // removed first because QFile::copy does not overwrite.
    const QString keep = database + QStringLiteral("~~");
    QFile::remove(keep);
    if (!QFile::copy(database, keep)) {
        dm.LogBoth(QStringLiteral("Обновление версии ТФ: не удалось сохранить копию ") + database);
        return false;
    }
    const QString packed = PackTransportFile(dm, database);
    if (packed.isEmpty() || !renameOver(packed, transportFile)) {
        QFile::remove(packed);
        renameOver(keep, database);
        dm.LogBoth(QStringLiteral("Обновление версии ТФ: не удалось заменить ") + transportFile);
        return false;
    }
    // The copy returns under the old name, so `CurrentTransportDB` points to an existing file
    // again before it is reopened.
    renameOver(keep, database);
    OpenTransportDatabase(dm, database);
    dm.LogBoth(QStringLiteral("Обновление версии TФ - OK. ТФ готов к импорту"));
    return true;
}

// Returns the path of an .mdb file in `folder` with its header text written back, or an empty
// string when copying, opening or writing fails. Only the last suffix is exchanged: "a.b.tf"
// becomes "a.b.mdb".
QString RestoreMDBTransportFile(const QString &file, const QString &folder)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".mdb"));
    // A copy that already has the target's name is restored in place.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(file).absoluteFilePath()) {
        QFile::remove(target);
        if (!common::CopyFileLike(file, target, common::QuorvelLocalDBFileName()))
            return {};
    }
    QFile f(target);
    // ReadWrite matters: WriteOnly alone would truncate the file. Just the 15 bytes from offset 4
    // are overwritten, the place where a Jet database carries this signature.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(4) || f.write("Standard Jet DB", 15) != 15)
        return {};
    return target;
}

// Works on a copy in a private folder; the original is touched only once a converted file exists.
// It then stays beside the new one under another name ("may.mdb" as "may.tf(mdb)"), and the
// converted file takes over the original name.
bool ConvertMdbTransportFile(TExpDataModule &dm, const QString &transportFile)
{
    dm.LogBoth(QStringLiteral("Версия ТФ немного устарела: "));
    dm.LogBoth(QStringLiteral("Обновление версии TФ..."));
    closeTransport(dm);
    // A folder of this conversion's own: what another program converts or migrates meanwhile is not touched.
    common::RemoveAbandonedFolders(ImportTemporaryFolder(), kMigrationFolderPrefix);
    const common::PrivateFolder work(ImportTemporaryFolder(), kMigrationFolderPrefix);
    if (!work.isValid()) {
        dm.LogBoth(QStringLiteral("Обновление версии ТФ не выполнено: ") + work.errorString());
        return false;
    }
    const QString folder = work.path();
    const QString copy = QDir(folder).filePath(QFileInfo(transportFile).fileName());
    QString restored;
    bool ok = false;
    try {
        if (common::CopyFileLike(transportFile, copy, common::QuorvelLocalDBFileName()))
            restored = RestoreMDBTransportFile(copy, folder);
        const QString converted = restored.isEmpty() ? QString() : UpgradeMDBAndConvert2TF(dm, restored, folder, false);
        const QString kept = QFileInfo(transportFile).path() + u'/' + QFileInfo(transportFile).completeBaseName() +
                             QStringLiteral(".tf(mdb)");
        // The order counts: the original is renamed only after a successful conversion, and an
        // already kept "(mdb)" file is not overwritten but makes the conversion fail.
        if (!converted.isEmpty() && !QFileInfo::exists(kept) && QFile::rename(transportFile, kept)) {
            if (renameOver(converted, transportFile)) {
                // Opening the new file is both the proof that it unpacks to a database and the
                // step that leaves `TransportIBDB` connected for ReadTransportFileContents.
                ok = OpenTransportFileVersion(dm, transportFile) != kMdbTransportVersion;
            } else {
                // The converted file could not take the name, so the original gets it back.
                QFile::rename(kept, transportFile);
            }
        }
    } catch (const std::exception &e) {
        dm.LogBoth(QStringLiteral("Обновление версии ТФ: ") + QString::fromUtf8(e.what()));
    }
    if (ok)
        dm.LogBoth(QStringLiteral("Обновление версии TФ - OK. ТФ готов к импорту"));
    else
        dm.LogBoth(QStringLiteral("Обновление версии ТФ не выполнено: ") + transportFile);
    return ok;
}

TTransportContents ReadTransportFileContents(TExpDataModule &dm, const QString &transportFile,
                                             common::GasTreeView &contents, const TTransportFileCheck &check)
{
    TTransportContents result;
    contents.releaseObjects();
    contents.clear();
    bool usable = true;
    try {
        dm.ProcessMessages();
        QString version;
        bool due = false;
        if (hasSuffix(transportFile, "tf")) {
            version = OpenTransportFileVersion(dm, transportFile);
            if (version != kMdbTransportVersion)
                due = TransportUpgradeDue(version, common::GetQuorvelDBversionByIBX(dm.StaticIBDB), false);
        }
        // For an .mdb file the branch above did not run, so `version` is still empty and `due`
        // false, and it goes to conversion.
        if (hasSuffix(transportFile, "mdb") && version != kCurrentTransportVersion && !due)
            usable = ConvertMdbTransportFile(dm, transportFile);
        if (due)
            usable = UpgradeTransportFile(dm, transportFile, version, check);
        result.period = kUndefinedPeriodText;
        // After an upgrade that ended with the wrong version the database is still open, so its
        // period and tree are shown although `usable` is false.
        if (dm.TransportIBDB.connected()) {
            result.period = ReadExportInterval(dm.TransportIBDB);
            contents.BeginUpdateTree();
            common::FillGasTreeFromDB(dm.TransportIBDB, contents, common::TNodeDeviceType::ndtAllExceptUnsorted);
            contents.EndUpdateTree();
        }
    } catch (const TransportRefused &e) {
        // Nothing of it was read: the reason is told, the file is not offered.
        const QString reason = QString::fromUtf8(e.what());
        dm.LogBoth(QStringLiteral("Чтение содержания ТФ: '") + transportFile + QStringLiteral("'; ") + reason);
        if (dm.warning)
            dm.warning(QStringLiteral("Ввод ТФ"), transportFile + QLatin1Char('\n') + reason);
        dm.CoverImportTracesAction();
        contents.releaseObjects();
        contents.clear();
        result.period = kUndefinedPeriodText;
        return result;
    } catch (...) {
        // Other errors go on to the caller, but the same closing action runs first as on the
        // normal and refused paths.
        dm.CoverImportTracesAction();
        throw;
    }
    dm.CoverImportTracesAction();
    // Needs both a successful upgrade or conversion, where one was due, and a period that could be
    // read.
    result.importable = usable && result.period != kUndefinedPeriodText;
    return result;
}

// Goes through the *.tf files of the folder and upgrades those that are due. The returned list is
// what the search found; how each check ended goes to the log. An empty or missing folder gives an
// empty list.
QStringList CheckTransportFolder(TExpDataModule &dm, const QString &folder, const TTransportFileCheck &check)
{
    QStringList files;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        common::FindFiles(folder, QStringLiteral("*.tf"), 0, files);
    for (const QString &file : files) {
        try {
            const QString version = OpenTransportFileVersion(dm, file);
            if (version != kMdbTransportVersion &&
                TransportUpgradeDue(version, common::GetQuorvelDBversionByIBX(dm.StaticIBDB), true))
                UpgradeTransportFile(dm, file, version, check);
        } catch (const std::exception &e) {
            // Caught inside the loop, so one unreadable file does not keep the following ones from
            // being checked.
            dm.LogBoth(QStringLiteral("Чтение содержания ТФ: ошибка... ") + QString::fromUtf8(e.what()));
        }
        dm.CoverImportTracesAction();
        // Cleared after each file, so that no path of a checked file remains once the loop is
        // done.
        dm.CurrentTransportDB.clear();
    }
    return files;
}

}  // namespace quorvel::transfer
