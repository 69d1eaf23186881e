// CutsceneActionScreenFade: "Screen fade" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"

class CCutsceneActionScreenFade : public CCutsceneAction
{
public:
    explicit CCutsceneActionScreenFade(CCutscene* cutscene);
    ~CCutsceneActionScreenFade() override;

    const char* GetClassName() const override { return "CCutsceneActionScreenFade"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};
