// bench_processing: writes RDT files of a year of hourly interval records (8760 per device) with their daily
// and monthly archives for 20 devices with the read-out's RDT writer, processes them into a fresh copy of the
// template database (embedded engine) and prints the rows stored per second (archive rows and interval
// increments). In the same run it inserts the same rows into the same tables of a second fresh copy with one
// prepared INSERT per row in one transaction (the increments computed here from the records), prints that rate
// and the ratio of the two, and compares every stored row of the two databases value by value. Then it processes
// a file of N interval sections of one record each and a file of one section of the same N records, and prints
// both times and their ratio.
//
//   bench_processing [--devices N] [--records N] [--sections N]
#include "../BenchProcessing.h"
#include "../BenchRdtFile.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "common/Win1251.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/LocalTimeZone.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"
#include "support/TemplateDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Row
{
    int gl;
    QDateTime at;
    double vr, vs, p, t;
};

// The records of one device: hourly interval rows, daily rows at 06:00, monthly rows on the first of a month.
struct DeviceRows
{
    qint64 devNum;
    QList<Row> interval, daily, monthly;
};

DeviceRows makeRows(qint64 devNum, int records)
{
    DeviceRows d{devNum, {}, {}, {}};
    const QDateTime start(QDate(2022, 1, 1), QTime(0, 0));
    for (int i = 0; i < records; ++i) {
        const QDateTime at = start.addSecs(3600LL * i);
        const Row r{i + 1, at, 1000.0 + 1.5 * i, 900.0 + 1.4 * i, 1.0 + (i % 7) * 0.01, 278.15 + (i % 24) * 0.1};
        d.interval << r;
        if (at.time() == QTime(6, 0))
            d.daily << Row{int(d.daily.size()) + 1, at, r.vr, r.vs, r.p, r.t};
        if (at.date().day() == 1 && at.time() == QTime(6, 0))
            d.monthly << Row{int(d.monthly.size()) + 1, at, r.vr, r.vs, r.p, r.t};
    }
    return d;
}

QString stamp(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd,hh:mm:ss"_s);
}

const QString kIntervalHeader = u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)"
                                u"(0007:0A21)(0035:0161)(0034:0161)"_s;

QString recordLine(const Row &r)
{
    return u"(%1)(%1)(%2)(%3)(%4)(0x8104)(0)()(%5)(%6)"_s.arg(r.gl)
        .arg(stamp(r.at))
        .arg(r.vr, 0, 'f', 3)
        .arg(r.vs, 0, 'f', 3)
        .arg(r.p, 0, 'f', 4)
        .arg(r.t, 0, 'f', 2);
}

bench::RdtSection deviceDataSection(qint64 devNum)
{
    return {u"[Device data]"_s,
            {u"1:180.0("_s + QString::number(devNum) + u')', u"1:181.0(EK270)"_s, u"1:400.0(2023-04-15,10:14:58)"_s,
             u"4:3302.0(m3)"_s, u"2:3302.0(m3)"_s, u"7:3310.0(bar)"_s, u"6:3310.0(C)"_s},
            u"*[Corrector Archive]"_s};
}

QString writeRdt(const QString &folder, const DeviceRows &d)
{
    auto records = [&](const QList<Row> &rows) {
        QStringList lines{kIntervalHeader};
        for (const Row &r : rows)
            lines << recordLine(r);
        return lines;
    };
    QStringList mon1{u"(0001:0400)(0004:0302)(0004:0300)(0002:0302)(0002:0300)"_s};
    QStringList mon2{u"(0001:0400)(0020:0161)(0016:0161)"_s};
    for (const Row &r : d.monthly) {
        mon1 << u"(%1)(%2)(0)(%3)(0)"_s.arg(stamp(r.at)).arg(r.vr, 0, 'f', 3).arg(r.vs, 0, 'f', 3);
        mon2 << u"(%1)(%2)(%3)"_s.arg(stamp(r.at)).arg(r.p, 0, 'f', 4).arg(r.t, 0, 'f', 2);
    }
    return bench::writeRdtFile(
        folder, u"230415_101502123_"_s + QString::number(d.devNum),
        {deviceDataSection(d.devNum),
         {u"[Archive3]"_s, records(d.interval), {}},
         {u"[Archive7]"_s, records(d.daily), {}},
         {u"[Archive1]"_s, mon1, {}},
         {u"[Archive2]"_s, mon2, {}}});
}

// The interval rows of `d` as one section each (`split`) or all in one section.
QString writeIntervalSections(const QString &folder, const DeviceRows &d, bool split)
{
    QList<bench::RdtSection> sections{deviceDataSection(d.devNum)};
    if (split) {
        for (const Row &r : d.interval)
            sections.append({u"[Archive3]"_s, {kIntervalHeader, recordLine(r)}, {}});
    } else {
        QStringList lines{kIntervalHeader};
        for (const Row &r : d.interval)
            lines << recordLine(r);
        sections.append({u"[Archive3]"_s, lines, {}});
    }
    return bench::writeRdtFile(folder, u"230415_101502123_"_s + QString::number(d.devNum), sections);
}

bool openDb(common::FirebirdDatabase &db, const QString &file)
{
    return common::OpenInterbaseDatabase(db, file, u"SYSDBA"_s,
                                         qEnvironmentVariable("QUORVEL_DB_PASSWORD", u"masterkey"_s));
}

// The interval increments of the records as the processing derives them: one row per record after the first of
// its device, the differences of the volumes to the record before it and its pressure and temperature.
QList<QVariantList> expectedIncrements(const QList<DeviceRows> &devices)
{
    QList<QVariantList> rows;
    for (const DeviceRows &d : devices)
        for (qsizetype i = 1; i < d.interval.size(); ++i) {
            const Row &pre = d.interval.at(i - 1), &r = d.interval.at(i);
            rows << QVariantList{r.at, d.devNum, 1, r.vr - pre.vr, r.vs - pre.vs, r.p, r.t - 273.15, 0, 0, 0, 0};
        }
    return rows;
}

// Every row of the tables in both databases, compared value by value in key order; the rows compared, or -1
// with the first differences printed.
qint64 compareStoredRows(common::FirebirdDatabase &a, common::FirebirdDatabase &b)
{
    struct Table
    {
        const char *name, *columns, *order;
    };
    static const Table kTables[] = {
        {"Int260", "DevNum, FlowNum, DevDate, VolStTot, VolRTot, Temp, Pres, StAe, StSys, StVr, StVs, StP, StT, "
                   "Kcorrect, Kcompress, GlNum, ArcNum", "DevNum, FlowNum, DevDate, GlNum, ArcNum"},
        {"DailyValues", "DevNum, FlowNum, DevDate, VolStTot, VolRTot, Temp, Pres, StAe, StSys, StVr, StVs, StP, StT, "
                        "Kcorrect, Kcompress, GlNum, ArcNum", "DevNum, FlowNum, DevDate, GlNum, ArcNum"},
        {"MonValues", "DevNum, FlowNum, MonDate, VComm, VAdj, VStandComm, VStandUndist, PAver, TAver",
         "DevNum, FlowNum, MonDate"},
        {"IntVal", "DevNum, FlowNum, DevDate, V, N, P, T, VErr, NErr, PErr, TErr, CheckSum", "DevNum, FlowNum, DevDate"},
    };
    auto same = [](const QVariant &x, const QVariant &y) {
        if (x.isNull() || y.isNull())
            return x.isNull() == y.isNull();
        if (x.typeId() == QMetaType::Double || y.typeId() == QMetaType::Double)
            return std::abs(x.toDouble() - y.toDouble()) <= 1e-9 * std::max(1.0, std::abs(y.toDouble()));
        return x.toString().trimmed() == y.toString().trimmed();
    };
    qint64 compared = 0;
    int differences = 0;
    for (const Table &t : kTables) {
        const QString sql = u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(QLatin1String(t.columns), QLatin1String(t.name),
                                                                   QLatin1String(t.order));
        common::IBQuery qa(&a), qb(&b);
        qa.setSql(sql);
        qb.setSql(sql);
        qa.open();
        qb.open();
        for (; !qa.eof() || !qb.eof(); qa.next(), qb.next(), ++compared) {
            if (qa.eof() != qb.eof()) {
                std::printf("  %s: %s holds more rows\n", t.name, qa.eof() ? "the plain database" : "the processing");
                ++differences;
                break;
            }
            for (int c = 0; c < qa.fieldCount(); ++c)
                if (!same(qa.value(c), qb.value(c)) && ++differences <= 10)
                    std::printf("  %s row %lld, %s: %s, expected %s\n", t.name, compared, qPrintable(qa.fieldName(c)),
                                qPrintable(qa.value(c).toString()), qPrintable(qb.value(c).toString()));
        }
        qa.close();
        qb.close();
    }
    return differences ? -1 : compared;
}

// One prepared INSERT per row of Int260, DailyValues, MonValues and IntVal, all in one transaction.
qint64 insertPlain(const QString &dbFile, const QList<DeviceRows> &devices, const QList<QVariantList> &increments)
{
    common::FirebirdDatabase db;
    if (!openDb(db, dbFile))
        return -1;
    const QString rowColumns = u"(DevNum, FlowNum, DevDate, VolStTot, VolRTot, Temp, Pres, StAe, StSys, StVr, StVs, "
                               u"StP, StT, Kcorrect, Kcompress, GlNum, ArcNum) VALUES (:p1, 1, :p2, :p3, :p4, :p5, "
                               u":p6, '0x8104', 0, 0, 0, 0, 0, 0, 0, :p7, :p8)"_s;
    common::IBQuery interval(&db), daily(&db), monthly(&db), intval(&db);
    intval.setSql(u"INSERT INTO IntVal (DEVDATE, DEVNUM, FLOWNUM, V, N, P, T, VERR, NERR, PERR, TERR, CHECKSUM) VALUES "
                  u"(:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, 7777777)"_s);
    interval.setSql(u"INSERT INTO Int260 "_s + rowColumns);
    daily.setSql(u"INSERT INTO DailyValues "_s + rowColumns);
    monthly.setSql(u"INSERT INTO MonValues (DEVNUM, FLOWNUM, MONDATE, VCOMM, VADJ, VSTANDCOMM, VSTANDUNDIST, "
                   u"PAVER, TAVER) VALUES (:p1, 1, :p2, :p3, 0, :p4, 0, :p5, :p6)"_s);
    qint64 rows = 0;
    common::Restart_Transaction(db);
    for (const DeviceRows &d : devices) {
        for (auto [query, list] : {std::pair{&interval, &d.interval}, std::pair{&daily, &d.daily}}) {
            for (const Row &r : *list) {
                common::TransmitParamsToQuery(*query, QVariantList{d.devNum, r.at, r.vs, r.vr, r.t - 273.15, r.p,
                                                                   r.gl, r.gl});
                query->execute();
                ++rows;
            }
        }
        for (const Row &r : d.monthly) {
            common::TransmitParamsToQuery(monthly, QVariantList{d.devNum, r.at, r.vr, r.vs, r.p, r.t - 273.15});
            monthly.execute();
            ++rows;
        }
    }
    for (const QVariantList &r : increments) {
        common::TransmitParamsToQuery(intval, r);
        intval.execute();
        ++rows;
    }
    common::Commit_Transaction(db);
    return rows;
}

}  // namespace

int main(int argc, char **argv)
{
    platform::pinLocalTimeZone();  // as the programs do
    platform::prepareFirebirdEnvironment(platform::executableFolder());  // the programs' engine (SuperClassic)
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int deviceCount = option(u"--devices"_s, 20);
    const int records = option(u"--records"_s, 8760);
    const int sectionRecords = option(u"--sections"_s, 3000);

    QTemporaryDir dir;
    const QString procDb = dir.filePath(u"processed.fdb"_s), plainDb = dir.filePath(u"plain.fdb"_s);
    try {
        testsupport::copyTemplateDatabase(procDb);
        testsupport::copyTemplateDatabase(plainDb);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_processing: %s\n", e.what());
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    QList<DeviceRows> devices;
    QStringList files;
    QDir().mkpath(dir.filePath(u"arc"_s));
    for (int k = 0; k < deviceCount; ++k) {
        devices << makeRows(10000001 + k, records);
        files << writeRdt(dir.filePath(u"arc"_s), devices.last());
    }
    std::printf("files: %d RDT files, %lld interval records per device, written in %.1f s\n", deviceCount,
                qint64(records), timer.elapsed() / 1000.0);

    common::FirebirdDatabase host;
    if (!openDb(host, procDb))
        return 2;
    bench::BenchProcessing setup(host, processing::RegisterLibraryReaders, dir.filePath(u"PrcLog/"_s));
    processing::ProcessingEntry &entry = setup.entry;
    processing::HeadlessProcessingViews &views = setup.views;
    const processing::ProcessOptions &options = setup.options;
    qint64 stored = 0;
    entry.settings().onRowStored = [&] { ++stored; };

    timer.restart();
    int failed = 0;
    for (const QString &file : files) {
        views.lines.clear();
        if (!entry.processFile(file, options).ok)
            ++failed;
    }
    const double procSeconds = timer.elapsed() / 1000.0;
    const QList<QVariantList> increments = expectedIncrements(devices);
    // Every row the processing stored counts: the archive rows and the interval increments.
    const qint64 storedIncrements =
        common::GetQueryAloneFieldValue(host, u"SELECT COUNT(*) FROM IntVal"_s, QVariantList{}, 0).toLongLong();
    const double procRate = (stored + storedIncrements) / procSeconds;
    std::printf("processing: %lld archive rows + %lld interval increments in %.1f s: %.0f rows/s%s\n", stored,
                storedIncrements, procSeconds, procRate, failed ? " (some files failed)" : "");

    timer.restart();
    const qint64 plainRows = insertPlain(plainDb, devices, increments);
    const double plainSeconds = timer.elapsed() / 1000.0;
    const double plainRate = plainRows / plainSeconds;
    std::printf("prepared INSERT per row, one transaction: %lld rows in %.1f s: %.0f rows/s\n", plainRows,
                plainSeconds, plainRate);
    std::printf("ratio processing / plain inserts: %.2f (target at least 0.7)\n", procRate / plainRate);
    common::FirebirdDatabase plain;
    const qint64 compared = openDb(plain, plainDb) ? compareStoredRows(host, plain) : -1;
    if (compared < 0)
        ++failed;
    std::printf("stored rows compared with the plain database: %s\n",
                compared < 0 ? "DIFFERENCES" : qPrintable(u"%1 rows, all equal"_s.arg(compared)));
    plain.close();

    if (sectionRecords > 0) {
        QDir().mkpath(dir.filePath(u"sections"_s));
        const QString split = writeIntervalSections(dir.filePath(u"sections"_s), makeRows(20000001, sectionRecords), true);
        const QString whole = writeIntervalSections(dir.filePath(u"sections"_s), makeRows(20000002, sectionRecords), false);
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            views.lines.clear();
            timer.restart();
            if (!entry.processFile(k == 0 ? split : whole, options).ok)
                ++failed;
            seconds[k] = timer.elapsed() / 1000.0;
        }
        std::printf("%d one-record sections: %.2f s; one section of %d records: %.2f s; ratio %.2f%s\n",
                    sectionRecords, seconds[0], sectionRecords, seconds[1], seconds[0] / std::max(seconds[1], 0.001),
                    failed ? " (some files failed)" : "");
    }
    return failed ? 1 : 0;
}
