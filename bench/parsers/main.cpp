// bench_parsers: processes files that grow in one direction through the processing entry into a fresh copy
// of the template database, at sizes n, 2n and 4n, and prints the time of each, the time of the same file
// without the grown part (t0) and, per doubling, the ratio of the grown part's time (t - t0): about 2 when a
// reader's time grows with the file, about 4 when it grows with its square.
//   txt     a LIS-200 text export followed by notes, each line followed by an empty one  (n notes)
//   lis100  a LIS-100 temporary file whose archive starts with values before its first dated record
//                                                                               (n [IVDATA] keys)
//   agr     an AGR daily archive whose head names columns the reader does not know (n columns)
//   rdt     an RDT interval archive with rows marked as check errors             (n rows)
//
// Each file is expected to end with its reader's result: 0, and 7 for the RDT files with rows marked as check
// errors (the marked rows are left out); a file larger than its kind's bound (MaxReadoutFileBytes, reached with
// --scale) is expected to be refused unread (6), and its line says so.
//
// With --memory it processes one large read-out of each kind instead (an RDT and an AGR interval archive of
// 40000 records, a LIS-100 file of 100000 hourly values, a text export of 200000 notes and one whose interval
// archive holds 40000 records) and prints the file's size and the growth of the process's peak memory while it
// is read, per byte of the file. Each large file is read twice, each time in a process of its own (memory
// another file freed would flatter it): as the process's first file ("cold", the engine's and the reader's
// start among its memory), and after a small file of its kind has created the device and warmed the engine
// ("warm": that small file's own growth is printed apart; some of the heap it freed the large file takes
// again).
//
//   bench_parsers [--scale F] [--only txt|lis100|agr|rdt] [--memory]   (F multiplies every n; 1)
#include "../BenchProcessing.h"
#include "../BenchRdtFile.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "common/Win1251.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/LocalTimeZone.h"
#include "processing-programs/TxtReadoutFile.h"
#include "processing-programs/TxtReadoutFiles.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "readout/AgrFile.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"
#include "support/AgrTestData.h"
#include "support/Lis100TempFileWriter.h"
#include "support/TemplateDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <tuple>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString txtFile(const QString &folder, int notes)
{
    QStringList out;
    for (const QString &line : quorvel::testing::txt::Lis200Export().lines())
        out << line << QString();
    for (int i = 0; i < notes; ++i)
        out << u"Note %1"_s.arg(i) << QString();
    const QString path = folder + u"/0001.txt"_s;
    writeFile(path, quorvel::testing::txt::crlf(out));
    return path;
}

// A LIS-200 text export whose interval archive holds `records` hourly records in its one data line.
QString txtArchiveFile(const QString &folder, int records)
{
    using namespace quorvel::testing::txt;
    QStringList interval;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int h = 0; h < records; ++h)
        interval << recN(20, {{1, QString::number(h + 1)}, {2, u"3"_s},
                              {3, start.addSecs(3600LL * h).toString(u"dd.MM.yyyy hh:mm:ss"_s)}, {4, u"100"_s},
                              {5, QString::number(100 + h)}, {6, u"50"_s}, {7, QString::number(50 + h)},
                              {8, u"1.5"_s}, {9, u"10"_s}, {19, u"0x8104"_s}, {20, QString()}});
    QStringList lines = Lis200Export().lines().mid(0, 2);
    lines << u"Measuring period archive"_s << data(interval);
    const QString path = folder + u"/0002.txt"_s;
    writeFile(path, crlf(lines));
    return path;
}

QString lis100File(const QString &folder, int keys)
{
    testsupport::Lis100TempFileWriter w;
    for (int i = 0; i < 4 * keys; ++i)
        w.value(i % 4000);
    w.readingEnd(QDateTime(QDate(2021, 3, 14), QTime(10, 0)));
    for (int h = 0; h < 24; ++h)
        w.value(100 + h);
    const QString path = folder + u"/TEMPZ.001"_s;
    w.write(path);
    return path;
}

// A LIS-100 temporary file of `values` hourly values from a month boundary on.
QString lis100Archive(const QString &folder, int values)
{
    testsupport::Lis100TempFileWriter w;
    w.monthBoundary(QDateTime(QDate(2020, 1, 1), QTime(6, 0)), 5000, 60);
    for (int i = 0; i < values; ++i)
        w.value(1 + i % 40);
    const QString path = folder + u"/TEMPZ.001"_s;
    w.write(path);
    return path;
}

// The AGR text written by the read-out's writer into the folder; the finished file.
QString writtenAgr(const QString &folder, const testsupport::AgrText &t)
{
    readout::ReadoutContext rctx;
    rctx.gre_Settings.mst_ArcFilePath = folder;
    rctx.gst_LogFile = folder + u"/readout.log"_s;
    readout::TArchivData state;
    readout::TAgrFile agr(rctx, state);
    agr.AppendRaw(common::toWin1251(t.text()));
    return agr.Finish();
}

QString agrFile(const QString &folder, int columns)
{
    testsupport::AgrText t;
    for (int d = 1; d <= 24; ++d)
        t.row(d, u"%1.05.2024 10:00:00"_s.arg(d, 2, 10, QChar(u'0')));
    for (int k = 0; k < columns; ++k)
        t.columns << u"Y%1"_s.arg(k);
    return writtenAgr(folder, t);
}

// An AGR interval archive of `rows` hourly records.
QString agrIntervalFile(const QString &folder, int rows)
{
    testsupport::AgrText t;
    t.archive = 3;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int r = 1; r <= rows; ++r)
        t.row(r, start.addSecs(3600LL * r).toString(u"dd.MM.yyyy hh:mm:ss"_s), u"1.5"_s, u"15.5"_s, u"0"_s,
              u"0x8104"_s);
    return writtenAgr(folder, t);
}

// An EK270's interval archive of `good` rows (24 unless given), followed by `marked` rows that the device marked
// as check errors; written by the read-out's writer, so every section checksum holds.
QString rdtFile(const QString &folder, int marked, int good = 24)
{
    QStringList lines{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0007:0A21)"
                      u"(0035:0161)(0034:0161)"_s};
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < good + marked; ++i)
        lines << u"(%1)(%1)(%2)(%3)(%4)(0x8104)(0)(%5)(1.5)(280.15)"_s.arg(i + 1)
                     .arg(start.addSecs(3600LL * i).toString(u"yyyy-MM-dd,hh:mm:ss"_s))
                     .arg(1000 + i)
                     .arg(900 + i)
                     .arg(i < good ? QString() : u"CRC ERR"_s);
    static int files = 0;  // each file a name of its own
    return bench::writeRdtFile(
        folder, u"230415_1015%1_12345678"_s.arg(++files, 5, 10, QChar(u'0')),
        {{u"[Device data]"_s,
          {u"1:180.0(12345678)"_s, u"1:181.0(EK270)"_s, u"1:400.0(2023-04-15,10:14:58)"_s, u"4:3302.0(m3)"_s,
           u"2:3302.0(m3)"_s, u"7:3310.0(bar)"_s, u"6:3310.0(C)"_s},
          u"*[Corrector Archive]"_s},
         {u"[Archive3]"_s, lines, {}}});
}

struct Kind
{
    const char *name;
    const char *unit;
    int n;
    std::function<QString(const QString &, int)> write;
    int resultOfGrown = 0;  // the reader's result for a file with its grown part
};

// A figure of /proc/self/status in bytes ("VmHWM", "VmRSS").
qint64 statusBytes(const char *key)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The peak memory from now on: /proc/self/clear_refs resets it to the memory in use.
void resetPeakMemory()
{
    QFile f(u"/proc/self/clear_refs"_s);
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

}  // namespace

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();  // as the programs do
    platform::prepareFirebirdEnvironment(platform::executableFolder());  // the programs' engine (SuperClassic)
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype scaleAt = args.indexOf(u"--scale"_s), onlyAt = args.indexOf(u"--only"_s);
    const double scale = scaleAt >= 0 && scaleAt + 1 < args.size() ? args.at(scaleAt + 1).toDouble() : 1.0;
    const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args.at(onlyAt + 1) : QString();

    QTemporaryDir dir;
    const QString dbFile = dir.filePath(u"bench.fdb"_s);
    try {
        testsupport::copyTemplateDatabase(dbFile);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_parsers: %s\n", e.what());
        return 2;
    }
    common::FirebirdDatabase host;
    if (!common::OpenInterbaseDatabase(host, dbFile, u"SYSDBA"_s,
                                       qEnvironmentVariable("QUORVEL_DB_PASSWORD", u"masterkey"_s)))
        return 2;
    bench::BenchProcessing setup(host, processing_programs::RegisterProcessingProgramReaders,
                                      dir.filePath(u"PrcLog/"_s));
    processing::ProcessingEntry &entry = setup.entry;
    processing::HeadlessProcessingViews &views = setup.views;
    const processing::ProcessOptions &options = setup.options;

    const Kind kinds[] = {{"txt", "notes", 10000, txtFile},
                          {"lis100", "keys", 2500, lis100File},
                          {"agr", "head columns", 2500, agrFile},
                          {"rdt", "marked rows", 1000, [](const QString &f, int n) { return rdtFile(f, n); }, 7}};
    int failed = 0;

    if (args.contains(u"--memory"_s)) {
        struct Large
        {
            Kind kind;
            int warmUp;  // the size of the small file read first
        };
        const Large large[] = {{{"txt", "notes", 200000, txtFile}, 100},
                               {{"txt", "records", 40000, txtArchiveFile}, 24},
                               {{"lis100", "values", 100000, lis100Archive}, 100},
                               {{"agr", "records", 40000, agrIntervalFile}, 24},
                               {{"rdt", "records", 40000, [](const QString &f, int n) { return rdtFile(f, 0, n); }}, 24}};
        const qsizetype entryAt = args.indexOf(u"--entry"_s);
        if (entryAt < 0) {
            // Each file in a process of its own.
            for (int i = 0; i < int(std::size(large)); ++i) {
                if (!only.isEmpty() && only != QLatin1String(large[i].kind.name))
                    continue;
                for (const bool cold : {true, false}) {
                    QProcess child;
                    child.setProcessChannelMode(QProcess::ForwardedChannels);
                    QStringList childArgs{u"--memory"_s, u"--entry"_s, QString::number(i)};
                    if (scaleAt >= 0)
                        childArgs << u"--scale"_s << QString::number(scale);
                    if (cold)
                        childArgs << u"--cold"_s;
                    child.start(QCoreApplication::applicationFilePath(), childArgs);
                    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                        ++failed;
                }
            }
            if (failed)
                std::printf("%d files did not end with the result they should\n", failed);
            return failed ? 1 : 0;
        }
        const int index = args.value(entryAt + 1).toInt();
        if (index < 0 || index >= int(std::size(large)))
            return 2;
        const Kind &kind = large[index].kind;
        const QString folder = dir.filePath(QLatin1String(kind.name));
        QDir().mkpath(folder);
        const bool cold = args.contains(u"--cold"_s);
        QString warmed = u"cold"_s;
        if (!cold) {
            const QString small = kind.write(folder, large[index].warmUp);
            resetPeakMemory();
            const qint64 start = statusBytes("VmRSS:");
            if (const processing::ProcessResult r = entry.processFile(small, options); r.code != 0) {
                std::printf("%-7s the small file read first ended %d\n", kind.name, r.code);
                return 1;
            }
            warmed = u"warm (small file first: +%1 MB)"_s.arg((statusBytes("VmHWM:") - start) / 1048576.0, 0, 'f', 1);
        }
        const QString file = kind.write(folder, std::max(1, int(kind.n * scale)));
        const qint64 bytes = QFileInfo(file).size();
        views.lines.clear();
        resetPeakMemory();
        const qint64 before = statusBytes("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const processing::ProcessResult r = entry.processFile(file, options);
        const double seconds = timer.elapsed() / 1000.0;
        const qint64 peak = statusBytes("VmHWM:") - before;
        const bool beyond = bytes > processing::MaxReadoutFileBytes(processing::RecognizeFileKind(file));
        std::printf("%-7s %7d %-8s %10lld bytes  %8.3f s  peak +%7.1f MB  %5.1f bytes per byte  result %d  %s%s\n",
                    kind.name, std::max(1, int(kind.n * scale)), kind.unit, bytes, seconds, peak / 1048576.0,
                    double(peak) / double(std::max<qint64>(1, bytes)), r.code, qPrintable(warmed),
                    beyond ? "  beyond the bound of its kind: refused unread" : "");
        std::fflush(stdout);
        return r.code == (beyond ? 6 : 0) ? 0 : 1;
    }
    for (const Kind &kind : kinds) {
        if (!only.isEmpty() && only != QLatin1String(kind.name))
            continue;
        const QString folder = dir.filePath(QLatin1String(kind.name));
        QDir().mkpath(folder);
        // Seconds to process the file of that size; the first run (which creates the device) is not counted.
        auto timed = [&](int size) {
            const QString file = kind.write(folder, size);
            const qint64 bytes = QFileInfo(file).size();
            views.lines.clear();
            QElapsedTimer timer;
            timer.start();
            const processing::ProcessResult r = entry.processFile(file, options);
            const double seconds = timer.elapsed() / 1000.0;
            const bool beyond = bytes > processing::MaxReadoutFileBytes(processing::RecognizeFileKind(file));
            const int expected = beyond ? 6 : size > 0 ? kind.resultOfGrown : 0;
            if (r.code != expected) {
                std::printf("%-7s %7d %-13s result %d, expected %d\n", kind.name, size, kind.unit, r.code, expected);
                ++failed;
            }
            return std::tuple{seconds, bytes, beyond};
        };
        timed(0);
        const double t0 = std::get<0>(timed(0));
        const int n = std::max(1, int(kind.n * scale));
        std::printf("%-7s t0 %.3f s\n", kind.name, t0);
        double previous = 0;
        for (int size : {n, 2 * n, 4 * n}) {
            const auto [seconds, bytes, beyond] = timed(size);
            std::printf("%-7s %7d %-13s %8lld bytes  %8.3f s", kind.name, size, kind.unit, bytes, seconds);
            if (beyond)
                std::printf("  beyond the bound of its kind: refused unread");
            else if (previous > 0)
                std::printf("  ratio %.2f", (seconds - t0) / (previous - t0));
            std::printf("\n");
            std::fflush(stdout);
            previous = seconds;
        }
    }
    if (failed)
        std::printf("%d files did not end with the result they should\n", failed);
    return failed ? 1 : 0;
}
