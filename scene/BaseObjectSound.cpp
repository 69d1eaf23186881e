// CBaseObject: the object's sound emitter and the wave and speech requests made on it.
// The sound thread does the playing; the object only forms file names and posts.
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/SceneSoundStub.h"
#include "sound/SoundEngine.h"

#include <cstdio>

namespace BaseObjectSound
{
// Room for a file name the sound engine takes and a terminator; a formatted name that
// does not fit is refused instead of being cut to another file's name.
constexpr size_t kFileNameBuffer = 260;

// snprintf returns the length the whole name needs, so a result below the buffer size proves that
// nothing was cut. With the 260-byte buffer a name of 255 characters plus ".wav" fits (259), one
// of 256 does not. A null name is formatted as an empty one.
bool FormatFileName(char (&buffer)[kFileNameBuffer], const char* name, const char* extension)
{
    const int written = std::snprintf(buffer, sizeof(buffer), "%s.%s", name ? name : "", extension);
    return written >= 0 && static_cast<size_t>(written) < sizeof(buffer);
}

// The file name is formed before the emitter is asked for, so a refused name returns -1 without
// creating one. The engine takes flag ahead of twoDimensional, the reverse of the order here.
int32_t Play(CBaseObject& object, const char* waveName, bool twoDimensional, bool flag, float first,
             float second, bool flag2, int32_t value)
{
    char file[kFileNameBuffer];
    if (!FormatFileName(file, waveName, "wav"))
    {
        ConsolePrint(COLOR_RED, "PlayWave: wave name too long on %s", object.Name);
        return -1;
    }
    CSoundStub* stub = object.GetSoundStub();
    return ObjectSoundEngine().PlayWave(stub, file, flag, twoDimensional, first, second, flag2, value);
}
} // namespace BaseObjectSound

// The emitter is made on first use, registered with the engine once and reused from then on. The
// stop, fade, volume and frequency calls below test soundStub directly instead, so that they never
// create an emitter just to find nothing playing on it.
CSceneSoundStub* CBaseObject::GetSoundStub()
{
    if (soundStub)
        return soundStub;
    CSceneSoundStub* stub = MakeSceneSoundStub(this);
    soundStub = stub;
    ObjectSoundEngine().AddStub(stub);
    return stub;
}

int32_t CBaseObject::PlayWave(const char* waveName, bool flag, float first, float second, bool flag2,
                              int32_t value)
{
    return BaseObjectSound::Play(*this, waveName, false, flag, first, second, flag2, value);
}

int32_t CBaseObject::Play2D(const char* waveName, bool flag, float first, float second, bool flag2,
                            int32_t value)
{
    return BaseObjectSound::Play(*this, waveName, true, flag, first, second, flag2, value);
}

void CBaseObject::PlaySpeech(const char* speechName, bool option, int32_t channel)
{
    char file[BaseObjectSound::kFileNameBuffer];
    if (!BaseObjectSound::FormatFileName(file, speechName, "ogg"))
    {
        ConsolePrint(COLOR_RED, "PlaySpeech: speech name too long on %s", Name);
        return;
    }
    CSoundStub* stub = GetSoundStub();
    // The reference is added before the request is posted, because the engine is given the address
    // of PendingSpeech inside this stub.
    stub->AddSpeechReference();
    // A negative channel asks for the template's default; without a template the negative value
    // goes to the engine as it is.
    if (channel < 0 && objectTemplate)
        channel = objectTemplate->Default_speech_audio_channel;
    ObjectSoundEngine().PlaySpeech(file, &stub->PendingSpeech, stub, option, CSoundEngine::kMaxSpeechVolume,
                                   1, channel);
}

void CBaseObject::StopSpeech()
{
    if (soundStub)
        ObjectSoundEngine().StopSpeech(soundStub);
}

bool CBaseObject::IsSpeechPlaying() const
{
    return soundStub != nullptr && soundStub->IsSpeechPlaying();
}

void CBaseObject::StopWaves(int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().StopStubWaves(soundStub, soundId);
}

void CBaseObject::FadeWaves(float volume, float fadeTime, int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().FadeStubWaves(soundStub, soundId, volume, fadeTime);
}

void CBaseObject::SetWaveFrequency(int32_t frequency, float time, int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().SetStubWavesFrequency(soundStub, soundId, frequency, time);
}

void CBaseObject::StoreWavesVolume(int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().StoreStubWavesVolume(soundStub, soundId);
}

void CBaseObject::RestoreWavesVolume(float fadeTime, int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().RestoreStubWavesVolume(soundStub, soundId, fadeTime);
}

void CBaseObject::SetWaveLoopingMode(bool looping, int32_t soundId)
{
    if (soundStub)
        ObjectSoundEngine().SetStubWavesLooping(soundStub, soundId, looping);
}

// A value that is zero, negative or NaN leaves its setting as it was, so one of the two can be
// changed alone. The emitter is created even if neither value is used.
void CBaseObject::SetSoundRange(float first, float second)
{
    CSoundStub* stub = GetSoundStub();
    if (first > 0.0f)
        stub->Range.store(first);
    if (second > 0.0f)
        stub->SmallRangePercent.store(second);
}

// True means the object has no emitter after the call, also when it had none before; false means
// sources are still active and the emitter stays.
bool CBaseObject::DeleteSoundStubIfIdle()
{
    if (soundStub == nullptr)
        return true;
    if (soundStub->HasActiveSources())
        return false;
    CSoundStub* stub = soundStub;
    // The member is cleared before the stub is given up, so the object keeps no pointer to it and
    // the next GetSoundStub makes a new one.
    soundStub = nullptr;
    ObjectSoundEngine().RemoveStub(stub);
    return true;
}
