// CMeshTemplate: the template of every object that shows a mesh. It holds the "Attributes"
// variables (physics, collision, pathfinding, lighting, mesh options), the geometry the
// "meshes" section names, the animation slot list shared with the sound thread under a
// lock of flag bits, the associated cameras and the mesh sections of the template file.
#pragma once

#include "core/DynArray.h"
#include "mesh/MeshTemplateRender.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseTemplate.h"

#include <atomic>
#include <string>

class CAnimationSlot;
class CAnimationSlotLegs;
struct CAnimationSlotSet;
class CInputFile;
class COutputFile;
class COptimizedModel;
class CXSIScene;

// A camera kept in the template file: where it looks from and at, in the template's space.
struct CAssociatedCamera
{
    static constexpr int32_t kNameSize = 60;

    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Extent to frame: the eye goes to size / tan(fov / 2).
    float size = 0.0f;
    int32_t key = -1;
    char name[kNameSize] = {};
    CAssociatedCamera* next = nullptr;
    CAssociatedCamera* previous = nullptr;
};

// Bits of the mesh template's flags byte.
constexpr uint8_t MESH_TEMPLATE_CONSTRUCTED = 0x01;
constexpr uint8_t MESH_TEMPLATE_HAS_ANIMATION_SLOTS = 0x02;
constexpr uint8_t MESH_TEMPLATE_SOUND_THREAD_HOLDS = 0x04;
constexpr uint8_t MESH_TEMPLATE_GAME_HOLDS = 0x08;
constexpr uint8_t MESH_TEMPLATE_GAME_WAITING = 0x10;

// The slot numbers an "animations" section may name.
constexpr int32_t kMaxAnimationSlotNumber = 32767;

class CMeshTemplate : public CBaseTemplate
{
public:
    CMeshTemplate();
    // Sets Constructed: only such a template makes objects.
    CMeshTemplate(int32_t templateId, const char* name, const char* file);
    // Waits until the sound thread has let go of the slot list before freeing it.
    ~CMeshTemplate() override;

    const char* GetClassName() const override { return "CMeshTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CMeshObject"; }
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool HasFile() const override { return true; }
    bool IsPlaceable() const override { return true; }
    // Without Constructed: "Not initialised mesh template used" and the program ends.
    // Reads the sections when needed; null when they stay unloaded.
    CBaseObject* NewObject() override;
    CBaseObject* NewMeshObject() override;
    CMeshGeometry* GetMeshData() override { return &m_geometry; }
    void MarkSounds() override { MarkAnimationSoundsUsed(); }
    void UnloadResources() override;
    void LoadResources() override;
    // A mesh template's resources are its render data, built from the mesh file once the
    // template is read so that its objects have something to draw, and given back when it
    // is unloaded. A template without a mesh file keeps whatever render data it was given.
    void AcquireResources() override
    {
        if (!m_meshFileName.empty())
            BuildRenderData();
    }
    void ReleaseResources() override
    {
        if (!m_meshFileName.empty())
            ReleaseRenderData();
    }
    // The textures of every material's shader parameter packages and the geometry's own
    // material textures, loaded and bound once (texturesAcquired), and given back.
    virtual void AcquireTextures();
    virtual void ReleaseTextures();

    // The animations section: slots with their keys, sound keys and boxes.
    virtual void ReadAnimationsSection(CInputFile& in);
    virtual void WriteAnimationsSection(COutputFile& out);
    // The base-pose refresh of the editor's tools: a plain mesh has no base pose to correct.
    virtual void RefreshBasePose() {}
    // The material-params section, read into and written from the geometry's materials.
    virtual void ReadMaterialParams(CInputFile& in);
    virtual void WriteMaterialParams(COutputFile& out);
    // Removes the null entries; OnAnimationSlotsRenumbered gets old index -> new index
    // (-1 for a removed entry).
    virtual void CompactAnimationSlots();
    virtual void OnAnimationSlotsRenumbered(const CDynArray<int32_t>& oldToNew) { (void)oldToNew; }
    virtual void OnGeometryLoaded() {}
    // One unloaded user more (release) or less (restore) on every slot's clip.
    virtual void ReleaseSlotClips(int32_t flag);
    virtual void RestoreSlotClips(int32_t flag);
    virtual bool HasAnimationSlot(int32_t index) const;
    // Marks the registered waves of every slot's sound keys in use; the slot count.
    virtual int32_t MarkAnimationSoundsUsed();

    // The animation slots: the shared set's list when the template has one, else its own.
    CDynArray<CAnimationSlot*>& GetAnimationSlots();
    const CDynArray<CAnimationSlot*>& GetAnimationSlots() const;
    // Null for an index out of range or an empty entry.
    const char* GetAnimationSlotName(int32_t index) const;
    // The slot of the index when it has a loaded clip (what a mixer can play), else null.
    CAnimationSlot* GetPlayableSlot(int32_t index) const;
    int32_t FindAnimationSlot(const char* name, bool random) const;
    float GetAnimationEventTime(int32_t slotIndex, int32_t eventIndex) const;
    // For a legs slot of this template, after its animations section.
    void ResolveSlotReferences(CAnimationSlotLegs& slot) const;
    class CAnimationClip* GetSlotClip(int32_t index) const;
    void SetSlotClip(int32_t index, class CAnimationClip* clip);
    // Loads the clip into the slot (index -1: the first free entry or a new one, named
    // slotName, else after the clip's first curve, else "Unnamed"); the index used, or -1
    // when there is no clip registry.
    int32_t LoadAnimationIntoSlot(const char* clipName, int32_t index, bool reload, bool keepFlags,
                                  const char* slotName);
    bool RemoveAnimationSlot(int32_t index);
    // Sets HasAnimationSlots to whether some entry is set; a change rebuilds the render data.
    void RefreshHasAnimationSlots();
    // Every slot's boxes from its clip, sampled at 30 frames a second; without force only
    // the slots with an empty box.
    void ComputeSlotBoundingBoxes(bool force);
    void ClearAnimationSlots();

    // The slot-list lock shared with the sound thread. The game thread waits only while
    // the sound thread holds the list and has not yet seen the request; the sound thread
    // gives way whenever the game thread holds it.
    void LockResources();
    void UnlockResources();
    bool TryLockResourcesForSound();
    void UnlockResourcesForSound();
    uint8_t GetFlags() const { return m_flags.load(); }

    const CAssociatedCamera* GetFirstAssociatedCamera() const { return m_firstCamera; }
    // Appended at the end of the list.
    CAssociatedCamera* AddAssociatedCamera(const char* name);
    // Without regard to case; null when none.
    CAssociatedCamera* FindAssociatedCamera(const char* name) const;
    CAssociatedCamera* FindAssociatedCameraByKey(int32_t key) const;
    int32_t GetAssociatedCameraCount() const;

    bool IsImmovable() const { return Collision_Type == 5 || Collision_Type == 6; }
    bool IsDynamicBody() const
    {
        return Collision_Type == 0 || (Collision_Type >= 7 && Collision_Type <= 11);
    }
    bool IsMovableForLightmaps() const
    {
        return Collision_Type == 0 || Collision_Type == 8 || Collision_Type == 9;
    }
    bool IsStaticMesh() const;
    bool HasCollisionGeometry() const;
    // "ok", or the problems of the mesh joined by ",".
    const char* GetMaterialCheckText() const;
    int32_t CountNodesOfTriangles(int32_t firstTriangle, int32_t triangleCount) const;
    int32_t CountMaterialsOfKind4() const;
    int32_t GetMaxInfluencesPerVertex() const;
    // Over the shader-batch groups, the most batches of drawn kinds (kind 4 or, counted once
    // under the destruction shader, kind 5 left out).
    int32_t GetMaxBatchesPerGroup() const;
    // The first value name of Lightmap_resolution_x becomes "default [n]", n the lightmap
    // size the geometry proposes, so the editor shows what "default" stands for.
    void UpdateEditorLabels() override;
    // The short name of the mesh (its geometry's name).
    const char* GetMeshName() const { return m_geometry.GetName() ? m_geometry.GetName() : ""; }

    // The path of the model source the "meshes" section names; empty when none.
    const std::string& GetMeshFileName() const { return m_meshFileName; }
    void SetMeshFileName(const char* path) { m_meshFileName = path ? path : ""; }

    CDynArray<CAnimationSlot*> animationSlots;
    CAnimationSlotSet* sharedSlotSet = nullptr;

    // "Attributes": the variables of the template file, in list order.
    int32_t Is_tile = 1;
    int32_t Has_geometry = 1;
    // "Physics"
    int32_t Collision_Type = 1;
    int32_t DC_material = 0;
    int32_t Collision_with_LOS_only = 0;
    int32_t Collision_with_NPC_only = 0;
    int32_t Special_for_charecter = 0;
    int32_t Disable_collision_with_static_geometry = 0;
    int32_t Player_can_push = 1;
    int32_t Freeze_on_init = 1;
    int32_t Freeze_rotation = 0;
    int32_t Is_Band = 0;
    int32_t Bouyancy_type = 0;
    float Bouyancy_multiplier = 1.0f;
    float Water_normal_scale = 1.0f;
    float Mass = 10.0f;
    float Mass_offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Bounce = 0.2f;
    float Scale_size[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t Override_collision_bbox = 0;
    float Collision_bbox_min[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Collision_bbox_max[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float AngularVelocityDamping = 0.02f;
    float LinearVelocityDamping = 0.01f;
    float Static_collision_velocity_lose = 0.0f;
    float Dynamic_collision_velocity_steal = 0.0f;
    float Explosion_wave_multiplier = 1.0f;
    float Impulse_multiplier = 1.0f;
    float Critical_hit_impulse_multiplier = 2.0f;
    float Critical_hit_extra_vertical_impulse = 0.0f;
    char* Karma_asset_database = nullptr;
    char* Karma_asset_name = nullptr;
    float Asset_mass = 50.0f;
    float Asset_angular_velocity_damping = 0.02f;
    float Asset_linear_velocity_damping = 0.01f;
    float Asset_impulse_multiplier = 1.0f;
    int32_t Use_asset_immediatelly = 0;
    int32_t Fast_moving_body = 0;
    // "Ragdoll"
    float Acceleration = 3.0f;
    float VelocityLinear = 5.0f;
    float VelocityRotation = 5.0f;
    float AliveTime = 0.7f;
    float Min_hit_impulse = 0.0f;
    int32_t Enable_hit_callback = 0;
    float Body_mass_clamp = 0.0f;
    float Body_inertia_clamp = 0.0f;
    // "Inertia"
    int32_t Change_Inertia_Tensor = 0;
    float ScaleInertia[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // "Pathfinding"
    int32_t Walkable = 0;
    int32_t Bridge_restriction = 0;
    // "Ladder_And_Wall_properties"
    int32_t Is_Ladder = 0;
    int32_t Is_Wall = 0;
    int32_t Is_SmallWall = 0;
    int32_t Is_Fence = 0;
    int32_t AIPath_DynamicBlockade = 0;
    float Corner_DistanceXmin = 5.0f;
    float Corner_DistanceXmax = 5.0f;
    float Corner_DistanceZmin = 5.0f;
    float Corner_DistanceZmax = 5.0f;
    float Near_Distance = 1.5f;
    // "Camera_Collision"
    int32_t Disable_Camera_Collision = 0;
    int32_t BoundingBox_Camera_Collision = 0;
    // "Lighting"
    int32_t Lightmap_resolution_x = 0;
    int32_t Lightmap_resolution_y = 0;
    int32_t Cast_lightmap_shadow = 1;
    int32_t Lightmap_shadow_alpha_usage = 0;
    float Lightmap_shadow_alpha_multiplicator = 1.0f;
    float Lightmap_shadow_alpha_offset = 0.0f;
    int32_t Receive_lightmap_shadow = 1;
    int32_t Received_lightmap_shadow_blur = 1;
    int32_t Receive_dynamic_shadows = 1;
    int32_t Dynamic_shadow = 0;
    float Shadow_bounding_box_min[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float Shadow_bounding_box_max[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float Shadow_gradient_factor = 1.0f;
    float Dynamic_ambient_multiplicator = 1.0f;
    float Dynamic_light_multiplicator = 1.0f;
    // "Mesh_template_properties"
    int32_t Ignore_uv_mapping = 0;
    int32_t Optimizable_hierarchy = 1;
    int32_t Random_destruction_shader = 0;
    char* ImportedFromFile = nullptr;
    // The size factor of the model.
    float Scale = 1.0f;
    float Distance_blend_start = 0.0f;
    float Distance_blend_end = 0.0f;
    int32_t Use_Z_fill_for_blending = 1;
    float Depth_offset = 0.0f;
    int32_t Allow_hit_marks = 1;
    int32_t Collision_geometry_may_be_animated = 1;
    float Smoothing_groups_max_normal_diff = 45.0f;
    char* Animation_sharing_group_id = nullptr;

    // --- Tool operations: giving the template its mesh ------------------------------------
    // Imports a dotXSI source into a fresh geometry that replaces the template's only on
    // success; a template without a file is named after the mesh, with its file in folder,
    // and the source is copied beside it. keepMaterials carries the material parameters
    // over. 0, or -1 (nothing changed) when the source does not import.
    virtual int32_t ImportMeshFile(const char* source, const char* folder, bool keepMaterials);
    int32_t ImportModel(const char* source, const char* folder, bool keepMaterials) override
    {
        return ImportMeshFile(source, folder, keepMaterials);
    }
    // Moves the template file and its mesh file beside it; false (the template file back
    // in place) when either move fails.
    bool MoveTemplateFile(const char* newPath) override;
    // The template file and its mesh file copied under the new path, which the template
    // then uses.
    virtual void SaveCopyAs(const char* newPath);
    // A temporary template "~<first object>" holding the objects merged; 0, or -1 with the
    // reason when the optimiser refuses them.
    virtual int32_t BuildFromObjects(CBaseObject* const* objects, int32_t count,
                                     std::string* reasonOut = nullptr);
    // "<name>#<model name without MSH->" with the mesh of an optimiser model inside the scene
    // file drive + folder + name + extension.
    virtual int32_t ImportOptimizedModel(const COptimizedModel& model, const CXSIScene& scene,
                                         const char* drive, const char* folder, const char* name,
                                         const char* extension);
    // Binds file as the mesh (a ".xsi" file copied into folder); 1, or 0 when the copy fails.
    virtual int32_t AssignMeshFile(const char* file, const char* folder);
    // The import's answer; the old geometry stays on failure.
    virtual int32_t ReimportMeshFile(const char* file);
    // Writes the template's mesh merged into one static geometry as "<mesh name>.mesh" with
    // its cache, and makes it the mesh file.
    virtual void OptimizeMesh();

    // The byte that records that the material textures are acquired.
    uint8_t texturesAcquired = 0;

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
    // Whether the objects draw from the shared animation buffer with the tangent stream.
    bool HasSecondVertexStream() const { return tangentFrames != nullptr; }
    bool UsesLightmap() const { return usesLightmapCoordinates != 0; }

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

protected:
    // The first steps of NewObject: without Constructed the message is raised as a critical
    // error; unloaded sections are read. Whether the template is loaded now.
    bool LoadForNewObject(const char* notInitialised);
    // The pieces of the "animations" section that every template class shares.
    // Joins the sharing group's slot set when the template names one; true when that set
    // was loaded already by another template, so the section's slots are not read again.
    bool UsesLoadedSharedSlots();
    // After "slot" (or, with legs, a two-part slot's word): the slot number and the slot's
    // lines up to "end-slot" into a new slot at that place. boxWord names the box line.
    void ReadAnimationSlot(CInputFile& in, bool legs, const char* boxWord);
    // Every slot's lines; with legsWord a two-part slot opens with "vslot".
    void WriteAnimationSlots(COutputFile& out, const char* boxWord, bool legsWord);

private:
    // After "meshes": the entries up to "meshes-end"; entry 0's file is the model.
    void ReadMeshesSection(CInputFile& in);
    // After "num-of-associated-cameras": the count and the camera lines.
    void ReadAssociatedCameras(CInputFile& in);
    void FreeAssociatedCameras();
    void FreeAttributeTexts();
    // The lock byte and its three bits: the shared set's when there is one.
    std::atomic<uint8_t>& LockByte(uint8_t& sound, uint8_t& game, uint8_t& waiting);
    // Writes the whole file under a temporary name; false when it cannot be written.
    bool WriteTemplateText(const char* path);
    // Tool operations: the ".xbn" cache beside the mesh file is deleted, and the render data
    // rebuilt over the template's geometry.
    void DeleteMeshCache();
    void RebuildRenderData();

    CMeshGeometry m_geometry;
    std::atomic<uint8_t> m_flags{0};
    std::string m_meshFileName;
    CAssociatedCamera* m_firstCamera = nullptr;
    CAssociatedCamera* m_lastCamera = nullptr;
};

// The value names of Lightmap_resolution_x; the first, "default", is a writable shared
// text that editors may fill with the size a geometry proposes.
const char* const* GetLightmapResolutionXNames();
