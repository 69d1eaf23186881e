// The sound thread's start-up and shutdown protocol, the pass waits of the game thread and
// the music requests.
#include "sound/SoundEngine.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/TwoSideLock.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "platform/SoundOutput.h"
#include "platform/ThreadPump.h"
#include "platform/Threads.h"
#include "sound/Reverb.h"
#include "sound/SoundSceneHost.h"
#include "sound/SoundSource.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace soundengine
{

// Copied by the constructor, so a later change reaches only engines constructed after it.
std::atomic<uint32_t> gDefaultStartDelayMs{CSoundEngine::kStartDelayMs};

// This mutex and its condition variable are defined ahead of gSoundEngine, so they are destroyed
// after it. Its destructor stops the thread, and the stop handling still calls SetThreadStarted.
std::mutex gStartedMutex;
std::condition_variable gStartedChanged;

void SetThreadStarted(bool started)
{
    {
        // The flag is atomic, yet it is stored under the mutex. Otherwise the store and the notify
        // could both fall between a waiter's check of the flag and its sleep, and the waiter would
        // sleep out its whole timeout.
        std::lock_guard<std::mutex> lock(gStartedMutex);
        gSoundThreadStarted.store(started);
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    gStartedChanged.notify_all();
}

// Longest a music start is waited for; beyond it the sound thread is taken to be stuck.
constexpr int kMusicStartTimeoutMs = 10000;

} // namespace soundengine

CSoundEngine gSoundEngine;
std::atomic<bool> gSoundThreadStarted{false};

// gSoundEngine is a global and copies the default while statics are initialised. A call made from
// main therefore comes too late for it, and SetStartDelay is the way to change its delay.
void CSoundEngine::SetDefaultStartDelay(uint32_t ms)
{
    soundengine::gDefaultStartDelayMs.store(ms);
}

// Gives no result: a caller that must tell a timeout from a start reads gSoundThreadStarted
// afterwards. The flag means the start message was handled, not that a device opened, since
// HandleStart also sets it when Device.Init fails.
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
    Device.Engine = this;
    m_startDelayMs.store(soundengine::gDefaultStartDelayMs.load());
}

CSoundEngine::~CSoundEngine()
{
    // The thread is stopped before anything is released, because its passes use the music streams
    // and the device. HandleStop makes the same two releases on the thread; here they also serve
    // an engine whose thread was never started, so both must bear being called twice.
    Stop();
    MusicClear();
    Device.Release();
}

void CSoundEngine::Run()
{
    // The start message waits in the queue meanwhile.
    const uint32_t delay = m_startDelayMs.load();
    // The hook is loaded once into a local, so a concurrent SetStartDelayWait(nullptr) cannot
    // empty it between the test and the call.
    if (DelayWait wait = m_startDelayWait.load())
        wait(delay);
    else
        platform::SleepMs(delay);
    CMessageQueueThread::Run();
}

void CSoundEngine::Dispatch()
{
    CPerfCounter* counter = PassCounter.load();
    // Decided once for the pass, so Begin and End stay paired even if the counter is switched on
    // or off meanwhile.
    const bool timed = counter != nullptr && counter->IsEnabled();
    if (timed)
        counter->Begin();
    // Until HandleStart has opened the device a pass only handles messages. Afterwards the update
    // runs ahead of the messages, so what a message changes is first seen by the next pass's
    // update.
    if (Device.IsOpen())
    {
        Update(EngineTime());
        Device.UpdateStreams();
    }
    CMessageQueueThread::Dispatch();
    if (timed)
        counter->End();
}

void CSoundEngine::LowerSpeechReference(std::atomic<int32_t>* pendingSpeech) const
{
    // A play without a pending count passes null, and there is nothing to lower.
    if (pendingSpeech == nullptr)
        return;
    if (platform::CurrentThreadId() == GetThreadId())
    {
        gSoundEngineLock.LockFirst();
        pendingSpeech->fetch_sub(1);
        gSoundEngineLock.UnlockFirst();
        return;
    }
    gSoundEngineLock.LockSecond();
    pendingSpeech->fetch_sub(1);
    gSoundEngineLock.UnlockSecond();
}

CGameTime CSoundEngine::EngineTime() const
{
    // The acquire pairs with the release in StartOwnClock, so a thread that sees the flag also
    // sees the base stored before it. The own clock runs on unpaused time and so is measured
    // against a different timer reading than the game time.
    if (OwnClock.load(std::memory_order_acquire))
        return CGameTime::FromTicks(gGlobalTimer.GetUnpausedTime().GetTicks() - OwnClockBase.GetTicks());
    return gGlobalTimer.GetGameTime();
}

// --- The per-pass update: animation sound keys, re-placing moved stubs' sources, listener -

void CSoundEngine::Update(const CGameTime& time)
{
    if (!Initialised.load() || !UpdatesEnabled.load())
        return;
    // The pass's voice and listener changes reach the mix together.
    platform::SoundDevice* mixer = Device.IsOpen() ? Device.GetPlatformDevice() : nullptr;
    // Changes are held back from here until CommitUpdates at the end, so a return added in between
    // would leave them deferred.
    if (mixer)
        mixer->DeferUpdates();
    // While the host runs, LastUpdateTime still holds the previous pass's time, and together with
    // the new time it bounds the span since then. It is moved on only afterwards.
    if (const ISoundSceneHost* host = GetSoundSceneHost())
        host->PlayAnimationSounds(*this, time);
    LastUpdateTime = time;

    // The pass works from this one copy and at its end records the copy's counter as handled. A
    // listener change arriving meanwhile has another counter value and is picked up by the next
    // pass.
    const SoundListenerState listener = Device.GetListener();
    bool changed = listener.ChangeCounter != Device.Listener.HandledCounter;
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    // The cache starts at -1, so the first pass with a volume setting of 0 or more counts as a
    // change and places every stub's sources.
    if (feel && feel->Sounds_volume != CachedSoundsVolume)
    {
        CachedSoundsVolume = feel->Sounds_volume;
        changed = true;
    }
    Device.GroupScale.Update();
    Device.UpdateChannelScales();
    Device.UpdateTimeScale();

    // A stub's sources are placed again only when it moved more than a unit on some axis,
    // unless the listener moved, the volume setting changed, a fade runs or the stub's
    // occlusion or room changed (which its sources take in their update).
    int32_t stubsWalked = 0;
    int32_t sourcesUpdated = 0;
    for (CSoundStub* stub = Device.Stubs; stub; stub = stub->DeviceListNext)
    {
        ++stubsWalked;
        const CVector3 at = stub->GetPosition();
        // Read and cleared in one step, so a room change flagged just after this is kept for the
        // next pass. The exchange runs even when the listener changed, since the sources are
        // updated then anyway.
        const bool roomChanged = stub->RoomChanged.exchange(false, std::memory_order_relaxed);
        if (!changed && !roomChanged)
        {
            const CVector3& last = stub->LastUpdatedPosition;
            // The largest move on one axis, not the distance: a move of (0.9, 0.9, 0) gives 0.9
            // and is skipped, though the distance is about 1.27.
            const float moved =
                std::max({std::fabs(at.x - last.x), std::fabs(at.y - last.y), std::fabs(at.z - last.z)});
            if (moved <= 1.0f && Device.FadeCount < 1)
                continue;
        }
        // Set only when the sources are placed, so slow drift adds up. At 0.4 units a pass, the
        // stub is skipped at 0.4 and 0.8 and placed at 1.2.
        stub->LastUpdatedPosition = at;
        for (CSoundSource* source = stub->Sources; source; source = source->StubNext)
        {
            source->SetPosition(Vector(at.x, at.y, at.z, 1.0f));
            source->EnvironmentStub = stub;
            source->Update();
            ++sourcesUpdated;
        }
    }
    // Counted in locals and stored once, so the game thread does not read a half-finished count.
    StubsWalked.store(stubsWalked, std::memory_order_relaxed);
    SourcesUpdated.store(sourcesUpdated, std::memory_order_relaxed);
    // Plays without a stub (2D sounds, one-shots whose stub went) keep their fades.
    int32_t playing = 0;
    // Entries below SampleCount are left out of both the update and the count. Sources with a stub
    // are counted here but not updated, as the stub walk above decides that for them.
    for (int32_t i = Device.SampleCount; i < static_cast<int32_t>(Device.Sources.size()); ++i)
    {
        CSoundSource* source = Device.Sources[static_cast<size_t>(i)];
        if (source->OwnerStub == nullptr && source->Playing)
            source->Update();
        // Counted after Update, so a source that stops playing in it is not included.
        playing += source->Playing ? 1 : 0;
    }
    SourcesPlaying.store(playing, std::memory_order_relaxed);
    Device.Listener.HandledCounter = listener.ChangeCounter;
    // Speech streams follow their stubs every pass: volume, placement, room and lip level.
    // The meter runs on universal time, like the audio it measures.
    Device.UpdateSpeechStreams(gGlobalTimer.GetUniversalTime());
    Device.CommitListener();
    if (mixer)
        mixer->CommitUpdates();
}

void CSoundEngine::StartOwnClock(const CGameTime& time)
{
    // The base is chosen so that EngineTime gives time right now. With unpaused time at 2000 ticks
    // and time at 500 the base is 1500, and at 2300 the engine time is 800.
    OwnClockBase = CGameTime::FromTicks(gGlobalTimer.GetUnpausedTime().GetTicks() - time.GetTicks());
    LastUpdateTime = time;
    OwnClock.store(true, std::memory_order_release);
}

void CSoundEngine::StopOwnClock()
{
    // LastUpdateTime goes back to the game's clock too, so the next pass does not measure its span
    // across two different clocks.
    LastUpdateTime = gGlobalTimer.GetGameTime();
    OwnClock.store(false);
}

void CSoundEngine::LogDirectSoundError(int32_t result)
{
    static const struct
    {
        int32_t code;
        const char* text;
    } kTexts[] = {
        {platform::DSERR_UNSUPPORTED, "The function called is not supported at this time"},
        {platform::DSERR_NOAGGREGATION, "The object does not support aggregation."},
        {platform::DSERR_OUTOFMEMORY,
         "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request"},
        {platform::DSERR_INVALIDPARAM, "An invalid parameter was passed to the returning function"},
        {platform::DSERR_ALLOCATED, "The request failed because resources, such as a priority level, were "
                                    "already in use by another caller"},
        {platform::DSERR_CONTROLUNAVAIL, "The buffer control requested by the caller is not available"},
        {platform::DSERR_INVALIDCALL, "This function is not valid for the current state of this object"},
        {platform::DSERR_BADFORMAT, "The specified wave format is not supported."},
        {platform::DSERR_UNINITIALIZED,
         "The IDirectSound8::Initialize method has not been called or has not been "
         "called successfully before other methods were called"},
        {platform::DSERR_BUFFERTOOSMALL, "The buffer size is not great enough to enable effects processing"},
        {platform::DSERR_DS8_REQUIRED,
         "A DirectSound object of class CLSID_DirectSound8 or later is required for "
         "the requested functionality"},
    };
    for (const auto& entry : kTexts)
    {
        if (entry.code == result)
        {
            ConsolePrint(COLOR_YELLOW, "%s", entry.text);
            return;
        }
    }
}

// Goes by the game setting and the permission, not by Sound3D, which holds the mode last applied.
// False while no game settings are loaded.
bool CSoundEngine::IsHardware3d() const
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    return Hardware3DAllowed.load() && game != nullptr && game->Enabled_3D_sound != 0;
}

void CSoundEngine::SetHardware3DAllowed(bool allowed)
{
    Hardware3DAllowed.store(allowed);
    // Withdrawing the permission clears Sound3D at once, while granting it does not switch 3D
    // sound on.
    if (!allowed)
        Sound3D.store(false);
}

void CSoundEngine::SwitchEAXOn()
{
    // Without the permission the request is dropped, not remembered for when it is granted.
    if (HardwareEAXAllowed.load())
        EAXOn.store(true);
}

void CSoundEngine::SwitchEAXOff()
{
    EAXOn.store(false);
    PostCode(SOUND_MESSAGE_RESET_ENVIRONMENT);
}

void CSoundEngine::ReadSoundSettings()
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    // Without settings the flags keep their present values.
    if (game == nullptr)
        return;
    Sound3D.store(game->Enabled_3D_sound != 0);
    EAXOn.store(game->Enabled_EAX != 0);
    WallOcclusionOn.store(game->EAX_WallOcclusion != 0);
}

void CSoundEngine::SetListener(const Matrix& matrix, const Vector& position, float timeScale)
{
    Device.SetListener(matrix, position, timeScale);
}

void CSoundEngine::Switch3DHardwareOn()
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SWITCH_3D);
    // AddByte fills the message before PostChecked runs, and its result says whether the byte
    // fitted. The outcome is not reported: with no running thread the switch is dropped.
    PostChecked(message, message.AddByte(1));
}

void CSoundEngine::Switch3DHardwareOff()
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SWITCH_3D);
    PostChecked(message, message.AddByte(0));
}

void CSoundEngine::Apply3DSound(bool on)
{
    // A request for the mode already in force ends here, which spares a rebuild of every buffer.
    if (on == Sound3D.load() || (on && !Hardware3DAllowed.load()))
        return;
    // Written back to the settings so that IsHardware3d and a later ReadSoundSettings agree with
    // the new mode.
    if (CGameFeel* game = gEngineGlobals.GameFeel)
        game->Enabled_3D_sound = on ? 1 : 0;
    // Stored before the rebuild, so code reading Sound3D while the buffers are made gets the new
    // mode.
    Sound3D.store(on);
    Device.RebuildBuffers();
    ConsolePrint("SoundEngine: 3D sound (%d)", on ? 1 : 0);
}

// True means posted, not handled: the thread may still end before it takes the message.
bool CSoundEngine::PostChecked(CThreadMessage& message, bool argumentsFit)
{
    if (!argumentsFit || !IsRunning())
        return false;
    Post(message);
    return true;
}

bool CSoundEngine::PostAndWaitChecked(CThreadMessage& message, bool argumentsFit)
{
    if (!argumentsFit || !IsRunning())
        return false;
    PostAndWait(message);
    return true;
}

void CSoundEngine::PassWaitCode(int32_t code)
{
    if (!IsRunning())
        return;
    CThreadMessage message;
    message.SetCode(code);
    PostAndPassWait(message);
}

void CSoundEngine::HandleStart()
{
    ReadSoundSettings();
    Device.Window = Window;
    if (!Device.Init(Window))
    {
        // Without a device the thread ends after this pass; from now on nothing is posted,
        // so the start-up's InitSound right after the start is already refused.
        platform::PostThreadQuitMessage(0);
        EndRunning();
    }
    // Set after a failed Init as well, so the start-up does not wait out its timeout. It comes
    // after EndRunning, so a waiter woken by it already finds the thread not running.
    soundengine::SetThreadStarted(true);
}

void CSoundEngine::HandleStop()
{
    ConsolePrint("release sound thread");
    // The music streams go before the device they play on.
    MusicClear();
    Device.Release();
    for (WaveEntry& wave : Waves)
    {
        // The entries stay, so wave indices handed out earlier remain valid; only the pointers to
        // sources of the released device are dropped. Loaded and marked waves can be loaded again,
        // while an unavailable one stays so.
        wave.Source = nullptr;
        if (wave.State != WaveEntry::kUnavailable)
            wave.State = WaveEntry::kNotLoaded;
    }
    ConsolePrint(COLOR_YELLOW, "Loaded Sound Data In Bytes: %d", LoadedBytes.load());
    Initialised.store(false);
    soundengine::SetThreadStarted(false);
}

// Arguments are read in the order the poster added them, so a change to one side must be made on
// the other too. Unknown codes are ignored.
void CSoundEngine::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case THREAD_MESSAGE_START:
        HandleStart();
        break;
    case THREAD_MESSAGE_STOP:
        HandleStop();
        break;
    case SOUND_MESSAGE_INIT_SOUND:
    {
        // The window travels with the message but the device keeps the one it started with.
        message.ReadPointer();
        OwnClock.store(false);
        UpdatesEnabled.store(true);
        const CGameFeel* game = gEngineGlobals.GameFeel;
        const bool highPriority = game != nullptr && game->Sound_engine_on_high_priority != 0;
        platform::SetCurrentThreadPriority(highPriority ? platform::kThreadPriorityHighest
                                                        : platform::kThreadPriorityNormal);
        // Only forgets the pointers, where shutdown and stop use MusicClear to delete the streams.
        MusicForget();
        ConsolePrint("Initializing sound");
        Device.ResetFadeCount();
        // Set last, so another thread that sees sound initialised also finds the music state and
        // the fade count already reset.
        Initialised.store(true);
        ConsolePrint("Done with initializing sound");
        break;
    }
    case SOUND_MESSAGE_SHUTDOWN_SOUND:
        SetPriority(platform::kThreadPriorityNormal);
        if (Initialised.load())
        {
            // The thread and the device stay up, unlike in HandleStop, so sound can be initialised
            // again by another message. A second shutdown skips this block.
            Initialised.store(false);
            MusicClear();
            Device.ReleasePlayingSources();
        }
        MusicPlaying.store(false);
        break;
    case SOUND_MESSAGE_MUSIC_PLAY:
    case SOUND_MESSAGE_MUSIC_STOP:
    case SOUND_MESSAGE_MUSIC_PAUSE:
    case SOUND_MESSAGE_MUSIC_RESUME:
    case SOUND_MESSAGE_MUSIC_SET_VOLUME:
    case SOUND_MESSAGE_MUSIC_FADE_VOLUME:
    case SOUND_MESSAGE_MUSIC_PUSH:
    case SOUND_MESSAGE_MUSIC_POP:
    case SOUND_MESSAGE_MUSIC_GO_TO:
    case SOUND_MESSAGE_MUSIC_CLEAR:
    case SOUND_MESSAGE_MUSIC_SET_FILE:
    case SOUND_MESSAGE_MUSIC_SET_LOOP_FILE:
    case SOUND_MESSAGE_ACTIVATE_APPLICATION:
        HandleMusicMessage(code, message);
        break;
    case SOUND_MESSAGE_ADD_STUB:
    case SOUND_MESSAGE_REMOVE_STUB:
    case SOUND_MESSAGE_PLAY_WAVE:
    case SOUND_MESSAGE_PLAY_SPEECH:
    case SOUND_MESSAGE_STOP_SPEECH:
    case SOUND_MESSAGE_SET_SPEECH_VOLUME:
    case SOUND_MESSAGE_STOP_STUB_WAVES:
    case SOUND_MESSAGE_FADE_STUB_WAVES:
    case SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY:
    case SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME:
    case SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME:
    case SOUND_MESSAGE_SET_STUB_WAVES_LOOPING:
        HandleStubMessage(code, message);
        break;
    case SOUND_MESSAGE_SET_SOUNDS_SCALE:
    {
        const float scale = message.ReadFloat();
        const float time = message.ReadFloat();
        const bool apply2D = message.ReadByte() != 0;
        const bool apply3D = message.ReadByte() != 0;
        Device.GroupScale.Set(scale, time, apply2D, apply3D);
        break;
    }
    case SOUND_MESSAGE_SET_CHANNEL_SCALE:
    {
        const int32_t channel = message.ReadInt();
        const float value = message.ReadFloat();
        const float time = message.ReadFloat();
        Device.SetChannelScale(channel, value, time);
        break;
    }
    case SOUND_MESSAGE_SET_EAX_ROOM_LEVEL:
        EAXGenericRoomLevel.store(message.ReadInt());
        break;
    case SOUND_MESSAGE_SUSPEND_UPDATES:
        UpdatesEnabled.store(false);
        break;
    case SOUND_MESSAGE_RESUME_UPDATES:
        UpdatesEnabled.store(true);
        // Update leaves LastUpdateTime alone while suspended. Without this the first pass
        // afterwards would span the whole suspension and could play all the animation sound keys
        // passed in it.
        LastUpdateTime = EngineTime();
        break;
    case SOUND_MESSAGE_SWITCH_3D:
        Apply3DSound(message.ReadByte() != 0);
        break;
    case SOUND_MESSAGE_RESET_ENVIRONMENT:
        ResetDeviceEnvironment(Device);
        break;
    case SOUND_MESSAGE_PRINT_STATS:
        ConsolePrint(COLOR_YELLOW, "Loaded Sound Data In Bytes: %d", LoadedBytes.load());
        break;
    case SOUND_MESSAGE_REGISTER_WAVE:
    case SOUND_MESSAGE_GET_WAVE_NAME:
    case SOUND_MESSAGE_GET_WAVE_LENGTH:
    case SOUND_MESSAGE_RELEASE_ALL_DUPLICATES:
    case SOUND_MESSAGE_MARK_WAVES:
    case SOUND_MESSAGE_DELETE_UNUSED_WAVES:
    case SOUND_MESSAGE_REPORT_STATISTICS:
        HandleWaveMessage(code, message);
        break;
    default:
        break;
    }
}

void CSoundEngine::OnIdle()
{
    {
        // Counted under the mutex for the same reason as the started flag: a waiter between its
        // check and its sleep must not miss the notify.
        std::lock_guard<std::mutex> lock(m_passMutex);
        PassesEnded.fetch_add(1);
    }
    m_passDone.notify_all();
}

// Also returns on timeout, so the caller has to check the count itself.
void CSoundEngine::WaitForPass(uint64_t passesEnded, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_passMutex);
    m_passDone.wait_for(lock, std::chrono::milliseconds(ms),
                        [this, passesEnded] { return PassesEnded.load() >= passesEnded; });
}

// Not for the sound thread itself: only its own passes raise PassesEnded, so it would wait here
// for as long as it runs. Example: 7 passes have ended and the eighth is running at the post, so
// the wait is for 9. The eighth may miss the message, the ninth takes it.
void CSoundEngine::PostAndPassWait(CThreadMessage& message)
{
    // The post has to precede the reading of PassesEnded. Read first, the count could be reached
    // by two passes that both ended before the message was queued.
    Post(message);
    // The pass running now may have taken its messages before the post; the one after it
    // starts after the post and handles it.
    const uint64_t handledBy = PassesEnded.load() + 2;
    // A thread that ends in between never finishes the pass.
    while (PassesEnded.load() < handledBy && IsRunning())
    {
        // Normally woken by OnIdle. The time limit is there because a thread that ends does not
        // signal m_passDone, so IsRunning has to be polled.
        WaitForPass(handledBy, kPassPollMs);
    }
}

void CSoundEngine::InitSound(platform::PlatformWindow* window)
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    // Returns without a report when sound is switched off or the thread has ended, as it does
    // after a failed device start; IsSoundInitialized tells the outcome.
    if (game == nullptr || game->Enable_sound_engine == 0 || !IsRunning())
    {
        return;
    }
    // Cleared here as well as in the handler, so passes that run before the message is taken
    // already use the game time.
    OwnClock.store(false);
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_INIT_SOUND);
    message.AddPointer(window);
    PostAndPassWait(message);
}

void CSoundEngine::ShutdownSound()
{
    if (!IsRunning())
    {
        // No thread is left to handle the message, so the flag is cleared directly.
        Initialised.store(false);
        return;
    }
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SHUTDOWN_SOUND);
    PostAndPassWait(message);
}
