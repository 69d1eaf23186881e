// The run of the graphics-card lightmap computation and the operations of one lightmap.
#include "tools/GpuLightmapRendering.h"

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"
#include "render/LightmapTexture.h"
#include "tools/GpuShadowCasters.h"

namespace
{

GpuLightmapRunState gGpuLightmapRun;

// A missing settings object counts as the setting being off, so callers need no null check of
// their own.
bool IsGpuLightmapsOn()
{
    return gEngineGlobals.RenderingFeel != nullptr && gEngineGlobals.RenderingFeel->GPU_Lightmaps != 0;
}

class GpuLightmapOperations : public CGpuLightmapOperations
{
public:
    void RenderLightGpu(CLightmapTexture&, CLightObject*) override {}
    // Empties the caller's list, so entries left from an earlier light or lightmap are not taken
    // for a result.
    void CollectLightsGpu(CLightmapTexture&, std::vector<CLightObject*>& lights) override { lights.clear(); }
    void CollectShadowCastersGpu(CLightmapTexture&, CLightObject*, std::vector<CGpuShadowCaster*>& casters) override
    {
        casters.clear();
    }
    void RenderLightPassGpu(CLightmapTexture&, int32_t, CLightObject*) override {}
    void RenderShadowsGpu(CLightmapTexture&, int32_t, CLightObject*, const std::vector<CGpuShadowCaster*>*) override
    {
    }
    int32_t DrawReceiverMaterials(CLightmapTexture&, const std::vector<CMaterial*>&, int32_t) override { return 0; }
    void AccumulateLightGpu(CLightmapTexture&) override {}
    bool SaveGpuResult(CLightmapTexture&) override { return false; }
    void RenderPositionsAndNormals(CLightmapTexture&) override {}
    bool ComputeOnGpu(CLightmapTexture&) override { return false; }
};

// Has static storage, so the pointer registered by InstallGpuLightmapOperations stays valid while
// the program runs.
GpuLightmapOperations gGpuLightmapOperations;

} // namespace

GpuLightmapRunState& GetGpuLightmapRun()
{
    return gGpuLightmapRun;
}

bool BeginGpuLightmapRendering()
{
    // The true returned here leaves active unset: the return value alone does not tell whether a
    // run began, the active flag does.
    if (!IsGpuLightmapsOn())
        return true;
    gGpuLightmapRun.active = true;
    return true;
}

// Lights are only forgotten because the run does not own them, while casters are deleted before
// their list is cleared, which would otherwise drop the pointers. A second call finds both lists
// empty and does no harm.
void EndGpuLightmapRendering()
{
    gGpuLightmapRun.lights.clear();
    for (CGpuShadowCaster* caster : gGpuLightmapRun.casters)
        delete caster;
    gGpuLightmapRun.casters.clear();
    gGpuLightmapRun.active = false;
}

void InstallGpuLightmapOperations()
{
    SetGpuLightmapOperations(&gGpuLightmapOperations);
}
