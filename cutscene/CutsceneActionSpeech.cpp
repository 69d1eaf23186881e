// The speech action: its fields and chunks, the stream on the character's emitter, the
// script event, the subtitle and the skip fade.
#include "cutscene/CutsceneActionSpeech.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAudio.h"
#include "cutscene/CutsceneHost.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/GameStringTable.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"
#include "sound/OggDecoder.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cstring>

namespace
{
// Seconds a subtitle stays after its line without the Globals group.
constexpr float kDefaultSubtitleHideDelay = 2.0f;

// Copies the text with its terminating zero into memory from new[], which SetText and the
// destructor release with delete[]. Null stays null, while an empty text becomes an array of one
// zero.
char16_t* CopyWide(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    auto* copy = new char16_t[length + 1];
    std::copy(text, text + length + 1, copy);
    return copy;
}

// Reads the delay afresh at each Begin, so a changed Globals value counts from the next line
// spoken; a subtitle already shown keeps the hide time it was given.
float SubtitleHideDelay()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals != nullptr ? globals->Cutscene_speech_subtitle_hide_delay : kDefaultSubtitleHideDelay;
}
} // namespace

CCutsceneActionSpeech::CCutsceneActionSpeech(CCutscene* cutscene) : CCutsceneMeshAction(cutscene)
{
    SetLengthAndSaved(0.0f);
}

// The two texts are released differently: speech_file belongs to CTextProperty, SubtitleText is an
// array from new[]. A new way of filling either field has to keep to its allocator.
CCutsceneActionSpeech::~CCutsceneActionSpeech()
{
    CTextProperty::FreeText(speech_file);
    delete[] SubtitleText;
}

const CPropertyList* CCutsceneActionSpeech::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionSpeech);
}

const char* CCutsceneActionSpeech::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Speech");
    return name;
}

const char* CCutsceneActionSpeech::GetDisplayName() const
{
    return FormatActionText(m_displayName, "Speech [%s]  volume [%.2f] @ %s",
                            HasName(speech_file) ? speech_file : "?", double(Volume), ActorName);
}

// Narrows the mesh base's test, so the editor's placing command takes a character from the
// selection and answers an error when it finds none.
bool CCutsceneActionSpeech::AcceptsObject(const CBaseObject& object) const
{
    return (object.GetType() & TYPE_BASE_CHARACTER) != 0;
}

void CCutsceneActionSpeech::ResolveTargets()
{
    CCutsceneMeshAction::ResolveTargets();
    // Written as a negated comparison so that a length that is not a number also leaves the action
    // not ready. Nothing is measured here: Length must have been set before.
    if (!(Length > 0.0f))
        Ready = 0;
}

CCutsceneAction* CCutsceneActionSpeech::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    // The target may be null or of another type; the cast then gives null and whatever the base
    // made of it is returned without the speech fields.
    auto* copy = dynamic_cast<CCutsceneActionSpeech*>(target);
    if (copy == nullptr)
        return target;
    CTextProperty::AssignText(copy->speech_file, speech_file);
    // Both texts are duplicated, because each action frees its own in its destructor. Playing,
    // FadingOut and Actor are left out: they describe a running line, and Begin sets them up
    // again.
    copy->SetText(SubtitleText);
    copy->DisplaySubtitles = DisplaySubtitles;
    copy->Sound3D = Sound3D;
    copy->Volume = Volume;
    return copy;
}

int32_t CCutsceneActionSpeech::Serialize(ChunkSaver& saver)
{
    CCutsceneMeshAction::Serialize(saver);
    saver.SerializeHeapString("SPsf", &speech_file);
    saver.SerializeWideString("SPtm", &SubtitleText);
    saver.Process(ChunkSaver::OP_WHOLE, "SPst", 4, &DisplaySubtitles);
    saver.Process(ChunkSaver::OP_WHOLE, "SP3d", 4, &Sound3D);
    saver.Process(ChunkSaver::OP_WHOLE, "SPvo", 4, &Volume);
    return 0;
}

float CCutsceneActionSpeech::MeasureFile() const
{
    // No file name is a normal state of a new action, so it gives 0 without a console message.
    if (!HasName(speech_file))
        return 0.0f;
    // The name is tested before the decoder opens anything; a refused name takes the same path as
    // an unreadable file.
    const float duration = IsSafeSoundFileName(speech_file) ? GetOggDuration(speech_file) : 0.0f;
    if (!(duration > 0.0f))
    {
        ConsolePrint(COLOR_RED, "Speech: can't read speech file %s", speech_file);
        return 0.0f;
    }
    return duration;
}

void CCutsceneActionSpeech::Preload()
{
    SetLengthAndSaved(MeasureFile());
}

void CCutsceneActionSpeech::RegisterUsedFiles()
{
    if (HasName(speech_file))
        gFileSystem.RecordFileUse(speech_file, false, nullptr, kSoundsMount);
}

void CCutsceneActionSpeech::SetText(const char16_t* text)
{
    // The action's own pointer may come back in, for instance from GetText; there is nothing to
    // copy then.
    if (text == SubtitleText)
        return;
    // The copy is made before the old text is deleted, so a pointer into the middle of the current
    // subtitle can also be passed.
    char16_t* copy = CopyWide(text);
    delete[] SubtitleText;
    SubtitleText = copy;
}

void CCutsceneActionSpeech::UpdateProperties()
{
    const char* name = speech_file != nullptr ? speech_file : "";
    if (name[0] == '\0')
        SetLengthAndSaved(0.0f);
    // Measuring opens the file, so it is done when the name differs from the last one seen here
    // and not on every property update. SetupSpeech and Preload leave m_seenFile alone, so the
    // first update after them measures once more.
    if (m_seenFile != name)
    {
        m_seenFile = name;
        // A name without ".ogg" gets length 0 without an attempt to read it, and so without a
        // console message.
        SetLengthAndSaved(HasOggExtension(name) ? MeasureFile() : 0.0f);
    }
    Volume = ClampVolume(Volume);
    CCutsceneMeshAction::UpdateProperties();
}

void CCutsceneActionSpeech::SetupSpeech(const char* actorName, const char16_t* subtitle, const char* fileName)
{
    SetActorName(actorName);
    SetText(subtitle);
    CTextProperty::AssignText(speech_file, fileName);
    SetLengthAndSaved(MeasureFile());
}

void CCutsceneActionSpeech::Begin(bool alreadyOver)
{
    // Cleared ahead of the early returns: when no stream is started, Update and Finish find
    // Playing at 0 and leave the character's speech alone.
    Playing = 0;
    FadingOut = 0;
    Actor.Attach(FindActor());
    CBaseObject* actor = Actor.Get();
    if (actor == nullptr || alreadyOver || !HasName(speech_file) || Cutscene == nullptr ||
        !Cutscene->SoundsEnabled)
        return;

    CSoundStub* stub = actor->GetSoundStub();
    // Raised before the request, so the emitter outlives the pending stream.
    stub->AddSpeechReference();
    const CBaseTemplate* actorTemplate = actor->GetTemplate();
    // -1 stands for a character without a template, which has no default channel to offer.
    const int32_t channel = actorTemplate != nullptr ? actorTemplate->Default_speech_audio_channel : -1;
    // Volume is clamped again because a value read from a file or cloned has not passed through
    // UpdateProperties. The product is cut to a whole number, so 0.5 gives half of
    // kMaxSpeechVolume, rounded down.
    ObjectSoundEngine().PlaySpeech(speech_file, &stub->PendingSpeech, stub, Sound3D != 0,
                                   int32_t(ClampVolume(Volume) * float(CSoundEngine::kMaxSpeechVolume)), 1,
                                   channel);

    // What the subtitle needs is taken before the script runs: its handler may delete the
    // character, or end the cutscene and with it this action.
    char16_t speakerName[CCutsceneMeshAction::kActorNameSize + 1] = {};
    AnsiToWide(actor->Name, speakerName, int32_t(sizeof(speakerName)));
    // In cutscene time: a line starting at 10 with length 3 and the default delay of 2 may go from
    // 15 on.
    const float hideTime = StartTime + Length + SubtitleHideDelay();
    const bool showSubtitle = DisplaySubtitles != 0 && SubtitleText != nullptr && SubtitleText[0] != 0;
    // Watches the cutscene across the script call: the link reads null once the cutscene has been
    // deleted.
    const TLinkPointer<CCutscene> cutscene(Cutscene);

    gLua.PlayWithNumber(actor, "OnPlaySpeech", Length);
    // This action is gone together with its cutscene, so the return must come before any member is
    // touched, Playing included.
    if (cutscene.Get() == nullptr)
        return;
    Playing = 1;
    ICutsceneHost* host = GetCutsceneHost();
    if (!showSubtitle || host == nullptr)
        return;
    // The screen's handler may end the cutscene too: the subtitle state is shared, not the
    // action's.
    if (host->SetDialogText(Actor.Get(), speakerName, SubtitleText, nullptr, -1.0f))
    {
        // Filled from the local hideTime and the static state, so nothing is read from the action
        // after the screen's handler has run.
        SubtitleState& subtitle = Subtitle();
        subtitle.HideTime = hideTime;
        subtitle.Shown = true;
    }
}

void CCutsceneActionSpeech::Update(float time)
{
    CBaseObject* actor = Actor.Get();
    // Waits for a skip factor above 0, which means the skip has begun. FadingOut then keeps later
    // updates from restarting the fade.
    if (actor == nullptr || !Playing || FadingOut || Cutscene == nullptr ||
        !(Cutscene->GetSkipFactor() > 0.0f))
        return;
    ObjectSoundEngine().SetSpeechVolume(0, SkipFadeTime(*this, time), actor->GetSoundStub());
    FadingOut = 1;
}

void CCutsceneActionSpeech::Finish()
{
    // Stops speech only if this action started it; the character may also have been deleted
    // meanwhile, which clears the link.
    if (Actor.Get() != nullptr && Playing)
        Actor.Get()->StopSpeech();
    Actor.Detach();
    Playing = 0;
}

void CCutsceneActionSpeech::ResetTarget()
{
    Actor.Attach(FindActor());
    Playing = 0;
    if (CBaseObject* actor = Actor.Get())
        actor->StopSpeech();
}

CCutsceneActionSpeech::SubtitleState& CCutsceneActionSpeech::Subtitle()
{
    static SubtitleState state;
    return state;
}

void CCutsceneActionSpeech::HideSpeechSubtitle(float time, bool force)
{
    SubtitleState& subtitle = Subtitle();
    // The hide time itself counts as reached: with HideTime 15 the subtitle stays at 14.9 and goes
    // at 15.
    if (!subtitle.Shown || (!force && subtitle.HideTime > time))
        return;
    ICutsceneHost* host = GetCutsceneHost();
    // Shown is lowered only when a screen took the text off. Otherwise it stays set and a later
    // call tries again.
    if (host != nullptr && host->HideDialogText())
        subtitle.Shown = false;
}

void CCutsceneActionSpeech::ResetSpeechSubtitle()
{
    // Changes the shared state alone; the screen is not told, so a text still on it is not removed
    // by this call.
    Subtitle() = SubtitleState();
}
