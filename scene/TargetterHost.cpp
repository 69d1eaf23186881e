// The world's host for the player's targetter, unset until start-up installs it.
#include "scene/TargetterHost.h"

#include <atomic>

namespace playertargetter
{
std::atomic<const ITargetterHost*> gHost{nullptr};
} // namespace playertargetter

void SetTargetterHost(const ITargetterHost* host)
{
    playertargetter::gHost.store(host);
}

const ITargetterHost* GetTargetterHost()
{
    return playertargetter::gHost.load();
}
