// CLightmapDustTemplate: the template of lightmap dust boxes.
#pragma once

#include "scene/BaseTemplate.h"

class CLightmapDustTemplate : public CBaseTemplate
{
public:
    CLightmapDustTemplate() = default;
    CLightmapDustTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CLightmapDustTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CLightmapDustObject bound to this template.
    CBaseObject* NewObject() override;
};
