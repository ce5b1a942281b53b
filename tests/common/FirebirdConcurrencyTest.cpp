#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "common/FirebirdCreate.h"
#include "common/FirebirdUtils.h"

using namespace quorvel::common;

// Two dbprobe processes and this test write one local database file at the same time through the embedded
// engine (the private Firebird root runs it in SuperClassic mode; FIREBIRD and FIREBIRD_LOCK are inherited).
TEST(FirebirdConcurrency, TwoProcessesAndThisOneShareOneLocalDatabaseFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shared.fdb");
    createFirebirdDatabase(file, "SYSDBA", "masterkey");
    FirebirdDatabase db;
    ASSERT_TRUE(OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey"));
    ExecIBQueryInTransaction(db, "create table PROBE (TAG varchar(10), N integer)");

    const int rows = 150;
    const QString probe = QCoreApplication::applicationDirPath() + "/dbprobe";
    // The children leave the client library's known leaks to the suite's suppressions, as this test does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef QUORVEL_LSAN_OPTIONS
    env.insert("ASAN_OPTIONS", QUORVEL_ASAN_OPTIONS);
    env.insert("LSAN_OPTIONS", QUORVEL_LSAN_OPTIONS);
#endif
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString tag : {"A", "B"}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProcessEnvironment(env);
        p->start(probe, {file, tag, QString::number(rows)});
        ASSERT_TRUE(p->waitForStarted(10000)) << probe.toStdString();
        children.push_back(std::move(p));
    }
    // This process writes while the children do, its connection open the whole time.
    for (int n = 1; n <= rows; ++n)
        ExecIBQueryInTransaction(db, "insert into PROBE (TAG, N) values ('T', :p1)", n);
    for (auto &p : children) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const QString tag : {"A", "B", "T"})
        EXPECT_EQ(GetQueryAloneFieldValue(db, "select count(distinct N) from PROBE where TAG = :p1", tag, 0), rows)
            << tag.toStdString();
}
