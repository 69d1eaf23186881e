// CSoundEngine (gSoundEngine): the sound side of the engine, a message-queue thread
// "SoundEngine" that the game thread drives by posting messages. This holds its start-up
// and shutdown protocol (the started flag, initialise and shut down with their pass waits)
// and the music requests of the start-up screens.
#pragma once

#include "core/GameTime.h"
#include "core/MessageQueueThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform
{
struct PlatformWindow;
}

// Message codes of the sound thread.
constexpr int32_t SOUND_MESSAGE_INIT_SOUND = 38;
constexpr int32_t SOUND_MESSAGE_SHUTDOWN_SOUND = 39;
constexpr int32_t SOUND_MESSAGE_MUSIC_PLAY = 59;
constexpr int32_t SOUND_MESSAGE_MUSIC_SET_VOLUME = 63;
constexpr int32_t SOUND_MESSAGE_MUSIC_PUSH = 65;
constexpr int32_t SOUND_MESSAGE_MUSIC_SET_LOOP_FILE = 70;
constexpr int32_t SOUND_MESSAGE_ACTIVATE_APPLICATION = 74;
constexpr int32_t SOUND_MESSAGE_ADD_STUB = 80;
constexpr int32_t SOUND_MESSAGE_REMOVE_STUB = 81;
constexpr int32_t SOUND_MESSAGE_PLAY_WAVE = 82;
constexpr int32_t SOUND_MESSAGE_PLAY_SPEECH = 83;
constexpr int32_t SOUND_MESSAGE_STOP_SPEECH = 84;
constexpr int32_t SOUND_MESSAGE_STOP_STUB_WAVES = 85;
constexpr int32_t SOUND_MESSAGE_FADE_STUB_WAVES = 86;
constexpr int32_t SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY = 87;
constexpr int32_t SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME = 88;
constexpr int32_t SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME = 89;
constexpr int32_t SOUND_MESSAGE_SET_STUB_WAVES_LOOPING = 90;

class CBaseObject;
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
    virtual int32_t PlayWave(CSoundStub* stub, const char* fileName, bool flag, bool twoDimensional,
                             float first, float second, bool flag2, int32_t value);
    // Streams speech on the emitter; pendingSpeech was raised by the caller and is lowered
    // again when the stream cannot start.
    virtual void PlaySpeech(const char* fileName, std::atomic<int32_t>* pendingSpeech, CSoundStub* stub,
                            bool option, int32_t volume, int32_t priority, int32_t channel);
    virtual void StopSpeech(CSoundStub* stub);
    // The stub-wave requests address the emitter's sources of soundId, all for a negative id.
    virtual void StopStubWaves(CSoundStub* stub, int32_t soundId);
    virtual void FadeStubWaves(CSoundStub* stub, int32_t soundId, float volume, float fadeTime);
    // Frequencies of 100 or less are ignored.
    virtual void SetStubWavesFrequency(CSoundStub* stub, int32_t soundId, int32_t frequency, float time);
    virtual void StoreStubWavesVolume(CSoundStub* stub, int32_t soundId);
    virtual void RestoreStubWavesVolume(CSoundStub* stub, int32_t soundId, float fadeTime);
    virtual void SetStubWavesLooping(CSoundStub* stub, int32_t soundId, bool looping);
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
    // The application is active again: the current music fades in. Posted only while the
    // sound is initialised.
    virtual void _OnActivateApplication();
    // The loop file of a stack slot; an empty name for null or "".
    virtual void _Music_SetLoopFile(int32_t slot, const char* name);
    virtual bool IsMusicPlaying() const { return MusicPlaying.load(); }

    bool IsSoundInitialized() const { return Initialised.load(); }

    // The main window; stored by start-up stage 2 before the thread starts.
    platform::PlatformWindow* Window = nullptr;
    // Set by the thread between initialise and shut down.
    std::atomic<bool> Initialised{false};
    // Set by the thread at the end of each pass; a pass waiter clears it before posting.
    std::atomic<bool> PassDone{true};
    // Set when a music start request has been handled, whatever its outcome.
    std::atomic<bool> MusicPlaying{false};
    CGameTime MusicStartTime;

private:
    // Clears PassDone, posts, and waits in kPassPollMs steps for the end of a pass.
    void PostAndPassWait(CThreadMessage& message);
    void WaitForPass(uint32_t ms);
    // "%s.%s" of the name and the Globals setting Music_files_extension.
    static void BuildMusicFileName(const char* name, char* out, size_t outSize);

    // The stub requests share one shape: code, emitter, sound id.
    void PostStubRequest(CThreadMessage& message, int32_t code, CSoundStub* stub, int32_t soundId);
    // The sound thread's side of the emitter requests.
    void HandleStubMessage(int32_t code, CThreadMessage& message);

    std::mutex m_passMutex;
    std::condition_variable m_passDone;
    std::atomic<int32_t> m_nextPlayId{0};
};

extern CSoundEngine gSoundEngine;

// The engine scene objects hand their sound requests to: gSoundEngine unless a stand-in
// was installed (null restores gSoundEngine).
CSoundEngine& ObjectSoundEngine();
void SetObjectSoundEngine(CSoundEngine* engine);

// Set once the sound thread has handled its start message; the start-up waits for it.
extern std::atomic<bool> gSoundThreadStarted;
// Waits at most ms milliseconds, returning early once gSoundThreadStarted is set.
void WaitForSoundThreadStarted(uint32_t ms);
