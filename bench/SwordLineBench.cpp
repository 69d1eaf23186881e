// Sword trails.
// BM_SwordLineDraw: a full ring of 199 live samples drawn as one strip into the effects pool
// (398 vertices with their fades, colours and texture coordinates), with a sink that discards
// what it is shown; target under 20 µs per draw.
// BM_SwordLineDrawBaseline: the same 398 vertices, prepared once, copied into a pool object of
// the same format with AddVertices.
#include "effects/CombatEffect.h"
#include "effects/EffectLineElements.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace swordlinebench
{
constexpr int32_t kSamples = CEffectElementSwordLine::kRingSize - 1;
constexpr int32_t kFormat = VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0;

class DiscardingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override { benchmark::DoNotOptimize(object.vertexCount); }
};

// The effects pool with a discarding sink, for the length of one benchmark.
class PoolScope
{
public:
    PoolScope()
    {
        gMeshDataPool.Configure(4096, 16);
        gMeshDataPool.SetSink(&m_sink);
    }
    ~PoolScope()
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
    }
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

    static void NewFrame()
    {
        ClearRenderQueue();
        gMeshDataPool.ResetFrame();
    }

private:
    DiscardingSink m_sink;
};

// A trail whose ring is full: a blade swept round a quarter circle, one sample a frame.
std::unique_ptr<CEffectElementSwordLine> FullTrail()
{
    auto trail = std::make_unique<CEffectElementSwordLine>();
    trail->Start(EFFECT_EVENT_FIRE, 0.0, 100.0);
    CEffectParams params("life 1000 inftime");
    trail->ParseParameters(nullptr, params);
    for (int32_t i = 0; i < kSamples; ++i)
    {
        const float angle = 0.5f * kPi * float(i) / float(kSamples);
        CEffectElementSwordLine::Sample sample;
        sample.first = CVector3(20.0f * std::cos(angle), 10.0f, 20.0f * std::sin(angle));
        sample.second = CVector3(5.0f * std::cos(angle), 8.0f, 5.0f * std::sin(angle));
        trail->StoreSample(sample, CGameTime(0.01 * (i + 1)));
    }
    trail->LastUpdateTime = CGameTime(0.01 * (kSamples + 1));
    return trail;
}

// The vertices of one draw as the pool takes them: position, colour, one texture set.
struct TrailVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
} // namespace swordlinebench

static void BM_SwordLineDraw(benchmark::State& state)
{
    using namespace swordlinebench;
    PoolScope pool;
    const std::unique_ptr<CEffectElementSwordLine> trail = FullTrail();
    if (trail->GetSampleCount() != kSamples)
    {
        state.SkipWithError("the ring is not full");
        return;
    }
    for (auto _ : state)
    {
        PoolScope::NewFrame();
        trail->Draw(1.0f);
    }
    if (trail->GetSampleCount() != kSamples)
        state.SkipWithError("samples were dropped during the run");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SwordLineDraw)->Unit(benchmark::kMicrosecond);

static void BM_SwordLineDrawBaseline(benchmark::State& state)
{
    using namespace swordlinebench;
    PoolScope pool;
    std::vector<TrailVertex> vertices;
    for (int32_t i = 0; i < kSamples; ++i)
    {
        const float angle = 0.5f * kPi * float(i) / float(kSamples);
        const uint32_t colour = uint32_t(255.0f * float(i) / float(kSamples)) << 24 | 0x004CFFu;
        vertices.push_back({20.0f * std::cos(angle), 10.0f, 20.0f * std::sin(angle), colour, 0.0f, 1.0f});
        vertices.push_back({5.0f * std::cos(angle), 8.0f, 5.0f * std::sin(angle), colour, 0.0f, 0.0f});
    }
    const int32_t count = int32_t(vertices.size());
    for (auto _ : state)
    {
        PoolScope::NewFrame();
        if (!gMeshDataPool.BeginObject(kFormat, count, count) ||
            !gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_STRIP))
        {
            state.SkipWithError("the pool refused the object");
            return;
        }
        gMeshDataPool.AddVertices(vertices.data(), int32_t(sizeof(TrailVertex)), count);
        gMeshDataPool.AddSequentialIndices(count, 0);
        gMeshDataPool.EndIndexedRange();
        gMeshDataPool.EndObject(false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SwordLineDrawBaseline)->Unit(benchmark::kMicrosecond);
