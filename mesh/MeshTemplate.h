// CMeshTemplate: the template of mesh objects. Its model data comes with the mesh subsystem; until then
// it reads and writes the common variables and the grouping section of its file.
#pragma once

#include "scene/BaseTemplate.h"

class CMeshTemplate : public CBaseTemplate
{
public:
    CMeshTemplate() = default;
    CMeshTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CMeshTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CMeshObject"; }
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool IsPlaceable() const override { return true; }

    // The "Attributes" of the file: the mesh is a terrain tile; the mesh has geometry to load.
    int32_t Is_tile = 1;
    int32_t Has_geometry = 1;
};
