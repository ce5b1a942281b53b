#include "FuzzSupport.h"

#include "dbupgrade/SchemaScripts.h"
#include "platform/FirebirdEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ibase.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>

namespace quorvel::fuzz {

namespace {

std::unique_ptr<QTemporaryDir> g_scratch;
std::unique_ptr<QTemporaryDir> g_lockDir;
// Lives as long as the process: it is never destroyed, since the exit handlers run after main's argc is gone.
QCoreApplication *g_app = nullptr;
int g_argc = 0;
QString g_template;

// Building the schema takes seconds and every fork-mode job is a process of its own: the processes share one
// template beside the program, built by the first under a lock (scripts/fuzz.sh removes it per run).
QString sharedTemplate()
{
    const QString folder = platform::executableFolder() + QStringLiteral("/fuzz-template");
    const QString templ = folder + QStringLiteral("/quorvel.fdb");
    QDir().mkpath(folder);
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        std::abort();
    if (!QFile::exists(templ)) {
        const QString building = templ + QStringLiteral(".new");
        QFile::remove(building);
        dbupgrade::createQuorvelDatabase(building);
        // Asynchronous writes: a commit per input need not wait for the disk (the copies are thrown away).
        QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"),
                                                   QStringLiteral("-user"), QStringLiteral("SYSDBA"), building});
        if (!QFile::rename(building, templ))
            std::abort();
    }
    ::close(lock);
    return templ;
}

}  // namespace

void initProcess(int *argc, char ***argv)
{
    if (g_app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_lockDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-fuzz-fblock-XXXXXX")));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(g_lockDir->path()));
    platform::prepareFirebirdEnvironment(platform::executableFolder());
    // The embedded engine is shut down before the process is torn down, as every program and the test main do:
    // a fuzzing process that leaves it to the exit spins there, and fork mode then waits on it for ever.
    std::atexit([] { fb_shutdown(10000, fb_shutrsn_app_stopped); });
    g_argc = *argc;
    g_app = new QCoreApplication(g_argc, *argv);
    // Qt's debug and warning lines go nowhere (a run writes millions); a fatal one (a failed assert) is shown
    // and aborts as always.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
}

QString scratchPath(const QString &name)
{
    if (!g_scratch)
        g_scratch = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-fuzz-XXXXXX")));
    return name.isEmpty() ? g_scratch->path() : g_scratch->filePath(name);
}

QString writeScratchFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = scratchPath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

void useDatabaseTemplate(const QString &path) { g_template = path; }

QString freshDatabase(const QString &name)
{
    const QString templ = g_template.isEmpty() ? sharedTemplate() : g_template;
    const QString path = scratchPath(name);
    QFile::remove(path);
    if (!QFile::copy(templ, path))
        std::abort();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

}  // namespace quorvel::fuzz
