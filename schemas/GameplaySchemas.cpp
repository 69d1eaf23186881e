// Schemas of the gameplay templates and objects: the character template's heading and two
// members, the terrain tile template, the billboard system and its template, the spot light,
// and the billboard, billboard-system and billboard-container objects.
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardSystem.h"
#include "effects/BillboardSystemObject.h"
#include "effects/SpotLightObject.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/BillboardSystemTemplate.h"
#include "scene/TerrainTileTemplate.h"
#include "schemas/SchemaBuilder.h"

void BuildCharacterTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseCharacterTemplate);
    builder.Group("Character_template_properties");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Player_character);
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Speech_3D_positioning);
    builder.Group("Character_Ragdoll_Physics");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Doll_Collides_With_Doll);
}

void BuildTerrainTileTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CTerrainTileTemplate);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Texture);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Environment_material);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Normal_map_texture);
    SCHEMA_MARKER(builder, CTerrainTileTemplate, s_terraintiletemplate_blk1_begin);
    SCHEMA_INT(builder, CTerrainTileTemplate, Size_x);
    SCHEMA_INT(builder, CTerrainTileTemplate, Size_y);
    builder.Group("Shaders");
    SCHEMA_SHADER(builder, CTerrainTileTemplate, Single_texture_shader, 1, "Terrain");
    builder.Separator("Separator1");
    SCHEMA_SHADER(builder, CTerrainTileTemplate, Dual_texture_shader, 1, "Terrain");
}

void BuildBillboardSchema()
{
    static const char* const kFaceCameraNames[] = {"None",     "Rotate XYZ", "Rotate Y", "Rotate X",
                                                   "Rotate Z", "Reflection", nullptr};
    static const char* const kSortModeNames[] = {
        "[default]",       "sky",   "opaque",         "opaque2", "opaque shadow",
        "before_additive", "alpha", "after_additive", nullptr};
    static const char* const kBlendNames[] = {
        "R_NONE",           "R_ADD",       "R_ADD_WITH_ALPHA",   "R_MODULATE",      "R_ALPHA", "R_INV_ALPHA",
        "R_SRC_ALPHA_ZERO", "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA", nullptr};
    static const char* const kAnimationNames[] = {
        "No animation",   "Sine",           "Random",         "Square",         "System 1", "System 2",
        "Const random 0", "Const random 1", "Const random 2", "Const random 3", nullptr};
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardSystem);
    builder.Group("Shader");
    SCHEMA_SHADER(builder, CBillboardSystem, Advanced_shader, 1, "Billboard");
    builder.Group("Billboard_properties");
    SCHEMA_TEXT(builder, CBillboardSystem, Texture_file);
    SCHEMA_TEXT(builder, CBillboardSystem, Reflection_texture_file);
    SCHEMA_MARKER(builder, CBillboardSystem, s_billboardsystem_blk1_begin);
    SCHEMA_ENUM(builder, CBillboardSystem, Face_camera, kFaceCameraNames);
    SCHEMA_FLAG(builder, CBillboardSystem, Two_sided);
    SCHEMA_VECTOR(builder, CBillboardSystem, Color);
    SCHEMA_FLOAT(builder, CBillboardSystem, Tiles);
    SCHEMA_FLOAT(builder, CBillboardSystem, Size);
    SCHEMA_FLOAT(builder, CBillboardSystem, Aspect);
    SCHEMA_FLOAT(builder, CBillboardSystem, Offset);
    SCHEMA_FLAG(builder, CBillboardSystem, Alpha_test);
    SCHEMA_FLAG(builder, CBillboardSystem, Alpha_write);
    SCHEMA_FLAG(builder, CBillboardSystem, Color_write);
    SCHEMA_FLOAT(builder, CBillboardSystem, Alpha_test_level);
    SCHEMA_FLAG(builder, CBillboardSystem, Fogged);
    SCHEMA_FLAG(builder, CBillboardSystem, Depth_test);
    SCHEMA_FLAG(builder, CBillboardSystem, Depth_write);
    SCHEMA_FLAG(builder, CBillboardSystem, Clamp_texture);
    SCHEMA_ENUM(builder, CBillboardSystem, Forced_sort_mode, kSortModeNames);
    SCHEMA_ENUM(builder, CBillboardSystem, Blend_function, kBlendNames);
    SCHEMA_FLAG(builder, CBillboardSystem, Use_y_angle_only);
    SCHEMA_FLAG(builder, CBillboardSystem, Ignore_face_camera_in_nodes);
    SCHEMA_FLOAT(builder, CBillboardSystem, Node_1_angle);
    SCHEMA_VECTOR(builder, CBillboardSystem, Node_1_color);
    SCHEMA_FLOAT(builder, CBillboardSystem, Node_2_angle);
    SCHEMA_VECTOR(builder, CBillboardSystem, Node_2_color);
    SCHEMA_FLOAT(builder, CBillboardSystem, Texture_center_U);
    SCHEMA_FLOAT(builder, CBillboardSystem, Texture_center_V);
    SCHEMA_FLAG(builder, CBillboardSystem, Special_blend_mode);
    SCHEMA_FLAG(builder, CBillboardSystem, Cast_lightmap_shadow);
    builder.Group("Reflection_properties");
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_source_distance);
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_rectangle_aspect);
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_texture_size);
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_texture_aspect);
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_texture_Uofs);
    SCHEMA_FLOAT(builder, CBillboardSystem, Reflection_texture_Vofs);
    builder.Group("Animation_properties");
    SCHEMA_ENUM(builder, CBillboardSystem, Flare_animation_mode, kAnimationNames);
    SCHEMA_FLOAT(builder, CBillboardSystem, Flare_animation_square_fill);
    SCHEMA_FLOAT(builder, CBillboardSystem, Flare_animation_cycle_time);
    SCHEMA_FLOAT(builder, CBillboardSystem, Delay_time_after_cycle);
    SCHEMA_FLOAT(builder, CBillboardSystem, Delay_time_after_cycle_rnd);
    SCHEMA_FLOAT(builder, CBillboardSystem, Flare_animation_time_offset);
    SCHEMA_VECTOR(builder, CBillboardSystem, Flare_secondary_color);
    SCHEMA_FLOAT(builder, CBillboardSystem, Texture_U_drift);
    SCHEMA_FLOAT(builder, CBillboardSystem, Texture_V_drift);
    SCHEMA_INT(builder, CBillboardSystem, Texture_U_repeat);
    SCHEMA_INT(builder, CBillboardSystem, Texture_V_repeat);
    SCHEMA_FLOAT(builder, CBillboardSystem, Texture_animation_cycles);
    builder.Separator("Vertex_anim");
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_X_Speed);
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_X_Amplitude);
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_Y_Speed);
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_Y_Amplitude);
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_Z_Speed);
    SCHEMA_FLOAT(builder, CBillboardSystem, Vertex_Animation_Z_Amplitude);
    builder.Group("Distance_blend");
    SCHEMA_FLOAT(builder, CBillboardSystem, Center_blend_start);
    SCHEMA_FLOAT(builder, CBillboardSystem, Center_blend_end);
    SCHEMA_FLOAT(builder, CBillboardSystem, Distance_blend_start);
    SCHEMA_FLOAT(builder, CBillboardSystem, Distance_blend_end);
}

void BuildSpotlightSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CSpotLightObject);
    builder.Group("Spotlight_properties");
    SCHEMA_FLOAT(builder, CSpotLightObject, Spread_angle);
    SCHEMA_FLOAT(builder, CSpotLightObject, Spot_exponent);
}

// The template's billboard system is read and written inside the template's own variables.
void BuildBillboardSystemTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardSystemTemplate);
    SCHEMA_BLOCK(builder, CBillboardSystemTemplate, billboardSystem,
                 GetClassPropertyList(SchemaClass::CBillboardSystem));
}

// The billboard object's own system is read and written inside the object's variables;
// its sync slot follows the whole embedded system.
void BuildBillboardObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardObject);
    SCHEMA_FLAG(builder, CBillboardObject, Align_marker);
    SCHEMA_BLOCK(builder, CBillboardObject, billboardSystem,
                 GetClassPropertyList(SchemaClass::CBillboardSystem));
    SCHEMA_INT(builder, CBillboardObject, Flare_animation_sync_id);
}

void BuildBillboardSystemObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardSystemObject);
    SCHEMA_INT(builder, CBillboardSystemObject, Flare_animation_sync_id);
}

void BuildBillboardContainerObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardContainerObject);
    SCHEMA_FLAG(builder, CBillboardContainerObject, Animated);
    SCHEMA_FLAG(builder, CBillboardContainerObject, Special_blend_mode);
}

#define EMPTY_SCHEMA_BUILDER(function)                                                                       \
    void function()                                                                                          \
    {                                                                                                        \
        static bool built = false;                                                                           \
        SchemaAlreadyBuilt(built);                                                                           \
    }

EMPTY_SCHEMA_BUILDER(BuildPathTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildCameraSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapDustSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapSphereDustSchema)
EMPTY_SCHEMA_BUILDER(BuildSceneParamsBoxSchema)

#undef EMPTY_SCHEMA_BUILDER
