// One raw read-out file through the processing entry, with every reader the processing programs register,
// into a real embedded database. The file's name picks the reader: RDT, AGR, TXT (LIS-200 text export, KPRG
// archive), SMS or LIS-100 temporary file.
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "common/QuorvelIni.h"
#include "platform/AppFolder.h"
#include "processing-programs/TxtReadoutFile.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

#include <QFile>
#include <QHash>

#include <cstdlib>

using namespace quorvel;

namespace {

struct Host
{
    Host()
    {
        QFile ini(fuzz::scratchPath(QStringLiteral("Quorvel.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[Directories]\r\n") < 0)
            std::abort();
        ini.close();
        common::Quorvel_INIWrite(QStringLiteral("Directories"), QStringLiteral("LOGDir"), fuzz::scratchPath(QStringLiteral("Log")));
        if (!common::OpenInterbaseDatabase(db, fuzz::freshDatabase(QStringLiteral("Quorvel.fdb")), QStringLiteral("SYSDBA"),
                                           QStringLiteral("masterkey")))
            std::abort();
        common::EnsureServiceFoldersExist(db);
        pdb.useDatabaseOf(db);
        processing_programs::RegisterProcessingProgramReaders(readers);
        entry.settings().LogDir = fuzz::scratchPath(QStringLiteral("PrcLog/"));
    }

    platform::ScopedAppFolderOverride folder{fuzz::scratchPath()};
    common::FirebirdDatabase db;
    processing::ProcessingDatabase pdb;
    processing::ReaderRegistry readers;
    processing::ProcessingEntry entry{pdb, readers};
};

// Never destroyed: at exit Qt's connection registry may already be gone.
Host *g_host = nullptr;

}  // namespace

QString fuzz::readoutFileName(const QString &target)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("rdt"), QStringLiteral("230415_101502123_12345678.rdt")},
        {QStringLiteral("agr"), QStringLiteral("12345678.AGR")},
        {QStringLiteral("txt"), QStringLiteral("0001.txt")},
        {QStringLiteral("sms"), QStringLiteral("report.SMS")},
        {QStringLiteral("lis100"), QStringLiteral("TEMPZ.001")},
    };
    return names.value(target);
}

bool fuzz::processFileInput(const QString &fileName, const uint8_t *data, size_t size)
{
    // Made by the first input: the parent of fork mode runs none and never starts the database engine.
    if (!g_host)
        g_host = new Host;
    const QString file = fuzz::writeScratchFile(fileName, data, size);
    processing::HeadlessProcessingViews views;
    processing::ProcessOptions options;
    options.views = &views;
    try {
        g_host->entry.processFile(file, options);
    } catch (const std::exception &) {
        // A reader's exception reaches the caller after its work was rolled back: an outcome like any other.
    }
    return true;
}
