// The tool side's start-up hooks: the makers of its dust objects and templates and the
// terrain lightmap tools, which compute tile lightmaps, list changed tiles in
// gChangedLightmaps and blur the terrain's lightmap groups.
#include "tools/ToolHooks.h"

#include "core/Console.h"
#include "mesh/ObjectLightmapTexture.h"
#include "scene/BaseObject.h"
#include "scene/KindFactories.h"
#include "scene/ObjectManager.h"
#include "tools/FsmOptimizer.h"
#include "tools/GpuLightmapRendering.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapDustTemplate.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/LightmapSphereDustTemplate.h"
#include "tools/ObjectLightmapCompute.h"
#include "tools/SceneLightmapBuilder.h"
#include "tools/TerrainLightmapGroups.h"
#include "world/FreeSpaceMap.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainLightmapTools.h"
#include "world/TerrainTile.h"

namespace
{

// The dust templates have no bare form: they only exist registered.
template <typename T>
std::unique_ptr<CBaseTemplate> MakeDustTemplate(bool bare, int32_t id, const char* name, const char* file)
{
    return bare ? nullptr : MakeTemplateOfClass<T>(bare, id, name, file);
}

// Adapter between the ITerrainLightmapTools interface and the tool code. It has no fields and its
// methods are const, so one constant object can serve all callers.
class TerrainLightmapTools : public ITerrainLightmapTools
{
public:
    void AddChange(int32_t tileX, int32_t tileZ) const override
    {
        LightmapChange change;
        // An isObject of 0 marks the entry as a terrain tile, which is named by its two tile
        // indices.
        change.isObject = 0;
        change.tileX = tileX;
        change.tileZ = tileZ;
        gChangedLightmaps.Append(change);
    }

    void ComputeTile(CTerrainTile& tile, int32_t n) const override { tile.GetLightmap()->Compute(&tile, n); }

    // Goes over the same groups twice: the first pass blurs, the second commits. With no groups
    // both loops are skipped and only the closing message is printed.
    void BlurGroups(const CTerrain& terrain, int32_t maxTiles, bool selectedOnly) const override
    {
        auto groups = BuildTerrainBlurGroups(terrain, maxTiles, selectedOnly);
        const auto count = static_cast<int32_t>(groups.size());
        for (int32_t k = 0; k < count; ++k)
        {
            ConsolePrint("Blurring terrain lightmap, group %d/%d, terrainObjs %d", k + 1, count,
                         groups[k]->GetCount());
            groups[k]->Blur(k);
        }
        ConsolePrint("Updating terrain lightmaps.");
        // This loop must stay separate from the blurring one. If group 0 were committed right
        // after its own blur, group 1 would read the tiles it borrows from group 0 already blurred
        // and blur them a second time.
        for (auto& group : groups)
        {
            group->Commit();
            // Frees the group as soon as its tiles are in place, so memory falls during the pass
            // instead of after it.
            group.reset();
        }
    }
};

// Its address is handed to SetTerrainLightmapTools, so it has to outlive the calls made through
// it; at namespace scope it lasts until the program ends.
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
        // The callback has to be set before OptimizeObjects runs. It captures onGroup by
        // reference, which holds because the optimiser is destroyed before this hook returns.
        optimizer.SetGroupCallback(
            [&onGroup](CFsmMergedModel& group)
            {
                // The optimiser groups its own models; each is turned back into the object it
                // refers to, so onGroup deals in scene objects.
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
    RegisterTemplateMaker(TYPE_LIGHTMAP_DUST, &MakeDustTemplate<CLightmapDustTemplate>);
    RegisterTemplateMaker(TYPE_LIGHTMAP_SPHERE_DUST, &MakeDustTemplate<CLightmapSphereDustTemplate>);
    SetTerrainLightmapTools(&gTerrainLightmapTools);
    InstallGpuLightmapOperations();
    CObjectLightmapTexture::SetComputeHook(&ComputeObjectLightmap);
    InstallFsmOptimizerHooks();
}
