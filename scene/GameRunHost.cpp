// The world's host for the game's run, unset until start-up installs it.
#include "scene/GameRunHost.h"

#include <atomic>

namespace gamerun
{
std::atomic<const IGameRunHost*> gHost{nullptr};
} // namespace gamerun

void SetGameRunHost(const IGameRunHost* host)
{
    gamerun::gHost.store(host);
}

const IGameRunHost* GetGameRunHost()
{
    return gamerun::gHost.load();
}
