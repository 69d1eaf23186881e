// CGameDebugFeel: the "Game debug" settings group (user scope): debug reports to the
// console, debug drawing, the statistics panels shown and the savegame format. Members are
// the group's variables, in the order of its descriptor list.
#pragma once

#include "files/Feel.h"

class CGameDebugFeel : public CFeel
{
public:
    // Room of the event filter: 2047 characters and the terminator.
    static constexpr size_t kSelectedEventsSize = 2048;
    // One '1' or '0' per statistics panel: 100 characters and a terminator that no
    // settings file can overwrite.
    static constexpr size_t kVisibleStatisticsSize = 101;

    CGameDebugFeel();
    const char* GetClassName() const override { return "CGameDebugFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then turns Selected_events to upper case so that event
    // names match whatever case the file used.
    void UpdateProperties() override;

    int32_t Ask_before_switching = 0;
    int32_t Precache_effect3dvis = 1;
    int32_t Force_freelook = 0;
    int32_t Report_LUA_gc_stats = 0;
    int32_t Report_started_animations = 0;
    // Logs each animation clip loaded from its cache or its source.
    int32_t Report_loaded_animations = 0;
    int32_t Report_movement_params = 0;
    int32_t Report_movement_modes = 0;
    int32_t Report_action_modes = 0;
    int32_t Report_spoken_text = 0;
    int32_t Report_lightmap_data = 0;
    int32_t Report_started_effects = 0;
    int32_t Report_efx3d_visualizations_loading = 0;
    int32_t Report_pathfinding_information = 0;
    int32_t Report_pathfinding_information_2 = 0;
    int32_t Report_missing_objects_in_dialogs = 0;
    int32_t Report_texture_loading = 0;
    int32_t Report_mesh_optimization = 0;
    int32_t Report_texture_degradation = 0;
    int32_t Report_mesh_memory_stats = 0;
    int32_t Report_loading_sounds = 0;
    int32_t Report_all_played_sounds = 0;
    int32_t Report_music_operations = 0;
    int32_t Report_played_sound_blocks_from_animations = 0;
    int32_t Report_played_sounds_in_sound_blocks_from_animations = 0;
    int32_t Report_progress_scheme_blocks_and_comments = 0;
    int32_t Report_dialog_actions = 0;
    int32_t Report_agp_memory_access = 0;
    int32_t Report_hardware_shaders = 0;
    // 0 disabled, 1 all events, 2 character events, 3 selected events, 4 all events of the
    // selected objects, 5 selected events of the selected objects.
    int32_t Report_generated_events = 0;
    char Selected_events[kSelectedEventsSize] = {};
    int32_t Report_LUA_validation = 0;
    int32_t Report_Physics = 0;
    int32_t Report_PhysicsDebug = 0;
    int32_t Report_LOSDebug = 0;
    int32_t Report_mouse_cursor_debug = 0;
    int32_t Report_AI_map_generation_stats = 0;
    int32_t Report_Cutscene_actions = 0;
    int32_t Report_Cutscene_music_synch = 0;
    int32_t Report_face_collision = 0;
    int32_t Display_paths = 0;
    int32_t Display_LOS = 0;
    int32_t Display_LOS_state = 0;
    int32_t Display_LOS_boxes = 0;
    int32_t Display_terrain_bounding_boxes = 0;
    int32_t Display_character_spheres = 0;
    int32_t Display_bounding_boxes = 0;
    int32_t Display_dynamic_lights = 0;
    int32_t Display_lipsync_lines = 0;
    // One '1' or '0' per statistics panel. Every panel hidden by default: the field is
    // filled with '0' and its last byte stays 0, so the text always ends inside the field.
    char Visible_statistics[kVisibleStatisticsSize] = {};
    int32_t Display_precise_areamap_surface = 0;
    // Labels over the drawn objects: 0 none, 1 distance to the player, 2 every object's
    // debug string, 3 characters, 4 objects with a debug string, 5 physics info.
    int32_t Display_description = 0;
    int32_t Display_sfx_bounding_boxes = 0;
    int32_t Display_Null_render_names = 1;
    int32_t Display_lights = 0;
    int32_t Display_lights_for_mesh = 0;
    int32_t Display_virtual_specular_for_mesh = 0;
    int32_t Display_shadow_planes = 0;
    int32_t Display_physics_assets = 0;
    int32_t Display_collision_boxes = 0;
    int32_t Display_character_origin = 0;
    int32_t Display_VehicleAI_destination = 0;
    int32_t Display_Fluid_processed_faces = 0;
    int32_t Display_AIPath_Blockade = 0;
    int32_t Display_Mesh_AABBoxTree = 0;
    int32_t Display_Mesh_smoothing_groups = 0;
    int32_t Display_Selected_object = 0;
    int32_t Display_lens_flares = 1;
    int32_t Display_physics_collision = 0;
    int32_t Disable_VBO_for_vertices = 0;
    int32_t Disable_VBO_for_indices = 0;
    int32_t Use_uncompressed_savegame_format = 0;
    int32_t Enable_cutscene_skipping = 0;
};
