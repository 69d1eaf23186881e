// The world's host for the player's camera, unset until start-up installs it.
#include "scene/PlayerCameraHost.h"

#include <atomic>

namespace playercamera
{
std::atomic<const IPlayerCameraHost*> gHost{nullptr};
} // namespace playercamera

void SetPlayerCameraHost(const IPlayerCameraHost* host)
{
    playercamera::gHost.store(host);
}

const IPlayerCameraHost* GetPlayerCameraHost()
{
    return playercamera::gHost.load();
}
