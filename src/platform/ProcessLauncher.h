#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace quorvel::platform {

// Starting other programs: always a program and an argument list, never a shell.
struct LaunchRequest
{
    QString program;                      // path of the program; a relative path is taken against the program folder
    QStringList arguments;
    QString workingDirectory;             // empty: the program folder
    QMap<QString, QString> environment;   // added to (or replacing in) the caller's environment, e.g. passwords
};

// Splits a Windows-style parameter text ("dbtype\LocalFB encword\..."; quotes group blanks) into arguments.
QStringList splitParameters(const QString &parameters);

// Full path of the program of a request (relative paths against the program folder).
QString resolveProgram(const QString &program);

// Starts the program without waiting; it keeps running after the caller ends. Returns false with a reason in
// `error` when it could not be started.
bool startProgram(const LaunchRequest &request, qint64 *pid = nullptr, QString *error = nullptr);

struct WaitResult
{
    bool started = false;
    bool finished = false;  // false: the wait was given up while the program still runs
    int exitCode = -1;      // valid when finished
    qint64 pid = 0;         // process id once started
    QString error;          // why it did not start
};

// Opens the file or folder with the desktop's program for it (xdg-open, in the item's folder) without waiting;
// false when that could not be started.
bool openWithDesktop(const QString &path);
// The same for an address: a local file as above, any other (a web or mail address) from the program folder.
bool openWithDesktop(const QUrl &url);

// Starts the program and waits for its end while the event loop keeps running (the caller's windows repaint,
// its timers fire). The wait is given up, leaving the program running, when the application quits
// (QCoreApplication::exit/quit, aboutToQuit) or abandonWaits() is called. `onStarted` runs once the program
// has started. GUI thread only.
WaitResult runAndWait(const LaunchRequest &request, const std::function<void()> &onStarted = {});

// Gives up every wait of runAndWait in progress (the programs keep running).
void abandonWaits();

}  // namespace quorvel::platform
