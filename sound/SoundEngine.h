// CSoundEngine (gSoundEngine): the sound side of the engine, a message-queue thread
// "SoundEngine" that the game thread drives by posting messages. This holds its start-up
// and shutdown protocol (the started flag, initialise and shut down with their pass waits)
// and the music requests of the start-up screens.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/MessageQueueThread.h"
#include "core/Vector.h"
#include "sound/SoundDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{
struct PlatformWindow;
}

// Message codes of the sound thread (18 start and 19 stop are the base's).
constexpr int32_t SOUND_MESSAGE_INIT_SOUND = 38;
constexpr int32_t SOUND_MESSAGE_SHUTDOWN_SOUND = 39;
constexpr int32_t SOUND_MESSAGE_ADD_STUB = 43;
constexpr int32_t SOUND_MESSAGE_REMOVE_STUB = 44;
constexpr int32_t SOUND_MESSAGE_SET_SOUNDS_SCALE = 45;
constexpr int32_t SOUND_MESSAGE_SET_CHANNEL_SCALE = 46;
constexpr int32_t SOUND_MESSAGE_REGISTER_WAVE = 47;
constexpr int32_t SOUND_MESSAGE_PLAY_WAVE = 48;
constexpr int32_t SOUND_MESSAGE_STOP_STUB_WAVES = 49;
constexpr int32_t SOUND_MESSAGE_FADE_STUB_WAVES = 50;
constexpr int32_t SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME = 51;
constexpr int32_t SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME = 52;
constexpr int32_t SOUND_MESSAGE_SET_STUB_WAVES_LOOPING = 53;
constexpr int32_t SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY = 54;
constexpr int32_t SOUND_MESSAGE_PRINT_STATS = 55;
constexpr int32_t SOUND_MESSAGE_SET_EAX_ROOM_LEVEL = 56;
constexpr int32_t SOUND_MESSAGE_GET_WAVE_NAME = 57;
constexpr int32_t SOUND_MESSAGE_GET_WAVE_LENGTH = 58;
constexpr int32_t SOUND_MESSAGE_MUSIC_PLAY = 59;
constexpr int32_t SOUND_MESSAGE_MUSIC_STOP = 60;
constexpr int32_t SOUND_MESSAGE_MUSIC_PAUSE = 61;
constexpr int32_t SOUND_MESSAGE_MUSIC_RESUME = 62;
constexpr int32_t SOUND_MESSAGE_MUSIC_SET_VOLUME = 63;
constexpr int32_t SOUND_MESSAGE_MUSIC_FADE_VOLUME = 64;
constexpr int32_t SOUND_MESSAGE_MUSIC_PUSH = 65;
constexpr int32_t SOUND_MESSAGE_MUSIC_POP = 66;
constexpr int32_t SOUND_MESSAGE_MUSIC_GO_TO = 67;
constexpr int32_t SOUND_MESSAGE_MUSIC_CLEAR = 68;
constexpr int32_t SOUND_MESSAGE_MUSIC_SET_FILE = 69;
constexpr int32_t SOUND_MESSAGE_MUSIC_SET_LOOP_FILE = 70;
constexpr int32_t SOUND_MESSAGE_ACTIVATE_APPLICATION = 74;
constexpr int32_t SOUND_MESSAGE_PLAY_SPEECH = 71;
constexpr int32_t SOUND_MESSAGE_STOP_SPEECH = 72;
constexpr int32_t SOUND_MESSAGE_SET_SPEECH_VOLUME = 73;
constexpr int32_t SOUND_MESSAGE_RELEASE_ALL_DUPLICATES = 75;
constexpr int32_t SOUND_MESSAGE_SUSPEND_UPDATES = 76;
constexpr int32_t SOUND_MESSAGE_RESUME_UPDATES = 77;
constexpr int32_t SOUND_MESSAGE_MARK_WAVES = 78;
constexpr int32_t SOUND_MESSAGE_DELETE_UNUSED_WAVES = 79;
constexpr int32_t SOUND_MESSAGE_REPORT_STATISTICS = 80;
constexpr int32_t SOUND_MESSAGE_SWITCH_3D = 81;
// Puts the device's reverb back to room 0 (EAX switched off).
constexpr int32_t SOUND_MESSAGE_RESET_ENVIRONMENT = 82;

// The room level (hundredths of a decibel) of reverb environment 0 at start and before every
// scene load.
constexpr int32_t kDefaultEAXGenericRoomLevel = -1670;

// One registered wave: a file of the "sounds" mount and whether it plays in 3D.
struct WaveEntry
{
    static constexpr int32_t kNotLoaded = 0;
    static constexpr int32_t kUnavailable = 1;
    static constexpr int32_t kLoaded = 2;
    static constexpr int32_t kMarked = 3;

    std::unique_ptr<char[]> FileName;
    CSoundSource* Source = nullptr;
    int32_t State = kNotLoaded;
    bool Is3D = false;
};

// A pair of the sorted index: the entry's own name (not a copy) and the wave index.
struct WaveIndexEntry
{
    const char* FileName = nullptr;
    int32_t Wave = -1;
};

// What became of the last music start request (CSoundEngine::GetMusicStart).
enum class MusicStartState : int32_t
{
    // Not handled yet (or the music was stopped since).
    Pending,
    // The track plays; the start time tells since when.
    Started,
    // Handled, but nothing plays: sound is off, the name does not fit or the file is
    // missing or unreadable.
    Failed,
};

class CBaseObject;
class CSoundSource;
class CPerfCounter;
class CSoundStream;
class CSoundStub;

class CSoundEngine : public CMessageQueueThread
{
public:
    static constexpr int32_t kWaitTimeMs = 20;
    static constexpr int32_t kMusicStackSlots = 4;
    // Poll step of the pass waits.
    static constexpr uint32_t kPassPollMs = 100;

    CSoundEngine();
    ~CSoundEngine() override;

    void OnMessage(int32_t code, CThreadMessage& message) override;
    // Waits the start delay, then runs the passes.
    void Run() override;
    // One pass: the per-pass update and the streams, then the queued messages.
    void Dispatch() override;

    // The thread waits this long before its first pass (3000 ms); tests shorten it.
    static constexpr uint32_t kStartDelayMs = 3000;
    void SetStartDelay(uint32_t ms) { m_startDelayMs.store(ms); }
    // The clock the start delay is waited on: the platform's sleep when unset. A benchmark
    // of start-up installs one that passes the delay at once, so it times the stages' work
    // rather than the wait; the delay asked for stays the same.
    using DelayWait = void (*)(uint32_t ms);
    void SetStartDelayWait(DelayWait wait) { m_startDelayWait.store(wait); }
    // The delay engines constructed from now on start with (a test program shortens it for
    // every engine it makes, and lengthens it again for the one test that checks it).
    static void SetDefaultStartDelay(uint32_t ms);

    // --- Flags read or written on the calling thread.
    bool IsHardware3d() const;
    bool IsEAXOn() const { return HardwareEAXAllowed.load() && EAXOn.load(); }
    bool IsWallOcclusionOn() const { return WallOcclusionOn.load(); }
    void SwitchEAXOn();
    // Clears EAXOn and has the sound thread put the device's reverb back to room 0 (the
    // thread alone touches the device).
    void SwitchEAXOff();
    void SwitchWallOcclusionOn() { WallOcclusionOn.store(true); }
    void SwitchWallOcclusionOff() { WallOcclusionOn.store(false); }
    void SetHardware3DAllowed(bool allowed);
    void SetHardwareEAXAllowed(bool allowed) { HardwareEAXAllowed.store(allowed); }
    void ReadSoundSettings();
    // The cameras, every frame: forwards to the device on the calling thread.
    void SetListener(const Matrix& matrix, const Vector& position, float timeScale);
    void Switch3DHardwareOn();
    void Switch3DHardwareOff();
    // Sound thread: switches 3D sound and rebuilds every buffer.
    void Apply3DSound(bool on);
    // The engine time follows an own clock from time on, or the game time again.
    void StartOwnClock(const CGameTime& time);
    void StopOwnClock();
    // Logs (colour 2) the text of a device result code; nothing for an unknown one.
    static void LogDirectSoundError(int32_t result);
    // Linear 0..1 to hundredths of a decibel (-10000 below 0.001).
    static float LinearToBufferVolume(float value);

    // --- The wave table, game-thread side.
    // False when the thread does not run, the name is null or longer than kMaxSoundFileName.
    // With an output it waits for the thread and receives the index and length in seconds.
    virtual bool RegisterWave(const char* name, bool is3D, int32_t* indexOut = nullptr,
                              float* lengthOut = nullptr);
    void _PreloadFreeWave(const char* name, bool is3D) { RegisterWave(name, is3D); }
    // The buffer (at least kMaxSoundFileName + 1 bytes) is emptied first.
    bool GetWaveName(int32_t index, char* buffer);
    float GetWaveLength(int32_t index);
    void MarkAllWavesUnused() { MarkWaveUnused(-1); }
    virtual void MarkWaveUnused(int32_t index);
    void MarkWaveUsed(int32_t index);
    void DeleteUnusedWaves();
    void ReleaseAllDuplicates();
    void SuspendUpdates();
    void ResumeUpdates();
    void PrintStats();
    void _ReportStatistics();
    virtual void _SetSoundsScale(float scale, float fadeTime, bool apply2D, bool apply3D);
    // A channel outside 0..3 becomes channel 0.
    void _SetAudioChannelVolumeScale(int32_t channel, float value, float fadeTime);
    void _SetEAXGenericRoomLevel(int32_t level);

    // --- The wave table, sound-thread side.
    int32_t FindOrAddWave(const char* name, bool is3D, bool add);
    int32_t LoadWave(int32_t index);
    int32_t FindWave(const char* name, bool is3D) { return LoadWave(FindOrAddWave(name, is3D, true)); }
    void CopyWaveName(int32_t index, char* buffer) const;
    void CopyWaveLength(int32_t index, float* length) const;
    void SetWaveMarks(int32_t mode, int32_t index);
    void PurgeMarkedWaves();
    void ReportStatistics();
    int32_t GetWaveCount() const { return static_cast<int32_t>(Waves.size()); }
    const WaveEntry& GetWave(int32_t index) const { return Waves[static_cast<size_t>(index)]; }

    // Longest file name a play request takes.
    static constexpr size_t kMaxSoundFileName = 256;
    // Volume of speech streams at full loudness.
    static constexpr int32_t kMaxSpeechVolume = 63;

    // Puts the emitter on the object manager's SoundStubs list (once) and tells the thread.
    virtual void AddStub(CSoundStub* stub);
    // Clears its owner, takes it off the list (restarting the occlusion round) and has
    // the thread free it after every request already posted for it; freed at once while
    // the thread does not run.
    virtual void RemoveStub(CSoundStub* stub);

    // A wave on the emitter; the play id from a running counter, or -1 when sound is off
    // or the name is longer than kMaxSoundFileName.
    virtual int32_t PlayWave(CSoundStub* stub, const char* fileName, bool looping, bool twoDimensional,
                             float volume, float frequencyRandomiser, bool followsTimeScale, int32_t channel);
    // Streams speech on the emitter; pendingSpeech was raised by the caller and is lowered
    // again when the stream cannot start.
    virtual void PlaySpeech(const char* fileName, std::atomic<int32_t>* pendingSpeech, CSoundStub* stub,
                            bool positional, int32_t volume, int32_t followsTimeScale, int32_t channel);
    virtual void StopSpeech(CSoundStub* stub);
    // Lowers a pending-speech count under gSoundEngineLock: the sound thread takes the
    // first side, every other thread (the game thread) the second.
    void LowerSpeechReference(std::atomic<int32_t>* pendingSpeech) const;
    // The stub-wave requests address the emitter's sources of soundId, all for a negative id.
    virtual void StopStubWaves(CSoundStub* stub, int32_t soundId);
    virtual void FadeStubWaves(CSoundStub* stub, int32_t soundId, float volume, float fadeTime);
    // Frequencies of 100 or less are ignored.
    virtual void SetStubWavesFrequency(CSoundStub* stub, int32_t soundId, int32_t frequency, float time);
    virtual void StoreStubWavesVolume(CSoundStub* stub, int32_t soundId);
    virtual void RestoreStubWavesVolume(CSoundStub* stub, int32_t soundId, float fadeTime);
    virtual void SetStubWavesLooping(CSoundStub* stub, int32_t soundId, bool looping);
    // Sound thread: the playing half of a wave play (message 48 and the animation sound
    // keys). Loads the wave; a wave that is not loaded plays nothing. With a stub the
    // duplicate takes its position and range and joins its sources. The time is not used.
    virtual void StartWave(CSoundStub* stub, const CGameTime& time, int32_t wave, bool looping, bool is3D,
                           float volume, float frequencyRandomiser, bool followsTimeScale, int32_t channel,
                           int32_t playId);
    // Sound thread, every pass while initialised and updating: plays the sound keys the
    // stubs' animations passed since the last pass, re-places the sources of stubs that
    // moved or whose occlusion or room changed (or all when the listener moved,
    // Sounds_volume changed or a fade runs), updates the speech streams and their lip level,
    // and commits the listener.
    void Update(const CGameTime& time);
    // The draw-filter bit that silences the animation sound keys.
    static constexpr uint32_t kDisableAnimationSoundsBit = 512;
    // Counts of the last per-pass update, for the frame statistics ("SE:Stubs" and
    // "SE:Sources"): stubs walked and sources re-placed. Written by the sound thread, read
    // by the game thread.
    std::atomic<int32_t> StubsWalked{0};
    std::atomic<int32_t> SourcesUpdated{0};
    // Sources playing at the end of the last pass.
    std::atomic<int32_t> SourcesPlaying{0};
    float CachedSoundsVolume = -1.0f;

    // End of every pass of the thread: releases the pass waits.
    void OnIdle() override;

    // When the Game setting Enable_sound_engine is on and the thread runs: asks the thread
    // to initialise and waits for the pass that did it.
    virtual void InitSound(platform::PlatformWindow* window);
    // When the thread runs: asks it to stop the music and release what it plays, and waits
    // for the pass that did it. Nothing when sound was never set up.
    virtual void ShutdownSound();

    // Starts the music track name.<Music_files_extension>; clears MusicPlaying first and,
    // with wait, yields until the thread has handled the start (or has stopped). Without
    // a running thread the start counts as handled at once.
    virtual void _Music_Play(const char* name, bool startPaused, int32_t volume, bool looping,
                             bool useVolumeSetting, int32_t channel, bool wait);
    // Sets the music volume (0..63) at once.
    virtual void _Music_SetVolume(int32_t volume);
    // Pushes the current track on the music stack.
    virtual void _Music_Push();
    // --- The rest of the music stack's requests (sound/Music.cpp) -------------------------
    virtual void _Music_Stop();
    virtual void _Music_Pause();
    virtual void _Music_Resume();
    virtual void _Music_FadeVolume(int32_t volume, float fadeTime);
    virtual void _Music_Pop();
    virtual void _Music_GoTo(int32_t slot, bool play, bool stopCurrent);
    virtual void _Music_Clear();
    virtual void _Music_SetFile(int32_t slot, const char* name);
    virtual void SetSpeechVolume(int32_t volume, float fadeTime, CSoundStub* stub);
    // Sound thread: the music stack's operations.
    void MusicPlay(const char* file, bool startPaused, int32_t volume, bool looping, bool useVolumeSetting,
                   int32_t channel);
    void MusicStop();
    void MusicGoTo(int32_t slot, bool play, bool stopCurrent);
    void MusicPause();
    void MusicResume();
    void MusicPush();
    void MusicPop();
    // Stops the current track and deletes every stacked stream once; the slots empty.
    void MusicClear();
    // Forgets the current track and the stack without deleting (sound initialised).
    void MusicForget();
    void MusicActivationFadeIn();
    void StartSpeech(const char* file, std::atomic<int32_t>* pendingSpeech, CSoundStub* stub, bool positional,
                     int32_t volume, bool followsTimeScale, int32_t channel);
    // Once per pass: Finish of the current track and of each stacked one, each once.
    void FinishMusicStreams();
    uint32_t GetMusicUnderruns() const;
    // The slot holding a stream (0..3), or -1.
    int32_t FindMusicSlot(const CSoundStream* stream) const;
    CSoundStream* CurrentMusic = nullptr;
    CSoundStream* MusicStack[kMusicStackSlots] = {};
    // ------------------------------------------------------------------------------------------
    // The application is active again: the current music fades in. Posted only while the
    // sound is initialised.
    virtual void _OnActivateApplication();
    // The loop file of a stack slot; an empty name for null or "".
    virtual void _Music_SetLoopFile(int32_t slot, const char* name);
    virtual bool IsMusicPlaying() const { return MusicPlaying.load(); }

    bool IsSoundInitialized() const { return Initialised.load(); }

    // The main window; stored by start-up stage 2 before the thread starts.
    platform::PlatformWindow* Window = nullptr;
    std::atomic<bool> Hardware3DAllowed{false};
    std::atomic<bool> HardwareEAXAllowed{false};
    std::atomic<bool> EAXOn{false};
    std::atomic<bool> WallOcclusionOn{false};
    std::atomic<int32_t> EAXGenericRoomLevel{kDefaultEAXGenericRoomLevel};
    // Passes the thread has ended. A message posted while a pass runs may miss that pass
    // (its messages were already taken), so a waiter counts two ends after its post.
    std::atomic<uint64_t> PassesEnded{0};
    // The statistics "Sound" counter, installed by the game object: each pass (update,
    // stream refill and messages) is timed on it while it is enabled. Null: untimed.
    std::atomic<CPerfCounter*> PassCounter{nullptr};
    CSoundDevice Device;
    // Set by the thread between initialise and shut down.
    std::atomic<bool> Initialised{false};
    std::atomic<bool> UpdatesEnabled{false};
    std::atomic<bool> Sound3D{false};
    CGameTime LastUpdateTime;
    // The game thread clears it on initialise while the thread's pass reads it; the base
    // is stored before the flag is set, so a pass that sees the flag sees its base.
    std::atomic<bool> OwnClock{false};
    CGameTime OwnClockBase;
    std::atomic<float> MinDistanceMult{1.0f};
    std::atomic<float> MaxDistanceMult{1.0f};
    std::vector<WaveEntry> Waves;
    std::vector<WaveIndexEntry> WaveIndex;
    // Bytes of sound data held by loaded samples.
    std::atomic<int32_t> LoadedBytes{0};
    // Game thread: what became of the last start request; on Started (and Failed) the
    // universal time the start was handled at goes to startTime.
    virtual MusicStartState GetMusicStart(CGameTime& startTime) const;
    // Set when a music start request has been handled, whatever its outcome; whether it
    // started is in MusicStartFailed. Published with release after MusicStartTime and
    // MusicStartFailed, so a reader that acquires the flag reads the start that set it.
    std::atomic<bool> MusicPlaying{false};
    CGameTime MusicStartTime;
    std::atomic<bool> MusicStartFailed{false};

private:
    // Posts and waits in kPassPollMs steps until a whole pass has run after the post, so the
    // message has been handled when it returns (unless the thread ended in between).
    void PostAndPassWait(CThreadMessage& message);
    void WaitForPass(uint64_t passesEnded, uint32_t ms);
    // "%s.%s" of the name and the Globals setting Music_files_extension; false (logged in
    // colour 1) when that is 260 characters or more, too long for a stream's name fields.
    static bool BuildMusicFileName(const char* name, char* out, size_t outSize);
    // Records a handled start request: the time it started (now, or kept for a track that
    // already played), whether it failed, then the flag that publishes both.
    void PublishMusicStart(bool started, bool keepStartTime = false);
    void HandleMusicMessage(int32_t code, CThreadMessage& message);

    // The stub requests share one shape: code, emitter, sound id.
    void PostStubRequest(CThreadMessage& message, int32_t code, CSoundStub* stub, int32_t soundId);
    // The sound thread's side of the emitter requests.
    void HandleStubMessage(int32_t code, CThreadMessage& message);

    // Posts message, or reports that nothing was posted (a dropped post or a payload that
    // did not take every argument).
    bool PostChecked(CThreadMessage& message, bool argumentsFit);
    bool PostAndWaitChecked(CThreadMessage& message, bool argumentsFit);
    void PassWaitCode(int32_t code);
    void HandleStart();
    void HandleStop();
    void HandleWaveMessage(int32_t code, CThreadMessage& message);
    // Engine time: the game time (or the own clock).
    CGameTime EngineTime() const;

    std::atomic<uint32_t> m_startDelayMs{kStartDelayMs};
    std::atomic<DelayWait> m_startDelayWait{nullptr};
    std::mutex m_passMutex;
    std::condition_variable m_passDone;
    std::atomic<int32_t> m_nextPlayId{0};
};

extern CSoundEngine gSoundEngine;

// The engine scene objects hand their sound requests to: gSoundEngine unless a stand-in
// was installed (null restores gSoundEngine).
CSoundEngine& ObjectSoundEngine();
void SetObjectSoundEngine(CSoundEngine* engine);

// The sound side's own pseudo-random numbers (0..32767), apart from the game's streams:
// the runtime's 15-bit generator with one state per thread.
int32_t SoundRandom();

// Set once the sound thread has handled its start message; the start-up waits for it.
extern std::atomic<bool> gSoundThreadStarted;
// Waits at most ms milliseconds, returning early once gSoundThreadStarted is set.
void WaitForSoundThreadStarted(uint32_t ms);
