/*
 * Checks the schema of a newly built Firebird database by reading its system tables and by running
 * small statements against it. One helper of the fixture turns query results into plain strings
 * for comparison, the other reports only whether a statement was accepted. The catalogue test
 * compares complete lists of names, while the remaining tests insert rows and look at what
 * triggers, keys, defaults and domains do with them. Several expectations name the whole content
 * of a table, so they need the tables they read to be empty when the test begins.
 */
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "dbupgrade/SchemaScripts.h"
#include "dbupgrade/ScriptRunner.h"
#include "support/TemplateDatabase.h"

using quorvel::testsupport::DatabaseTest;

namespace {

// The MMS, topology and KPRG tables of a new database.
const char *const kTables[] = {
    "MMS_DEVICES", "MMS_Q_HOURS_ARC", "MMS_Q_DAILY_ARC", "MMS_Q_ERROR_ARC", "MMS_Q_EVENT_ARC",
    "MMS_Q_METROLOGY_ARC", "MMS_Q_SYSPARAM_ARC", "MMS_Q_ASTR_ARC", "MMS_FC1_ASTR_ARC", "MMS_FC1_DAILY_ARC",
    "MMS_FC1_EVENT_ARC", "MMS_FC1_METROLOGY_ARC", "MMS_FC1_SYSPARAM_ARC", "MMS_FC1_SOFTWARE_INFO",
    "MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_DAILY_FR_ARC", "MMS_FC1_INTERVAL_FR_ARC", "MMS_FC1_GQ_INTERVAL",
    "MMS_FC1_INTERVAL_ARC_TEMP", "X_COMMSERVER", "X_CHANNEL", "X_MODEM", "X_MOBILEOPERATOR", "X_DEVICE", "X_GROUP",
    "X_GROUPDEVICE", "X_HOLE", "X_EVENT", "X_SYSTEM", "Z_PUNKT", "Z_CUST", "Z_SENSOR", "Z_INTARC", "Z_CURARC",
    "Z_INCIDENTARC", "Z_INCIDENT", "Z_PARAMARC", "Z_PARAM", "Z_SMSARC", "Z_SENSORCLASS", "Z_SENSORTYPE",
    "Z_PRODUCER", "Z_ZONE", "Z_LOCUS", "Z_UNITMEAS", "ZX_ARC", "ZX_ARCSMS", "ZX_SENSOR", "DEVICE", "CUR_SENSOR",
    "CALC_ARCALARM", "ARCPARAM", "KPRG_CURPARAM"};

// Tables of the earlier layout and of the Modbus family, which together with the above make the schema.
const char *const kOtherTables[] = {
    "VERSIES", "USERS", "LOCKS", "UNTRANS", "ERRCODES", "LOGBASE", "DEVICES", "CUST", "VIRTUALNODE",
    "VIRTNODEDEVS", "CONNECTOPT", "LIS200_OPTION", "USEROPTION", "ALARMEK280", "INTVAL", "INT260", "DAILYVALUES",
    "MONVALUES", "ACTVALUES", "SYSSTAT", "AUDIT", "PARAMARC", "INTTC", "TABLEERROR", "PARAMDICT", "ARCHIVE_NAMES"};
const char *const kModbusTables[] = {"MB_DEVICES",    "MB_EK_ARCHIVE",     "MB_EK_PARAM",      "MB_EK_PARAMETRIC",
                                     "MB_FC_ASTR_PARAM", "QSONIC_PARAM",   "QSONIC_PARAMETRIC", "QSONIC_PATHPARAM",
                                     "GROUP_PARAM_NAME", "GROUP_PARAM"};

// "table trigger generator key | columns=values of a row without its key"
struct Filled {
    // The row must leave the key column out, because the test proves that the trigger supplies it.
    // All members are plain literals, with columns and values pasted unquoted into the INSERT, so
    // text values carry their own SQL quotes.
    const char *table, *trigger, *generator, *key, *columns, *values;
};
// Trigger and generator names follow no single pattern, so each is spelled out: the MMS_Q tables
// put BI_ in front, others put _BI at the end, and X_MOBILEOPERATOR draws from
// GEN_X_CELLULAROPERATOR_ID. The key is ID except in Z_CUST, where it is CUSTNUM. The order
// matters little, but each table may appear once only, since a second row would break the check
// for a single key. X_CHANNEL refers to server 1 although the only X_COMMSERVER row of that test
// has the ID 71, so the insert also relies on that reference not being enforced.
const Filled kFilled[] = {
    {"MMS_Q_HOURS_ARC", "BI_MMS_Q_HOURS_ARC_ID", "GEN_MMS_Q_HOURS_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_Q_DAILY_ARC", "BI_MMS_Q_DAILY_ARC_ID", "GEN_MMS_Q_DAILY_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_Q_ERROR_ARC", "BI_MMS_Q_ERROR_ARC_ID", "GEN_MMS_Q_ERROR_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_Q_EVENT_ARC", "BI_MMS_Q_EVENT_ARC_ID", "GEN_MMS_Q_EVENT_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_Q_METROLOGY_ARC", "BI_MMS_Q_METROLOGY_ARC_ID", "GEN_MMS_Q_METROLOGY_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_Q_SYSPARAM_ARC", "BI_MMS_Q_SYSPARAM_ARC_ID", "GEN_MMS_Q_SYSPARAM_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_ASTR_ARC", "MMS_FC1_ASTR_ARC_BI", "GEN_MMS_FC1_ASTR_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_DAILY_ARC", "MMS_FC1_DAILY_ARC_BI", "GEN_MMS_FC1_DAILY_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_EVENT_ARC", "MMS_FC1_EVENT_ARC_BI", "GEN_MMS_FC1_EVENT_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_METROLOGY_ARC", "MMS_FC1_METROLOGY_ARC_BI", "GEN_MMS_FC1_METROLOGY_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_SYSPARAM_ARC", "MMS_FC1_SYSPARAM_ARC_BI", "GEN_MMS_FC1_SYSPARAM_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_SOFTWARE_INFO", "MMS_FC1_SOFTWARE_INFO_BI", "GEN_MMS_FC1_SOFTWARE_INFO_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_MONTHLY_FR_ARC", "MMS_FC1_MON_FR_ARC_BI", "GEN_MMS_FC1_MONTHLY_FR_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_DAILY_FR_ARC", "MMS_FC1_DAILY_FR_ARC_BI", "GEN_MMS_FC1_DAILY_FR_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_INTERVAL_FR_ARC", "MMS_FC1_INT_FR_ARC_BI", "GEN_MMS_FC1_INTERVAL_FR_ARC_ID", "ID", "DEVNUM", "1"},
    {"MMS_FC1_GQ_INTERVAL", "MMS_FC1_GQ_INTERVAL_BI", "GEN_MMS_FC1_GQ_INTERVAL_ID", "ID", "DEVNUM", "1"},
    {"X_COMMSERVER", "X_COMMSERVER_BI", "GEN_X_COMMSERVER_ID", "ID", "\"NAME\", IPADDRESS, PORT", "'pc', '10.0.0.1', 4000"},
    {"X_CHANNEL", "X_CHANNEL_BI", "GEN_X_CHANNEL_ID", "ID", "COMMSERVERID", "1"},
    {"X_MODEM", "X_MODEM_BI", "GEN_X_MODEM_ID", "ID", "\"NAME\"", "'m'"},
    {"X_MOBILEOPERATOR", "X_MOBILEOPERATOR_BI", "GEN_X_CELLULAROPERATOR_ID", "ID", "\"NAME\"", "'op'"},
    {"X_GROUP", "X_GROUP_BI", "GEN_X_GROUP_ID", "ID", "\"MESSAGE\"", "'m'"},
    {"Z_CUST", "TRIG_Z_CUST_BI", "GEN_Z_CUST_CUSTNUM", "CUSTNUM", "\"NAME\"", "'Кот'"},
    {"Z_SENSOR", "Z_SENSOR_BI", "GEN_Z_SENSOR_ID", "ID", "KPRGNUM, READOUTDATE, PLUGNUM", "1, '2024-01-01', 1"},
    {"Z_INTARC", "Z_INTARC_BI", "GEN_Z_INTARC_ID", "ID", "KPRGNUM, ARCNUM, ARCDATE", "1, 1, '2024-01-01'"},
    {"Z_CURARC", "Z_CURARC_BI", "GEN_Z_CURARC_ID", "ID", "KPRGNUM, ARCDATE", "1, '2024-01-01'"},
    {"Z_SMSARC", "Z_SMSARC_BI", "GEN_Z_SMSARC_ID", "ID", "KPRGNUM, SMSDATE", "1, '2024-01-01'"},
    {"Z_PRODUCER", "Z_PRODUCER_BI", "GEN_Z_PRODUCER_ID", "ID", "\"NAME\"", "'p'"},
    {"ZX_ARCSMS", "ZX_ARCSMS_BI", "GEN_ZX_ARCSMS_ID", "ID", "BPEKNUM, SMSDATE", "1, '2024-01-01'"},
    {"ZX_SENSOR", "ZX_SENSOR_BI", "GEN_ZX_SENSOR_ID", "ID", "BPEKNUM, READOUTDATE, PLUGNUM", "1, '2024-01-01', 1"},
};

// Both helpers open a fresh query on the connection of the base class. Outside an explicit
// transaction the driver commits each statement by itself, so a row written by one call is there
// for the next call and for other connections.
class MeterTopologySchema : public DatabaseTest {
protected:
    // Returns one string per row, its fields joined by a single blank, so that a whole result can
    // be compared with a string list. A failed query is recorded as a test failure with the
    // database's message and the SQL, and the caller then gets an empty list. A NULL field becomes
    // an empty string, which still leaves its separating blank.
    QStringList rows(const QString &sql)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        QStringList out;
        while (q.next()) {
            // Trimming is needed because names in the system tables are CHAR columns padded with
            // blanks; without it no name would equal its literal.
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString().trimmed();
            // A row with DEVNUM 77 and CUR_REGSTAT 5 becomes "77 5".
            out << fields.join(u' ');
        }
        return out;
    }
    // Used where a refusal may be the expected result, so a failure is returned and not recorded.
    // The result doesn't say why a statement failed: a misspelt column gives the same false as a
    // violated key, so check the SQL of a refused case with care.
    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }
};

}  // namespace

// The comparison is exact in both directions: a table missing from the database fails it, and so
// does a table the lists don't know. Whoever adds a table to the schema has to add its name to one
// of the three arrays and raise the total below.
TEST_F(MeterTopologySchema, CatalogueHoldsTheTablesAndTheSevenProcedures)
{
    QStringList expected;
    for (const char *t : kTables)
        expected << QString::fromLatin1(t);
    for (const char *t : kOtherTables)
        expected << QString::fromLatin1(t);
    for (const char *t : kModbusTables)
        expected << QString::fromLatin1(t);
    // Views are stored in the same system table as tables; only they have a compiled view
    // definition, so the NULL test on it keeps them out.
    const QStringList present = rows(QStringLiteral(
        "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL"));
    // The catalogue returns names in no promised order, so both lists are sorted by the same rule
    // before they are compared. The query result is const, hence the copy.
    QStringList sortedPresent = present;
    sortedPresent.sort();
    expected.sort();
    EXPECT_EQ(sortedPresent, expected);
    // 53 names in the first array, 26 in the second and 10 in the third make 89.
    EXPECT_EQ(std::size(kTables) + std::size(kOtherTables) + std::size(kModbusTables), 89u);

    // One global temporary table whose rows go at commit (relation type 5).
    EXPECT_EQ(rows(QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_TYPE IN (4, 5)")),
              QStringList{QStringLiteral("MMS_FC1_INTERVAL_ARC_TEMP")});
    // The query before accepts both kinds of global temporary table, 4 for rows kept until
    // disconnect and 5 for rows deleted at commit. This one pins the kind, on which the commit
    // test at the end depends.
    EXPECT_EQ(rows(QStringLiteral("SELECT RDB$RELATION_TYPE FROM RDB$RELATIONS "
                                  "WHERE RDB$RELATION_NAME = 'MMS_FC1_INTERVAL_ARC_TEMP'")),
              QStringList{QStringLiteral("5")});

    // Procedures are compared as a complete sorted list too, so an additional one fails the test
    // just as a missing one does.
    QStringList procedures = rows(QStringLiteral("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0"));
    procedures.sort();
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(procedures, (QStringList{"CHANNEL_ERRORS", "COMPARE_VALUE", "FC1_CONSUME_ARCHIVE", "FC1_DATE_RANGE",
                                       "GET_INTVAL_ROW", "INTERVAL_ARCHIVE", "LIS200_ERROR_JOURNAL"}));

    // The table comments of the FC1 journals stay; a new database has had its column comments cleared.
    EXPECT_EQ(rows(QStringLiteral("SELECT CAST(RDB$DESCRIPTION AS VARCHAR(100)) FROM RDB$RELATIONS "
                                  "WHERE RDB$RELATION_NAME = 'MMS_FC1_METROLOGY_ARC'")),
              QStringList{QStringLiteral("Metrology Archive (Fiscal audit trail)")});
}

// For each entry the test checks that the trigger belongs to the right table, sets the generator
// to a known value, inserts a row without a key and reads the key back. Distinct start values
// aren't needed, since each entry has its own generator.
TEST_F(MeterTopologySchema, TriggersFillTheKeyFromTheirGenerators)
{
    for (const Filled &f : kFilled) {
        // Adds the table name to each failure message from this pass of the loop, as the checks
        // below would otherwise not show which entry failed.
        SCOPED_TRACE(f.table);
        // Trigger type 1 is BEFORE INSERT, the point at which a trigger can still set the key of
        // the new row. For the first entry the expected string is "MMS_Q_HOURS_ARC 1".
        EXPECT_EQ(rows(QStringLiteral("SELECT RDB$RELATION_NAME, RDB$TRIGGER_TYPE FROM RDB$TRIGGERS "
                                      "WHERE RDB$TRIGGER_NAME = '%1'")
                           .arg(QLatin1String(f.trigger))),
                  QStringList{QStringLiteral("%1 1").arg(QLatin1String(f.table))});
        // With the generator at 70 a trigger that advances it by one yields 71. A trigger wired to
        // another generator would most likely give a different number, which is how a mix-up
        // shows.
        ASSERT_TRUE(exec(QStringLiteral("SET GENERATOR %1 TO 70").arg(QLatin1String(f.generator))));
        // All three arguments go into one arg() call, so a percent sign in a value can't be taken
        // for a placeholder. Columns and values are decoded as UTF-8 because one of the names is
        // Cyrillic.
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(QLatin1String(f.table), QString::fromUtf8(f.columns), QString::fromUtf8(f.values))))
            << f.columns;
        // The query has no WHERE clause, so it also proves that the table holds this one row and
        // nothing else.
        EXPECT_EQ(rows(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(f.key), QLatin1String(f.table))),
                  QStringList{QStringLiteral("71")});
    }
}

// Runs a list of inserts and compares the outcome of each with the expected one. Accepted rows
// stay in the database, so every refusal is caused by rows stored earlier in the list or by a
// parent row that is absent at that point.
TEST_F(MeterTopologySchema, KeysAcceptAndRefuseRows)
{
    struct Case {
        const char *sql;
        bool accepted;
    };
    // The order is part of the test. For device 7 the gap 10:00 to 12:00 is stored first; 10:00 to
    // 13:00 then fails on the start and 09:00 to 12:00 on the stop, while device 8 may use the
    // same times. Likewise the three archive rows for controller 77 are refused until Z_PUNKT gets
    // its row, and the identical statements succeed afterwards. In the monthly journal the third
    // insert differs from the first in STREAM alone, which shows that the stream is part of the
    // key.
    const Case cases[] = {
        // One FC1 journal record stored twice.
        {"INSERT INTO MMS_FC1_MONTHLY_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", true},
        {"INSERT INTO MMS_FC1_MONTHLY_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", false},
        {"INSERT INTO MMS_FC1_MONTHLY_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 2, '2024-01-01', 5)", true},
        {"INSERT INTO MMS_FC1_DAILY_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", true},
        {"INSERT INTO MMS_FC1_DAILY_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", false},
        {"INSERT INTO MMS_FC1_INTERVAL_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", true},
        {"INSERT INTO MMS_FC1_INTERVAL_FR_ARC (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", false},
        {"INSERT INTO MMS_FC1_GQ_INTERVAL (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", true},
        {"INSERT INTO MMS_FC1_GQ_INTERVAL (DEVTYPE, DEVNUM, STREAM, TIMERECORD, NUMBERRECORD) VALUES ('FC1', 7, 1, '2024-01-01', 5)", false},
        {"INSERT INTO MMS_FC1_SOFTWARE_INFO (DEVNUM, SW_NAME) VALUES (7, 'Metrology')", true},
        {"INSERT INTO MMS_FC1_SOFTWARE_INFO (DEVNUM, SW_NAME) VALUES (7, 'Metrology')", false},
        {"INSERT INTO MMS_DEVICES (DEVNUM) VALUES (7)", true},
        {"INSERT INTO MMS_DEVICES (DEVNUM, PATHNUM) VALUES (7, 1)", false},
        // Gaps of one device with one start or one stop.
        {"INSERT INTO X_HOLE (DEVNUM, HOLESTART, HOLESTOP) VALUES (7, '2024-01-01 10:00', '2024-01-01 12:00')", true},
        {"INSERT INTO X_HOLE (DEVNUM, HOLESTART, HOLESTOP) VALUES (7, '2024-01-01 10:00', '2024-01-01 13:00')", false},
        {"INSERT INTO X_HOLE (DEVNUM, HOLESTART, HOLESTOP) VALUES (7, '2024-01-01 09:00', '2024-01-01 12:00')", false},
        {"INSERT INTO X_HOLE (DEVNUM, HOLESTART, HOLESTOP) VALUES (8, '2024-01-01 10:00', '2024-01-01 12:00')", true},
        {"INSERT INTO X_DEVICE (DEVNUM, DEVTYPE, MODEMID) VALUES (8, 'EK270', 99)", false},  // FK_X_DEVICE_2
        // Rows of a controller missing from Z_PUNKT.
        {"INSERT INTO Z_PARAMARC (ID, KPRGNUM, PARAMDATE, PARAMTAG) VALUES (1, 77, '2024-01-01', 'T')", false},
        {"INSERT INTO Z_INCIDENTARC (KPRGNUM, PLUGNUM, INCIDATE, ARCNUM, INCIDID) VALUES (77, 1, '2024-01-01', 1, 1)", false},
        {"INSERT INTO ZX_ARC (BPEKNUM, INCIDATE, ARCNUM, CODE, REG) VALUES (77, '2024-01-01', 1, '0001', '01')", false},
        {"INSERT INTO Z_PUNKT (KPRGNUM) VALUES (77)", true},
        {"INSERT INTO Z_PUNKT (KPRGNUM) VALUES (77)", false},
        {"INSERT INTO Z_PARAMARC (ID, KPRGNUM, PARAMDATE, PARAMTAG) VALUES (1, 77, '2024-01-01', 'T')", true},
        {"INSERT INTO Z_INCIDENTARC (KPRGNUM, PLUGNUM, INCIDATE, ARCNUM, INCIDID) VALUES (77, 1, '2024-01-01', 1, 1)", true},
        {"INSERT INTO ZX_ARC (BPEKNUM, INCIDATE, ARCNUM, CODE, REG) VALUES (77, '2024-01-01', 1, '0001', '01')", true},
        // A second SMS of one controller at one time.
        {"INSERT INTO Z_SMSARC (KPRGNUM, SMSDATE) VALUES (77, '2024-01-01 10:00')", true},
        {"INSERT INTO Z_SMSARC (KPRGNUM, SMSDATE) VALUES (77, '2024-01-01 10:00')", false},
        // One state row per unit and sensor, one value per unit, time and tag.
        {"INSERT INTO CUR_SENSOR (DEVNUM, PLUGNUM) VALUES (77, 5)", true},
        {"INSERT INTO CUR_SENSOR (DEVNUM, PLUGNUM) VALUES (77, 5)", false},
        {"INSERT INTO ARCPARAM (DEVNUM, PARAMDATE, PARAMTAG) VALUES (77, '2024-01-01', 'Батарея')", true},
        {"INSERT INTO ARCPARAM (DEVNUM, PARAMDATE, PARAMTAG) VALUES (77, '2024-01-01', 'Батарея')", false},
        {"INSERT INTO Z_SENSORTYPE (CLASSID, TYPEID, \"NAME\") VALUES (3, 1, 'CH4')", false},  // no such class
        // A new database has had the table phase: its parameter archive fills the ID and DAILYVALUES has its key.
        {"INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL) VALUES (7, '2024-01-01', 'T')", true},
        {"INSERT INTO DAILYVALUES (DEVNUM, DEVDATE, GLNUM, ARCNUM) VALUES (7, '2024-01-01', 1, 1)", true},
        {"INSERT INTO DAILYVALUES (DEVNUM, DEVDATE, GLNUM, ARCNUM) VALUES (7, '2024-01-01', 1, 1)", false},
        {"INSERT INTO X_GROUP (\"MESSAGE\") VALUES ('')", true},
        {"INSERT INTO X_GROUP (\"MESSAGE\") VALUES ('')", false},  // UNQ1_X_GROUP: both "dev-group"
    };
    // The check doesn't stop at a failure, so one wrong outcome can make later cases fail as well;
    // start with the first one reported. UTF-8 decoding is needed for the Cyrillic parameter tag.
    for (const Case &c : cases)
        EXPECT_EQ(exec(QString::fromUtf8(c.sql)), c.accepted) << c.sql;
}

// Runs two creation scripts on a database that already has their tables and columns. Each must
// finish without an error and leave the stored data alone, which is what allows them to be run
// again.
TEST_F(MeterTopologySchema, SmsStateTablesAreMadeOnlyWhenMissing)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO DEVICE (DEVNUM, LASTCONN, CUR_REGSTAT) VALUES (77, '2024-01-01', 5)")));
    // The runner is given the path and login, not the connection of the fixture, so the row above
    // has to be committed before this call.
    const auto r = quorvel::dbupgrade::ExecuteIBScript(dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                                       false, quorvel::dbupgrade::schemaScriptText("CREATE_SMS_STATE_TABLES"));
    EXPECT_TRUE(r.errors.isEmpty());
    // The row would be gone if the script had dropped and recreated the table, and 5 would be lost
    // if it had recreated the column.
    EXPECT_EQ(rows(QStringLiteral("SELECT DEVNUM, CUR_REGSTAT FROM DEVICE")), QStringList{QStringLiteral("77 5")});
    // The KPRG archive columns and table, likewise.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE DEVICE SET DEVTYPE = 'KPRG', CUSTNUM = 4")));
    // The update before has put values into DEVTYPE and CUSTNUM, so a script that added these
    // columns anew would show up in the final query.
    const auto k = quorvel::dbupgrade::ExecuteIBScript(dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                                       false, quorvel::dbupgrade::schemaScriptText("CREATE_KPRG_ARCHIVE_STATE"));
    EXPECT_TRUE(k.errors.isEmpty());
    EXPECT_EQ(rows(QStringLiteral("SELECT DEVTYPE, CUSTNUM FROM DEVICE")), QStringList{QStringLiteral("KPRG 4")});
}

// Each insert names only the columns it must, so the values read back come from the schema itself.
// The expected strings follow the column order of the SELECT, and changing one order means
// changing the other.
TEST_F(MeterTopologySchema, DefaultsOfAPolledDeviceAndAChannel)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO X_DEVICE (DEVNUM, DEVTYPE) VALUES (1234567, 'EK270')")));
    EXPECT_EQ(rows(QStringLiteral("SELECT ACCESSLEVEL, ARCHIVEMONTHS, READOUTINTERVALHOURS, LIVE, FREQUENCY, "
                                  "SILENCECOUNT, ACCESSCODE, READOUTARCHIVES, RINT2 FROM X_DEVICE")),
              QStringList{QStringLiteral("s 10 1 Y 2 0 52718364 1;2;3;4;5;7 5")});
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO X_CHANNEL (COMMSERVERID) VALUES (1)")));
    // The three fields are "Модемный", "19200,N,8,1" and "N"; the commas belong to the second one.
    EXPECT_EQ(rows(QStringLiteral("SELECT CHANTYPE, INITPARAMS, VIRTUAL FROM X_CHANNEL")),
              QStringList{QStringLiteral("Модемный 19200,N,8,1 N")});
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO X_MODEM (\"NAME\") VALUES ('m')")));
    EXPECT_EQ(rows(QStringLiteral("SELECT INITCMD, DCD, DSR, SMSDELETE, DIALTIMEOUT FROM X_MODEM")),
              QStringList{QStringLiteral("E0|+WIND=0| Y N +cmgd=|1,1 1000")});
    // This needs the device row inserted above: an UPDATE that matches no row would succeed
    // without the domain ever checking the value.
    EXPECT_FALSE(exec(QStringLiteral("UPDATE X_DEVICE SET LIVE = 'X'")));  // T_YESNO
}

// The explicit transaction is essential. With automatic commit the row would vanish right after
// its own insert, and the count of 1 inside the transaction could not be seen.
TEST_F(MeterTopologySchema, TemporaryConsumptionRowsVanishAtCommit)
{
    // A copy of a QSqlDatabase refers to the same connection, so the transaction also covers
    // queries made through db().
    QSqlDatabase d = db();
    ASSERT_TRUE(d.transaction());
    {
        // The inner block destroys the query before the commit, so no open result set is left on
        // the transaction.
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO MMS_FC1_INTERVAL_ARC_TEMP (DEV_NUM, INTERVAL_TYPE) VALUES (1, 1)")));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_INTERVAL_ARC_TEMP")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    ASSERT_TRUE(d.commit());
    // Must use the same connection as the insert: temporary rows are private to it, so another
    // connection would count 0 whether or not the commit had deleted them.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_INTERVAL_ARC_TEMP")), QStringList{QStringLiteral("0")});
}
