// Occlusion and selection queries on the recording backend with recording off: collecting
// a pick of 20,000 ready entries (half of the ids drawn twice, so merging has work), and
// the lens-flare culler's frame with eight records on the software pool.
// Targets: BM_SelectionCollect under 5 ms per pick; BM_UpdateQueries under 5 us per frame.
#include "core/Matrix.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/OcclusionQuerySystem.h"
#include "render/SelectionQueries.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/OcclusionCuller.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace querybench
{

struct RecordingCore
{
    RecordingCore()
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(1024, 768);
        recorder = device.get();
        InitEngineCoreWithDevice(std::move(device));
        recorder->SetRecording(false);
        recorder->BeginScene();
    }
    ~RecordingCore() { CloseEngineCore(); }
    platform::RecordingRenderDevice* recorder = nullptr;
};

class BenchFlare : public COcclusionClient
{
public:
    float GetSoftwareSampleSize() override { return 32.0f; }
    float GetHardwareSampleSize() override { return 32.0f; }
    void DrawVisible(const COcclusionFrame&, float, float, float visibility) override { seen += visibility; }
    float seen = 0.0f;
};

} // namespace querybench

using namespace querybench;

static void BM_SelectionCollect(benchmark::State& state)
{
    RecordingCore core;
    core.recorder->SetQueryPixels(3);
    for (auto _ : state)
    {
        state.PauseTiming();
        BeginSelection(512, 384, false);
        // Ids 1..10,000, each drawn twice with another id between.
        for (int32_t draw = 0; draw < kSelectionEntryCount; ++draw)
            BeginSelectionQuery(draw % (kSelectionEntryCount / 2) + 1);
        state.ResumeTiming();
        int32_t ids[16];
        benchmark::DoNotOptimize(EndSelection(16, ids));
    }
}
BENCHMARK(BM_SelectionCollect)->Unit(benchmark::kMillisecond);

static void BM_UpdateQueries(benchmark::State& state)
{
    RecordingCore core;
    std::unique_ptr<COcclusionQuerySystem> software = CreateOcclusionQuerySystem(1);
    COcclusionQuerySystem* saved = gOcclusionQueries;
    gOcclusionQueries = software.get();
    {
        COcclusionCuller culler;
        BenchFlare flare;
        std::vector<std::unique_ptr<CBaseObject>> objects;
        for (int32_t index = 0; index < COcclusionCuller::kRecordCount; ++index)
        {
            objects.push_back(std::make_unique<CBaseObject>());
            objects.back()->typeBits = kLensFlareTypeBit;
            objects.back()->renderMatrix = Matrix::IDENTITY;
            objects.back()->renderMatrix.m[3][0] = -0.9f + 0.25f * float(index);
        }
        int32_t frame = 0;
        for (auto _ : state)
        {
            culler.frame = ++frame;
            software->BeginFrame();
            for (const std::unique_ptr<CBaseObject>& object : objects)
                culler.GetRecord(object.get(), &flare);
            culler.UpdateQueries();
            software->EndFrame();
        }
        benchmark::DoNotOptimize(flare.seen);
    }
    gOcclusionQueries = saved;
}
BENCHMARK(BM_UpdateQueries)->Unit(benchmark::kMicrosecond);
