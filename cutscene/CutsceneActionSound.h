// CutsceneActionSound: "Sound" cutscene action. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"

class CCutsceneActionSound : public CCutsceneAction
{
public:
    explicit CCutsceneActionSound(CCutscene* cutscene);
    ~CCutsceneActionSound() override;

    const char* GetClassName() const override { return "CCutsceneActionSound"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};
