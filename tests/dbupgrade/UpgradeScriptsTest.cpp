/*
 * Runs upgrade scripts against a real Firebird database and checks what they leave behind: the
 * schema, the version read back, the kept errors, the log lines and the waits. The fixture opens
 * its own connection and hands it to an UpgradeRun, whose log and wait hook it records. A script
 * run closes that connection, waits, executes and opens it again, so the tests look at both the
 * database and the connection state afterwards. The last test reads the version directly, without
 * a script.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/DbVersion.h"
#include "common/FirebirdUtils.h"
#include "dbupgrade/UpgradeLog.h"
#include "dbupgrade/UpgradeScripts.h"
#include "support/ProgramFolder.h"
#include "RecordingLogView.h"
#include "support/TemplateDatabase.h"

#include <optional>

using namespace quorvel::dbupgrade;
using quorvel::common::FirebirdDatabase;

namespace {

using LinesLog = quorvel::testsupport::RecordingLogView;

class UpgradeScriptsTest : public quorvel::testsupport::DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_app.emplace();
        ASSERT_TRUE(m_app->installShippedIni());
        // The base fixture's connection has to go first, otherwise the script would not have the
        // file to itself once m_db is closed.
        db().close();
        ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(m_db, dbPath(), QStringLiteral("SYSDBA"),
                                                           QStringLiteral("masterkey")));
        run.database = &m_db;
        run.processLog = &log;
        // Records the requested pause instead of sleeping, so a test can tell from the list
        // whether a script run got as far as closing the database.
        run.wait = [this](int ms) {
            waits << ms;
            EXPECT_FALSE(m_db.connected());  // the script has the file to itself
        };
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the connection, then the program folder, then the base fixture.
        m_db.close();
        m_app.reset();
        DatabaseTest::TearDown();
    }

    bool tableExists(const QString &name)
    {
        return quorvel::common::TableExists(name, m_db);
    }

    FirebirdDatabase m_db;
    std::optional<quorvel::testsupport::TempAppFolder> m_app;
    UpgradeRun run;
    LinesLog log;
    QList<int> waits;
};

}  // namespace

TEST_F(UpgradeScriptsTest, NamedScriptRunsOnTheClosedConnectionAndReadsTheVersionAgain)
{
    quorvel::common::ExecIBQuery(m_db, QStringLiteral("DROP TABLE LOCKS"));
    quorvel::common::ExecIBQuery(m_db, QStringLiteral("UPDATE VERSIES SET VERSNUM = '0.9.9'"));
    // A marker that differs from the stored 0.9.9, so the later check proves the version was read
    // again.
    run.currentVersion = QStringLiteral("?");
    RunScriptResource(run, QStringLiteral("Создание таблицы замков"), QStringLiteral("CREATE_LOCKS"));
    EXPECT_TRUE(m_db.connected());
    EXPECT_TRUE(tableExists(QStringLiteral("LOCKS")));  // the pending drop was committed by the close
    EXPECT_EQ(run.currentVersion, QStringLiteral("0.9.9"));
    EXPECT_EQ(waits, QList<int>{2000});
    EXPECT_TRUE(run.scriptErrors.isEmpty());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Создание таблицы замков$"))
                    .match(log.lines[0])
                    .hasMatch())
        << log.lines[0].toStdString();
}

TEST_F(UpgradeScriptsTest, FailingScriptIsKeptAsAnErrorAndTheRunGoesOn)
{
    // LOCKS exists: the creation script fails at its first statement and changes nothing.
    RunNamedScript(run, QStringLiteral("CREATE_LOCKS"));
    ASSERT_EQ(run.scriptErrors.size(), 1);
    EXPECT_EQ(run.scriptErrors[0].detail().index, 0);
    EXPECT_TRUE(m_db.connected());
    EXPECT_EQ(run.currentVersion, QStringLiteral("1.0.0"));

    // The first statement spans two list entries and ends at the semicolon, so the lines must be
    // joined before they are executed.
    RunScriptLines(run, {QStringLiteral("ALTER TABLE ERRCODES"), QStringLiteral("ALTER SHORTERR SET NOT NULL;"),
                         QStringLiteral("COMMIT WORK;")});
    // Still the one error from CREATE_LOCKS: the second script added none and did not clear the
    // list.
    EXPECT_EQ(run.scriptErrors.size(), 1);
    EXPECT_EQ(quorvel::common::GetQueryAloneFieldValue(
                  m_db,
                  QStringLiteral("SELECT RDB$NULL_FLAG FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'SHORTERR' "
                                 "AND RDB$RELATION_NAME = 'ERRCODES'"),
                  {}, 0)
                  .toInt(),
              1);
}

TEST_F(UpgradeScriptsTest, UnknownScriptNameThrowsWithTheConnectionOpenAgain)
{
    EXPECT_THROW(RunNamedScript(run, QStringLiteral("CREATE_NOTHING")), std::runtime_error);
    EXPECT_TRUE(m_db.connected());
    EXPECT_EQ(waits, QList<int>{2000});
    // Without a script name only the log line is written; the unchanged waits show that the
    // database was not closed for it.
    RunScriptResource(run, QStringLiteral("only a line"));
    EXPECT_EQ(waits, QList<int>{2000});
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(UpgradeScriptsTest, VersionThroughTheDatabaseComponent)
{
    using quorvel::common::GetQuorvelDBversionByIBX;
    EXPECT_EQ(GetQuorvelDBversionByIBX(m_db), QStringLiteral("1.0.0"));
    // An empty version table gives "?", while a missing table or a closed connection gives "old".
    quorvel::common::ExecIBQueryInTransaction(m_db, QStringLiteral("DELETE FROM VERSIES"));
    EXPECT_EQ(GetQuorvelDBversionByIBX(m_db), QStringLiteral("?"));
    quorvel::common::ExecIBQueryInTransaction(m_db, QStringLiteral("DROP TABLE VERSIES"));
    EXPECT_EQ(GetQuorvelDBversionByIBX(m_db), QStringLiteral("old"));
    m_db.close();
    EXPECT_EQ(GetQuorvelDBversionByIBX(m_db), QStringLiteral("old"));
}
