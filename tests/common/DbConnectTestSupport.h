#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "common/FirebirdUtils.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "common/gui/ServerLoginForm.h"
#include "IniTestSupport.h"
#include "support/ModalDriver.h"
#include "support/TemplateDatabase.h"

namespace quorvel::testing {

using testsupport::ModalDriver;

// The Firebird server of the test run (QUORVEL_TEST_FB_SERVER "127.0.0.1/<port>", QUORVEL_TEST_FB_PASSWORD).
struct TestServer
{
    QString server;
    QString password;
};

inline std::optional<TestServer> testServer()
{
    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    if (server.isEmpty())
        return std::nullopt;
    return TestServer{server, qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD")};
}

// Server tests fail in CI when the server is not configured, and are skipped elsewhere.
#define QUORVEL_REQUIRE_TEST_SERVER(var)                                                            \
    const std::optional<::quorvel::testing::TestServer> var = ::quorvel::testing::testServer();     \
    if (!var) {                                                                                     \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                    \
            FAIL() << "QUORVEL_TEST_FB_SERVER is not set";                                          \
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";                                           \
    }


// A program folder with Quorvel.ini, a local database copied from the template and the stub program
// installed as Quorvel_PAR and Quorvel_UDB, recording into record.jsonl.
struct ProgramFolder
{
    TempAppFolder app;
    QString localDb;

    ProgramFolder()
    {
        localDb = app.dir.filePath("Quorvel.fdb");
        quorvel::testsupport::copyTemplateDatabase(localDb);
        writeBytes(app.ini(), "[DatabaseConnection]\r\n");
        common::Quorvel_INIWrite("DatabaseConnection", "LocalDatabase", localDb);
        installStub("Quorvel_PAR");
        installStub("Quorvel_UDB");
        qputenv("QUORVEL_STUB_RECORD", QFile::encodeName(recordFile()));
    }
    ~ProgramFolder()
    {
        qunsetenv("QUORVEL_STUB_RECORD");
        qunsetenv("QUORVEL_STUB_SET_VERSION");
    }

    QString path() const { return app.dir.path(); }
    QString recordFile() const { return app.dir.filePath("record.jsonl"); }

    void installStub(const QString &name) const
    {
        const QString target = app.dir.filePath(name);
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/stubprogram"), target));
    }

    // A server database copied from the template, named in Quorvel.ini with the server's SYSDBA login.
    QString useServerDatabase(const TestServer &server)
    {
        const QString file = app.dir.filePath("Server.fdb");
        quorvel::testsupport::copyTemplateDatabase(file);
        const QString name = server.server + ":" + file;
        common::Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", name);
        common::Quorvel_INIWrite("DatabaseConnection", "ServerLogin", "SYSDBA");
        common::Quorvel_INIWrite("DatabaseConnection", "ServerPassword",
                                 common::EncryptQuorvelServerPassword(server.password));
        return name;
    }

    // The stub runs recorded so far, one JSON object each.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : readBytes(recordFile()).split('\n'))
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    // Waits (up to 20 s) until `count` runs were recorded; the stubs may run detached.
    QList<QJsonObject> waitForRecords(int count) const
    {
        (void)QTest::qWaitFor([&] { return records().size() >= count; }, 20000);
        return records();
    }
};

inline QStringList argsOf(const QJsonObject &record)
{
    QStringList list;
    for (const QJsonValue &v : record.value("args").toArray())
        list << v.toString();
    return list;
}

// Makes `version` the one VERSIES row of a database file; an invalid value leaves the table empty.
inline void setStoredVersion(const QString &file, const QVariant &version)
{
    common::FirebirdDatabase db;
    common::OpenInterbaseDatabase(db, file, "SYSDBA", "masterkey");
    common::ExecIBQueryInTransaction(db, "delete from VERSIES");
    if (version.isValid())
        common::ExecIBQueryInTransaction(db, "insert into VERSIES (VERSNUM) values (:p1)", version);
}

// Users of a database: (name, plain password) rows replace the USERS table.
inline void setUsers(common::FirebirdDatabase &db, const QList<std::pair<QString, QString>> &users)
{
    common::ExecIBQueryInTransaction(db, "delete from USERS");
    for (const auto &[name, password] : users)
        common::ExecIBQueryInTransaction(db, "insert into USERS (USERNAME, ENCWORD) values (:p1, :p2)",
                                         QVariantList{name, common::EncryptQuorvelServerPassword(password)});
}

// Runs one disabled test of this executable as a child process with the program folder and extra
// environment; returns its exit code and output (standard output and error together).
struct ChildResult
{
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

inline ChildResult runChild(const QString &test, const QString &programFolder, QStringList environment = {})
{
    environment << "QUORVEL_TEST_APPFOLDER=" + programFolder;
    std::unique_ptr<QProcess> p(startTestChild(test, environment));
    ChildResult r;
    if (!p->waitForFinished(120000)) {
        p->kill();
        p->waitForFinished();
    }
    r.crashed = p->exitStatus() != QProcess::NormalExit;
    r.exitCode = p->exitCode();
    r.output = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
    return r;
}

}  // namespace quorvel::testing
