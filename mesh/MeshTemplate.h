// CMeshTemplate: the template of mesh objects: the common variables and grouping section
// of its file, and its model, whose geometry the "meshes" section names and LoadMesh takes
// from the mesh cache or the dotXSI source.
#pragma once

#include "core/DynArray.h"
#include "mesh/MeshTemplateRender.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseTemplate.h"

#include <string>

class CAnimationSlot;
class CAnimationSlotLegs;
struct CAnimationSlotSet;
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
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CMeshObject"; }
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool IsPlaceable() const override { return true; }

    // Deletes the slots of its own list and gives a shared slot set back.
    ~CMeshTemplate() override;

    // The animation slots: the shared set's list when the template has one, else its own.
    CDynArray<CAnimationSlot*>& GetAnimationSlots();
    const CDynArray<CAnimationSlot*>& GetAnimationSlots() const;
    // Null for an index out of range or an empty entry.
    const char* GetAnimationSlotName(int32_t index) const;
    int32_t FindAnimationSlot(const char* name, bool random) const;
    float GetAnimationEventTime(int32_t slotIndex, int32_t eventIndex) const;
    // For a legs slot of this template, after its animations section.
    void ResolveSlotReferences(CAnimationSlotLegs& slot) const;

    CDynArray<CAnimationSlot*> animationSlots;
    CAnimationSlotSet* sharedSlotSet = nullptr;

    CMeshGeometry* GetMeshData() override { return &m_geometry; }

    // The path of the model source the "meshes" section names; empty when none.
    const std::string& GetMeshFileName() const { return m_meshFileName; }

    // The size factor of the model.
    float Scale = 1.0f;
    // The "Attributes" of the file: the mesh is a terrain tile; the mesh has geometry to load.
    int32_t Is_tile = 1;
    int32_t Has_geometry = 1;

    // Render data
    // Builds the buffers, ranges, groups and batches every object of the template draws.
    virtual void BuildRenderData();
    void ReleaseRenderData();
    void RefreshShaderBatches();
    void RebuildIfMerged();
    // The group of that name; "Default" for a null, "Default" or unknown name; null
    // without a "Default" group.
    ShaderDefsGroup* FindShaderDefsGroup(const char* name) const;
    ShaderDefsGroup* FindDefaultShaderDefsGroup() const;
    // The merged buffers of an optimised group built from its members.
    void BuildMergedObjects(const std::vector<MergedMeshMember>& members);
    // Edge batches split by the batches of the "Default" group.
    void BuildEdgeBatchesPerBatch();
    // The steps of BuildRenderData past the geometry checks; true when a vertex buffer was
    // made.
    bool BuildDeviceData();
    // Palettes and the skinning vertex buffer; false when the mesh cannot skin in hardware.
    bool BuildBonePalettes(const CMeshGeometryVertex* vertices, int32_t paletteLimit);
    void BuildEdgeBatches();
    // Hooks around the render data for derived templates.
    virtual void OnReleaseRenderData() {}
    virtual void OnRenderDataBuilt() {}
    // Drawn without animation: no animation slot is set.
    bool IsStaticMesh() const;
    void AcquireTextures();
    void ReleaseTextures();
    // Whether the objects draw from the shared animation buffer with the tangent stream.
    bool HasSecondVertexStream() const { return tangentFrames != nullptr; }
    bool UsesLightmap() const { return usesLightmapCoordinates != 0; }

    int32_t Receive_dynamic_shadows = 1;
    int32_t Dynamic_shadow = 0;
    float Dynamic_ambient_multiplicator = 1.0f;
    float Dynamic_light_multiplicator = 1.0f;
    int32_t Optimizable_hierarchy = 1;
    int32_t Random_destruction_shader = 0;
    float Distance_blend_start = 0.0f;
    float Distance_blend_end = 0.0f;
    int32_t Use_Z_fill_for_blending = 1;
    float Depth_offset = 0.0f;
    int32_t Allow_hit_marks = 1;
    int32_t Collision_geometry_may_be_animated = 1;

    uint8_t texturesAcquired = 0;
    uint8_t usesLightmapCoordinates = 0;
    uint8_t objectsMerged = 0;
    std::unique_ptr<CVertexBuffer> vertexBuffer;
    std::unique_ptr<CVertexBuffer> lightmapVertexBuffer;
    std::unique_ptr<CIndexBuffer> indexBuffer;
    std::unique_ptr<float[]> tangentFrames;
    std::vector<std::unique_ptr<ShaderDefsGroup>> shaderDefsGroups;
    std::vector<std::unique_ptr<CMeshShaderBatch>> edgeBatches;
    std::unique_ptr<CIndexBuffer> edgeIndexBuffer;
    uint8_t hardwareSkinning = 0;
    uint8_t needsDominantLight = 0;
    uint8_t staticMesh = 0;
    uint8_t uniformBatches = 1;
    // The ranges after merging, with one wire range each, and the vertices uploaded.
    std::vector<MeshRenderRange> renderRanges;
    std::vector<std::unique_ptr<CPrimitiveRange>> rangeGeometry;
    int32_t usedVertexCount = 0;
    // The damaged-members line is written once per template.
    uint8_t mergeListReported = 0;

private:
    // After "meshes": the entries up to "meshes-end"; entry 0's file is the model.
    void ReadMeshesSection(CInputFile& in);

    CMeshGeometry m_geometry;
    std::string m_meshFileName;
};
