// The world's host for the game's run, unset until start-up installs it.
#include "scene/GameRunHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IGameRunHost> sGameRunHost;
} // namespace

void SetGameRunHost(const IGameRunHost* host)
{
    sGameRunHost.Install(host);
}

const IGameRunHost* GetGameRunHost()
{
    return sGameRunHost.Get();
}
