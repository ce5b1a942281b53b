/*
 * Gives a GUI program helpers for running the event loop for a while, searching folders, finding
 * the host's address and starting other programs. Both launch routines fill a LaunchRequest, hand
 * it to the platform layer and let scheduleRaise bring the new window forward through the caller's
 * hook. They differ in what bounds the delayed raises: one ties them to the application object,
 * the other to a local object that lives as long as the wait.
 */
#include "common/FormUtils.h"

#include "common/EventWait.h"
#include "common/WinPath.h"
#include "platform/AppFolder.h"
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace quorvel::common {

QString D_AppFolder()
{
    return platform::appFolder();
}

void ProcessMessagesFor(int ms)
{
    // Zero or a negative time makes one pass over the pending events instead of waiting.
    if (ms > 0)
        RunEventLoopFor(ms);
    else
        QCoreApplication::processEvents();
}

namespace {

void findIn(const QDir &dir, const QRegularExpression &mask, bool hidden, QStringList &list)
{
    QDir::Filters fileFilter = QDir::Files | QDir::System;
    // Links are left out of the folder filter, so a link pointing back to a parent folder cannot
    // make the recursion endless.
    QDir::Filters dirFilter = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    if (hidden) {
        fileFilter |= QDir::Hidden;
        dirFilter |= QDir::Hidden;
    }
    const QStringList files = dir.entryList(fileFilter, QDir::Name);
    for (const QString &name : files)
        if (mask.match(name).hasMatch())
            list.append(dir.absoluteFilePath(name));
    const QStringList subdirs = dir.entryList(dirFilter, QDir::Name);
    for (const QString &sub : subdirs)
        findIn(QDir(dir.absoluteFilePath(sub)), mask, hidden, list);
}

// The raises are cancelled when `context` is destroyed.
void scheduleRaise(QObject *context, const QString &caption, const LaunchHooks &hooks, int firstMs, int secondMs)
{
    if (caption.isEmpty() || !hooks.raiseWindow || !context)
        return;
    // The hook is copied into the timers because the caller's LaunchHooks may be gone when they
    // fire.
    const auto raise = hooks.raiseWindow;
    QTimer::singleShot(firstMs, context, [raise, caption] { raise(caption); });
    // Both timers start now, so the second delay is added to the first: 300 and 700 fire after 300
    // ms and 1000 ms.
    QTimer::singleShot(firstMs + secondMs, context, [raise, caption] { raise(caption); });
}

}  // namespace

void FindFiles(const QString &folder, const QString &mask, int attributes, QStringList &list)
{
    if (folder.isEmpty() || mask.isEmpty())
        return;
    const QDir dir(fromWinPath(folder));
    if (!dir.exists())
        return;
    // "*.*" matches every name, with or without an extension, as on Windows.
    const QString pattern = mask == QStringLiteral("*.*") ? QStringLiteral("*") : mask;
    // The converted pattern is anchored to the whole name: "*.txt" matches "a.TXT" but not
    // "a.txt.bak".
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    findIn(dir, re, (attributes & faHidden) != 0, list);
}

QString GetIP()
{
    const QString host = QHostInfo::localHostName();
    if (host.isEmpty())
        return QString();
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return QString();
}

bool RunExternalApp(const QString &file, const QStringList &arguments, const QString &windowCaption,
                    const LaunchHooks &hooks)
{
    platform::LaunchRequest request{file, arguments, D_AppFolder(), hooks.environment};
    if (!platform::startProgram(request))
        return false;
    scheduleRaise(QCoreApplication::instance(), windowCaption, hooks, 300, 700);
    return true;
}

bool ExecuteAndWaitWithRepaint(const QString &file, const QStringList &arguments, const QString &folder,
                               const QString &windowCaption, const LaunchHooks &hooks)
{
    platform::LaunchRequest request{file, arguments, folder.isEmpty() ? D_AppFolder() : fromWinPath(folder),
                                    hooks.environment};
    // Destroyed on return, this object cancels the raises still pending when the program ends
    // early, for example after 200 ms.
    QObject waitContext;
    const platform::WaitResult result =
        platform::runAndWait(request, [&] { scheduleRaise(&waitContext, windowCaption, hooks, 500, 1000); });
    if (!result.started) {
        const QString caption = QStringLiteral("Запуск внешнего приложения");
        const QString text = QStringLiteral("Не удалось запустить ") + file;
        if (hooks.reportStartFailure)
            hooks.reportStartFailure(caption, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    return result.started;
}

}  // namespace quorvel::common
