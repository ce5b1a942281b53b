/*
 * Compares the structure of a new database with text lists of its expected tables, constraints,
 * indexes, generators and triggers. The expected side is built from these lists, the actual side
 * is read from Firebird's RDB$ system tables through rows(), which turns a record into one line of
 * text, so both sides compare as strings. Further tests write rows to see the keys, triggers and
 * the T_YESNO domain at work, and they depend on the order of their statements, since later ones
 * build on earlier rows. The last two tests check the creation scripts and the creation of a
 * database file without the fixture's database.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include "common/DbVersion.h"
#include "dbupgrade/SchemaScripts.h"
#include "support/TemplateDatabase.h"

using quorvel::testsupport::DatabaseTest;

namespace {

// Columns in creation order: "NAME TYPE[(n)] [NN] [=default]", separated by commas. A new database has had
// the upgrade's table phase too (SWVERSION CHAR(6), the key of VIRTNODEDEVS a primary key).
struct TableSpec {
    // Goes between quotes into the catalogue queries, so it has to match the stored upper-case
    // name exactly.
    const char *table;
    // The text is split at commas and then at blanks, so a default may contain neither.
    const char *columns;
};

// The order of columns counts, because the test reads them by RDB$FIELD_POSITION and does not
// sort. Text added in the middle of a list therefore means a column in the middle of the table.
const TableSpec kTables[] = {
    {"VERSIES", "VERSNUM VARCHAR(50) NN, SUPFIRM VARCHAR(100), SUPPERSON VARCHAR(50), ACCOUNTDUTY VARCHAR(50)"},
    {"USERS", "USERNAME VARCHAR(20) NN, ENCWORD VARCHAR(30) NN"},
    {"LOCKS", "LOCK INTEGER NN, CASET VARCHAR(50) NN"},
    {"UNTRANS", "UNSOURCE VARCHAR(10) NN, K DOUBLE, B DOUBLE, UNDESTIN VARCHAR(10) NN"},
    {"ERRCODES", "ERRCODE INTEGER NN, SHORTERR VARCHAR(50), LONGERR VARCHAR(250)"},
    {"LOGBASE", "CONVERTDATE TIMESTAMP, TMPNAME VARCHAR(255), LOGNAME VARCHAR(1024)"},
    {"DEVICES",
     "DEVNUM BIGINT NN, FLOWNUM SMALLINT NN =1, TYPE VARCHAR(10), SWVERSION CHAR(6), PCHNUM BIGINT, "
     "VCHNUM BIGINT, TCHNUM BIGINT, NCHNUM BIGINT, CUSTNUM INTEGER, ADRES VARCHAR(50), PHONE VARCHAR(50), "
     "CONTACT VARCHAR(50), ATTESTATION TIMESTAMP, BATREP TIMESTAMP, INIFILE VARCHAR(100), DAYBOUND TIMESTAMP, "
     "DAYBOUNDPR TIMESTAMP, UNITP VARCHAR(10), UNITT VARCHAR(10), UNITV VARCHAR(10), UNITN VARCHAR(10), "
     "PERIOD SMALLINT, NUCHNUM BIGINT, VUCHNUM BIGINT, UNITVU VARCHAR(10), UNITNU VARCHAR(10), DEVICECI INTEGER, "
     "METERTYPE VARCHAR(20), METERNUM VARCHAR(20), METERCI INTEGER, METERATTEST TIMESTAMP, "
     "COMPLTYPE VARCHAR(30), COMPLNUM VARCHAR(20), COMPLCI INTEGER, COMPLATTEST TIMESTAMP, AREANUM SMALLINT, "
     "CONTRACTNUM VARCHAR(30), FLOWLOWBOUNDPR DOUBLE, TELEMETRY VARCHAR(200)"},
    {"CUST",
     "CUSTNUM INTEGER NN, PARENTCUST INTEGER, NAME VARCHAR(100), ADRESS VARCHAR(300), PHONE VARCHAR(50), "
     "PERSON VARCHAR(50), DUTY VARCHAR(50), KIND VARCHAR(20), CONTRACTNUM VARCHAR(30)"},
    {"VIRTUALNODE",
     "ID INTEGER NN, CUSTNUM INTEGER, NAME VARCHAR(50), DAYBOUNDPR TIMESTAMP, UNITP VARCHAR(10), "
     "UNITT VARCHAR(10), UNITV VARCHAR(10), UNITN VARCHAR(10)"},
    {"VIRTNODEDEVS", "VIRTNODEID INTEGER NN, DEVNUM BIGINT NN, FLOWNUM SMALLINT NN =1, SUMSIGN SMALLINT"},
    {"CONNECTOPT",
     "DEVNUM BIGINT NN, TYPE VARCHAR(10), CUSTNUM INTEGER, COMPORT CHAR(10), SPEED BIGINT, FORMAT CHAR(5), "
     "IPADRESS CHAR(20), IPPORT INTEGER, PHYSINTERFACE CHAR(20), PROTOCOL CHAR(20), TIPMODBUS SMALLINT, "
     "BUSADRESS SMALLINT, USEMODEM CHAR(5), USEADDRESS CHAR(5)"},
    {"LIS200_OPTION",
     "DEVNUM BIGINT, DEVTYPE CHAR(20), TASKDIR CHAR(100), INIDIR CHAR(120), LOGFILE CHAR(100), "
     "CALLREADFILETO INTEGER, READINTERVALTIMEOUT INTEGER, READTOTALTIMEOUTMULTIPLIER INTEGER, "
     "READTOTALTIMEOUTCONSTANT INTEGER, VIAMODEM INTEGER, PHONE CHAR(15), WRITEARCTXT INTEGER, "
     "REPDIALNUM INTEGER, DIALINTERVAL INTEGER, MODEMSPEED INTEGER, PROTOKOLTO INTEGER, FIRSTSIGNTO INTEGER, "
     "NEXTSIGNTO INTEGER, IDENTFIRSTSIGNTO INTEGER, IDENTNEXTSIGNTO INTEGER, DEVADDR CHAR(20), "
     "USEDEVADDR BIGINT, EM100 INTEGER, DIALMODE CHAR(5), TYPEMODEM CHAR(100), AUTOADJTIME INTEGER, "
     "MINDIFTIME INTEGER, MAXDIFTIME INTEGER, DIALOG INTEGER, LIS INTEGER, RORANGE CHAR(20), "
     "RORANGESTATIC CHAR(20), FROMRORANGE CHAR(20), TORORANGE CHAR(20), USEKPRG INTEGER, BLOCKSIZEALL INTEGER, "
     "CHECKTIME INTEGER, ARCHIV1 SMALLINT, ARCHIV2 SMALLINT, ARCHIV3 SMALLINT, ARCHIV4 SMALLINT, "
     "ARCHIV5 SMALLINT, ARCHIV7 SMALLINT, ARCHIV16 SMALLINT, ARCHIV21 SMALLINT, ARCHIV22 SMALLINT, "
     "ARCHIV23 SMALLINT, ARCHIV27 SMALLINT, ARCHIV36 SMALLINT, KEYCODE CHAR(11), USERLEVEL INTEGER"},
    {"USEROPTION",
     "ID INTEGER, SECONDNAME CHAR(20), FIRSTNAME CHAR(20), NIKNAME CHAR(20), LEVELACCESS CHAR(20), "
     "ACCESSRIGHTS CHAR(20), PASSWORD CHAR(20)"},
    {"ALARMEK280", "ID INTEGER NN, DEVNUM BIGINT NN, ALARMCODE CHAR(6) NN, ALARMDESCRIPT CHAR(64)"},
};

// "table constraint kind (columns)"
const char *const kConstraints[] = {
    "VERSIES PK_VERSIES PRIMARY KEY (VERSNUM)",
    "USERS PK_USERS_1 PRIMARY KEY (USERNAME)",
    "LOCKS PK_LOCKS PRIMARY KEY (LOCK,CASET)",
    "UNTRANS PK_UNTRANS PRIMARY KEY (UNSOURCE,UNDESTIN)",
    "ERRCODES PK_ERRCODES PRIMARY KEY (ERRCODE)",
    "DEVICES PK_DEVICES PRIMARY KEY (DEVNUM,FLOWNUM)",
    "CUST PK_CUST PRIMARY KEY (CUSTNUM)",
    "VIRTUALNODE PRIMARYKEY9 PRIMARY KEY (ID)",
    "VIRTNODEDEVS UNQ1_VIRTNODEDEVS PRIMARY KEY (VIRTNODEID,DEVNUM,FLOWNUM)",
};

// "table index unique|plain (columns)": indexes beside those of the constraints.
const char *const kIndexes[] = {"CUST CUST_NAME_UX unique (NAME)"};

// These have to be present; the test lets the database have further generators.
const char *const kGenerators[] = {"GEN_CUST_CUSTNUM", "GEN_VIRTUALNODE_ID", "ALARMEK280_ID_GEN"};

// "trigger table generator key"
const char *const kTriggers[] = {
    "TRIG_CUST_BI CUST GEN_CUST_CUSTNUM CUSTNUM",
    "TRIG_VIRTUALNODE_BI VIRTUALNODE GEN_VIRTUALNODE_ID ID",
    "BI_ALARMEK280_ID ALARMEK280 ALARMEK280_ID_GEN ID",
};

// Gives the number that RDB$FIELDS.RDB$FIELD_TYPE holds for a type name without its length. An
// unknown name gives -1, which matches no column type, so a misspelt type in kTables fails the
// comparison.
int typeCode(const QString &name)
{
    static const QHash<QString, int> codes = {{"SMALLINT", 7},   {"INTEGER", 8}, {"BIGINT", 16}, {"DOUBLE", 27},
                                              {"TIMESTAMP", 35}, {"CHAR", 14},   {"VARCHAR", 37}};
    return codes.value(name, -1);
}

// Builds the inside of an SQL IN list, as in 'VERSIES','USERS','LOCKS', which keeps the constraint
// and index queries to the tables of kTables. Names are quoted without escaping, so they may hold
// no apostrophe.
QString tableList()
{
    QStringList names;
    for (const TableSpec &t : kTables)
        names << QStringLiteral("'%1'").arg(QLatin1String(t.table));
    return names.join(u',');
}

// Adds two ways to reach the database: rows() for queries that must work, and exec() for
// statements that a test may expect to be refused.
class SchemaTest : public DatabaseTest {
protected:
    // Returns one string per record, its fields joined by a blank. Fields are trimmed because
    // system names come back padded, and the whole line is trimmed again so that an empty last
    // field leaves no blank behind. A failing query is recorded as a test failure and gives an
    // empty list.
    QStringList rows(const QString &sql)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString().trimmed();
            out << fields.join(u' ').trimmed();
        }
        return out;
    }

    // Reports failure only through its result, with no test failure recorded, so a caller can
    // expect false.
    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }
};

}  // namespace

// Turns a column text into the line the catalogue query should give. For DEVICES, "FLOWNUM
// SMALLINT NN =1" becomes "FLOWNUM 7 0 1 DEFAULT 1": type code 7, no character length, not null,
// then the default.
TEST_F(SchemaTest, TablesHaveTheirColumnsTypesNullFlagsAndDefaults)
{
    for (const TableSpec &t : kTables) {
        SCOPED_TRACE(t.table);
        QStringList expected;
        for (const QString &column : QString::fromLatin1(t.columns).split(u',')) {
            // After the split at commas a column still starts with a blank; simplified() removes
            // it, otherwise the first word would be empty.
            QStringList words = column.simplified().split(u' ');
            const QString name = words.takeFirst();
            QString type = words.takeFirst();
            int length = 0;
            // For "VARCHAR(50)" the bracket is at 7, mid(8) gives "50)" and chopped(1) leaves
            // "50"; the type is then cut to "VARCHAR" for typeCode(). Types without a bracket keep
            // length 0, as the query gives for them.
            if (const qsizetype open = type.indexOf(u'('); open > 0) {
                length = type.mid(open + 1).chopped(1).toInt();
                type.truncate(open);
            }
            const bool notNull = words.contains(QStringLiteral("NN"));
            // RDB$DEFAULT_SOURCE keeps the default with its keyword, so "=1" has to become
            // "DEFAULT 1". A column without one leaves this empty, and trimmed() below then drops
            // the blank before it, as rows() does.
            QString def;
            for (const QString &w : words)
                if (w.startsWith(u'='))
                    def = QStringLiteral("DEFAULT ") + w.mid(1);
            expected << QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(name)
                            .arg(typeCode(type))
                            .arg(length)
                            .arg(notNull ? 1 : 0)
                            .arg(def)
                            .trimmed();
        }
        // The catalogue holds null for the character length of a number, for the flag of a
        // nullable column and for a missing default, so COALESCE gives each a fixed value. The
        // default is a text BLOB and is cast to compare as plain text.
        const QStringList actual = rows(QStringLiteral(
            "SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, COALESCE(F.RDB$CHARACTER_LENGTH, 0), "
            "COALESCE(RF.RDB$NULL_FLAG, 0), CAST(COALESCE(RF.RDB$DEFAULT_SOURCE, '') AS VARCHAR(100)) "
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = '%1' ORDER BY RF.RDB$FIELD_POSITION")
                                           .arg(QLatin1String(t.table)));
        // Joining the lines makes a missing, extra or misplaced column show up in a single message
        // with the whole table in it.
        EXPECT_EQ(actual.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    }
}

// Compares constraints and indexes as complete sets, generators by presence, and triggers by both
// their catalogue entry and their effect on inserted rows.
TEST_F(SchemaTest, KeysIndexesGeneratorsAndTriggers)
{
    QStringList expectedConstraints;
    for (const char *c : kConstraints)
        expectedConstraints << QString::fromLatin1(c);
    // Subquery that lists the columns of an index in key order, as in "DEVNUM,FLOWNUM". The inner
    // SELECT sorts the segments before LIST joins them. Its %1 takes the expression for the index
    // name, so the same text serves the constraint query and the index query.
    const QString segments = QStringLiteral(
        "(SELECT LIST(TRIM(S.RDB$FIELD_NAME), ',') FROM (SELECT S2.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S2 "
        "WHERE S2.RDB$INDEX_NAME = %1 ORDER BY S2.RDB$FIELD_POSITION) S)");
    // NOT NULL is stored as a constraint too, but has no index or chosen name and is checked with
    // the columns, so it is left out here.
    QStringList constraints = rows(
        QStringLiteral("SELECT RC.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, RC.RDB$CONSTRAINT_TYPE, "
                       "'(' || %1 || ')' FROM RDB$RELATION_CONSTRAINTS RC "
                       "WHERE RC.RDB$RELATION_NAME IN (%2) AND RC.RDB$CONSTRAINT_TYPE <> 'NOT NULL'")
            .arg(segments.arg(QStringLiteral("RC.RDB$INDEX_NAME")), tableList()));
    // Evens out blanks inside the line, including one after the opening bracket, so that it
    // matches the form used in kConstraints.
    for (QString &c : constraints)
        c = c.simplified().replace(QStringLiteral("( "), QStringLiteral("("));
    // The query has no ORDER BY, so both lists are sorted by the same rule before they are
    // compared.
    expectedConstraints.sort();
    constraints.sort();
    EXPECT_EQ(constraints.join(u'\n').toStdString(), expectedConstraints.join(u'\n').toStdString());

    // Every index is one of a constraint or listed.
    QStringList expectedIndexes;
    // Firebird backs a primary key with a unique index, here of the same name. "USERS PK_USERS_1
    // PRIMARY KEY (USERNAME)" thus gives "USERS PK_USERS_1 unique (USERNAME)". The column list has
    // to be free of blanks, because it is taken as the last word.
    for (const char *c : kConstraints) {
        const QStringList w = QString::fromLatin1(c).split(u' ');
        expectedIndexes << QStringLiteral("%1 %2 unique %3").arg(w[0], w[1], w.last());
    }
    for (const char *i : kIndexes)
        expectedIndexes << QString::fromLatin1(i);
    // A null unique flag does not equal 1 and so counts as plain.
    QStringList indexes = rows(
        QStringLiteral("SELECT I.RDB$RELATION_NAME, I.RDB$INDEX_NAME, "
                       "IIF(I.RDB$UNIQUE_FLAG = 1, 'unique', 'plain'), '(' || %1 || ')' FROM RDB$INDICES I "
                       "WHERE I.RDB$RELATION_NAME IN (%2)")
            .arg(segments.arg(QStringLiteral("I.RDB$INDEX_NAME")), tableList()));
    expectedIndexes.sort();
    indexes.sort();
    EXPECT_EQ(indexes.join(u'\n').toStdString(), expectedIndexes.join(u'\n').toStdString());

    // System flag 0 leaves out Firebird's own generators.
    const QStringList generators =
        rows(QStringLiteral("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0"));
    for (const char *g : kGenerators)
        EXPECT_TRUE(generators.contains(QString::fromLatin1(g))) << g;

    for (const char *spec : kTriggers) {
        SCOPED_TRACE(spec);
        // The words are trigger, table, generator and key column, in this order.
        const QStringList w = QString::fromLatin1(spec).split(u' ');
        // Type 1: before insert; active; on its table.
        EXPECT_EQ(rows(QStringLiteral("SELECT RDB$RELATION_NAME, RDB$TRIGGER_TYPE, COALESCE(RDB$TRIGGER_INACTIVE, 0) "
                                      "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '%1'")
                           .arg(w[0])),
                  QStringList{QStringLiteral("%1 1 0").arg(w[1])});
        // It fills a null key from its generator and leaves a given key alone.
        const QString table = w[1], generator = w[2], key = w[3];
        // ALARMEK280 has two more NOT NULL columns without a default, so an insert has to give
        // them values. CUST and VIRTUALNODE need nothing beyond the key.
        const QString extra = table == u"ALARMEK280" ? QStringLiteral(", DEVNUM, ALARMCODE") : QString();
        const QString extraValues = table == u"ALARMEK280" ? QStringLiteral(", 1234567, '000001'") : QString();
        // With the generator at 40, the null key has to become 41, while the given 7 stays. The
        // table must be empty before, as the check expects exactly these two rows. In CUST both
        // rows leave NAME null, which the unique index CUST_NAME_UX accepts.
        ASSERT_TRUE(exec(QStringLiteral("SET GENERATOR %1 TO 40").arg(generator)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO %1 (%2%3) VALUES (NULL%4)").arg(table, key, extra, extraValues)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO %1 (%2%3) VALUES (7%4)").arg(table, key, extra, extraValues)));
        EXPECT_EQ(rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(key, table)),
                  (QStringList{QStringLiteral("7"), QStringLiteral("41")}));
    }
}

// Checks the domain's definition, then its effect in a table of its own: a flag is 'Y', 'N' or
// null, and 'N' when the insert leaves it out.
TEST_F(SchemaTest, DomainYesNo)
{
    // Type 14 is CHAR, as in typeCode(), here of one character.
    EXPECT_EQ(rows(QStringLiteral("SELECT RDB$FIELD_TYPE, RDB$CHARACTER_LENGTH, "
                                  "CAST(RDB$DEFAULT_SOURCE AS VARCHAR(50)) FROM RDB$FIELDS "
                                  "WHERE RDB$FIELD_NAME = 'T_YESNO'")),
              QStringList{QStringLiteral("14 1 DEFAULT 'N'")});
    ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE YN (ID INTEGER, FLAG T_YESNO)")));
    EXPECT_TRUE(exec(QStringLiteral("INSERT INTO YN (ID) VALUES (1)")));
    EXPECT_TRUE(exec(QStringLiteral("INSERT INTO YN (ID, FLAG) VALUES (2, 'Y')")));
    // A null given outright is stored as null and not replaced by the default; the last query
    // shows it as '-'.
    EXPECT_TRUE(exec(QStringLiteral("INSERT INTO YN (ID, FLAG) VALUES (3, NULL)")));
    // YN declares no check itself, so the refusal comes from the domain.
    EXPECT_FALSE(exec(QStringLiteral("INSERT INTO YN (ID, FLAG) VALUES (4, 'X')")));
    EXPECT_EQ(rows(QStringLiteral("SELECT ID, COALESCE(FLAG, '-') FROM YN ORDER BY ID")),
              (QStringList{QStringLiteral("1 N"), QStringLiteral("2 Y"), QStringLiteral("3 -")}));
}

// Runs inserts against one database in the order listed. Most refusals depend on a row accepted
// earlier, so the cases cannot be moved freely.
TEST_F(SchemaTest, KeysAcceptAndRefuseRows)
{
    struct Case {
        const char *sql;
        bool accepted;
    };
    // CONNECTOPT, LIS200_OPTION and USEROPTION have no key, and the same row goes in twice. In
    // VIRTNODEDEVS the first row leaves FLOWNUM out and gets 1, so the second row with an explicit
    // 1 repeats the key.
    const Case cases[] = {
        {"INSERT INTO CUST (NAME) VALUES ('Неразобранные')", true},
        {"INSERT INTO CUST (NAME) VALUES ('Неразобранные')", false},  // CUST_NAME_UX
        {"INSERT INTO DEVICES (DEVNUM) VALUES (123456)", true},
        {"INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (123456, 1)", false},  // PK_DEVICES, FLOWNUM defaults to 1
        {"INSERT INTO DEVICES (DEVNUM, FLOWNUM) VALUES (123456, 2)", true},
        {"INSERT INTO CONNECTOPT (DEVNUM) VALUES (123456)", true},
        {"INSERT INTO CONNECTOPT (DEVNUM) VALUES (123456)", true},
        {"INSERT INTO LIS200_OPTION (DEVNUM) VALUES (123456)", true},
        {"INSERT INTO LIS200_OPTION (DEVNUM) VALUES (123456)", true},
        {"INSERT INTO USEROPTION (ID) VALUES (1)", true},
        {"INSERT INTO USEROPTION (ID) VALUES (1)", true},
        {"INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM) VALUES (1, 123456)", true},
        {"INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM) VALUES (1, 123456, 1)", false},
        {"INSERT INTO USERS (USERNAME, ENCWORD) VALUES ('QuorvelADMIN', 'x')", true},
        {"INSERT INTO USERS (USERNAME, ENCWORD) VALUES ('QuorvelADMIN', 'y')", false},
    };
    // The statements contain Cyrillic text in UTF-8, which fromLatin1 would garble.
    for (const Case &c : cases)
        EXPECT_EQ(exec(QString::fromUtf8(c.sql)), c.accepted) << c.sql;
    // One row is left: the refused duplicate stored nothing, and the Cyrillic name comes back
    // unchanged.
    EXPECT_EQ(rows(QStringLiteral("SELECT NAME FROM CUST")), QStringList{QStringLiteral("Неразобранные")});
}

// Takes the version table away step by step. The function answers with the version while there is
// one, with "?" when the table has no row or a null version, and with "old" when there is no table
// or no open connection.
TEST_F(SchemaTest, VersionRowAndItsUnreadableAnswers)
{
    using quorvel::common::GetQuorvelDBversionByIBX;
    EXPECT_EQ(GetQuorvelDBversionByIBX(db()), QStringLiteral("1.0.0"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM VERSIES")), QStringList{QStringLiteral("1")});

    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM VERSIES")));
    EXPECT_EQ(GetQuorvelDBversionByIBX(db()), QStringLiteral("?"));

    // A null version (possible in a database of an older layout).
    ASSERT_TRUE(exec(QStringLiteral("DROP TABLE VERSIES")));
    // VERSNUM is NOT NULL in a new database and could not hold the null, so the table is made
    // again without that rule.
    ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE VERSIES (VERSNUM VARCHAR(50))")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO VERSIES (VERSNUM) VALUES (NULL)")));
    EXPECT_EQ(GetQuorvelDBversionByIBX(db()), QStringLiteral("?"));

    ASSERT_TRUE(exec(QStringLiteral("DROP TABLE VERSIES")));
    EXPECT_EQ(GetQuorvelDBversionByIBX(db()), QStringLiteral("old"));

    // Copies of a QSqlDatabase share one connection, so this closes the fixture's connection as
    // well and has to follow the last SQL statement of the test.
    QSqlDatabase closed = db();
    closed.close();
    EXPECT_EQ(GetQuorvelDBversionByIBX(closed), QStringLiteral("old"));
    EXPECT_EQ(GetQuorvelDBversionByIBX(QSqlDatabase()), QStringLiteral("old"));
}

// The order of the list is checked at two places: the domain comes first, since a table can use it
// only once it exists, and CREATE_VERSIES comes before CREATE_DEVICES.
TEST(SchemaScripts, CreationScriptsRunInNameOrderAndCanBeReadByName)
{
    using namespace quorvel::dbupgrade;
    const QStringList names = creationScriptNames();
    // A lower bound, so added scripts do not break the test.
    ASSERT_GE(names.size(), 15);
    EXPECT_EQ(names.first(), QStringLiteral("DOMAIN_T_YESNO"));
    EXPECT_LT(names.indexOf(QStringLiteral("CREATE_VERSIES")), names.indexOf(QStringLiteral("CREATE_DEVICES")));
    EXPECT_TRUE(names.contains(QStringLiteral("CREATE_CONNECTOPTION")));
    EXPECT_TRUE(schemaScriptText(QStringLiteral("CREATE_CUST")).startsWith(QStringLiteral("CREATE GENERATOR")));
    // An unknown name raises an error instead of giving an empty script.
    EXPECT_THROW(schemaScriptText(QStringLiteral("CREATE_NOTHING")), std::runtime_error);
}

// Creation has to fail both on a path that is taken and on one whose folder does not exist, and
// neither may change the folder.
TEST(SchemaScripts, CreateRefusesAnExistingFileAndLeavesNothingOnFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.fdb"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is a mark: reading it back shows that the refused call did not overwrite the
    // file.
    f.write("keep");
    f.close();
    EXPECT_THROW(quorvel::dbupgrade::createQuorvelDatabase(path), std::runtime_error);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
    EXPECT_THROW(quorvel::dbupgrade::createQuorvelDatabase(dir.filePath(QStringLiteral("no/such/folder.fdb"))),
                 std::runtime_error);
    // Hidden files are listed too, so a leftover with a dot name would also be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("q.fdb")});
}
