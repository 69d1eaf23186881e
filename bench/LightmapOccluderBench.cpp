// The occluder search of a light for one lightmap receiver cell:
// - BM_CollectOccluders: a point light whose rectangle with the receiver cell holds 1,000
//   candidate meshes (a tenth of them between the two), the list cleared and collected again
//   per receiver; target under 200 us per receiver (counter "us_per_receiver"); beside it
//   BM_CollectOccludersPlainLoop, the same cells' objects tested against the volume's box
//   and pushed into a plain vector.
#include "effects/PointLightObject.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace lightmapoccluderbench
{
constexpr int32_t kCandidates = 1000;

// A mesh-typed object standing at the world's origin with a box of its own.
class BoxObject : public CBaseObject
{
public:
    explicit BoxObject(const CBoundingBox& box) : m_box(box)
    {
        typeBits = TYPE_MESH;
        Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        locationMatrix = renderMatrix = inverseLocationMatrix = inverseRenderMatrix = Matrix::IDENTITY;
    }
    void GetMyBoundingBox(CBoundingBox& box) override { box = m_box; }

private:
    CBoundingBox m_box;
};

// Cells (0, 0) to (1, 1) holding the candidates, the receiver cell (0, 0) and the light.
class OccluderScene
{
public:
    OccluderScene()
    {
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        const float size = SceneTerrain(*m_manager).GetTileSize();
        for (int32_t x = 0; x < 2; ++x)
            for (int32_t z = 0; z < 2; ++z)
                SceneTerrain(*m_manager).GetGridCell(x, z, true);
        receiver = SceneTerrain(*m_manager).FindGridCell(0, 0);
        receiver->bounds = CBoundingBox(CVector3(10, 0, 10), CVector3(30, 10, 30));
        light.GetLightSource().position[0] = 1.9f * size;
        light.GetLightSource().position[1] = 50.0f;
        light.GetLightSource().position[2] = 1.9f * size;
        const CVector3 from = receiver->bounds.GetCenter();
        const CVector3 to(1.9f * size, 50.0f, 1.9f * size);
        uint32_t seed = 11;
        auto next = [&seed]
        {
            seed = seed * 214013u + 2531011u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int32_t i = 0; i < kCandidates; ++i)
        {
            // Every tenth on the line between receiver and light, the rest anywhere.
            const CVector3 at = i % 10 == 0
                                    ? from + (to - from) * next()
                                    : CVector3(next() * 2.0f * size, next() * 40.0f, next() * 2.0f * size);
            objects.push_back(
                std::make_unique<BoxObject>(CBoundingBox(at - CVector3(2, 2, 2), at + CVector3(2, 2, 2))));
            const int32_t x = std::min(static_cast<int32_t>(at.x / size), 1);
            const int32_t z = std::min(static_cast<int32_t>(at.z / size), 1);
            SceneTerrain(*m_manager).FindGridCell(x, z)->objects.Append(objects.back().get());
        }
    }
    ~OccluderScene()
    {
        for (int32_t x = 0; x < 2; ++x)
            for (int32_t z = 0; z < 2; ++z)
                SceneTerrain(*m_manager).FindGridCell(x, z)->objects.RemoveAll();
        light.ClearOccluders();
        objects.clear();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    OccluderScene(const OccluderScene&) = delete;
    OccluderScene& operator=(const OccluderScene&) = delete;

    CPointLightObject light;
    CTerrainGridCell* receiver = nullptr;
    std::vector<std::unique_ptr<BoxObject>> objects;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
};

void BM_CollectOccluders(benchmark::State& state)
{
    OccluderScene scene;
    size_t found = 0;
    for (auto _ : state)
    {
        scene.light.ClearOccluders();
        scene.light.CollectOccluders(0, 0);
        found = scene.light.GetOccluders().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["occluders"] = static_cast<double>(found);
    state.counters["us_per_receiver"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (found < kCandidates / 10)
        state.SkipWithError("occluders on the line were missed");
}
BENCHMARK(BM_CollectOccluders)->Unit(benchmark::kMicrosecond);

// The same cells' objects, their global boxes against the volume's box, into a vector.
void BM_CollectOccludersPlainLoop(benchmark::State& state)
{
    OccluderScene scene;
    const CVector3 light(scene.light.GetLightSource().position[0], scene.light.GetLightSource().position[1],
                         scene.light.GetLightSource().position[2]);
    const COccluderVolume volume(scene.receiver->bounds, light, 0.0f);
    std::vector<CBaseObject*> list;
    for (auto _ : state)
    {
        list.clear();
        for (int32_t z = 0; z < 2; ++z)
            for (int32_t x = 0; x < 2; ++x)
            {
                const CTerrainGridCell* cell = SceneTerrain().FindGridCell(x, z);
                for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
                {
                    CBoundingBox box;
                    cell->objects[i]->GetGlobalBoundingBox(box);
                    if (box.CollidesWithAABB(volume.bounds))
                        list.push_back(cell->objects[i]);
                }
            }
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["us_per_receiver"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectOccludersPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace lightmapoccluderbench
