/*
 * Puts the legacy-database functions to the test on SQLite files built by StandIn, and at the end
 * on a real Jet 4 file converted from one. A test first writes its file, lets the writing
 * connection close, then opens the file through TLegacyConnection and checks the answers.
 * ConnectToQuorvelmdb opens a file as Access, read-only and limited to plain selects;
 * ConnectToMSSQLdb opens the same kind of file as a server that can be written and filtered in
 * SQL. Several tests depend on that contrast, so the choice of connect function matters as much as
 * the data.
 */
#include "LegacyFixtures.h"
#include "TransferFixture.h"

#include "transfer/AccessConversion.h"
#include "transfer/LegacyDatabase.h"

#include <QFile>
#include <QProcess>

namespace quorvel::transfer::test {

class LegacyDatabaseTest : public TransferTest
{
protected:
    // The StandIn is local, so its connection is closed before the path reaches the caller. The
    // tables are made with plain CREATE TABLE, so within one test a name can be used once; a
    // second file needs another name.
    QString standIn(Layout layout, const QString &name = QStringLiteral("old.mdb"))
    {
        const QString path = dir.filePath(name);
        StandIn s(path);
        s.createLayout(layout);
        return path;
    }
};

TEST_F(LegacyDatabaseTest, SchemaQuestionsOnAnAccessStandIn)
{
    // V330 has neither a VERSIES table nor a Kind column in Cust, and the negative checks below
    // depend on both being absent.
    const QString file = standIn(Layout::V330);
    TLegacyConnection c;
    ASSERT_TRUE(ConnectToQuorvelmdb(c, file));
    EXPECT_TRUE(IsJetConnection(c));
    EXPECT_FALSE(IsSQLOLEDBConnection(c));
    EXPECT_TRUE(c.plainSelectsOnly());
    QStringList names;
    GetADOTableNames(names, c);
    // Sorted without regard to case; sqlite_sequence (a system table) left out.
    EXPECT_EQ(names, (QStringList{"ActValues", "Audit", "Cust", "DailyValues", "Devices", "Int260", "IntVal", "Locks",
                                  "MonValues", "ParamArc", "SysStat"}));
    // The lower-case name must find IntVal: table lookup disregards case.
    EXPECT_TRUE(ADOTableExists(QStringLiteral("intval"), c));
    EXPECT_FALSE(ADOTableExists(QStringLiteral("VERSIES"), c));
    EXPECT_TRUE(ADOFieldExists(QStringLiteral("IntVal"), QStringLiteral("ChanNum"), c));
    EXPECT_FALSE(ADOFieldExists(QStringLiteral("Cust"), QStringLiteral("Kind"), c));
    // Field lists keep the order of the columns in CREATE TABLE, joined by a comma and a space,
    // unlike the table names, which are sorted.
    EXPECT_EQ(GetADOFieldList(c, QStringLiteral("IntVal")), QStringLiteral("ID, ChanNum, DevDate, DevVal, DevErr"));
    EXPECT_EQ(GetADOFieldListWithoutID(c, QStringLiteral("IntVal")), QStringLiteral("ChanNum, DevDate, DevVal, DevErr"));
    EXPECT_EQ(GetADOFieldListWithout(c, QStringLiteral("IntVal"), QStringLiteral("DevVal")),
              QStringLiteral("ID, ChanNum, DevDate, DevErr"));
    EXPECT_EQ(GetADOTableFieldCount(QStringLiteral("IntVal"), c), 5);
    // The file is only read.
    EXPECT_THROW(c.execute(QStringLiteral("DELETE FROM IntVal")), LegacyError);
    // The answer for a file without VERSIES is the text "old", not an error.
    EXPECT_EQ(GetMDBVersionFromConnection(c), QStringLiteral("old"));
}

TEST_F(LegacyDatabaseTest, VersionsAndJetLiterals)
{
    // A missing file gives the text "error" here, while ConnectToQuorvelmdb throws for the same
    // path at the end of this test. Callers must therefore compare the text in one case and catch
    // in the other.
    EXPECT_EQ(GetQuorvelMDBver(dir.filePath(QStringLiteral("missing.mdb"))), QStringLiteral("error"));
    EXPECT_EQ(GetQuorvelMDBver(standIn(Layout::V330, QStringLiteral("a.mdb"))), QStringLiteral("old"));
    EXPECT_EQ(GetQuorvelMDBver(standIn(Layout::V400, QStringLiteral("b.mdb"))), QStringLiteral("400"));
    EXPECT_EQ(GetQuorvelMDBver(standIn(Layout::V45, QStringLiteral("c.mdb"))), QStringLiteral("4.5.0.0"));
    EXPECT_EQ(DateTimeToJetLiteral(at(1901, 1, 1)), QStringLiteral("#01/01/1901 00:00:00#"));
    // The month stands before the day: 31 December 2020 becomes 12/31/2020. The first of January
    // above could not tell the two orders apart.
    EXPECT_EQ(DateTimeToJetLiteral(at(2020, 12, 31, 23, 5, 9)), QStringLiteral("#12/31/2020 23:05:09#"));
    TLegacyConnection c;
    EXPECT_THROW(ConnectToQuorvelmdb(c, dir.filePath(QStringLiteral("missing.mdb"))), LegacyError);
}

// The count takes the exact moments, the copy whole days; read-only files are counted in code, a SQL
// Server (stand-in) by its own WHERE clause.
TEST_F(LegacyDatabaseTest, CountTakesExactMomentsWhileTheCopyWidensToWholeDays)
{
    const QString source = standIn(Layout::V330, QStringLiteral("server.db"));
    {
        StandIn s(source);
        int id = 1;
        // Around the period 05:00 to 12:00 on 1 January, the exact count takes 06:00 and 12:00,
        // both ends included, giving 2. Widened to the whole day it also takes 00:00:00 and
        // 23:59:59, giving 4. The last two moments lie one second outside that day on either side
        // and must stay out of both.
        for (const QDateTime &t : {at(2020, 1, 1, 0, 0, 0), at(2020, 1, 1, 6), at(2020, 1, 1, 12), at(2020, 1, 1, 23, 59, 59),
                                   at(2020, 1, 2, 0, 0, 0), at(2019, 12, 31, 23, 59, 59)})
            s.insert(QStringLiteral("IntVal"), QStringLiteral("ID, ChanNum, DevDate, DevVal, DevErr"), {id++, 7, t, 1.5, 0});
    }
    const QString target = standIn(Layout::V330, QStringLiteral("target.db"));
    // One file is opened both ways, so counting in code and counting by WHERE must agree on the
    // same rows.
    for (bool server : {false, true}) {
        SCOPED_TRACE(server);
        TLegacyConnection c;
        if (server)
            ASSERT_TRUE(ConnectToMSSQLdb(c, source));
        else
            ASSERT_TRUE(ConnectToQuorvelmdb(c, source));
        EXPECT_EQ(c.plainSelectsOnly(), !server);
        EXPECT_EQ(GetADORecordCount(c, QStringLiteral("IntVal"), {}, at(2020, 1, 1, 5), at(2020, 1, 1, 12), QStringLiteral("DevDate")), 2);
        // Without a date column and dates the period is not applied, and all six rows count.
        EXPECT_EQ(GetADORecordCount(c, QStringLiteral("IntVal"), {}, {}, {}, {}), 6);
        // The last argument names a column to leave out. With ID gone, DevDate is at index 1,
        // which the check of the first row relies on.
        const LegacyRows day = ReadADOTableRows(c, QStringLiteral("IntVal"), at(2020, 1, 1, 5), at(2020, 1, 1, 12),
                                                QStringLiteral("DevDate"), QStringLiteral("ID"));
        EXPECT_EQ(day.columns, (QStringList{"ChanNum", "DevDate", "DevVal", "DevErr"}));
        EXPECT_EQ(day.rows.size(), 4);
        EXPECT_EQ(day.rows.front().at(1).toDateTime(), at(2020, 1, 1));
    }
    {
        TLegacyConnection from;
        TLegacyConnection into;
        ASSERT_TRUE(ConnectToQuorvelmdb(from, source));
        // The target has to be opened as a server, because an Access connection refuses writes.
        ASSERT_TRUE(ConnectToMSSQLdb(into, target));
        EXPECT_EQ(MigrateTableFromADO2ADO(*dm, from, into, QStringLiteral("IntVal"), at(2020, 1, 1, 5), at(2020, 1, 1, 12),
                                          QStringLiteral("DevDate"), QStringLiteral("ID"), QStringLiteral("IntVal")),
                  4);
        // The key column is left to the target: the copies have none.
        EXPECT_EQ(GetADORecordCount(into, QStringLiteral("IntVal"), {QStringLiteral("ID IS NULL AND ChanNum = :p1"), {7}}, {}, {}, {}), 4);
        // The Access connection throws on this condition instead of ignoring it, which would have
        // returned a wrong count.
        EXPECT_THROW(GetADORecordCount(from, QStringLiteral("IntVal"), {QStringLiteral("ID IS NULL"), {}}, {}, {}, {}), LegacyError);
    }
}

TEST_F(LegacyDatabaseTest, ServerTextsThatCouldChangeTheConnectionAreRefusedAndAnUnreachableServerGivesFalse)
{
    TLegacyConnection c;
    // The texts hold a semicolon, a brace, nothing at all, or a port that is not a number.
    // openSqlServer throws for them, and ConnectToMSSQLdb turns the same refusal into false.
    for (const char *server : {"host;Driver={x}", "a}b", "{a", "", "127.0.0.1,port"}) {
        SCOPED_TRACE(server);
        EXPECT_THROW(c.openSqlServer(QString::fromLatin1(server)), LegacyError);
        EXPECT_FALSE(ConnectToMSSQLdb(c, QString::fromLatin1(server)));
    }
    // Port 1 of the loopback refuses at once.
    EXPECT_FALSE(ConnectToMSSQLdb(c, QStringLiteral("127.0.0.1,1")));
    // After all the failed attempts the connection object must still report itself closed.
    EXPECT_FALSE(c.connected());
}

// A Jet 4 file through the MDBTools driver; a zero-filled file opens with no table and counts as unreadable.
TEST_F(LegacyDatabaseTest, AnAccessFileIsReadThroughTheOdbcDriver)
{
    const QString source = standIn(Layout::V400, QStringLiteral("v400.db"));
    // The temporary StandIn dies at the end of this statement, which closes the SQLite file before
    // jetwriter, a separate process, reads it. The Cyrillic name checks that text survives the
    // conversion and the driver.
    StandIn(source).insert(QStringLiteral("Cust"), QStringLiteral("CustNum, Name"), {7, QStringLiteral("Абонент")});
    const QString mdb = writeJet(source, dir.filePath(QStringLiteral("v400.mdb")));
    QProcess tool;
    // An independent tool lists the tables first, one name per line, so a fault in the written
    // file shows up before the driver is involved.
    tool.start(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), mdb});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QStringList expected{"ActValues", "Audit", "Cust", "DailyValues", "Devices", "Int260", "IntVal", "Locks",
                               "MonValues", "ParamArc", "SysStat", "VERSIES"};
    QStringList listed = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The tool's order is not relied on; sorting without regard to case gives the order that
    // GetADOTableNames is expected to return.
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, expected);

    TLegacyConnection c;
    ASSERT_TRUE(ConnectToQuorvelmdb(c, mdb));
    EXPECT_TRUE(IsJetConnection(c));
    EXPECT_TRUE(c.plainSelectsOnly());
    QStringList names;
    GetADOTableNames(names, c);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(GetADOFieldListWithoutID(c, QStringLiteral("IntVal")),
              QStringLiteral("DevDate, Devnum, V, N, P, T, VErr, NErr, PErr, TErr, CheckSum"));
    EXPECT_EQ(GetQueryAloneFieldValue(c, QStringLiteral("SELECT * FROM Cust"), QStringLiteral("Name"), {}).toString(),
              QStringLiteral("Абонент"));
    EXPECT_EQ(GetMDBVersionFromConnection(c), QStringLiteral("400"));
    EXPECT_THROW(c.execute(QStringLiteral("DELETE FROM Cust")), LegacyError);
    c.close();

    const QString zeros = dir.filePath(QStringLiteral("zeros.mdb"));
    QFile f(zeros);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, '\0'));
    // Closing flushes the zeros to disk, so the conversion sees all 8192 bytes and not an empty
    // file.
    f.close();
    // An unreadable source yields an empty result rather than an exception, and the checks below
    // confirm that the source stays in place and no .tf file is left behind.
    EXPECT_TRUE(UpgradeMDBAndConvert2TF(*dm, zeros, dir.path(), true).isEmpty());
    EXPECT_TRUE(QFile::exists(zeros));  // nothing trashed
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tf")}).isEmpty());
}

}  // namespace quorvel::transfer::test
