// CCutsceneActionBlend: the "Blend" cutscene action. It fades any scene object between two
// opacities over its time span through the object's blend channel. It names its object as
// the mesh kinds name their actor, but any object qualifies and it has no conflict
// category.
#pragma once

#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

class CCutsceneActionBlend : public CCutsceneAction
{
public:
    explicit CCutsceneActionBlend(CCutscene* cutscene);
    ~CCutsceneActionBlend() override;

    const char* GetClassName() const override { return "CCutsceneActionBlend"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "BLEND [begin -> end]@ object".
    const char* GetDisplayName() const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_OBJECT; }
    const char* GetActorKindName() const override { return "BaseObject"; }
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    void GetBoundingBox(CBoundingBox& box) const override;
    void ResolveTargets() override;
    const char* PlaceFromEditor(CCamera* camera) override;
    const char* CheckTargets() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The common chunks, "AarN", "BLEb" (Begin_alpha) and "BLEe" (End_alpha).
    int32_t Serialize(ChunkSaver& saver) override;
    // Begin_alpha and End_alpha are kept within 0 to 1.
    void UpdateProperties() override;

    // Finds the object and sets Begin_alpha.
    void Begin(bool alreadyOver) override;
    // The straight line from Begin_alpha to End_alpha over the length; a length of 0 goes
    // to End_alpha at once.
    void Update(float time) override;
    void Finish() override;
    // The object becomes fully visible again.
    void ResetTarget() override;

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    // Opacities: 1 opaque, 0 invisible.
    float Begin_alpha = 1.0f;
    float End_alpha = 0.0f;

private:
    // Hands an opacity to the object's blend channel (which takes a transparency).
    void SetOpacity(float opacity);

    // The object found by Begin or ResetTarget; cleared when it is deleted.
    TLinkPointer<CBaseObject> m_actorCache;
    mutable char m_displayName[112] = {};
};
