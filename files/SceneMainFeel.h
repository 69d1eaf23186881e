// CSceneMainFeel: the settings group of a scene (scene scope): ambient and fog colours,
// lightmap and terrain parameters, the sky and the shader references of the full-screen
// effects. The engine keeps the group "Current scene"; scene parameter boxes make their
// own, and gCurrentSceneFeel is the one in force. Members are the group's variables, in
// the order of its descriptor list; the runs between the s_scene_blk markers keep the byte
// layout that savegames store raw.
#pragma once

#include "files/Feel.h"
#include "render/HardwareShaderParamPackage.h"

class CSceneMainFeel : public CFeel
{
public:
    // Room of the reverb database's file name: 259 characters and the terminator.
    static constexpr size_t kDatabaseNameSize = 260;

    explicit CSceneMainFeel(const char* name);
    // Clears gSceneMainFeel and gCurrentSceneFeel when they point here.
    ~CSceneMainFeel() override;
    const char* GetClassName() const override { return "CSceneMainFeel"; }
    const CPropertyList* GetPropertyList() const override;

    int32_t s_scene_blk1_begin = 0;
    int32_t Disable_AI_Map = 0;
    float Scene_ambient_color[4] = {};
    float Game_ambient_color[4] = {};
    float No_lightmap_ambient_color[4] = {};
    int32_t Fog_mode = 0;
    float Fog_color[4] = {};
    float Linear_fog_start = 0.0f;
    float Linear_fog_end = 0.0f;
    float Visibility_end = 0.0f;
    float Aiming_limit = 0.0f;
    float Lightmap_blur_radius = 0.0f;
    float Lightmap_soft_samples_scale = 0.0f;
    int32_t Terrain_lightmap_size = 0;
    int32_t Lightmap_compression = 0;
    int32_t Screen_tesselation_factor = 0;
    float Effect_color[4] = {};
    int32_t s_scene_blk1_end = 0;
    CHardwareShaderParamPackage Glow_detection_shader;
    int32_t s_scene_blk1a_begin = 0;
    int32_t Number_of_glow_passes = 0;
    int32_t s_scene_blk1a_end = 0;
    CHardwareShaderParamPackage Glow_blur_shader;
    CHardwareShaderParamPackage Full_screen_shader;
    int32_t s_scene_blk2_begin = 0;
    int32_t Visible_terrain_size = 0;
    int32_t Terrain_degradation_factor = 0;
    float Terrain_cell_size = 0.0f;
    float Shadow_color[4] = {};
    char EAX_Manager_Database[kDatabaseNameSize] = {};
    float Background_color[4] = {};
    float Alternative_background_color[4] = {};
    int32_t Render_sky = 0;
    float Sky_cylinder_down_limit = 0.0f;
    float Sky_cylinder_up_limit = 0.0f;
    float Sky_cylinder_down_radius = 0.0f;
    float Sky_cylinder_up_radius = 0.0f;
    int32_t s_scene_blk2_end = 0;
    CHardwareShaderParamPackage Sky_cylinder_basic_shader;
    int32_t s_scene_blk3_begin = 0;
    float Sky_ceiling_level = 0.0f;
    float Sky_ceiling_inner_radius = 0.0f;
    float Sky_ceiling_outer_radius = 0.0f;
    int32_t s_scene_blk3_end = 0;
    CHardwareShaderParamPackage Sky_ceiling_basic_shader;
    int32_t SAVE_visibleRolledView = 0;
    int32_t SAVE_left_docking_window_size = 0;
    int32_t SAVE_rolledViewsVisible = 0;
    int32_t Lightmap_shadowing = 0;
    int32_t Lightmap_dust = 0;
};

// The group "Current scene"; null while it does not exist.
extern CSceneMainFeel* gSceneMainFeel;
// The scene group in force: "Current scene" or the group of an active scene parameter box.
extern CSceneMainFeel* gCurrentSceneFeel;
