// CutsceneActionAnimation: "Animation" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionAnimation : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionAnimation(CCutscene* cutscene);
    ~CCutsceneActionAnimation() override;

    const char* GetClassName() const override { return "CCutsceneActionAnimation"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
