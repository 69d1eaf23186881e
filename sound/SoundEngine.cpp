// The sound thread's start-up and shutdown protocol, the pass waits of the game thread and
// the music requests.
#include "sound/SoundEngine.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "platform/Threads.h"

#include <chrono>
#include <cstdio>

CSoundEngine gSoundEngine;
std::atomic<bool> gSoundThreadStarted{false};

namespace soundengine
{

std::mutex gStartedMutex;
std::condition_variable gStartedChanged;

void SetThreadStarted(bool started)
{
    {
        std::lock_guard<std::mutex> lock(gStartedMutex);
        gSoundThreadStarted.store(started);
    }
    gStartedChanged.notify_all();
}

// Longest a music start is waited for; beyond it the sound thread is taken to be stuck.
constexpr int kMusicStartTimeoutMs = 10000;

} // namespace soundengine

void WaitForSoundThreadStarted(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(soundengine::gStartedMutex);
    soundengine::gStartedChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                          [] { return gSoundThreadStarted.load(); });
}

CSoundEngine::CSoundEngine() : CMessageQueueThread(kWaitTimeMs, true)
{
    SetName("SoundEngine");
    // Posts of one game frame are handled together by the next 20 ms pass.
    SetWakeOnPost(false);
}

CSoundEngine::~CSoundEngine()
{
    Stop();
}

void CSoundEngine::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case THREAD_MESSAGE_START:
        soundengine::SetThreadStarted(true);
        break;
    case THREAD_MESSAGE_STOP:
        Initialised.store(false);
        soundengine::SetThreadStarted(false);
        break;
    case SOUND_MESSAGE_INIT_SOUND:
    {
        // The window travels with the message but the thread keeps the one it started with.
        message.ReadPointer();
        const CGameFeel* game = gEngineGlobals.GameFeel;
        const bool highPriority = game != nullptr && game->Sound_engine_on_high_priority != 0;
        platform::SetCurrentThreadPriority(highPriority ? platform::kThreadPriorityHighest
                                                        : platform::kThreadPriorityNormal);
        if (gConsole)
            gConsole->print("Initializing sound");
        Initialised.store(true);
        if (gConsole)
            gConsole->print("Done with initializing sound");
        break;
    }
    case SOUND_MESSAGE_SHUTDOWN_SOUND:
        platform::SetCurrentThreadPriority(platform::kThreadPriorityNormal);
        Initialised.store(false);
        MusicPlaying.store(false);
        break;
    case SOUND_MESSAGE_MUSIC_PLAY:
    {
        const char* file = message.ReadText();
        if (!Initialised.load() && gConsole)
            gConsole->print(COLOR_RED, "CSoundEngine:can't play music %s, sound not initialized", file);
        // No stream is made yet, so the track that played goes on; the request counts as
        // handled either way.
        MusicStartTime = gGlobalTimer.GetUniversalTime();
        MusicPlaying.store(true);
        break;
    }
    case SOUND_MESSAGE_ADD_STUB:
    case SOUND_MESSAGE_REMOVE_STUB:
    case SOUND_MESSAGE_PLAY_WAVE:
    case SOUND_MESSAGE_PLAY_SPEECH:
    case SOUND_MESSAGE_STOP_SPEECH:
    case SOUND_MESSAGE_STOP_STUB_WAVES:
    case SOUND_MESSAGE_FADE_STUB_WAVES:
    case SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY:
    case SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME:
    case SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME:
    case SOUND_MESSAGE_SET_STUB_WAVES_LOOPING:
        HandleStubMessage(code, message);
        break;
    default:
        break;
    }
}

void CSoundEngine::OnIdle()
{
    {
        std::lock_guard<std::mutex> lock(m_passMutex);
        PassDone.store(true);
    }
    m_passDone.notify_all();
}

void CSoundEngine::WaitForPass(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_passMutex);
    m_passDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return PassDone.load(); });
}

void CSoundEngine::PostAndPassWait(CThreadMessage& message)
{
    PassDone.store(false);
    Post(message);
    // A thread that ends in between never finishes the pass.
    while (!PassDone.load() && IsRunning())
    {
        WaitForPass(kPassPollMs);
    }
}

void CSoundEngine::InitSound(platform::PlatformWindow* window)
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    if (game == nullptr || game->Enable_sound_engine == 0 || !IsRunning())
    {
        return;
    }
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_INIT_SOUND);
    message.AddPointer(window);
    PostAndPassWait(message);
}

void CSoundEngine::ShutdownSound()
{
    if (!IsRunning())
    {
        Initialised.store(false);
        return;
    }
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SHUTDOWN_SOUND);
    PostAndPassWait(message);
}

void CSoundEngine::BuildMusicFileName(const char* name, char* out, size_t outSize)
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const char* extension = globals != nullptr ? globals->Music_files_extension : "";
    std::snprintf(out, outSize, "%s.%.*s", name ? name : "", int(CGlobalFeel::kExtensionSize - 1), extension);
}

void CSoundEngine::_Music_Play(const char* name, bool startPaused, int32_t volume, bool looping,
                               bool useVolumeSetting, int32_t channel, bool wait)
{
    if (!IsRunning())
    {
        MusicStartTime = gGlobalTimer.GetUniversalTime();
        MusicPlaying.store(true);
        return;
    }
    char file[260];
    BuildMusicFileName(name, file, sizeof(file));
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_PLAY);
    message.AddText(file);
    message.AddByte(startPaused ? 1 : 0);
    message.AddInt(volume);
    message.AddByte(looping ? 1 : 0);
    message.AddByte(useVolumeSetting ? 1 : 0);
    message.AddInt(channel);
    MusicPlaying.store(false);
    Post(message);
    if (!wait)
    {
        return;
    }
    const CGameTime start = gGlobalTimer.GetUniversalTime();
    while (!MusicPlaying.load() && IsRunning())
    {
        if (gGlobalTimer.GetUniversalTime().TimeDifference(start) * 1000.0 >
            soundengine::kMusicStartTimeoutMs)
        {
            if (gConsole)
                gConsole->print(COLOR_RED, "CSoundEngine: music %s did not start; not waiting any longer",
                                file);
            return;
        }
        platform::SleepMs(0);
    }
}

void CSoundEngine::_Music_SetVolume(int32_t volume)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_SET_VOLUME);
    message.AddInt(volume);
    Post(message);
}

void CSoundEngine::_Music_Push()
{
    PostCode(SOUND_MESSAGE_MUSIC_PUSH);
}

void CSoundEngine::_OnActivateApplication()
{
    if (Initialised.load())
        PostCode(SOUND_MESSAGE_ACTIVATE_APPLICATION);
}

void CSoundEngine::_Music_SetLoopFile(int32_t slot, const char* name)
{
    char file[260] = "";
    if (name != nullptr && name[0] != '\0')
    {
        BuildMusicFileName(name, file, sizeof(file));
    }
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_SET_LOOP_FILE);
    message.AddInt(slot);
    message.AddText(file);
    Post(message);
}
