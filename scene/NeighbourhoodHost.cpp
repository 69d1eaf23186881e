// The objects' host for the characters and boxes around them, unset until start-up installs it.
#include "scene/NeighbourhoodHost.h"

#include <atomic>

namespace neighbourhood
{
std::atomic<const INeighbourhoodHost*> gHost{nullptr};
} // namespace neighbourhood

void SetNeighbourhoodHost(const INeighbourhoodHost* host)
{
    neighbourhood::gHost.store(host);
}

const INeighbourhoodHost* GetNeighbourhoodHost()
{
    return neighbourhood::gHost.load();
}
