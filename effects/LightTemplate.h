// CLightTemplate: the abstract light template; its defaults start from those of CBaseTemplate, so it
// does not carry TYPE_NULL.
#pragma once

#include "scene/GroupTemplate.h"

class CLightTemplate : public CGroupTemplate
{
public:
    CLightTemplate() = default;
    CLightTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CLightTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CLightObject"; }
    // Only the three light kinds make objects.
    CBaseObject* NewObject() override { return nullptr; }
};
