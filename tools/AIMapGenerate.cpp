// CAIMap::Generate: the editor's run that builds the navigation map of the loaded scene
// from scratch, stage by stage, with its progress and statistics lines; and the layer
// split pass and index lookup it uses.
#include "world/AIMap.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "mesh/MeshTemplate.h"
#include "platform/CrtRandom.h"
#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "world/AIMapGeneration.h"

#include <ctime>

namespace
{
constexpr int32_t kWalkableNone = 0;
constexpr int32_t kWalkableTransparent = 4;
// Every side of the map's box gets this margin: tile heights are coded within its y range.
constexpr float kBoundsMargin = 30.0f;

// Pointer arrays double (2 from empty) once full or more than nine tenths used.
void AppendGeneratedLayer(std::vector<std::unique_ptr<CAIMapLayer>>& layers,
                          std::unique_ptr<CAIMapLayer> layer)
{
    const size_t count = layers.size();
    const size_t capacity = layers.capacity();
    if (count == capacity || static_cast<double>(count) > static_cast<double>(capacity) * 0.9f)
        layers.reserve(capacity == 0 ? 2 : capacity * 2);
    layers.push_back(std::move(layer));
}

// The kind of shape a scene object gives (its template's Walkable), or none (0) for an
// object the run does not take.
int32_t WalkableKindOf(CBaseObject* object)
{
    if ((object->GetType() & TYPE_MESH) == 0 || object->Optimized == 2)
        return kWalkableNone;
    const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(object->GetTemplate());
    if (meshTemplate == nullptr || meshTemplate->Walkable == kWalkableTransparent)
        return kWalkableNone;
    return meshTemplate->Walkable;
}
} // namespace

int32_t CAIMap::GetLayerIndex(const CAIMapLayer* layer) const
{
    if (layer == nullptr)
        return -1;
    for (size_t i = 0; i < Layers.size(); ++i)
        if (Layers[i].get() == layer)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t CAIMap::GetTileSlackPercent(int64_t slots, int64_t tiles)
{
    if (slots == 0)
        return 0;
    return static_cast<int32_t>((slots * 100 - tiles * 100) / slots);
}

void CAIMap::SplitLayers()
{
    const size_t offered = Layers.size();
    CDynArray<int32_t> divided;
    for (size_t i = 0; i < offered; ++i)
    {
        std::vector<std::unique_ptr<CAIMapLayer>> parts;
        if (!Layers[i]->SplitIntoCompactLayers(parts, GenerationRandom))
            continue;
        for (std::unique_ptr<CAIMapLayer>& part : parts)
            if (part)
                AppendGeneratedLayer(Layers, std::move(part));
        divided.Append(static_cast<int32_t>(i));
    }
    // From the highest index down, so the indices still to go stay where they were.
    for (int32_t k = divided.GetCount() - 1; k >= 0; --k)
        Layers.erase(Layers.begin() + divided[k]);
}

void CAIMap::Generate()
{
    // Shape and group colours are debug colours, different on every run unless a seed
    // was given.
    const uint32_t seed = GenerationSeed != 0 ? GenerationSeed : static_cast<uint32_t>(std::time(nullptr));
    GenerationRandom.Seed(seed);
    platform::CrtSrand(seed);

    Clear();
    LayerGroupCount = 0;
    if (gSceneMainFeel != nullptr && gSceneMainFeel->Disable_AI_Map)
    {
        ConsolePrint(COLOR_RED, "AI map disabled in scene settings");
        return;
    }

    PrepareDynamicObjects();
    AddTemporaryPhysics();

    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
    {
        const int32_t kind = WalkableKindOf(object);
        if (kind != kWalkableNone)
            AddObjectShapes(kind, object);
    }
    FindShapeOverlaps();
    FormLayers();

    Bounds.Reset();
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        Bounds.Expand(layer->Bounds);
    auto terrain = std::make_unique<CAIMapLayer>(-1);
    terrain->SetTerrainBounds();
    Bounds.Expand(terrain->Bounds);
    const CVector3 margin(kBoundsMargin, kBoundsMargin, kBoundsMargin);
    Bounds.min = Bounds.min - margin;
    Bounds.max = Bounds.max + margin;
    gAIMapMinHeight = Bounds.min.y;
    gAIMapMaxHeight = Bounds.max.y;

    int32_t tilesBefore = 0;
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        tilesBefore += layer->BuildTiles();
    const int32_t terrainTiles = terrain->BuildTerrainTiles();
    if (terrainTiles > 0)
    {
        tilesBefore += terrainTiles;
        AppendGeneratedLayer(Layers, std::move(terrain));
    }
    terrain.reset();

    const CGameTime removalStart = gGlobalTimer.GetUniversalTime();
    int32_t removed = 0;
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        removed += layer->RemoveBlockedTiles();
    const double removalSeconds = gGlobalTimer.GetUniversalTime().TimeDifference(removalStart);
    ConsolePrint("Blocked tiles removeal  = %.3f sec.", removalSeconds);

    SplitLayers();
    LinkOverlappingLayers();
    int32_t bridges = 0;
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        bridges += layer->BuildBridges();
    ComputeLayerGroups();
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
    {
        layer->MarkWallDirections();
        layer->WidenEdgeFlags();
    }
    ComputeLinkDistances();

    int64_t slots = 0;
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        slots += static_cast<int64_t>(layer->Columns) * layer->Rows;
    const int32_t tiles = tilesBefore - removed;
    if (slots != 0)
    {
        ConsolePrint("%d tiles (%d before validation), %d bridges, %d%% tile slack\n", tiles, tilesBefore,
                     bridges, GetTileSlackPercent(slots, tiles));
    }
    ConsolePrint("Layer count: %d\n", static_cast<int32_t>(Layers.size()));

    BuildOctree();

    for (size_t i = 0; i < Layers.size(); ++i)
    {
        CAIMapLayer& layer = *Layers[i];
        layer.FreeShapes();
        layer.CompactTiles();
        layer.GenerationMark = 0;
        layer.visited = 0;
        layer.Index = static_cast<int32_t>(i);
    }

    FreeShapes();
    RemoveTemporaryPhysics();
    RestoreDynamicObjects();
}
