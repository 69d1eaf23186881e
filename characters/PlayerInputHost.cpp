// The actors' host for the player's input, unset until start-up installs it.
#include "characters/PlayerInputHost.h"

#include <atomic>

namespace playerinput
{
std::atomic<const IPlayerInputHost*> gHost{nullptr};
} // namespace playerinput

void SetPlayerInputHost(const IPlayerInputHost* host)
{
    playerinput::gHost.store(host);
}

const IPlayerInputHost* GetPlayerInputHost()
{
    return playerinput::gHost.load();
}
