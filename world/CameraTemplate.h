// CCameraTemplate: the template of camera objects.
#pragma once

#include "scene/GroupTemplate.h"

class CCameraTemplate : public CGroupTemplate
{
public:
    CCameraTemplate() = default;
    CCameraTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CCameraTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CCameraObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CCameraObject"; }
};
