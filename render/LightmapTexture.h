// CLightmapTexture: the device texture the renderer binds as a lightmap: its own, made by
// the texture manager from an image, or the texture manager's dummy while it has none.
// It names the lightmap's image file, writes computed lightmaps there and carries the
// shadow tester's per-texture state. The lit object pages and terrain tiles that own
// lightmaps derive from it (mesh/ObjectLightmapTexture.h, world/TerrainLightmapTexture.h).
#pragma once

#include "render/RenderApi.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CBoundingBox;
class CGpuShadowCaster;
class CLightObject;
class CMaterial;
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

    // --- Graphics-card computation ------------------------------------------------------
    // The lightmap computed in float render targets: the surface's world positions and
    // normals rasterised in lightmap space, one full-target pass per static light with its
    // shadow casters drawn over it, the passes summed, ambient added last and the sum read
    // back into the image file. The work itself is the tool side's (installed with
    // SetGpuLightmapOperations); without it every operation does nothing. Lit surfaces
    // override DrawReceiver; the others are rarely overridden.
    // One light: its casters, its light pass, its shadows and the accumulation.
    virtual void RenderLightGpu(CLightObject* light);
    // The run's lights that may reach this lightmap, in run order.
    virtual void CollectLightsGpu(std::vector<CLightObject*>& lights);
    // The run's shadow casters that may shadow this lightmap from the light.
    virtual void CollectShadowCastersGpu(CLightObject* light, std::vector<CGpuShadowCaster*>& casters);
    // Kind 0 ambient, kind 1 a positional light: drawn into the light target.
    virtual void RenderLightPassGpu(int32_t kind, CLightObject* light);
    // Draws the casters over the light target.
    virtual void RenderShadowsGpu(int32_t kind, CLightObject* light, const std::vector<CGpuShadowCaster*>* casters);
    // Draws the lit surface in lightmap space through DrawReceiverMaterials; the argument is
    // passed on unchanged. The materials drawn; 0 here (a surface without its own drawing).
    virtual int32_t DrawReceiver(int32_t argument);
    // Draws each material with the position-and-normal shader; the materials drawn.
    virtual int32_t DrawReceiverMaterials(const std::vector<CMaterial*>& materials, int32_t argument);
    // Adds the light target to the running sum.
    virtual void AccumulateLightGpu();
    // Reads the sum back and writes the image file; false when nothing was written.
    virtual bool SaveGpuResult();
    // Fills the position and normal targets.
    virtual void RenderPositionsAndNormals();
    // The whole computation; true when the image file was written.
    virtual bool ComputeOnGpu();
    // --- end graphics-card computation ---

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

// What the graphics-card computation of CLightmapTexture runs: each operation of the
// texture's own name, for that texture. The tool side installs it at start-up.
class CGpuLightmapOperations
{
public:
    virtual ~CGpuLightmapOperations() = default;
    virtual void RenderLightGpu(CLightmapTexture& texture, CLightObject* light) = 0;
    virtual void CollectLightsGpu(CLightmapTexture& texture, std::vector<CLightObject*>& lights) = 0;
    virtual void CollectShadowCastersGpu(CLightmapTexture& texture, CLightObject* light,
                                         std::vector<CGpuShadowCaster*>& casters) = 0;
    virtual void RenderLightPassGpu(CLightmapTexture& texture, int32_t kind, CLightObject* light) = 0;
    virtual void RenderShadowsGpu(CLightmapTexture& texture, int32_t kind, CLightObject* light,
                                  const std::vector<CGpuShadowCaster*>* casters) = 0;
    virtual int32_t DrawReceiverMaterials(CLightmapTexture& texture, const std::vector<CMaterial*>& materials,
                                          int32_t argument) = 0;
    virtual void AccumulateLightGpu(CLightmapTexture& texture) = 0;
    virtual bool SaveGpuResult(CLightmapTexture& texture) = 0;
    virtual void RenderPositionsAndNormals(CLightmapTexture& texture) = 0;
    virtual bool ComputeOnGpu(CLightmapTexture& texture) = 0;
};
// Null removes them; the operations object stays the caller's.
void SetGpuLightmapOperations(CGpuLightmapOperations* operations);
CGpuLightmapOperations* GetGpuLightmapOperations();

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
