/*
 * Creates a database file, reads its character set and page size back over a separate QIBASE
 * connection, then expects a second creation on the same path to throw.
 */
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "common/FirebirdCreate.h"

using quorvel::common::createFirebirdDatabase;

TEST(FirebirdCreate, CreatesWin1251DatabaseOpenableByEmbeddedEngine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("t.fdb");
    createFirebirdDatabase(file, "SYSDBA", "masterkey");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "create-test");
        db.setDatabaseName(file);
        db.setUserName("SYSDBA");
        db.setPassword("masterkey");
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select rdb$character_set_name, (select mon$page_size from mon$database) "
                           "from rdb$database"));
        ASSERT_TRUE(q.next());
        // The name comes from a blank-padded system column, hence the trim.
        EXPECT_EQ(q.value(0).toString().trimmed(), "WIN1251");
        EXPECT_EQ(q.value(1).toInt(), 8192);
    }
    // Qt wants no live QSqlDatabase or QSqlQuery on a connection being removed, so the block above
    // ends their lifetime first.
    QSqlDatabase::removeDatabase("create-test");
    EXPECT_THROW(createFirebirdDatabase(file, "SYSDBA", "masterkey"), std::runtime_error);
}
