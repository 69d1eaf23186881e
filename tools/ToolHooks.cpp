// The tool side's start-up hooks: its object makers and the terrain lightmap tools, which
// list jobs in gTerrainLightmapJobs and blur the terrain's lightmap groups.
#include "tools/ToolHooks.h"

#include "core/Console.h"
#include "scene/KindFactories.h"
#include "tools/FsmOptimizer.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/TerrainLightmapGroups.h"
#include "world/FreeSpaceMap.h"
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

// The free-space map's build merges box bodies, and its game begin groups ladder segments,
// with a static-model optimiser that lives for the one call.
void InstallFsmOptimizerHooks()
{
    CFreeSpaceMap::OptimizerHooks hooks;
    hooks.optimizeBodies = [](CFreeSpaceMap& map)
    {
        CFsmOptimizer optimizer;
        optimizer.Optimize(map);
    };
    hooks.groupObjects = [](const std::vector<CBaseObject*>& objects,
                            const std::function<void(const std::vector<CBaseObject*>&)>& onGroup)
    {
        CFsmOptimizer optimizer;
        optimizer.SetGroupCallback(
            [&onGroup](CFsmMergedModel& group)
            {
                std::vector<CBaseObject*> members;
                for (const CFsmModel* model : group.models)
                    members.push_back(model->reference.GetObject());
                onGroup(members);
            });
        optimizer.OptimizeObjects(objects);
        optimizer.Release();
    };
    CFreeSpaceMap::SetOptimizerHooks(std::move(hooks));
}

} // namespace

void InstallToolHooks()
{
    RegisterObjectMaker("CLightmapDustObject", &MakeObjectOfClass<CLightmapDustObject>);
    RegisterObjectMaker("CLightmapSphereDustObject", &MakeObjectOfClass<CLightmapSphereDustObject>);
    SetTerrainLightmapTools(&gTerrainLightmapTools);
    InstallFsmOptimizerHooks();
}
