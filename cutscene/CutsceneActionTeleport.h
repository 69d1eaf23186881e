// CutsceneActionTeleport: "Teleport" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionTeleport : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionTeleport(CCutscene* cutscene);
    ~CCutsceneActionTeleport() override;

    const char* GetClassName() const override { return "CCutsceneActionTeleport"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
