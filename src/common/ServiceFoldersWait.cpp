/*
 * Creates the service folders at program start while another connection may hold their rows,
 * waiting up to a bound and keeping the application responsive. RunWaitingOnHeldRows does the work
 * and calls back during the wait; the result tells whether there was any waiting, and running out
 * of time ends in ServiceFoldersHeldError.
 */
#include "common/ServiceFoldersWait.h"

#include "common/GasTreeFill.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

namespace quorvel::common {

namespace {

const QString kHeldFolders = QStringLiteral("служебные папки (Неразобранные, Импортированные, Обработанные) заняты "
                                            "другим подключением к БД");

// The bound in whole seconds, as the settings give it.
QString secondsText(int boundMs)
{
    // Rounds up, so 1500 ms reads as 2 s and a bound below one second does not read as 0.
    return QString::number((boundMs + 999) / 1000) + QStringLiteral(" с");
}

}  // namespace

QString ServiceFoldersWaitText(int boundMs)
{
    return QStringLiteral("Ожидание: ") + kHeldFolders + QStringLiteral(", не дольше ") + secondsText(boundMs) +
           QStringLiteral("...");
}

QString ServiceFoldersHeldText(int boundMs)
{
    return QStringLiteral("Запуск прерван: ") + kHeldFolders + QStringLiteral(" дольше ") + secondsText(boundMs) +
           QStringLiteral(".\nЗавершите программу, которая их создаёт, и запустите программу снова.");
}

bool EnsureServiceFoldersWithin(FirebirdDatabase &db, int boundMs, const std::function<void(const QString &)> &waiting)
{
    bool waited = false;
    try {
        RunWaitingOnHeldRows(
            db, boundMs, [&db] { EnsureServiceFoldersExist(db); },
            [&](int) {
                // Throwing from the callback is what breaks off the wait when termination is
                // requested.
                if (platform::terminationRequested())
                    throw ServiceFoldersHeldError(ServiceFoldersHeldText(boundMs), true);
                // The callback can run repeatedly, but the notice is given once.
                if (!waited) {
                    waited = true;
                    if (waiting)
                        waiting(ServiceFoldersWaitText(boundMs));
                }
                QCoreApplication::processEvents();
            });
    } catch (const ServiceFoldersHeldError &) {
        // An interrupted wait keeps its flag true; a lock timeout is turned into the same error
        // with false.
        throw;
    } catch (const LockTimeoutError &) {
        throw ServiceFoldersHeldError(ServiceFoldersHeldText(boundMs), false);
    }
    return waited;
}

bool EnsureServiceFoldersAtStart(FirebirdDatabase &db, const std::function<void(const QString &)> &waiting)
{
    return EnsureServiceFoldersWithin(db, DatabaseLockTimeoutMs(), waiting);
}

}  // namespace quorvel::common
