// The renderer's host, unset until start-up installs it.
#include "render/RendererHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<IRendererHost> sRendererHost;
} // namespace

void SetRendererHost(const IRendererHost* host)
{
    sRendererHost.Install(host);
}

const IRendererHost* GetRendererHost()
{
    return sRendererHost.Get();
}
