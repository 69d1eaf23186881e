// The sound stubs' per-pass and per-frame work: the sound pass over 200 stubs with four
// running animations of 16 keys each, one sound-keys play over 64 keys, and the occlusion
// round over 1,000 playing stubs. Sources and line of sight are stand-ins, so the figures
// are the walks and the key arithmetic themselves.
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimSoundKeys.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"
#include "world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace soundstubbench
{
// Counts the starts the keys ask for; plays nothing.
class CountingEngine : public CSoundEngine
{
public:
    void StartWave(CSoundStub*, const CGameTime&, int32_t wave, bool, bool, float, float, bool, int32_t,
                   int32_t) override
    {
        started += wave >= 0 ? 1 : 0;
    }
    int64_t started = 0;
};

// Waves register as their number ("w12.wav" is wave 12).
AnimationWaveHooks NumberedWaves()
{
    AnimationWaveHooks hooks;
    hooks.registerWave = [](const char* file) { return std::atoi(file + 1); };
    return hooks;
}

void FillKeys(CAnimSoundKeys& keys, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t key =
            keys.AddKey(nullptr, (static_cast<float>(i) + 0.5f) / static_cast<float>(count), false);
        keys.AddMaterialGroup(key, -1);
        char wave[16];
        std::snprintf(wave, sizeof(wave), "w%d.wav", i);
        keys.AddSound(key, -1, wave, 1.0f, 0.0f);
    }
}

// An object manager of its own, the counting engine in place of the objects' engine and the
// numbered waves, restored when it goes.
struct Setup
{
    Setup()
    {
        savedObjects = gObjectManager;
        objects = std::make_unique<CObjectManager>();
        gObjectManager = objects.get();
        SetObjectSoundEngine(&engine);
        savedHooks = SetAnimationWaveHooks(NumberedWaves());
        engine.Initialised = true;
        engine.UpdatesEnabled = true;
    }
    ~Setup()
    {
        SetAnimationWaveHooks(savedHooks);
        SetObjectSoundEngine(nullptr);
        objects.reset();
        gObjectManager = savedObjects;
    }

    CountingEngine engine;
    std::unique_ptr<CObjectManager> objects;
    CObjectManager* savedObjects = nullptr;
    AnimationWaveHooks savedHooks;
};
} // namespace soundstubbench

// CSoundEngine::Update with 200 stubs, each running four animations whose slots hold 16
// keys; one pass every 20 ms of engine time. Target: under 1 ms a pass (us_per_pass).
static void BM_SoundUpdatePass(benchmark::State& state)
{
    soundstubbench::Setup setup;
    CMeshTemplate keyed(1, "Keyed", nullptr);
    CDynArray<CAnimationSlot*>& slots = keyed.GetAnimationSlots();
    for (int16_t i = 0; i < 4; ++i)
    {
        auto* slot = new CAnimationSlot(i);
        soundstubbench::FillKeys(slot->soundKeys, 16);
        slots.Append(slot);
    }
    auto owner = std::make_unique<CBaseObject>();
    owner->objectTemplate = &keyed;
    std::vector<std::unique_ptr<CSoundStub>> stubs;
    for (int32_t i = 0; i < 200; ++i)
    {
        stubs.push_back(std::make_unique<CObjectSoundStub>(owner.get()));
        auto& stub = static_cast<CObjectSoundStub&>(*stubs.back());
        stub.Range = 100.0f;
        stub.SetPosition(CVector3(static_cast<float>(i % 20), 0.0f, static_cast<float>(i / 20)));
        for (int32_t s = 0; s < 4; ++s)
            stub.SetAnimationSound(owner.get(), s, CGameTime(0.1 * s), s % 2 == 0, true, 1.0f + 0.25f * s);
        setup.engine.Device.AddStub(&stub);
    }
    setup.engine.SetListener(Matrix::IDENTITY, Vector(10.0f, 0.0f, 5.0f, 1.0f), 1.0f);
    int64_t pass = 0;
    for (auto _ : state)
    {
        ++pass;
        setup.engine.Update(CGameTime(0.02 * static_cast<double>(pass)));
    }
    setup.engine.Device.Stubs = nullptr;
    for (auto& stub : stubs)
        stub->DeviceListPrev = stub->DeviceListNext = nullptr;
    stubs.clear();
    owner->objectTemplate = nullptr;
    benchmark::DoNotOptimize(setup.engine.started);
    state.counters["keys_per_pass"] = benchmark::Counter(static_cast<double>(setup.engine.started) /
                                                         static_cast<double>(std::max<int64_t>(pass, 1)));
    state.counters["us_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoundUpdatePass)->Unit(benchmark::kMicrosecond);

// CAnimSoundKeys::Play over 64 keys of which two lie in the ranges. Target: under 500 ns
// a call (ns_per_call).
static void BM_SoundKeysPlay(benchmark::State& state)
{
    soundstubbench::Setup setup;
    CAnimSoundKeys keys;
    soundstubbench::FillKeys(keys, 64);
    CSoundStub stub;
    // Keys sit at (i + 0.5) / 64: one in each range.
    const float a = 10.2f / 64.0f, b = 11.0f / 64.0f, c = 40.2f / 64.0f, d = 41.0f / 64.0f;
    for (auto _ : state)
        keys.Play(&stub, CGameTime::ZERO, a, b, c, d);
    if (setup.engine.started != 2 * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not two keys a call");
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoundKeysPlay);

// CObjectManager::UpdateSoundOcclusion over 1,000 playing stubs within reach, the line of
// sight answered by an installed provider. Each frame walks until five tests are made or
// the list ends: once every stub was tested, frames walk the whole list finding none due
// until 0.1 s have passed, the costliest case. Target: under 50 µs a frame (us_per_frame).
static void BM_UpdateSoundOcclusion(benchmark::State& state)
{
    soundstubbench::Setup setup;
    CGameFeel feel;
    feel.Enabled_3D_sound = 1;
    CGameFeel* savedFeel = gEngineGlobals.GameFeel;
    gEngineGlobals.GameFeel = &feel;
    setup.engine.SetHardware3DAllowed(true);
    setup.engine.SetHardwareEAXAllowed(true);
    setup.engine.SwitchEAXOn();
    setup.engine.SwitchWallOcclusionOn();
    CCamera camera;
    CCamera* savedCamera = gCurrentCamera;
    gCurrentCamera = &camera;
    int64_t lines = 0;
    gPhysicsWorld.SetLOSProvider([&lines](LOSData&, const CVector3&, const CVector3&, int32_t, CBaseObject*,
                                          CBaseObject*, const CDynArray<void*>*) { ++lines; });
    std::vector<std::unique_ptr<CSoundStub>> stubs;
    for (int32_t i = 0; i < 1000; ++i)
    {
        stubs.push_back(std::make_unique<CSoundStub>());
        auto& stub = static_cast<CObjectSoundStub&>(*stubs.back());
        stub.Range = 500.0f;
        stub.ActiveSources = 1;
        // Every stub is due at the start; later frames find the ones due again.
        stub.LastOcclusionTest =
            CGameTime::FromTicks(gGlobalTimer.GetGameTime().GetTicks() - CGameTime::TicksFromSeconds(10.0));
        stub.SetPosition(
            CVector3(4000.0f + static_cast<float>(i % 40), 0.0f, 4000.0f + static_cast<float>(i / 40)));
        gObjectManager->AddSoundStub(&stub);
    }
    int64_t tested = 0;
    for (auto _ : state)
        tested += gObjectManager->UpdateSoundOcclusion();
    for (auto& stub : stubs)
        gObjectManager->RemoveSoundStub(stub.get());
    stubs.clear();
    gPhysicsWorld.SetLOSProvider(nullptr);
    gCurrentCamera = savedCamera;
    gEngineGlobals.GameFeel = savedFeel;
    if (tested != lines)
        state.SkipWithError("tests and lines of sight differ");
    state.counters["tests_per_frame"] = benchmark::Counter(
        static_cast<double>(tested) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    state.counters["us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateSoundOcclusion)->Unit(benchmark::kMicrosecond);

// The floor of BM_SoundKeysPlay: the same 64 times as bytes in a plain array, the same two
// ranges, the same start call for the two keys inside.
static void BM_SoundKeysPlayBaseline(benchmark::State& state)
{
    soundstubbench::Setup setup;
    uint8_t times[64];
    for (int32_t i = 0; i < 64; ++i)
        times[i] = static_cast<uint8_t>((static_cast<float>(i) + 0.5f) / 64.0f * 255.0f);
    CSoundStub stub;
    const float a = 10.2f / 64.0f, b = 11.0f / 64.0f, c = 40.2f / 64.0f, d = 41.0f / 64.0f;
    CSoundEngine& engine = ObjectSoundEngine();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(times);
        for (int32_t i = 0; i < 64; ++i)
        {
            const float t = static_cast<float>(times[i]) * (1.0f / 255.0f);
            if ((a <= t && t < b) || (c <= t && t < d))
                engine.StartWave(&stub, CGameTime::ZERO, i, false, true, 1.0f, 0.0f, true, -1, -1);
        }
    }
    if (setup.engine.started != 2 * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not two keys a call");
}
BENCHMARK(BM_SoundKeysPlayBaseline);
