// The actors' host for the player's input, unset until start-up installs it.
#include "characters/PlayerInputHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IPlayerInputHost> sPlayerInputHost;
} // namespace

void SetPlayerInputHost(const IPlayerInputHost* host)
{
    sPlayerInputHost.Install(host);
}

const IPlayerInputHost* GetPlayerInputHost()
{
    return sPlayerInputHost.Get();
}
