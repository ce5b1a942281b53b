#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include "common/FirebirdDatabase.h"

namespace quorvel::testsupport {

// A database of the current schema, built once per test process from the schema scripts.
QString templateDatabasePath();

// Copies the template database to `path` (a fresh, writable file); throws when copying fails.
void copyTemplateDatabase(const QString &path);

// Makes the empty transport template (dbupgrade::createEmptyTransportTemplate) below `localDatabaseFolder`,
// as the suite does beside every local database; built once per test program and copied.
void makeEmptyTransportTemplate(const QString &localDatabaseFolder);

// Base of database tests: each test gets its own copy of the template database, open as db().
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QSqlDatabase db() const;
    const QString &dbPath() const { return m_path; }
    const QString &connectionName() const { return m_connection; }
    // A folder of the test's own for more files.
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_connection;
};

// A database test that also holds the copy open as the suite's database component `fb`.
class FirebirdDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    common::FirebirdDatabase fb;
};

}  // namespace quorvel::testsupport
