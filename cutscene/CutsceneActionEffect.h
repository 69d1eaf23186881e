// CutsceneActionEffect: "Efx3dvis", "EfxQuake" cutscene actions. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"

class CCutsceneActionEfx3dvis : public CCutsceneAction
{
public:
    explicit CCutsceneActionEfx3dvis(CCutscene* cutscene);
    ~CCutsceneActionEfx3dvis() override;

    const char* GetClassName() const override { return "CCutsceneActionEfx3dvis"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};

class CCutsceneActionEfxQuake : public CCutsceneAction
{
public:
    explicit CCutsceneActionEfxQuake(CCutscene* cutscene);
    ~CCutsceneActionEfxQuake() override;

    const char* GetClassName() const override { return "CCutsceneActionEfxQuake"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};
