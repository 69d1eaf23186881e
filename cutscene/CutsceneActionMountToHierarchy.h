// CCutsceneActionMountToHierarchy: the "MountToHierarchy" cutscene action. For its time span
// another scene object is fastened to a named bone of the actor, with an offset. The editor
// chooses the bone from the shared choice list; the file keeps the bone's short name.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

class Matrix;

class CCutsceneActionMountToHierarchy : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionMountToHierarchy(CCutscene* cutscene);
    // Frees the two texts.
    ~CCutsceneActionMountToHierarchy() override;

    const char* GetClassName() const override { return "CCutsceneActionMountToHierarchy"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    // Ready with a length, the actor in the scene and a bone chosen.
    void ResolveTargets() override;
    // Mounts the object named MountedObjectName on the bone.
    void Begin(bool alreadyOver) override;
    // Both unmount what Begin mounted.
    void Finish() override;
    void ResetTarget() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The mesh base's chunks, then "AMHn" (the name again), "AMHb" (bone), "AMHo" (mounted
    // object), "AMHt" (translation) and "AMHr" (rotation).
    int32_t Serialize(ChunkSaver& saver) override;
    // The mesh base's command; the actor must have bones.
    const char* PlaceFromEditor(CCamera* camera) override;
    // Fills the choice list with the actor's bone names and finds BoneName among them.
    const char* CheckTargets() override;
    // A bone chosen in the list becomes BoneName.
    void UpdateProperties() override;

    // The mount offset: MountRotation's angles (x, y, z in degrees) as the rotation rows,
    // MountTranslation (all four components) as row 3.
    void GetMountMatrix(Matrix& out) const;

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    // Position of the chosen bone in the choice list; -1 for none.
    int32_t BoneIndex = -1;
    // Owned heap texts (CTextProperty's allocator); an empty text is held as null.
    char* MountedObjectName = nullptr;
    char* BoneName = nullptr;
    Vector MountTranslation{0.0f, 0.0f, 0.0f, 1.0f};
    // Angles x, y, z in degrees; w is not used.
    Vector MountRotation{0.0f, 0.0f, 0.0f, 1.0f};

private:
    // Makes "Can't find mesh" or "This mesh doesn't have bones" the check text; null when
    // the actor has bones.
    const char* CheckActorBones();

    // Self-clearing: scripts may delete either object while it is mounted.
    TLinkPointer<CBaseObject> m_actorCache;
    TLinkPointer<CBaseObject> m_mountedObject;
};
