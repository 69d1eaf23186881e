// The world's game host, unset until start-up installs it.
#include "scene/GameHost.h"

#include <atomic>

namespace gamehost
{
std::atomic<const IGameHost*> gHost{nullptr};
} // namespace gamehost

void SetGameHost(const IGameHost* host)
{
    gamehost::gHost.store(host);
}

const IGameHost* GetGameHost()
{
    return gamehost::gHost.load();
}
