// A single-PC installation as shipped: bin/ holding the programs and the shipped settings files, the database
// made by "Quorvel_UDB QuorvelSetup" beside it, and this PC entered as the communication server (as the
// topology configurator does). The communication manager and the scheduler, real programs offscreen, open the
// database the shipped keys name (".\..\DB\Quorvel.fdb") and reach their running state.

#include "common/ConnectParams.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace quorvel;

constexpr int kWaitMs = 300000;  // generous: the machine may be busy

// The texts the programs show or log when the database does not open.
const QStringList kDatabaseErrors = {
    QStringLiteral("не найден. Приложение будет закрыто."),  // communication manager
    QStringLiteral("Не удалось открыть Серверную БД"),      // scheduler
    QStringLiteral("Не удается подключиться к БД"),
    QStringLiteral("Не удалось подключиться к БД"),
    QStringLiteral("Отсутствует подключение к БД"),
};

class ShippedInstallation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char *folder : {"bin", "home", "bus", "run"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char *program : {"Quorvel_UDB", "Quorvel_MCS", "Quorvel_PLN"})
            ASSERT_TRUE(testsupport::installBuiltProgram(QString::fromLatin1(program), path("bin"))) << program;
        for (const char *file : {"Quorvel.ini", "QuorvelRDS.ini", "ARCHIV.DEF"}) {
            const QString to = bin(QString::fromLatin1(file));
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/") + QLatin1String(file), to)) << file;
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        }
    }

    void TearDown() override
    {
        // Newest first: the scheduler goes before the manager it talks to.
        for (auto it = running.rbegin(); it != running.rend(); ++it) {
            QProcess &p = *it->second;
            if (p.state() != QProcess::NotRunning && p.processId() > 0) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(30000);
            }
        }
    }

    QString path(const QString &name) const { return root.filePath(name); }
    QString bin(const QString &name) const { return root.filePath(QStringLiteral("bin/") + name); }

    // The environment of a program as a user's session gives it, with every per-user folder in the test's own.
    QStringList environment() const
    {
        QStringList env = QProcess::systemEnvironment();
        env << "QT_QPA_PLATFORM=offscreen" << "HOME=" + path("home") << "XDG_DATA_HOME=" + path("home/.local/share")
            << "XDG_CONFIG_HOME=" + path("home/.config") << "XDG_CACHE_HOME=" + path("home/.cache")
            << "XDG_RUNTIME_DIR=" + path("run") << "QUORVEL_BUS_DIR=" + path("bus");
#ifdef QUORVEL_LSAN_OPTIONS
        env << "ASAN_OPTIONS=" QUORVEL_ASAN_OPTIONS << "LSAN_OPTIONS=" QUORVEL_LSAN_OPTIONS;
#endif
        return env;
    }

    // Starts a program of bin/ from the installation folder (not the program's own), its output kept.
    QProcess &start(const QString &program, const QStringList &arguments = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setEnvironment(environment());
        p->setWorkingDirectory(root.path());
        p->setProcessChannelMode(QProcess::MergedChannels);
        // A test process that dies takes its programs with it.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(bin(program), arguments);
        EXPECT_TRUE(p->waitForStarted(30000)) << program.toStdString();
        auto &slot = running[program];
        slot = std::move(p);
        return *slot;
    }

    bool isRunning(const QString &program) const
    {
        const auto it = running.find(program);
        return it != running.end() && it->second->state() == QProcess::Running;
    }

    // Every log line the programs wrote below the installation (UTF-8, or Windows-1251 where it is not UTF-8),
    // and what they printed.
    QString logs()
    {
        QString all;
        QDirIterator it(root.path(), {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = testsupport::readBytes(it.next());
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString text = utf8.decode(bytes);
            if (utf8.hasError())
                text = QStringDecoder("windows-1251").decode(bytes);
            all += text;
        }
        for (auto &[name, p] : running) {
            output[name] += QString::fromLocal8Bit(p->readAll());
            all += output[name];
        }
        return all;
    }

    bool anyDatabaseError()
    {
        const QString all = logs();
        return std::any_of(kDatabaseErrors.begin(), kDatabaseErrors.end(),
                           [&](const QString &error) { return all.contains(error); });
    }

    // Waits until the logs hold the text, a database error shows or the program ends.
    void waitForLine(const QString &program, const QString &text)
    {
        if (!QTest::qWaitFor([&] { return logs().contains(text) || anyDatabaseError() || !isRunning(program); },
                             kWaitMs))
            ADD_FAILURE() << "no \"" << text.toStdString() << "\" from " << program.toStdString();
    }

    QTemporaryDir root{QStringLiteral(QUORVEL_BIN_DIR "/shipped-XXXXXX")};
    std::map<QString, std::unique_ptr<QProcess>> running;
    std::map<QString, QString> output;
};

TEST_F(ShippedInstallation, ManagerAndSchedulerOpenTheDatabaseTheShippedSettingsName)
{
    QProcess &setup = start("Quorvel_UDB", {"QuorvelSetup"});
    ASSERT_TRUE(setup.waitForFinished(kWaitMs)) << logs().toStdString();
    ASSERT_EQ(setup.exitCode(), 0) << logs().toStdString();
    const QString database = QDir::cleanPath(path("DB/Quorvel.fdb"));
    ASSERT_TRUE(QFileInfo::exists(database));

    // This PC is the communication server.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    {
        common::FirebirdDatabase db;
        ASSERT_TRUE(common::OpenInterbaseDatabase(db, database, "SYSDBA", common::defaultDatabasePassword()));
        ASSERT_TRUE(common::ExecIBQueryInTransaction(
            db,
            "INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) "
            "VALUES (1, 'localhost', :p1, :p2, 'Quorvel_Connect_CenterSRV')",
            QVariantList{common::GetIP(), port}));
    }

    // The manager opens the database and its router takes its own client.
    start("Quorvel_MCS");
    waitForLine("Quorvel_MCS", "Сервер. Подключился клиент: ");
    const QString managerLog = logs();
    EXPECT_TRUE(managerLog.contains("Файл БД " + database + ". Подключение к БД.")) << managerLog.toStdString();
    ASSERT_TRUE(managerLog.contains("Сервер. Подключился клиент: ") && isRunning("Quorvel_MCS"))
        << managerLog.toStdString();

    // The scheduler opens it too and starts its work.
    start("Quorvel_PLN");
    waitForLine("Quorvel_PLN", "Старт Планировщика.");
    EXPECT_TRUE(logs().contains("Старт Планировщика.")) << logs().toStdString();
    EXPECT_TRUE(isRunning("Quorvel_PLN")) << logs().toStdString();
    EXPECT_TRUE(isRunning("Quorvel_MCS")) << logs().toStdString();

    const QString all = logs();
    for (const QString &error : kDatabaseErrors)
        EXPECT_FALSE(all.contains(error)) << error.toStdString() << "\n" << all.toStdString();
}

}  // namespace
