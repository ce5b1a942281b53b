// Opening a transport file: the input is the ZIP file an import is given; its database entry is extracted
// with the transport password into a work folder, as the import does before it opens the database. Nothing
// may land outside the work folder, nothing larger than the bound inside it; only one AES-256 entry is
// accepted, and a refused file leaves no file behind.
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "platform/AppFolder.h"
#include "transfer/TransferSession.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

using namespace quorvel;

namespace {

// The bound of an unpacked entry here: the import's own is a setting of gigabytes, which one input must not
// write; the bound's checks are the same at any size.
constexpr qint64 kMaxBytes = qint64(16) << 20;

struct Session
{
    // The program folder (no Quorvel.ini there: the password is the setting's default).
    platform::ScopedAppFolderOverride folder{fuzz::scratchPath(QStringLiteral("program"))};
    QString password = transfer::TransportPassword();
};

// Never destroyed, like the other targets' state.
Session *g_session = nullptr;

// The archive holds one entry, AES-256 encrypted (what the export writes).
bool oneAesEntry(const QString &archive)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!za)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    const bool aes = zip_get_num_entries(za, 0) == 1 && zip_stat_index(za, 0, 0, &st) == 0 &&
                     (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_AES_256;
    zip_discard(za);
    return aes;
}

}  // namespace

bool fuzz::transportZipInput(const uint8_t *data, size_t size)
{
    if (!g_session)
        g_session = new Session;
    const QString archive = fuzz::writeScratchFile(QStringLiteral("Transport.zip"), data, size);
    QDir work(fuzz::scratchPath(QStringLiteral("work")));
    work.removeRecursively();
    QDir().mkpath(work.path());
    QString error;
    const bool opened = transfer::UnzipTransportFile(archive, work.path(), g_session->password,
                                                     transfer::kTransportDbName, &error, kMaxBytes);
    const QStringList beside = QDir(fuzz::scratchPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : beside)
        if (name != QLatin1String("Transport.zip") && name != QLatin1String("work") && name != QLatin1String("program"))
            return false;
    const QFileInfoList left = work.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!opened)
        return left.isEmpty();
    return left.size() == 1 && left.first().fileName() == transfer::kTransportDbName && left.first().size() <= kMaxBytes &&
           oneAesEntry(archive);
}
