// The world's host for the player's camera, unset until start-up installs it.
#include "scene/PlayerCameraHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IPlayerCameraHost> sPlayerCameraHost;
} // namespace

void SetPlayerCameraHost(const IPlayerCameraHost* host)
{
    sPlayerCameraHost.Install(host);
}

const IPlayerCameraHost* GetPlayerCameraHost()
{
    return sPlayerCameraHost.Get();
}
