// CCutsceneActionTeleport: the "Teleport" cutscene action. It puts its actor at a stored
// position and rotation the moment it begins and has no duration; the editor takes the
// place from the selected actor.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionTeleport : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionTeleport(CCutscene* cutscene);
    ~CCutsceneActionTeleport() override;

    const char* GetClassName() const override { return "CCutsceneActionTeleport"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "TELEPORT@ " and the actor name.
    const char* GetDisplayName() const override;
    bool HasAdjustableLength() const override { return false; }
    // Ten units around the teleport position.
    void GetBoundingBox(CBoundingBox& box) const override;
    int32_t GetConflictCategory() const override { return CUTSCENE_CONFLICT_POSITION; }
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    // Moves the actor, also when the action is already over: a cutscene entered late
    // still finds its actors where they belong.
    void Begin(bool alreadyOver) override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The mesh base's chunks, then "TPps" (position) and "TPrt" (rotation).
    int32_t Serialize(ChunkSaver& saver) override;
    // The mesh base's command; on success the actor's current place becomes the target.
    const char* PlaceFromEditor(CCamera* camera) override;
    // A teleport always has length 0.
    void UpdateProperties() override;

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    CVector3 TeleportPosition{0.0f, 0.0f, 0.0f};
    // Rotation angles x, y, z in degrees; w is 1.
    Vector TeleportRotation{0.0f, 0.0f, 0.0f, 1.0f};

private:
    mutable char m_displayName[96] = {};
};
