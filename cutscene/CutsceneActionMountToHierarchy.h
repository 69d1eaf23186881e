// CutsceneActionMountToHierarchy: "MountToHierarchy" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionMountToHierarchy : public CCutsceneMeshAction
{
public:
    explicit CCutsceneActionMountToHierarchy(CCutscene* cutscene);
    ~CCutsceneActionMountToHierarchy() override;

    const char* GetClassName() const override { return "CCutsceneActionMountToHierarchy"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};
