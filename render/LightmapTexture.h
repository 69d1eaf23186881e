// CLightmapTexture: the device texture the renderer binds as a lightmap: its own, made by
// the texture manager from an image, or the texture manager's dummy while it has none.
// The lit object pages and terrain tiles that own lightmaps derive from it
// (world/SceneLightmaps.h).
#pragma once

#include "render/RenderApi.h"

#include <cstdint>

class CLightmapTexture
{
public:
    // Bound to the dummy texture.
    CLightmapTexture();
    // Gives its own device texture back to the texture manager.
    virtual ~CLightmapTexture();
    CLightmapTexture(const CLightmapTexture&) = delete;
    CLightmapTexture& operator=(const CLightmapTexture&) = delete;

    // The texture bound for the lightmap: the own one, or the dummy's (null without a
    // texture manager).
    TextureHandle* deviceTexture = nullptr;
    // The lightmap's own texture, when one was made.
    TextureHandle ownTexture;
    // Device bytes counted for the own texture.
    int32_t textureBytes = 0;
    bool ownsTexture = false;
};

// A lightmap's pixels as a lightmap pack holds them.
struct LightmapImage
{
    int32_t width = 0;
    int32_t height = 0;
    // 1 DXT1, 2 DXT3, 3 DXT5 (when compressed).
    uint8_t compressionKind = 2;
    int32_t dataSize = 0;
    const uint8_t* data = nullptr;
};
