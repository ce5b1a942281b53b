// bench_transfer: fills a fresh database with N interval rows of one device (600,000 by default, a central
// installation's month of several sites), exports them into a transport file, takes the last row out and
// imports the file twice with the lock time-out of the settings (5 s unless given): the first import replaces
// the rows it finds and adds the missing one, the second finds them all. Prints the time of each step, the
// longest statements over the archive, whether each import merged whole and the rows stored after it.
//
//   bench_transfer [--rows N] [--lock-timeout S]
#include "support/LargeTransport.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "transfer/TransferSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace quorvel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int rows = option(QStringLiteral("--rows"), 600000);
    const int lockTimeout = option(QStringLiteral("--lock-timeout"), 5);

    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    testsupport::TempAppFolder folder;
    const QString dbFolder = dir.filePath(QStringLiteral("DB")) + u'/';
    const QString main = dbFolder + QStringLiteral("Quorvel.fdb");
    try {
        if (!folder.installShippedIni())
            throw std::runtime_error("no shipped Quorvel.ini");
        QDir().mkpath(dbFolder);
        testsupport::copyTemplateDatabase(main);
        testsupport::makeEmptyTransportTemplate(dbFolder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_transfer: %s\n", e.what());
        return 2;
    }
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LocalDatabase"), main);
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("LockTimeout"), QString::number(lockTimeout));

    transfer::TExpDataModule dm;
    dm.LogListAttached = true;
    if (!common::OpenQuorvelInterbaseDatabase(dm.StaticIBDB, main)) {
        std::fprintf(stderr, "bench_transfer: cannot open %s\n", qPrintable(main));
        return 2;
    }
    // The longest gap between two lines of the log: the longest step that tells nothing meanwhile.
    QElapsedTimer sinceLine;
    qint64 longestGap = 0;
    QString afterLine;
    dm.logListChanged = [&](const QString &text) {
        if (sinceLine.isValid() && sinceLine.elapsed() > longestGap) {
            longestGap = sinceLine.elapsed();
            afterLine = text.mid(text.lastIndexOf(u'\n') + 1);
        }
        sinceLine.restart();
    };
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    QElapsedTimer timer;
    timer.start();
    const int customer = testsupport::addLargeIntervalArchive(dm.StaticIBDB, rows, start);
    std::printf("rows %d, lock time-out %d s: filled in %.1f s\n", rows, lockTimeout, timer.elapsed() / 1000.0);
    const testsupport::OverlappingImports r = testsupport::ImportOwnExportTwice(dm, customer, rows, start);
    if (r.file.isEmpty()) {
        std::fprintf(stderr, "bench_transfer: the export failed\n%s\n", qPrintable(dm.LogListText));
        return 1;
    }
    std::printf("export: %.1f s\n", r.exportMs / 1000.0);
    for (int i = 0; i < 2; ++i)
        std::printf("import %d: %.1f s, %s, %lld rows stored\n", i + 1, r.importMs[i] / 1000.0,
                    r.ok[i] ? "merged whole" : "FAILED", r.rowsAfter[i]);
    std::printf("longest step without a log line: %.1f s, ending at: %s\n", longestGap / 1000.0,
                qPrintable(afterLine.mid(18)));
    const bool blamed = dm.LogListText.contains(QStringLiteral("другой программ"));
    std::printf("another program blamed: %s\n", blamed ? "YES" : "no");
    return r.ok[0] && r.ok[1] && r.rowsAfter[0] == rows && r.rowsAfter[1] == rows && !blamed ? 0 : 1;
}
