// CMeshTemplate: the template of mesh objects: the common variables and grouping section
// of its file, and its model, whose geometry the "meshes" section names and LoadMesh takes
// from the mesh cache or the dotXSI source.
#pragma once

#include "core/DynArray.h"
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

    // Used by mesh objects
    int32_t Collision_Type = 1;
    int32_t Player_can_push = 1;
    int32_t Use_asset_immediatelly = 0;
    int32_t Dynamic_shadow = 0;
    Vector Shadow_bounding_box_min{0.0f, 0.0f, 0.0f, 0.0f};
    Vector Shadow_bounding_box_max{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t Optimizable_hierarchy = 1;
    // NewObject, then the object's own script class becomes "CMeshObject".
    CBaseObject* NewMeshObject() override;

private:
    // After "meshes": the entries up to "meshes-end"; entry 0's file is the model.
    void ReadMeshesSection(CInputFile& in);

    CMeshGeometry m_geometry;
    std::string m_meshFileName;
};
