// CLightmapTexture: bound to the dummy until the texture manager makes its own texture;
// the writing of computed lightmaps and the checks on lightmap file names.
#include "render/LightmapTexture.h"

#include "core/Console.h"
#include "render/EngineCore.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"

#include <cstring>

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

bool CLightmapTexture::SaveImage(Vector* colors, int32_t width, int32_t height)
{
    CTextureImage image;
    if (!image.CreateFromColors(colors, width, height, 24))
    {
        ConsolePrint(COLOR_RED, "Lightmap of %d x %d texels cannot be made into an image", width, height);
        return false;
    }
    std::string path;
    if (!GetFileName(path))
        return false;
    // The image writer reports its own failure.
    return image.SaveTGA(path.c_str(), true);
}

bool IsPlainLightmapName(const char* name)
{
    return name != nullptr && name[0] != '\0' && std::strstr(name, "..") == nullptr &&
           std::strpbrk(name, "/\\:") == nullptr;
}

void SetLightmapImageLevel(CTextureImage& image, int32_t kind)
{
    if (kind == TEXTURE_KIND_LIGHTMAP_TERRAIN || kind == TEXTURE_KIND_LIGHTMAP_OBJECT)
        image.SetCompressionMode(GetTextureSettings().Lightmap_compression);
}

// --- Graphics-card computation: the installed operations do the work ---

namespace
{
CGpuLightmapOperations* gGpuLightmapOperations = nullptr;
} // namespace

void SetGpuLightmapOperations(CGpuLightmapOperations* operations)
{
    gGpuLightmapOperations = operations;
}

CGpuLightmapOperations* GetGpuLightmapOperations()
{
    return gGpuLightmapOperations;
}

void CLightmapTexture::RenderLightGpu(CLightObject* light)
{
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->RenderLightGpu(*this, light);
}

void CLightmapTexture::CollectLightsGpu(std::vector<CLightObject*>& lights)
{
    lights.clear();
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->CollectLightsGpu(*this, lights);
}

void CLightmapTexture::CollectShadowCastersGpu(CLightObject* light, std::vector<CGpuShadowCaster*>& casters)
{
    casters.clear();
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->CollectShadowCastersGpu(*this, light, casters);
}

void CLightmapTexture::RenderLightPassGpu(int32_t kind, CLightObject* light)
{
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->RenderLightPassGpu(*this, kind, light);
}

void CLightmapTexture::RenderShadowsGpu(int32_t kind, CLightObject* light,
                                        const std::vector<CGpuShadowCaster*>* casters)
{
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->RenderShadowsGpu(*this, kind, light, casters);
}

int32_t CLightmapTexture::DrawReceiver(int32_t)
{
    return 0;
}

int32_t CLightmapTexture::DrawReceiverMaterials(const std::vector<CMaterial*>& materials, int32_t argument)
{
    return gGpuLightmapOperations ? gGpuLightmapOperations->DrawReceiverMaterials(*this, materials, argument) : 0;
}

void CLightmapTexture::AccumulateLightGpu()
{
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->AccumulateLightGpu(*this);
}

bool CLightmapTexture::SaveGpuResult()
{
    return gGpuLightmapOperations != nullptr && gGpuLightmapOperations->SaveGpuResult(*this);
}

void CLightmapTexture::RenderPositionsAndNormals()
{
    if (gGpuLightmapOperations)
        gGpuLightmapOperations->RenderPositionsAndNormals(*this);
}

bool CLightmapTexture::ComputeOnGpu()
{
    if (gGpuLightmapOperations == nullptr)
    {
        ConsolePrint(COLOR_RED, "Lightmap on the graphics card: no renderer for it in this program");
        return false;
    }
    return gGpuLightmapOperations->ComputeOnGpu(*this);
}
