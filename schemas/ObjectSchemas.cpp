// Schemas of the scene-object and template base classes: the variables the schema root's
// own rules rely on (template and object headings, the object name, the mesh attributes),
// each placed at its member.
#include "effects/LightObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "mesh/CollisionTypeNames.h"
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

// Fills the CBaseObject list, to which the light, group, mesh and several other object lists are
// linked as children. The layout of the savegame run is checked at compile time first; the list
// then names the same members in the same order between two markers and goes on with members
// outside the run.
void BuildBaseObjectSchema()
{
    // Static, so the flag outlives the call: once the schema counts as built, a further call
    // returns before a builder exists and cannot append the members a second time.
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The run "blk1" that an object's savegame chunk carries as raw bytes: from the begin
    // marker up to, not including, the end marker, these members at these places.
    constexpr int32_t begin = PROPERTY_OFFSET(CBaseObject, s_baseobject_blk1_begin);
    // The run adds up as 4 bytes up to Name, 60 for Name, three 16-byte slots for the vectors and
    // three 4-byte slots: 4 + 60 + 48 + 12 = 124. Since savegames carry these bytes raw, a member
    // inserted, resized or moved here would make stored chunks land in the wrong members; the
    // assertions turn such an edit into a compile error.
    static_assert(PROPERTY_OFFSET(CBaseObject, s_baseobject_blk1_end) - begin == 124);
    static_assert(PROPERTY_OFFSET(CBaseObject, Name) - begin == 4);
    // Name fills bytes 4 to 63 of the run, which is what lets Position start at 64. A longer name
    // would push everything behind it.
    static_assert(sizeof(CBaseObject::Name) == 60);
    static_assert(PROPERTY_OFFSET(CBaseObject, Position) - begin == 64);
    // The three vectors sit 16 bytes apart, at 64, 80 and 96, so they take up bytes 64 to 111 and
    // Hidden follows at 112.
    static_assert(PROPERTY_OFFSET(CBaseObject, Rotation) - begin == 80);
    static_assert(PROPERTY_OFFSET(CBaseObject, Scale) - begin == 96);
    static_assert(PROPERTY_OFFSET(CBaseObject, Hidden) - begin == 112);
    static_assert(PROPERTY_OFFSET(CBaseObject, Optimized) - begin == 116);
    // The last slot covers bytes 120 to 123; the end marker at 124 is the first place the run
    // leaves out.
    static_assert(PROPERTY_OFFSET(CBaseObject, Optimized_source) - begin == 120);

    // The constructor looks up the list and the start offset of the class, so the list has to be
    // published before this point.
    CSchemaBuilder builder(SchemaClass::CBaseObject);
    // The markers are entries of the list too, placed at their own members, so the list shows the
    // same bounds of the run as the assertions above. Whatever is registered between them should
    // lie within the 124 bytes.
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_begin);
    builder.Group("Object_properties");
    SCHEMA_STRING(builder, CBaseObject, Name);
    SCHEMA_VECTOR(builder, CBaseObject, Position);
    SCHEMA_VECTOR(builder, CBaseObject, Rotation);
    SCHEMA_VECTOR(builder, CBaseObject, Scale);
    SCHEMA_FLAG(builder, CBaseObject, Hidden);
    // The tools flag does not take these two out of the run: the raw bytes depend on where members
    // lie, not on how they are flagged.
    SCHEMA_INT(builder, CBaseObject, Optimized, PROPERTY_FLAGS_TOOLS);
    SCHEMA_INT(builder, CBaseObject, Optimized_source, PROPERTY_FLAGS_TOOLS);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_end);
    // The members from here on are registered behind the end marker. They are not part of the raw
    // run, and no assertion above pins their places.
    SCHEMA_FLAG(builder, CBaseObject, Frozen);
    SCHEMA_INT(builder, CBaseObject, Layer, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CBaseObject, Schematic_collapsed, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_X, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_Y, PROPERTY_FLAGS_TOOLS);
    SCHEMA_TEXT(builder, CBaseObject, Object_class_modifier);
    SCHEMA_TEXT(builder, CBaseObject, LUA_class);
    SCHEMA_TEXT(builder, CBaseObject, LUA_initializer, true);
    SCHEMA_TEXT(builder, CBaseObject, LUA_params, true);
    // The boolean stands before the flags in the argument list, so it has to be spelled out as
    // false here for the tools flag to land in its own position. The two LUA texts above pass true
    // and no flags.
    SCHEMA_TEXT(builder, CBaseObject, Icon_string, false, PROPERTY_FLAGS_TOOLS);
}

// Fills the CLightObject list, a child of the CBaseObject list and the parent of the point, spot
// and directional light lists, so what those kinds share is registered here once. The name tables
// are static, which keeps pointers to them valid after the builder returns; tables on the stack
// would be gone by then.
void BuildLightObjectSchema()
{
    // No count is passed along with a name table: the closing nullptr marks the end and must stay
    // last. Counted from 0, "Inside boxes + outside" is entry 2. Light_mode and Dynamic_light_mode
    // both use this table, so an edit changes the choices of the two together.
    static const char* const kLightModeNames[] = {"Always", "Inside boxes", "Inside boxes + outside",
                                                  nullptr};
    static const char* const kLightModelNames[] = {"Softimage", "OpenGL", nullptr};
    // The digits in the names are not the positions: "System 1" is entry 4, and "Const random 0"
    // to "Const random 3" are entries 6 to 9. A name put in the middle would shift the ones behind
    // it, for the light animation and the flare animation alike, since both use this table.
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
    // This group and Flare_animation_properties below run in parallel: mode, square fill, cycle
    // time, delay, random delay, time offset and secondary colour. The light group has one member
    // more, the sync id.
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
    // Uses the same animation names as the light, but has its own set of members, so a light and
    // its flare can be set to different modes and cycle times.
    builder.Group("Flare_animation_properties");
    SCHEMA_ENUM(builder, CLightObject, Flare_animation_mode, kLightAnimationNames);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_square_fill);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_cycle_time);
    SCHEMA_FLOAT(builder, CLightObject, Flare_delay_time_after_cycle);
    SCHEMA_FLOAT(builder, CLightObject, Flare_delay_time_after_cycle_rnd);
    SCHEMA_FLOAT(builder, CLightObject, Flare_animation_time_offset);
    SCHEMA_VECTOR(builder, CLightObject, Flare_secondary_color);
}

// Fills the CGroupObject list with its single member. The scene, flag, path and camera object
// lists are children of this list, which is itself a child of the CBaseObject list.
void BuildGroupObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CGroupObject);
    SCHEMA_TEXT(builder, CGroupObject, Render_text);
}

// The value names of the "Attributes" enumerations; the text form holds the numbers.
namespace MeshTemplateNames
{
// Seven names, entries 0 to 6. As the text form stores numbers, a name may be reworded without
// touching stored data, but reordering the names would give the stored numbers another meaning;
// new names belong right before the nullptr.
const char* const kDCMaterial[] = {"Drewno", "Metal", "Lod", "Guma", "Vehicle", "Guma2", "Water", nullptr};
const char* const kBouyancyType[] = {"BBox", "Sphere", "Convex", nullptr};
const char* const kFastMovingBody[] = {"None", "Solid", "Bullet", "Only visible", nullptr};
// "None" is entry 0 and "Flat dynamic" is entry 5, so the second flat kind does not stand next to
// "Flat surface", which is entry 1.
const char* const kWalkable[] = {"None",        "Flat surface", "Stairs", "Ladder",
                                 "Transparent", "Flat dynamic", nullptr};
const char* const kBridgeRestriction[] = {"None", "Z aligned", nullptr};
// The entry number is not the resolution. Entry 0 is "same as x", and from there on entry n reads
// as 2 to the power n - 1: entry 1 is "1", entry 7 is "64" and entry 12 is "2048".
const char* const kLightmapResolutionY[] = {"same as x", "1",   "2",   "4",   "8",    "16",   "32",
                                            "64",        "128", "256", "512", "1024", "2048", nullptr};
const char* const kAlphaUsage[] = {"default", "force alpha", "disable alpha", "invert alpha", nullptr};
// Entries 3 and 4 repeat entries 1 and 2 with "+Children" added, so "Full Only" is 2 and "Full
// Only+Children" is 4.
const char* const kDynamicShadow[] = {
    "Disable", "Full+Simple", "Full Only", "Full+Simple+Children", "Full Only+Children", nullptr};
// More than an on/off choice: besides "Disable", "Enable" and "Force" there are two further modes,
// entries 3 and 4, so code that treats the value as a boolean would lose them.
const char* const kOptimizableHierarchy[] = {"Disable",      "Enable", "Force", "Encode edge into uv2",
                                             "Dynamic mesh", nullptr};
const char* const kUseZFill[] = {"Disable", "Enable", "Force", nullptr};
} // namespace MeshTemplateNames

// Fills the CMeshTemplate list, a child of the CBaseTemplate list. The character, item and vehicle
// template lists are its children, and the weapon lists hang below the item one, so a member added
// here concerns those templates as well. Group calls open the headings, and Separator calls
// subdivide a group without opening a new one.
void BuildMeshTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    namespace N = MeshTemplateNames;
    CSchemaBuilder builder(SchemaClass::CMeshTemplate);
    builder.Group("Attributes");
    SCHEMA_FLAG(builder, CMeshTemplate, Is_tile);
    SCHEMA_FLAG(builder, CMeshTemplate, Has_geometry, PROPERTY_FLAGS_TOOLS);
    builder.Group("Physics");
    // This table comes without the N prefix: it is not one of the MeshTemplateNames tables above,
    // so changes to the collision types have to be made where kCollisionTypeNames is defined.
    SCHEMA_ENUM(builder, CMeshTemplate, Collision_Type, kCollisionTypeNames);
    SCHEMA_ENUM(builder, CMeshTemplate, DC_material, N::kDCMaterial);
    SCHEMA_FLAG(builder, CMeshTemplate, Collision_with_LOS_only);
    SCHEMA_FLAG(builder, CMeshTemplate, Collision_with_NPC_only);
    SCHEMA_FLAG(builder, CMeshTemplate, Special_for_charecter);
    SCHEMA_FLAG(builder, CMeshTemplate, Disable_collision_with_static_geometry);
    SCHEMA_FLAG(builder, CMeshTemplate, Player_can_push);
    SCHEMA_FLAG(builder, CMeshTemplate, Freeze_on_init);
    SCHEMA_FLAG(builder, CMeshTemplate, Freeze_rotation);
    SCHEMA_FLAG(builder, CMeshTemplate, Is_Band);
    SCHEMA_ENUM(builder, CMeshTemplate, Bouyancy_type, N::kBouyancyType);
    SCHEMA_FLOAT(builder, CMeshTemplate, Bouyancy_multiplier);
    SCHEMA_FLOAT(builder, CMeshTemplate, Water_normal_scale);
    SCHEMA_FLOAT(builder, CMeshTemplate, Mass);
    SCHEMA_VECTOR(builder, CMeshTemplate, Mass_offset);
    SCHEMA_FLOAT(builder, CMeshTemplate, Bounce);
    SCHEMA_VECTOR(builder, CMeshTemplate, Scale_size);
    // The flag stands directly before the two corners of the box it belongs to; the box takes two
    // vectors, a minimum and a maximum, as does the shadow bounding box in the Lighting group.
    SCHEMA_FLAG(builder, CMeshTemplate, Override_collision_bbox);
    SCHEMA_VECTOR(builder, CMeshTemplate, Collision_bbox_min);
    SCHEMA_VECTOR(builder, CMeshTemplate, Collision_bbox_max);
    SCHEMA_FLOAT(builder, CMeshTemplate, AngularVelocityDamping);
    SCHEMA_FLOAT(builder, CMeshTemplate, LinearVelocityDamping);
    SCHEMA_FLOAT(builder, CMeshTemplate, Static_collision_velocity_lose);
    SCHEMA_FLOAT(builder, CMeshTemplate, Dynamic_collision_velocity_steal);
    SCHEMA_FLOAT(builder, CMeshTemplate, Explosion_wave_multiplier);
    SCHEMA_FLOAT(builder, CMeshTemplate, Impulse_multiplier);
    SCHEMA_FLOAT(builder, CMeshTemplate, Critical_hit_impulse_multiplier);
    SCHEMA_FLOAT(builder, CMeshTemplate, Critical_hit_extra_vertical_impulse);
    SCHEMA_TEXT(builder, CMeshTemplate, Karma_asset_database);
    SCHEMA_TEXT(builder, CMeshTemplate, Karma_asset_name);
    SCHEMA_FLOAT(builder, CMeshTemplate, Asset_mass);
    SCHEMA_FLOAT(builder, CMeshTemplate, Asset_angular_velocity_damping);
    SCHEMA_FLOAT(builder, CMeshTemplate, Asset_linear_velocity_damping);
    SCHEMA_FLOAT(builder, CMeshTemplate, Asset_impulse_multiplier);
    SCHEMA_FLAG(builder, CMeshTemplate, Use_asset_immediatelly);
    SCHEMA_ENUM(builder, CMeshTemplate, Fast_moving_body, N::kFastMovingBody);
    // A subdivision within Physics: the next Group call is the one for Pathfinding, so the members
    // under "Ragdoll" and "Inertia" still come under the Physics heading.
    builder.Separator("Ragdoll");
    SCHEMA_FLOAT(builder, CMeshTemplate, Acceleration);
    SCHEMA_FLOAT(builder, CMeshTemplate, VelocityLinear);
    SCHEMA_FLOAT(builder, CMeshTemplate, VelocityRotation);
    SCHEMA_FLOAT(builder, CMeshTemplate, AliveTime);
    SCHEMA_FLOAT(builder, CMeshTemplate, Min_hit_impulse);
    SCHEMA_FLAG(builder, CMeshTemplate, Enable_hit_callback);
    SCHEMA_FLOAT(builder, CMeshTemplate, Body_mass_clamp);
    SCHEMA_FLOAT(builder, CMeshTemplate, Body_inertia_clamp);
    builder.Separator("Inertia");
    SCHEMA_FLAG(builder, CMeshTemplate, Change_Inertia_Tensor);
    SCHEMA_VECTOR(builder, CMeshTemplate, ScaleInertia);
    builder.Group("Pathfinding");
    SCHEMA_ENUM(builder, CMeshTemplate, Walkable, N::kWalkable);
    SCHEMA_ENUM(builder, CMeshTemplate, Bridge_restriction, N::kBridgeRestriction);
    // Subdivides Pathfinding in the same way, up to the Camera_Collision group. The corner
    // distances come as a minimum and a maximum for X and for Z; there is no pair for Y.
    builder.Separator("Ladder_And_Wall_properties");
    SCHEMA_FLAG(builder, CMeshTemplate, Is_Ladder);
    SCHEMA_FLAG(builder, CMeshTemplate, Is_Wall);
    SCHEMA_FLAG(builder, CMeshTemplate, Is_SmallWall);
    SCHEMA_FLAG(builder, CMeshTemplate, Is_Fence);
    SCHEMA_FLAG(builder, CMeshTemplate, AIPath_DynamicBlockade);
    SCHEMA_FLOAT(builder, CMeshTemplate, Corner_DistanceXmin);
    SCHEMA_FLOAT(builder, CMeshTemplate, Corner_DistanceXmax);
    SCHEMA_FLOAT(builder, CMeshTemplate, Corner_DistanceZmin);
    SCHEMA_FLOAT(builder, CMeshTemplate, Corner_DistanceZmax);
    SCHEMA_FLOAT(builder, CMeshTemplate, Near_Distance);
    builder.Group("Camera_Collision");
    SCHEMA_FLAG(builder, CMeshTemplate, Disable_Camera_Collision);
    SCHEMA_FLAG(builder, CMeshTemplate, BoundingBox_Camera_Collision);
    builder.Group("Lighting");
    // The x names are fetched through a function while the y names are a table of this file. The
    // two are not interchangeable: the y table spends its entry 0 on "same as x", so the same
    // number need not mean the same size on both axes.
    SCHEMA_ENUM(builder, CMeshTemplate, Lightmap_resolution_x, GetLightmapResolutionXNames());
    SCHEMA_ENUM(builder, CMeshTemplate, Lightmap_resolution_y, N::kLightmapResolutionY);
    SCHEMA_FLAG(builder, CMeshTemplate, Cast_lightmap_shadow);
    SCHEMA_ENUM(builder, CMeshTemplate, Lightmap_shadow_alpha_usage, N::kAlphaUsage);
    SCHEMA_FLOAT(builder, CMeshTemplate, Lightmap_shadow_alpha_multiplicator);
    SCHEMA_FLOAT(builder, CMeshTemplate, Lightmap_shadow_alpha_offset);
    SCHEMA_FLAG(builder, CMeshTemplate, Receive_lightmap_shadow);
    SCHEMA_FLAG(builder, CMeshTemplate, Received_lightmap_shadow_blur);
    SCHEMA_FLAG(builder, CMeshTemplate, Receive_dynamic_shadows);
    SCHEMA_ENUM(builder, CMeshTemplate, Dynamic_shadow, N::kDynamicShadow);
    SCHEMA_VECTOR(builder, CMeshTemplate, Shadow_bounding_box_min);
    SCHEMA_VECTOR(builder, CMeshTemplate, Shadow_bounding_box_max);
    SCHEMA_FLOAT(builder, CMeshTemplate, Shadow_gradient_factor);
    SCHEMA_FLOAT(builder, CMeshTemplate, Dynamic_ambient_multiplicator);
    SCHEMA_FLOAT(builder, CMeshTemplate, Dynamic_light_multiplicator);
    builder.Group("Mesh_template_properties");
    SCHEMA_FLAG(builder, CMeshTemplate, Ignore_uv_mapping);
    SCHEMA_ENUM(builder, CMeshTemplate, Optimizable_hierarchy, N::kOptimizableHierarchy);
    SCHEMA_FLAG(builder, CMeshTemplate, Random_destruction_shader);
    // As with Icon_string of the base object, false is written out so that the flags reach their
    // position. This is the one member here registered with the header flag; the other flagged
    // member of this class, Has_geometry, has the tools flag.
    SCHEMA_TEXT(builder, CMeshTemplate, ImportedFromFile, false, PROPERTY_FLAGS_HEADER);
    SCHEMA_FLOAT(builder, CMeshTemplate, Scale);
    SCHEMA_FLOAT(builder, CMeshTemplate, Distance_blend_start);
    SCHEMA_FLOAT(builder, CMeshTemplate, Distance_blend_end);
    SCHEMA_ENUM(builder, CMeshTemplate, Use_Z_fill_for_blending, N::kUseZFill);
    SCHEMA_FLOAT(builder, CMeshTemplate, Depth_offset);
    SCHEMA_FLAG(builder, CMeshTemplate, Allow_hit_marks);
    SCHEMA_FLAG(builder, CMeshTemplate, Collision_geometry_may_be_animated);
    SCHEMA_FLOAT(builder, CMeshTemplate, Smoothing_groups_max_normal_diff);
    SCHEMA_TEXT(builder, CMeshTemplate, Animation_sharing_group_id);
}

// Fills the CMeshObject list, a child of the CBaseObject list and the parent of the character,
// item and vehicle object lists. It describes the placed object, while BuildMeshTemplateSchema
// describes the template; Is_Band is registered in both, as a separate member of each class.
void BuildMeshObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // Obstacle needs three states, which is why it is an enumeration and not a flag: entry 0 is
    // "false", entry 1 is "true" and entry 2 leaves the choice to the template.
    static const char* const kObstacleNames[] = {"false", "true", "Use template default", nullptr};
    CSchemaBuilder builder(SchemaClass::CMeshObject);
    // Stands ahead of the first Group call, so it does not come under Mesh_properties.
    SCHEMA_INT(builder, CMeshObject, Mesh_random_number, PROPERTY_FLAGS_TOOLS);
    builder.Group("Mesh_properties");
    SCHEMA_FLAG(builder, CMeshObject, Fogged);
    SCHEMA_FLAG(builder, CMeshObject, Cast_shadow);
    SCHEMA_FLAG(builder, CMeshObject, Receive_shadow);
    SCHEMA_ENUM(builder, CMeshObject, Obstacle, kObstacleNames);
    SCHEMA_FLAG(builder, CMeshObject, Destroyed);
    SCHEMA_FLAG(builder, CMeshObject, Is_Band);
}

// Fills the CParticleSystemTemplate list, a child of the CGroupTemplate list. The particle system
// object has a list of its own without a builder in the step table, so the settings of an effect
// are described here, on the template.
void BuildParticleSystemTemplateSchema()
{
    // Ten names, entries 0 to 9. "R_MODULATE" is entry 3 and "R_MODULATE2" is entry 7, so related
    // names do not stand side by side and the order has to be kept as it is.
    static const char* const kBlendFunctionNames[] = {
        "R_NONE",           "R_ADD",       "R_ADD_WITH_ALPHA",   "R_MODULATE",      "R_ALPHA", "R_INV_ALPHA",
        "R_SRC_ALPHA_ZERO", "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA", nullptr};
    // Entry 0 is "[default]", so a zero value picks no particular sort mode. The digit in
    // "opaque2" is part of the name; its entry number is 3.
    static const char* const kSortModeNames[] = {
        "[default]",       "sky",   "opaque",         "opaque2", "opaque shadow",
        "before_additive", "alpha", "after_additive", nullptr};
    static const char* const kFaceCameraNames[] = {"None", "Full", "Velocity vector", "Velocity vector 2",
                                                   nullptr};
    // One table serves the x, y and z animation of the emitter. The commas inside the last two
    // names are part of the strings, so the table has seven entries, 0 to 6.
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
    // A node is a set of four members: a flag, a time, a size and a colour. Node_0 and Node_1
    // follow the start and end values, and a further node would need the same four in the class
    // and here.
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
    // The mesh template has a group of this name too. The two do not mix, because each builder
    // appends to the list of its own class.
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
    // The axes repeat one pattern of four members: scale, animation, cycle time and cycle offset.
    // Emitter_scale above is a separate member that belongs to no single axis. A change to the
    // pattern has to be made three times.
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
