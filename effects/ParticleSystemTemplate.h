// CParticleSystemTemplate: the template of particle systems: the hardware shader that
// draws them, their look, colour and size over their life, their physics and their
// emitter.
//
// The public data members from Hardware_shader on are the template's variables, in the
// order of its descriptor list (schemas/ObjectSchemas.cpp).
#pragma once

#include "core/BoundingBox.h"
#include "scene/GroupTemplate.h"

#include <cstdint>
#include <memory>

class CHardwareShader;
struct CParticle;
class CIndexBuffer;
class CPrimitiveRange;
class CVertexBuffer;

// One entry of the colour-and-size table: particle age in seconds, size and colour.
struct CParticleNode
{
    float time = 0.0f;
    float size = 0.0f;
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Blend_function.
constexpr int32_t PARTICLE_BLEND_NONE = 0;
constexpr int32_t PARTICLE_BLEND_ADD = 1;
constexpr int32_t PARTICLE_BLEND_ADD_WITH_ALPHA = 2;

// Face_camera.
constexpr int32_t PARTICLE_FACE_NONE = 0;
constexpr int32_t PARTICLE_FACE_FULL = 1;
constexpr int32_t PARTICLE_FACE_VELOCITY = 2;
constexpr int32_t PARTICLE_FACE_VELOCITY_2 = 3;

class CParticleSystemTemplate : public CGroupTemplate
{
public:
    // The shader a template draws with until its text names another.
    static constexpr const char* kDefaultHardwareShader = "SimpleParticleSystem";
    static constexpr int32_t kNodeCount = 4;
    // Bytes of one vertex of the hardware set: a point sprite {position, birth time,
    // velocity}, or a quad corner {position; birth time, velocity x; velocity y, z; atlas
    // u, v; corner x, corner y, random A / 255, random B / 255}.
    static constexpr int32_t kPointSpriteVertexBytes = 28;
    static constexpr int32_t kQuadVertexBytes = 52;

    // Both give every variable its default.
    CParticleSystemTemplate();
    CParticleSystemTemplate(int32_t templateId, const char* name, const char* file);
    ~CParticleSystemTemplate() override;

    const char* GetClassName() const override { return "CParticleSystemTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    // The group template's defaults, the particle-system type bit and every variable's
    // default (Hardware_shader a fresh copy of kDefaultHardwareShader, Texture none).
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CParticleSystemObject"; }
    // Rebuilds the node table and tile count, then every object of the template reloads
    // its texture and its own derived state.
    void UpdateProperties() override;
    bool IsPlaceable() const override { return true; }
    // A CParticleSystemObject bound to this template; null while the template is not ready.
    CBaseObject* NewObject() override;
    // The hardware particle set is the template's resource.
    void AcquireResources() override { PrepareHardwareSystem(); }
    void ReleaseResources() override { ReleaseHardwareSystem(); }

    // Builds the static hardware set when a shader that can animate particles exists
    // (see ParticleSystemHardwareSet.cpp); otherwise the objects draw on the CPU.
    void PrepareHardwareSystem();
    void ReleaseHardwareSystem();
    bool HasHardwareSet() const { return m_hardwareVertices != nullptr; }
    CHardwareShader* GetHardwareShader() const { return m_hardwareShader; }
    bool UsesPointSprites() const { return m_pointSprites; }
    int32_t GetHardwareCount() const { return m_hardwareCount; }
    CVertexBuffer* GetHardwareVertices() const { return m_hardwareVertices.get(); }
    CIndexBuffer* GetHardwareIndices() const { return m_hardwareIndices.get(); }
    CPrimitiveRange* GetHardwareRange() const { return m_hardwareRange.get(); }

    // Releases the texture the slot held and registers and loads "Texture" into it (0
    // without a name).
    void LoadTextureSlot(int32_t& textureIndex) const;
    static void ReleaseTextureSlot(int32_t& textureIndex);
    // From (-10 - c) x s to (10 - c) x s per axis, c = BBox_center, s = BBox_scale.
    CBoundingBox GetDefaultBoundingBox() const;

    const CParticleNode (&GetNodes() const)[kNodeCount] { return m_nodes; }
    // Tiles_x x Tiles_y, at least 1.
    int32_t GetTileCount() const { return m_tileCount; }
    // Atlas columns and rows, a non-positive value counting as 1.
    int32_t GetTileColumns() const { return Tiles_x > 0 ? Tiles_x : 1; }
    int32_t GetTileRows() const { return Tiles_y > 0 ? Tiles_y : 1; }
    void RebuildDerivedState();

    char* Hardware_shader = nullptr;
    float HW_Spawn_rate_multiplicator = 0.0f;
    int32_t Render_only_when_FSE_enabled = 0;
    char* Texture = nullptr;
    int32_t Blend_function = 0;
    int32_t Forced_sort_mode = 0;
    int32_t Alpha_test = 0;
    int32_t Alpha_write = 0;
    int32_t Color_write = 0;
    int32_t Z_test = 0;
    int32_t Fog = 0;
    int32_t Tiles_x = 0;
    int32_t Tiles_y = 0;
    int32_t Random_tile = 0;
    float BBox_center[4] = {};
    float BBox_scale[4] = {};
    int32_t Face_camera = 0;
    float Face_plane_u[4] = {};
    float Face_plane_v[4] = {};
    int32_t Two_sided = 0;
    int32_t Dynamic_lighting = 0;
    float Line_width = 0.0f;
    float Start_color[4] = {};
    float End_color[4] = {};
    float Start_size = 0.0f;
    float End_size = 0.0f;
    int32_t Node_0 = 0;
    float Time_0 = 0.0f;
    float Size_0 = 0.0f;
    float Color_0[4] = {};
    int32_t Node_1 = 0;
    float Time_1 = 0.0f;
    float Size_1 = 0.0f;
    float Color_1[4] = {};
    float Aspect = 0.0f;
    int32_t Global_physics = 0;
    float Spawning_rate = 0.0f;
    float Life_time = 0.0f;
    float Start_velocity[4] = {};
    float Rand_velocity = 0.0f;
    int32_t Circle_velocity = 0;
    float Circle_vector[4] = {};
    float Circle_min = 0.0f;
    float Circle_max = 0.0f;
    float Extra_rand_velocity[4] = {};
    float Start_velocity_dumping = 0.0f;
    float Start_velocity_dumping_scale = 0.0f;
    float Gravity[4] = {};
    float Local_gravity[4] = {};
    float Rotate_system[4] = {};
    float Particle_rotation_speed = 0.0f;
    float Particle_system_rotation_speed = 0.0f;
    int32_t Random_particle_rotation_speed = 0;
    float Particle_rotation_axis[4] = {};
    int32_t Reverse_velocity_and_position = 0;
    int32_t Attached_to_camera = 0;
    int32_t Orientation_from_camera = 0;
    float Camera_distance = 0.0f;
    float Camera_clip_box[4] = {};
    int32_t Spawn_on_ground = 0;
    int32_t Start_in_center = 0;
    float Emitter_scale = 0.0f;
    float Emitter_displacement[4] = {};
    float Emitter_x_scale = 0.0f;
    int32_t Emitter_x_animation = 0;
    float Emitter_x_cycle_time = 0.0f;
    float Emitter_x_cycle_offset = 0.0f;
    float Emitter_y_scale = 0.0f;
    int32_t Emitter_y_animation = 0;
    float Emitter_y_cycle_time = 0.0f;
    float Emitter_y_cycle_offset = 0.0f;
    float Emitter_z_scale = 0.0f;
    int32_t Emitter_z_animation = 0;
    float Emitter_z_cycle_time = 0.0f;
    float Emitter_z_cycle_offset = 0.0f;

private:
    void ResetVariables();
    // Fills the hardware buffers from the particles of a freshly spawned emitter.
    void BuildHardwareBuffers(const CParticle* particles, int32_t first, int32_t capacity, int32_t count);

    CParticleNode m_nodes[kNodeCount];
    int32_t m_tileCount = 1;
    CHardwareShader* m_hardwareShader = nullptr;
    bool m_pointSprites = false;
    int32_t m_hardwareCount = 0;
    std::unique_ptr<CVertexBuffer> m_hardwareVertices;
    std::unique_ptr<CIndexBuffer> m_hardwareIndices;
    std::unique_ptr<CPrimitiveRange> m_hardwareRange;
};
