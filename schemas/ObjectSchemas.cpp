// Schemas of the scene-object and template base classes: the variables the schema root's
// own rules rely on (template and object headings, the object name, the mesh attributes),
// each placed at its member.
#include "files/PropertyDescriptor.h"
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
    CSchemaBuilder builder(SchemaClass::CBaseObject);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_begin);
    builder.Group("Object_properties");
    SCHEMA_STRING(builder, CBaseObject, Name);
    SCHEMA_VECTOR(builder, CBaseObject, Position);
    SCHEMA_VECTOR(builder, CBaseObject, Rotation);
    SCHEMA_VECTOR(builder, CBaseObject, Scale);
    SCHEMA_INT(builder, CBaseObject, Hidden);
    SCHEMA_INT(builder, CBaseObject, Optimized);
    SCHEMA_INT(builder, CBaseObject, Optimized_source);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_end);
    SCHEMA_INT(builder, CBaseObject, Frozen);
    SCHEMA_INT(builder, CBaseObject, Layer);
    SCHEMA_FLAG(builder, CBaseObject, Schematic_collapsed);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_X);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_Y);
    SCHEMA_TEXT(builder, CBaseObject, Object_class_modifier);
    SCHEMA_TEXT(builder, CBaseObject, LUA_class);
    SCHEMA_TEXT(builder, CBaseObject, LUA_initializer, true);
    SCHEMA_TEXT(builder, CBaseObject, LUA_params);
    SCHEMA_TEXT(builder, CBaseObject, Icon_string);
}

void BuildLightObjectSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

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
const char* const kCollisionType[] = {"Dynamic BBox",
                                      "Static BBox",
                                      "Static Convex",
                                      "Static Face",
                                      "None",
                                      "Dynamic BBox Immovable",
                                      "Dynamic Face Immovable",
                                      "External Geometry",
                                      "Dynamic Cylinder",
                                      "Dynamic Sphere",
                                      "Dynamic Aggregate",
                                      "Dynamic Capsule",
                                      nullptr};
const char* const kDCMaterial[] = {"Drewno", "Metal", "Lod", "Guma", "Vehicle", "Guma2", "Water", nullptr};
const char* const kBouyancyType[] = {"BBox", "Sphere", "Convex", nullptr};
const char* const kFastMovingBody[] = {"None", "Solid", "Bullet", "Only visible", nullptr};
const char* const kWalkable[] = {"None",        "Flat surface", "Stairs", "Ladder",
                                 "Transparent", "Flat dynamic", nullptr};
const char* const kBridgeRestriction[] = {"None", "Z aligned", nullptr};
const char* const kLightmapResolutionY[] = {"same as x", "1",   "2",   "4",   "8",    "16",   "32",
                                            "64",        "128", "256", "512", "1024", "2048", nullptr};
const char* const kAlphaUsage[] = {"default", "force alpha", "disable alpha", "invert alpha", nullptr};
const char* const kDynamicShadow[] = {
    "Disable", "Full+Simple", "Full Only", "Full+Simple+Children", "Full Only+Children", nullptr};
const char* const kOptimizableHierarchy[] = {"Disable",      "Enable", "Force", "Encode edge into uv2",
                                             "Dynamic mesh", nullptr};
const char* const kUseZFill[] = {"Disable", "Enable", "Force", nullptr};
} // namespace MeshTemplateNames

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
    SCHEMA_ENUM(builder, CMeshTemplate, Collision_Type, N::kCollisionType);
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

void BuildMeshObjectSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

void BuildParticleSystemTemplateSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
