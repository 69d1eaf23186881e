// CPathTemplate: the template of paths.
#pragma once

#include "scene/GroupTemplate.h"

class CPathTemplate : public CGroupTemplate
{
public:
    CPathTemplate() = default;
    CPathTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CPathTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CPathObject"; }
    CBaseObject* NewObject() override;

    int32_t Wall_path = 0;
    int32_t AI_only_wall_path = 0;
    // The template of the flags placed along the path: up to 256 characters and the
    // terminator.
    char Flag_template[257] = "Flag";
};
