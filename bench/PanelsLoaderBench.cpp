// The statistics panels and the background loader's drain. BM_StatisticsPanels draws every
// panel, full of samples and with their captions in DejaVu Sans Mono 12 as the system
// font, on the recording backend with recording off; target under 2 ms a frame.
// BM_LoaderDrain times the game thread's per-frame ProcessFinished while the loader thread
// appends jobs without pause; target under 5 us at the 99th percentile, and never waiting
// (counter us_p99; the drain never sleeps, it gives way to an appending loader). Floors in
// the same run: BM_StatisticsPanelsLinesOnly draws the panels' lines alone from ready
// vertices; counter vs_idle_us_p99 times the same drains with no loader appending.
#include "BenchSupport.h"
#include "game/BackgroundLoadingManager.h"
#include "game/Game.h"
#include "platform/Clock.h"
#include "platform/RenderDevice.h"
#include "platform/Threads.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "ui/FontManager.h"
#include "ui/WindowManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace panelsloaderbench
{
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A "textures" mount holding the system font, a discarding device inside a scene, a
// window manager with every panel shown, and the globals put back afterwards.
struct PanelBenchState
{
    PanelBenchState()
    {
        savedFonts = gFontManager;
        savedWidth = gGame.DisplayWidth;
        savedHeight = gGame.DisplayHeight;
        for (int i = 0; i < kStatisticsPanelCount; ++i)
            savedVisible[i] = gGame.Counters[i].Visible;
        gGame.DisplayWidth = 1920;
        gGame.DisplayHeight = 1080;
        if (!device.Ready())
            return;
        fonts = std::make_unique<CFontManager>();
        gFontManager = fonts.get();
        fonts->AddFont("system", "_system.ttf", 12.0f, false);
        for (int i = 0; i < kStatisticsPanelCount; ++i)
            gGame.Counters[i].Visible = true;
        manager = std::make_unique<CWindowManager>();
        manager->Init();
        ok = manager->GetSystemFont() != nullptr;
        for (int32_t i = 0; i < manager->GetStatisticsPanelCount(); ++i)
        {
            CValueGraph* panel = manager->GetStatisticsPanel(i);
            for (int32_t s = 0; s < CValueGraph::kDefaultVisibleCount; ++s)
                panel->AddSample((s * 37 + i * 11) % 120);
        }
    }
    ~PanelBenchState()
    {
        if (manager)
            manager->Release();
        manager.reset();
        fonts.reset();
        gFontManager = savedFonts;
        for (int i = 0; i < kStatisticsPanelCount; ++i)
            gGame.Counters[i].Visible = savedVisible[i];
        gGame.DisplayWidth = savedWidth;
        gGame.DisplayHeight = savedHeight;
    }
    PanelBenchState(const PanelBenchState&) = delete;
    PanelBenchState& operator=(const PanelBenchState&) = delete;

    benchsupport::FontBenchDevice device{"panelsbench", kMono, "_system.ttf", 1920, 1080};
    std::unique_ptr<CFontManager> fonts;
    std::unique_ptr<CWindowManager> manager;
    CFontManager* savedFonts = nullptr;
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
    bool savedVisible[kStatisticsPanelCount] = {};
    bool ok = false;
};

void BM_StatisticsPanels(benchmark::State& state)
{
    PanelBenchState bench;
    if (!bench.ok)
    {
        state.SkipWithError("no font, mount or device");
        return;
    }
    for (auto _ : state)
    {
        Set2DMode(true, gGame.DisplayWidth, gGame.DisplayHeight);
        for (int32_t i = 0; i < bench.manager->GetStatisticsPanelCount(); ++i)
            bench.manager->GetStatisticsPanel(i)->Draw();
        Set2DMode(false, gGame.DisplayWidth, gGame.DisplayHeight);
    }
    state.counters["panels"] = double(bench.manager->GetStatisticsPanelCount());
}
BENCHMARK(BM_StatisticsPanels)->Unit(benchmark::kMillisecond);

// The floor of BM_StatisticsPanels: the same lines of every panel from ready vertices, with
// no text, no caption and no state changes between them.
void BM_StatisticsPanelsLinesOnly(benchmark::State& state)
{
    PanelBenchState bench;
    platform::RenderDevice* device = GetRenderDevice();
    if (!bench.ok || device == nullptr)
    {
        state.SkipWithError("no font, mount or device");
        return;
    }
    constexpr size_t kVertexBytes = 16;
    std::vector<uint8_t> outline(5 * kVertexBytes);
    std::vector<uint8_t> bars(2 * CValueGraph::kDefaultVisibleCount * kVertexBytes);
    for (size_t i = 0; i < bars.size() / kVertexBytes; ++i)
        MakeColoredVertex(bars.data() + i * kVertexBytes, float(i / 2), float(i % 2) * 40.0f, 0.0f, 127, 255,
                          127, 255);
    for (size_t i = 0; i < 5; ++i)
        MakeColoredVertex(outline.data() + i * kVertexBytes, float(i & 1) * 132.0f, float(i & 2) * 32.0f,
                          0.0f, 255, 0, 0, 255);
    for (auto _ : state)
    {
        Set2DMode(true, gGame.DisplayWidth, gGame.DisplayHeight);
        rFlushTransforms();
        device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
        for (int32_t i = 0; i < bench.manager->GetStatisticsPanelCount(); ++i)
        {
            device->DrawPrimitiveUP(platform::RenderPrimitive::LineStrip, 4, outline.data(), kVertexBytes);
            device->DrawPrimitiveUP(platform::RenderPrimitive::LineList, 1, outline.data(), kVertexBytes);
            device->DrawPrimitiveUP(platform::RenderPrimitive::LineList, CValueGraph::kDefaultVisibleCount,
                                    bars.data(), kVertexBytes);
        }
        Set2DMode(false, gGame.DisplayWidth, gGame.DisplayHeight);
    }
}
BENCHMARK(BM_StatisticsPanelsLinesOnly)->Unit(benchmark::kMillisecond);

// Appends as fast as the loader thread can: each job's run is empty and needs no result.
class EmptyJob : public CLoadingJob
{
public:
    bool OnFinished() override { return true; }
};

void BM_LoaderDrain(benchmark::State& state)
{
    CBackgroundLoadingManager loader(0);
    CLoadingJobList list;
    std::atomic<bool> stop{false};
    // Keeps the loader's queue topped up so it is always running jobs into the list.
    std::thread producer(
        [&]
        {
            while (!stop.load())
            {
                if (loader.GetPendingCount() < 256)
                    loader.PostJob(new EmptyJob(), &list);
                else
                    std::this_thread::yield();
            }
        });
    // The loader is appending before the first timed drain.
    while (list.ProcessFinished(true, false) == 0)
        std::this_thread::yield();
    std::vector<double> microseconds;
    microseconds.reserve(size_t(state.max_iterations));
    int64_t collected = 0;
    int64_t empty = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const int32_t got = list.ProcessFinished(true, false);
        const auto end = std::chrono::steady_clock::now();
        microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        collected += got;
        empty += got == 0 ? 1 : 0;
        // A frame's worth of other work between drains lets the loader append meanwhile.
        const auto frameEnd = end + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < frameEnd)
        {
        }
    }
    stop.store(true);
    producer.join();
    loader.Stop();

    // The floor: the same drains of a list whose loader has stopped (nothing appends, so
    // each takes the lock and finds nothing).
    std::vector<double> idle;
    idle.reserve(microseconds.size());
    for (size_t i = 0; i < microseconds.size(); ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list.ProcessFinished(true, false));
        const auto end = std::chrono::steady_clock::now();
        idle.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(idle.begin(), idle.end());
    if (!idle.empty())
        state.counters["vs_idle_us_p99"] = idle[size_t(double(idle.size() - 1) * 0.99)];
    std::sort(microseconds.begin(), microseconds.end());
    if (!microseconds.empty())
    {
        state.counters["us_p99"] = microseconds[size_t(double(microseconds.size() - 1) * 0.99)];
        state.counters["us_p50"] = microseconds[microseconds.size() / 2];
        state.counters["us_max"] = microseconds.back();
    }
    state.counters["jobs_per_drain"] =
        state.iterations() ? double(collected) / double(state.iterations()) : 0;
    state.counters["jobs"] = double(collected);
    state.counters["drains_without_jobs"] = double(empty);
}
BENCHMARK(BM_LoaderDrain)->Unit(benchmark::kMicrosecond)->Iterations(50000);
} // namespace panelsloaderbench
