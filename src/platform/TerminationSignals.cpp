#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void unblockInChild()
{
    unblockTerminationSignals();
}

// fb_shutdown of the client library, when the process has loaded it.
void shutdownEmbeddedEngine()
{
    void *library = ::dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Shutdown = int (*)(unsigned int, int);
    if (auto shutdown = reinterpret_cast<Shutdown>(::dlsym(library, "fb_shutdown")))
        shutdown(10000, -3 /* fb_shutrsn_app_stopped */);
    ::dlclose(library);
}

std::atomic<bool> g_requested{false};

}  // namespace

bool terminationRequested()
{
    return g_requested.load();
}

const char *terminationSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

void quitEveryEventLoop()
{
    // exit, not quit: quit does nothing before the main loop runs. An exit taken by a dialog's loop before the
    // main loop runs would be forgotten when it starts: the request stands until it ends.
    auto *again = new QTimer(QCoreApplication::instance());
    QObject::connect(again, &QTimer::timeout, again, [] { QCoreApplication::exit(0); });
    again->start(100);
    QCoreApplication::exit(0);
}

void unblockTerminationSignals()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Programs started by fork (QProcess, xdg-open) must not inherit the blocked signals.
    static const int registered = ::pthread_atfork(nullptr, nullptr, unblockInChild);
    (void)registered;
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        std::perror("signalfd");
}

TerminationSignals::~TerminationSignals()
{
    if (m_fd >= 0)
        ::close(m_fd);
    shutdownEmbeddedEngine();
}

void TerminationSignals::onSignal(std::function<void(int)> stop)
{
    m_stop = std::move(stop);
    if (m_fd < 0 || !QCoreApplication::instance())
        return;
    // Owned by the application object, which ends before this object.
    auto *notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { readSignals(); });
}

void TerminationSignals::readSignals()
{
    signalfd_siginfo info;
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {
        const int number = int(info.ssi_signo);
        if (m_received != 0) {
            QCoreApplication::exit(0);
            continue;
        }
        m_received = number;
        g_requested = true;
        if (m_stop)
            m_stop(number);
        else
            quitEveryEventLoop();
    }
}

}  // namespace quorvel::platform
