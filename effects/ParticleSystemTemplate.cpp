// CParticleSystemTemplate: defaults and the objects of the class.
#include "effects/ParticleSystemTemplate.h"

#include "effects/ParticleSystemObject.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/IndexBuffer.h"
#include "render/PrimitiveRange.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

#include <algorithm>

namespace particlesystemtemplate
{
// Taking a reference to an array of exactly four floats makes a three-element array or a bare
// pointer fail to compile instead of being written past its end.
void SetVector(float (&vector)[4], float x, float y, float z, float w)
{
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
}
} // namespace particlesystemtemplate

// ResetVariables is not virtual, so calling it while the object is still being built is well
// defined. It runs after the in-class initialisers, which have already set both text pointers to
// null.
CParticleSystemTemplate::CParticleSystemTemplate()
{
    ResetVariables();
}

CParticleSystemTemplate::CParticleSystemTemplate(int32_t templateId, const char* name, const char* file)
    : CGroupTemplate(templateId, name, file)
{
    ResetVariables();
}

// The template owns its two text variables, so they are freed here. The hardware buffers sit in
// smart pointers, but go first through the same release that ReleaseResources uses.
CParticleSystemTemplate::~CParticleSystemTemplate()
{
    ReleaseHardwareSystem();
    CTextProperty::FreeText(Hardware_shader);
    CTextProperty::FreeText(Texture);
}

const CPropertyList* CParticleSystemTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CParticleSystemTemplate);
}

void CParticleSystemTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    // OR-ed in after the base defaults, so that the type bits set there stay.
    Type |= TYPE_PARTICLE_SYSTEM;
    const float wireframe[4] = {0.3f, 1.0f, 0.7f, 1.0f};
    std::copy(wireframe, wireframe + 4, Wireframe_color);
    ResetVariables();
}

// Runs from both constructors and again from SetDefaults, so it may meet a template that already
// holds texts. That is why the texts go through CTextProperty rather than being assigned as plain
// pointers.
void CParticleSystemTemplate::ResetVariables()
{
    using particlesystemtemplate::SetVector;
    // The variable needs a copy of its own: the destructor frees it, which must not happen to the
    // constant itself.
    CTextProperty::AssignText(Hardware_shader, kDefaultHardwareShader);
    CTextProperty::FreeText(Texture);
    HW_Spawn_rate_multiplicator = 1.0f;
    Render_only_when_FSE_enabled = 0;
    Blend_function = 2;
    Forced_sort_mode = 0;
    Alpha_test = 1;
    Alpha_write = 0;
    Color_write = 1;
    Z_test = 1;
    Fog = 1;
    Tiles_x = 1;
    Tiles_y = 1;
    Random_tile = 0;
    SetVector(BBox_center, 0.0f, 0.0f, 0.0f, 1.0f);
    SetVector(BBox_scale, 1.0f, 1.0f, 1.0f, 1.0f);
    Face_camera = 1;
    SetVector(Face_plane_u, 0.0f, 0.0f, 1.0f, 1.0f);
    SetVector(Face_plane_v, 1.0f, 0.0f, 0.0f, 1.0f);
    Two_sided = 0;
    Dynamic_lighting = 0;
    Line_width = 1.0f;
    SetVector(Start_color, 0.0f, 0.0f, 0.0f, 1.0f);
    SetVector(End_color, 1.0f, 1.0f, 1.0f, 0.0f);
    Start_size = 1.0f;
    End_size = 1.0f;
    Node_0 = 0;
    // A fraction of Life_time, not seconds: with the default life of 10, node 0 falls at 3.3
    // seconds once Node_0 switches it on.
    Time_0 = 0.33f;
    Size_0 = 1.0f;
    SetVector(Color_0, 1.0f, 1.0f, 1.0f, 1.0f);
    Node_1 = 0;
    Time_1 = 0.66f;
    Size_1 = 1.0f;
    SetVector(Color_1, 1.0f, 1.0f, 1.0f, 1.0f);
    Aspect = 1.0f;
    Global_physics = 1;
    Spawning_rate = 10.0f;
    Life_time = 10.0f;
    SetVector(Start_velocity, 0.0f, 1.0f, 0.0f, 1.0f);
    Rand_velocity = 0.1f;
    Circle_velocity = 0;
    SetVector(Circle_vector, 1.0f, 1.0f, 1.0f, 1.0f);
    Circle_min = 1.0f;
    Circle_max = 2.0f;
    SetVector(Extra_rand_velocity, 0.0f, 0.0f, 0.0f, 1.0f);
    Start_velocity_dumping = 0.0f;
    Start_velocity_dumping_scale = 1.0f;
    SetVector(Gravity, 0.0f, 0.0f, 0.0f, 0.0f);
    SetVector(Local_gravity, 0.0f, 0.0f, 0.0f, 0.0f);
    SetVector(Rotate_system, 0.0f, 0.0f, 0.0f, 1.0f);
    Particle_rotation_speed = 0.0f;
    Particle_system_rotation_speed = 0.0f;
    Random_particle_rotation_speed = 1;
    SetVector(Particle_rotation_axis, 0.0f, 0.0f, 0.0f, 1.0f);
    Reverse_velocity_and_position = 0;
    Attached_to_camera = 0;
    Orientation_from_camera = 0;
    Camera_distance = 1.0f;
    SetVector(Camera_clip_box, -1.0f, -1.0f, -1.0f, 1.0f);
    Spawn_on_ground = 0;
    Start_in_center = 1;
    Emitter_scale = 1.0f;
    SetVector(Emitter_displacement, 0.0f, 0.0f, 0.0f, 1.0f);
    Emitter_x_scale = 1.0f;
    Emitter_x_animation = 0;
    Emitter_x_cycle_time = 1.0f;
    Emitter_x_cycle_offset = 0.25f;
    Emitter_y_scale = 1.0f;
    Emitter_y_animation = 0;
    Emitter_y_cycle_time = 1.0f;
    Emitter_y_cycle_offset = 0.0f;
    Emitter_z_scale = 1.0f;
    Emitter_z_animation = 0;
    Emitter_z_cycle_time = 1.0f;
    Emitter_z_cycle_offset = 0.0f;
    // Has to come last, because it reads the life time, the node values and the tile counts set
    // above.
    RebuildDerivedState();
}

// Turns the variables into the node table and the tile count, and must run again whenever one of
// them changes. With Life_time 10, Node_0 on at 0.33 and Node_1 off, the four node times become 0,
// 3.3, 10 and 11.
void CParticleSystemTemplate::RebuildDerivedState()
{
    // Unused nodes sit past the end of life, so the incremental search stops at the end
    // node and never runs past the table. Middle nodes keep their stored order.
    int32_t used = 0;
    // Appends at the next free entry. The calls below number at most four, which is kNodeCount, so
    // the index stays inside the table.
    auto add = [&](float time, float size, const float (&colour)[4])
    {
        CParticleNode& node = m_nodes[used++];
        node.time = time;
        node.size = size;
        std::copy(colour, colour + 4, node.color);
    };
    add(0.0f, Start_size, Start_color);
    if (Node_0)
        add(Life_time * Time_0, Size_0, Color_0);
    if (Node_1)
        add(Life_time * Time_1, Size_1, Color_1);
    add(Life_time, End_size, End_color);
    for (int32_t i = used; i < kNodeCount; ++i)
    {
        // Clears what an earlier build left here, for example after a middle node was switched
        // off.
        m_nodes[i] = CParticleNode();
        m_nodes[i].time = Life_time + 1.0f;
    }
    // Multiplied in 64 bits because the product can exceed 32: 65536 x 65536 is 4294967296, which
    // is above INT32_MAX and so gives 1. A zero product also gives 1.
    const int64_t tiles = int64_t(Tiles_x) * int64_t(Tiles_y);
    m_tileCount = tiles > 0 && tiles <= INT32_MAX ? int32_t(tiles) : 1;
}

void CParticleSystemTemplate::UpdateProperties()
{
    CGroupTemplate::UpdateProperties();
    // Comes before the walk over the objects, so that whatever they read from the template is
    // already current.
    RebuildDerivedState();
    ForEachObjectOfTemplate<CParticleSystemObject>(this,
                                                   [](CParticleSystemObject& object)
                                                   {
                                                       object.ReloadTextureSlot();
                                                       object.UpdateProperties();
                                                   });
}

// The slot belongs to the caller and must hold 0 or an index from an earlier call, since its old
// texture is released first. Each early return therefore leaves it at 0.
void CParticleSystemTemplate::LoadTextureSlot(int32_t& textureIndex) const
{
    ReleaseTextureSlot(textureIndex);
    if (Texture == nullptr || Texture[0] == '\0' || gTextureManager == nullptr)
        return;
    const int32_t id = gTextureManager->RegisterTexture(Texture, TEXTURE_KIND_SFX);
    if (id <= 0)
        return;
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    // A picture that failed to load still draws quads, with the manager's dummy texture.
    textureIndex = loaded > 0 ? loaded : id;
    // Balanced by UnbindTextureIndex in ReleaseTextureSlot.
    if (CTexture* texture = gTextureManager->GetTexture(textureIndex))
        texture->Bind(false);
}

// Undoes LoadTextureSlot in reverse order, unbinding before unloading. The slot ends at 0 even
// without a texture manager, so a second call does nothing.
void CParticleSystemTemplate::ReleaseTextureSlot(int32_t& textureIndex)
{
    if (textureIndex > 0 && gTextureManager != nullptr)
    {
        gTextureManager->UnbindTextureIndex(textureIndex);
        gTextureManager->UnloadTextureIndex(textureIndex, false);
    }
    textureIndex = 0;
}

// The centre is subtracted before scaling: a centre of 2 and a scale of 3 on one axis give -36 to
// 24. The fourth components are not used.
CBoundingBox CParticleSystemTemplate::GetDefaultBoundingBox() const
{
    CVector3 low, high;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        low[axis] = (-10.0f - BBox_center[axis]) * BBox_scale[axis];
        high[axis] = (10.0f - BBox_center[axis]) * BBox_scale[axis];
    }
    return CBoundingBox(low, high);
}

CBaseObject* CParticleSystemTemplate::NewObject()
{
    // Callers have to cope with null until the template is ready.
    if (!IsReady())
        return nullptr;
    return MakeTemplateObject<CParticleSystemObject>(this);
}
