// CLightmapTexture: bound to the dummy until the texture manager makes its own texture.
#include "render/LightmapTexture.h"

#include "render/EngineCore.h"
#include "render/TextureManager.h"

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
