// CSoundDevice: the sound engine's layer over the platform's sound device. It owns the
// device, the listener state every source reads, the lists of sources (sample sources first,
// then the playing duplicates, plus the duplicates that decode compressed sound), the list of
// stubs the sound thread knows, and the scales every source applies: the group volume scale,
// four channel scales and the frequency scale that follows the game's time scale.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/PerfCounter.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{
class SoundDevice;
struct PlatformWindow;
} // namespace platform

class CEAXManager;
class CSoundEngine;
class CSoundSource;
class CSoundStream;
class CSoundStub;
class CSpeechStream;

// A linear fade of a value on universal time.
class CValueFader
{
public:
    // Clamps the target to 0..1; a fade of more than 1e-6 s towards a value more than 1e-6
    // away starts now, anything else takes effect at once.
    void Set(float target, float time);
    void Update();

    float Value = 1.0f;
    CGameTime FadeStart;
    float Duration = 0.0f;
    float StartValue = 0.0f;
    float TargetValue = 0.0f;
};

class CSoundGroupScale : public CValueFader
{
public:
    void Set(float value, float time, bool applyTo2D, bool applyTo3D);

    bool ApplyTo2D = false;
    bool ApplyTo3D = false;
};

// What the sources read of the listener: written by the game thread under its lock.
struct SoundListenerState
{
    Vector Position{0.0f, 0.0f, 0.0f, 1.0f};
    Matrix ListenerMatrix = Matrix::IDENTITY;
    float TimeScale = 1.0f;
    int32_t ChangeCounter = 1;
    int32_t HandledCounter = 0;
};

class CSoundDevice
{
public:
    static constexpr int32_t kChannelCount = 4;

    CSoundDevice();
    virtual ~CSoundDevice();
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    // Opens the output (the loopback device when asked for, or when there is no card),
    // reports the free hardware voices and decides hardware 3D and EAX. False when even the
    // silent device cannot open.
    bool Init(platform::PlatformWindow* window);
    void Release();
    // The speech streams and every duplicate; the sample sources stay (sound shutdown).
    void ReleasePlayingSources();
    // Every duplicate; sample sources and streams stay (before a scene load).
    void ReleaseDuplicates();
    void RebuildBuffers();

    // Game thread: stores the listener; with hardware 3D the mixer's listener follows at
    // the next commit.
    void SetListener(const Matrix& matrix, const Vector& position, float timeScale);
    void CommitListener();
    SoundListenerState GetListener() const;
    // The mixer's listener is taken when hardware 3D is in use (true), else dropped (false);
    // a taken listener gets the stored state at the next commit.
    bool QueryListener();
    // Drops the mixer's listener: SetListener only stores the state from then on. True.
    bool ReleaseListener();
    // Whether the open device supports the reverb rooms (effects and more than 8 voices).
    bool ProbeEAX() const;
    void UpdateTimeScale();
    void ResetFadeCount() { FadeCount = 0; }
    void SetChannelScale(int32_t channel, float value, float time);
    float GetChannelScale(int32_t channel) const;
    void UpdateChannelScales();

    void AddStub(CSoundStub* stub);
    void RemoveStub(CSoundStub* stub);

    void CreateSource(CSoundSource** out, bool is3D);
    void DuplicateSource(CSoundSource* sample, CSoundSource** out);
    // Gives a duplicate whose buffers were released a new one; false (with the duplicate
    // taken off the lists and deleted) when none can be made.
    bool RedoDuplicate(CSoundSource* sample, CSoundSource* duplicate);
    void ReleaseSource(CSoundSource* source);
    void ReleaseFinishedSources();
    void UpdateStreams();
    // Times each stream refill of UpdateStreams while enabled; the sound thread's own.
    CPerfCounter StreamCounter;
    // Links a playing duplicate to its stub's source list, and unlinks it.
    static void LinkToStub(CSoundSource* source, CSoundStub* stub);
    static void UnlinkFromStub(CSoundSource* source);

    platform::SoundDevice* GetPlatformDevice() const { return m_device.get(); }
    bool IsOpen() const;

    // Tests: open a loopback device whose mix RenderSamples reads, instead of the output.
    bool UseLoopback = false;
    // The engine whose settings and flags the sources read.
    CSoundEngine* Engine = nullptr;
    platform::PlatformWindow* Window = nullptr;

    SoundListenerState Listener;
    bool HasListener = false; // the mixer's listener is used (hardware 3D)
    std::vector<CSoundSource*> Sources;
    int32_t SampleCount = 0;
    std::vector<CSoundSource*> DecodedSources;
    CSoundStub* Stubs = nullptr;
    int32_t FadeCount = 0;
    bool FrequencyScaleChanged = false;
    float FrequencyScale = 1.0f;
    CSoundGroupScale GroupScale;
    CValueFader ChannelScales[kChannelCount];

    // --- Streamed music and speech (sound/SoundStream.cpp) ----------------------------------
    // A stream of the Ogg Vorbis file fileName of the "sounds" mount, or null (missing, not
    // Ogg Vorbis, a name that would leave the mount, or no device).
    CSoundStream* CreateMusicStream(const char* fileName);
    CSpeechStream* CreateSpeechStream(const char* fileName, bool is3D, bool followsTimeScale);
    // Every speech stream of the stub (null: of every stub) stopped and deleted / faded.
    void StopSpeechStreams(CSoundStub* stub);
    void FadeSpeechStreams(int32_t volume, float time, CSoundStub* stub);
    // Every pass: each speech stream's Update, then its lip level.
    void UpdateSpeechStreams(const CGameTime& now);
    // The stream part of UpdateStreams: each music stream's Finish, then each speech
    // stream's time scale, refill and end.
    void RefillStreamedSources();
    // The stub goes away: its streams lose their owner and give back their references.
    void DetachStreams(CSoundStub* stub);
    void DeleteSpeechStreams();
    // The buffers are being re-created: speech streams keep none.
    void ReleaseSpeechBuffers();
    void LinkSpeechStream(CSpeechStream* stream);
    void UnlinkSpeechStream(CSpeechStream* stream);
    CSpeechStream* SpeechStreams = nullptr;
    // Made when reverb is supported; every reverb and occlusion call needs it.
    std::unique_ptr<CEAXManager> EAXManager;
    // Times the streaming buffers ran dry (summed over the streams).
    uint32_t GetStreamUnderruns() const;
    // ------------------------------------------------------------------------------------------

private:
    void DestroySource(CSoundSource* source);
    void RemoveFromDecoded(CSoundSource* source);

    std::unique_ptr<platform::SoundDevice> m_device;
    mutable std::mutex m_listenerMutex;
    bool m_listenerDirty = false;
};
