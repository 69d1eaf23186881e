// The music stack: the game thread's music requests and the sound thread's four-slot stack of
// streamed tracks with fades, loop files and the fade-in on activation.
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "platform/SoundBuffer.h"
#include "platform/Threads.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace music
{

// Longest a music start is waited for; beyond it the sound thread is taken to be stuck.
constexpr int kStartTimeoutMs = 10000;
// Room for a built name: anything that does not fit the stream's 260 is refused anyway.
constexpr size_t kBuildSize = 1024;

// Looks the setting up on each call, so a change takes effect at once; without a debug settings
// object the answer is false.
bool ReportOperations()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug != nullptr && debug->Report_music_operations != 0;
}

// Both ends of a fade come from this clock, the end being the start plus a length in seconds.
float UniversalSeconds()
{
    return static_cast<float>(gGlobalTimer.GetUniversalTime().tonumber());
}

// Slot numbers arrive in messages unchecked, so the sound thread must pass them through here
// before it indexes MusicStack.
bool ValidSlot(int32_t slot)
{
    return slot >= 0 && slot < CSoundEngine::kMusicStackSlots;
}

// The text from "-id" to the end, or null.
const char* IdPart(const char* name)
{
    // The first match counts, in either case: "Track-ID07.ogg" gives "-ID07.ogg". The extension
    // stays in the result, so two names agree only if that matches too.
    for (const char* p = name; *p; ++p)
    {
        if (strncasecmp(p, "-id", 3) == 0)
            return p;
    }
    return nullptr;
}

// A name longer than the field is cut to kNameSize - 1 characters and still terminated; null is
// stored as an empty name.
void SetName(char* field, const char* name)
{
    std::snprintf(field, CSoundStream::kNameSize, "%s", name ? name : "");
}

// Resumes a paused track where it stopped.
void Resume(CSoundStream* stream)
{
    // Hands the stored volume to SetVolume again before the buffer runs, so the track comes back
    // at the level it has on record.
    stream->State = CSoundStream::kStatePlaying;
    stream->SetVolume(stream->Volume);
    stream->PlayBuffer();
}

// Stops the buffer but keeps the stream object, so a track waiting in a slot can be continued
// later by Resume.
void Pause(CSoundStream* stream)
{
    stream->State = CSoundStream::kStatePaused;
    stream->StopBuffer();
}

} // namespace music

// ---------------------------------------------------------------------------------------
// Game thread

bool CSoundEngine::BuildMusicFileName(const char* name, char* out, size_t outSize)
{
    // Without global settings the extension is empty and the name keeps its dot: "theme" becomes
    // "theme.".
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const char* extension = globals != nullptr ? globals->Music_files_extension : "";
    // The precision limits how much of the extension is read, even if its field is full and has no
    // terminator.
    const int written = std::snprintf(out, outSize, "%s.%.*s", name ? name : "",
                                      int(CGlobalFeel::kExtensionSize - 1), extension);
    // snprintf returns the length the whole name needs, not what it stored. With a stream field of
    // 260, 259 characters pass and 260 are refused. The out buffer must hold at least kNameSize
    // for a pass to mean that nothing was cut.
    if (written >= 0 && static_cast<size_t>(written) < CSoundStream::kNameSize)
        return true;
    ConsolePrint(COLOR_RED, "CSoundEngine: music name too long (%d characters, at most %d): %.40s...",
                 written, int(CSoundStream::kNameSize - 1), out);
    // Emptied only after the message above has quoted it.
    out[0] = '\0';
    return false;
}

// Sends the request to the sound thread and, with wait, holds the game thread until that thread
// publishes a result. Each way out that posts nothing publishes a failed start itself, because no
// one else would answer the waiting callers.
void CSoundEngine::_Music_Play(const char* name, bool startPaused, int32_t volume, bool looping,
                               bool useVolumeSetting, int32_t channel, bool wait)
{
    char file[music::kBuildSize];
    if (!IsRunning() || !BuildMusicFileName(name, file, sizeof(file)))
    {
        // Nothing will play; callers that wait for the start or follow its time go on.
        PublishMusicStart(false);
        return;
    }
    if (channel < 0 || channel >= CSoundDevice::kChannelCount)
        channel = 0;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_PLAY);
    // Each Add call stands left of the &&, so it runs even after an earlier one failed. The order
    // of text, byte, int, byte, byte, int must match the reads in HandleMusicMessage.
    bool fits = message.AddText(file);
    fits = message.AddByte(startPaused ? 1 : 0) && fits;
    fits = message.AddInt(volume) && fits;
    fits = message.AddByte(looping ? 1 : 0) && fits;
    fits = message.AddByte(useVolumeSetting ? 1 : 0) && fits;
    fits = message.AddInt(channel) && fits;
    // Must come before the post. Cleared afterwards, it could wipe out a start the sound thread
    // had already published, and the wait below would run to its timeout.
    MusicPlaying.store(false);
    if (!PostChecked(message, fits))
    {
        PublishMusicStart(false);
        return;
    }
    if (!wait)
        return;
    // The wait ends when a result is published, when the engine stops running or after 10000 ms;
    // the time difference is in seconds, hence the factor of 1000. A failed start ends it too,
    // since PublishMusicStart sets MusicPlaying in both cases.
    const CGameTime start = gGlobalTimer.GetUniversalTime();
    while (!MusicPlaying.load() && IsRunning())
    {
        if (gGlobalTimer.GetUniversalTime().TimeDifference(start) * 1000.0 > music::kStartTimeoutMs)
        {
            ConsolePrint(COLOR_RED, "CSoundEngine: music %s did not start; not waiting any longer", file);
            return;
        }
        platform::SleepMs(0);
    }
}

// MusicPlaying set here means that the result is known, not that the start succeeded;
// MusicStartFailed tells the two apart. With keepStartTime the time of the earlier start stays, so
// callers that follow the music's time don't jump.
void CSoundEngine::PublishMusicStart(bool started, bool keepStartTime)
{
    if (!keepStartTime)
        MusicStartTime = gGlobalTimer.GetUniversalTime();
    MusicStartFailed.store(!started, std::memory_order_relaxed);
    // The release store comes last: a thread that sees the flag through an acquire load also sees
    // the start time and the failure flag written before it.
    MusicPlaying.store(true, std::memory_order_release);
}

// The acquire load pairs with the release store in PublishMusicStart, so the other two members are
// read only once the flag is seen set. startTime is left untouched while pending and is filled in
// for a failed start as well as a good one.
MusicStartState CSoundEngine::GetMusicStart(CGameTime& startTime) const
{
    if (!MusicPlaying.load(std::memory_order_acquire))
        return MusicStartState::Pending;
    startTime = MusicStartTime;
    return MusicStartFailed.load(std::memory_order_relaxed) ? MusicStartState::Failed
                                                            : MusicStartState::Started;
}

// With no sound thread running the message would go unhandled, so the flag is cleared here;
// otherwise MusicStop clears it.
void CSoundEngine::_Music_Stop()
{
    if (!IsRunning())
    {
        MusicPlaying.store(false);
        return;
    }
    PostCode(SOUND_MESSAGE_MUSIC_STOP);
}

void CSoundEngine::_Music_Pause()
{
    PostCode(SOUND_MESSAGE_MUSIC_PAUSE);
}

void CSoundEngine::_Music_Resume()
{
    PostCode(SOUND_MESSAGE_MUSIC_RESUME);
}

// Applies to whichever track is current when the message is handled, not when it is posted.
void CSoundEngine::_Music_SetVolume(int32_t volume)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_SET_VOLUME);
    PostChecked(message, message.AddInt(volume));
}

// The time is in seconds, as the sound thread adds it to its clock. The volume is sent as given
// and limited to the valid range on arrival.
void CSoundEngine::_Music_FadeVolume(int32_t volume, float fadeTime)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_FADE_VOLUME);
    bool fits = message.AddInt(volume);
    // AddFloat stands first so that it runs even if the volume did not fit.
    PostChecked(message, message.AddFloat(fadeTime) && fits);
}

void CSoundEngine::_Music_Push()
{
    PostCode(SOUND_MESSAGE_MUSIC_PUSH);
}

void CSoundEngine::_Music_Pop()
{
    PostCode(SOUND_MESSAGE_MUSIC_POP);
}

// The slot is not checked here. On the sound thread a number outside the stack counts as an empty
// slot, which leaves no current music.
void CSoundEngine::_Music_GoTo(int32_t slot, bool play, bool stopCurrent)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_GO_TO);
    bool fits = message.AddInt(slot);
    fits = message.AddByte(play ? 1 : 0) && fits;
    PostChecked(message, message.AddByte(stopCurrent ? 1 : 0) && fits);
}

void CSoundEngine::_Music_Clear()
{
    PostCode(SOUND_MESSAGE_MUSIC_CLEAR);
}

// A name that is too long posts nothing, so the slot keeps its old names.
void CSoundEngine::_Music_SetFile(int32_t slot, const char* name)
{
    char file[music::kBuildSize];
    if (!BuildMusicFileName(name, file, sizeof(file)))
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_SET_FILE);
    bool fits = message.AddInt(slot);
    PostChecked(message, message.AddText(file) && fits);
}

void CSoundEngine::_Music_SetLoopFile(int32_t slot, const char* name)
{
    // Starts empty because a null or empty name is a valid request: it sends an empty text, which
    // clears the slot's loop name. A name that is too long returns early and leaves the loop name
    // alone.
    char file[music::kBuildSize] = "";
    if (name != nullptr && name[0] != '\0' && !BuildMusicFileName(name, file, sizeof(file)))
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MUSIC_SET_LOOP_FILE);
    bool fits = message.AddInt(slot);
    PostChecked(message, message.AddText(file) && fits);
}

// Activation can come before the sound is initialised; then there is no music to fade in and
// nothing is posted.
void CSoundEngine::_OnActivateApplication()
{
    if (Initialised.load())
        PostCode(SOUND_MESSAGE_ACTIVATE_APPLICATION);
}

// Dropped without a message while the engine is not initialised. PostChecked gets the combined
// result of all three additions.
void CSoundEngine::SetSpeechVolume(int32_t volume, float fadeTime, CSoundStub* stub)
{
    if (!Initialised.load())
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SET_SPEECH_VOLUME);
    bool fits = message.AddInt(volume);
    fits = message.AddFloat(fadeTime) && fits;
    PostChecked(message, message.AddPointer(stub) && fits);
}

// ---------------------------------------------------------------------------------------
// Sound thread

int32_t CSoundEngine::FindMusicSlot(const CSoundStream* stream) const
{
    // Null must not match, or an empty slot would be reported as holding it. A stream pushed twice
    // sits in two slots, and the lower one is returned.
    for (int32_t i = 0; i < kMusicStackSlots; ++i)
    {
        if (stream != nullptr && MusicStack[i] == stream)
            return i;
    }
    return -1;
}

// Replaces the current track. Whatever happens, a result is published, since the game thread may
// be waiting for it.
void CSoundEngine::MusicPlay(const char* file, bool startPaused, int32_t volume, bool looping,
                             bool useVolumeSetting, int32_t channel)
{
    if (!Initialised.load())
    {
        PublishMusicStart(false);
        ConsolePrint(COLOR_RED, "CSoundEngine:can't play music %s, sound not initialized", file);
        return;
    }
    // Compared without regard to case, so asking again for the current track does not start it
    // over.
    if (CurrentMusic != nullptr && strcasecmp(CurrentMusic->FileName, file) == 0)
    {
        ConsolePrint(COLOR_RED, "GSoundEngine: music %s is already playing", CurrentMusic->FileName);
        // It started when it was first played.
        PublishMusicStart(true, true);
        return;
    }
    // A track that no slot holds is freed before the new file is opened, so it is gone even if the
    // new one fails. A track held by a slot is paused only once the new stream exists, and plays
    // on after a failure.
    if (CurrentMusic != nullptr && FindMusicSlot(CurrentMusic) < 0)
        MusicStop();
    CSoundStream* stream = Device.CreateMusicStream(file);
    if (stream != nullptr)
    {
        stream->SettingsVolumeApplies = useVolumeSetting;
        stream->Volume = std::clamp(volume, 0, CSoundStream::kMaxVolume);
        stream->Channel = channel >= 0 && channel < CSoundDevice::kChannelCount ? channel : 0;
        stream->Loops = looping;
        stream->Restart();
        // Only the buffer is stopped for a paused start; the state is set to playing either way.
        if (startPaused)
            stream->StopBuffer();
        stream->State = CSoundStream::kStatePlaying;
        if (CurrentMusic != nullptr)
            music::Pause(CurrentMusic); // held by a slot: it waits there
        CurrentMusic = stream;
    }
    if (stream == nullptr)
        ConsolePrint(COLOR_RED, "CSoundEngine: can't play music %s, the file is missing or unreadable", file);
    PublishMusicStart(stream != nullptr);
    if (music::ReportOperations())
        ConsolePrint("CSoundEngine: music play %s", file);
}

// Frees the current track for good. Its pointers leave the stack and CurrentMusic before the
// delete, so neither is left pointing at freed memory.
void CSoundEngine::MusicStop()
{
    MusicPlaying.store(false);
    CSoundStream* stream = CurrentMusic;
    if (stream == nullptr)
        return;
    // The slots holding it go; the others close up in their order.
    int32_t kept = 0;
    // Closes the gaps in place: with A the current track, the slots A, B, A, C become B, C and two
    // empty ones. kept never runs ahead of i, so no slot is overwritten before it is read.
    for (int32_t i = 0; i < kMusicStackSlots; ++i)
    {
        if (MusicStack[i] != stream)
            MusicStack[kept++] = MusicStack[i];
    }
    for (int32_t i = kept; i < kMusicStackSlots; ++i)
        MusicStack[i] = nullptr;
    CurrentMusic = nullptr;
    stream->ReleaseBuffer();
    delete stream;
    if (music::ReportOperations())
        ConsolePrint("CSoundEngine: music stopped");
}

// Clearing the flag makes GetMusicStart answer pending while the music is paused; MusicResume sets
// it again without touching the start time.
void CSoundEngine::MusicPause()
{
    if (CurrentMusic == nullptr)
        return;
    MusicPlaying.store(false);
    music::Pause(CurrentMusic);
    if (music::ReportOperations())
        ConsolePrint("CSoundEngine: music paused");
}

void CSoundEngine::MusicResume()
{
    if (CurrentMusic == nullptr)
        return;
    music::Resume(CurrentMusic);
    if (music::ReportOperations())
        ConsolePrint("CSoundEngine: music resumed");
    MusicPlaying.store(true);
}

// Puts the current track into the lowest free slot and leaves it current and playing. When the
// stack is full nothing changes, and the track stays held by no slot, so the next play frees it.
void CSoundEngine::MusicPush()
{
    if (CurrentMusic == nullptr)
        return;
    for (CSoundStream*& slot : MusicStack)
    {
        if (slot == nullptr)
        {
            slot = CurrentMusic;
            return;
        }
    }
}

// Frees the current track, then continues the one in the highest occupied slot. With A and B in
// the stack and C playing, C is deleted, B resumes and its slot is emptied. MusicStop also clears
// the slots that hold the current track, so a track just pushed is not what a pop brings back.
void CSoundEngine::MusicPop()
{
    if (CurrentMusic != nullptr)
        MusicStop();
    for (int32_t i = kMusicStackSlots - 1; i >= 0; --i)
    {
        if (MusicStack[i] == nullptr)
            continue;
        CurrentMusic = MusicStack[i];
        MusicStack[i] = nullptr;
        music::Resume(CurrentMusic);
        return;
    }
}

// Makes the track in a slot current without taking it out of the slot, unlike MusicPop.
void CSoundEngine::MusicGoTo(int32_t slot, bool play, bool stopCurrent)
{
    CSoundStream* target = music::ValidSlot(slot) ? MusicStack[slot] : nullptr;
    // If the target is already sounding and the file being played has the same "-id" part as its
    // own name, the playback is not disturbed: its own file becomes the loop file, and play and
    // stopCurrent are ignored.
    if (target != nullptr && target == CurrentMusic && target->Buffer && target->Buffer->IsPlaying())
    {
        const char* own = music::IdPart(target->FileName);
        const char* current = music::IdPart(target->CurrentFileName);
        if (own != nullptr && current != nullptr && strcasecmp(own, current) == 0)
        {
            music::SetName(target->LoopFileName, target->FileName);
            return;
        }
    }
    if (CurrentMusic != nullptr && CurrentMusic != target)
    {
        if (FindMusicSlot(CurrentMusic) < 0)
        {
            // Held by no slot, the replaced track could never be reached again.
            CSoundStream* orphan = CurrentMusic;
            // Cleared before the delete, so the member does not point at a freed stream in
            // between.
            CurrentMusic = nullptr;
            orphan->ReleaseBuffer();
            delete orphan;
        }
        else if (stopCurrent)
        {
            // Without stopCurrent the old track plays on beside the new one; its slot still holds
            // it.
            music::Pause(CurrentMusic);
        }
    }
    else if (CurrentMusic != nullptr && stopCurrent)
    {
        // Here the target is the current track itself, stopped before it is continued or restarted
        // below.
        music::Pause(CurrentMusic);
    }
    // An empty slot or a number out of range gives null here, which ends the call with no current
    // music.
    CurrentMusic = target;
    if (CurrentMusic == nullptr)
        return;
    // With play the track goes on from where its buffer stopped; without it, the stream is stopped
    // and restarted.
    if (play)
    {
        music::Resume(CurrentMusic);
        return;
    }
    CurrentMusic->Stop();
    CurrentMusic->Restart();
}

// Drops the pointers without releasing or deleting a stream, so it suits only streams whose
// lifetime is handled elsewhere; MusicClear is the call that frees them.
void CSoundEngine::MusicForget()
{
    CurrentMusic = nullptr;
    for (CSoundStream*& slot : MusicStack)
        slot = nullptr;
}

void CSoundEngine::MusicClear()
{
    // Frees the current track and empties its slots first, so the loop meets only other streams.
    MusicStop();
    for (int32_t i = 0; i < kMusicStackSlots; ++i)
    {
        CSoundStream* stream = MusicStack[i];
        if (stream == nullptr)
            continue;
        // Empties each slot that holds this stream before it is deleted. With A, B, A the first
        // pass clears slots 0 and 2, so A is not deleted a second time at slot 2.
        for (int32_t j = i; j < kMusicStackSlots; ++j)
        {
            if (MusicStack[j] == stream)
                MusicStack[j] = nullptr;
        }
        stream->ReleaseBuffer();
        delete stream;
    }
}

void CSoundEngine::MusicActivationFadeIn()
{
    if (CurrentMusic == nullptr)
        return;
    // Kept before the track is silenced, as it becomes the target that the two-second fade climbs
    // back to.
    const int32_t volume = CurrentMusic->Volume;
    CurrentMusic->SetVolume(0);
    CurrentMusic->FadeStartTime = music::UniversalSeconds();
    CurrentMusic->FadeEndTime = CurrentMusic->FadeStartTime + 2.0f;
    CurrentMusic->FadeTarget = std::clamp(volume, 0, CSoundStream::kMaxVolume);
    CurrentMusic->FadeStartVolume = CurrentMusic->Volume;
    CurrentMusic->FadeRunning = true;
}

void CSoundEngine::FinishMusicStreams()
{
    // One place for each slot and one for the current track, the most streams there can be. The
    // current track is often in a slot as well, and the list keeps Finish from running twice on
    // it.
    CSoundStream* done[kMusicStackSlots + 1] = {};
    int32_t count = 0;
    auto finish = [&](CSoundStream* stream)
    {
        if (stream == nullptr || std::find(done, done + count, stream) != done + count)
            return;
        done[count++] = stream;
        stream->Finish();
    };
    for (CSoundStream* stream : MusicStack)
        finish(stream);
    finish(CurrentMusic);
}

// Sums over the streams that exist now, each counted once even if it is both current and in slots.
// Since a deleted stream takes its count with it, the total can go down.
uint32_t CSoundEngine::GetMusicUnderruns() const
{
    uint32_t total = 0;
    const CSoundStream* counted[kMusicStackSlots + 1] = {};
    int32_t count = 0;
    auto add = [&](const CSoundStream* stream)
    {
        if (stream == nullptr || std::find(counted, counted + count, stream) != counted + count)
            return;
        counted[count++] = stream;
        if (stream->Buffer)
            total += stream->Buffer->GetUnderruns();
    };
    for (const CSoundStream* stream : MusicStack)
        add(stream);
    add(CurrentMusic);
    return total;
}

// Runs on the sound thread. Each case must read its values in the order the game thread's method
// added them. They go into locals first because C++ does not fix the order in which call arguments
// are evaluated.
void CSoundEngine::HandleMusicMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case SOUND_MESSAGE_MUSIC_PLAY:
    {
        const char* file = message.ReadText();
        const bool startPaused = message.ReadByte() != 0;
        const int32_t volume = message.ReadInt();
        const bool looping = message.ReadByte() != 0;
        const bool useVolumeSetting = message.ReadByte() != 0;
        const int32_t channel = message.ReadInt();
        MusicPlay(file, startPaused, volume, looping, useVolumeSetting, channel);
        break;
    }
    case SOUND_MESSAGE_MUSIC_STOP:
        MusicStop();
        break;
    case SOUND_MESSAGE_MUSIC_PAUSE:
        MusicPause();
        break;
    case SOUND_MESSAGE_MUSIC_RESUME:
        MusicResume();
        break;
    case SOUND_MESSAGE_MUSIC_SET_VOLUME:
    {
        const int32_t volume = message.ReadInt();
        if (CurrentMusic != nullptr)
            CurrentMusic->SetVolume(volume);
        break;
    }
    case SOUND_MESSAGE_MUSIC_FADE_VOLUME:
    {
        const int32_t volume = message.ReadInt();
        const float time = message.ReadFloat();
        if (CurrentMusic != nullptr)
        {
            // Starts the fade from the present volume, so a new request takes over from a running
            // fade without a jump. At second 100 with a time of 2 it ends at 102.
            CurrentMusic->FadeStartTime = music::UniversalSeconds();
            CurrentMusic->FadeEndTime = CurrentMusic->FadeStartTime + time;
            CurrentMusic->FadeTarget = std::clamp(volume, 0, CSoundStream::kMaxVolume);
            CurrentMusic->FadeStartVolume = CurrentMusic->Volume;
            CurrentMusic->FadeRunning = true;
        }
        break;
    }
    case SOUND_MESSAGE_MUSIC_PUSH:
        MusicPush();
        break;
    case SOUND_MESSAGE_MUSIC_POP:
        MusicPop();
        break;
    case SOUND_MESSAGE_MUSIC_GO_TO:
    {
        const int32_t slot = message.ReadInt();
        const bool play = message.ReadByte() != 0;
        const bool stopCurrent = message.ReadByte() != 0;
        MusicGoTo(slot, play, stopCurrent);
        break;
    }
    case SOUND_MESSAGE_MUSIC_CLEAR:
        MusicClear();
        break;
    case SOUND_MESSAGE_MUSIC_SET_FILE:
    case SOUND_MESSAGE_MUSIC_SET_LOOP_FILE:
    {
        const int32_t slot = message.ReadInt();
        const char* file = message.ReadText();
        // A slot without a track has no names to set, so the request is dropped.
        if (!music::ValidSlot(slot) || MusicStack[slot] == nullptr)
            break;
        // Setting the file changes both names, so that the new file also loops; setting the loop
        // file changes only the second.
        if (code == SOUND_MESSAGE_MUSIC_SET_FILE)
            music::SetName(MusicStack[slot]->FileName, file);
        music::SetName(MusicStack[slot]->LoopFileName, file);
        break;
    }
    case SOUND_MESSAGE_ACTIVATE_APPLICATION:
        MusicActivationFadeIn();
        break;
    default:
        break;
    }
}
