// CCutsceneActionSpeech: a line a character speaks: the speech file, its subtitle and how
// it is heard. This build keeps and stores every field; the dialog player lists the
// speech files of a cutscene from these actions.
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionSpeech : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionSpeech(CCutscene* cutscene);
    ~CCutsceneActionSpeech() override;

    const char* GetClassName() const override { return "CCutsceneActionSpeech"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTOR_ACTION; }
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CopyActorName(ActorName, name); }
    // For the speech-cutscene builder: the actor, the subtitle and the file (copies), and
    // the length of the file.
    void SetupSpeech(const char* actorName, const char16_t* subtitle, const char* fileName);
    // The common chunks, "AarN", then "SPsf", "SPtm", "SPst", "SP3d" and "SPvo".
    int32_t Serialize(ChunkSaver& saver) override;

    // The speaking character's name.
    char ActorName[kActorNameSize] = {};
    // Heap texts owned by the action; null for none.
    char* speech_file = nullptr;
    char16_t* SubtitleText = nullptr;
    float Volume = 1.0f;
    int32_t DisplaySubtitles = 1;
    int32_t Sound3D = 0;

    // The subtitle every speech line shares: whether one is on screen, and the cutscene
    // time from which it may go.
    struct SubtitleState
    {
        bool Shown = false;
        float HideTime = 0.0f;
    };
    static SubtitleState& Subtitle();
    // Takes a shown subtitle off the user-interface screen once its hide time is reached,
    // or at once when forced. Nothing without a screen to take it off.
    static void HideSpeechSubtitle(float time, bool force);
    // Forgets the subtitle (a cutscene starting again from its first frame).
    static void ResetSpeechSubtitle();
};
