// The terrain's main pass, queue recording only:
// - BM_RenderTilesPass11/n: CTerrain::RenderTiles(11) over a full 64 x 64 map of built
//   single-template tiles with Visible_terrain_size n (1 to 4) and the camera in the middle
//   of the map; target under 100 us a frame at size 4 (counter "us_per_frame"). Beside it,
//   the same tiles' materials queued straight from a list without culling or lighting
//   (counter "vs_queue_only": our time over that plain loop's).
#include "core/Vector.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace terrainrenderbench
{
// Compares a terrain render pass with a bare loop that queues the same materials. The benchmark
// swaps its own template manager, scene settings, frustum planes and camera into the globals,
// builds a full map, and lists the materials the pass is expected to queue. Each iteration then
// times the pass and the loop separately, both from an empty render queue. The saved globals are
// put back at the end, before the local objects they pointed to are destroyed.
class MiddleCamera : public CViewCamera
{
public:
    CVector3 GetPosition() const override
    {
        // 32 tile sizes is exactly the corner of tile (32, 32); the extra unit puts the camera
        // inside that tile, the one the material list is centred on.
        return CVector3(32.0f * gTerrainTileSize + 1.0f, 0.0f, 32.0f * gTerrainTileSize + 1.0f);
    }
};

// A full map of flat built tiles.
std::unique_ptr<CTerrain> FullMap(int32_t templateId)
{
    auto made = std::make_unique<CTerrain>();
    for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
    {
        for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
        {
            made->CreateTile(x, z);
            CTerrainTile* tile = made->GetTile(x, z);
            tile->UpdateHeightBounds();
            // Each cell gets its template before Build runs, so the tile is built from the
            // finished cells.
            for (int32_t i = 0; i < CTerrainTile::kCellsPerSide; ++i)
                for (int32_t j = 0; j < CTerrainTile::kCellsPerSide; ++j)
                    tile->GetCell(i, j).SetTemplates(templateId, 0);
            tile->Build();
        }
    }
    return made;
}
} // namespace terrainrenderbench

static void BM_RenderTilesPass11(benchmark::State& state)
{
    using namespace terrainrenderbench;
    using Clock = std::chrono::steady_clock;
    const int32_t size = static_cast<int32_t>(state.range(0));
    CTemplateManager* savedTemplates = gTemplateManager;
    // Declared before the map, so it is destroyed after it and the grass template outlives the
    // tiles that use it.
    CTemplateManager templates;
    gTemplateManager = &templates;
    // The manager takes ownership of the template; grass below is a borrowed pointer, fetched by
    // the index AddTemplate returns, while the tiles are given the template's id.
    const int32_t at =
        templates.AddTemplate(std::make_unique<CTerrainTileTemplate>(7, "grass_int", nullptr), 7);
    auto* grass = dynamic_cast<CTerrainTileTemplate*>(templates.GetTemplate(at));
    grass->Type |= TYPE_TERRAIN_TILE;
    const std::unique_ptr<CTerrain> map = FullMap(grass->GetId());
    CTerrain& terrain = *map;
    CSceneMainFeel* savedFeel = gCurrentSceneFeel;
    CSceneMainFeel feel("Current scene");
    feel.Visible_terrain_size = size;
    gCurrentSceneFeel = &feel;
    CViewCamera* savedCamera = gViewCamera;
    const Matrix savedView = GetViewMatrix();
    // Copied by value, because SetFrustumPlanes replaces the planes in force further down.
    Vector savedPlanes[kFrustumPlaneCount];
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
        savedPlanes[i] = GetFrustumPlanes()[i];
    // Six axis-aligned planes, each a normal and a distance, enclose a box reaching 1e7 units from
    // the origin both ways on each axis. The whole map lies inside it, so culling is still
    // computed but should reject no tile.
    const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                               {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
    SetFrustumPlanes(planes);
    MiddleCamera camera;
    SetViewCamera(&camera, &Matrix::IDENTITY);

    // The plain form: the same tiles' surface materials from a ready list.
    std::vector<CMaterial*> materials;
    // Size 4 covers tiles 28 to 36 on both axes. The tiles are used without a null check, which
    // holds because the map is full and 32 - size and 32 + size stay within 0 to 63.
    for (int32_t x = 32 - size; x <= 32 + size; ++x)
        for (int32_t z = 32 - size; z <= 32 + size; ++z)
            for (int32_t b = 0; b < terrain.GetTile(x, z)->GetBatchCount(); ++b)
                materials.push_back(terrain.GetTile(x, z)->GetBatchMaterial(b));

    // Both sums are in seconds and taken by hand. The time the library itself reports covers the
    // whole loop body, both halves and the clearing, so the counters are the figures to compare.
    double ours = 0.0;
    double plain = 0.0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Cleared outside the timed span, so the length checked below counts this pass alone.
        ClearRenderQueue();
        auto start = Clock::now();
        terrain.RenderTiles(11);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        // The ratio means something only if both sides queue equally many materials. On a mismatch
        // the loop is left with break, not return, so the globals are still restored below.
        if (GetRenderQueueLength() != static_cast<int32_t>(materials.size()))
        {
            state.SkipWithError("the pass queued another number of materials");
            break;
        }
        // The plain loop must start from an empty queue too, as the pass did.
        ClearRenderQueue();
        start = Clock::now();
        for (CMaterial* material : materials)
            QueueMaterial(material);
        plain += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(GetRenderQueueLength());
        ++frames;
    }
    ClearRenderQueue();
    state.counters["us_per_frame"] = frames > 0 ? ours * 1e6 / static_cast<double>(frames) : 0.0;
    state.counters["vs_queue_only"] = plain > 0.0 ? ours / plain : 0.0;
    state.counters["queued"] = static_cast<double>(materials.size());
    // The square around the camera's tile: size 4 gives 9 * 9 = 81 tiles.
    state.counters["tiles"] = static_cast<double>((2 * size + 1) * (2 * size + 1));

    SetViewCamera(savedCamera, &savedView);
    SetFrustumPlanes(savedPlanes);
    gCurrentSceneFeel = savedFeel;
    gTemplateManager = savedTemplates;
}
// One run for each size from 1 to 4, each building its own map before timing.
BENCHMARK(BM_RenderTilesPass11)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
