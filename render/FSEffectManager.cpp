// CFSEffectManager: the on/off state of the full-screen effects and the rules that
// allow them.
#include "render/FSEffectManager.h"

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"

CFSEffectManager gFSEffectManager;
bool gPixelShadersSupported = false;

namespace fseffectmanager
{
// Without the Rendering group the shader settings count as off.
bool ShadersInObjectsOn()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering != nullptr && rendering->Enable_shaders_in_objects != 0;
}
} // namespace fseffectmanager

bool PixelShadersEnabled()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return gPixelShadersSupported && rendering != nullptr && rendering->Enable_pixel_shaders != 0;
}

void CFSEffectManager::Init()
{
    m_initialised = true;
    m_active = false;
    m_enabled = PixelShadersEnabled() && fseffectmanager::ShadersInObjectsOn();
}

void CFSEffectManager::Close()
{
    m_initialised = false;
    m_enabled = false;
}

void CFSEffectManager::Reinit()
{
    if (m_initialised)
    {
        Close();
    }
    if (fseffectmanager::ShadersInObjectsOn() && PixelShadersEnabled())
    {
        Init();
    }
}
