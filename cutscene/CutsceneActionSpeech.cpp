// The speech action's fields and chunks.
#include "cutscene/CutsceneActionSpeech.h"

#include "cutscene/CutsceneHost.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

CCutsceneActionSpeech::CCutsceneActionSpeech(CCutscene* cutscene) : CCutsceneMeshAction(cutscene)
{
    SetLengthAndSaved(0.0f);
}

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

CCutsceneActionSpeech::SubtitleState& CCutsceneActionSpeech::Subtitle()
{
    static SubtitleState state;
    return state;
}

void CCutsceneActionSpeech::HideSpeechSubtitle(float time, bool force)
{
    SubtitleState& subtitle = Subtitle();
    if (!subtitle.Shown || (!force && subtitle.HideTime > time))
        return;
    ICutsceneHost* host = GetCutsceneHost();
    if (host != nullptr && host->HideDialogText())
        subtitle.Shown = false;
}

void CCutsceneActionSpeech::ResetSpeechSubtitle()
{
    Subtitle() = SubtitleState();
}

void CCutsceneActionSpeech::SetupSpeech(const char*, const char16_t*, const char*) {}
