// CutsceneActionBlend: "Blend" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionBlend : public CCutsceneAction
{
public:
    explicit CCutsceneActionBlend(CCutscene* cutscene);
    ~CCutsceneActionBlend() override;

    const char* GetClassName() const override { return "CCutsceneActionBlend"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
