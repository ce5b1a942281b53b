/*
 * Runs processing-cli as a separate process, because a run that is killed half way would otherwise
 * take the test down with it. Two copies of the template database get the same readings: one
 * through a killed run and a rerun, the other through a single clean run. The tables are then read
 * back as text and compared whole.
 */
#include "RdtFixture.h"

#include <QProcess>

namespace {

const QString kCli = QStringLiteral(QUORVEL_BIN_DIR "/processing-cli");

// Rows of the archive tables in key order, one text per row.
QStringList tableRows(const QString &dbFile)
{
    FirebirdDatabase db;
    EXPECT_TRUE(OpenInterbaseDatabase(db, dbFile, "SYSDBA", "masterkey"));
    QStringList rows;
    // Each query sorts by its keys, so two databases compare equal even when their rows were
    // stored in a different order.
    const char *const queries[] = {
        "SELECT DevNum, FlowNum, DevDate, GlNum, ArcNum, VolRTot, VolStTot, Pres, Temp, StAe FROM Int260 "
        "ORDER BY DevNum, FlowNum, DevDate, GlNum",
        "SELECT DevNum, FlowNum, DevDate, V, N, P, T, VErr FROM IntVal ORDER BY DevNum, FlowNum, DevDate",
        "SELECT DevNum, GlNum, ArcNum, DevDate, SysEvent FROM SysStat ORDER BY DevNum, GlNum, ArcNum, DevDate",
        "SELECT DevNum, FlowNum, Type FROM Devices ORDER BY DevNum, FlowNum",
    };
    for (const char *sql : queries) {
        IBQuery q(&db);
        q.setSql(QString::fromLatin1(sql));
        q.open();
        while (!q.eof()) {
            QStringList values;
            for (int i = 0; i < q.fieldCount(); ++i)
                values << q.value(i).toString();
            rows << values.join(u';');
            q.next();
        }
    }
    Commit_Transaction(db);
    return rows;
}

// The code means something only when status is NormalExit; after a crash it must not be relied on.
struct CliRun
{
    QProcess::ExitStatus status;
    int code;
    QString out;
};

CliRun runCli(const QStringList &args)
{
    QProcess p;
#ifdef QUORVEL_LSAN_OPTIONS
    // The client library's own leaks are suppressed in the program as in the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LSAN_OPTIONS"_s, QStringLiteral(QUORVEL_LSAN_OPTIONS));
    p.setProcessEnvironment(env);
#endif
    p.start(kCli, args);
    // A run gets five minutes. The check is not fatal, so the result is still returned and its
    // output can show in the caller's messages.
    EXPECT_TRUE(p.waitForFinished(300000)) << p.errorString().toStdString();
    return {p.exitStatus(), p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

}  // namespace

// A run killed in the middle of a section leaves only whole sections and the raw file; the next run stores
// exactly what one clean run stores.
TEST(ProcessingCliTest, KilledRunLeavesWholeSectionsAndARerunEqualsACleanRun)
{
    QTemporaryDir dir;
    QStringList records{u"(0001:01F8)(0007:0A20)(0001:0400)(0004:0302)(0002:0302)(0007:0A22)(0002:0100)(0035:0161)"
                        u"(0034:0161)"_s};
    const QDateTime start(QDate(2023, 4, 1), QTime(0, 0));
    // 80 hourly records with counters that rise by 2: the last, i = 79, is 2023-04-04 07:00 with
    // 1158 and 1058.
    for (int i = 0; i < 80; ++i)
        records << u"(%1)(%1)(%2)(%3)(%4)(0x8104)(0)(1.01)(283.15)"_s.arg(i + 1)
                       .arg(start.addSecs(3600LL * i).toString(u"yyyy-MM-dd,hh:mm:ss"_s))
                       .arg(1000 + 2 * i)
                       .arg(900 + 2 * i);
    const QStringList events{u"(0001:01F8)(0004:0A20)(0001:0400)(0004:0A22)"_s,
                             u"(500)(1)(2023-04-02,06:00:00)(0x8103)"_s, u"(501)(2)(2023-04-02,07:00:00)(0x8105)"_s};
    // Writes the same content under the same file name into the given folder, so that the runs
    // differ in nothing but the folder.
    const auto rdt = [&](const QString &folder) {
        QDir().mkpath(folder);
        return RdtWriter(folder, u"230415_101502123_12345678.rdt"_s)
            .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK270"_s, kUnits), kGroup)
            .section(u"[Archive3]"_s, records)
            .section(u"[Archive4]"_s, events)
            .finish();
    };
    const QString killedDb = dir.filePath(u"killed.fdb"_s), cleanDb = dir.filePath(u"clean.fdb"_s);
    quorvel::testsupport::copyTemplateDatabase(killedDb);
    quorvel::testsupport::copyTemplateDatabase(cleanDb);

    const QString file = rdt(dir.filePath(u"a"_s));
    // Row 40 lies inside the 80 interval records, so the process dies with that section begun but
    // not committed.
    const CliRun killed = runCli({u"--db"_s, killedDb, u"--kill-after-rows"_s, u"40"_s, file});
    EXPECT_EQ(killed.status, QProcess::CrashExit) << killed.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    const QStringList afterKill = tableRows(killedDb);
    EXPECT_EQ(afterKill.filter(u";0x8104"_s).size(), 0);  // the interval section was rolled back whole

    // The same raw file goes in again without the kill option; its survival above is what makes
    // this possible.
    const CliRun rerun = runCli({u"--db"_s, killedDb, file});
    EXPECT_EQ(rerun.status, QProcess::NormalExit);
    EXPECT_EQ(rerun.code, 0) << rerun.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    const CliRun clean = runCli({u"--db"_s, cleanDb, rdt(dir.filePath(u"b"_s))});
    EXPECT_EQ(clean.code, 0) << clean.out.toStdString();
    const QStringList cleanRows = tableRows(cleanDb);
    // The status 0x8104 marks the interval records alone, as the events carry 0x8103 and 0x8105,
    // so the filter counts exactly the 80 written.
    EXPECT_EQ(cleanRows.filter(u";0x8104"_s).size(), 80);
    EXPECT_EQ(tableRows(killedDb), cleanRows);
}
