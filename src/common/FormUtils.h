#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::common {

// The program folder with a trailing slash (platform::appFolder; tests may override it).
QString D_AppFolder();

// Keeps the event loop running until `ms` milliseconds have passed. GUI thread.
void ProcessMessagesFor(int ms);

// File attributes of FindFiles. Ordinary files are always found; faHidden adds hidden files (names beginning
// with a dot); folders are never listed.
enum FileAttribute : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// Appends the full name of every file in `folder` and, recursively, its subfolders that matches `mask`
// (wildcards "*" and "?", letter case ignored); the matches of a folder come before those of its subfolders,
// each level in name order. Nothing when folder or mask is empty. Symbolic links to folders are not followed.
void FindFiles(const QString &folder, const QString &mask, int attributes, QStringList &list);

// The first IPv4 address of the local host's name in dotted form; empty when it cannot be resolved.
QString GetIP();

// Hooks of the program launching routines; a GUI program fills them in.
struct LaunchHooks
{
    // Brings the top-level window with this caption to the front (called twice after a start).
    std::function<void(const QString &caption)> raiseWindow;
    // Tells the user that a program could not be started (caption, text).
    std::function<void(const QString &caption, const QString &text)> reportStartFailure;
    // Extra environment of the started program (a password travels here, not on the command line).
    QMap<QString, QString> environment;
};

// Starts `file` with the arguments in the program folder and returns at once; after 300 ms and again 700 ms
// later the window with `windowCaption` is brought to the front (when a caption and a raiseWindow hook are
// given; the hook is called after this routine has returned, so it must stay valid for a second). Failures
// are not reported; returns whether it started.
bool RunExternalApp(const QString &file, const QStringList &arguments, const QString &windowCaption = {},
                    const LaunchHooks &hooks = {});

// Starts `file` with the arguments in `folder` (the program folder when empty) and waits for it to end while
// the event loop keeps running; 500 ms and 1500 ms after the start the window with `windowCaption` is brought
// to the front. Returns early, leaving the program running, when the application quits. A program that cannot
// be started is reported as "Не удалось запустить " + file with the caption "Запуск внешнего приложения".
// Returns whether it started.
bool ExecuteAndWaitWithRepaint(const QString &file, const QStringList &arguments, const QString &folder = {},
                               const QString &windowCaption = {}, const LaunchHooks &hooks = {});

}  // namespace quorvel::common
