#include "common/FirebirdBackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/ConnectParams.h"
#include "common/FirebirdClient.h"
#include "common/FirebirdUtils.h"
#include "common/PrivateFiles.h"

#include <sys/stat.h>

namespace quorvel::common {

namespace {

void addTagged(std::string &spb, char tag, const QString &text, int lengthBytes)
{
    const QByteArray bytes = text.toUtf8();
    spb += tag;
    for (int i = 0; i < lengthBytes; ++i)
        spb += char((bytes.size() >> (8 * i)) & 0xFF);
    spb.append(bytes.constData(), size_t(bytes.size()));
}

void addInt(std::string &spb, char tag, quint32 value)
{
    spb += tag;
    for (int i = 0; i < 4; ++i)
        spb += char((value >> (8 * i)) & 0xFF);
}

// Moves the progress on by ten units per minute since the previous output line.
class ServiceProgress
{
public:
    explicit ServiceProgress(ProgressSink *sink) : m_sink(sink)
    {
        if (m_sink)
            m_value = m_sink->position();
        m_clock.start();
    }
    void line()
    {
        if (m_sink) {
            m_value += 10.0 * double(m_clock.restart()) / 60000.0;
            const int span = m_sink->maximum() - m_sink->minimum() + 1;
            const long long rounded = std::llrint(m_value);  // halves to even
            m_sink->setPosition(span > 0 ? int(rounded % span) : 0);
        }
        QCoreApplication::processEvents();
    }

private:
    ProgressSink *m_sink;
    double m_value = 0;
    QElapsedTimer m_clock;
};

ServiceResult runService(const ServiceLogin &login, const std::string &request, ProgressSink *progress)
{
    ServiceResult result;
    ISC_STATUS_ARRAY status{};
    std::string attach;
    attach += char(isc_spb_version);
    attach += char(isc_spb_current_version);
    addTagged(attach, isc_spb_user_name, login.user, 1);
    addTagged(attach, isc_spb_password, login.password, 1);
    const QByteArray name =
        (login.server.isEmpty() ? QStringLiteral("service_mgr") : login.server + QStringLiteral(":service_mgr"))
            .toUtf8();
    isc_svc_handle svc = 0;
    if (isc_service_attach(status, 0, name.constData(), &svc, ISC_USHORT(attach.size()), attach.data())) {
        result.error = firebirdStatusText(status);
        return result;
    }
    struct Detach {
        isc_svc_handle &h;
        ~Detach()
        {
            ISC_STATUS_ARRAY st{};
            isc_service_detach(st, &h);
        }
    } detach{svc};
    if (isc_service_start(status, &svc, nullptr, ISC_USHORT(request.size()), const_cast<char *>(request.data()))) {
        result.error = firebirdStatusText(status);
        return result;
    }
    ServiceProgress steps(progress);
    char ask[] = {isc_info_svc_line};
    char buffer[8192];
    for (;;) {
        if (isc_service_query(status, &svc, nullptr, 0, nullptr, sizeof ask, ask, sizeof buffer, buffer)) {
            result.error = firebirdStatusText(status);
            return result;
        }
        if (buffer[0] != isc_info_svc_line)
            break;
        const int length = isc_vax_integer(buffer + 1, 2);
        if (length == 0)
            break;
        steps.line();
    }
    result.ok = true;
    return result;
}

// Shuts the database down or brings it online. The shutdown is a full one that waits for no one: refused
// while any connection is attached, and once done no connection can attach until the database is online.
ServiceResult setDatabaseShut(const QString &database, const ServiceLogin &login, bool shut)
{
    std::string request;
    request += char(isc_action_svc_properties);
    addTagged(request, isc_spb_dbname, database, 2);
    request += char(shut ? isc_spb_prp_shutdown_mode : isc_spb_prp_online_mode);
    request += char(shut ? isc_spb_prp_sm_full : isc_spb_prp_sm_normal);
    if (shut)
        addInt(request, isc_spb_prp_attachments_shutdown, 0);
    return runService(login, request, nullptr);
}

}  // namespace

qint64 OtherAttachmentCount(FirebirdDatabase &db)
{
    return GetQueryAloneFieldValue(db,
                                   QStringLiteral("select count(*) from mon$attachments where mon$attachment_id <> "
                                                  "current_connection and mon$system_flag = 0"),
                                   {}, 0)
        .toLongLong();
}

ServiceResult backupFirebirdDatabase(const QString &database, const QString &backupFile, const ServiceLogin &login,
                                     ProgressSink *progress)
{
    std::string request;
    request += char(isc_action_svc_backup);
    addTagged(request, isc_spb_dbname, database, 2);
    addTagged(request, isc_spb_bkp_file, backupFile, 2);
    request += char(isc_spb_verbose);
    return runService(login, request, progress);
}

ServiceResult restoreFirebirdDatabase(const QString &backupFile, const QString &database, const ServiceLogin &login,
                                      int pageSize, bool replace, ProgressSink *progress)
{
    std::string request;
    request += char(isc_action_svc_restore);
    addTagged(request, isc_spb_bkp_file, backupFile, 2);
    addTagged(request, isc_spb_dbname, database, 2);
    addInt(request, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    addInt(request, isc_spb_res_page_size, quint32(pageSize));
    request += char(isc_spb_verbose);
    return runService(login, request, progress);
}

bool SwapDatabaseFile(const QString &database, const QString &replacement, const ServiceLogin &login,
                      const std::function<void()> &whileShut)
{
    if (!setDatabaseShut(database, login, true).ok)
        return false;
    if (whileShut)
        whileShut();
    QFile::setPermissions(replacement, QFile::permissions(database));
    if (std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(database).constData()) == 0)
        return true;  // the replacement was never shut down
    setDatabaseShut(database, login, false);
    return false;
}

bool BackupAndRestoreIBDatabase(FirebirdDatabase &db, const QString &backupFolder, ProgressSink *progress,
                                const ServiceLogin &login)
{
    // The file itself, also when the component reaches it through a server ("host[/port]:path").
    QString dbFile = db.databaseName();
    if (!dbFile.startsWith(QLatin1Char('/')) && dbFile.contains(QLatin1Char(':')))
        dbFile = dbFile.mid(dbFile.indexOf(QLatin1Char(':')) + 1);
    const bool wasConnected = db.connected();
    // Our own connection must not hold the file while it is replaced.
    db.close();
    const auto run = [&]() -> bool {
        const QFileInfo info(dbFile);
        if (!info.isAbsolute() || !info.isFile())
            return false;
        // A server writes the backup into the folder as its own user: the folder stays as it is set up.
        const bool embedded = login.server.isEmpty();
        if (!(embedded ? EnsurePrivateFolder(backupFolder) : QDir().mkpath(backupFolder)))
            return false;
        const QString backupFile = QDir(backupFolder).filePath(info.completeBaseName() + QStringLiteral(".fbk"));
        QFile::remove(backupFile);  // a stale backup must not be restored
        // The embedded engine writes the backup and the restored copy as this program: both are made inside
        // folders of its own, get the database's permissions and are read from there; the backup takes its place
        // in the backup folder once the restored copy is whole. A server writes them as its own user, where they
        // are. What a compression killed before its end left in those folders goes first.
        if (embedded) {
            RemoveAbandonedFolders(backupFolder, info.completeBaseName());
            RemoveAbandonedFolders(info.absolutePath(), info.completeBaseName());
        }
        const PrivateFolder backupWork(backupFolder, info.completeBaseName());
        const PrivateFolder restoreWork(info.absolutePath(), info.completeBaseName());
        if (embedded && (!backupWork.isValid() || !restoreWork.isValid()))
            return false;
        const QString written = embedded ? backupWork.filePath(QFileInfo(backupFile).fileName()) : backupFile;
        if (!backupFirebirdDatabase(dbFile, written, login, progress).ok || !QFileInfo::exists(written))
            return false;
        const unsigned mode = FileModeOf(dbFile);
        if (::chmod(QFile::encodeName(written).constData(), mode_t(mode)) != 0 && embedded)
            return false;
        const QString restored = embedded ? restoreWork.filePath(info.fileName()) : dbFile + QStringLiteral(".restoring");
        QFile::remove(restored);
        const bool ok = restoreFirebirdDatabase(written, restored, login, 4096, false, progress).ok &&
                        (!embedded ||
                         std::rename(QFile::encodeName(written).constData(), QFile::encodeName(backupFile).constData()) == 0) &&
                        SwapDatabaseFile(dbFile, restored, login);
        if (!ok)
            QFile::remove(restored);
        return ok;
    };
    const bool ok = run();
    if (progress)
        progress->setPosition(0);
    if (wasConnected)
        db.open();
    return ok;
}

bool BackupAndRestoreIBDatabase(FirebirdDatabase &db, const QString &backupFolder, ProgressSink *progress)
{
    ServiceLogin login;
    GetQuorvelFBUserAndPassword(QStringLiteral("LocalFB"), login.user, login.password);
    return BackupAndRestoreIBDatabase(db, backupFolder, progress, login);
}

}  // namespace quorvel::common
