// Streamed music and speech: one sound-thread stream pass (one music and four speech
// streams refilled) on the loopback device, against the same 20 ms of mixing without the
// refill. Underruns are counted: a pass that keeps up reports none.
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "platform/SoundOutput.h"
#include "sound/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStream.h"
#include "tests/TestFiles.h"
#include "tests/sound/SoundTestFiles.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kPassFrames = 882; // 20 ms at 44100 Hz
constexpr int kPasses = 1500;    // 30 s of sound

const std::string& MusicOgg()
{
    static const std::string ogg = soundtest::OggTone(2, 44100, 32.0);
    return ogg;
}

const std::string& SpeechOgg()
{
    static const std::string ogg = soundtest::OggTone(1, 22050, 32.0, 220.0);
    return ogg;
}

// An engine on the loopback device playing one music and four speech streams.
class StreamScene
{
public:
    StreamScene()
    {
        gEngineGlobals.GameFeel = &m_game;
        gEngineGlobals.GameDebugFeel = &m_debug;
        gEngineGlobals.GlobalFeel = &m_globals;
        m_mounted = m_folder.Made() && gFileSystem.MountDirectory("sounds", m_folder.Path().c_str());
        if (!m_mounted)
            return;
        WriteFileBytes(m_folder.Path() / "music.ogg", MusicOgg());
        WriteFileBytes(m_folder.Path() / "speech.ogg", SpeechOgg());
        m_engine.Device.UseLoopback = true;
        m_ready = m_engine.Device.Init(nullptr);
        m_engine.Initialised.store(true);
        m_engine.MusicPlay("music.ogg", false, 63, true, true, 0);
        for (int i = 0; i < 4; ++i)
            m_engine.StartSpeech("speech.ogg", nullptr, nullptr, false, 63, true, i);
        m_ready = m_ready && m_engine.CurrentMusic != nullptr && m_engine.Device.SpeechStreams != nullptr;
        m_mix.resize(static_cast<size_t>(kPassFrames) * 2);
    }
    ~StreamScene()
    {
        m_engine.MusicClear();
        m_engine.Device.Release();
        m_engine.Initialised.store(false);
        if (m_mounted)
            gFileSystem.UnmountDirectory("sounds");
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.GameDebugFeel = nullptr;
        gEngineGlobals.GlobalFeel = nullptr;
    }
    StreamScene(const StreamScene&) = delete;
    StreamScene& operator=(const StreamScene&) = delete;

    bool Ready() const { return m_ready; }
    void Mix() { m_engine.Device.GetPlatformDevice()->RenderSamples(m_mix.data(), kPassFrames); }
    void Refill() { m_engine.Device.RefillStreamedSources(); }
    uint32_t Underruns() const { return m_engine.Device.GetStreamUnderruns(); }

private:
    CGameFeel m_game;
    CGameDebugFeel m_debug;
    CGlobalFeel m_globals;
    TempFolder m_folder{"streambench"};
    bool m_mounted = false;
    bool m_ready = false;
    CSoundEngine m_engine;
    std::vector<int16_t> m_mix;
};

void BM_StreamRefill(benchmark::State& state)
{
    StreamScene scene;
    if (!scene.Ready())
    {
        state.SkipWithError("the stream scene could not be set up");
        return;
    }
    for (auto _ : state)
    {
        scene.Mix();
        scene.Refill();
    }
    state.counters["underruns"] = static_cast<double>(scene.Underruns());
}
BENCHMARK(BM_StreamRefill)->Iterations(kPasses)->Unit(benchmark::kMicrosecond);

// Baseline: the same mixing of the same five streams, without refilling them.
void BM_StreamRefillMixOnly(benchmark::State& state)
{
    StreamScene scene;
    if (!scene.Ready())
    {
        state.SkipWithError("the stream scene could not be set up");
        return;
    }
    for (auto _ : state)
        scene.Mix();
}
BENCHMARK(BM_StreamRefillMixOnly)->Iterations(kPasses)->Unit(benchmark::kMicrosecond);

} // namespace
