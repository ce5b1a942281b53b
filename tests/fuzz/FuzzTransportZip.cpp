// Opening a transport file: the input is the ZIP file an import is given; its database entry is extracted
// with the transport password into a work folder, as the import does before it opens the database.
#include "FuzzSupport.h"

#include "platform/AppFolder.h"
#include "transfer/TransferSession.h"
#include "transfer/TransportExport.h"
#include "transfer/TransportZip.h"

#include <QDir>

#include <cstdlib>
#include <memory>

using namespace quorvel;

namespace {

// The program folder (no Quorvel.ini there: the password is the setting's default).
std::unique_ptr<platform::ScopedAppFolderOverride> g_folder;
QString g_password;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initProcess(argc, argv);
    g_folder = std::make_unique<platform::ScopedAppFolderOverride>(fuzz::scratchPath(QStringLiteral("program")));
    g_password = transfer::TransportPassword();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString archive = fuzz::writeScratchFile(QStringLiteral("Transport.zip"), data, size);
    QDir work(fuzz::scratchPath(QStringLiteral("work")));
    work.removeRecursively();
    QDir().mkpath(work.path());
    QString error;
    transfer::UnzipTransportFile(archive, work.path(), g_password,
                                 transfer::kTransportDbName, &error);
    // Nothing may land outside the work folder.
    const QStringList beside = QDir(fuzz::scratchPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : beside)
        if (name != QLatin1String("Transport.zip") && name != QLatin1String("work") && name != QLatin1String("program"))
            std::abort();
    return 0;
}
