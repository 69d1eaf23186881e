// CCutsceneActionMimicry: sets a character's facial expression when it begins. It names
// one of the character's mimicry animations (slots whose names begin with "Mimicry_") and
// hands the expression's base name ("Mimicry_smile_pose" -> "smile") to the character's
// mimicry channel with a weight. The editor side offers the character's mimicry
// animations as a sorted choice and can keep the length equal to the animation's.
#pragma once

#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CBaseObject;

class CCutsceneActionMimicry : public CCutsceneMeshAction
{
public:
    // Room of a mimicry slot name: 59 characters and the terminator.
    static constexpr size_t kMimicryNameSize = 60;

    explicit CCutsceneActionMimicry(CCutscene* cutscene);
    ~CCutsceneActionMimicry() override;

    const char* GetClassName() const override { return "CCutsceneActionMimicry"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }
    // Characters only.
    bool AcceptsObject(const CBaseObject& object) const override;
    const char* GetActorKindName() const override { return "Character"; }
    int32_t GetConflictCategory() const override { return CUTSCENE_CONFLICT_MIMICRY; }

    // "Mimicry @ <character>".
    const char* GetDisplayName() const override;
    // Two mimicry actions conflict when they name the same character on the same channel.
    bool IsSameKind(const CCutsceneAction& other) const override;
    // The mesh base's clone, then the mimicry fields.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Hands the expression's base name to the character's mimicry channel.
    void Begin(bool alreadyOver) override;
    // Back to the neutral face.
    void ResetTarget() override;
    // The mesh base's chunks, then "Acci", "MYcn", "MYsm", "MYsj", "MYal", "MYab", "MYmn"
    // and "MYbt".
    int32_t Serialize(ChunkSaver& saver) override;
    // The character's mimicry names in the shared choice list, and MimicryLength.
    const char* CheckTargets() override;
    // MimicryLength from the character.
    void Preload() override;
    // After an edit: a new choice takes that name (and its length unless looping); a
    // changed Speech_mimicry refills the choice; looping switched off takes the length.
    void UpdateProperties() override;

    // Fills the shared choice list with the character's "Mimicry_" slot names (without
    // the second pose variants while Speech_mimicry is set), sorted, and finds MimicryName
    // among them: an empty name takes the first; a name the character lacks is reported
    // and replaced by the first. Null, or the message in the check text.
    const char* FillMimicryChoices(CBaseObject& character);

    // The expression a slot name stands for: the name after its "Mimicry_" part (names
    // shorter than that are taken whole), cut at its last underscore unless that
    // underscore comes first ("Mimicry_angry_pose2" -> "angry").
    static std::string GetMimicryBaseName(const char* slotName);

    // Two mimicry actions on one character conflict only on equal channels.
    int32_t ConflictChannel = 0;
    char ActorName[kActorNameSize] = {};
    // Position of the chosen name in the shared choice list.
    int32_t Mimicry = 0;
    // The choice leaves out the second pose variants ("_pose2" and the like).
    int32_t Speech_mimicry = 1;
    // The weight given to the character's mimicry channel.
    float Speech_jaw_scale = 1.0f;
    // When 0 the editor keeps the length equal to the animation's.
    int32_t Mimicry_animation_loop = 0;
    int32_t Mimicry_animation_blend_with_prev = 1;
    float Mimicry_animation_blend_time = -1.0f;
    // The chosen slot's full name; what the file keeps.
    char MimicryName[kMimicryNameSize] = {};
    // Length of that animation on the character, in seconds.
    float MimicryLength = 0.0f;
    // The character of the last lookup (clears itself when the object is deleted).
    TLinkPointer<CBaseObject> ActorCache;

private:
    // MimicryLength from the character (0 without one or without a name).
    void TakeMimicryLength(CBaseObject* character);
    // The editor's variables as this action last saw them, to tell what an edit changed.
    void RememberEditedValues();

    int32_t m_seenMimicry = 0;
    int32_t m_seenSpeechMimicry = 1;
    int32_t m_seenLoop = 0;
    mutable char m_displayName[kActorNameSize + 16] = {};
};
