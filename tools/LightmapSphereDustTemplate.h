// CLightmapSphereDustTemplate: the template of lightmap dust spheres.
#pragma once

#include "scene/BaseTemplate.h"

class CLightmapSphereDustTemplate : public CBaseTemplate
{
public:
    CLightmapSphereDustTemplate() = default;
    CLightmapSphereDustTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CLightmapSphereDustTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CLightmapSphereDustObject bound to this template.
    CBaseObject* NewObject() override;
};
