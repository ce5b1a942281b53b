// processing-cli: processes raw read-out files into a database file through the processing entry.
//
//   processing-cli --db Quorvel.fdb [--user SYSDBA] [--log-dir folder] [--no-rename]
//                  [--kill-after-rows N] file...
//
// The password comes from QUORVEL_DB_PASSWORD (the embedded engine does not check it). Prints one line per
// file: the reader's code, ok or failed, the state and the file's name afterwards; exits 0 when every file
// was stored without error, 1 otherwise, 2 on a usage or connection error. --kill-after-rows makes the
// program kill itself with SIGKILL after N archive rows were stored (a fault drill for the tests).
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace quorvel;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "processing-cli: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Processes raw read-out files into a database file."));
    p.addHelpOption();
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("Database file."), QStringLiteral("file"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Login (SYSDBA)."), QStringLiteral("login"),
                                  QStringLiteral("SYSDBA"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"),
                                    QStringLiteral("Folder of the processing logs (PrcLog beside the database)."),
                                    QStringLiteral("folder"));
    const QCommandLineOption noRename(QStringLiteral("no-rename"), QStringLiteral("Leave the files their names."));
    const QCommandLineOption killAfter(QStringLiteral("kill-after-rows"),
                                       QStringLiteral("Kill the program with SIGKILL after N stored rows."),
                                       QStringLiteral("N"));
    p.addOptions({db, user, logDir, noRename, killAfter});
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Raw read-out files."), QStringLiteral("file..."));
    p.process(app);
    if (!p.isSet(db) || p.positionalArguments().isEmpty())
        return fail(QStringLiteral("a database (--db) and at least one file are needed"));

    qint64 killRows = -1;
    if (p.isSet(killAfter)) {
        bool ok = false;
        killRows = p.value(killAfter).toLongLong(&ok);
        if (!ok || killRows < 0)
            return fail(QStringLiteral("--kill-after-rows needs a number"));
    }

    const QString dbFile = QFileInfo(p.value(db)).absoluteFilePath();
    common::FirebirdDatabase host;
    try {
        if (!common::OpenInterbaseDatabase(host, dbFile, p.value(user),
                                           qEnvironmentVariable("QUORVEL_DB_PASSWORD", QStringLiteral("masterkey"))))
            return fail(QStringLiteral("cannot open ") + dbFile);
        common::EnsureServiceFoldersExist(host);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    processing::ProcessingDatabase pdb;
    pdb.useDatabaseOf(host);
    processing::ReaderRegistry readers;
    processing::RegisterLibraryReaders(readers);
    processing::ProcessingEntry entry(pdb, readers);
    entry.settings().LogDir = p.isSet(logDir) ? QFileInfo(p.value(logDir)).absoluteFilePath() + u'/'
                                              : QFileInfo(dbFile).absolutePath() + QStringLiteral("/PrcLog/");
    qint64 stored = 0;
    entry.settings().onRowStored = [&] {
        if (killRows >= 0 && ++stored >= killRows)
            ::kill(::getpid(), SIGKILL);
    };

    processing::HeadlessProcessingViews views;
    processing::ProcessOptions options;
    options.renameFiles = !p.isSet(noRename);
    options.views = &views;
    bool allOk = true;
    for (const QString &file : p.positionalArguments()) {
        processing::ProcessResult r;
        try {
            r = entry.processFile(QFileInfo(file).absoluteFilePath(), options);
        } catch (const std::exception &e) {
            std::printf("%s\terror\t%s\n", qPrintable(file), e.what());
            allOk = false;
            continue;
        }
        allOk = allOk && r.ok;
        std::printf("%s\t%d\t%s\t%d\t%s\n", qPrintable(file), r.code, r.ok ? "ok" : "failed", int(r.state),
                    qPrintable(r.outFileName));
        std::fflush(stdout);
    }
    return allOk ? 0 : 1;
}
