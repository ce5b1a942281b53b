/*
 * Finds an earlier instance by trying to take its named guard, then messages or raises that
 * instance's window. The check belongs before RegisterInstance, which keeps the guard until it is
 * unregistered or the object is destroyed.
 */
#include "acquisition/manager/PrlSingletonRun.h"

#include "platform/MessageBus.h"

namespace quorvel::acquisition {

TPrlSingletonRun::TPrlSingletonRun(const QString &aInstanceName) : FInstanceName(aInstanceName) {}

bool TPrlSingletonRun::ActivatePrevInstance(int aMessageID)
{
    // Taking the name for a moment tells whether an instance holds it; it is released again at once.
    platform::InstanceGuard probe(FInstanceName, 1, -1);
    if (probe.counted())
        return false;
    const qint32 window = probe.firstWindowId();
    // A holder without a live window cannot be handed over to, so it is reported as absent.
    if (window < 0 || !platform::busWindowExists(window))
        return false;
    if (aMessageID != 0)
        platform::postToBusWindow(window, aMessageID, 0, 0);
    else
        platform::raiseBusWindow(window);
    return true;
}

void TPrlSingletonRun::RegisterInstance(qint32 mainWindowId)
{
    if (FRegistered)
        return;
    auto guard = std::make_unique<platform::InstanceGuard>(FInstanceName, 1, mainWindowId);
    if (!guard->counted())
        return;
    // Only a guard that got the name is kept; after a refusal the call can be repeated.
    hInstanceHandle = std::move(guard);
    FRegistered = true;
}

void TPrlSingletonRun::UnregisterInstance()
{
    hInstanceHandle.reset();
    FRegistered = false;
}

}  // namespace quorvel::acquisition
