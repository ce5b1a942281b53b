// The Modbus and QSonic tables: in the template database and in a database of their own.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "dbupgrade/SchemaScripts.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::dbupgrade;

namespace {

// Keep the names in alphabetical order, because the last test joins them and compares the string
// with a sorted list from the database. The length has to match the number of creation scripts as
// well.
const QStringList kModbusTables{"GROUP_PARAM",      "GROUP_PARAM_NAME",  "MB_DEVICES",   "MB_EK_ARCHIVE",
                                "MB_EK_PARAM",      "MB_EK_PARAMETRIC",  "MB_FC_ASTR_PARAM", "QSONIC_PARAM",
                                "QSONIC_PARAMETRIC", "QSONIC_PATHPARAM"};

// Reads single values, by default from the fixture's database, or from a connection passed in so
// that the same check works on a separately created file.
class ModbusSchema : public quorvel::testsupport::DatabaseTest {
protected:
    QString value(const QString &sql, const QSqlDatabase &on)
    {
        // Only the first field of the first row is returned. No row, a NULL and a failed query all
        // give an empty string, but the failed query is also recorded as a test failure.
        QSqlQuery q(on);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        return q.next() ? q.value(0).toString().trimmed() : QString();
    }
    QString value(const QString &sql) { return value(sql, db()); }
    bool exec(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }
};

TEST_F(ModbusSchema, KeysComeFromTheGeneratorsAndUnkeyedTablesTakeDuplicates)
{
    // GEN_ID with a step of 0 reads the generator without advancing it, so adding 1 predicts the
    // next key. It has to be read before the insert.
    const QString next = value(QStringLiteral("SELECT GEN_ID(GEN_MB_EK_PARAM_ID, 0) + 1 FROM RDB$DATABASE"));
    // ID is passed as an explicit NULL, so the trigger has to treat that as a key still to be
    // filled in.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO MB_EK_PARAM (DEVNUM, DEVTYPE, ID) VALUES (1, 'EK270', NULL)")));
    EXPECT_EQ(value(QStringLiteral("SELECT ID FROM MB_EK_PARAM")), next);

    const struct {
        const char *table, *generator, *columns, *values;
    } keyed[] = {
        {"MB_EK_ARCHIVE", "MB_EK_ARCHIVE_ID_GEN", "RECORDINGTIME, DEVNUM", "'2024-03-15 08:30', 1"},
        {"QSONIC_PARAM", "GEN_QSONIC_PARAM_ID", "DEVNUM, PARAMDATE", "1, '2024-03-15 08:30'"},
        {"QSONIC_PATHPARAM", "GEN_QSONIC_PATHPARAM_ID", "DEVNUM, PATHNUM", "1, 1"},
        {"MB_FC_ASTR_PARAM", "GEN_MB_FC_ASTR_PARAM_ID", "DEVNUM, P40", "1, 2.5"},
        {"GROUP_PARAM_NAME", "GROUP_PARAM_NAME_ID_GEN", "\"NAME\", PARAMPROTOCOL", "'Набор', 'ModbusEK'"},
    };
    for (const auto &k : keyed) {
        const QString table = QString::fromLatin1(k.table);
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, k.columns, k.values))) << k.table;
        // Here the generator is read after the insert, when its current value must be the key just
        // handed out. The ID query takes the first row it finds, which is the new one as long as
        // the table was empty.
        EXPECT_EQ(value(QStringLiteral("SELECT ID FROM %1").arg(table)),
                  value(QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE").arg(QString::fromLatin1(k.generator))))
            << k.table;
    }

    for (const QString &insert : {QStringLiteral("INSERT INTO MB_EK_PARAMETRIC (DEVNUM, NAMENABOR) VALUES (1, 'a')"),
                                  QStringLiteral("INSERT INTO QSONIC_PARAMETRIC (DEVNUM, NAMENABOR) VALUES (1, 'a')"),
                                  QStringLiteral("INSERT INTO GROUP_PARAM (GROUPID, PARAMNAME) VALUES (1, 'p')")}) {
        // The same statement runs twice and both must succeed, as a unique key on these columns
        // would refuse the second; the count of 2 below confirms that both rows were stored.
        EXPECT_TRUE(exec(insert)) << insert.toStdString();
        EXPECT_TRUE(exec(insert)) << insert.toStdString();
    }
    for (const char *table : {"MB_EK_PARAMETRIC", "QSONIC_PARAMETRIC", "GROUP_PARAM"})
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))), QStringLiteral("2"));
    // A device is keyed by number and flow.
    EXPECT_TRUE(exec(QStringLiteral("INSERT INTO MB_DEVICES (DEVNUM) VALUES (1)")));
    // The first insert left FLOWNUM out and this one gives 1, so the refusal shows that an omitted
    // flow number counts as 1.
    EXPECT_FALSE(exec(QStringLiteral("INSERT INTO MB_DEVICES (DEVNUM, FLOWNUM) VALUES (1, 1)")));
    EXPECT_EQ(value(QStringLiteral("SELECT PATHNUM FROM MB_DEVICES")), QStringLiteral("1"));
}

TEST_F(ModbusSchema, ADatabaseOfTheirOwnHoldsExactlyTheModbusTables)
{
    EXPECT_EQ(modbusScriptNames().size(), kModbusTables.size());
    const QString path = tempPath(QStringLiteral("modbus.fdb"));
    createModbusDatabase(path);
    {
        // The connection has a name of its own, so it doesn't replace the default one. The handle
        // lives in an inner block because Qt wants no QSqlDatabase object left in use when
        // removeDatabase is called.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("modbus-own"));
        other.setDatabaseName(path);
        other.setUserName(QStringLiteral("SYSDBA"));
        other.setPassword(QStringLiteral("masterkey"));
        ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
        // LIST joins the sorted names with blanks after TRIM has removed their padding. Views
        // aren't filtered out, so a view in this file would also break the match.
        EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(RDB$RELATION_NAME), ' ') FROM (SELECT RDB$RELATION_NAME "
                                       "FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1)"),
                        other),
                  kModbusTables.join(u' '));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("modbus-own"));
    // The file from the first call still exists, so creating it again must throw and not overwrite
    // it.
    EXPECT_THROW(createModbusDatabase(path), std::runtime_error);
}

}  // namespace
