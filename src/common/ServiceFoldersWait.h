// The service folders at a program's start. On a fresh database another program may be making the folders at
// the same moment: its rows stay held until it commits, and a start that meets them waits on them. Every program
// makes the folders here, waiting at most the lock time-out, telling the wait and keeping its window answering.
#pragma once

#include "common/LockWait.h"

#include <functional>

namespace quorvel::common {

// The folders stayed held past the bound, or a stop signal ended the wait (stopped()).
class ServiceFoldersHeldError : public LockTimeoutError
{
public:
    ServiceFoldersHeldError(const QString &message, bool stopped) : LockTimeoutError(message), m_stopped(stopped) {}
    bool stopped() const { return m_stopped; }

private:
    bool m_stopped;
};

// "Ожидание: служебные папки (…) заняты другим подключением к БД, не дольше N с..."
QString ServiceFoldersWaitText(int boundMs);
// "Запуск прерван: служебные папки (…) заняты другим подключением к БД дольше N с." and what to do.
QString ServiceFoldersHeldText(int boundMs);

// Makes the missing service folders (EnsureServiceFoldersExist), waiting at most `boundMs` in all on folder rows
// another connection holds; a folder the other made is taken. `waiting` is called with the wait's text once the
// first try met a held row; between tries the events are processed. Returns whether it waited. Throws
// ServiceFoldersHeldError with ServiceFoldersHeldText after the bound or on a stop signal; any other error of
// the database passes.
bool EnsureServiceFoldersWithin(FirebirdDatabase &db, int boundMs, const std::function<void(const QString &)> &waiting);

// The same within the lock time-out of the settings (DatabaseLockTimeoutMs).
bool EnsureServiceFoldersAtStart(FirebirdDatabase &db, const std::function<void(const QString &)> &waiting);

}  // namespace quorvel::common
