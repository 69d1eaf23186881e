// The renderer's host, unset until start-up installs it.
#include "render/RendererHost.h"

#include <atomic>

namespace rendererhost
{
std::atomic<const IRendererHost*> gHost{nullptr};
} // namespace rendererhost

void SetRendererHost(const IRendererHost* host)
{
    rendererhost::gHost.store(host);
}

const IRendererHost* GetRendererHost()
{
    return rendererhost::gHost.load();
}
