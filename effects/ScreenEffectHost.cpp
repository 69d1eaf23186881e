// The effects' host for the player's screen, unset until start-up installs it.
#include "effects/ScreenEffectHost.h"

#include <atomic>

namespace screeneffects
{
std::atomic<const IScreenEffectHost*> gHost{nullptr};
} // namespace screeneffects

void SetScreenEffectHost(const IScreenEffectHost* host)
{
    screeneffects::gHost.store(host);
}

const IScreenEffectHost* GetScreenEffectHost()
{
    return screeneffects::gHost.load();
}
