// The music action: starting the track, holding and re-basing the cutscene clock until it
// follows the track's play position, the volume envelope, the skip's fade-out, its chunks
// and its property list.
#include "cutscene/CutsceneActionMusic.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAudio.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"
#include "sound/OggDecoder.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Music volumes are integers 0..63; envelope values are factors 0..1.
constexpr int32_t kFullMusicVolume = 63;
// While waiting, the clock is held this far after the action's start, so the player sees
// time moving past the start and keeps the action active.
constexpr float kHoldAfterStart = 0.001f;
// A re-based clock that differs from the track by more than this is reported.
constexpr float kReportedDrift = 0.005f;
// The game clock runs at most this far ahead of the frame's begin; a larger distance means
// no frame time is known.
constexpr double kLongestFrameAge = 0.1;
constexpr char kOggEnding[] = ".ogg";
constexpr size_t kOggEndingLength = sizeof(kOggEnding) - 1;

// The track name as the music player takes it: at most the kept characters, without a
// final ".ogg".
void CopyTrackName(const char* file, char (&name)[CCutsceneActionMusic::kMaxFileName + 1])
{
    std::snprintf(name, sizeof(name), "%s", file);
    if (HasOggExtension(name))
        name[std::strlen(name) - kOggEndingLength] = '\0';
}

int32_t ToMusicVolume(float factor)
{
    if (!(factor > 0.0f))
        return 0;
    return factor >= 1.0f ? kFullMusicVolume : int32_t(factor * float(kFullMusicVolume));
}
} // namespace

CCutsceneActionMusic::CCutsceneActionMusic(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    // Full volume from the start to the end; the last key follows the length.
    VolumeEnvelope.Append(CurveKey{0.0f, 1.0f, 0});
    VolumeEnvelope.Append(CurveKey{0.0f, 1.0f, 0});
    OnTimingChanged(-1);
}

CCutsceneActionMusic::~CCutsceneActionMusic()
{
    CTextProperty::FreeText(music_file);
}

const CPropertyList* CCutsceneActionMusic::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMusic);
}

const char* CCutsceneActionMusic::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Music");
    return name;
}

const char* CCutsceneActionMusic::GetDisplayName() const
{
    const char* shown = HasFile() ? music_file : (Use_level_music ? "LEVEL MUSIC" : "?");
    std::snprintf(m_displayName, sizeof(m_displayName), "Music [%s]", shown);
    return m_displayName;
}

bool CCutsceneActionMusic::HasFile() const
{
    return HasName(music_file);
}

bool CCutsceneActionMusic::IsReporting()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug != nullptr && debug->Report_Cutscene_music_synch != 0;
}

bool CCutsceneActionMusic::IsCutsceneSkipping() const
{
    return Cutscene != nullptr && Cutscene->IsSkipping();
}

void CCutsceneActionMusic::ResolveTargets()
{
    Ready = Length > 0.0f ? 1 : 0;
}

CCutsceneAction* CCutsceneActionMusic::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    if (auto* copy = dynamic_cast<CCutsceneActionMusic*>(target))
    {
        CTextProperty::AssignText(copy->music_file, music_file);
        copy->Loop = Loop;
        copy->Use_level_music = Use_level_music;
    }
    return target;
}

int32_t CCutsceneActionMusic::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.SerializeHeapString("MUSf", &music_file);
    saver.Process(ChunkSaver::OP_WHOLE, "MUSl", 4, &Loop);
    saver.Process(ChunkSaver::OP_WHOLE, "MUSu", 4, &Use_level_music);
    const char* error = nullptr;
    const bool whole = SerializeKeyCurve(VolumeEnvelope, saver, error);
    if (saver.GetMode() == ChunkSaver::MODE_READ)
    {
        // The name as loaded counts as seen: only an edit of it measures the track again.
        std::snprintf(m_seenFile, sizeof(m_seenFile), "%s", music_file ? music_file : "");
    }
    if (whole)
        return 0;
    SetSerializeError(error);
    return -1;
}

void CCutsceneActionMusic::Preload()
{
    if (!HasFile())
        return;
    SoundDuration = GetOggDuration(music_file);
    if (SoundDuration > 0.0f && !Loop && Length != SoundDuration)
        SetLength(SoundDuration);
}

void CCutsceneActionMusic::RegisterUsedFiles()
{
    if (!HasFile())
        return;
    char name[kMaxFileName + 1];
    CopyTrackName(music_file, name);
    gFileSystem.RecordFileUse(name, false, kOggEnding, kSoundsMount);
}

void CCutsceneActionMusic::UpdateProperties()
{
    if (Use_level_music)
        CTextProperty::FreeText(music_file);
    else if (HasFile() && std::strncmp(music_file, m_seenFile, kMaxFileName) != 0)
    {
        std::snprintf(m_seenFile, sizeof(m_seenFile), "%s", music_file);
        SoundDuration = HasOggExtension(music_file) ? GetOggDuration(music_file) : 0.0f;
        // A track that cannot be read keeps the length the action has.
        if (SoundDuration > 0.0f)
            SetLength(SoundDuration);
        else if (HasOggExtension(music_file))
            ConsolePrint(COLOR_YELLOW, "ActionMusic: can't read the length of %s", music_file);
    }
    else if (!HasFile())
        SoundDuration = 0.0f;
    if (!Use_level_music && !Loop && SoundDuration > 0.0f && Length > SoundDuration)
        SetLength(SoundDuration);
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionMusic::Begin(bool alreadyOver)
{
    if (MusicState != kIdle)
        return;
    CurrentKey = -1;
    if (alreadyOver || (!HasFile() && !Use_level_music) || Cutscene == nullptr || !Cutscene->PlayedInGame)
        return;
    if (HasFile() && !Use_level_music)
    {
        char name[kMaxFileName + 1];
        CopyTrackName(music_file, name);
        if (IsReporting())
            ConsolePrint(COLOR_WHITE, "ActionMusic: Start playing %s", name);
        const float firstValue = VolumeEnvelope.GetCount() > 0 ? VolumeEnvelope[0].Value : 1.0f;
        CSoundEngine& sound = ObjectSoundEngine();
        sound._Music_Clear();
        sound._Music_Play(name, false, ToMusicVolume(firstValue), Loop != 0, true, -1, false);
    }
    CurrentKey = 0;
    MusicState = Use_level_music ? kSynchronised : kWaitingForStart;
    m_waitStart = gGlobalTimer.GetGameTime();
    m_followsTrack = false;
}

void CCutsceneActionMusic::Update(float time)
{
    if (MusicState == kIdle || Cutscene == nullptr)
        return;
    if (MusicState == kWaitingForStart && WaitForStart())
        return;
    const float x = time - StartTime;
    if (MusicState == kWaitingForStart)
        Synchronise(x);
    else
        FollowEnvelope(time, x);
}

bool CCutsceneActionMusic::WaitForStart()
{
    CGameTime started;
    switch (ObjectSoundEngine().GetMusicStart(started))
    {
    case MusicStartState::Started:
        m_trackStart = started;
        return false;
    case MusicStartState::Failed:
        ConsolePrint(COLOR_RED, "ActionMusic: %s did not start; the cutscene follows the game clock",
                     GetDisplayName());
        MusicState = kSynchronised;
        return false;
    case MusicStartState::Pending:
        break;
    }
    // A skip ends the cutscene soon; the music is faded out, not waited for.
    if (IsCutsceneSkipping())
    {
        if (IsReporting())
            ConsolePrint(COLOR_YELLOW, "ActionMusic: skipping, not waiting for %s", GetDisplayName());
        MusicState = kSynchronised;
        return false;
    }
    const double waited = gGlobalTimer.GetGameTime().TimeDifference(m_waitStart);
    if (waited > double(kStartWaitLimit))
    {
        ConsolePrint(COLOR_RED,
                     "ActionMusic: %s has not started after %.1f s; the cutscene follows the game clock",
                     GetDisplayName(), waited);
        MusicState = kSynchronised;
        return false;
    }
    if (IsReporting())
        ConsolePrint(COLOR_YELLOW, "Waiting for music");
    Cutscene->ModifyStartTime(-StartTime - kHoldAfterStart, StartTime);
    return true;
}

float CCutsceneActionMusic::MusicTime() const
{
    return float(std::max(gGlobalTimer.GetUniversalTime().TimeDifference(m_trackStart), 0.0));
}

void CCutsceneActionMusic::Synchronise(float x)
{
    MusicState = kSynchronised;
    m_followsTrack = true;
    const float musicTime = MusicTime();
    const double frameAge = gGlobalTimer.GetGameTime().TimeDifference(gGlobalTimer.GetLastFrameTime());
    const float fromFrameBegin = frameAge >= 0.0 && frameAge <= kLongestFrameAge ? float(frameAge) : 0.0f;
    if (IsReporting())
        ConsolePrint(COLOR_YELLOW, "Sync with music, %.0fms, fromFrameBegin %.0fms",
                     double(musicTime - x) * 1000.0, double(fromFrameBegin) * 1000.0);
    Cutscene->ModifyStartTime(-StartTime - musicTime - fromFrameBegin, StartTime);
    if (IsReporting())
    {
        const double frameTime =
            gGlobalTimer.GetLastFrameTime().TimeDifference(Cutscene->StartGameTime) - double(StartTime);
        ConsolePrint(COLOR_YELLOW, "Delta=%.0fms, realMusicTime=%.0fms", frameTime * 1000.0,
                     double(musicTime) * 1000.0);
    }
}

void CCutsceneActionMusic::FollowEnvelope(float time, float x)
{
    if (m_followsTrack && IsReporting())
    {
        const float musicTime = MusicTime();
        if (std::fabs(x - musicTime) > kReportedDrift)
        {
            // The second value: the drift as it stood when the frame began.
            const double frameAge =
                gGlobalTimer.GetGameTime().TimeDifference(gGlobalTimer.GetLastFrameTime());
            ConsolePrint(COLOR_YELLOW, "Music time delta %.0fms (at frame begin %.0fms",
                         double(musicTime - x) * 1000.0, (double(musicTime - x) - frameAge) * 1000.0);
        }
    }
    const int32_t count = VolumeEnvelope.GetCount();
    int32_t next = CurrentKey + 1;
    while (next < count && VolumeEnvelope[next].Time <= x)
        ++next;
    CSoundEngine& sound = ObjectSoundEngine();
    if (IsCutsceneSkipping())
    {
        if (MusicState == kSkipFading)
            return;
        MusicState = kSkipFading;
        // The level music comes back to full volume; an own track fades out.
        const float fadeTime = std::max(std::min(Cutscene->GetRemainingSkipTime(time), Length - x), 0.0f);
        sound._Music_FadeVolume(Use_level_music ? kFullMusicVolume : 0, fadeTime);
        return;
    }
    if (MusicState == kSkipFading || next >= count || CurrentKey < 0 || CurrentKey >= count ||
        VolumeEnvelope[CurrentKey].Time >= x)
        return;
    // Keys passed over in one frame: the volume jumps to where the envelope is now.
    if (next - 1 > CurrentKey)
        sound._Music_SetVolume(ToMusicVolume(EvaluateKeyCurve(*this, 0, x)));
    CurrentKey = next;
    sound._Music_FadeVolume(ToMusicVolume(VolumeEnvelope[next].Value), VolumeEnvelope[next].Time - x);
}

void CCutsceneActionMusic::Finish()
{
    if (IsReporting())
        ConsolePrint(COLOR_WHITE, "ActionMusic:finish");
    if (MusicState == kIdle)
        return;
    if (!Use_level_music)
        ObjectSoundEngine()._Music_Stop();
    CurrentKey = -1;
    MusicState = kIdle;
}

void CCutsceneActionMusic::ResetTarget()
{
    if (IsReporting())
        ConsolePrint(COLOR_WHITE, "ActionMusic:reseting");
    if (MusicState != kIdle && !Use_level_music)
        ObjectSoundEngine()._Music_Stop();
    MusicState = kIdle;
    CurrentKey = -1;
}

void BuildCutsceneMusicSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionMusic);
    SCHEMA_TEXT(builder, CCutsceneActionMusic, music_file);
    SCHEMA_FLAG(builder, CCutsceneActionMusic, Loop);
    SCHEMA_FLAG(builder, CCutsceneActionMusic, Use_level_music);
}
