// The scene's host for 3D debug text, unset until start-up installs it.
#include "scene/DebugText3DHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IDebugText3DHost> sDebugText3DHost;
} // namespace

void SetDebugText3DHost(const IDebugText3DHost* host)
{
    sDebugText3DHost.Install(host);
}

const IDebugText3DHost* GetDebugText3DHost()
{
    return sDebugText3DHost.Get();
}
