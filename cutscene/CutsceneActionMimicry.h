// CutsceneActionMimicry: "Mimicry" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionMimicry : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionMimicry(CCutscene* cutscene);
    ~CCutsceneActionMimicry() override;

    const char* GetClassName() const override { return "CCutsceneActionMimicry"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
