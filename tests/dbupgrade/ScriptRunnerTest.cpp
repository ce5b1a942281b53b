/*
 * Checks the path of an SQL script from bytes to executed statements: decodeScriptText() picks the
 * encoding, splitScript() cuts the text into statements with a kind, a line and an argument, and
 * the runner executes them. The split and decode tests need no database. The runner tests execute
 * scripts over a separate connection and read the result through the fixture's own, so they see
 * what the runner has committed. They cover stopping at the first error, going on after errors,
 * and the two forms of login.
 */
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

#include "dbupgrade/ScriptRunner.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::dbupgrade;
using quorvel::testsupport::DatabaseTest;

namespace {

// A script and the statements it should give, compared by kind and text.
struct SplitCase {
    // Shown in the trace of a failing case.
    const char *name;
    const char *script;
    // In script order; an empty list means that the script has nothing to execute.
    std::vector<std::pair<ScriptStatement::Kind, const char *>> expected;
};

// The expected text has no terminator and no blanks around it. Comments before a statement are
// dropped, while those inside it stay. The terminator is not looked for in strings, quoted names
// or comments. SET GENERATOR changes data and is plain Sql, unlike SET NAMES, which is a Setting.
const SplitCase kSplitCases[] = {
    {"plain", "SELECT 1 FROM RDB$DATABASE;\n  SELECT 2 FROM RDB$DATABASE ;",
     {{ScriptStatement::Sql, "SELECT 1 FROM RDB$DATABASE"}, {ScriptStatement::Sql, "SELECT 2 FROM RDB$DATABASE"}}},
    {"terminators in comments and strings",
     "-- lead; comment\nINSERT INTO T VALUES ('a;b', 'it''s;', \"X;Y\") /* in; */ ;\n/* c;\n d; */ x;",
     {{ScriptStatement::Sql, "INSERT INTO T VALUES ('a;b', 'it''s;', \"X;Y\") /* in; */"},
      {ScriptStatement::Sql, "x"}}},
    {"set term around a procedure",
     "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  x = 1;\n  y = ';^';\nEND^\nSET TERM ; ^\nz;",
     {{ScriptStatement::SetTerm, "SET TERM ^"},
      {ScriptStatement::Sql, "CREATE PROCEDURE P AS\nBEGIN\n  x = 1;\n  y = ';^';\nEND"},
      {ScriptStatement::SetTerm, "SET TERM ;"},
      {ScriptStatement::Sql, "z"}}},
    {"transaction and settings commands",
     "COMMIT WORK;\ncommit;\nRollback Work;\nSET SQL DIALECT 3;\nSET NAMES WIN1251;\nSET GENERATOR G TO 5;",
     {{ScriptStatement::Commit, "COMMIT WORK"},
      {ScriptStatement::Commit, "commit"},
      {ScriptStatement::Rollback, "Rollback Work"},
      {ScriptStatement::Setting, "SET SQL DIALECT 3"},
      {ScriptStatement::Setting, "SET NAMES WIN1251"},
      {ScriptStatement::Sql, "SET GENERATOR G TO 5"}}},
    {"last statement without terminator, empty statements", "a;;\n;\nb  \n",
     {{ScriptStatement::Sql, "a"}, {ScriptStatement::Sql, "b"}}},
    {"only comments", "-- nothing\n/* at all */\n", {}},
};

}  // namespace

TEST(ScriptSplit, Cases)
{
    for (const SplitCase &c : kSplitCases) {
        SCOPED_TRACE(c.name);
        const QList<ScriptStatement> got = splitScript(QString::fromUtf8(c.script));
        // Stops the test on a wrong count, as the loop below indexes got by the expected size.
        ASSERT_EQ(got.size(), qsizetype(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.expected[i].first) << i;
            EXPECT_EQ(got[i].text.toStdString(), c.expected[i].second);
        }
    }
}

// Lines count from 1, and a statement has the line where its own text starts, past blank lines and
// comments. Here "a" is on 1, SET TERM on 4 after the note on 3, "b" on 5 with its terminator on
// 6, and "c" on 7.
TEST(ScriptSplit, LineNumbersAndSetTermArgument)
{
    const auto got = splitScript(QStringLiteral("a;\n\n-- note\nSET TERM !! ;\nb\n!!\nc!!"));
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].line, 1);
    EXPECT_EQ(got[1].line, 4);
    // For SET TERM the argument is the new terminator, which may be longer than one character.
    EXPECT_EQ(got[1].argument, QStringLiteral("!!"));
    EXPECT_EQ(got[2].line, 5);
    EXPECT_EQ(got[2].text, QStringLiteral("b"));
    EXPECT_EQ(got[3].line, 7);
    EXPECT_EQ(got[3].text, QStringLiteral("c"));
}

// The three scripts end inside a string, a quoted name and a block comment.
TEST(ScriptSplit, UnterminatedTextIsRejected)
{
    for (const char *script : {"INSERT INTO T VALUES ('abc);", "SELECT \"X FROM T;", "a; /* open comment"}) {
        SCOPED_TRACE(script);
        EXPECT_THROW(splitScript(QString::fromUtf8(script)), ScriptError);
    }
}

// The sample characters take one byte each in Windows-1251 and two or three in UTF-8 for the
// Cyrillic letters and the number sign, so a wrong choice of encoding would not give the text
// back.
TEST(ScriptDecode, BomMeansUtf8ElseWindows1251)
{
    const QString text = QStringLiteral("INSERT INTO T VALUES ('Неразобранные №1 Ёё');");
    QStringEncoder cp1251("windows-1251");
    const QByteArray ansi = cp1251.encode(text);
    ASSERT_FALSE(cp1251.hasError());
    EXPECT_EQ(decodeScriptText(ansi), text);
    // The text has to come back without the mark; left in, it would become part of the first
    // statement.
    EXPECT_EQ(decodeScriptText(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), text);
}

// Runs scripts by file path and looks at the outcome through db().
class ScriptRunnerTest : public DatabaseTest {
protected:
    // Runs a script on the test database over a connection of its own.
    ScriptRunResult run(const QString &script, bool ignoreErrors = false)
    {
        return ExecuteIBScript(dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), ignoreErrors,
                               script);
    }

    // Gives the first field of the first row. On a failed query or an empty result it gives the
    // error text in angle brackets, so a failed comparison shows the reason.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return QVariant(QStringLiteral("<%1>").arg(q.lastError().text()));
        return q.value(0);
    }

    // Looks for the exact stored name, so an unquoted table has to be given in upper case. A
    // failed query also gives false.
    bool tableExists(const QString &name)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"));
        q.addBindValue(name);
        return q.exec() && q.next();
    }
};

// The trigger's comment and the inserted strings hold both terminators and comment signs, which
// must neither end a statement nor be cut out.
TEST_F(ScriptRunnerTest, SetTermProceduresTriggersAndCommitWork)
{
    const ScriptRunResult r = run(QStringLiteral(
        "CREATE GENERATOR GEN_T1;\n"
        "CREATE TABLE T1 (ID INTEGER NOT NULL, NOTE VARCHAR(40));\n"
        "COMMIT WORK;\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T1_BI FOR T1 ACTIVE BEFORE INSERT POSITION 0 AS\n"
        "BEGIN\n"
        "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_T1, 1); -- a comment; with terminators^\n"
        "END^\n"
        "CREATE OR ALTER PROCEDURE DOUBLED (A INTEGER) RETURNS (B INTEGER) AS\n"
        "BEGIN\n"
        "  B = :A * 2;\n"
        "  SUSPEND;\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT WORK;\n"
        "INSERT INTO T1 (NOTE) VALUES ('x;y ^ /* not a comment */');\n"
        "INSERT INTO T1 (NOTE) VALUES ('-- nor this');\n"
        "COMMIT WORK;\n"));
    EXPECT_TRUE(r.errors.isEmpty());
    // Six SQL statements and three commits; the two SET TERM lines are not counted.
    EXPECT_EQ(r.executed, 9);
    EXPECT_EQ(scalar(QStringLiteral("SELECT B FROM DOUBLED(21)")).toInt(), 42);
    // Both inserts leave ID out, so the trigger took 1 and 2 from the generator.
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(ID) FROM T1")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOTE FROM T1 WHERE ID = 1")).toString(),
              QStringLiteral("x;y ^ /* not a comment */"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOTE FROM T1 WHERE ID = 2")).toString(), QStringLiteral("-- nor this"));
}

constexpr const char *kThirdFails =
    "CREATE TABLE T2 (ID INTEGER);\n"
    "INSERT INTO T2 VALUES (1);\n"
    "INSERT INTO NO_SUCH_TABLE VALUES (1);\n"
    "CREATE TABLE T3 (ID INTEGER);\n";

TEST_F(ScriptRunnerTest, ThirdStatementFailsKeepsFirstTwoAndStops)
{
    try {
        run(QString::fromUtf8(kThirdFails));
        FAIL() << "no error raised";
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.detail().index, 2);
        EXPECT_EQ(e.detail().line, 3);
        EXPECT_EQ(e.detail().statement, QStringLiteral("INSERT INTO NO_SUCH_TABLE VALUES (1)"));
        EXPECT_TRUE(e.detail().message.contains(QStringLiteral("NO_SUCH_TABLE"))) << e.what();
    }
    // The insert before the error was committed, not rolled back with the failing statement.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM T2")).toInt(), 1);
    EXPECT_FALSE(tableExists(QStringLiteral("T3")));
}

// Uses the runner class directly to see its error callback. With errors ignored, a failure is
// reported and the next statement still runs.
TEST_F(ScriptRunnerTest, IgnoringErrorsReportsEachFailureAndGoesOn)
{
    // The inner block makes the runner go before the connection is removed by name below.
    QSqlDatabase own = QSqlDatabase::cloneDatabase(connectionName(), QStringLiteral("runner-own"));
    {
        ASSERT_TRUE(own.open());
        TIBScriptIgnoringErrors runner(own);
        runner.IgnoreErrors = true;
        QList<int> seen;
        runner.OnError = [&](const ScriptStatementError &e) { seen << e.index; };
        runner.setScript(QString::fromUtf8(kThirdFails) +
                         // A duplicate breaks the unique index only when its creation is committed.
                         QStringLiteral("INSERT INTO T3 VALUES (7);\nINSERT INTO T3 VALUES (7);\n"
                                        "CREATE UNIQUE INDEX T3_UX ON T3 (ID);\n"
                                        "INSERT INTO T3 VALUES (8);\n"));
        runner.validate();
        const ScriptRunResult r = runner.execute();
        // Index 2 is the missing table and 6 the unique index, refused because T3 already holds 7
        // twice.
        EXPECT_EQ(seen, (QList<int>{2, 6}));
        ASSERT_EQ(r.errors.size(), 2);
        EXPECT_EQ(r.errors[1].line, 7);
        // Eight statements less the two failures.
        EXPECT_EQ(r.executed, 6);
        own.close();
    }
    // Releases the last handle, since removeDatabase() expects the connection to be no longer in
    // use.
    own = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("runner-own"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM T2")).toInt(), 1);
    // Twice 7 and the 8 inserted after the failed index.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM T3")).toInt(), 3);
}

// Sends the same text in both encodings and expects equal stored values, so the encoding of a
// script file does not affect the data.
TEST_F(ScriptRunnerTest, BomAndWindows1251ScriptsStoreTheSameText)
{
    const QString text = QStringLiteral("Неразобранные №1 Ёё");
    const QString script = QStringLiteral("INSERT INTO LOGBASE (TMPNAME, LOGNAME) VALUES ('%1', '%2');");
    QStringEncoder cp1251("windows-1251");
    run(decodeScriptText(cp1251.encode(script.arg(QStringLiteral("ansi"), text))));
    run(decodeScriptText(QByteArray("\xEF\xBB\xBF") + script.arg(QStringLiteral("utf8"), text).toUtf8()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LOGNAME FROM LOGBASE WHERE TMPNAME = 'ansi'")).toString(), text);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LOGNAME FROM LOGBASE WHERE TMPNAME = 'utf8'")).toString(), text);
    // Stored single-byte in the WIN1251 column.
    EXPECT_EQ(scalar(QStringLiteral("SELECT OCTET_LENGTH(LOGNAME) FROM LOGBASE WHERE TMPNAME = 'utf8'")).toInt(),
              text.size());
}

TEST_F(ScriptRunnerTest, MissingDatabaseFileIsReportedWithItsName)
{
    // The apostrophe is there to test the quoting in the message, where it has to appear doubled.
    const QString missing = tempPath(QStringLiteral("it's-missing.fdb"));
    try {
        ExecuteIBScript(missing, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), false,
                        QStringLiteral("SELECT 1 FROM RDB$DATABASE;"));
        FAIL() << "no error raised";
    } catch (const ScriptError &e) {
        QString quoted = missing;
        quoted.replace(u'\'', QStringLiteral("''"));
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("ExecuteIBScript error: source DB file does not exist - '%1'").arg(quoted));
    }
}

// The login is read from an ini file, which has to be installed in the program folder before the
// call.
TEST_F(ScriptRunnerTest, IniLoginRunsWithTheLocalLoginAndStopsAtTheFirstError)
{
    quorvel::testsupport::TempAppFolder app;
    ASSERT_TRUE(app.installShippedIni());
    EXPECT_THROW(ExecuteIBScriptWithIniLogin(dbPath(), QStringLiteral("INSERT INTO LOCKS VALUES (1, 'a');\n"
                                                                      "INSERT INTO LOCKS VALUES (1, 'a');\n"
                                                                      "INSERT INTO LOCKS VALUES (2, 'b');\n")),
                 ScriptError);
    // LOCKS has the key (LOCK,CASET): the first row is kept, the second repeats it and fails, and
    // the row with 2 is never reached.
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(\"LOCK\") FROM LOCKS")).toString(), QStringLiteral("1"));
}
