// CutsceneActionMusic: "Music" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"

class CCutsceneActionMusic : public CCutsceneAction
{
public:
    explicit CCutsceneActionMusic(CCutscene* cutscene);
    ~CCutsceneActionMusic() override;

    const char* GetClassName() const override { return "CCutsceneActionMusic"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};
