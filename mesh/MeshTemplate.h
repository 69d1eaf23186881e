// CMeshTemplate: the template of mesh objects: the common variables and grouping section
// of its file, and its model, whose geometry the "meshes" section names and LoadMesh takes
// from the mesh cache or the dotXSI source.
#pragma once

#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseTemplate.h"

#include <string>

class CInputFile;

class CMeshTemplate : public CBaseTemplate
{
public:
    CMeshTemplate() { m_geometry.SetOwner(this); }
    CMeshTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
        m_geometry.SetOwner(this);
    }

    const char* GetClassName() const override { return "CMeshTemplate"; }
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CMeshObject"; }
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool IsPlaceable() const override { return true; }
    CMeshGeometry* GetMeshData() override { return &m_geometry; }

    // The path of the model source the "meshes" section names; empty when none.
    const std::string& GetMeshFileName() const { return m_meshFileName; }

    // The size factor of the model.
    float Scale = 1.0f;
    int32_t Has_geometry = 1;

private:
    // After "meshes": the entries up to "meshes-end"; entry 0's file is the model.
    void ReadMeshesSection(CInputFile& in);

    CMeshGeometry m_geometry;
    std::string m_meshFileName;
};
