// Hit marks.
// BM_MeshHitMark: one mark of size 1 projected onto the middle of a 10,000-triangle mesh
// (a 100 x 50 grid of quads over 5,151 vertices) and taken away again (target: at most 3x
// BM_MeshHitMarkOutcodes, the outcode pass alone over the same vertices against six planes).
// BM_HitMarkRender: UpdateFading and drawing of 64 batches of 4,096 indices each into the
// effects pool, the marks of half the batches fading out (target: at most 1.5x
// BM_HitMarkRenderCopy, which copies the same vertex and index bytes with memcpy).
#include "EffectsPoolScene.h"
#include "StillGameClock.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "mesh/HitMarkList.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hitmarkbench
{
constexpr int32_t kColumns = 100;
constexpr int32_t kRows = 50;
constexpr int32_t kBatches = 64;
constexpr int32_t kMarkCorners = 4;
constexpr int32_t kMarkIndices = 6;
constexpr int32_t kMarksPerBatch = CHitMarkList::kMaxBatchIndices / kMarkIndices + 1;

std::string MarkTexel(int, int)
{
    return {char(40), char(40), char(40), char(200)};
}

std::vector<std::string> MarkPictures()
{
    std::vector<std::string> paths;
    for (int32_t i = 0; i < kBatches; ++i)
        paths.push_back("mark" + std::to_string(i) + ".tga");
    return paths;
}

// One small picture per batch in the effects pool's scene, and a still game clock.
class MarkScene : public effectspoolscene::EffectsPoolScene
{
public:
    MarkScene()
        : EffectsPoolScene("hitmarkbench", Pictures{MarkPictures(), 4, MarkTexel},
                           PoolSize{kBatches * kMarksPerBatch * kMarkCorners + 1024, kBatches * 2})
    {
    }

    static void SetNow(double seconds) { benchsupport::StillGameClock::SetNow(seconds); }

private:
    benchsupport::StillGameClock m_clock;
};

// The grid of quads over x 0..100 and y 0..50 in the plane z = 0, facing -z.
std::unique_ptr<CMeshTemplate> MakeGridMesh()
{
    auto meshTemplate = std::make_unique<CMeshTemplate>(1, "grid", nullptr);
    CMeshGeometry& g = *meshTemplate->GetMeshData();
    const int32_t across = kColumns + 1;
    g.AllocateVertices(across * (kRows + 1), false);
    for (int32_t i = 0; i <= kColumns; ++i)
        for (int32_t j = 0; j <= kRows; ++j)
            g.GetVertices()[i * (kRows + 1) + j] = {float(i), float(j), 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    auto triangles = std::make_unique<uint16_t[]>(size_t(kColumns) * kRows * 6);
    uint16_t* t = triangles.get();
    for (int32_t i = 0; i < kColumns; ++i)
    {
        for (int32_t j = 0; j < kRows; ++j)
        {
            const auto a = uint16_t(i * (kRows + 1) + j);
            const auto b = uint16_t(a + 1);
            const auto c = uint16_t(a + kRows + 1);
            const auto d = uint16_t(c + 1);
            const uint16_t two[6] = {a, b, c, c, b, d};
            std::memcpy(t, two, sizeof(two));
            t += 6;
        }
    }
    g.SetTriangles(kColumns * kRows * 2, std::move(triangles),
                   std::make_unique<uint8_t[]>(size_t(kColumns) * kRows * 2));
    auto* material = new CMeshMaterial("grid");
    material->endTriangle = kColumns * kRows * 2;
    g.SetMaterials(material);
    return meshTemplate;
}

void BM_MeshHitMark(benchmark::State& state)
{
    MarkScene scene;
    std::unique_ptr<CMeshTemplate> grid = MakeGridMesh();
    CMeshObject object;
    object.objectTemplate = grid.get();
    object.renderMatrix = Matrix::IDENTITY;
    object.inverseRenderMatrix = Matrix::IDENTITY;
    const int32_t batchIndex = object.hitMarks.FindOrAddBatch("mark0.tga");
    CHitMarkBatch& batch = *object.hitMarks.GetBatch(batchIndex);
    for (auto _ : state)
    {
        object.hitMarks.AddMeshHitMark(&object, CVector3(50.3f, 25.4f, 0.0f), CVector3(0.0f, 0.0f, -1.0f),
                                       CVector3(0.0f, 0.0f, 1.0f), 1.0f, "mark0.tga", 1, 1, 0.0f);
        benchmark::DoNotOptimize(batch.vertices.GetCount());
        batch.entries.Truncate(0);
        batch.vertices.Truncate(0);
        batch.indices.Truncate(0);
    }
    object.hitMarks.Clear();
    object.objectTemplate = nullptr;
}
BENCHMARK(BM_MeshHitMark)->Unit(benchmark::kMicrosecond);

// Six planes against every vertex of the same grid, one outcode byte each.
void BM_MeshHitMarkOutcodes(benchmark::State& state)
{
    std::unique_ptr<CMeshTemplate> grid = MakeGridMesh();
    const CMeshGeometry& g = *grid->GetMeshData();
    const int32_t count = g.GetVertexCount();
    // Planes as a mark's are: general values read at run time, not constants the compiler
    // could fold away.
    float planes[6][4] = {{1, 0, 0.0005f, -49.8f}, {0, 1, 0.0005f, -24.9f}, {-1, 0, 0.0005f, 50.8f},
                          {0, -1, 0.0005f, 25.9f}, {0, 0, -1, 0.5f},        {0, 0, 1, 0.5f}};
    benchmark::DoNotOptimize(planes);
    std::vector<uint8_t> codes(static_cast<size_t>(count));
    for (auto _ : state)
    {
        int32_t stride = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(g.GetPositionArray(stride));
        for (int32_t i = 0; i < count; ++i)
        {
            const auto* p = reinterpret_cast<const float*>(bytes + size_t(i) * size_t(stride));
            uint8_t code = 0;
            for (int32_t k = 0; k < 6; ++k)
            {
                if (planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] < -0.0001f)
                    code = uint8_t(code | (1u << k));
            }
            codes[size_t(i)] = code;
        }
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MeshHitMarkOutcodes)->Unit(benchmark::kMicrosecond);

// 64 batches of quads, each at 4,096 indices or just above; the first half made 30 s
// before the second, so that at 90 s their marks fade out while the others stay.
void FillBatches(CHitMarkList& list)
{
    for (int32_t half = 0; half < 2; ++half)
    {
        MarkScene::SetNow(half * 60.0);
        for (int32_t b = half * kBatches / 2; b < (half + 1) * kBatches / 2; ++b)
        {
            const int32_t index = list.FindOrAddBatch(("mark" + std::to_string(b) + ".tga").c_str());
            CHitMarkBatch& batch = *list.GetBatch(index);
            for (int32_t m = 0; m < kMarksPerBatch; ++m)
            {
                const auto first = uint16_t(batch.vertices.GetCount());
                for (int32_t k = 0; k < kMarkCorners; ++k)
                {
                    HitMarkVertex v;
                    v.x = float(m);
                    v.y = float(k);
                    batch.vertices.Append(v);
                }
                for (uint16_t i : {0, 1, 2, 0, 2, 3})
                    batch.indices.Append(uint16_t(first + i));
                HitMarkEntry entry;
                entry.time = gGlobalTimer.GetGameTime();
                entry.vertexCount = kMarkCorners;
                entry.indexCount = kMarkIndices;
                list.AddEntry(index, entry);
            }
        }
        list.UpdateFading();
    }
    MarkScene::SetNow(90.0);
}

void BM_HitMarkRender(benchmark::State& state)
{
    MarkScene scene;
    CHitMarkList list;
    FillBatches(list);
    for (auto _ : state)
    {
        MarkScene::NewFrame();
        benchmark::DoNotOptimize(list.Render(1.0f, nullptr));
    }
    state.counters["batches"] = double(list.GetBatchCount());
    list.Clear();
}
BENCHMARK(BM_HitMarkRender)->Unit(benchmark::kMicrosecond);

void BM_HitMarkRenderCopy(benchmark::State& state)
{
    MarkScene scene;
    CHitMarkList list;
    FillBatches(list);
    std::vector<uint8_t> vertexCopy(size_t(kMarksPerBatch) * kMarkCorners * sizeof(HitMarkVertex) * kBatches);
    std::vector<uint16_t> indexCopy(size_t(kMarksPerBatch) * kMarkIndices * kBatches);
    for (auto _ : state)
    {
        size_t vertexAt = 0;
        size_t indexAt = 0;
        for (int32_t b = 0; b < list.GetBatchCount(); ++b)
        {
            const CHitMarkBatch& batch = *list.GetBatch(b);
            const size_t vertexBytes = size_t(batch.vertices.GetCount()) * sizeof(HitMarkVertex);
            std::memcpy(vertexCopy.data() + vertexAt, batch.vertices.GetData(), vertexBytes);
            std::memcpy(indexCopy.data() + indexAt, batch.indices.GetData(),
                        size_t(batch.indices.GetCount()) * sizeof(uint16_t));
            vertexAt += vertexBytes;
            indexAt += size_t(batch.indices.GetCount());
        }
        benchmark::DoNotOptimize(vertexCopy.data());
        benchmark::DoNotOptimize(indexCopy.data());
        benchmark::ClobberMemory();
    }
    list.Clear();
}
BENCHMARK(BM_HitMarkRenderCopy)->Unit(benchmark::kMicrosecond);
} // namespace hitmarkbench
