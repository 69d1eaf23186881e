// CLensFlareTemplate: the template of lens flares.
#pragma once

#include "effects/BillboardTemplate.h"

// Adds no data to the billboard template; it supplies the class names, property list, defaults and
// object creation of a lens flare.
class CLensFlareTemplate : public CBillboardTemplate
{
public:
    CLensFlareTemplate() = default;
    CLensFlareTemplate(int32_t templateId, const char* name, const char* file)
        : CBillboardTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CLensFlareTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CLensFlareObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CLensFlareObject"; }
    // Empty in both directions, so the base's section handling runs neither on reading nor on
    // writing.
    void ReadTemplateSections() override {}
    void WriteTemplateSections() override {}
};
