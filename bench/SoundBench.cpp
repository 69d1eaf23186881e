// Mixing cost of the sound device: one second of stereo output with a few voices playing,
// rendered on the loopback device the tests use.
#include "platform/SoundBuffer.h"
#include "platform/SoundOutput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace platform;

static void BM_LoopbackMixOneSecond(benchmark::State& state)
{
    constexpr int kRate = 44100;
    SoundDevice device;
    if (!device.OpenLoopback(kRate))
    {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<int16_t> tone(kRate / 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kRate));

    // A scene's worth: 3D voices around the listener and one 2D voice (music, speech).
    std::vector<std::unique_ptr<SoundBuffer>> voices;
    const float positions[][3] = {{-3, 0, 2}, {4, 1, 5}, {0, 0, -6}, {10, -2, 20}, {-1, 3, 1}, {2, 0, -2}};
    for (const auto& p : positions)
    {
        auto voice = device.CreateBuffer(SoundFormat{}, tone.data(), uint32_t(tone.size() * 2), true);
        voice->SetPosition(p[0], p[1], p[2]);
        voice->Play(true);
        voices.push_back(std::move(voice));
    }
    auto music = device.CreateBuffer(SoundFormat{}, tone.data(), uint32_t(tone.size() * 2), false);
    music->SetVolume(-600);
    music->Play(true);
    voices.push_back(std::move(music));

    std::vector<int16_t> out(kRate * 2);
    for (auto _ : state)
    {
        device.RenderSamples(out.data(), kRate);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = double(voices.size());
}
BENCHMARK(BM_LoopbackMixOneSecond)->Unit(benchmark::kMillisecond);
