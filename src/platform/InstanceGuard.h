#pragma once

// How many instances of a program run at once. Each counted instance holds a lock on one slot file in the
// bus folder, named after the program's path; the kernel drops the lock when a process ends in any way, so
// a killed instance never blocks the next start. The holder of the first slot stores its window's bus id.

#include <QString>

#include <memory>

namespace quorvel::platform {

class InstanceGuard
{
public:
    // programPath: the program's full path (the key: backslashes removed, letter case ignored).
    // Throws std::system_error when the slot files cannot be created.
    InstanceGuard(const QString &programPath, int maxInstances, qint32 windowId);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // True when this instance got a slot.
    bool counted() const { return m_fd >= 0; }
    // The bus id stored by the first instance; -1 when none is known.
    qint32 firstWindowId() const;

private:
    QString m_base;
    int m_fd = -1;
};

// True when another instance owns the program: the maximum number of instances already runs. The first
// instance's window is then restored and brought to the front over the bus. Otherwise this instance is
// counted until the process ends (its window id stored when it is the first). The program path is that of
// the running executable unless given.
bool CheckPreviousInstance(qint32 windowId, int maxInstances, const QString &programPath = {});

}  // namespace quorvel::platform
