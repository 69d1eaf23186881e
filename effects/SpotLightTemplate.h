// CSpotLightTemplate: the template of spot lights.
#pragma once

#include "effects/LightTemplate.h"

class CSpotLightTemplate : public CLightTemplate
{
public:
    CSpotLightTemplate() = default;
    CSpotLightTemplate(int32_t templateId, const char* name, const char* file)
        : CLightTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CSpotLightTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CSpotLightObject bound to this template.
    CBaseObject* NewObject() override;
};
