// A character's search for the objects around it: 1,000 noticeable meshes with bodies filed
// over 3 x 3 squares of the world grid, half of them within the range. Baseline: a plain
// loop over the same squares' body lists with the same distance test.
// Target: at most 2x the baseline.
#include "characters/BaseCharacterObject.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace charactersensesbench
{
constexpr int kObjects = 1000;
constexpr float kRange = 150.0f;

// The scene of the search: a character in the middle square of a 3 x 3 block and the
// objects around it, half nearer than the range, half in the block's corners beyond it.
class NearbyScene
{
public:
    NearbyScene()
    {
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        const float size = SceneTerrain(*m_manager).GetTileSize();
        centre = CVector3(6.5f * size, 0.0f, 6.5f * size);
        character = std::make_unique<CBaseCharacterObject>();
        character->SetPosition(centre.x, centre.y, centre.z);
        uint32_t seed = 7;
        auto next = [&seed]
        {
            seed = seed * 214013u + 2531011u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        int inside = 0;
        while (static_cast<int>(objects.size()) < kObjects)
        {
            const CVector3 at(centre.x + (next() * 2.0f - 1.0f) * kRange, 0.0f,
                              centre.z + (next() * 2.0f - 1.0f) * kRange);
            const float d = at.distance(centre);
            const bool near = d < kRange * 0.95f;
            if (!(near ? inside < kObjects / 2 : d > kRange * 1.05f))
                continue;
            inside += near ? 1 : 0;
            auto object = std::make_unique<CMeshObject>();
            object->SetPosition(at.x, at.y, at.z);
            object->SetNoticeable(true);
            CTerrainGridCell* cell =
                SceneTerrain(*m_manager)
                    .GetGridCell(static_cast<int32_t>(at.x / size), static_cast<int32_t>(at.z / size), true);
            cell->bodies.Append(object.get());
            cells.push_back(cell);
            objects.push_back(std::move(object));
        }
    }
    ~NearbyScene()
    {
        for (CTerrainGridCell* cell : cells)
            cell->bodies.RemoveAll();
        character.reset();
        objects.clear();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    NearbyScene(const NearbyScene&) = delete;
    NearbyScene& operator=(const NearbyScene&) = delete;

    CVector3 centre;
    std::unique_ptr<CBaseCharacterObject> character;
    std::vector<std::unique_ptr<CMeshObject>> objects;
    std::vector<CTerrainGridCell*> cells;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
};

void BM_CollectNearbyObjects(benchmark::State& state)
{
    NearbyScene scene;
    int32_t found = 0;
    for (auto _ : state)
    {
        found = scene.character->FillActionSphereList(0, kRange);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    if (found != kObjects / 2)
        state.SkipWithError("the search missed objects");
}
BENCHMARK(BM_CollectNearbyObjects)->Unit(benchmark::kMicrosecond);

// The same squares' body lists walked with the same distance test, without marks.
void BM_CollectNearbyObjectsPlainLoop(benchmark::State& state)
{
    NearbyScene scene;
    const CTerrain& terrain = SceneTerrain();
    const float size = terrain.GetTileSize();
    std::vector<CBaseObject*> list;
    for (auto _ : state)
    {
        list.clear();
        CVector3 centre;
        scene.character->GetGlobalCenter(centre);
        const int32_t first = static_cast<int32_t>((centre.x - kRange) / size);
        const int32_t last = static_cast<int32_t>((centre.x + kRange) / size);
        const int32_t firstRow = static_cast<int32_t>((centre.z - kRange) / size);
        const int32_t lastRow = static_cast<int32_t>((centre.z + kRange) / size);
        for (int32_t row = firstRow; row <= lastRow; ++row)
            for (int32_t column = first; column <= last; ++column)
                if (const CTerrainGridCell* cell = terrain.FindGridCell(column, row))
                    for (int32_t i = 0; i < cell->bodies.GetCount(); ++i)
                    {
                        CBaseObject* object = cell->bodies[i];
                        if (object->GlobalCenter().distance(centre) < kRange)
                            list.push_back(object);
                    }
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["found"] = static_cast<double>(list.size());
}
BENCHMARK(BM_CollectNearbyObjectsPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace charactersensesbench
