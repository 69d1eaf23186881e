// The user settings groups "Game", "Game debug", "Directories", "Engine", "Rendering" and
// "Editor": their default texts line for line, settings files that round-trip byte for
// byte, the shared key-name table and the reading rules a user settings file relies on.
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include "../files/WrittenVariables.h"
#include "TestFiles.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace settingsschemastest
{
namespace fs = std::filesystem;

// Checks the user settings groups from their default values through saving and loading a settings
// file. The tables pair written keys with default texts, and the helpers print a group, split the
// print into lines or fill its variables. The fixture mounts a scratch folder, puts a new registry
// in force and only then creates the groups, which the tests save, load and compare as text or
// member by member. Loading changes the existing groups in place, while a new registry replaces
// them, so group pointers have to be read again after that.
struct DefaultLine
{
    const char* key;
    // A std::string rather than a plain pointer, because the default of Visible_statistics is
    // built at start-up as a run of 100 zeros.
    std::string value;
};

// clang-format off
// CGameFeel: 80 lines
const DefaultLine kCGameFeelDefaults[] = {
    {"Start_game_in_fullscreen", "0"},
    {"ScreenWidth", "640.000000"},
    {"ScreenHeight", "480.000000"},
    {"Is16bitOr32bit", "0"},
    {"Game_options", ""},
    {"Game_global_graphics", ""},
    {"Gamma_correction", "1.000000"},
    {"Show_commercial_screens", "1"},
    {"Place_game_window_in_top_left_corner", "0"},
    {"First_level_scene", "[First level scene]"},
    {"Initial_script_command", ""},
    {"Initial_marker", "0"},
    {"Zip_compatible_packfiles", "1"},
    {"JPG_screenshots", "1"},
    {"Autosave", "1"},
    {"Font_size_dialogs", "13.000000"},
    {"Roll_Time", "0.330000"},
    {"Keyboard_configuration", ""},
    {"Move_forward", "23"},
    {"Move_backward", "19"},
    {"Step_left", "1"},
    {"Step_right", "4"},
    {"Turn_left", "37"},
    {"Turn_right", "38"},
    {"Jump", "41"},
    {"Crouch_modifier", "52"},
    {"Run_modifier", "53"},
    {"Strafe_modifier", "42"},
    {"Action", "141"},
    {"UseItem", "41"},
    {"Block", "142"},
    {"Camera_key", "66"},
    {"Inventory_key", "69"},
    {"Quick_slot_1", "28"},
    {"Quick_slot_2", "29"},
    {"Quick_slot_3", "30"},
    {"Quick_slot_4", "31"},
    {"Quick_slot_5", "32"},
    {"Quick_slot_6", "33"},
    {"Quick_slot_7", "34"},
    {"Quick_slot_8", "35"},
    {"Quick_slot_9", "36"},
    {"Quick_slot_10", "27"},
    {"Camera_up", "39"},
    {"Camera_down", "40"},
    {"Camera_left", "37"},
    {"Camera_right", "38"},
    {"Camera_keys_sensitivity", "180.000000"},
    {"Quick_save", "81"},
    {"Quick_load", "84"},
    {"Screenshot", "80"},
    {"Quick_slot_use_modifier", "0"},
    {"Pickup_key", "5"},
    {"Reload_key", "18"},
    {"Gear_down_key", "8"},
    {"Gear_up_key", "25"},
    {"Hand_brake_key", "0"},
    {"FirstAction_key", "17"},
    {"SecondAction_key", "5"},
    {"Cover_action_key", "70"},
    {"SpeedUpMovement_key", "6"},
    {"SlowDownMovement_key", "3"},
    {"Invert_mouse", "1"},
    {"Mouse_look", "1"},
    {"Mouse_sensitivity", "100.000000"},
    {"Analog_joystick", "0"},
    {"Analog_run_threshold", "1.000000"},
    {"Analog_sneak_threshold", "0.250000"},
    {"Analog_turn_threshold", "0.000000"},
    {"Dead_zone", "0.100000"},
    {"Saturation", "0.900000"},
    {"Enable_sound_engine", "1"},
    {"Sound_engine_on_high_priority", "1"},
    {"Music_volume", "63.000000"},
    {"Sounds_volume", "63.000000"},
    {"Speech_volume", "63.000000"},
    {"Enabled_3D_sound", "0"},
    {"Enabled_EAX", "0"},
    {"EAX_WallOcclusion", "0"},
    {"Subtitle", "0"},
};

// CGameDebugFeel: 73 lines
const DefaultLine kCGameDebugFeelDefaults[] = {
    {"Ask_before_switching", "0"},
    {"Precache_effect3dvis", "1"},
    {"Force_freelook", "0"},
    {"Report_LUA_gc_stats", "0"},
    {"Report_started_animations", "0"},
    {"Report_loaded_animations", "0"},
    {"Report_movement_params", "0"},
    {"Report_movement_modes", "0"},
    {"Report_action_modes", "0"},
    {"Report_spoken_text", "0"},
    {"Report_lightmap_data", "0"},
    {"Report_started_effects", "0"},
    {"Report_efx3d_visualizations_loading", "0"},
    {"Report_pathfinding_information", "0"},
    {"Report_pathfinding_information_2", "0"},
    {"Report_missing_objects_in_dialogs", "0"},
    {"Report_texture_loading", "0"},
    {"Report_mesh_optimization", "0"},
    {"Report_texture_degradation", "0"},
    {"Report_mesh_memory_stats", "0"},
    {"Report_loading_sounds", "0"},
    {"Report_all_played_sounds", "0"},
    {"Report_music_operations", "0"},
    {"Report_played_sound_blocks_from_animations", "0"},
    {"Report_played_sounds_in_sound_blocks_from_animations", "0"},
    {"Report_progress_scheme_blocks_and_comments", "0"},
    {"Report_dialog_actions", "0"},
    {"Report_agp_memory_access", "0"},
    {"Report_hardware_shaders", "0"},
    {"Report_generated_events", "0"},
    {"Selected_events", ""},
    {"Report_LUA_validation", "0"},
    {"Report_Physics", "0"},
    {"Report_PhysicsDebug", "0"},
    {"Report_LOSDebug", "0"},
    {"Report_mouse_cursor_debug", "0"},
    {"Report_AI_map_generation_stats", "0"},
    {"Report_Cutscene_actions", "0"},
    {"Report_Cutscene_music_synch", "0"},
    {"Report_face_collision", "0"},
    {"Display_paths", "0"},
    {"Display_LOS", "0"},
    {"Display_LOS_state", "0"},
    {"Display_LOS_boxes", "0"},
    {"Display_terrain_bounding_boxes", "0"},
    {"Display_character_spheres", "0"},
    {"Display_bounding_boxes", "0"},
    {"Display_dynamic_lights", "0"},
    {"Display_lipsync_lines", "0"},
    {"Visible_statistics", std::string(100, '0')},
    {"Display_precise_areamap_surface", "0"},
    {"Display_description", "0"},
    {"Display_sfx_bounding_boxes", "0"},
    {"Display_Null_render_names", "1"},
    {"Display_lights", "0"},
    {"Display_lights_for_mesh", "0"},
    {"Display_virtual_specular_for_mesh", "0"},
    {"Display_shadow_planes", "0"},
    {"Display_physics_assets", "0"},
    {"Display_collision_boxes", "0"},
    {"Display_character_origin", "0"},
    {"Display_VehicleAI_destination", "0"},
    {"Display_Fluid_processed_faces", "0"},
    {"Display_AIPath_Blockade", "0"},
    {"Display_Mesh_AABBoxTree", "0"},
    {"Display_Mesh_smoothing_groups", "0"},
    {"Display_Selected_object", "0"},
    {"Display_lens_flares", "1"},
    {"Display_physics_collision", "0"},
    {"Disable_VBO_for_vertices", "0"},
    {"Disable_VBO_for_indices", "0"},
    {"Use_uncompressed_savegame_format", "0"},
    {"Enable_cutscene_skipping", "0"},
};

// CMainFeel: 23 lines
const DefaultLine kCMainFeelDefaults[] = {
    {"Main_data_directory", "."},
    {"Templates_directory", "Templates"},
    {"Animations_directory", "Animations"},
    {"Scenes_directory", "Scenes"},
    {"Textures_directory", "Textures"},
    {"Compressed_textures_directory", "Compressed Textures"},
    {"Terrain_textures_directory", "Terrain textures"},
    {"Compressed_terrain_textures_directory", "Compressed Terrain Textures"},
    {"Sounds_directory", "Sounds"},
    {"Movies_directory", "Video"},
    {"Lightmap_source_directory", "Lightmaps"},
    {"Deleted_templates_directory", "Deleted templates"},
    {"Deleted_textures_directory", "Deleted textures"},
    {"Deleted_terrain_textures_directory", "Deleted terrain textures"},
    {"Softimage_bin_directory", "."},
    {"Globals_directory", "Globals"},
    {"Import_directory", "Softimage objects"},
    {"Dialogs_directory", "Dialogs"},
    {"Screenshots_directory", "c:\\temp"},
    {"Backup_directory", "Backup"},
    {"Project_name", "default"},
    {"Import_from_current_dir", "0"},
    {"Scenes_from_current_dir", "0"},
};

// CEngineFeel: 18 lines
const DefaultLine kCEngineFeelDefaults[] = {
    {"Use_SSE_extension", "1"},
    {"Skeletal_normals_animation", "1"},
    {"Save_bin_animations", "1"},
    {"Enable_AGP_buffer_mapping", "0"},
    {"LUA_gc_call_interval", "0"},
    {"Break_on_assert", "0"},
    {"Show_console_automatically", "1"},
    {"Save_console_to_file", "1"},
    {"Unsafe_but_fast_console_saving", "0"},
    {"Save_each_console_in_a_separate_file", "0"},
    {"Disable_textures", "0"},
    {"Textures_memory_buffer_in_MB", "128"},
    {"Console_X_coordinate", "-1.000000"},
    {"Console_Y_coordinate", "-1.000000"},
    {"Console_width", "-1.000000"},
    {"Console_height", "-1.000000"},
    {"Optimize_FSM", "1"},
    {"AI_Map_Generation", "1"},
};

// CRenderingFeel: 68 lines
const DefaultLine kCRenderingFeelDefaults[] = {
    {"Degrade_to_wireframe_if_fps_is_less_than", "30"},
    {"Lightmapped_objects_threshold", "1.000000"},
    {"Lightmap_use_AABBoxTree", "1"},
    {"Lightmap_supersampling_pases", "4"},
    {"Lightmap_softshadow_samples_rand", "0.000000"},
    {"Sector_box_wireframe_color", "0.699999988079071 0.699999988079071 1 1"},
    {"Sector_box_fill_color", "0.5 0.300000011920929 0.300000011920929 0.2000000029802322"},
    {"Sector_box_selected_face_color", "0.5 1 0.5 0.800000011920929"},
    {"Draw_compiled_sector_box", "0"},
    {"Force_wireframe", "0"},
    {"Display_hierarchies_in_wireframe", "0"},
    {"Display_normals", "0"},
    {"Use_BGRA_extension_if_available", "0"},
    {"Use_texture_compression_extension_if_available", "1"},
    {"Force_software_texture_compression", "0"},
    {"Texture_filtering", "1"},
    {"Texture_degradation", "0"},
    {"Object_texture_degradation_scale", "1"},
    {"Lightmap_degradation_scale", "1"},
    {"UI_texture_degradation_scale", "1"},
    {"Force_16bpp_lightmaps", "0"},
    {"Force_16bpp_textures", "0"},
    {"Terrain_wireframe_color", "0.800000011920929 0.800000011920929 0.8999999761581421 1"},
    {"Multicolor_terrain_wireframe", "1"},
    {"Terrain_upper_height", "300.000000"},
    {"Terrain_lower_height", "-200.000000"},
    {"Terrain_upper_wireframe_color", "0.699999988079071 0 0 1"},
    {"Terrain_middle_wireframe_color", "0.800000011920929 0.800000011920929 0 1"},
    {"Terrain_lower_wireframe_color", "0.2000000029802322 0.4000000059604645 0.2000000029802322 1"},
    {"Terrain_vertices_color", "1 0 0 1"},
    {"Selected_terrain_vertices_color", "1 1 1 1"},
    {"Terrain_vertices_size", "2.000000"},
    {"Allow_terrain_shaders", "1"},
    {"Require_ps_20", "1"},
    {"Enable_vertex_shaders", "1"},
    {"Vertex_shader_profile", ""},
    {"Enable_pixel_shaders", "1"},
    {"Pixel_shader_profile", ""},
    {"HLSL_user_vs_profile", "auto"},
    {"HLSL_user_ps_profile", "auto"},
    {"Enable_nv_point_sprite_extension", "1"},
    {"Front_to_back_sort", "0"},
    {"Enable_shaders_in_objects", "1"},
    {"Force_hardware_skinning", "1"},
    {"Enable_decal_textures", "1"},
    {"Point_sprites_enabled", "1"},
    {"Particle_rate_multiplicator", "1.000000"},
    {"Extra_thousands_of_vertices_for_effects", "0"},
    {"Animation_interpolation_time", "0.200000"},
    {"Use_mesh_LOD", "1"},
    {"Progressive_meshing", "0"},
    {"Draw_object_center", "0"},
    {"Draw_all_subobjects_in_wireframe", "0"},
    {"Enable_grid", "1"},
    {"Draw_tiled_bounding_box", "0"},
    {"Snap_to_grid", "1"},
    {"Grid_size", "5 5 5 1"},
    {"Grid_color", "0.300000011920929 0.300000011920929 0.300000011920929 1"},
    {"Corrected_light_range", "1"},
    {"Corrected_light_endFalloff_inv_min_atten", "5.000000"},
    {"Corrected_light_range_inv_min_atten", "25.000000"},
    {"Dynamic_shadows", "2"},
    {"Draw_action_spheres_for_selected_characters", "0"},
    {"Draw_tile_forms_for_selected_characters", "0"},
    {"Show_freespacemap_surface", "0"},
    {"Draw_walls_for_wallpaths", "1"},
    {"Normalize_normals", "1"},
    {"GPU_Lightmaps", "0"},
};

// CEditFeel: 46 lines
const DefaultLine kCEditFeelDefaults[] = {
    {"Capture_focus", "0"},
    {"Snap_to_ground", "1"},
    {"Show_snap_buttons", "1"},
    {"Active_snap_grid", "0"},
    {"Grid_size", "5 5 5 1"},
    {"Grid_size1", "5 5 5 1"},
    {"Grid_size2", "5 5 5 1"},
    {"SectorBox_grid_size", "0.5 0.5 0.5 1"},
    {"Default_selection_behaviour", "0"},
    {"Unselect_before_adding_new_object", "1"},
    {"Select_created_object", "1"},
    {"Show_properties_window_when_creating_object", "0"},
    {"DirectX_Selection_soft_opt", "1"},
    {"Rotation_angle_step", "5.000000"},
    {"Autosave", "1"},
    {"Autosave_frequency", "120.000000"},
    {"Show_tips_at_startup", "1"},
    {"Snap_textures", "1"},
    {"Terrain_horizontal_random_shift_strength", "1.000000"},
    {"Diffuse_light_color", "1 1 1 1"},
    {"Ambient_light_color", "0.300000011920929 0.300000011920929 0.300000011920929 1"},
    {"Specular_light_color", "1 1 1 1"},
    {"Wnd_Left", "0"},
    {"Wnd_Right", "1000"},
    {"Wnd_Top", "0"},
    {"Wnd_Bottom", "700"},
    {"Drag_brush_size", "15"},
    {"Drag_brush_power", "16.000000"},
    {"Noise_brush_upper_level", "1.000000"},
    {"Noise_brush_lower_level", "0.000000"},
    {"Report_loaded_files", "0"},
    {"Tips_filepos", "0"},
    {"Tips_stored_time", ""},
    {"SAVE_load_slot_1", ""},
    {"SAVE_load_slot_2", ""},
    {"SAVE_load_slot_3", ""},
    {"SAVE_load_slot_4", ""},
    {"Template_shortcut_1", ""},
    {"Template_shortcut_2", ""},
    {"Template_shortcut_3", ""},
    {"Template_shortcut_4", ""},
    {"Template_shortcut_5", ""},
    {"Template_shortcut_6", ""},
    {"Template_shortcut_7", ""},
    {"Template_shortcut_8", ""},
    {"Template_shortcut_9", ""},
    {"Lightmap_farm_server", ""},
    {"Lightmap_farm_secret", ""},
};

// clang-format on

// The group's variables text as written (LF line ends).
std::string GroupText(const CFeel& feel)
{
    // The list is asked of the object itself, so a CFeel reference still prints the variables of
    // the derived group. The text begins with the group's Name line, which is not among the
    // group's own entries.
    return WrittenVariables(*feel.GetPropertyList(), &feel);
}

// Splits at line feeds and drops them. A final line feed adds no empty last line, so "a\nb\n"
// gives two lines, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gives every variable of the group's own list a value no default has: numbers from
// seed up, texts in capitals (Selected_events is upper-cased on reading), heap texts with
// inner and trailing blanks.
void FillEveryVariable(CFeel& feel, int32_t seed)
{
    // The number goes up with each entry of the list, headings included, so it follows the
    // position in the list: with seed 302 the first entry gets 302 and the third 304, whatever
    // their kinds.
    int32_t n = seed;
    // Only the group's own entries are visited. Its Name stays as it was, which matters because a
    // settings file addresses a group by that line.
    for (const CPropertyDescriptor* d = feel.GetPropertyList()->GetHead(); d != nullptr;
         d = d->GetNext(), ++n)
    {
        std::string value;
        switch (d->GetKind())
        {
        case PROPERTY_INT:
        case PROPERTY_FLAG:
        case PROPERTY_ENUM:
            // Flags get the running number as well, so the round trip also covers flag values
            // other than 0 and 1.
            value = std::to_string(n);
            break;
        case PROPERTY_FLOAT:
            // A quarter is exact in binary, so a value such as 303.25 goes from text to float and
            // back without rounding.
            value = std::to_string(n) + ".25";
            break;
        case PROPERTY_VECTOR:
            // One value mixes a fraction, the running number, a negative and an exponent. 1e-05
            // has no exact float, so the written digits must be enough to read the same float
            // again.
            value = "0.5 " + std::to_string(n) + " -2.75 1e-05";
            break;
        case PROPERTY_STRING:
            // Inner blanks, a colon and a backslash check that a string value runs on to the end
            // of its line instead of stopping at the first blank.
            value = "VALUE " + std::to_string(n) + " X:\\PATH";
            break;
        case PROPERTY_TEXT:
            // Reading drops the two leading blanks and keeps the trailing one, so the stored text
            // for 540 is "heap text 540 ".
            value = "  heap text " + std::to_string(n) + " ";
            break;
        default:
            // Continues the for loop, not the switch: Parse is skipped for a heading or a kind not
            // listed above, while n still moves on.
            continue;
        }
        // The base address is the same one GroupText passes, so a value is printed from the place
        // it was parsed into.
        d->Parse(&feel, value.c_str());
    }
}

// Locale names differ between systems, so several spellings are tried. setlocale returns null and
// changes nothing for a name it does not know. On success the whole process stays in the German
// locale, and the caller has to put the old one back.
bool TrySetGermanLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "German"})
    {
        if (std::setlocale(LC_ALL, name) != nullptr)
            return true;
    }
    return false;
}
} // namespace settingsschemastest

using namespace settingsschemastest;

// A registry in force holding the six user groups, and a scratch "locals" folder.
class SettingsGroupSchemasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_root = MakeTempFolder("settings_schemas");
        // A fatal failure in SetUp keeps the test body from running. With an empty root the paths
        // below would be relative to the working directory.
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root / "locals");
        // SaveSettings and LoadSettings take a bare name; through this mount their files land in
        // the scratch folder, where SaveAndRead and WriteSettingsFile reach them directly on disk.
        ASSERT_TRUE(gFileSystem.MountDirectory("locals", (m_root / "locals").c_str()));
        // Has to be saved before NewRegistry, which overwrites the global.
        m_savedManager = gEngineGlobals.FeelManager;
        NewRegistry();
    }

    // Undoes SetUp. The registry goes first and takes its groups with it, so the six group
    // pointers are dead from then on; the global then gets back the registry that was in force
    // before the test.
    void TearDown() override
    {
        m_manager.reset();
        gEngineGlobals.FeelManager = m_savedManager;
        // Unmounted before the folder is deleted, so the mount does not outlive its directory.
        gFileSystem.UnmountDirectory("locals");
        // With an error code remove_all reports a failure instead of throwing, and a folder that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // A fresh registry (the old one deletes its groups) with new default groups.
    void NewRegistry()
    {
        // The assignment destroys the previous registry together with its groups. Group pointers,
        // CFeel references and member texts taken before the call must not be used after it, so
        // tests keep copies as strings.
        m_manager = std::make_unique<CFeelManager>();
        // The groups below are created without being handed a registry, so the global must already
        // name the new one when the first of them is constructed.
        gEngineGlobals.FeelManager = m_manager.get();
        // No matching delete belongs in the fixture: the registry deletes the groups it holds.
        main = new CMainFeel();
        edit = new CEditFeel();
        engine = new CEngineFeel();
        game = new CGameFeel();
        debug = new CGameDebugFeel();
        rendering = new CRenderingFeel();
    }

    // Saves the user groups under the given name and returns the raw bytes of the file, carriage
    // returns included. A failed save is recorded but does not stop the test, so the caller's own
    // comparison still runs.
    std::string SaveAndRead(const char* name)
    {
        EXPECT_TRUE(m_manager->SaveSettings(name, FEEL_SCOPE_USER));
        return ReadFileBytes(m_root / "locals" / (std::string(name) + ".feel"));
    }

    // Binary mode keeps the carriage returns and line feeds as the caller spelled them. An
    // existing file of that name is replaced, and the temporary stream closes at the end of the
    // statement, so the file is complete before a load that follows.
    void WriteSettingsFile(const char* name, const std::string& bytes)
    {
        std::ofstream(m_root / "locals" / (std::string(name) + ".feel"), std::ios::binary) << bytes;
    }

    // The reference lasts only until the next NewRegistry, so tests call this again instead of
    // keeping it.
    CFeelManager& Manager() { return *m_manager; }

    // Borrowed pointers to the current registry's groups, all six replaced by each NewRegistry.
    CMainFeel* main = nullptr;
    CEditFeel* edit = nullptr;
    CEngineFeel* engine = nullptr;
    CGameFeel* game = nullptr;
    CGameDebugFeel* debug = nullptr;
    CRenderingFeel* rendering = nullptr;

private:
    fs::path m_root;
    std::unique_ptr<CFeelManager> m_manager;
    // The registry in force before the test, borrowed and handed back in TearDown.
    CFeelManager* m_savedManager = nullptr;
};

// Builds the expected text of each group from its table and compares it with the printed group by
// position, so a changed default, a renamed key and a changed order all fail.
TEST_F(SettingsGroupSchemasTest, DefaultTextsLineForLine)
{
    struct Case
    {
        // A reference, so the derived group is printed as it is, without being copied or cut down
        // to its base.
        const CFeel& feel;
        const DefaultLine* lines;
        size_t count;
        // Written out apart from the table's own size: a row lost from both the table and the
        // schema would still match line for line, and only this number would show it.
        size_t expectedCount;
    };
    const Case cases[] = {
        {*game, kCGameFeelDefaults, std::size(kCGameFeelDefaults), 80},
        {*debug, kCGameDebugFeelDefaults, std::size(kCGameDebugFeelDefaults), 73},
        {*main, kCMainFeelDefaults, std::size(kCMainFeelDefaults), 23},
        {*engine, kCEngineFeelDefaults, std::size(kCEngineFeelDefaults), 18},
        {*rendering, kCRenderingFeelDefaults, std::size(kCRenderingFeelDefaults), 68},
        {*edit, kCEditFeelDefaults, std::size(kCEditFeelDefaults), 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.feel.GetName());
        EXPECT_EQ(c.count, c.expectedCount);
        // The Name line comes ahead of the table's rows, so Game prints 81 lines for its 80
        // variables.
        std::vector<std::string> expected = {std::string("    Name ") + c.feel.GetName()};
        // Roll_Time becomes "    Roll_Time 0.330000". An empty default still leaves the blank
        // after the key, so Game_options ends in a space.
        for (size_t i = 0; i < c.count; ++i)
            expected.push_back(std::string("    ") + c.lines[i].key + " " + c.lines[i].value);
        const std::vector<std::string> written = SplitLines(GroupText(c.feel));
        // Fatal, since the loop below indexes both vectors with the same counter.
        ASSERT_EQ(written.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(written[i], expected[i]) << "line " << i;
    }
}

// Prints the groups, saves them, loads the file into new groups, then compares the prints and a
// second save. The first pass shows that defaults survive, but it would also pass if loading did
// nothing; the second pass rules that out with values that differ from the defaults.
TEST_F(SettingsGroupSchemasTest, SettingsFilesRoundTripByteForByte)
{
    // Defaults, then a value other than the default in every variable.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "defaults" : "every variable set");
        if (pass == 1)
        {
            int32_t seed = 2;
            // The casts give the braced list one element type, which the loop needs to deduce it.
            for (CFeel* feel :
                 {static_cast<CFeel*>(main), static_cast<CFeel*>(edit), static_cast<CFeel*>(engine),
                  static_cast<CFeel*>(game), static_cast<CFeel*>(debug), static_cast<CFeel*>(rendering)})
            {
                FillEveryVariable(*feel, seed);
                // Steps of 100 keep the groups' numbers apart. The longest list, Game, has 86
                // entries and uses 302 to 387, below the 402 where Game debug starts, so a value
                // that ended up in the wrong group would show.
                seed += 100;
            }
        }
        // Taken as text before NewRegistry deletes the groups being printed.
        const std::string groupTexts[] = {GroupText(*main), GroupText(*edit),  GroupText(*engine),
                                          GroupText(*game), GroupText(*debug), GroupText(*rendering)};
        const std::string first = SaveAndRead("roundtrip");
        // rfind with position 0 tests only the start of the text, so this asks whether the file
        // begins with the header line.
        ASSERT_EQ(first.rfind("settings\r\n", 0), 0u);
        // Each line feed must follow a carriage return. The header checked above puts the first
        // line feed at index 9, so the index before it exists.
        for (size_t at = first.find('\n'); at != std::string::npos; at = first.find('\n', at + 1))
            ASSERT_EQ(first[at - 1], '\r') << "bare line feed at " << at;

        // New groups start at their defaults, so values that match after the load must have come
        // from the file.
        NewRegistry();
        ASSERT_TRUE(Manager().LoadSettings("roundtrip", false));
        // Listed in the same order as groupTexts, because the two arrays are compared by index.
        const std::string readBack[] = {GroupText(*main), GroupText(*edit),  GroupText(*engine),
                                        GroupText(*game), GroupText(*debug), GroupText(*rendering)};
        for (size_t i = 0; i < std::size(groupTexts); ++i)
            EXPECT_EQ(readBack[i], groupTexts[i]);
        // Saved under another name and compared as bytes, which also covers what the group prints
        // leave out: the header, the order of the groups, the end markers and the line ends.
        EXPECT_EQ(SaveAndRead("again"), first);
        if (pass == 1)
        {
            // A text can be null, as after reading a value of blanks, and a std::string must not
            // be built from a null pointer.
            ASSERT_NE(rendering->HLSL_user_vs_profile, nullptr);
            const std::string profile = rendering->HLSL_user_vs_profile;
            EXPECT_EQ(profile.rfind("heap text ", 0), 0u) << "leading blanks dropped: " << profile;
            EXPECT_EQ(profile.back(), ' ') << "the trailing blank kept";
            // Shows that the fill took effect; if it had changed nothing, the comparisons above
            // would hold for plain defaults.
            EXPECT_NE(game->ScreenWidth, 640.0f);
        }
    }
}

// Ties the numbers stored in settings files to key names. Inserting or removing a name would shift
// the ones after it and give saved key settings another meaning.
TEST_F(SettingsGroupSchemasTest, KeyNameTableNumbersTheKeys)
{
    // The entry just past the last name is a null end mark, so the count leaves it out; the loop
    // then makes sure no null comes earlier.
    EXPECT_EQ(kGameKeyNames[kGameKeyNameCount], nullptr);
    for (int32_t i = 0; i < kGameKeyNameCount; ++i)
        ASSERT_NE(kGameKeyNames[i], nullptr) << i;
    struct Case
    {
        int32_t value;
        const char* name;
    };
    // The samples sit mostly at the edges of runs, where a shift shows. Letters start at 1, so W,
    // the 23rd, is 23; a digit is 27 plus its value, so 9 is 36; function keys start at 77, so F5
    // is 81; joypad keys start at 105, so key 31 is 136.
    const Case cases[] = {{0, "(none)"},
                          {1, "A"},
                          {23, "W"},
                          {26, "Z"},
                          {27, "0"},
                          {36, "9"},
                          {37, "ARROW LEFT"},
                          {41, "SPACE"},
                          {42, "NUMPAD 0"},
                          {52, "NUMPAD DEL"},
                          {53, "LEFT SHIFT"},
                          {66, "TAB"},
                          {69, "ENTER"},
                          {70, "CAPSLOCK"},
                          {76, "BACKSPACE"},
                          {77, "F1"},
                          {81, "F5"},
                          {88, "F12"},
                          {104, "NUMPAD MULTIPLY"},
                          {105, "JOYPAD KEY 0"},
                          {136, "JOYPAD KEY 31"},
                          {140, "JOYPAD RIGHT"},
                          {141, "MOUSE KEY 0"},
                          {143, "MOUSE KEY 2"}};
    for (const Case& c : cases)
        EXPECT_STREQ(kGameKeyNames[c.value], c.name) << c.value;

    // Every enumeration of the Game list but the joystick mode is a key over this table.
    int32_t keys = 0;
    for (const CPropertyDescriptor* d = game->GetPropertyList()->GetHead(); d != nullptr; d = d->GetNext())
    {
        if (d->GetKind() != PROPERTY_ENUM)
            continue;
        // The cast is valid only because entries of other kinds were skipped just above.
        const CEnumProperty* key = static_cast<const CEnumProperty*>(d);
        if (std::strcmp(d->GetName(), "Analog_joystick") == 0)
        {
            // The joystick mode has its own names, and the one at index 2 identifies that table.
            EXPECT_STREQ(key->GetNames()[2], "Fwd/bkwd + Strafe");
            continue;
        }
        // Compares addresses, not texts: the entry must use the shared table itself, and a copy
        // with equal names would fail.
        EXPECT_EQ(key->GetNames(), kGameKeyNames) << d->GetName();
        ++keys;
    }
    // The enumerations from Move_forward to SlowDownMovement_key. The count catches a key that
    // turned into another kind, which the loop would pass over in silence.
    EXPECT_EQ(keys, 43);
}

// Checks the size and parent of the six lists, and that building one again leaves it as it is.
TEST_F(SettingsGroupSchemasTest, ListsHoldTheirGroupsAndBuildOnce)
{
    struct Case
    {
        SchemaClass schema;
        int32_t count; // written variables and groups
        void (*build)();
    };
    // The first number is the count of written variables, as in the default tables, and the second
    // the headings, which take a place in the list but write no line: Game has 80 + 6 = 86
    // entries.
    const Case cases[] = {
        {SchemaClass::CGameFeel, 80 + 6, BuildGameFeelSchema},
        {SchemaClass::CGameDebugFeel, 73 + 3, BuildGameDebugFeelSchema},
        {SchemaClass::CMainFeel, 23 + 2, BuildMainFeelSchema},
        {SchemaClass::CEngineFeel, 18 + 2, BuildEngineFeelSchema},
        {SchemaClass::CRenderingFeel, 68 + 7, BuildRenderingFeelSchema},
        {SchemaClass::CEditFeel, 48 + 8, BuildEditFeelSchema},
    };
    for (const Case& c : cases)
    {
        const CPropertyList* list = GetClassPropertyList(c.schema);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), c.count) << GetSchemaClassName(c.schema);
        // SetUp has already built the schemas, so this call is a repeat. Appending again would
        // double the list, taking Game from 86 entries to 172.
        c.build();
        EXPECT_EQ(list->GetCount(), c.count) << "a second build appends nothing";
        // The common parent list is CFeel's; the groups' own entries are counted without it.
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CFeel));
    }
}

// Reads a value longer than the field, then one that fills it exactly, and expects the same 100
// characters both times.
TEST_F(SettingsGroupSchemasTest, VisibleStatisticsFillsItsHundredCharacters)
{
    EXPECT_EQ(std::string(debug->Visible_statistics), std::string(100, '0'));
    std::string panels;
    // Every third character is a 1, including the first and the last (index 99), so a shifted or
    // shortened copy differs from the pattern.
    for (int i = 0; i < 100; ++i)
        panels.push_back(i % 3 == 0 ? '1' : '0');
    // 150 characters in all, of which the last 50 have to be cut off.
    std::string longer = panels + std::string(50, '1');
    WriteSettingsFile("stats", "settings\r\n    Name Game debug\r\n    Visible_statistics " + longer +
                                   "\r\nend-variables\r\n\r\n");
    ASSERT_TRUE(Manager().LoadSettings("stats", false));
    EXPECT_EQ(std::string(debug->Visible_statistics), panels) << "the field keeps 100 characters";
    // The last byte of the field must stay zero, or the string built from it above would run past
    // its end.
    EXPECT_EQ(debug->Visible_statistics[CGameDebugFeel::kVisibleStatisticsSize - 1], 0);

    WriteSettingsFile("stats", "settings\r\n    Name Game debug\r\n    Visible_statistics " + panels +
                                   "\r\nend-variables\r\n\r\n");
    // Wipes the pattern left by the first load, so that the second has to bring it back. Only the
    // 100 characters are overwritten, not the terminator.
    std::memset(debug->Visible_statistics, '0', 100);
    ASSERT_TRUE(Manager().LoadSettings("stats", false));
    EXPECT_EQ(std::string(debug->Visible_statistics), panels);
}

// Loads a file that names three of the groups and only a few of their keys, with one reading rule
// per line, then checks the members and two of the lines written back.
TEST_F(SettingsGroupSchemasTest, ReadingKeepsDefaultsSkipsUnknownKeysAndUpperCasesEvents)
{
    // Most lines differ from the default they replace, so a line that was not read shows:
    // Move_forward is 23 by default and 24 here, Invert_mouse 1 by default and a word here.
    WriteSettingsFile("partial", "settings\r\n"
                                 "    Name Game\r\n"
                                 "    ScreenHeight 600.000000\r\n"
                                 "    No_such_key 5 6 7\r\n"
                                 "    Invert_mouse off\r\n"
                                 "    Subtitle -3\r\n"
                                 "    Move_forward 24\r\n"
                                 "    Keyboard ignored\r\n"
                                 "    Initial_script_command   Start( 1 ) \r\n"
                                 "end-variables\r\n"
                                 "\r\n"
                                 "    Name Game debug\r\n"
                                 "    Selected_events OnDeath onHit\r\n"
                                 "    Reporting_to_console 1\r\n"
                                 "end-variables\r\n"
                                 "\r\n"
                                 "    Name Rendering\r\n"
                                 "    HLSL_user_vs_profile    \r\n"
                                 "end-variables\r\n"
                                 "\r\n");
    ASSERT_TRUE(Manager().LoadSettings("partial", false));
    EXPECT_EQ(game->ScreenWidth, 640.0f) << "a missing key keeps its default";
    EXPECT_EQ(game->ScreenHeight, 600.0f);
    EXPECT_EQ(game->Invert_mouse, 0) << "a word where a number belongs reads 0";
    // A negative number is stored as read, not limited to 0 or 1.
    EXPECT_EQ(game->Subtitle, -3);
    EXPECT_EQ(game->Move_forward, 24) << "the line after an unknown key is read";
    // The blanks before the value are dropped, the one after it is kept, and the carriage return
    // does not become part of the text.
    EXPECT_STREQ(game->Initial_script_command, "Start( 1 ) ");
    EXPECT_STREQ(debug->Selected_events, "ONDEATH ONHIT");
    EXPECT_EQ(rendering->HLSL_user_vs_profile, nullptr) << "a value of blanks frees the text";
    // The neighbouring key is not in the file, so its default text stays although the group itself
    // was read.
    EXPECT_STREQ(rendering->HLSL_user_ps_profile, "auto");
    // The line feeds on both sides make the search match a whole line, not part of a longer one.
    EXPECT_NE(GroupText(*game).find("\n    Subtitle -3\n"), std::string::npos);
    // A null text is written as the key and one blank, the same form as an empty default.
    EXPECT_NE(GroupText(*rendering).find("\n    HLSL_user_vs_profile \n"), std::string::npos);
}

// Prints the same three groups before and during a locale with a decimal comma, and reads a file
// with decimal points while that locale is active. Under the C library's locale rules "800.500000"
// would stop at the point and read as 800.
TEST_F(SettingsGroupSchemasTest, NumbersAreTheSameUnderAGermanLocale)
{
    const std::string before = GroupText(*game) + GroupText(*rendering) + GroupText(*edit);
    // setlocale returns a pointer into storage that later calls may overwrite, so the name is
    // copied before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The skip leaves the test before any locale was set, so there is nothing to restore on this
    // path.
    if (!TrySetGermanLocale())
        GTEST_SKIP() << "no German locale installed";
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    // Proves that the locale is really in effect; without a decimal comma the comparisons would
    // pass without testing anything. The result is only stored here and checked after the old
    // locale is back.
    const bool comma = std::string(probe) == "0,5";

    const std::string during = GroupText(*game) + GroupText(*rendering) + GroupText(*edit);
    WriteSettingsFile("german",
                      "settings\r\n    Name Game\r\n    ScreenWidth 800.500000\r\n"
                      "    Roll_Time 0.125000\r\nend-variables\r\n\r\n"
                      "    Name Rendering\r\n    Grid_color 0.25 0.5 0.75 1\r\nend-variables\r\n\r\n");
    // Stored instead of asserted on the spot: a fatal check would return before the next line and
    // leave the German locale to the tests that follow.
    const bool loaded = Manager().LoadSettings("german", false);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_TRUE(comma) << "the locale uses a decimal comma";
    EXPECT_EQ(during, before);
    ASSERT_TRUE(loaded);
    // 800.5 and 0.125 are exact as floats, so they can be compared for equality; a reader that
    // stopped at the point would give 800 and 0.
    EXPECT_EQ(game->ScreenWidth, 800.5f);
    EXPECT_EQ(game->Roll_Time, 0.125f);
    // The inner components also show that the vector was split at its blanks and not at a decimal
    // point, which would move later values out of place.
    EXPECT_EQ(rendering->Grid_color[1], 0.5f);
    EXPECT_EQ(rendering->Grid_color[2], 0.75f);
}

// The editor's remembered view of a scene has defined values before any file sets them.
TEST_F(SettingsGroupSchemasTest, SceneViewStateStartsAtZero)
{
    CSceneMainFeel* scene = new CSceneMainFeel("Current scene");
    const char* const variables[] = {"SAVE_maximized_viewport", "SAVE_central_point_X",
                                     "SAVE_central_point_Y"};
    // Index for index with the names above: the viewport prints as a whole number, the two
    // coordinates as floats with six decimals.
    const char* const printed[] = {"0", "0.000000", "0.000000"};
    for (size_t i = 0; i < std::size(variables); ++i)
    {
        // Set to the scene again for each lookup; Print then reads from whatever base holds after
        // FindProperty.
        void* base = scene;
        const CPropertyDescriptor* d = scene->GetPropertyList()->FindProperty(variables[i], base);
        // Fatal, because the descriptor is used just below and a name that is not found gives
        // null.
        ASSERT_NE(d, nullptr) << variables[i];
        std::string value;
        d->Print(base, value);
        EXPECT_EQ(value, printed[i]) << variables[i];
    }
}
