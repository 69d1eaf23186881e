// CSoundEngine: the emitters of scene objects and the requests made on them. The game
// thread posts; the sound thread owns what plays and frees removed emitters.
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundOutput.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSceneHost.h"
#include "sound/SoundSource.h"
#include "sound/SoundStream.h"
#include "sound/SoundStub.h"

#include <algorithm>

#include <cstring>

namespace soundstubs
{
// Turns game-side calls about emitters into thread messages and carries them out on the sound
// thread. A public call checks its arguments, packs them in a fixed order and posts;
// HandleStubMessage reads them back in that same order and calls the device, StartWave,
// StartSpeech or the sources on the stub. Packing and reading have to change together, since the
// arguments are read one after another. Waves are steered later by the play id that PlayWave
// returns and StartWave stores in the duplicate's SoundId.
CSoundEngine* gObjectEngine = nullptr;
} // namespace soundstubs

// Linear congruential generator that returns bits 16 to 30 of its state, so 0 to 32767. From state
// 1 the first step gives 2745024, and 2745024 >> 16 is 41. Each thread has its own state and
// starts the same sequence.
int32_t SoundRandom()
{
    static thread_local uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

CSoundEngine& ObjectSoundEngine()
{
    return soundstubs::gObjectEngine ? *soundstubs::gObjectEngine : gSoundEngine;
}

// Passing null brings ObjectSoundEngine back to gSoundEngine. The engine is only pointed to, so it
// must outlive its use here.
void SetObjectSoundEngine(CSoundEngine* engine)
{
    soundstubs::gObjectEngine = engine;
}

void CSoundEngine::AddStub(CSoundStub* stub)
{
    if (stub == nullptr)
        return;
    if (const ISoundSceneHost* host = GetSoundSceneHost())
        host->AddStub(stub);
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_ADD_STUB);
    PostChecked(message, message.AddPointer(stub));
}

void CSoundEngine::RemoveStub(CSoundStub* stub)
{
    if (stub == nullptr)
        return;
    // From here on the owner may go while the stub lives on until its message is handled, so the
    // pointer is dropped before anything is posted.
    stub->ClearOwner();
    if (const ISoundSceneHost* host = GetSoundSceneHost())
        host->RemoveStub(stub);
    // Requests for the emitter may still wait in the queue; the thread frees it after them.
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_REMOVE_STUB);
    // When the message can't be posted, no thread will take the stub over, so it is freed here.
    // Either way the caller must not use the pointer after this call.
    if (!PostChecked(message, message.AddPointer(stub)))
        delete stub;
}

// Returns the id for later steering calls, or -1 when nothing was posted. An id only says that the
// request went out: a wave that can't be loaded or duplicated ends later in StartWave, and the
// caller isn't told.
int32_t CSoundEngine::PlayWave(CSoundStub* stub, const char* fileName, bool looping, bool twoDimensional,
                               float volume, float frequencyRandomiser, bool followsTimeScale,
                               int32_t channel)
{
    if (fileName == nullptr || std::strlen(fileName) > kMaxSoundFileName)
        return -1;
    if (!Initialised.load() || !IsRunning())
        return -1;
    // Drawn on the calling thread so that the caller has the id at once, before the sound thread
    // has made a source.
    const int32_t playId = m_nextPlayId.fetch_add(1);
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_PLAY_WAVE);
    bool fits = message.AddPointer(stub);
    // The Add call stands left of &&, so it runs even after an earlier one failed, while fits
    // stays false once it has become false.
    fits = message.AddText(fileName) && fits;
    fits = message.AddByte(looping ? 1 : 0) && fits;
    fits = message.AddByte(twoDimensional ? 1 : 0) && fits;
    fits = message.AddFloat(volume) && fits;
    fits = message.AddFloat(frequencyRandomiser) && fits;
    fits = message.AddByte(followsTimeScale ? 1 : 0) && fits;
    fits = message.AddInt(channel) && fits;
    fits = message.AddInt(playId) && fits;
    return PostChecked(message, fits) ? playId : -1;
}

// The caller has already raised pendingSpeech, and this call takes over the duty to lower it: it
// passes to the sound thread with a posted message, or is met at the end of this method when
// nothing was posted.
void CSoundEngine::PlaySpeech(const char* fileName, std::atomic<int32_t>* pendingSpeech, CSoundStub* stub,
                              bool positional, int32_t volume, int32_t followsTimeScale, int32_t channel)
{
    // Names of 260 characters or more do not fit a stream's name fields.
    const bool nameFits = fileName != nullptr && std::strlen(fileName) < CSoundStream::kNameSize;
    if (fileName != nullptr && !nameFits)
        ConsolePrint(COLOR_RED, "CSoundEngine: speech name too long (%d characters): %.40s...",
                     static_cast<int>(std::strlen(fileName)), fileName);
    if (channel < 0 || channel >= CSoundDevice::kChannelCount)
        channel = 0;
    bool posted = false;
    if (nameFits && Initialised.load() && IsRunning())
    {
        CThreadMessage message;
        message.SetCode(SOUND_MESSAGE_PLAY_SPEECH);
        bool fits = message.AddText(fileName);
        fits = message.AddPointer(pendingSpeech) && fits;
        fits = message.AddPointer(stub) && fits;
        fits = message.AddByte(positional ? 1 : 0) && fits;
        fits = message.AddInt(volume) && fits;
        fits = message.AddByte(followsTimeScale != 0 ? 1 : 0) && fits;
        fits = message.AddInt(channel) && fits;
        posted = PostChecked(message, fits);
    }
    // No stream will start, so the reference the caller took must go again.
    if (!posted)
        LowerSpeechReference(pendingSpeech);
}

void CSoundEngine::StartSpeech(const char* file, std::atomic<int32_t>* pendingSpeech, CSoundStub* stub,
                               bool positional, int32_t volume, bool followsTimeScale, int32_t channel)
{
    // Positional speech needs both the request and the speaker's template to ask for it; without a
    // template the line plays flat.
    streamstub::Hearing hearing;
    if (!streamstub::GetHearing(stub, &hearing) || !hearing.Speech3D)
        positional = false;
    CSpeechStream* stream =
        Initialised.load() ? Device.CreateSpeechStream(file, positional, followsTimeScale) : nullptr;
    if (stream == nullptr)
    {
        // Missing file, not Ogg Vorbis, or no device: the request ends here.
        LowerSpeechReference(pendingSpeech);
        return;
    }
    stream->Stub = stub;
    // From here the stream holds the reference and gives it back when it stops or ends. The
    // failure path above had to lower it itself.
    stream->SpeechReference = pendingSpeech;
    stream->ResetMeter();
    stream->Loops = false;
    stream->Channel = channel >= 0 && channel < CSoundDevice::kChannelCount ? channel : 0;
    // Set before Restart, so playback begins with it. A request of 100 becomes 63 and one of -5
    // becomes 0.
    stream->Volume = std::clamp(volume, 0, CSoundStream::kMaxVolume);
    stream->Restart();
    // Sends volume and placement now, so the start of the line doesn't wait for the next pass.
    stream->Update();
}

void CSoundEngine::PostStubRequest(CThreadMessage& message, int32_t code, CSoundStub* stub, int32_t soundId)
{
    // The sound id is the last argument of every stub request; callers add theirs in between.
    (void)soundId;
    // The stub goes in first because HandleStubMessage reads it ahead of its switch; the caller
    // then adds the values and, last, the sound id.
    message.SetCode(code);
    message.AddPointer(stub);
}

void CSoundEngine::StopSpeech(CSoundStub* stub)
{
    if (!Initialised.load())
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_STOP_SPEECH);
    PostChecked(message, message.AddPointer(stub));
}

void CSoundEngine::StopStubWaves(CSoundStub* stub, int32_t soundId)
{
    if (stub == nullptr || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_STOP_STUB_WAVES, stub, soundId);
    PostChecked(message, message.AddInt(soundId));
}

void CSoundEngine::FadeStubWaves(CSoundStub* stub, int32_t soundId, float volume, float fadeTime)
{
    if (stub == nullptr || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_FADE_STUB_WAVES, stub, soundId);
    bool fits = message.AddFloat(volume);
    fits = message.AddFloat(fadeTime) && fits;
    PostChecked(message, message.AddInt(soundId) && fits);
}

void CSoundEngine::SetStubWavesFrequency(CSoundStub* stub, int32_t soundId, int32_t frequency, float time)
{
    // Frequencies of 100 or less are dropped here without a message, so the waves keep the one
    // they have.
    if (stub == nullptr || frequency <= 100 || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY, stub, soundId);
    bool fits = message.AddInt(frequency);
    fits = message.AddFloat(time) && fits;
    PostChecked(message, message.AddInt(soundId) && fits);
}

void CSoundEngine::StoreStubWavesVolume(CSoundStub* stub, int32_t soundId)
{
    if (stub == nullptr || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME, stub, soundId);
    PostChecked(message, message.AddInt(soundId));
}

void CSoundEngine::RestoreStubWavesVolume(CSoundStub* stub, int32_t soundId, float fadeTime)
{
    if (stub == nullptr || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME, stub, soundId);
    bool fits = message.AddFloat(fadeTime);
    PostChecked(message, message.AddInt(soundId) && fits);
}

void CSoundEngine::SetStubWavesLooping(CSoundStub* stub, int32_t soundId, bool looping)
{
    if (stub == nullptr || !Initialised.load())
        return;
    CThreadMessage message;
    PostStubRequest(message, SOUND_MESSAGE_SET_STUB_WAVES_LOOPING, stub, soundId);
    bool fits = message.AddByte(looping ? 1 : 0);
    PostChecked(message, message.AddInt(soundId) && fits);
}

// --- Waves on stubs -------------------------------------------------------------------

void CSoundEngine::StartWave(CSoundStub* stub, const CGameTime& time, int32_t wave, bool looping, bool is3D,
                             float volume, float frequencyRandomiser, bool followsTimeScale, int32_t channel,
                             int32_t playId)
{
    (void)time;
    // Loads a wave that was not loaded yet. An index out of range, such as -1, passes through
    // unchanged and is caught by the check below.
    LoadWave(wave);
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (wave < 0 || wave >= GetWaveCount())
        return;
    WaveEntry& entry = Waves[static_cast<size_t>(wave)];
    // LoadWave doesn't return success or failure, so the state tells whether there is a sample to
    // duplicate.
    if (entry.State != WaveEntry::kLoaded || entry.Source == nullptr)
        return;
    // Only logged: the wave is still started, without position or range from a stub.
    if (is3D && stub == nullptr)
        ConsolePrint(COLOR_RED, "3D sound played w/o a stub: %s", entry.Source->Name.c_str());
    CSoundSource* duplicate = nullptr;
    // The table's source stays the original; each playback gets a duplicate with its own volume,
    // frequency and id.
    Device.DuplicateSource(entry.Source, &duplicate);
    if (duplicate == nullptr)
        return;
    if (stub)
    {
        // Placement is given before Start, so the sound begins at the stub's position. AddSource
        // also puts the duplicate on the list where the steering requests look for it.
        const CVector3 at = stub->GetPosition();
        duplicate->SetPosition(Vector(at.x, at.y, at.z, 1.0f));
        duplicate->MaxDistance = stub->Range.load();
        duplicate->MinDistancePercent = stub->SmallRangePercent.load();
        stub->AddSource(duplicate);
    }
    duplicate->Volume = volume;
    // Stays 0 without a buffer, which skips the frequency work below.
    int32_t frequency = 0;
    if (platform::SoundBuffer* buffer = duplicate->GetBuffer())
        frequency = std::max(0, buffer->GetFrequency());
    const float timeScale = followsTimeScale ? Device.FrequencyScale : 1.0f;
    if ((frequencyRandomiser != 0.0f || timeScale != 1.0f) && frequency != 0)
    {
        const int32_t r = SoundRandom();
        // Maps r from 0..32767 to a factor between 1 - randomiser and 1 + randomiser. With a
        // randomiser of 0.1 and a frequency of 22050, r = 0 gives about 19845 and r = 32767 about
        // 24255. With a randomiser of 0 the factor is 1 and only the time scale acts.
        frequency = static_cast<int32_t>(
            ((static_cast<float>(r) * (1.0f / 32767.0f) - 0.5f) * frequencyRandomiser * 2.0f + 1.0f) *
            static_cast<float>(frequency));
        // The source keeps the frequency without the time scale and only the buffer gets the
        // scaled one: at 22050 and a scale of 0.5 the source holds 22050 and the buffer 11025.
        duplicate->Frequency = frequency;
        if (platform::SoundBuffer* buffer = duplicate->GetBuffer())
            buffer->SetFrequency(static_cast<int>(static_cast<float>(frequency) * timeScale));
    }
    duplicate->FollowsTimeScale = followsTimeScale;
    duplicate->Channel = channel < 0 || channel >= CSoundDevice::kChannelCount ? 0 : channel;
    duplicate->SoundId = playId;
    duplicate->EnvironmentStub = stub;
    duplicate->Start(looping ? SOUND_PLAY_LOOPING : SOUND_PLAY_ONCE);
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Report_all_played_sounds)
        ConsolePrint(COLOR_GREEN, "Play wave: %s, vol: %f -> %f", duplicate->Name.c_str(),
                     static_cast<double>(volume), static_cast<double>(duplicate->LastVolumeSent));
}

void CSoundEngine::HandleStubMessage(int32_t code, CThreadMessage& message)
{
    // --- Speech requests --------------------------------------------------------------------
    if (code == SOUND_MESSAGE_PLAY_SPEECH)
    {
        // Speech requests carry the file name first and the stub third, so they can't share the
        // pointer read that the other requests start with.
        const char* file = message.ReadText();
        auto* pendingSpeech = static_cast<std::atomic<int32_t>*>(message.ReadPointer());
        auto* speaker = static_cast<CSoundStub*>(message.ReadPointer());
        const bool positional = message.ReadByte() != 0;
        const int32_t volume = message.ReadInt();
        const bool follows = message.ReadByte() != 0;
        const int32_t channel = message.ReadInt();
        StartSpeech(file, pendingSpeech, speaker, positional, volume, follows, channel);
        return;
    }
    if (code == SOUND_MESSAGE_SET_SPEECH_VOLUME)
    {
        const int32_t volume = message.ReadInt();
        const float time = message.ReadFloat();
        // Here the stub comes after the values, so this request too is handled before the common
        // read of the pointer.
        auto* speaker = static_cast<CSoundStub*>(message.ReadPointer());
        Device.FadeSpeechStreams(volume, time, speaker);
        return;
    }
    // --- end Speech requests
    CSoundStub* stub = static_cast<CSoundStub*>(message.ReadPointer());
    // PLAY_WAVE and STOP_SPEECH can arrive with a null stub, so they are handled ahead of the null
    // check further down.
    switch (code)
    {
    case SOUND_MESSAGE_ADD_STUB:
        Device.AddStub(stub);
        return;
    case SOUND_MESSAGE_REMOVE_STUB:
        Device.RemoveStub(stub);
        return;
    case SOUND_MESSAGE_STOP_SPEECH:
        Device.StopSpeechStreams(stub);
        return;
    case SOUND_MESSAGE_PLAY_WAVE:
    {
        const char* name = message.ReadText();
        const bool looping = message.ReadByte() != 0;
        const bool twoDimensional = message.ReadByte() != 0;
        const float volume = message.ReadFloat();
        const float randomiser = message.ReadFloat();
        const bool follows = message.ReadByte() != 0;
        const int32_t channel = message.ReadInt();
        const int32_t playId = message.ReadInt();
        // Name and flag together pick the wave, since the same file can be in the table once as 2D
        // and once as 3D. The request carries a 2D flag and the table a 3D one, hence the
        // inversion.
        const int32_t wave = FindWave(name, !twoDimensional);
        StartWave(stub, EngineTime(), wave, looping, !twoDimensional, volume, randomiser, follows, channel,
                  playId);
        return;
    }
    default:
        break;
    }
    if (stub == nullptr)
        return;
    // The steering requests: arguments, then the sound id last.
    float value1 = 0.0f;
    float value2 = 0.0f;
    int32_t number = 0;
    // Reads just the values that lie between the stub and the sound id. A new request has to read
    // here what its sender adds, or soundId below would be taken from the wrong argument.
    switch (code)
    {
    case SOUND_MESSAGE_FADE_STUB_WAVES:
        value1 = message.ReadFloat();
        value2 = message.ReadFloat();
        break;
    case SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME:
        value1 = message.ReadFloat();
        break;
    case SOUND_MESSAGE_SET_STUB_WAVES_LOOPING:
        number = message.ReadByte();
        break;
    case SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY:
        number = message.ReadInt();
        value1 = message.ReadFloat();
        break;
    default:
        break;
    }
    const int32_t soundId = message.ReadInt();
    for (CSoundSource* source = stub->Sources; source;)
    {
        // Taken before the action, because a stop releases the source and its links can't be
        // followed afterwards.
        CSoundSource* next = source->StubNext;
        // A negative id selects every source on the stub. With ids 4, 5 and 5 on the list, soundId
        // 5 reaches the last two and -1 all three.
        if (soundId < 0 || source->SoundId == soundId)
        {
            switch (code)
            {
            case SOUND_MESSAGE_STOP_STUB_WAVES:
                Device.ReleaseSource(source);
                break;
            case SOUND_MESSAGE_FADE_STUB_WAVES:
                source->FadeVolume(value1, value2);
                break;
            case SOUND_MESSAGE_STORE_STUB_WAVES_VOLUME:
                source->StoreVolume();
                break;
            case SOUND_MESSAGE_RESTORE_STUB_WAVES_VOLUME:
                source->RestoreVolume(value1);
                break;
            case SOUND_MESSAGE_SET_STUB_WAVES_LOOPING:
                source->SetLooping(number != 0);
                break;
            case SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY:
                source->SetFrequency(number, value1);
                break;
            default:
                break;
            }
        }
        source = next;
    }
}
