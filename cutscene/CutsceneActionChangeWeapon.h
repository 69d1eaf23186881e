// CutsceneActionChangeWeapon: "ChangeWeapon" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionChangeWeapon : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionChangeWeapon(CCutscene* cutscene);
    ~CCutsceneActionChangeWeapon() override;

    const char* GetClassName() const override { return "CCutsceneActionChangeWeapon"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
