// CFlagTemplate: the template of flags.
#pragma once

#include "scene/GroupTemplate.h"

// Ties flags into the template system by overriding the group template's virtual calls: class
// name, property list, defaults, and a NewObject whose CFlagObject matches the name from
// GetObjectClassName.
class CFlagTemplate : public CGroupTemplate
{
public:
    CFlagTemplate() = default;
    CFlagTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CFlagTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CFlagObject"; }
    CBaseObject* NewObject() override;
};
