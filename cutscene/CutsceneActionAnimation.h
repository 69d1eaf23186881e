// CCutsceneActionAnimation: plays one named animation of its actor's template over the
// action's span. The chosen part of the clip is stretched to fit the action's length (a
// looping clip plays at its own speed), with optional blend-in and blend-out times. The
// editor side offers the actor's animations as a sorted choice and keeps the length in
// step with the clip.
#pragma once

#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

#include <cstddef>
#include <cstdint>

class CBaseObject;

class CCutsceneActionAnimation : public CCutsceneMeshAction
{
public:
    // Room of an animation slot name: 59 characters and the terminator.
    static constexpr size_t kAnimationNameSize = 60;

    explicit CCutsceneActionAnimation(CCutscene* cutscene);
    ~CCutsceneActionAnimation() override;

    const char* GetClassName() const override { return "CCutsceneActionAnimation"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }
    int32_t GetConflictCategory() const override { return CUTSCENE_CONFLICT_BODY_ANIMATION; }

    // "Anim [<animation>]@ <actor>", and " (<p>%)" when the played part runs at p percent
    // of the action's length (a stretched or squeezed clip).
    const char* GetDisplayName() const override;
    // Ready when the actor's template has a slot named exactly AnimationName.
    void ResolveTargets() override;
    // The mesh base's clone, then the loop, blend, range and animation fields.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Starts the animation on the actor at the action's start moment. Without a play
    // speed (GetTimeScale) the clip plays at its own speed, logged, and the action is no
    // longer ready.
    void Begin(bool alreadyOver) override;
    // The animation plays on as the mixer plays it; only Started is cleared.
    void Finish() override;
    // Readies the actor as a cutscene takes it.
    void ResetTarget() override;
    // The mesh base's chunks, then "ALop", "AAbt", "AArt", "Aanm", "AAbg" and "AAed". While
    // reading, a slot the actor's template lacks appends
    // "Animation: Mesh %s doesn't have animation %s," to the check text.
    int32_t Serialize(ChunkSaver& saver) override;
    // The mesh base's command, then the actor's first animation (and its length, unless
    // the action loops).
    const char* PlaceFromEditor(CCamera* camera) override;
    // Fills the shared choice list with the actor's animation names (sorted) and finds
    // AnimationName among them.
    const char* CheckTargets() override;
    // Takes the clip's length from the actor's template.
    void Preload() override;
    // After an edit: a new choice takes that animation, its length and the whole clip;
    // a non-positive length becomes 0 with the whole clip.
    void UpdateProperties() override;

    // The time scale the mixer plays the clip with: 1 when looping, else the action's
    // length over the played part's length (2 plays the part at half speed over twice its
    // time). False when there is no such finite, non-negative value: a range that is empty
    // or reversed, or a clip without a length.
    bool GetTimeScale(float& scale) const;

    char ActorName[kActorNameSize] = {};
    // Position of the chosen animation: in the sorted choice list after CheckTargets and
    // UpdateProperties, in the template's slot list after loading and PlaceFromEditor.
    int32_t Animation = 0;
    int32_t Loop = 0;
    // Blend-in and blend-out in seconds of the clip; 0 or less takes the slot's own.
    float Blend_time = -1.0f;
    float Release_time = -1.0f;
    // The played part of the clip, as fractions of it.
    float Animation_Begin = 0.0f;
    float Animation_End = 1.0f;
    // The slot name the file keeps (not the position).
    char AnimationName[kAnimationNameSize] = {};
    // Length in seconds of the named clip, from the actor's template.
    float AnimationLength = 0.0f;
    // The actor of the last lookup (clears itself when the object is deleted).
    TLinkPointer<CBaseObject> ActorCache;
    // Begin started the animation.
    uint8_t Started = 0;

private:
    // Room for the display name.
    mutable char m_displayName[kActorNameSize + kAnimationNameSize + 32] = {};
};
