// Schemas of the gameplay templates and objects: the character template, the terrain tile
// template, the billboard system and its template, the spot light, the billboard,
// billboard-system and billboard-container objects, and the lens-flare system with the
// lens-flare object that embeds it, and the two lightmap dust objects.
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardSystem.h"
#include "effects/BillboardSystemObject.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/LensFlareObject.h"
#include "effects/LensFlareSystem.h"
#include "effects/SpotLightObject.h"
#include "files/PropertyDescriptor.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/LightmapDustKeys.h"
#include "schemas/SchemaBuilder.h"
#include "world/CameraObject.h"
#include "world/PathTemplate.h"
#include "world/TerrainTileTemplate.h"

#include <string>

namespace gameplayschemas
{
// The blend rows of billboards and lens-flare elements, by their values 0 to 9.
const char* const kBlendNames[] = {
    "R_NONE",           "R_ADD",       "R_ADD_WITH_ALPHA",   "R_MODULATE",      "R_ALPHA", "R_INV_ALPHA",
    "R_SRC_ALPHA_ZERO", "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA", nullptr};
} // namespace gameplayschemas

void BuildCharacterTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The name headers "a" break the list into the editor's blocks; each is written as a line
    // of its own.
    CSchemaBuilder builder(SchemaClass::CBaseCharacterTemplate);
    builder.Group("Character_template_properties");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Player_character);
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Speech_3D_positioning);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, XZ_tiles);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Y_tiles);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Crouch_Y_tiles);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Crouch_XZ_tiles);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Eyes_height);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Target_height);
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Flip_Hand_YZ_Axis);
    builder.Group("Character_template_ranges");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Visibility_range);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Front_quarter_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Front_quarter_angle_at_zero);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Visibility_angle_exponent);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Action_range_0);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Action_range_1);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Attention_time);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Visibility_check_interval);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Throw_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Throw_angle_mult);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Throw_min_force_mult);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Throw_max_force_time);
    builder.Group("Character_animation");
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, TPose_Template);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, MeshScale);
    builder.Separator("a");
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, Being_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, BodyUp_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, BodyDown_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, LeftArm_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, RightArm_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, Head_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, JawsDown_bone_name);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, No_mimicry_bone_names);
    SCHEMA_VECTOR(builder, CBaseCharacterTemplate, Body1_rotation_scale);
    SCHEMA_VECTOR(builder, CBaseCharacterTemplate, Body2_rotation_scale);
    SCHEMA_VECTOR(builder, CBaseCharacterTemplate, Head_rotation_scale);
    SCHEMA_VECTOR(builder, CBaseCharacterTemplate, Left_arm_rotation_scale);
    SCHEMA_VECTOR(builder, CBaseCharacterTemplate, Right_arm_rotation_scale);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Movement_animation_offset);
    SCHEMA_TEXT(builder, CBaseCharacterTemplate, No_targeting_keys_string);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, JawsDown_Scale);
    builder.Group("Sound_ranges");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Walk_noise_range);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Run_noise_range);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Crouch_noise_range);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_noise_range);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Death_noise_range);
    builder.Group("Character_Ragdoll_Physics");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Doll_Collides_With_Doll);
    builder.Group("Character_template_movement");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, can_jump);
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, can_roll);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Character_acceleration);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Roll_Distance_To_Object);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Tunnel_Time_Scale);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Tunnel_F_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Tunnel_LR_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Tunnel_B_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Roll_F_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Roll_LR_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Roll_FLR_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Roll_B_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Ladder_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Turn_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Run_turn_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Fly_turn_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_UP_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_F_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_B_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_LR_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_UP_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_F_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_B_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_LR_speed);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Gravity_Mult);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_Up_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_Up_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_Up_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_F_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_F_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_F_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_LR_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_LR_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_LR_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_B_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_B_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_B_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_F_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_F_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_F_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_LR_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_LR_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_LR_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_B_velocity);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_B_start_angle);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Jump_run_B_gravity);
    builder.Separator("a");
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, WallIn_Delay);
    SCHEMA_FLOAT(builder, CBaseCharacterTemplate, Wall_Idle_Targeting_Time);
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
    // Sets the two shaders apart in the editor only; the template's file holds no line of it.
    builder.Separator("Separator1", PROPERTY_FLAGS_NOT_SAVED);
    SCHEMA_SHADER(builder, CTerrainTileTemplate, Dual_texture_shader, 1, "Terrain");
}

void BuildBillboardSchema()
{
    static const char* const kFaceCameraNames[] = {"None",     "Rotate XYZ", "Rotate Y", "Rotate X",
                                                   "Rotate Z", "Reflection", nullptr};
    static const char* const kSortModeNames[] = {
        "[default]",       "sky",   "opaque",         "opaque2", "opaque shadow",
        "before_additive", "alpha", "after_additive", nullptr};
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
    SCHEMA_ENUM(builder, CBillboardSystem, Blend_function, gameplayschemas::kBlendNames);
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

// The billboard object's list, named after its first key: the object's own system is read
// and written inside the object's variables (the system's list is built first), and its
// sync id, a member of the object, follows the whole embedded system.
void BuildAlignMarkerSchema()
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

// The billboard container's two flags, named after the first; the constructor leaves both 0.
void BuildAnimatedSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBillboardContainerObject);
    SCHEMA_FLAG(builder, CBillboardContainerObject, Animated);
    SCHEMA_FLAG(builder, CBillboardContainerObject, Special_blend_mode);
}

// Six settings, then one group per element whose variables carry the element's number
// ("Lens_flare_1", "Texture_file_1", ..., "Alpha_test_ref_val_8"); each is bound to its
// element member with that member's type.
void BuildLensFlareSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    using Element = CLensFlareSystem::Element;
    CSchemaBuilder builder(SchemaClass::CLensFlareSystem);
    SCHEMA_FLAG(builder, CLensFlareSystem, Scale_main_billboard_intensity);
    SCHEMA_FLOAT(builder, CLensFlareSystem, Zero_intensity_radius);
    SCHEMA_FLOAT(builder, CLensFlareSystem, Full_intensity_radius);
    SCHEMA_FLOAT(builder, CLensFlareSystem, Intensity_radius_aspect);
    SCHEMA_FLOAT(builder, CLensFlareSystem, Software_lightquad_screen_size);
    SCHEMA_FLOAT(builder, CLensFlareSystem, Hardware_lightquad_screen_size);
    builder.Of<CLensFlareSystem>();
    const int32_t first = PROPERTY_OFFSET(CLensFlareSystem, elements);
    for (int32_t n = 0; n < CLensFlareSystem::kElementCount; ++n)
    {
        const int32_t at = first + n * int32_t(sizeof(Element));
        const std::string digit(1, char('1' + n));
        auto name = [&digit](const char* stem) { return std::string(stem) + digit; };
        builder.Group(name("Lens_flare_").c_str());
        builder.Text<decltype(Element::Texture_file)>(name("Texture_file_").c_str(),
                                                      at + int32_t(offsetof(Element, Texture_file)));
        builder.Enum<decltype(Element::Blend_mode)>(name("Blend_mode_").c_str(),
                                                    at + int32_t(offsetof(Element, Blend_mode)),
                                                    gameplayschemas::kBlendNames);
        builder.Vector<decltype(Element::Color)>(name("Color_").c_str(),
                                                 at + int32_t(offsetof(Element, Color)));
        builder.Float<decltype(Element::Position)>(name("Position_").c_str(),
                                                   at + int32_t(offsetof(Element, Position)));
        builder.Float<decltype(Element::Size)>(name("Size_").c_str(), at + int32_t(offsetof(Element, Size)));
        builder.Float<decltype(Element::Aspect)>(name("Aspect_").c_str(),
                                                 at + int32_t(offsetof(Element, Aspect)));
        builder.Float<decltype(Element::Alpha_test_ref_val)>(
            name("Alpha_test_ref_val_").c_str(), at + int32_t(offsetof(Element, Alpha_test_ref_val)));
    }
}

// The object's lens-flare system is read and written among the object's variables.
void BuildLensFlareObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLensFlareObject);
    // A filler that puts the embedded system on its 8-byte boundary; written as a key.
    SCHEMA_FLAG(builder, CLensFlareObject, Flare_Align_marker, PROPERTY_FLAGS_TOOLS);
    SCHEMA_BLOCK(builder, CLensFlareObject, LensFlareSystem,
                 GetClassPropertyList(SchemaClass::CLensFlareSystem));
}

// A camera place's frame size is its zoom.
void BuildCameraSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCameraObject);
    builder.Group("Camera_properties");
    SCHEMA_FLOAT(builder, CCameraObject, Camera_zoom);
}

// A path's wall flags, and the template of the flags placed along it.
void BuildPathTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CPathTemplate);
    SCHEMA_FLAG(builder, CPathTemplate, Wall_path);
    SCHEMA_FLAG(builder, CPathTemplate, AI_only_wall_path);
    SCHEMA_STRING(builder, CPathTemplate, Flag_template);
}

// The lightmap dust rectangle: its texture, how the texture lies on it and how strongly it
// filters, and the projection behind it. The marker begins the "ld_1" record.
void BuildLightmapDustSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLightmapDustObject);
    SCHEMA_TEXT(builder, CLightmapDustKeys, Texture_file);
    SCHEMA_MARKER(builder, CLightmapDustKeys, s_lightmapdustobject_blk1_begin);
    SCHEMA_FLAG(builder, CLightmapDustKeys, Clamp_texture);
    SCHEMA_FLAG(builder, CLightmapDustKeys, Two_sided);
    SCHEMA_VECTOR(builder, CLightmapDustKeys, Color);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Intensity);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Texture_tile_x);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Texture_tile_y);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Texture_start_x);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Texture_start_y);
    builder.Group("Self_projection");
    SCHEMA_FLAG(builder, CLightmapDustKeys, Self_projection_enabled);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Self_projection_start_falloff);
    SCHEMA_FLOAT(builder, CLightmapDustKeys, Self_projection_end_falloff);
}

// The lightmap dust sphere: its texture, the two falloff radii (the editor's scale handle
// edits them) and its tint.
void BuildLightmapSphereDustSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLightmapSphereDustObject);
    SCHEMA_TEXT(builder, CLightmapSphereDustKeys, Texture_file);
    SCHEMA_MARKER(builder, CLightmapSphereDustKeys, s_LightmapSphereDustobject_blk1_begin);
    SCHEMA_FLOAT(builder, CLightmapSphereDustKeys, Start_falloff, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CLightmapSphereDustKeys, End_falloff, PROPERTY_FLAGS_TOOLS);
    SCHEMA_VECTOR(builder, CLightmapSphereDustKeys, Color);
    SCHEMA_FLOAT(builder, CLightmapSphereDustKeys, Intensity);
}
