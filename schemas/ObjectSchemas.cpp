// Schemas of the scene-object and template base classes: the variables the schema root's
// own rules rely on (template and object headings, the object name, the mesh attributes),
// each placed at its member.
#include "effects/LightObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/GroupObject.h"
#include "schemas/SchemaBuilder.h"

namespace ObjectSchemas
{
// Width of object names.
constexpr int32_t kNameWidth = 60;
} // namespace ObjectSchemas

void BuildBaseObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The run "blk1" that an object's savegame chunk carries as raw bytes: from the begin
    // marker up to, not including, the end marker, these members at these places.
    constexpr int32_t begin = PROPERTY_OFFSET(CBaseObject, s_baseobject_blk1_begin);
    static_assert(PROPERTY_OFFSET(CBaseObject, s_baseobject_blk1_end) - begin == 124);
    static_assert(PROPERTY_OFFSET(CBaseObject, Name) - begin == 4);
    static_assert(sizeof(CBaseObject::Name) == 60);
    static_assert(PROPERTY_OFFSET(CBaseObject, Position) - begin == 64);
    static_assert(PROPERTY_OFFSET(CBaseObject, Rotation) - begin == 80);
    static_assert(PROPERTY_OFFSET(CBaseObject, Scale) - begin == 96);
    static_assert(PROPERTY_OFFSET(CBaseObject, Hidden) - begin == 112);
    static_assert(PROPERTY_OFFSET(CBaseObject, Optimized) - begin == 116);
    static_assert(PROPERTY_OFFSET(CBaseObject, Optimized_source) - begin == 120);

    CSchemaBuilder builder(SchemaClass::CBaseObject);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_begin);
    builder.Group("Object_properties");
    SCHEMA_STRING(builder, CBaseObject, Name);
    SCHEMA_VECTOR(builder, CBaseObject, Position);
    SCHEMA_VECTOR(builder, CBaseObject, Rotation);
    SCHEMA_VECTOR(builder, CBaseObject, Scale);
    SCHEMA_FLAG(builder, CBaseObject, Hidden);
    SCHEMA_INT(builder, CBaseObject, Optimized, PROPERTY_FLAGS_TOOLS);
    SCHEMA_INT(builder, CBaseObject, Optimized_source, PROPERTY_FLAGS_TOOLS);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_end);
    SCHEMA_FLAG(builder, CBaseObject, Frozen);
    SCHEMA_INT(builder, CBaseObject, Layer, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CBaseObject, Schematic_collapsed, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_X, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_Y, PROPERTY_FLAGS_TOOLS);
    SCHEMA_TEXT(builder, CBaseObject, Object_class_modifier);
    SCHEMA_TEXT(builder, CBaseObject, LUA_class);
    SCHEMA_TEXT(builder, CBaseObject, LUA_initializer, true);
    SCHEMA_TEXT(builder, CBaseObject, LUA_params, true);
    SCHEMA_TEXT(builder, CBaseObject, Icon_string, false, PROPERTY_FLAGS_TOOLS);
}

void BuildLightObjectSchema()
{
    static const char* const kLightModeNames[] = {"Always", "Inside boxes", "Inside boxes + outside",
                                                  nullptr};
    static const char* const kLightModelNames[] = {"Softimage", "OpenGL", nullptr};
    static const char* const kLightAnimationNames[] = {
        "No animation",   "Sine",           "Random",         "Square",         "System 1", "System 2",
        "Const random 0", "Const random 1", "Const random 2", "Const random 3", nullptr};
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLightObject);
    SCHEMA_MARKER(builder, CLightObject, s_lightobject_blk1_begin);
    builder.Group("Light_properties");
    SCHEMA_FLAG(builder, CLightObject, Dynamic_light);
    SCHEMA_FLAG(builder, CLightObject, Prioritize_light);
    SCHEMA_FLAG(builder, CLightObject, Affects_characters);
    SCHEMA_FLAG(builder, CLightObject, Affects_lightmaps);
    SCHEMA_FLAG(builder, CLightObject, Casts_dynamic_shadows);
    SCHEMA_ENUM(builder, CLightObject, Light_mode, kLightModeNames);
    SCHEMA_ENUM(builder, CLightObject, Dynamic_light_mode, kLightModeNames);
    SCHEMA_VECTOR(builder, CLightObject, Color);
    SCHEMA_FLAG(builder, CLightObject, Specular_source);
    SCHEMA_FLAG(builder, CLightObject, Cast_shadows);
    SCHEMA_FLOAT(builder, CLightObject, Soft_shadow_range);
    SCHEMA_FLOAT(builder, CLightObject, Soft_shadow_rangeXmult);
    SCHEMA_INT(builder, CLightObject, Soft_shadow_range_samples);
    SCHEMA_FLOAT(builder, CLightObject, Soft_shadow_blur_range);
    SCHEMA_ENUM(builder, CLightObject, Light_model_mode, kLightModelNames);
    SCHEMA_FLOAT(builder, CLightObject, Start_falloff);
    SCHEMA_FLOAT(builder, CLightObject, End_falloff);
    builder.Group("Light_animation_properties");
    SCHEMA_ENUM(builder, CLightObject, Light_animation_mode, kLightAnimationNames);
    SCHEMA_FLOAT(builder, CLightObject, Light_animation_square_fill);
    SCHEMA_FLOAT(builder, CLightObject, Light_animation_cycle_time);
    SCHEMA_FLOAT(builder, CLightObject, Light_delay_time_after_cycle);
    SCHEMA_FLOAT(builder, CLightObject, Light_delay_time_after_cycle_rnd);
    SCHEMA_FLOAT(builder, CLightObject, Light_animation_time_offset);
    SCHEMA_INT(builder, CLightObject, Light_animation_sync_id);
    SCHEMA_VECTOR(builder, CLightObject, Light_secondary_color);
    builder.Group("Flare_properties");
    SCHEMA_VECTOR(builder, CLightObject, Flare_color);
    SCHEMA_FLOAT(builder, CLightObject, Flare_size);
    SCHEMA_FLOAT(builder, CLightObject, Flare_offset);
    SCHEMA_STRING(builder, CLightObject, Flare_texture_file);
    builder.Group("Flare_animation_properties");
    SCHEMA_ENUM(builder, CLightObject, Flare_animation_mode, kLightAnimationNames);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_square_fill);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_cycle_time);
    SCHEMA_FLOAT(builder, CLightObject, Flare_delay_time_after_cycle);
    SCHEMA_FLOAT(builder, CLightObject, Flare_delay_time_after_cycle_rnd);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_time_offset);
    SCHEMA_VECTOR(builder, CLightObject, Flare_secondary_color);
}

void BuildGroupObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CGroupObject);
    SCHEMA_TEXT(builder, CGroupObject, Render_text);
}

void BuildMeshTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CMeshTemplate);
    builder.Group("Attributes");
    SCHEMA_FLAG(builder, CMeshTemplate, Is_tile);
    SCHEMA_FLAG(builder, CMeshTemplate, Has_geometry, PROPERTY_FLAGS_TOOLS);
}

void BuildMeshObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    static const char* const kObstacleNames[] = {"false", "true", "Use template default", nullptr};
    CSchemaBuilder builder(SchemaClass::CMeshObject);
    SCHEMA_INT(builder, CMeshObject, Mesh_random_number, PROPERTY_FLAGS_TOOLS);
    builder.Group("Mesh_properties");
    SCHEMA_FLAG(builder, CMeshObject, Fogged);
    SCHEMA_FLAG(builder, CMeshObject, Cast_shadow);
    SCHEMA_FLAG(builder, CMeshObject, Receive_shadow);
    SCHEMA_ENUM(builder, CMeshObject, Obstacle, kObstacleNames);
    SCHEMA_FLAG(builder, CMeshObject, Destroyed);
    SCHEMA_FLAG(builder, CMeshObject, Is_Band);
}

void BuildParticleSystemTemplateSchema()
{
    static const char* const kBlendFunctionNames[] = {
        "R_NONE",           "R_ADD",       "R_ADD_WITH_ALPHA",   "R_MODULATE",      "R_ALPHA", "R_INV_ALPHA",
        "R_SRC_ALPHA_ZERO", "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA", nullptr};
    static const char* const kSortModeNames[] = {
        "[default]",       "sky",   "opaque",         "opaque2", "opaque shadow",
        "before_additive", "alpha", "after_additive", nullptr};
    static const char* const kFaceCameraNames[] = {"None", "Full", "Velocity vector", "Velocity vector 2",
                                                   nullptr};
    static const char* const kEmitterAnimationNames[] = {"Random",
                                                         "Constant min",
                                                         "Constant max",
                                                         "Constant center",
                                                         "Circle",
                                                         "Random, align, 1st side",
                                                         "Random, align, 2nd side",
                                                         nullptr};
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CParticleSystemTemplate);
    builder.Group("Hardware_shaders");
    SCHEMA_TEXT(builder, CParticleSystemTemplate, Hardware_shader);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, HW_Spawn_rate_multiplicator);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Render_only_when_FSE_enabled);
    builder.Group("Look");
    SCHEMA_TEXT(builder, CParticleSystemTemplate, Texture);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Blend_function, kBlendFunctionNames);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Forced_sort_mode, kSortModeNames);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Alpha_test);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Alpha_write);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Color_write);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Z_test);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Fog);
    SCHEMA_INT(builder, CParticleSystemTemplate, Tiles_x);
    SCHEMA_INT(builder, CParticleSystemTemplate, Tiles_y);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Random_tile);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, BBox_center);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, BBox_scale);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Face_camera, kFaceCameraNames);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Face_plane_u);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Face_plane_v);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Two_sided);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Dynamic_lighting);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Line_width);
    builder.Group("Color_and_size");
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Start_color);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, End_color);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Start_size);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, End_size);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Node_0);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Time_0);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Size_0);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Color_0);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Node_1);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Time_1);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Size_1);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Color_1);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Aspect);
    builder.Group("Physics");
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Global_physics);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Spawning_rate);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Life_time);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Start_velocity);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Rand_velocity);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Circle_velocity);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Circle_vector);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Circle_min);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Circle_max);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Extra_rand_velocity);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Start_velocity_dumping);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Start_velocity_dumping_scale);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Gravity);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Local_gravity);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Rotate_system);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Particle_rotation_speed);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Particle_system_rotation_speed);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Random_particle_rotation_speed);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Particle_rotation_axis);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Reverse_velocity_and_position);
    builder.Group("Emitter");
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Attached_to_camera);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Orientation_from_camera);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Camera_distance);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Camera_clip_box);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Spawn_on_ground);
    SCHEMA_FLAG(builder, CParticleSystemTemplate, Start_in_center);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_scale);
    SCHEMA_VECTOR(builder, CParticleSystemTemplate, Emitter_displacement);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_x_scale);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Emitter_x_animation, kEmitterAnimationNames);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_x_cycle_time);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_x_cycle_offset);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_y_scale);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Emitter_y_animation, kEmitterAnimationNames);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_y_cycle_time);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_y_cycle_offset);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_z_scale);
    SCHEMA_ENUM(builder, CParticleSystemTemplate, Emitter_z_animation, kEmitterAnimationNames);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_z_cycle_time);
    SCHEMA_FLOAT(builder, CParticleSystemTemplate, Emitter_z_cycle_offset);
}
