// CLightmapTexture: bound to the dummy until the texture manager makes its own texture.
#include "tools/LightmapTexture.h"

#include "render/EngineCore.h"
#include "render/TextureManager.h"

#include <cstdio>

CLightmapTexture::CLightmapTexture()
{
    deviceTexture = gTextureManager ? gTextureManager->GetDeviceTexture(0) : nullptr;
}

CLightmapTexture::~CLightmapTexture()
{
    if (gTextureManager)
        gTextureManager->ReleaseLightmapTexture(*this);
    if (GetRenderDevice() == nullptr)
    {
        // The device is gone and took its textures with it: nothing may be destroyed
        // against it any more.
        (void)ownTexture.texture.release();
    }
}

// --- Terrain tile lightmap file and computation ---
std::string CTerrainLightmapTexture::GetFileName(const char* folder) const
{
    char name[64];
    std::snprintf(name, sizeof(name), "\\terrain.%02d.%02d.tga", m_tileX, m_tileZ);
    return std::string(folder != nullptr ? folder : "") + name;
}

void CTerrainLightmapTexture::ComputeLightmap(int32_t size)
{
    m_computedSize = size;
}
// --- end terrain tile lightmap ---
