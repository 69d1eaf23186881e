// Screenshots of a 1920 x 1080 target on the headless device: the whole TakeScreenshot as
// JPEG (read-back, encoding and the file), with the read-back and the encoding timed beside
// it, against tjCompress2 alone on the same pixels (the encoding must reach 0.8x its rate).
// thread_cpu_ms is the processor time of the screenshot's own thread, beside the wall time.
#include "BenchSupport.h"
#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "platform/ImageFiles.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "ui/Screenshots.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace screenshotbench
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "screenshot_bench_XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A frame with some structure: stripes of colour cleared into the target.
void DrawFrame()
{
    platform::RenderDevice* device = GetRenderDevice();
    BeginScene();
    for (int band = 0; band < 16; ++band)
    {
        device->SetViewport(
            platform::RenderViewport{uint32_t(band * 120), 0, 120, uint32_t(kHeight), 0.0f, 1.0f});
        device->Clear(platform::CLEAR_TARGET, 0xFF000000u | uint32_t(band * 0x0F1F2Fu), 1.0f, 0);
    }
    device->SetViewport(platform::RenderViewport{0, 0, uint32_t(kWidth), uint32_t(kHeight), 0.0f, 1.0f});
}

// The engine core on a headless device of the screenshot's size; skips the benchmark when
// there is none.
bool StartDevice(benchmark::State& state, platform::RenderContext& context)
{
    if (context.CreateHeadless(kWidth, kHeight) &&
        InitEngineCoreWithDevice(platform::CreateGlRenderDevice(context)) == 0)
        return true;
    state.SkipWithError("no headless device");
    return false;
}

// The target's pixels as the screenshot reads them.
std::vector<uint8_t> FramePixels()
{
    std::vector<uint8_t> pixels;
    GetRenderDevice()->ReadRenderTarget(kWidth, kHeight, pixels);
    return pixels;
}
} // namespace screenshotbench

static void BM_Screenshot1080(benchmark::State& state)
{
    using namespace screenshotbench;
    platform::RenderContext context;
    if (!StartDevice(state, context))
        return;
    CGameFeel feel;
    CEngineGlobals saved = gEngineGlobals;
    gEngineGlobals.GameFeel = &feel;
    const std::string folder = MakeFolder();
    const std::string path = folder + "/bench.jpg";
    DrawFrame();
    double readBack = 0.0;
    double encode = 0.0;
    double whole = 0.0;
    double wholeCpu = 0.0;
    int64_t shots = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = benchsupport::ThreadCpuSeconds();
        if (!TakeScreenshot(ScreenshotRequest{nullptr, path.c_str(), 0, 0, false}))
        {
            state.SkipWithError("screenshot failed");
            break;
        }
        wholeCpu += benchsupport::ThreadCpuSeconds() - cpuStart;
        whole += benchsupport::SecondsSince(start);
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> pixels = FramePixels();
        readBack += benchsupport::SecondsSince(start);
        std::vector<uint8_t> jpeg;
        std::string error;
        start = std::chrono::steady_clock::now();
        platform::EncodeJpegBgr(pixels.data(), kWidth, kHeight, 75, jpeg, error);
        encode += benchsupport::SecondsSince(start);
        state.ResumeTiming();
        ++shots;
    }
    EndScene();
    CloseEngineCore();
    gEngineGlobals = saved;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (shots > 0)
    {
        state.counters["readback_ms"] = readBack * 1e3 / double(shots);
        state.counters["encode_ms"] = encode * 1e3 / double(shots);
        state.counters["whole_ms"] = whole * 1e3 / double(shots);
        state.counters["thread_cpu_ms"] = wholeCpu * 1e3 / double(shots);
    }
}
BENCHMARK(BM_Screenshot1080)->Unit(benchmark::kMillisecond)->Iterations(10);

// The baseline: tjCompress2 alone on the same pixels with the same settings.
static void BM_Screenshot1080TjCompressBaseline(benchmark::State& state)
{
    using namespace screenshotbench;
    platform::RenderContext context;
    if (!StartDevice(state, context))
        return;
    DrawFrame();
    const std::vector<uint8_t> pixels = FramePixels();
    EndScene();
    CloseEngineCore();
    tjhandle encoder = tjInitCompress();
    double encode = 0.0;
    int64_t shots = 0;
    for (auto _ : state)
    {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        const auto start = std::chrono::steady_clock::now();
        tjCompress2(encoder, pixels.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &jpeg, &size, TJSAMP_420, 75,
                    TJFLAG_BOTTOMUP);
        encode += benchsupport::SecondsSince(start);
        benchmark::DoNotOptimize(size);
        tjFree(jpeg);
        ++shots;
    }
    tjDestroy(encoder);
    if (shots > 0)
        state.counters["encode_ms"] = encode * 1e3 / double(shots);
}
BENCHMARK(BM_Screenshot1080TjCompressBaseline)->Unit(benchmark::kMillisecond)->Iterations(10);
