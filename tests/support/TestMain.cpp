#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/FirebirdEnvironment.h"
#include "support/Screenshots.h"
#include "support/TestSlots.h"

#include <ibase.h>
#include <unistd.h>

#ifdef QUORVEL_LSAN_OPTIONS
extern "C" const char *__asan_default_options() { return QUORVEL_ASAN_OPTIONS; }
extern "C" const char *__lsan_default_options() { return QUORVEL_LSAN_OPTIONS; }
extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" QUORVEL_UBSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char **argv)
{
    // Programs and libraries look for the suite's libraries beside themselves. Those a test copies alone into a
    // folder of its own find them in the build's program folder instead: the test program runs with that folder
    // on the library path, which its children inherit. The loader reads the path only at start, so the test
    // program starts itself again with it.
    const QByteArray libraries = qgetenv("LD_LIBRARY_PATH");
    if (libraries.split(':').value(0) != QUORVEL_BIN_DIR) {
        qputenv("LD_LIBRARY_PATH", QUORVEL_BIN_DIR + (libraries.isEmpty() ? QByteArray() : ":" + libraries));
        ::execv("/proc/self/exe", argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fresh Firebird lock folder per test run; child processes inherit it.
    QTemporaryDir lockDir(QDir::temp().filePath(QStringLiteral("quorvel-test-fblock-XXXXXX")));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir.path()));
    // A message bus of the test run's own, so that no other program sees its windows.
    QTemporaryDir busDir(QDir::temp().filePath(QStringLiteral("quorvel-test-bus-XXXXXX")));
    if (qEnvironmentVariableIsEmpty("QUORVEL_BUS_DIR"))
        qputenv("QUORVEL_BUS_DIR", QFile::encodeName(busDir.path()));
    // A home of the test run's own: the user's home, trash, settings and caches stay untouched, also by the
    // programs the tests start.
    QTemporaryDir homeDir(QDir::temp().filePath(QStringLiteral("quorvel-test-home-XXXXXX")));
    const QByteArray home = QFile::encodeName(homeDir.path());
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    // The session's runtime folder too (Qt asks for it at start and makes one of its own when there is none).
    QDir().mkpath(homeDir.filePath(QStringLiteral(".runtime")));
    QFile::setPermissions(homeDir.filePath(QStringLiteral(".runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home + "/.runtime");
    quorvel::platform::prepareFirebirdEnvironment(quorvel::platform::executableFolder());
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests))
        quorvel::test::AcquireTestSlot();
    QApplication app(argc, argv);
    const std::unique_ptr<QProcess> windowManager = quorvel::testsupport::startAskedWindowManager();
    const int rc = RUN_ALL_TESTS();
    if (windowManager) {
        windowManager->terminate();
        if (!windowManager->waitForFinished(5000))
            windowManager->kill();
        windowManager->waitForFinished(5000);
    }
    // Stop the embedded engine's threads before exit, so nothing of it runs while the process is torn down.
    fb_shutdown(10000, fb_shutrsn_app_stopped);
    return rc;
}
