// CLightmapTexture: the device texture the renderer binds as a lightmap: its own, made by
// the texture manager from an image, or the texture manager's dummy while it has none.
// It names the lightmap's image file, writes computed lightmaps there and carries the
// shadow tester's per-texture state. The lit object pages and terrain tiles that own
// lightmaps derive from it (world/SceneLightmaps.h).
#pragma once

#include "render/RenderApi.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CBoundingBox;
class CTextureImage;
class Vector;

class CLightmapTexture
{
public:
    // Bound to the dummy texture.
    CLightmapTexture();
    // Gives its own device texture back to the texture manager.
    virtual ~CLightmapTexture();
    CLightmapTexture(const CLightmapTexture&) = delete;
    CLightmapTexture& operator=(const CLightmapTexture&) = delete;

    // The full path of the lightmap image in the scene's lightmap folder; false, path
    // empty, without a scene or for a name that is not a plain file name.
    virtual bool GetFileName(std::string& path) const = 0;
    // Size of the lightmap in texels.
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // World box of the lit surface.
    virtual void GetWorldBoundingBox(CBoundingBox& box) const = 0;

    // Writes a computed lightmap (width x height colours, rows in order, components 0 to 1)
    // to the image file as a run-length TGA of 24 bits. Each component is clamped to 0..1
    // in the caller's array first. False, logged, when nothing was written.
    bool SaveImage(Vector* colors, int32_t width, int32_t height);

    // The texture bound for the lightmap: the own one, or the dummy's (null without a
    // texture manager).
    TextureHandle* deviceTexture = nullptr;
    // The lightmap's own texture, when one was made.
    TextureHandle ownTexture;
    // Device bytes counted for the own texture.
    int32_t textureBytes = 0;
    // The object that last dimmed a shadow ray of this lightmap (not owned).
    CBaseObject* lastOccluder = nullptr;
    bool ownsTexture = false;
    // The occluders gathered for the current point (not owned), and whether they hold a
    // gathering for it.
    std::vector<CBaseObject*> occluders;
    bool occludersValid = false;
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

// Whether a name may become a lightmap file name: not empty, and nothing that climbs out
// of the lightmap folder or names another one ("..", "/", "\", a drive's ":").
bool IsPlainLightmapName(const char* name);

// Gives a lightmap image of texture kind 13 (terrain) or 14 (object) the compression the
// current scene's Lightmap_compression asks for; other kinds are left alone.
void SetLightmapImageLevel(CTextureImage& image, int32_t kind);
