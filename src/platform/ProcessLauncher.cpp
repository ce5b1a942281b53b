/*
 * Starts other programs, either detached or with a wait that keeps events running, and hands files
 * and addresses to the desktop. Both ways of starting a request go through the same preparation of
 * path, folder, environment and signals. A wait runs its own event loop, listed in activeWaits so
 * that abandonWaits can end it from elsewhere. A process whose wait was given up moves to a list
 * that is never emptied.
 */
#include "platform/ProcessLauncher.h"

#include "platform/AppFolder.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

namespace quorvel::platform {

namespace {

// The loops live on the stack of their runAndWait calls and may be nested; the guarded pointers
// turn null when a loop is gone.
std::vector<QPointer<QEventLoop>> &activeWaits()
{
    static std::vector<QPointer<QEventLoop>> loops;
    return loops;
}

// Programs whose wait was given up: their QProcess must outlive the wait (destroying it would kill the
// program), so it is kept here for the rest of the run and never destroyed.
std::vector<QProcess *> &abandonedProcesses()
{
    static auto *processes = new std::vector<QProcess *>();
    return *processes;
}

void prepare(QProcess &process, const LaunchRequest &request)
{
    process.setProgram(resolveProgram(request.program));
    process.setArguments(request.arguments);
    process.setWorkingDirectory(request.workingDirectory.isEmpty() ? appFolder() : request.workingDirectory);
    // With no additions the program simply inherits the environment. Otherwise the full copy is
    // needed, because the set passed on replaces the inherited one.
    if (!request.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The program starts with the stop signals this one holds back unblocked.
    process.setChildProcessModifier([] { unblockTerminationSignals(); });
}

}  // namespace

QStringList splitParameters(const QString &parameters)
{
    return QProcess::splitCommand(parameters);
}

QString resolveProgram(const QString &program)
{
    // Accepts Windows separators: tools\run becomes tools/run below the program folder. An empty
    // name is returned as it is, not turned into the folder itself.
    const QString unix = QString(program).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (unix.isEmpty() || QDir::isAbsolutePath(unix))
        return unix;
    return QDir::cleanPath(QDir(appFolder()).absoluteFilePath(unix));
}

bool startProgram(const LaunchRequest &request, qint64 *pid, QString *error)
{
    // The local object may go at the end of the call, since a detached program does not depend on
    // it.
    QProcess process;
    prepare(process, request);
    if (process.startDetached(pid))
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

namespace {

bool startDesktopOpener(const QString &item, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(QStringLiteral("xdg-open"));
    process.setArguments({item});
    process.setWorkingDirectory(workingDirectory);
    process.setChildProcessModifier([] { unblockTerminationSignals(); });
    return process.startDetached();
}

}  // namespace

bool openWithDesktop(const QString &path)
{
    const QFileInfo item(path);
    return startDesktopOpener(item.absoluteFilePath(), item.absolutePath());
}

bool openWithDesktop(const QUrl &url)
{
    if (url.isLocalFile())
        return openWithDesktop(url.toLocalFile());
    // The address is passed in encoded form, so a blank goes out as %20.
    return url.isValid() && startDesktopOpener(QString::fromUtf8(url.toEncoded()), appFolder());
}

WaitResult runAndWait(const LaunchRequest &request, const std::function<void()> &onStarted)
{
    WaitResult result;
    // On the heap because it may have to outlive this call when the wait is given up.
    auto *process = new QProcess();
    prepare(*process, request);
    process->start();
    // Blocks without an event loop until the program has started or failed to.
    if (!process->waitForStarted(-1)) {
        result.error = process->errorString();
        delete process;
        return result;
    }
    result.started = true;
    result.pid = process->processId();

    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, [&loop] { loop.quit(); });
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, [&loop] { loop.quit(); });
    activeWaits().push_back(&loop);
    if (onStarted)
        onStarted();
    // The program may already have ended while onStarted ran. Its finished signal would then be
    // past, and the loop would have nothing left to end it.
    if (process->state() != QProcess::NotRunning)
        loop.exec();
    std::erase_if(activeWaits(), [&loop](const QPointer<QEventLoop> &p) { return p.isNull() || p == &loop; });

    // The process state decides, not what ended the loop, so a program that ended just as the wait
    // was given up still counts as finished. A crash gives exit code -1.
    if (process->state() == QProcess::NotRunning) {
        result.finished = true;
        result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        delete process;
    } else {
        // The kept process must not signal a loop that ends with this call.
        QObject::disconnect(process, nullptr, &loop, nullptr);
        abandonedProcesses().push_back(process);
    }
    return result;
}

// Quitting only marks each loop to stop, so the list does not change during this pass. The waits
// remove themselves as they return, the innermost first.
void abandonWaits()
{
    for (const QPointer<QEventLoop> &loop : activeWaits())
        if (loop)
            loop->quit();
}

}  // namespace quorvel::platform
