/*
 * Runs the upgrade's table steps on real database files and compares the catalogue and the rows
 * before and after. A test opens a database, damages it or turns it back to an older layout with
 * plain SQL, then calls UpgradeAllTables() for all steps or UpgradeTableById() for chosen ones.
 * Both work through the shared UpgradeRun, which carries the connection, login and log and
 * collects failed steps and script errors. The catalogue is read as lines of text, so an expected
 * change is written as lines that disappear and lines that appear. Other tests cover the column
 * operation and the lookup functions that the steps rest on.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "common/FirebirdBackup.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/TableSteps.h"
#include "dbupgrade/UpgradeLog.h"
#include "RecordingLogView.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::dbupgrade;
using quorvel::common::ExecIBQueryInTransaction;
using quorvel::common::FirebirdDatabase;

namespace {

using LinesLog = quorvel::testsupport::RecordingLogView;

// The upgrade's table steps on a database file of the test's own.
class TableSteps : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Closes the connection while the folder with the database file still exists.
    void TearDown() override { m_db.close(); }

    // A copy of the template (a new database) or a database made by the creation scripts alone.
    void open(bool scriptsOnly = false)
    {
        const QString path = m_dir.filePath(QStringLiteral("steps.fdb"));
        // The template has been through the table phase already, so a run that should have
        // something to change needs the database made from the scripts alone.
        if (scriptsOnly)
            createQuorvelDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), false);
        else
            quorvel::testsupport::copyTemplateDatabase(path);
        ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(m_db, path, QStringLiteral("SYSDBA"),
                                                           QStringLiteral("masterkey")));
        // The run keeps pointers to the fixture's own connection and log, which live as long as it
        // does.
        run.database = &m_db;
        run.userName = QStringLiteral("SYSDBA");
        run.password = QStringLiteral("masterkey");
        run.processLog = &log;
        // Replaces the pause with nothing, so a step that waits does not slow the test.
        run.wait = [](int) {};
    }

    // Throws when the statement fails, so a failed preparation ends the test at once; tryExec()
    // turns the exception into false.
    void sql(const QString &statement) { ExecIBQueryInTransaction(m_db, statement); }
    bool tryExec(const QString &statement)
    {
        try {
            sql(statement);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    // Reads single-field queries, which is why queries for several columns join them with ||. If
    // the query fails, its text is put in the test failure and the list is empty.
    QStringList rows(const QString &query)
    {
        const auto lines = quorvel::common::GetQuerySingleFieldValuesAsStringList(m_db, query);
        EXPECT_TRUE(lines.has_value()) << query.toStdString();
        QStringList out = lines.value_or(QStringList());
        for (QString &l : out)
            l = l.trimmed();
        return out;
    }
    // First value, or an empty string when there is no row. A check for an empty string thus also
    // passes on a missing row.
    QString value(const QString &query) { return rows(query).value(0); }

    // Columns (type, length, not null, default, position, comment), constraints, indexes, generators,
    // triggers and procedures of the user tables, one line each.
    QSet<QString> catalogue()
    {
        // Columns of an index in key order; %1 takes the expression that names the index.
        const QString segments = QStringLiteral(
            "(SELECT LIST(TRIM(S.RDB$FIELD_NAME), ',') FROM (SELECT S2.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S2 "
            "WHERE S2.RDB$INDEX_NAME = %1 ORDER BY S2.RDB$FIELD_POSITION) S)");
        QStringList all;
        // Gives lines such as "F VIRTNODEDEVS.FLOWNUM 7 2 NN DEFAULT 1 @2": type code, length in
        // bytes, not-null flag, default and position. In SQL a null in a || chain makes the whole
        // line null, so the flag and the default are given a value first.
        all << rows(QStringLiteral(
            "SELECT 'F ' || TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE "
            "|| ' ' || F.RDB$FIELD_LENGTH || IIF(COALESCE(RF.RDB$NULL_FLAG, 0) = 1, ' NN', '') || ' ' || "
            "CAST(COALESCE(RF.RDB$DEFAULT_SOURCE, '') AS VARCHAR(200)) || ' @' || RF.RDB$FIELD_POSITION || "
            "IIF(RF.RDB$DESCRIPTION IS NULL, '', ' comment') FROM RDB$RELATION_FIELDS RF "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME WHERE R.RDB$SYSTEM_FLAG = 0"));
        // NOT NULL constraints are left out, as the column lines already show them as NN.
        all << rows(QStringLiteral("SELECT 'C ' || TRIM(RC.RDB$RELATION_NAME) || ' ' || TRIM(RC.RDB$CONSTRAINT_NAME) || "
                                   "' ' || TRIM(RC.RDB$CONSTRAINT_TYPE) || ' (' || %1 || ')' "
                                   "FROM RDB$RELATION_CONSTRAINTS RC WHERE RC.RDB$CONSTRAINT_TYPE <> 'NOT NULL'")
                        .arg(segments.arg(QStringLiteral("RC.RDB$INDEX_NAME"))));
        all << rows(QStringLiteral("SELECT 'I ' || TRIM(I.RDB$RELATION_NAME) || ' ' || TRIM(I.RDB$INDEX_NAME) || "
                                   "IIF(I.RDB$UNIQUE_FLAG = 1, ' unique', '') || ' (' || %1 || ')' "
                                   "FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0")
                        .arg(segments.arg(QStringLiteral("I.RDB$INDEX_NAME"))));
        all << rows(QStringLiteral("SELECT 'G ' || RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0"));
        all << rows(QStringLiteral("SELECT 'T ' || TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME) "
                                   "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
        all << rows(QStringLiteral("SELECT 'P ' || RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0"));
        // A column without a default leaves two blanks in its line; this reduces them to one, as
        // in "F PARAMARC.PARAMVALUE 37 20 @3".
        for (QString &line : all)
            line = line.simplified();
        // A set, so that two states can be subtracted from each other. The kind letter and the
        // names keep lines of different objects apart.
        return QSet<QString>(all.begin(), all.end());
    }

    // A QSet has no fixed order, so lines are sorted before they are joined for comparison.
    static QStringList sorted(const QSet<QString> &set)
    {
        QStringList l(set.begin(), set.end());
        l.sort();
        return l;
    }

    QTemporaryDir m_dir;
    FirebirdDatabase m_db;
    // Collects failedSteps and scriptErrors over all calls in a test, so a check sees the results
    // of earlier steps as well.
    UpgradeRun run;
    LinesLog log;
};

// Gives gtest a plain string, so a failure shows the differing lines.
std::string text(const QStringList &lines)
{
    return lines.join(u'\n').toStdString();
}

// Every table has its creation script: no step may fail.
void expectNoStepFailed(const QList<int> &failed)
{
    EXPECT_EQ(failed, QList<int>{});
}

}  // namespace

// Runs the whole phase twice on a database from the creation scripts. The first run has to make
// exactly the listed changes to the catalogue and the second none, so the steps can be repeated.
TEST_F(TableSteps, ARunOnAScriptMadeDatabaseChangesWhatTheUpdatePathAddsAndASecondRunNothing)
{
    open(true);
    // Before: a device can join a second group, and PARAMARC takes no row without its ID.
    sql(QStringLiteral("INSERT INTO X_GROUP (ID, \"MESSAGE\", \"NAME\") VALUES (1, '', 'a')"));
    sql(QStringLiteral("INSERT INTO X_GROUP (ID, \"MESSAGE\", \"NAME\") VALUES (2, '', 'b')"));
    sql(QStringLiteral("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE) VALUES (1234567, 'EK270')"));
    sql(QStringLiteral("INSERT INTO X_GROUPDEVICE (GROUPID, DEVNUM) VALUES (1, 1234567)"));
    // The unique constraint on DEVNUM alone refuses a second group for the device. The run drops
    // it, and the same insert is expected to work afterwards.
    EXPECT_FALSE(tryExec(QStringLiteral("INSERT INTO X_GROUPDEVICE (GROUPID, DEVNUM) VALUES (2, 1234567)")));
    EXPECT_FALSE(tryExec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL) VALUES (1, '2024-01-01', 'a')")));
    // A stored event whose flow the catalogue names.
    sql(QStringLiteral("INSERT INTO TABLEERROR (SOB, ERRCODE, DESCRIPTION) VALUES ('0xFFF1', 65521, 'Поток 2: проверка')"));
    // Event 65521 is the 0xFFF1 of the row above, whose description names flow 2. The stored flow
    // of -1 should therefore become 2.
    sql(QStringLiteral("INSERT INTO SYSSTAT (DEVNUM, FLOWNUM, DEVDATE, GLNUM, ARCNUM, SYSEVENT) "
                       "VALUES (1234567, -1, '2024-01-01', 1, 1, 65521)"));
    // With the dictionary empty, the count after the run comes entirely from the step that fills
    // it.
    sql(QStringLiteral("DELETE FROM PARAMDICT"));
    // Taken after the preparing inserts and right before the run, so the differences are those of
    // the run alone.
    const QSet<QString> before = catalogue();

    const QList<int> failed = UpgradeAllTables(run);
    expectNoStepFailed(failed);
    const QSet<QString> after = catalogue();

    // Lines that the first run removes. A changed object counts as one line gone and one line new.
    // VIRTNODEDEVS goes from a unique constraint to a primary key of the same name and columns, so
    // its C line changes while its index line stays the same and is missing from both lists.
    QStringList expectedGone = {
        "C VIRTNODEDEVS UNQ1_VIRTNODEDEVS UNIQUE (VIRTNODEID,DEVNUM,FLOWNUM)",
        "F VIRTNODEDEVS.FLOWNUM 7 2 DEFAULT 1 @2",
        "C X_EVENT UNQ1_X_EVENT UNIQUE (MESSAGE)",
        "I X_EVENT UNQ1_X_EVENT unique (MESSAGE)",
        "C X_COMMSERVER UNQ2_X_COMMSERVER UNIQUE (IPADDRESS)",
        "I X_COMMSERVER UNQ2_X_COMMSERVER unique (IPADDRESS)",
        "C X_GROUPDEVICE FK_X_GROUPDEVICE_1 FOREIGN KEY (GROUPID)",
        "I X_GROUPDEVICE FK_X_GROUPDEVICE_1 (GROUPID)",
        "C X_GROUPDEVICE FK_X_GROUPDEVICE_2 FOREIGN KEY (DEVNUM)",
        "I X_GROUPDEVICE FK_X_GROUPDEVICE_2 (DEVNUM)",
        "C X_GROUPDEVICE UNQ1_X_GROUPDEVICE UNIQUE (GROUPID,DEVNUM)",
        "I X_GROUPDEVICE UNQ1_X_GROUPDEVICE unique (GROUPID,DEVNUM)",
        "C X_GROUPDEVICE UNQ2_X_GROUPDEVICE UNIQUE (DEVNUM)",
        "I X_GROUPDEVICE UNQ2_X_GROUPDEVICE unique (DEVNUM)",
        "F PARAMARC.PARAMVALUE 37 20 @3",
        "F DEVICES.SWVERSION 14 4 @3",
    };
    // Lines that the first run adds. SWVERSION, for example, goes from four to six characters: "14
    // 4 @3" disappears and "14 6 @3" appears.
    QStringList expectedNew = {
        "C VIRTNODEDEVS UNQ1_VIRTNODEDEVS PRIMARY KEY (VIRTNODEID,DEVNUM,FLOWNUM)",
        "F VIRTNODEDEVS.FLOWNUM 7 2 NN DEFAULT 1 @2",
        "G PARAMARC_ID_GEN",
        "T BI_PARAMARC_ID PARAMARC",
        "C DAILYVALUES PK_DAILYVALUES PRIMARY KEY (DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE)",
        "I DAILYVALUES PK_DAILYVALUES unique (DEVNUM,FLOWNUM,GLNUM,ARCNUM,DEVDATE)",
        "F PARAMARC.PARAMVALUE 37 24 @3",
        "F DEVICES.SWVERSION 14 6 @3",
    };
    // The column comments of the FC1 journals are cleared.
    for (const QString &line : before)
        if (line.startsWith(u'F') && line.endsWith(QStringLiteral(" comment"))) {
            // A comment on a column of another table would be an unforeseen loss, so it fails here
            // by name.
            EXPECT_TRUE(line.startsWith(QStringLiteral("F MMS_FC1_"))) << line.toStdString();
            expectedGone << line;
            // Cuts the eight characters of " comment": the same column has to come back without
            // it.
            expectedNew << line.chopped(8);  // " comment"
        }
    // The fixed list has 16 lines, so this asks for at least 45 commented columns and keeps the
    // loop above from passing with nothing found.
    EXPECT_GT(expectedGone.size(), 60);
    // The Modbus family gains its generator when it is there.
    if (after.contains(QStringLiteral("G GEN_MB_EK_ARCHIVE_ID")) && !before.contains(QStringLiteral("G GEN_MB_EK_ARCHIVE_ID")))
        expectedNew << QStringLiteral("G GEN_MB_EK_ARCHIVE_ID");
    expectedGone.sort();
    expectedNew.sort();
    // Both directions are compared as complete lists, so a change that nobody listed fails the
    // test.
    EXPECT_EQ(text(sorted(before - after)), text(expectedGone));
    EXPECT_EQ(text(sorted(after - before)), text(expectedNew));

    // Procedures re-created, the channel trigger too, SYSSTAT flows derived, dictionary rows refreshed.
    EXPECT_TRUE(log.has(QStringLiteral("Создание процедуры формирования таблицы потребления")));
    EXPECT_TRUE(log.has(QStringLiteral("Обновление триггера каналов связи")));
    // The flow was taken from the text of the event's description.
    EXPECT_EQ(value(QStringLiteral("SELECT FLOWNUM FROM SYSSTAT")), QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PARAMDICT")), QStringLiteral("203"));
    // Now the second membership is stored and a parameter row gets its ID.
    EXPECT_TRUE(tryExec(QStringLiteral("INSERT INTO X_GROUPDEVICE (GROUPID, DEVNUM) VALUES (2, 1234567)")));
    EXPECT_TRUE(tryExec(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL) VALUES (1, '2024-01-01', 'a')")));
    // The insert gave no ID, so the new trigger filled it from PARAMARC_ID_GEN.
    EXPECT_FALSE(value(QStringLiteral("SELECT ID FROM PARAMARC")).isEmpty());

    // A second run leaves the catalogue as the first left it.
    log.lines.clear();
    // Running the same steps again must find their work done: no step fails, and the two
    // differences below are empty.
    expectNoStepFailed(UpgradeAllTables(run));
    const QSet<QString> second = catalogue();
    EXPECT_EQ(text(sorted(second - after)), "");
    EXPECT_EQ(text(sorted(after - second)), "");
}

// Takes away tables that the repair block relies on. The block fails as a whole and is recorded as
// a script error, while the steps go on and create the tables again.
TEST_F(TableSteps, WithoutTheGroupTableTheRepairBlockFailsWholeAndThePhaseRunsOn)
{
    open();
    sql(QStringLiteral("DROP TABLE X_GROUPDEVICE"));
    sql(QStringLiteral("DROP TABLE X_GROUP"));
    // Serves as a mark: the repair block would clear this comment, so its survival shows that
    // nothing of the failed block was kept.
    sql(QStringLiteral("COMMENT ON COLUMN MMS_FC1_ASTR_ARC.P IS 'Absolute pressure'"));
    // A minimal progress receiver that only remembers the last position set.
    struct Steps : quorvel::common::ProgressSink {
        int at = 0;
        int minimum() const override { return 0; }
        int maximum() const override { return 100; }
        int position() const override { return at; }
        void setPosition(int p) override { at = p; }
    } progress;
    expectNoStepFailed(UpgradeAllTables(run, &progress));
    // One position per step id, both ends of the range included, so steps whose table was missing
    // are counted too.
    EXPECT_EQ(progress.at, kLastTableStep - kFirstTableStep + 1);
    // The first 13 characters are enough to tell that the earliest script error is the block.
    EXPECT_EQ(run.scriptErrors.first().detail().statement.left(13), QStringLiteral("EXECUTE BLOCK"));
    // The comment is still there, so the block did not take effect in part.
    EXPECT_EQ(value(QStringLiteral("SELECT CAST(RDB$DESCRIPTION AS VARCHAR(50)) FROM RDB$RELATION_FIELDS "
                                   "WHERE RDB$RELATION_NAME = 'MMS_FC1_ASTR_ARC' AND RDB$FIELD_NAME = 'P'")),
              QStringLiteral("Absolute pressure"));
    // The missing tables are named in the log, created again, and no step failed over them.
    EXPECT_TRUE(log.has(QStringLiteral("Таблица не найдена: X_GROUP")));
    EXPECT_TRUE(log.has(QStringLiteral("Создание таблицы групп приборов")));
    EXPECT_TRUE(log.has(QStringLiteral("Создание таблицы группы приборов опроса")));
    EXPECT_TRUE(quorvel::common::TableExists(QStringLiteral("X_GROUPDEVICE"), m_db));
    // The failed block is found in scriptErrors and does not mark this step as failed.
    EXPECT_FALSE(run.failedSteps.contains(8055));
    EXPECT_FALSE(log.hasStart(QStringLiteral("Таблица не найдена: ERROR!")));
}

// Rebuilds four tables with the narrower or missing columns of an older layout, gives them keys
// and rows, and runs the steps concerned. The columns have to reach their present type and place,
// with the keys back and the rows unchanged.
TEST_F(TableSteps, OlderLayoutsWithIntegerDeviceNumbersKeepTheirRows)
{
    open();
    // The procedures hold the tables; the steps of their ids bring them back.
    for (const char *p : {"FC1_CONSUME_ARCHIVE", "LIS200_ERROR_JOURNAL", "INTERVAL_ARCHIVE", "CHANNEL_ERRORS",
                          "GET_INTVAL_ROW"})
        sql(QStringLiteral("DROP PROCEDURE %1").arg(QLatin1String(p)));
    // A table as its creation script makes it, with the changes of an older layout.
    auto older = [&](const char *table, const QList<std::pair<QString, QString>> &changes) {
        // Starts from the present script, so the older table differs from the current one in the
        // named changes alone.
        const QString script = schemaScriptText(QStringLiteral("CREATE_") + QLatin1String(table));
        // Takes the text from CREATE TABLE to the first line that begins with a closing bracket.
        // Statements that follow in the script, such as added keys, are left out, so the test adds
        // the keys it needs itself.
        const QRegularExpression create(QStringLiteral("CREATE TABLE .*?\\n\\)"),
                                        QRegularExpression::DotMatchesEverythingOption);
        QString statement = create.match(script).captured(0);
        for (const auto &[from, to] : changes) {
            // If a script changes and a pattern no longer fits, the replacement would do nothing
            // and the table would not be old at all; this stops with the pattern instead.
            ASSERT_TRUE(statement.contains(QRegularExpression(from))) << from.toStdString();
            statement.replace(QRegularExpression(from), to);
        }
        sql(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        sql(statement);
    };
    // The group catches the blanks between name and type, and \1 puts them back, so the pattern
    // does not depend on how the script is aligned.
    const QString bigintKey = QStringLiteral("DEVNUM( +)BIGINT NOT NULL");
    // DEVNUM becomes INTEGER and TELEMETRY is removed along with the comma before it, which keeps
    // the statement valid.
    older("DEVICES", {{bigintKey, QStringLiteral("DEVNUM\\1INTEGER NOT NULL")},
                      {QStringLiteral(",\\s*TELEMETRY\\s+VARCHAR\\(200\\)"), QString()}});
    sql(QStringLiteral("ALTER TABLE DEVICES ADD CONSTRAINT PK_DEVICES PRIMARY KEY (DEVNUM, FLOWNUM)"));
    sql(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", SWVERSION, UNITP) VALUES (1234567, 1, 'EK270', '2.1', 'bar')"));
    sql(QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, \"TYPE\", SWVERSION, UNITP) VALUES (1234567, 2, 'EK270', '2.1', 'bar')"));
    older("INTVAL", {{bigintKey, QStringLiteral("DEVNUM\\1INTEGER NOT NULL")}});
    sql(QStringLiteral("ALTER TABLE INTVAL ADD CONSTRAINT PK_INTVAL PRIMARY KEY (DEVNUM, FLOWNUM, DEVDATE)"));
    sql(QStringLiteral("INSERT INTO INTVAL (DEVDATE, DEVNUM, FLOWNUM, V, ID) VALUES ('2024-01-01 10:00', 1234567, 1, 2.5, 1)"));
    // Without FLOWNUM the step has to add the column in second place and give the stored row the
    // default flow 1.
    older("DAILYVALUES", {{QStringLiteral("\\s*FLOWNUM\\s+SMALLINT DEFAULT 1 NOT NULL,"), QString()}});
    sql(QStringLiteral("INSERT INTO DAILYVALUES (DEVNUM, DEVDATE, GLNUM, ARCNUM, ID) VALUES (1234567, '2024-01-01 10:00', 5, 1, 1)"));
    // The membership table goes first and is made again after X_DEVICE, with an INTEGER DEVNUM, so
    // that its foreign key fits the older type of the key it refers to.
    sql(QStringLiteral("DROP TABLE X_GROUPDEVICE"));
    older("X_DEVICE", {{bigintKey, QStringLiteral("DEVNUM\\1INTEGER NOT NULL")},
                       {QStringLiteral("RINT2( +)INTEGER"), QStringLiteral("RINT2\\1SMALLINT")}});
    sql(QStringLiteral("ALTER TABLE X_DEVICE ADD CONSTRAINT PK_X_DEVICE PRIMARY KEY (DEVNUM)"));
    sql(QStringLiteral("CREATE TABLE X_GROUPDEVICE (GROUPID INTEGER NOT NULL, DEVNUM INTEGER NOT NULL)"));
    sql(QStringLiteral("ALTER TABLE X_GROUPDEVICE ADD CONSTRAINT FK_X_GROUPDEVICE_2 FOREIGN KEY (DEVNUM) "
                       "REFERENCES X_DEVICE (DEVNUM)"));
    sql(QStringLiteral("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, RINT2) VALUES (7654321, 'EK260', 9)"));
    sql(QStringLiteral("INSERT INTO X_GROUP (ID, \"MESSAGE\") VALUES (1, '')"));
    sql(QStringLiteral("INSERT INTO X_GROUPDEVICE VALUES (1, 7654321)"));

    // Whether the table is missing is asked right before its step, so it reflects what the steps
    // before it have done.
    for (int id : {8034, 8035, 8038, 8057, 8103, 8104, 8105, 8106, 8123, 8129, 8130}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(UpgradeTableById(run, id, TableIsMissing(m_db, TableNameById(id))));
    }
    EXPECT_TRUE(run.failedSteps.isEmpty()) << log.lines.join(u'\n').toStdString();

    // Type, not-null flag and (0-based) position of a column; the type of a constraint.
    auto column = [&](const char *table, const char *field) {
        // For instance "16 1 0" is a BIGINT that is not null and stands first. A missing column
        // gives an empty string.
        return value(QStringLiteral("SELECT F.RDB$FIELD_TYPE || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) || ' ' || "
                                    "RF.RDB$FIELD_POSITION FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                                    "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '%1' "
                                    "AND RF.RDB$FIELD_NAME = '%2'")
                         .arg(QLatin1String(table), QLatin1String(field)));
    };
    // Gives an empty string if there is no constraint of this name, so a key that was not restored
    // fails the comparison.
    auto key = [&](const char *name) {
        return value(QStringLiteral("SELECT RDB$CONSTRAINT_TYPE FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = '%1'")
                         .arg(QLatin1String(name)));
    };
    EXPECT_EQ(column("DEVICES", "DEVNUM"), QStringLiteral("16 1 0"));
    EXPECT_EQ(column("DEVICES", "SWVERSION"), QStringLiteral("14 0 3"));
    // TELEMETRY was added by the step; its type and null flag are compared, but not its position.
    EXPECT_EQ(column("DEVICES", "TELEMETRY").left(5), QStringLiteral("37 0 "));
    EXPECT_EQ(key("PK_DEVICES"), QStringLiteral("PRIMARY KEY"));
    // The type of the key was checked above; this checks that its columns came back in the same
    // order.
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(RDB$FIELD_NAME), ',') FROM (SELECT RDB$FIELD_NAME FROM "
                                   "RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = 'PK_DEVICES' ORDER BY RDB$FIELD_POSITION)")),
              QStringLiteral("DEVNUM,FLOWNUM"));
    EXPECT_EQ(value(QStringLiteral("SELECT RDB$FIELD_LENGTH FROM RDB$FIELDS F JOIN RDB$RELATION_FIELDS RF ON "
                                   "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'DEVICES' "
                                   "AND RF.RDB$FIELD_NAME = 'SWVERSION'")),
              QStringLiteral("6"));
    // Both flows of the device are still there. SWVERSION is trimmed because the wider CHAR column
    // pads it with blanks.
    EXPECT_EQ(rows(QStringLiteral("SELECT DEVNUM || ' ' || FLOWNUM || ' ' || \"TYPE\" || ' ' || TRIM(SWVERSION) || ' ' || UNITP "
                                  "FROM DEVICES ORDER BY FLOWNUM")),
              (QStringList{"1234567 1 EK270 2.1 bar", "1234567 2 EK270 2.1 bar"}));

    EXPECT_EQ(column("INTVAL", "DEVNUM"), QStringLiteral("16 1 1"));
    EXPECT_EQ(key("PK_INTVAL"), QStringLiteral("PRIMARY KEY"));
    // The cast fixes the number of decimals, as a DOUBLE turned to text would show many more.
    EXPECT_EQ(value(QStringLiteral("SELECT DEVNUM || ' ' || CAST(V AS NUMERIC(5, 1)) FROM INTVAL")),
              QStringLiteral("1234567 2.5"));

    EXPECT_EQ(column("DAILYVALUES", "FLOWNUM"), QStringLiteral("7 1 1"));
    EXPECT_EQ(key("PK_DAILYVALUES"), QStringLiteral("PRIMARY KEY"));
    EXPECT_EQ(value(QStringLiteral("SELECT DEVNUM || ' ' || FLOWNUM || ' ' || GLNUM FROM DAILYVALUES")),
              QStringLiteral("1234567 1 5"));

    EXPECT_EQ(column("X_DEVICE", "DEVNUM"), QStringLiteral("16 1 0"));
    // RINT2 was SMALLINT in the older table; it is INTEGER now and still in its place, with the
    // stored 9 kept, as the row check further down shows.
    EXPECT_EQ(column("X_DEVICE", "RINT2"), QStringLiteral("8 0 10"));
    EXPECT_EQ(key("PK_X_DEVICE"), QStringLiteral("PRIMARY KEY"));
    // The constraint script ran; the membership table's INTEGER number cannot take the key yet, its own step
    // widens it and leaves it without constraints.
    EXPECT_TRUE(std::any_of(run.scriptErrors.begin(), run.scriptErrors.end(), [](const ScriptError &e) {
        return e.message().startsWith(QStringLiteral("X_GROUPDEVICE_ADD_CONSTRAIN: "));
    }));
    // Runs after X_DEVICE has its BIGINT key, and widens the column that refers to it.
    EXPECT_TRUE(UpgradeTableById(run, 8059, false));
    EXPECT_EQ(column("X_GROUPDEVICE", "DEVNUM"), QStringLiteral("16 1 1"));
    // The foreign key made above is gone as well and is not put back.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = 'X_GROUPDEVICE' "
                                   "AND RDB$CONSTRAINT_TYPE <> 'NOT NULL'")),
              QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT GROUPID || ' ' || DEVNUM FROM X_GROUPDEVICE")), QStringLiteral("1 7654321"));
    // The insert gave neither FREQUENCY nor LIVE, so 2 and Y are the defaults, which the rebuilt
    // row has kept.
    EXPECT_EQ(value(QStringLiteral("SELECT DEVNUM || ' ' || DEVTYPE || ' ' || RINT2 || ' ' || FREQUENCY || ' ' || LIVE "
                                   "FROM X_DEVICE")),
              QStringLiteral("7654321 EK260 9 2 Y"));
    // Five procedures were dropped at the start; the full count shows that the steps created them
    // again.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0")), QStringLiteral("7"));
}

// Makes a step fail halfway, after it has dropped the primary key, and checks that the key, the
// row and a message in the log are there afterwards.
TEST_F(TableSteps, AFailingOperationIsLoggedAndTheDroppedKeyComesBack)
{
    open();
    sql(QStringLiteral("DROP TABLE PARAMARC"));
    // PARAMVALUE is a text BLOB here, a type that Firebird does not alter to VARCHAR.
    sql(QStringLiteral("CREATE TABLE PARAMARC (DEVNUM BIGINT NOT NULL, PARAMDATE TIMESTAMP NOT NULL, "
                       "PARAMLABEL VARCHAR(20) NOT NULL, PARAMVALUE BLOB SUB_TYPE TEXT, PARAMUNIT VARCHAR(10), ID INTEGER)"));
    sql(QStringLiteral("ALTER TABLE PARAMARC ADD CONSTRAINT PK_PARAMARC PRIMARY KEY (DEVNUM, PARAMDATE, PARAMLABEL)"));
    sql(QStringLiteral("INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE) VALUES (1, '2024-01-01', 'a', 'x')"));

    // The step drops the key, then cannot turn the BLOB into VARCHAR(24).
    EXPECT_FALSE(UpgradeTableById(run, 8042, false));
    // The failure shows in the result, in this list and in the log, and no exception reaches the
    // caller.
    EXPECT_EQ(run.failedSteps, QList<int>{8042});
    EXPECT_TRUE(log.hasStart(QStringLiteral("Ошибка шага 8042 (PARAMARC): "))) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT RDB$CONSTRAINT_TYPE FROM RDB$RELATION_CONSTRAINTS "
                                   "WHERE RDB$CONSTRAINT_NAME = 'PK_PARAMARC'")),
              QStringLiteral("PRIMARY KEY"));
    // The failed step has not cost the table its row.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PARAMARC")), QStringLiteral("1"));
}

// Applies one column wish after another to the same table, which already holds a row, and checks
// both the definition and the stored values.
TEST_F(TableSteps, ColumnOperationAddsWidensAndKeepsTypes)
{
    open();
    sql(QStringLiteral("CREATE TABLE SCRATCH (A VARCHAR(16), B CHAR(4), C INTEGER, K INTEGER NOT NULL)"));
    // C is left null on purpose: a column with a null cannot simply be made NOT NULL.
    sql(QStringLiteral("INSERT INTO SCRATCH (A, B, C, K) VALUES ('abc', 'ab', NULL, 1)"));
    struct Case {
        // Column name, type, length, default and not-null flag, in this order.
        ColumnWish wish;
        const char *expected;  // type length not-null default
    };
    // Lengths are in bytes, so an INTEGER shows 4 and a SMALLINT 2 although the wish gives 0. The
    // CHAR wish for A leaves the column as it is, since VARCHAR(16) already holds 16 characters.
    // The default given for C fills the null but is not stored as a column default, while the
    // added columns D, E and F do keep theirs.
    const Case cases[] = {
        {{"A", ftChar, 16, {}, false}, "37 16 0"},                                 // long enough: keeps VARCHAR
        {{"B", ftChar, 10, {}, false}, "14 10 0"},                                 // widened
        {{"C", ftInteger, 0, "0", true}, "8 4 1"},                      // nulls take the default, then not null
        {{"K", ftInteger, 0, {}, false}, "8 4 0"},                                    // not-null flag dropped
        {{"D", ftSmallint, 0, "2", true}, "7 2 1 DEFAULT 2"},            // added
        {{"E", ftYesNo, 0, "Y", true}, "14 1 1 DEFAULT 'Y'"},            // domain, quoted default
        {{"F", ftVarchar, 30, "Модемный", false}, "37 30 0 DEFAULT 'Модемный'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wish.column.toStdString());
        AlterTableStructure(run, QStringLiteral("SCRATCH"), c.wish);
        EXPECT_EQ(value(QStringLiteral("SELECT F.RDB$FIELD_TYPE || ' ' || F.RDB$FIELD_LENGTH || ' ' || "
                                       "COALESCE(RF.RDB$NULL_FLAG, 0) || ' ' || "
                                       "CAST(COALESCE(RF.RDB$DEFAULT_SOURCE, '') AS VARCHAR(100)) "
                                       "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                       "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'SCRATCH' AND "
                                       "RF.RDB$FIELD_NAME = '%1'")
                            .arg(c.wish.column)),
                  QString::fromUtf8(c.expected));
    }
    // B has become CHAR(10), so 'ab' is followed by eight blanks. C went from null to 0, and the
    // added D and E show their defaults in the row that was there before.
    EXPECT_EQ(value(QStringLiteral("SELECT A || '|' || B || '|' || C || '|' || D || '|' || E FROM SCRATCH")),
              QStringLiteral("abc|ab        |0|2|Y"));
    // The type code alone could not tell the domain from a plain CHAR(1).
    EXPECT_EQ(value(QStringLiteral("SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'E'")),
              QStringLiteral("T_YESNO"));
    // A type number without a meaning raises an error instead of adding a column.
    EXPECT_THROW(AlterTableStructure(run, QStringLiteral("SCRATCH"), ColumnWish{"G", 99, 0, {}, false}), TableStepError);
}

// Covers the lookups that the steps use to decide what to do, with hits and misses for the kinds
// of object.
TEST_F(TableSteps, CatalogueQueriesAndStepNames)
{
    open();
    struct Exists {
        // What these hold depends on the kind. For okRow the object is a column and length the
        // value to look for; for okTrigger the table alone is enough.
        const char *table, *object, *length;
        int kind, expected;
    };
    // The answers are 0 for absent, 1 for present and 2 for a column shorter than asked:
    // PARAMVALUE has 24 characters, so 24 gives 1 and 30 gives 2. Blanks around a name are
    // ignored. A constraint counts only for its own table, so PK_DEVICES is not found for INTVAL,
    // and the unknown kind 10 gives 0.
    const Exists cases[] = {
        {"PARAMARC", "PARAMVALUE", "", okColumn, 1},
        {"PARAMARC", " PARAMVALUE ", "24", okColumn, 1},
        {"PARAMARC", "PARAMVALUE", "30", okColumn, 2},
        {"PARAMARC", "NOPE", "", okColumn, 0},
        {"DEVICES", "PK_DEVICES", "", okConstraint, 1},
        {"INTVAL", "PK_DEVICES", "", okConstraint, 0},
        {"INTVAL", "INTVAL_IDX1", "", okIndex, 1},
        {"INTVAL", "INTVAL_IDX9", "", okIndex, 0},
        {"", "FC1_DATE_RANGE", "", okProcedure, 1},
        {"", "FC1_DATE", "", okProcedure, 0},
        {"X_CHANNEL", "", "", okTrigger, 1},
        {"X_DEVICE", "", "", okTrigger, 0},
        {"ARCHIVE_NAMES", "DEVICE_TYPE", "EK270", okRow, 1},
        {"ARCHIVE_NAMES", "DEVICE_TYPE", "XX999", okRow, 0},
        {"", "GEN_X_GROUP_ID", "", okGenerator, 1},
        {"", "GEN_NOTHING", "", okGenerator, 0},
        {"X_DEVICE", "LIVE", "", okNotNull, 1},
        {"X_DEVICE", "RINT2", "", okNotNull, 0},
        {"X_DEVICE", "RINT2", "", 10, 0},
    };
    for (const Exists &c : cases)
        EXPECT_EQ(DBObjectExists(m_db, QString::fromLatin1(c.table), QString::fromLatin1(c.object),
                                 QString::fromLatin1(c.length), c.kind),
                  c.expected)
            << c.table << " " << c.object << " " << c.kind;

    EXPECT_EQ(GetColumnFieldType(m_db, QStringLiteral("X_DEVICE"), QStringLiteral("LIVE")), ftChar);
    EXPECT_EQ(GetColumnFieldType(m_db, QStringLiteral("X_DEVICE"), QStringLiteral("DEVNUM")), ftBigint);
    // A missing column has type 0, so callers can tell it from a real type.
    EXPECT_EQ(GetColumnFieldType(m_db, QStringLiteral("X_DEVICE"), QStringLiteral("NOPE")), 0);
    EXPECT_EQ(FieldTypeName(ftDouble), QStringLiteral("DOUBLE PRECISION"));
    EXPECT_EQ(FieldTypeName(ftYesNo), QStringLiteral("T_YESNO"));
    // An unknown type number gives an empty name.
    EXPECT_EQ(FieldTypeName(11), QString());

    EXPECT_EQ(TableNameById(8031), QStringLiteral("ACTVALUES"));
    EXPECT_EQ(TableNameById(8079), QStringLiteral("ZX_SENSOR"));
    EXPECT_EQ(TableNameById(8108), QStringLiteral("MMS_DEVICES"));
    EXPECT_EQ(TableNameById(8128), QStringLiteral("MMS_FC1_INTERVAL_ARC_TEMP"));
    // Counts the ids in the range that have no table. Giving one of them a name, or extending the
    // range by an unnamed id, changes the 17.
    int unnamed = 0;
    for (int id = kFirstTableStep; id <= kLastTableStep; ++id)
        unnamed += TableNameById(id) == kNoTableName;
    EXPECT_EQ(unnamed, 17);
    // An id without a table is treated as if its table were missing.
    EXPECT_TRUE(TableIsMissing(m_db, kNoTableName));
    EXPECT_TRUE(TableIsMissing(m_db, QStringLiteral("devices")));  // exact name
    EXPECT_FALSE(TableIsMissing(m_db, QStringLiteral("DEVICES")));
}

// Builds two tables with the shorter columns of an older layout and without the index or the ID
// column, and checks that their steps add these and keep the stored row.
TEST_F(TableSteps, OlderModbusTablesAreWidenedAndIndexed)
{
    open();
    sql(QStringLiteral("DROP TABLE MB_EK_ARCHIVE"));
    sql(QStringLiteral("DROP TABLE QSONIC_PATHPARAM"));
    sql(QStringLiteral("CREATE TABLE MB_EK_ARCHIVE (RECORDINGTIME TIMESTAMP NOT NULL, DEVNUM BIGINT, RECORDNUMBER INTEGER, "
                       "STATUS2 CHAR(40), STATUS4 CHAR(40), STATUS6 CHAR(40), STATUS7 CHAR(40), SYSSTATUS CHAR(40))"));
    sql(QStringLiteral("CREATE TABLE QSONIC_PATHPARAM (DEVNUM BIGINT NOT NULL, PATHNUM SMALLINT, DIAGBIT CHAR(6))"));
    // The table has no ID yet, so this row also tests whether the step numbers rows that are
    // already stored.
    sql(QStringLiteral("INSERT INTO MB_EK_ARCHIVE (RECORDINGTIME, DEVNUM, RECORDNUMBER, STATUS2) "
                       "VALUES ('2024-03-15 08:30', 1, 5, '4.3')"));
    // The tables exist, so the steps are told that nothing is missing and have to alter them
    // instead of creating them.
    for (int id : {8091, 8096})
        EXPECT_TRUE(UpgradeTableById(run, id, false)) << id;
    EXPECT_TRUE(run.failedSteps.isEmpty()) << log.lines.join(u'\n').toStdString();
    auto length = [&](const char *table, const char *field) {
        return value(QStringLiteral("SELECT F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                                    "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '%1' "
                                    "AND RF.RDB$FIELD_NAME = '%2'")
                         .arg(QString::fromLatin1(table), QString::fromLatin1(field)));
    };
    for (const char *status : {"STATUS2", "STATUS4", "STATUS6", "STATUS7", "SYSSTATUS"})
        EXPECT_EQ(length("MB_EK_ARCHIVE", status), QStringLiteral("86")) << status;
    EXPECT_EQ(length("QSONIC_PATHPARAM", "DIAGBIT"), QStringLiteral("11"));
    // Finds the row only if it was given an ID, and shows that widening kept its status text.
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(STATUS2) FROM MB_EK_ARCHIVE WHERE ID IS NOT NULL")), QStringLiteral("4.3"));
    // The order matters as much as the columns: with DEVNUM first the index serves searches by
    // device.
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(RDB$FIELD_NAME)) FROM (SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS "
                                   "WHERE RDB$INDEX_NAME = 'MB_EK_ARCHIVE_IDX1' ORDER BY RDB$FIELD_POSITION)")),
              QStringLiteral("DEVNUM,RECORDNUMBER"));
    // The smallest 32-bit number has ten digits and a sign, 11 characters in all, and would not
    // have fitted into the former six.
    EXPECT_TRUE(tryExec(QStringLiteral("INSERT INTO QSONIC_PATHPARAM (DEVNUM, DIAGBIT) VALUES (1, '-2147483648')")));
}

// Drops the index of a journal table and lets the table's own step make it again.
TEST_F(TableSteps, JournalTablesGetTheirDeviceAndEntryIndex)
{
    open();
    const QString segments = QStringLiteral(
        "SELECT LIST(TRIM(RDB$FIELD_NAME), ',') FROM (SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE "
        "RDB$INDEX_NAME = 'MMS_Q_HOURS_ARC_IDX1' ORDER BY RDB$FIELD_POSITION)");
    // Checked before the drop as well, so the later result is compared with what a new database
    // has.
    EXPECT_EQ(value(segments), QStringLiteral("DEVNUM,NUMBERRECORD"));
    sql(QStringLiteral("DROP INDEX MMS_Q_HOURS_ARC_IDX1"));
    EXPECT_TRUE(UpgradeTableById(run, 8100, false));
    EXPECT_EQ(value(segments), QStringLiteral("DEVNUM,NUMBERRECORD"));
}

// Drops two indexes of a new database and expects their steps to restore names, direction and
// column order.
TEST_F(TableSteps, SchedulerQueueIndexesAreAddedToADatabaseWithoutThem)
{
    open();
    // Name, descending flag and columns of the two indexes of the scheduler's queues.
    const QString indexes = QStringLiteral(
        "SELECT TRIM(I.RDB$INDEX_NAME) || ' ' || COALESCE(I.RDB$INDEX_TYPE, 0) || ' ' || (SELECT LIST(TRIM("
        "S.RDB$FIELD_NAME), ',') FROM (SELECT S2.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S2 WHERE S2.RDB$INDEX_NAME = "
        "I.RDB$INDEX_NAME ORDER BY S2.RDB$FIELD_POSITION) S) FROM RDB$INDICES I WHERE I.RDB$INDEX_NAME IN "
        "('INT260_IDX6', 'X_CHANNEL_IDX1') ORDER BY 1");
    // The number after the name is the direction: 1 is descending, and 0 ascending, also where the
    // catalogue holds null.
    const QStringList expected{QStringLiteral("INT260_IDX6 1 DEVNUM,DEVDATE"), QStringLiteral("X_CHANNEL_IDX1 0 DEVNUM,COMPORT")};
    EXPECT_EQ(rows(indexes), expected);
    sql(QStringLiteral("DROP INDEX INT260_IDX6"));
    sql(QStringLiteral("DROP INDEX X_CHANNEL_IDX1"));
    // Makes sure that both are gone, so the final comparison can succeed only through the steps.
    EXPECT_TRUE(rows(indexes).isEmpty());
    for (int id : {8037, 8051})
        EXPECT_TRUE(UpgradeTableById(run, id, false)) << id;
    EXPECT_TRUE(run.failedSteps.isEmpty()) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(rows(indexes), expected);
}
