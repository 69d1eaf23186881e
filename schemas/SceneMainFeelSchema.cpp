// Schema of the scene settings (CSceneMainFeel): the "Current scene" group and the
// settings of every scene parameters box. The markers bound the runs of members that
// savegames carry as raw bytes, so those runs must keep their byte layout.
#include "scene/SceneMainFeel.h"
#include "schemas/SchemaBuilder.h"

namespace SceneMainFeelSchema
{
const char* const kFogModeNames[] = {"None", "Linear", "Exponential", "Exponential2", nullptr};
const char* const kLightmapCompressionNames[] = {"none", "dxt1", "dxt3", "dxt5", "?", nullptr};

// The raw chunks "sc_1", "sc1a", "sc_2" and "sc_3": each run from its begin marker up to,
// not including, its end marker, with every member at its place in the stored bytes.
#define SCENE_AT(member, marker)                                                                             \
    (PROPERTY_OFFSET(CSceneMainFeel, member) - PROPERTY_OFFSET(CSceneMainFeel, marker))
static_assert(SCENE_AT(s_scene_blk1_end, s_scene_blk1_begin) == 128);
static_assert(SCENE_AT(Disable_AI_Map, s_scene_blk1_begin) == 4);
static_assert(SCENE_AT(Scene_ambient_color, s_scene_blk1_begin) == 8);
static_assert(SCENE_AT(Game_ambient_color, s_scene_blk1_begin) == 24);
static_assert(SCENE_AT(No_lightmap_ambient_color, s_scene_blk1_begin) == 40);
static_assert(SCENE_AT(Fog_mode, s_scene_blk1_begin) == 56);
static_assert(SCENE_AT(Fog_color, s_scene_blk1_begin) == 60);
static_assert(SCENE_AT(Linear_fog_start, s_scene_blk1_begin) == 76);
static_assert(SCENE_AT(Linear_fog_end, s_scene_blk1_begin) == 80);
static_assert(SCENE_AT(Visibility_end, s_scene_blk1_begin) == 84);
static_assert(SCENE_AT(Aiming_limit, s_scene_blk1_begin) == 88);
static_assert(SCENE_AT(Lightmap_blur_radius, s_scene_blk1_begin) == 92);
static_assert(SCENE_AT(Lightmap_soft_samples_scale, s_scene_blk1_begin) == 96);
static_assert(SCENE_AT(Terrain_lightmap_size, s_scene_blk1_begin) == 100);
static_assert(SCENE_AT(Lightmap_compression, s_scene_blk1_begin) == 104);
static_assert(SCENE_AT(Screen_tesselation_factor, s_scene_blk1_begin) == 108);
static_assert(SCENE_AT(Effect_color, s_scene_blk1_begin) == 112);

static_assert(SCENE_AT(s_scene_blk1a_end, s_scene_blk1a_begin) == 8);
static_assert(SCENE_AT(Number_of_glow_passes, s_scene_blk1a_begin) == 4);

static_assert(SCENE_AT(s_scene_blk2_end, s_scene_blk2_begin) == 344);
static_assert(SCENE_AT(Visible_terrain_size, s_scene_blk2_begin) == 4);
static_assert(SCENE_AT(Terrain_degradation_factor, s_scene_blk2_begin) == 8);
static_assert(SCENE_AT(Terrain_cell_size, s_scene_blk2_begin) == 12);
static_assert(SCENE_AT(Shadow_color, s_scene_blk2_begin) == 16);
static_assert(SCENE_AT(EAX_Manager_Database, s_scene_blk2_begin) == 32);
static_assert(sizeof(CSceneMainFeel::EAX_Manager_Database) == 260);
static_assert(SCENE_AT(Background_color, s_scene_blk2_begin) == 292);
static_assert(SCENE_AT(Alternative_background_color, s_scene_blk2_begin) == 308);
static_assert(SCENE_AT(Render_sky, s_scene_blk2_begin) == 324);
static_assert(SCENE_AT(Sky_cylinder_down_limit, s_scene_blk2_begin) == 328);
static_assert(SCENE_AT(Sky_cylinder_up_limit, s_scene_blk2_begin) == 332);
static_assert(SCENE_AT(Sky_cylinder_down_radius, s_scene_blk2_begin) == 336);
static_assert(SCENE_AT(Sky_cylinder_up_radius, s_scene_blk2_begin) == 340);

static_assert(SCENE_AT(s_scene_blk3_end, s_scene_blk3_begin) == 16);
static_assert(SCENE_AT(Sky_ceiling_level, s_scene_blk3_begin) == 4);
static_assert(SCENE_AT(Sky_ceiling_inner_radius, s_scene_blk3_begin) == 8);
static_assert(SCENE_AT(Sky_ceiling_outer_radius, s_scene_blk3_begin) == 12);
#undef SCENE_AT
} // namespace SceneMainFeelSchema

void BuildSceneMainFeelSchema()
{
    using namespace SceneMainFeelSchema;
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CSceneMainFeel);
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk1_begin);
    builder.Group("AI");
    SCHEMA_FLAG(builder, CSceneMainFeel, Disable_AI_Map);
    builder.Group("Ambient");
    SCHEMA_VECTOR(builder, CSceneMainFeel, Scene_ambient_color);
    SCHEMA_VECTOR(builder, CSceneMainFeel, Game_ambient_color);
    SCHEMA_VECTOR(builder, CSceneMainFeel, No_lightmap_ambient_color);
    builder.Group("Fog");
    SCHEMA_ENUM(builder, CSceneMainFeel, Fog_mode, kFogModeNames);
    SCHEMA_VECTOR(builder, CSceneMainFeel, Fog_color);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Linear_fog_start);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Linear_fog_end);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Visibility_end);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Aiming_limit);
    builder.Group("Lightmap");
    SCHEMA_FLOAT(builder, CSceneMainFeel, Lightmap_blur_radius);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Lightmap_soft_samples_scale);
    SCHEMA_INT(builder, CSceneMainFeel, Terrain_lightmap_size);
    SCHEMA_ENUM(builder, CSceneMainFeel, Lightmap_compression, kLightmapCompressionNames);
    builder.Group("Full_screen_effect");
    SCHEMA_INT(builder, CSceneMainFeel, Screen_tesselation_factor);
    SCHEMA_VECTOR(builder, CSceneMainFeel, Effect_color);
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk1_end);
    SCHEMA_SHADER(builder, CSceneMainFeel, Glow_detection_shader, 1, "FSEGlowDetection");
    builder.Separator("Sep0");
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk1a_begin);
    SCHEMA_INT(builder, CSceneMainFeel, Number_of_glow_passes);
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk1a_end);
    SCHEMA_SHADER(builder, CSceneMainFeel, Glow_blur_shader, 1, "FSEGlowBlur");
    builder.Separator("Sep2");
    SCHEMA_SHADER(builder, CSceneMainFeel, Full_screen_shader, 1, "FSE");
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk2_begin);
    builder.Group("Visibility");
    SCHEMA_INT(builder, CSceneMainFeel, Visible_terrain_size);
    SCHEMA_INT(builder, CSceneMainFeel, Terrain_degradation_factor);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Terrain_cell_size);
    builder.Group("Shadow");
    SCHEMA_VECTOR(builder, CSceneMainFeel, Shadow_color);
    builder.Group("EAX");
    SCHEMA_STRING(builder, CSceneMainFeel, EAX_Manager_Database);
    builder.Group("Sky_rendering");
    SCHEMA_VECTOR(builder, CSceneMainFeel, Background_color);
    SCHEMA_VECTOR(builder, CSceneMainFeel, Alternative_background_color);
    SCHEMA_FLAG(builder, CSceneMainFeel, Render_sky);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_cylinder_down_limit);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_cylinder_up_limit);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_cylinder_down_radius);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_cylinder_up_radius);
    builder.Separator("Sep1");
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk2_end);
    SCHEMA_SHADER(builder, CSceneMainFeel, Sky_cylinder_basic_shader, 0, "Sky");
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk3_begin);
    builder.Separator("Sep2");
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_ceiling_level);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_ceiling_inner_radius);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Sky_ceiling_outer_radius);
    builder.Separator("Sep3");
    SCHEMA_MARKER(builder, CSceneMainFeel, s_scene_blk3_end);
    SCHEMA_SHADER(builder, CSceneMainFeel, Sky_ceiling_basic_shader, 0, "Sky");
    SCHEMA_INT(builder, CSceneMainFeel, SAVE_maximized_viewport, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CSceneMainFeel, SAVE_central_point_X, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CSceneMainFeel, SAVE_central_point_Y, PROPERTY_FLAGS_TOOLS);
    SCHEMA_INT(builder, CSceneMainFeel, SAVE_visibleRolledView, PROPERTY_FLAGS_TOOLS);
    SCHEMA_INT(builder, CSceneMainFeel, SAVE_left_docking_window_size, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, SAVE_rolledViewsVisible, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_shadowing, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_soft_shadowing, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_soft_shadow_scale_samples_nr, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_terrain_shadowing, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_dust, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_supersampling, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CSceneMainFeel, Lightmap_blur, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Initial_X_position_on_Schematic_View, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CSceneMainFeel, Initial_Y_position_on_Schematic_View, PROPERTY_FLAGS_TOOLS);
}
