// Schema of the "Game debug" settings group (CGameDebugFeel): console reports, debug
// drawing and the statistics panels shown.
#include "files/GameDebugFeel.h"
#include "schemas/SchemaBuilder.h"

namespace GameDebugFeelSchema
{
const char* const kGeneratedEventsNames[] = {"Disabled",
                                             "All events",
                                             "Only character events",
                                             "Selected events",
                                             "All events for selected objects",
                                             "Selected events for selected objects",
                                             nullptr};
const char* const kDescriptionNames[] = {"Disabled",   "Distance to player",       "All objects",
                                         "Characters", "Objects with debugstring", "Physics info",
                                         nullptr};
} // namespace GameDebugFeelSchema

void BuildGameDebugFeelSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CGameDebugFeel);
    SCHEMA_FLAG(builder, CGameDebugFeel, Ask_before_switching);
    SCHEMA_FLAG(builder, CGameDebugFeel, Precache_effect3dvis);
    SCHEMA_FLAG(builder, CGameDebugFeel, Force_freelook, PROPERTY_FLAGS_TOOLS);
    builder.Group("Reporting_to_console");
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_LUA_gc_stats);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_started_animations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_loaded_animations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_movement_params);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_movement_modes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_action_modes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_spoken_text);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_lightmap_data);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_started_effects);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_efx3d_visualizations_loading);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_pathfinding_information);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_pathfinding_information_2);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_missing_objects_in_dialogs);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_texture_loading);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_mesh_optimization);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_texture_degradation);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_mesh_memory_stats);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_loading_sounds);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_all_played_sounds);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_music_operations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_played_sound_blocks_from_animations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_played_sounds_in_sound_blocks_from_animations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_progress_scheme_blocks_and_comments);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_dialog_actions);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_agp_memory_access);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_hardware_shaders);
    SCHEMA_ENUM(builder, CGameDebugFeel, Report_generated_events, GameDebugFeelSchema::kGeneratedEventsNames);
    SCHEMA_STRING(builder, CGameDebugFeel, Selected_events);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_LUA_validation);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_Physics);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_PhysicsDebug);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_LOSDebug);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_mouse_cursor_debug);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_AI_map_generation_stats);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_Cutscene_actions);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_Cutscene_music_synch);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_face_collision);
    builder.Group("Rendering");
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_paths);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_LOS);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_LOS_state);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_LOS_boxes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_terrain_bounding_boxes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_character_spheres);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_bounding_boxes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_dynamic_lights);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_lipsync_lines);
    SCHEMA_STRING(builder, CGameDebugFeel, Visible_statistics, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_precise_areamap_surface);
    SCHEMA_ENUM(builder, CGameDebugFeel, Display_description, GameDebugFeelSchema::kDescriptionNames);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_sfx_bounding_boxes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Null_render_names);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_lights);
    SCHEMA_INT(builder, CGameDebugFeel, Display_lights_for_mesh);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_virtual_specular_for_mesh);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_shadow_planes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_physics_assets);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_collision_boxes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_character_origin);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_VehicleAI_destination);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Fluid_processed_faces);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_AIPath_Blockade);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Mesh_AABBoxTree);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Mesh_smoothing_groups);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Selected_object);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_lens_flares);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_physics_collision);
    SCHEMA_FLAG(builder, CGameDebugFeel, Disable_VBO_for_vertices);
    SCHEMA_FLAG(builder, CGameDebugFeel, Disable_VBO_for_indices);
    builder.Group("Debug_options");
    SCHEMA_FLAG(builder, CGameDebugFeel, Use_uncompressed_savegame_format);
    SCHEMA_FLAG(builder, CGameDebugFeel, Enable_cutscene_skipping);
}
