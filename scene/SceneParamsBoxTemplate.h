// CSceneParamsBoxTemplate: the template of boxes that blend scene parameters while the player is inside.
#pragma once

#include "scene/TestBoxTemplate.h"

class CSceneParamsBoxTemplate : public CTestBoxTemplate
{
public:
    CSceneParamsBoxTemplate() = default;
    CSceneParamsBoxTemplate(int32_t templateId, const char* name, const char* file)
        : CTestBoxTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CSceneParamsBoxTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CSceneParamsBoxObject"; }
    CBaseObject* NewObject() override;
};
