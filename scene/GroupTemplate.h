// CGroupTemplate: the template of plain group objects and the base of the templates of auxiliary scene
// objects: it reads and writes the whole template text file and reports it as used.
#pragma once

#include "scene/BaseTemplate.h"

class CGroupTemplate : public CBaseTemplate
{
public:
    CGroupTemplate() = default;
    CGroupTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CGroupTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CGroupObject bound to this template.
    CBaseObject* NewObject() override;
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool IsPlaceable() const override { return true; }
};
