// The tool side's start-up hooks: its object makers and the terrain lightmap tools, which
// list jobs in gTerrainLightmapJobs and blur the terrain's lightmap groups.
#include "tools/ToolHooks.h"

#include "core/Console.h"
#include "scene/KindFactories.h"
#include "tools/GpuLightmapRendering.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/TerrainLightmapGroups.h"
#include "world/SceneLightmaps.h"
#include "world/TerrainLightmapTools.h"

namespace
{

class TerrainLightmapTools : public ITerrainLightmapTools
{
public:
    void AddJob(int32_t tileX, int32_t tileZ) const override
    {
        CTerrainLightmapJob job;
        job.tileX = tileX;
        job.tileZ = tileZ;
        gTerrainLightmapJobs.Append(job);
    }

    void BlurGroups(const CTerrain& terrain, int32_t mapSize, bool selectedOnly) const override
    {
        auto groups = CTerrainLightmapGroup::Build(terrain, mapSize, selectedOnly);
        const auto count = static_cast<int32_t>(groups.size());
        for (int32_t k = 0; k < count; ++k)
        {
            ConsolePrint("Blurring terrain lightmap, group %d/%d, terrainObjs %d", k + 1, count,
                         groups[k]->GetCount());
            groups[k]->Blur();
        }
        ConsolePrint("Updating terrain lightmaps.");
        for (auto& group : groups)
        {
            group->UpdateLightmaps();
            group.reset();
        }
    }
};

const TerrainLightmapTools gTerrainLightmapTools;

// The mesh object's lightmap computation: the object's own page computed on the processor
// (or handed to the graphics card when the scene asks for it).
void ComputeObjectLightmap(CObjectLightmapTexture& lightmap, CMeshObject* object)
{
    lightmap.Compute(object);
}

} // namespace

void InstallToolHooks()
{
    RegisterObjectMaker("CLightmapDustObject", &MakeObjectOfClass<CLightmapDustObject>);
    RegisterObjectMaker("CLightmapSphereDustObject", &MakeObjectOfClass<CLightmapSphereDustObject>);
    SetTerrainLightmapTools(&gTerrainLightmapTools);
    InstallGpuLightmapOperations();
    CObjectLightmapTexture::SetComputeHook(&ComputeObjectLightmap);
}
