// CParticleSystemTemplate: defaults and the objects of the class.
#include "effects/ParticleSystemTemplate.h"

#include "effects/ParticleSystemObject.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "schemas/PropertySchemas.h"

namespace particlesystemtemplate
{
void SetVector(float (&vector)[4], float x, float y, float z, float w)
{
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
}
} // namespace particlesystemtemplate

CParticleSystemTemplate::CParticleSystemTemplate()
{
    ResetVariables();
}

CParticleSystemTemplate::CParticleSystemTemplate(int32_t templateId, const char* name, const char* file)
    : CGroupTemplate(templateId, name, file)
{
    ResetVariables();
}

CParticleSystemTemplate::~CParticleSystemTemplate()
{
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
    Type |= TYPE_PARTICLE_SYSTEM;
    ResetVariables();
}

void CParticleSystemTemplate::ResetVariables()
{
    using particlesystemtemplate::SetVector;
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
}

CBaseObject* CParticleSystemTemplate::NewObject()
{
    return MakeTemplateObject<CParticleSystemObject>(this);
}
