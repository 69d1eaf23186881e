// CutsceneActionMove: "Move" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionMove : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionMove(CCutscene* cutscene);
    ~CCutsceneActionMove() override;

    const char* GetClassName() const override { return "CCutsceneActionMove"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
