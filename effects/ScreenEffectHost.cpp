// The effects' host for the player's screen, unset until start-up installs it.
#include "effects/ScreenEffectHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IScreenEffectHost> sScreenEffectHost;
} // namespace

void SetScreenEffectHost(const IScreenEffectHost* host)
{
    sScreenEffectHost.Install(host);
}

const IScreenEffectHost* GetScreenEffectHost()
{
    return sScreenEffectHost.Get();
}
