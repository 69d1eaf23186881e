// CBillboardTemplate: the template of single billboards; it has no file sections of its own.
#pragma once

#include "scene/BaseTemplate.h"

class CBillboardTemplate : public CBaseTemplate
{
public:
    CBillboardTemplate() = default;
    CBillboardTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CBillboardTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CBillboardObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CBillboardObject"; }
    void ReadTemplateSections() override {}
    void WriteTemplateSections() override {}
};
