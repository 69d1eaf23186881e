// CCutsceneActionSpeech: a line a character speaks: the speech file streamed on the
// character's emitter, the script event "OnPlaySpeech" raised on it, and the subtitle
// shown on the user-interface screen until a moment after the line ends. Its length is
// the speech file's. The dialog player lists the speech files of a cutscene from these
// actions.
#pragma once

#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

#include <string>

class CCutsceneActionSpeech : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionSpeech(CCutscene* cutscene);
    ~CCutsceneActionSpeech() override;

    const char* GetClassName() const override { return "CCutsceneActionSpeech"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTOR_ACTION; }
    const char* GetTypeName() const override;
    // "Speech [file]  volume [0.50] @ actor"; "?" for no file. Valid until the next call.
    const char* GetDisplayName() const override;
    // The length is the speech file's.
    bool HasAdjustableLength() const override { return false; }
    // Characters only; they share the speech conflict category.
    bool AcceptsObject(const CBaseObject& object) const override;
    const char* GetActorKindName() const override { return "Character"; }
    int32_t GetConflictCategory() const override { return CUTSCENE_CONFLICT_SPEECH; }
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CopyActorName(ActorName, name); }
    // Ready when the character is in the scene and the line has a length.
    void ResolveTargets() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The length becomes the speech file's (0, logged, for a missing or unreadable file).
    void Preload() override;
    // Records the speech file for the "sounds" archive.
    void RegisterUsedFiles() override;
    bool HasText() const override { return true; }
    const char16_t* GetText() const override { return SubtitleText; }
    // A copy of text; none stays none.
    void SetText(const char16_t* text) override;
    // A new file name sets the length from the file; Volume is kept within 0..1.
    void UpdateProperties() override;
    // Finds the character, starts the stream on its emitter, raises "OnPlaySpeech" with
    // the length and shows the subtitle (nothing when already over, without the character
    // or a file, or while the cutscene's sounds are off).
    void Begin(bool alreadyOver) override;
    // Fades the speech out once while the cutscene is skipped.
    void Update(float time) override;
    // Stops the stream.
    void Finish() override;
    // Finds the character again and stops its speech.
    void ResetTarget() override;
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
    // The stream was started, and the skip fade was posted.
    uint8_t Playing = 0;
    uint8_t FadingOut = 0;
    // The character found at Begin; cleared when it is deleted.
    TLinkPointer<CBaseObject> Actor;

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

private:
    // The length of the speech file: 0, logged, when it is missing or unreadable.
    float MeasureFile() const;

    std::string m_seenFile;
    mutable std::string m_displayName;
};
