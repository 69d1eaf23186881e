// The scene's host for the special effects, unset until start-up installs it.
#include "scene/SpecialEffectHost.h"

#include <atomic>

namespace specialeffects
{
std::atomic<const ISpecialEffectHost*> gHost{nullptr};
} // namespace specialeffects

void SetSpecialEffectHost(const ISpecialEffectHost* host)
{
    specialeffects::gHost.store(host);
}

const ISpecialEffectHost* GetSpecialEffectHost()
{
    return specialeffects::gHost.load();
}
