// The scene's host for 3D debug text, unset until start-up installs it.
#include "scene/DebugText3DHost.h"

#include <atomic>

namespace debugtext3d
{
std::atomic<const IDebugText3DHost*> gHost{nullptr};
} // namespace debugtext3d

void SetDebugText3DHost(const IDebugText3DHost* host)
{
    debugtext3d::gHost.store(host);
}

const IDebugText3DHost* GetDebugText3DHost()
{
    return debugtext3d::gHost.load();
}
