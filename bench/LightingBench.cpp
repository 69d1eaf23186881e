// Light grid and light selection.
// BM_SelectLightsForObject: one selection over an object's grid rectangle holding 8, 64 or
// 512 switched-on lights (ns per selection; target: at most 1.5x BM_SelectLightsBaseline, a
// plain loop of GetIntensityAt over the same lights, and no heap growth: the "heap_bytes"
// counter stays 0). BM_UpdateInGrid: a point light of range 30 moved one unit per iteration
// across cell borders (target: under 500 ns per move).
#include "scene/BaseObject.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/LightSelection.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace lightingbench
{
// An object manager whose cells (0..2, 0..2) hold `count` point lights spread over them.
class LightGrid
{
public:
    explicit LightGrid(int32_t count) : m_saved(gObjectManager), m_manager(std::make_unique<CObjectManager>())
    {
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
                SceneTerrain(*m_manager).GetGridCell(x, z, true);
        const float span = 3.0f * gTerrainTileSize;
        lights.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i)
        {
            CLightSource& light = lights[size_t(i)];
            light.position[0] = span * float((i * 37) % 101) / 101.0f;
            light.position[2] = span * float((i * 53) % 97) / 97.0f;
            light.SetColor(0.5f + 0.001f * float(i), 0.5f, 0.5f, 1.0f);
            light.SetRange(5.0f, 30.0f);
            light.UpdateInGrid();
        }
        object.gridCells[0] = object.gridCells[2] = 0;
        object.gridCells[1] = object.gridCells[3] = 2;
    }
    ~LightGrid()
    {
        lights.clear();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    LightGrid(const LightGrid&) = delete;
    LightGrid& operator=(const LightGrid&) = delete;

    std::vector<CLightSource> lights;
    CBaseObject object;

private:
    CObjectManager* m_saved;
    std::unique_ptr<CObjectManager> m_manager;
};

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

void BM_SelectLightsForObject(benchmark::State& state)
{
    LightGrid grid(int32_t(state.range(0)));
    {
        CLightSelection warm;
        warm.SelectLightsForObject(grid.object);
    }
    const size_t before = HeapInUse();
    for (auto _ : state)
    {
        CLightSelection selection;
        selection.SelectLightsForObject(grid.object);
        benchmark::DoNotOptimize(gCurrentLightSet.count);
    }
    state.counters["heap_bytes"] = double(HeapInUse() - before);
    state.counters["lights"] = double(state.range(0));
}
BENCHMARK(BM_SelectLightsForObject)->Arg(8)->Arg(64)->Arg(512);

// The same lights, each weighed once with GetIntensityAt and nothing kept.
void BM_SelectLightsBaseline(benchmark::State& state)
{
    LightGrid grid(int32_t(state.range(0)));
    CVector3 point;
    grid.object.GetTargeterPoint(point, 0, 0);
    for (auto _ : state)
    {
        float best = 0.0f;
        for (const CLightSource& light : grid.lights)
        {
            const float dx = light.position[0] - point.x;
            const float dy = light.position[1] - point.y;
            const float dz = light.position[2] - point.z;
            const float weight = light.GetIntensityAt(dx * dx + dy * dy + dz * dz);
            best = weight > best ? weight : best;
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["lights"] = double(state.range(0));
}
BENCHMARK(BM_SelectLightsBaseline)->Arg(8)->Arg(64)->Arg(512);

void BM_UpdateInGrid(benchmark::State& state)
{
    LightGrid grid(0);
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t z = 0; z < 3; ++z)
            SceneTerrain().GetGridCell(x, z, true);
    CLightSource light;
    light.farRange = 30.0f;
    light.position[2] = gTerrainTileSize;
    const float span = 7.0f * gTerrainTileSize;
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 1.0f;
        if (x > span)
            x = 0.0f;
        light.position[0] = x;
        light.UpdateInGrid();
        benchmark::DoNotOptimize(light.gridRange[0]);
    }
    light.RemoveFromGrid();
}
BENCHMARK(BM_UpdateInGrid);
} // namespace lightingbench
