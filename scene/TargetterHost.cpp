// The world's host for the player's targetter, unset until start-up installs it.
#include "scene/TargetterHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<ITargetterHost> sTargetterHost;
} // namespace

void SetTargetterHost(const ITargetterHost* host)
{
    sTargetterHost.Install(host);
}

const ITargetterHost* GetTargetterHost()
{
    return sTargetterHost.Get();
}
