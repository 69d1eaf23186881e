// CPointLightTemplate: the template of point lights.
#pragma once

#include "effects/LightTemplate.h"

class CPointLightTemplate : public CLightTemplate
{
public:
    CPointLightTemplate() = default;
    CPointLightTemplate(int32_t templateId, const char* name, const char* file)
        : CLightTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CPointLightTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CPointLightObject bound to this template.
    CBaseObject* NewObject() override;
};
