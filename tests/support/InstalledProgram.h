// One program of the suite installed as a user would have it: bin/ with the program and the shipped settings,
// DB/ with the local database (also the server database, by its full name) holding one customer, and the
// folders the settings name. Its processes get a message bus, HOME and XDG_DATA_HOME of their own below the
// installation.
#pragma once

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "platform/MessageBus.h"
#include "support/GuiDriver.h"
#include "support/TemplateDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <string>
#include <sys/prctl.h>

namespace quorvel::testsupport {

// How long an installed program may take to come up or to reach its busy moment: generous, the machine may be
// busy.
inline constexpr int kProgramStartMs = 120000;

struct InstalledProgram
{
    QTemporaryDir dir;
    QString program;  // the program's full path

    QString bin() const { return dir.filePath(QStringLiteral("bin")); }
    QString database() const { return dir.filePath(QStringLiteral("DB/Quorvel.fdb")); }
    // An attachment of the test's own to the installation's database.
    bool openDatabase(common::FirebirdDatabase &db) const
    {
        return common::OpenInterbaseDatabase(db, database(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    }

    // Fails the test when a part cannot be installed.
    void install(const char *name)
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"bin", "DB", "Arc", "Tmp", "bus", "home/.local/share"})
            QDir(dir.path()).mkpath(QLatin1String(folder));
        program = bin() + u'/' + QLatin1String(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BIN_DIR "/") + QLatin1String(name), program));
        for (const char *file : {"Quorvel.ini", "QuorvelRDS.ini", "ARCHIV.DEF"}) {
            const QString target = bin() + u'/' + QLatin1String(file);
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/") + QLatin1String(file), target));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        copyTemplateDatabase(database());
        common::WriteIni(bin() + QStringLiteral("/Quorvel.ini"), QStringLiteral("DatabaseConnection"),
                         QStringLiteral("ServerDatabase"), database());
        common::FirebirdDatabase db;
        ASSERT_TRUE(openDatabase(db));
        common::ExecIBQueryInTransaction(
            db, QStringLiteral("INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Котельная', 'customer')"));
    }

    // Whether the process has a window on the installation's bus.
    bool busWindowOf(qint64 pid) const
    {
        const QByteArray previous = qgetenv("QUORVEL_BUS_DIR");
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(dir.filePath(QStringLiteral("bus"))));
        bool found = false;
        for (const platform::BusWindowInfo &w : platform::busWindows())
            found = found || w.pid == pid;
        qputenv("QUORVEL_BUS_DIR", previous);
        return found;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_BUS_DIR"), dir.filePath(QStringLiteral("bus")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));
#ifdef QUORVEL_LSAN_OPTIONS
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral(QUORVEL_ASAN_OPTIONS));
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral(QUORVEL_LSAN_OPTIONS));
#endif
        return env;
    }
};

// The installed program started offscreen in its folder and worked through `steps` (none: left alone).
struct ProgramRun
{
    // `more`: further environment of this run.
    ProgramRun(const InstalledProgram &installed, const QStringList &arguments, const QStringList &steps,
               const QProcessEnvironment &more = {})
        : stepsLog(installed.dir.filePath(QStringLiteral("steps.log")))
    {
        QFile::remove(stepsLog);
        QProcessEnvironment env = installed.environment();
        env.insert(more);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!steps.isEmpty())
            driveProgram(env, steps, stepsLog);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(installed.bin());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A test process that dies takes its program with it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(installed.program, arguments);
        started = process.waitForStarted(30000) && process.processId() > 0;  // kill(0, …) would reach the group
    }
    bool running() const { return process.state() == QProcess::Running; }
    // Waits until the program is busy (`busy`) and still running; on failure says how far it came (the steps
    // done, what it printed, `context`) or what it printed before it ended.
    ::testing::AssertionResult busyOnce(const std::function<bool()> &busy,
                                        const std::function<std::string()> &context = {})
    {
        if (!QTest::qWaitFor([&] { return !running() || busy(); }, kProgramStartMs))
            return ::testing::AssertionFailure() << "not busy within " << kProgramStartMs << " ms; steps begun: "
                                                 << stepsBegun(stepsLog).join(u',').toStdString() << "\n"
                                                 << process.readAll().toStdString() << (context ? context() : "");
        if (!running())
            return ::testing::AssertionFailure() << "ended before it was busy: " << process.readAll().toStdString();
        return ::testing::AssertionSuccess();
    }
    // Sends the signal and expects the end it brings: exit code 0 within 10 s. True when it came.
    bool stop(int signal)
    {
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), signal);
        const bool ended = process.waitForFinished(10000);
        const qint64 took = stopping.elapsed();
        EXPECT_TRUE(ended) << "still running 10 s after the signal";
        EXPECT_LT(took, 10000);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
        return ended && took < 10000 && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    const QString stepsLog;
    QProcess process;
    bool started = false;
};

}  // namespace quorvel::testsupport
