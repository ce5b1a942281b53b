// Single-instance guard of the communication manager: the running instance keeps its window's bus id under
// a name; a new start finds it, hands over to that window and ends. The guard lives as long as the process
// holds it, so an instance that was killed never blocks the next start.
#pragma once

#include "platform/InstanceGuard.h"

#include <QString>

#include <memory>

namespace quorvel::acquisition {

// Name of the communication manager's guard.
inline const QString kManagerInstanceName = QStringLiteral("XXX");

class TPrlSingletonRun
{
public:
    explicit TPrlSingletonRun(const QString &aInstanceName);

    // True when a registered instance with a live window exists: a non-zero message is posted to its
    // window (both parameters 0), else the window is restored and brought to the front.
    bool ActivatePrevInstance(int aMessageID);
    // Stores the main window's bus id under the name, once; nothing when another instance holds the name.
    void RegisterInstance(qint32 mainWindowId);
    void UnregisterInstance();
    bool Registered() const { return FRegistered; }

private:
    QString FInstanceName;
    std::unique_ptr<platform::InstanceGuard> hInstanceHandle;
    bool FRegistered = false;
};

}  // namespace quorvel::acquisition
