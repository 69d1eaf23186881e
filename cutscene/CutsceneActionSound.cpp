// The sound action: its emitter, file length and archive record, its chunks, and the
// envelope played as a chain of fades.
#include "cutscene/CutsceneActionSound.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAudio.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/Camera.h"
#include "schemas/SchemaBuilder.h"
#include "sound/OggDecoder.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The position in the list is the value of Sound_Mode: 0 is "2D" and 1 is "3D". Null ends the
// list.
const char* const kSoundModeNames[] = {"2D", "3D", nullptr};
// Half the edge of the box a 3D sound shows in the editor.
constexpr float kBoxHalfSize = 5.0f;
// Differences in seconds up to this size count as rounding and do not cause the length to be set
// again.
constexpr float kSoundLengthTolerance = 1e-6f;
// A fade chain that fell this far behind the envelope (a late frame) is set right at once.
constexpr float kEnvelopeVolumeTolerance = 0.05f;
} // namespace

CCutsceneActionSound::CCutsceneActionSound(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    // Two equal keys make the envelope a flat factor of 1, so a new sound plays at Volume
    // throughout.
    Envelope.Append(CurveKey{0.0f, 1.0f, 0});
    Envelope.Append(CurveKey{0.0f, 1.0f, 0});
    Stub = new CSoundStub();
    // The engine knows the stub from here until the destructor calls RemoveStub, so the two calls
    // must stay paired.
    ObjectSoundEngine().AddStub(Stub);
}

CCutsceneActionSound::~CCutsceneActionSound()
{
    CSoundEngine& engine = ObjectSoundEngine();
    engine.RemoveStub(Stub);
    Stub = nullptr;
    // -1 would mark every wave of the table: an action that registered none marks none.
    if (WaveIndex >= 0)
        engine.MarkWaveUnused(WaveIndex);
    CTextProperty::FreeText(sound_file);
}

const CPropertyList* CCutsceneActionSound::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionSound);
}

const char* CCutsceneActionSound::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Sound");
    return name;
}

const char* CCutsceneActionSound::GetDisplayName() const
{
    return FormatActionText(m_displayName, "Sound [%s] %s", HasName(sound_file) ? sound_file : "?",
                            Sound_Mode != 0 ? "3D" : "2D");
}

void CCutsceneActionSound::GetBoundingBox(CBoundingBox& box) const
{
    // A 2D sound has no place in the scene and takes the base box.
    if (Sound_Mode == 0)
    {
        CCutsceneAction::GetBoundingBox(box);
        return;
    }
    // With Position.x at 10 the box reaches from 5 to 15 along x.
    const CVector3 half(kBoxHalfSize, kBoxHalfSize, kBoxHalfSize);
    box.Set(Position - half, Position + half);
}

void CCutsceneActionSound::ResolveTargets()
{
    // The duration is filled by MeasureFile, so Preload or UpdateProperties has to run first for
    // the action to become ready.
    Ready = SoundDuration > 0.0f ? 1 : 0;
}

CCutsceneAction* CCutsceneActionSound::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The copy keeps the stub its own constructor made; sharing one would have both destructors
    // remove it.
    auto* copy = dynamic_cast<CCutsceneActionSound*>(target);
    if (copy == nullptr)
        return target;
    CTextProperty::AssignText(copy->sound_file, sound_file);
    copy->Sound_Mode = Sound_Mode;
    copy->Position = Position;
    copy->Loop = Loop;
    copy->WorkingRange = WorkingRange;
    copy->SmallWorkingRange = SmallWorkingRange;
    copy->Volume = Volume;
    return copy;
}

int32_t CCutsceneActionSound::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.SerializeHeapString("SouF", &sound_file);
    saver.Process(ChunkSaver::OP_WHOLE, "SouM", 4, &Sound_Mode);
    saver.Process(ChunkSaver::OP_WHOLE, "SouP", 12, &Position);
    saver.Process(ChunkSaver::OP_WHOLE, "SouL", 4, &Loop);
    saver.Process(ChunkSaver::OP_WHOLE, "SouR", 4, &WorkingRange);
    saver.Process(ChunkSaver::OP_WHOLE, "Sour", 4, &SmallWorkingRange);
    saver.Process(ChunkSaver::OP_WHOLE, "SouV", 4, &Volume);
    const char* error = nullptr;
    // A curve that fails is the one case reported as an error here; the chunks before it have
    // already been processed by then.
    if (!SerializeKeyCurve(Envelope, saver, error))
    {
        SetSerializeError(error);
        return -1;
    }
    return 0;
}

const char* CCutsceneActionSound::PlaceFromEditor(CCamera* camera)
{
    // Without a camera Position stays as it was, and the call still counts as a success.
    if (camera != nullptr)
    {
        const Vector& pivot = camera->GetCamPosition();
        Position = CVector3(pivot.x, pivot.y, pivot.z);
    }
    return nullptr;
}

// Zero stands for an unknown duration. It is set first, so every early return leaves the action
// without a length taken from an earlier file.
void CCutsceneActionSound::MeasureFile()
{
    SoundDuration = 0.0f;
    if (!HasName(sound_file))
        return;
    std::string found;
    if (!FindSoundFile(sound_file, found))
    {
        ConsolePrint(COLOR_RED, "Sound: can't find sound file %s", sound_file);
        return;
    }
    // Ogg files are measured by the decoder and register no wave; for other files RegisterWave
    // also fills WaveIndex, which the destructor uses.
    if (HasOggExtension(sound_file))
        SoundDuration = GetOggDuration(sound_file);
    // The engine answers false while it does not run: nothing is known then, and nothing
    // is wrong with the file.
    else if (!ObjectSoundEngine().RegisterWave(sound_file, Sound_Mode != 0, &WaveIndex, &SoundDuration))
        return;
    // Written as a negation so that a duration that is not a number is caught along with zero and
    // negative ones.
    if (!(SoundDuration > 0.0f))
    {
        SoundDuration = 0.0f;
        ConsolePrint(COLOR_RED, "Sound: can't read sound file %s", sound_file);
    }
}

void CCutsceneActionSound::Preload()
{
    MeasureFile();
    // A looping sound keeps the length it was given, since it can run longer than its file.
    if (Loop == 0)
        SetLengthAndSaved(SoundDuration);
}

void CCutsceneActionSound::RegisterUsedFiles()
{
    std::string found;
    // The path that was found is recorded, not the name typed in; a file that is missing leaves no
    // record.
    if (HasName(sound_file) && FindSoundFile(sound_file, found))
        gFileSystem.RecordFileUse(found.c_str(), false, nullptr, kSoundsMount);
}

void CCutsceneActionSound::OnTimingChanged(int32_t)
{
    FitCurveToLength(0, Length, false);
}

void CCutsceneActionSound::UpdateProperties()
{
    const char* name = sound_file != nullptr ? sound_file : "";
    // The comparison and the stored copy use the same limit. Otherwise a longer name would look
    // changed at every call and be measured and played again.
    if (std::strncmp(name, m_seenFile.c_str(), kMaxRememberedName) != 0)
    {
        // The name is remembered before measuring, so a missing file is reported once per change
        // and not at every update.
        m_seenFile.assign(name, std::min(std::strlen(name), kMaxRememberedName));
        MeasureFile();
        if (Loop == 0)
            SetLengthAndSaved(SoundDuration);
        // Plays the newly chosen file once as a preview: unlooped, in 2D and at volume 1, whatever
        // the action's own settings are.
        if (HasName(sound_file))
            ObjectSoundEngine().PlayWave(Stub, sound_file, false, true, 1.0f, 0.0f, true, -1);
    }
    // For a file of 3.2 seconds, a sound that does not loop is always brought to 3.2; a looping
    // one with Length 10 keeps 10 and takes 3.2 only when its Length is 0. An unknown duration
    // changes nothing.
    if ((Loop == 0 || Length == 0.0f) && SoundDuration > 0.0f &&
        std::fabs(Length - SoundDuration) > kSoundLengthTolerance)
        SetLengthAndSaved(SoundDuration);
    Volume = ClampVolume(Volume);
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionSound::Begin(bool alreadyOver)
{
    // A negative PlayId means nothing is playing, so after the early return below Update and
    // Finish have nothing to do.
    PlayId = -1;
    CurrentKey = 0;
    if (alreadyOver || !HasName(sound_file) || Cutscene == nullptr || !Cutscene->SoundsEnabled)
        return;
    if (Sound_Mode != 0)
    {
        // The stub is placed before PlayWave, so the wave starts with the right position and
        // ranges.
        Stub->SetPosition(Position);
        Stub->Range.store(WorkingRange);
        Stub->SmallRangePercent.store(SmallWorkingRange);
    }
    // A first key of 0.5 with Volume 0.8 starts the wave at 0.4; an envelope without keys counts
    // as 1.
    const float first = Envelope.GetCount() > 0 ? Envelope[0].Value : 1.0f;
    PlayId = ObjectSoundEngine().PlayWave(Stub, sound_file, Loop != 0, Sound_Mode == 0,
                                          ClampVolume(first * Volume), 0.0f, true, -1);
}

void CCutsceneActionSound::Update(float time)
{
    if (PlayId < 0)
        return;
    CSoundEngine& engine = ObjectSoundEngine();
    if (Cutscene != nullptr && Cutscene->GetSkipFactor() > 0.0f)
    {
        // The value -1 marks that the fade to silence has been started, so it is issued once and
        // not restarted every frame. The envelope does not resume afterwards, because the test
        // further down returns on a negative key.
        if (CurrentKey >= 0)
        {
            engine.FadeStubWaves(Stub, -1, 0.0f, SkipFadeTime(*this, time));
            CurrentKey = -1;
        }
        return;
    }
    const int32_t count = Envelope.GetCount();
    if (CurrentKey < 0 || CurrentKey >= count)
        return;
    const float x = time - StartTime;
    int32_t next = CurrentKey + 1;
    // CurrentKey is the key the running fade heads for. With keys at 0, 1 and 3 seconds, x = 0.1
    // starts a fade to the second key over 0.9 seconds; at x = 1.2 the next one goes to the third
    // key over 1.8 seconds.
    while (next < count && Envelope[next].Time <= x)
        ++next;
    // Nothing is issued after the last key, or while the running fade has not yet reached its key.
    if (next >= count || Envelope[CurrentKey].Time >= x)
        return;
    // A fade that ended before this frame left the value of the key it headed for. A
    // frame that passed more than one key, or came so late after a fade's end that the
    // envelope has moved well away from that value, sets the envelope's value at once
    // before fading on.
    const float now = EvaluateKeyCurve(*this, 0, x);
    // The gap is scaled by Volume, so it is judged as heard: 0.1 on the envelope at Volume 0.4 is
    // 0.04 and stays within the tolerance.
    const bool fellBehind =
        CurrentKey > 0 && std::fabs(now - Envelope[CurrentKey].Value) * Volume > kEnvelopeVolumeTolerance;
    if (next - 1 > CurrentKey || fellBehind)
        engine.FadeStubWaves(Stub, -1, ClampVolume(now * Volume), 0.0f);
    CurrentKey = next;
    // Times from a damaged file may be anything: no fade runs backwards.
    const float fadeTime = Envelope[next].Time - x;
    engine.FadeStubWaves(Stub, -1, ClampVolume(Envelope[next].Value * Volume),
                         fadeTime > 0.0f ? fadeTime : 0.0f);
}

void CCutsceneActionSound::Finish()
{
    if (PlayId < 0)
        return;
    ObjectSoundEngine().StopStubWaves(Stub, -1);
    // Clearing the id makes a second call do nothing, so ResetTarget may follow a normal Finish.
    PlayId = -1;
}

void CCutsceneActionSound::ResetTarget()
{
    Finish();
}

void BuildCutsceneSoundSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionSound);
    using Sound = CCutsceneActionSound;
    SCHEMA_TEXT(builder, Sound, sound_file);
    SCHEMA_ENUM(builder, Sound, Sound_Mode, kSoundModeNames);
    SCHEMA_FLAG(builder, Sound, Loop);
    SCHEMA_FLOAT(builder, Sound, Volume);
    SCHEMA_FLOAT(builder, Sound, WorkingRange);
    SCHEMA_FLOAT(builder, Sound, SmallWorkingRange);
}
