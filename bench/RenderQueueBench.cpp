// The render queue: flushing 10,000 materials that share one state on the recording
// backend with recording off (a discarding sink), with the device calls per material
// reported; and the back-to-front sort of 5,000 blended materials beside std::sort of the
// same materials by the same key in the same run.
// Targets: BM_FlushQueue under 3 ms per flush; BM_SortBlended at most 3x BM_SortBlendedStdSortBaseline.
#include "core/Matrix.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace renderqueuebench
{
struct QueueScene
{
    explicit QueueScene(int32_t count)
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        recorder = device.get();
        InitEngineCoreWithDevice(std::move(device));
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        vertices = std::make_unique<CVertexBuffer>(true, 0);
        vertices->SetVertexArrays(3, positions, nullptr, nullptr, nullptr, nullptr, nullptr, true);
        const uint16_t table[3] = {0, 1, 2};
        indices = std::make_unique<CIndexBuffer>(true, 0);
        indices->SetData(3, table, true);
        CHardwareShader* shader = gHardwareShaderManager.GetStandardShader(4);
        for (int32_t i = 0; i < count; ++i)
        {
            ranges.push_back(std::make_unique<CPrimitiveRange>(indices.get(), PRIMITIVE_TRIANGLE_LIST));
            ranges.back()->SetRange(0, 3, 3);
            materials.push_back(std::make_unique<CMaterial>(ranges.back().get(), vertices.get(), nullptr));
            materials.back()->SetShader(shader);
        }
        recorder->SetRecording(false);
        BeginScene();
    }
    ~QueueScene()
    {
        EndScene();
        materials.clear();
        ranges.clear();
        // Device buffers go before the device.
        vertices.reset();
        indices.reset();
        CloseEngineCore();
    }
    void QueueAll()
    {
        for (auto& material : materials)
            QueueMaterial(material.get());
    }

    platform::RecordingRenderDevice* recorder = nullptr;
    std::unique_ptr<CVertexBuffer> vertices;
    std::unique_ptr<CIndexBuffer> indices;
    std::vector<std::unique_ptr<CPrimitiveRange>> ranges;
    std::vector<std::unique_ptr<CMaterial>> materials;
};
} // namespace renderqueuebench

static void BM_FlushQueue(benchmark::State& state)
{
    constexpr int32_t kMaterials = 10000;
    renderqueuebench::QueueScene scene(kMaterials);
    // One flush with recording on counts what the device is sent.
    scene.recorder->SetRecording(true);
    scene.recorder->ClearCalls();
    scene.QueueAll();
    FlushRenderQueue(false, false);
    const double callsPerMaterial = double(scene.recorder->GetCalls().size()) / kMaterials;
    scene.recorder->SetRecording(false);
    scene.recorder->ClearCalls();
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.QueueAll();
        state.ResumeTiming();
        FlushRenderQueue(false, false);
    }
    state.counters["device_calls_per_material"] = callsPerMaterial;
    state.SetItemsProcessed(state.iterations() * kMaterials);
}
BENCHMARK(BM_FlushQueue)->Unit(benchmark::kMillisecond);

namespace renderqueuebench
{
// 5,000 blended materials, each one point at a pseudo-random place with a tie-break.
struct BlendedSet
{
    static constexpr int32_t kMaterials = 5000;
    BlendedSet() : range(&indices, PRIMITIVE_TRIANGLE_LIST)
    {
        range.SetRange(0, 3, 3);
        uint32_t seed = 12345;
        for (int32_t i = 0; i < kMaterials; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            materials.push_back(std::make_unique<CMaterial>());
            CMaterial& m = *materials.back();
            m.ranges = &range;
            m.sortClass = 6;
            m.sortTieBreak = uint8_t(seed >> 28);
            m.SetPointBounds(
                CVector3(float(seed % 1000), float((seed >> 10) % 1000), float((seed >> 20) % 1000)));
        }
    }
    CIndexBuffer indices{true, 0};
    CPrimitiveRange range;
    std::vector<std::unique_ptr<CMaterial>> materials;
};
} // namespace renderqueuebench

static void BM_SortBlended(benchmark::State& state)
{
    renderqueuebench::BlendedSet set;
    ClearRenderQueue();
    for (auto& m : set.materials)
        QueueMaterial(m.get());
    for (auto _ : state)
    {
        SortRenderQueue();
        benchmark::DoNotOptimize(GetRenderQueueOrder());
    }
    ClearRenderQueue();
    state.SetItemsProcessed(state.iterations() * renderqueuebench::BlendedSet::kMaterials);
}
BENCHMARK(BM_SortBlended);

// The floor: the same materials' keys (distance from the camera at the origin to the
// placed point) computed and sorted by std::sort, far to near with the tie-break, and the
// order written out.
static void BM_SortBlendedStdSortBaseline(benchmark::State& state)
{
    renderqueuebench::BlendedSet set;
    struct Entry
    {
        float key;
        uint8_t tieBreak;
        int32_t position;
    };
    std::vector<Entry> entries(set.materials.size());
    std::vector<int32_t> order(set.materials.size());
    const CVector3 camera(0.0f, 0.0f, 0.0f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < set.materials.size(); ++i)
        {
            const CMaterial& m = *set.materials[i];
            entries[i] = {(Matrix::IDENTITY.Mult(m.bounds.min) - camera).length(), m.sortTieBreak,
                          int32_t(i)};
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b)
                  {
                      if (a.key != b.key)
                          return a.key > b.key;
                      return a.tieBreak < b.tieBreak;
                  });
        for (size_t i = 0; i < entries.size(); ++i)
            order[i] = entries[i].position;
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * renderqueuebench::BlendedSet::kMaterials);
}
BENCHMARK(BM_SortBlendedStdSortBaseline);
