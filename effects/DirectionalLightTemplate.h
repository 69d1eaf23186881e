// CDirectionalLightTemplate: the template of directional lights.
#pragma once

#include "effects/LightTemplate.h"

class CDirectionalLightTemplate : public CLightTemplate
{
public:
    CDirectionalLightTemplate() = default;
    CDirectionalLightTemplate(int32_t templateId, const char* name, const char* file)
        : CLightTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CDirectionalLightTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CDirectionalLightObject bound to this template.
    CBaseObject* NewObject() override;
};
