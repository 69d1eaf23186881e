// The sound engine's hot paths: decoding Ogg Vorbis from memory (against vorbisfile on the
// same bytes), one sound-thread pass over a busy scene on the loopback device, wave-name
// lookups (against a case-blind std::map) and posting a play request to the running thread.
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "sound/OggDecoder.h"
#include "sound/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSource.h"
#include "sound/SoundStub.h"
#include "tests/TestFiles.h"
#include "tests/sound/SoundTestFiles.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

constexpr double kOggSeconds = 60.0;

// Encoded once per program: the input both decoders read, never changed.
const std::string& SixtySecondStereoOgg()
{
    static const std::string ogg = soundtest::OggTone(2, 44100, kOggSeconds);
    return ogg;
}

struct MemoryReader
{
    const std::string* bytes = nullptr;
    size_t at = 0;
};

size_t ReadMemory(void* target, size_t size, size_t count, void* source)
{
    auto* reader = static_cast<MemoryReader*>(source);
    const size_t n = std::min(size * count, reader->bytes->size() - reader->at);
    std::memcpy(target, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return size ? n / size : 0;
}

// The sound settings and a "sounds" mount on a folder of its own, for one benchmark.
class SoundSetup
{
public:
    SoundSetup()
    {
        gEngineGlobals.GameFeel = &m_game;
        gEngineGlobals.GameDebugFeel = &m_debug;
        m_mounted = m_folder.Made() && gFileSystem.MountDirectory("sounds", m_folder.Path().c_str());
    }
    ~SoundSetup()
    {
        if (m_mounted)
            gFileSystem.UnmountDirectory("sounds");
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.GameDebugFeel = nullptr;
    }
    SoundSetup(const SoundSetup&) = delete;
    SoundSetup& operator=(const SoundSetup&) = delete;

    bool Ready() const { return m_mounted; }
    void Write(const std::string& name, const std::string& bytes)
    {
        WriteFileBytes(m_folder.Path() / name, bytes);
    }

private:
    CGameFeel m_game;
    CGameDebugFeel m_debug;
    TempFolder m_folder{"soundbench"};
    bool m_mounted = false;
};

} // namespace

// Audio seconds decoded per second by the engine's decoder.
static void BM_OggDecodeMemory(benchmark::State& state)
{
    const std::string& ogg = SixtySecondStereoOgg();
    for (auto _ : state)
    {
        COggDecoder decoder;
        if (!decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(ogg.data()),
                          static_cast<uint32_t>(ogg.size())))
        {
            state.SkipWithError("the Ogg input does not open");
            return;
        }
        int64_t bytes = 0;
        while (decoder.Decode())
            bytes += decoder.OutputBytes;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["audio_s"] = benchmark::Counter(kOggSeconds * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeMemory)->Unit(benchmark::kMillisecond);

// Baseline: vorbisfile's ov_read over the same bytes.
static void BM_OggDecodeMemory_OvReadBaseline(benchmark::State& state)
{
    const std::string& ogg = SixtySecondStereoOgg();
    std::vector<char> pcm(8192);
    for (auto _ : state)
    {
        MemoryReader reader{&ogg, 0};
        OggVorbis_File file;
        const ov_callbacks callbacks = {ReadMemory, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        {
            state.SkipWithError("vorbisfile cannot open the input");
            return;
        }
        int64_t bytes = 0;
        int section = 0;
        long got = 0;
        while ((got = ov_read(&file, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &section)) > 0)
            bytes += got;
        ov_clear(&file);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["audio_s"] = benchmark::Counter(kOggSeconds * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeMemory_OvReadBaseline)->Unit(benchmark::kMillisecond);

// One sound-thread pass (source updates, stream refills, the empty message queue) with 32
// compressed one-shots and 64 WAV duplicates playing.
static void BM_SoundPass(benchmark::State& state)
{
    SoundSetup setup;
    if (!setup.Ready())
    {
        state.SkipWithError("no sounds folder");
        return;
    }
    setup.Write("long.wav", soundtest::Wav(soundtest::Tone(1, 44100, 20.0)));
    setup.Write("packed.ogg", soundtest::OggTone(2, 44100, 20.0));
    CSoundEngine engine;
    engine.Device.UseLoopback = true;
    if (!engine.Device.Init(nullptr))
    {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<CSoundSource*> samples;
    const struct
    {
        const char* name;
        int count;
    } plays[] = {{"packed.ogg", 32}, {"long.wav", 64}};
    int playing = 0;
    for (const auto& play : plays)
    {
        CSoundSource* sample = nullptr;
        engine.Device.CreateSource(&sample, true);
        if (sample == nullptr || sample->LoadSample(play.name) != 0)
            break;
        for (int i = 0; i < play.count; ++i)
        {
            CSoundSource* duplicate = nullptr;
            engine.Device.DuplicateSource(sample, &duplicate);
            if (duplicate == nullptr)
                break;
            duplicate->SetPosition(
                Vector(static_cast<float>(i % 9) - 4.0f, 0.0f, static_cast<float>(i % 7) + 1.0f, 1.0f));
            if (duplicate->Start(SOUND_PLAY_ONCE))
                ++playing;
        }
    }
    if (playing != 96)
    {
        engine.Device.Release();
        state.SkipWithError("the 96 sources do not play");
        return;
    }
    engine.Initialised.store(true);
    engine.UpdatesEnabled.store(true);
    for (auto _ : state)
        engine.Dispatch();
    state.counters["sources"] = static_cast<double>(engine.Device.Sources.size());
    engine.Initialised.store(false);
    engine.Device.Release();
}
BENCHMARK(BM_SoundPass)->Unit(benchmark::kMicrosecond);

namespace
{

constexpr int kWaveNames = 10000;

std::vector<std::string> WaveNames()
{
    std::vector<std::string> names;
    names.reserve(kWaveNames);
    char name[64];
    for (int i = 0; i < kWaveNames; ++i)
    {
        std::snprintf(name, sizeof(name), "effects/ambient/Wave_%05d_%s.wav", (i * 7919) % kWaveNames,
                      i % 2 ? "loop" : "hit");
        names.emplace_back(name);
    }
    return names;
}

// The same name in other case, as callers spell them.
std::vector<std::string> Upper(std::vector<std::string> names)
{
    for (std::string& name : names)
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return names;
}

struct CaseBlindLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

} // namespace

// A lookup among 10,000 registered names, in other case than registered.
static void BM_FindOrAddWave(benchmark::State& state)
{
    const std::vector<std::string> names = WaveNames();
    const std::vector<std::string> lookups = Upper(names);
    CSoundEngine engine;
    for (const std::string& name : names)
        engine.FindOrAddWave(name.c_str(), false, true);
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += engine.FindOrAddWave(lookups[i].c_str(), false, false) >= 0;
        i = (i + 97) % lookups.size();
    }
    if (found != state.iterations())
        state.SkipWithError("a registered name was not found");
}
BENCHMARK(BM_FindOrAddWave);

// Baseline: the same lookups in a case-blind std::map.
static void BM_FindOrAddWave_CaseBlindMapBaseline(benchmark::State& state)
{
    const std::vector<std::string> names = WaveNames();
    const std::vector<std::string> lookups = Upper(names);
    std::map<std::string, int32_t, CaseBlindLess> map;
    for (const std::string& name : names)
        map.emplace(name, static_cast<int32_t>(map.size()));
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += map.find(lookups[i]) != map.end();
        i = (i + 97) % lookups.size();
    }
    if (found != state.iterations())
        state.SkipWithError("a name was not found");
}
BENCHMARK(BM_FindOrAddWave_CaseBlindMapBaseline);

// Posting a play request (message 48) to the running thread while it drains its queue;
// every 128 posts the benchmark waits, untimed, for the thread to catch up (a pass runs
// only every 20 ms) and lets it release the duplicates, which the silent loopback device
// never plays to their end.
static void BM_PostPlayWaveMessage(benchmark::State& state)
{
    SoundSetup setup;
    if (!setup.Ready())
    {
        state.SkipWithError("no sounds folder");
        return;
    }
    setup.Write("blip.wav", soundtest::Wav(soundtest::Tone(1, 22050, 0.02)));
    CSoundEngine engine;
    engine.Device.UseLoopback = true;
    engine.SetStartDelay(0);
    engine.Start(0);
    engine.InitSound(nullptr);
    if (!engine.IsSoundInitialized())
    {
        state.SkipWithError("the sound thread did not start");
        return;
    }
    auto* stub = new CSoundStub();
    engine.AddStub(stub);
    int64_t posted = 0;
    int batch = 0;
    for (auto _ : state)
    {
        posted += engine.PlayWave(stub, "blip.wav", false, true, 1.0f, 0.0f, false, 0) >= 0;
        if (++batch == 128)
        {
            state.PauseTiming();
            engine.ReleaseAllDuplicates();
            batch = 0;
            state.ResumeTiming();
        }
    }
    engine.RemoveStub(stub);
    engine.ShutdownSound();
    engine.Stop();
    if (posted != state.iterations())
        state.SkipWithError("a post was dropped");
}
// A fixed count: each batch of 128 costs a pass of waiting, which the timing leaves out.
BENCHMARK(BM_PostPlayWaveMessage)->Iterations(12800);
