// The nine settings group classes: names, scopes, the defaults as their variable lists
// print them, the path rules of the Directories group and what each update keeps.
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "files/UserInterfaceFeel.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace settingsgroupstest
{
// The printed value of a variable, as a settings file would hold it; "<missing>" when the
// group's list has no such variable.
std::string Printed(const CFeel& feel, const char* variable)
{
    // The lookup takes a plain void pointer, which a const group does not convert to, hence the
    // const_cast. The same base variable goes through FindProperty and then into Print, so the
    // value is printed from the place the lookup was given.
    void* base = const_cast<CFeel*>(&feel);
    const CPropertyDescriptor* descriptor = feel.GetPropertyList()->FindProperty(variable, base);
    // A name the list does not know becomes an ordinary string, so a misspelt or dropped variable
    // shows up as a failed comparison with "<missing>" instead of a null dereference on the Print
    // call below.
    if (descriptor == nullptr)
        return "<missing>";
    std::string text;
    descriptor->Print(base, text);
    return text;
}

// Sets one variable from text through its descriptor, the way Printed reads it. It does not call
// UpdateProperties, so callers that check derived or corrected values must do that themselves. The
// ASSERT needs a void function and leaves only this helper: an unknown variable fails the test,
// but the caller goes on with the old value.
void Parse(CFeel& feel, const char* variable, const char* text)
{
    void* base = &feel;
    const CPropertyDescriptor* descriptor = feel.GetPropertyList()->FindProperty(variable, base);
    ASSERT_NE(descriptor, nullptr) << variable;
    descriptor->Parse(base, text);
}
} // namespace settingsgroupstest

using namespace settingsgroupstest;

// The groups made here join no registry; the schemas exist.
class SettingsGroupsTest : public ::testing::Test
{
protected:
    // GoogleTest constructs the fixture, and with it the nine groups below, before SetUp runs. The
    // null manager is therefore in force for the test body, including groups created there, and
    // not for the construction of the members.
    void SetUp() override
    {
        // Printed and Parse find variables through the class lists that this call builds, so it
        // has to come before the first lookup of a test.
        BuildPropertySchemas();
        // The manager pointer is process-wide. It is put aside here and restored in TearDown so
        // that tests of other suites running in the same process find it as it was.
        m_savedManager = gEngineGlobals.FeelManager;
        gEngineGlobals.FeelManager = nullptr;
    }
    // GoogleTest calls TearDown even when an ASSERT ended the body early, so the pointer comes
    // back in that case too. The groups are destroyed after this, with the saved manager in place
    // again.
    void TearDown() override { gEngineGlobals.FeelManager = m_savedManager; }

    // A new fixture object is made for each test, so these groups start from their constructor
    // defaults and values parsed in one test do not reach the next.
    CMainFeel main;
    CEditFeel edit;
    CEngineFeel engine;
    CGameFeel game;
    CGameDebugFeel debug;
    CGlobalFeel globals;
    CRenderingFeel rendering;
    CUserInterfaceFeel ui;
    // The scene group is the one here that gets its name from the caller; the names test expects
    // this same text back from GetName and from the printed Name variable.
    CSceneMainFeel scene{"Current scene"};

private:
    CFeelManager* m_savedManager = nullptr;
};

// Runs one set of checks over all nine groups through their CFeel base, so the virtual answers
// (class name, scope, list) are compared with what the table says about the concrete class. A new
// group is covered by adding a member to the fixture and a row here.
TEST_F(SettingsGroupsTest, ClassesHaveTheirNamesScopesAndLists)
{
    struct Case
    {
        // A reference, so that the checks run on the fixture's own object; a CFeel copy would lose
        // the derived class and the variables the list offsets point at.
        const CFeel& feel;
        const char* name;
        const char* className;
        int32_t scope;
        SchemaClass schema;
        // Size of the concrete class. It has to be stored in the row, because sizeof applied to
        // the CFeel reference would give the size of the base.
        size_t size;
    };
    const Case cases[] = {
        {main, "Directories", "CMainFeel", FEEL_SCOPE_USER, SchemaClass::CMainFeel, sizeof(CMainFeel)},
        {edit, "Editor", "CEditFeel", FEEL_SCOPE_USER, SchemaClass::CEditFeel, sizeof(CEditFeel)},
        {engine, "Engine", "CEngineFeel", FEEL_SCOPE_USER, SchemaClass::CEngineFeel, sizeof(CEngineFeel)},
        {game, "Game", "CGameFeel", FEEL_SCOPE_USER, SchemaClass::CGameFeel, sizeof(CGameFeel)},
        {debug, "Game debug", "CGameDebugFeel", FEEL_SCOPE_USER, SchemaClass::CGameDebugFeel,
         sizeof(CGameDebugFeel)},
        {globals, "Globals", "CGlobalFeel", FEEL_SCOPE_GLOBAL, SchemaClass::CGlobalFeel, sizeof(CGlobalFeel)},
        {rendering, "Rendering", "CRenderingFeel", FEEL_SCOPE_USER, SchemaClass::CRenderingFeel,
         sizeof(CRenderingFeel)},
        {ui, "User interface", "CUserInterfaceFeel", FEEL_SCOPE_GLOBAL, SchemaClass::CUserInterfaceFeel,
         sizeof(CUserInterfaceFeel)},
        {scene, "Current scene", "CSceneMainFeel", FEEL_SCOPE_SCENE, SchemaClass::CSceneMainFeel,
         sizeof(CSceneMainFeel)},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.feel.GetName(), c.name);
        EXPECT_STREQ(c.feel.GetClassName(), c.className);
        EXPECT_EQ(c.feel.GetScope(), c.scope) << c.name;
        EXPECT_EQ(c.feel.GetItemKind(), 0) << c.name;
        EXPECT_EQ(c.feel.GetManager(), nullptr) << c.name;
        const CPropertyList* list = c.feel.GetPropertyList();
        // Both ASSERTs are needed: two null pointers would compare equal and pass the first one,
        // and the second stops the test before the list is dereferenced below.
        ASSERT_EQ(list, GetClassPropertyList(c.schema)) << c.name;
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CFeel)) << c.name;
        EXPECT_GT(list->GetCount(), 0) << c.name;
        EXPECT_EQ(Printed(c.feel, "Name"), c.name);
        // Every variable lies inside the object, so reading a file never writes past it.
        for (const CPropertyList* chain = list; chain != nullptr; chain = chain->GetParent())
            for (const CPropertyDescriptor* d = chain->GetHead(); d != nullptr; d = d->GetNext())
                EXPECT_LE(size_t(d->GetOffset() + d->GetSize()), c.size) << c.name << " " << d->GetName();
    }
}

// Compares defaults in their printed form, not as numbers, because that form is what a settings
// file holds. A change in a default or in the formatting of a kind of variable both show up here.
TEST_F(SettingsGroupsTest, DefaultsAsTheListsPrintThem)
{
    struct Case
    {
        const CFeel& feel;
        const char* variable;
        // A std::string and not a character pointer, so that a row can build its text, as
        // Visible_statistics does with one hundred zeros.
        std::string printed;
    };
    // Scalar floats print with six decimals, so 0.33 is "0.330000" and digits past the sixth are
    // not checked. Vectors print their four floats with up to 16 significant digits and no
    // trailing zeros: the float nearest 0.2 is 0.20000000298023224 and appears as
    // 0.2000000029802322, while 5 stays "5".
    const Case cases[] = {
        {main, "Main_data_directory", "."},
        {main, "Templates_directory", "Templates"},
        {main, "Compressed_textures_directory", "Compressed Textures"},
        {main, "Compressed_terrain_textures_directory", "Compressed Terrain Textures"},
        {main, "Movies_directory", "Video"},
        {main, "Deleted_terrain_textures_directory", "Deleted terrain textures"},
        {main, "Softimage_bin_directory", "."},
        {main, "Import_directory", "Softimage objects"},
        {main, "Screenshots_directory", "c:\\temp"},
        {main, "Backup_directory", "Backup"},
        {main, "Project_name", "default"},
        {engine, "Use_SSE_extension", "1"},
        {engine, "Save_console_to_file", "1"},
        {engine, "Unsafe_but_fast_console_saving", "0"},
        {engine, "LUA_gc_call_interval", "0"},
        {engine, "Textures_memory_buffer_in_MB", "128"},
        {engine, "Console_height", "-1.000000"},
        {engine, "AI_Map_Generation", "1"},
        {game, "Start_game_in_fullscreen", "0"},
        {game, "ScreenWidth", "640.000000"},
        {game, "ScreenHeight", "480.000000"},
        {game, "Gamma_correction", "1.000000"},
        {game, "First_level_scene", "[First level scene]"},
        {game, "Zip_compatible_packfiles", "1"},
        {game, "Font_size_dialogs", "13.000000"},
        {game, "Roll_Time", "0.330000"},
        {game, "Move_forward", "23"},
        {game, "Crouch_modifier", "52"},
        {game, "Action", "141"},
        {game, "Block", "142"},
        {game, "Inventory_key", "69"},
        {game, "Quick_slot_1", "28"},
        {game, "Quick_slot_5", "32"},
        {game, "Quick_slot_9", "36"},
        {game, "Quick_slot_10", "27"},
        {game, "Camera_keys_sensitivity", "180.000000"},
        {game, "Quick_load", "84"},
        {game, "Screenshot", "80"},
        {game, "Cover_action_key", "70"},
        {game, "SlowDownMovement_key", "3"},
        {game, "Invert_mouse", "1"},
        {game, "Analog_sneak_threshold", "0.250000"},
        {game, "Saturation", "0.900000"},
        {game, "Sound_engine_on_high_priority", "1"},
        {game, "Speech_volume", "63.000000"},
        {debug, "Ask_before_switching", "0"},
        {debug, "Precache_effect3dvis", "1"},
        {debug, "Report_loaded_animations", "0"},
        {debug, "Selected_events", ""},
        {debug, "Visible_statistics", std::string(100, '0')},
        {debug, "Display_Null_render_names", "1"},
        {debug, "Display_lens_flares", "1"},
        {debug, "Use_uncompressed_savegame_format", "0"},
        {globals, "Music_files_extension", "ogg"},
        {globals, "Game_name", "<Calderin Works>"},
        {globals, "Maximum_number_of_effects_per_frame", "150"},
        {globals, "Thousands_particle_vertices_per_frame", "30"},
        {globals, "Maximum_number_of_particle_effects_per_frame", "50"},
        {globals, "Thousands_effects_vertices_per_frame", "10"},
        {globals, "FinalGame_Thousands_particle_vertices_per_frame", "40"},
        {globals, "Shoulder_left_zoom", "11.600000"},
        {globals, "Head_right_down_zoom", "11.600000"},
        {globals, "Face_direct_hit_zoom", "8.700000"},
        {globals, "Mouse_sensitivity_max", "900.000000"},
        {globals, "Mouse_wheel_units_mult", "0.008333"},
        {globals, "Allow_y_rotation", "1"},
        {globals, "Isometric_camera_min_x_rotation", "-50.000000"},
        {globals, "TPP_near_clip_plane", "10.000000"},
        {globals, "Camera_crouch_y_translation", "-5.000000"},
        {globals, "Blending_value", "0.500000"},
        {globals, "Distance_to_jump", "100.000000"},
        {globals, "Animation_key_tolerance_translation", "0.100000"},
        {globals, "Animation_key_tolerance_rotation", "1.000000"},
        {rendering, "Degrade_to_wireframe_if_fps_is_less_than", "30"},
        {rendering, "Lightmap_supersampling_pases", "4"},
        {rendering, "Sector_box_wireframe_color", "0.699999988079071 0.699999988079071 1 1"},
        {rendering, "Sector_box_fill_color", "0.5 0.300000011920929 0.300000011920929 0.2000000029802322"},
        {rendering, "Texture_filtering", "1"},
        {rendering, "UI_texture_degradation_scale", "1"},
        {rendering, "Multicolor_terrain_wireframe", "1"},
        {rendering, "Terrain_lower_height", "-200.000000"},
        {rendering, "Terrain_middle_wireframe_color", "0.800000011920929 0.800000011920929 0 1"},
        {rendering, "Terrain_vertices_size", "2.000000"},
        {rendering, "HLSL_user_vs_profile", "auto"},
        {rendering, "HLSL_user_ps_profile", "auto"},
        {rendering, "Extra_thousands_of_vertices_for_effects", "0"},
        {rendering, "Animation_interpolation_time", "0.200000"},
        {rendering, "Grid_size", "5 5 5 1"},
        {rendering, "Corrected_light_range_inv_min_atten", "25.000000"},
        {rendering, "Dynamic_shadows", "2"},
        {rendering, "Normalize_normals", "1"},
        {edit, "Capture_focus", "0"},
        {edit, "Snap_to_ground", "1"},
        {edit, "Grid_size2", "5 5 5 1"},
        {edit, "SectorBox_grid_size", "0.5 0.5 0.5 1"},
        {edit, "Default_selection_behaviour", "0"},
        {edit, "Rotation_angle_step", "5.000000"},
        {edit, "Autosave_frequency", "120.000000"},
        {edit, "Ambient_light_color", "0.300000011920929 0.300000011920929 0.300000011920929 1"},
        {edit, "Wnd_Right", "1000"},
        {edit, "Wnd_Bottom", "700"},
        {edit, "Drag_brush_size", "15"},
        {edit, "Drag_brush_power", "16.000000"},
        {edit, "Noise_brush_upper_level", "1.000000"},
        {ui, "Commercial_screen_params", ""},
        {ui, "Commercial_screen_background_color", "0 0 0 1"},
        {ui, "Commercial_screen_fade_color", "0 0 0 1"},
        {ui, "Min_display_time", "0.000000"},
    };
    // Only EXPECT is used, so one wrong default does not hide the rows after it; the message names
    // the group and the variable.
    for (const Case& c : cases)
        EXPECT_EQ(Printed(c.feel, c.variable), c.printed) << c.feel.GetName() << " " << c.variable;

    // Texts without a variable of their own in this list start empty.
    EXPECT_STREQ(edit.SAVE_load_slot_4, "");
    EXPECT_STREQ(edit.Template_shortcut_9, "");
}

// Writes the path settings straight into the members and never calls UpdateProperties, so the
// accessors have to join the paths from the current settings whenever they are called.
TEST_F(SettingsGroupsTest, DirectoriesResolveUnderTheDataFolderUnlessAbsolute)
{
    // Checked before the main directory is changed: the defaults "." and "Textures" are joined
    // with a backslash.
    EXPECT_STREQ(main.GetTexturesDirectory(), ".\\Textures");
    struct Case
    {
        const char* textures;
        const char* expected;
    };
    // A drive letter with a colon, a leading slash and a leading double backslash each leave the
    // setting as it is. A relative one is put behind the main directory, and an empty one gives
    // that directory with its trailing backslash, "data\\".
    const Case cases[] = {
        {"d:\\x", "d:\\x"}, {"/x", "/x"}, {"\\\\server\\x", "\\\\server\\x"}, {"sub\\tex", "data\\sub\\tex"},
        {"", "data\\"},
    };
    // The size argument keeps the copy inside the fixed array and leaves it terminated even if the
    // text were too long.
    std::snprintf(main.Main_data_directory, sizeof(main.Main_data_directory), "%s", "data");
    for (const Case& c : cases)
    {
        std::snprintf(main.Textures_directory, sizeof(main.Textures_directory), "%s", c.textures);
        EXPECT_STREQ(main.GetTexturesDirectory(), c.expected) << c.textures;
    }

    // The compressed-texture folder has a buffer of its own.
    const char* compressed = main.GetCompressedTexturesDirectory();
    // Both pointers are fetched before either is compared. If the two accessors wrote to the same
    // buffer, the first pointer would by now read "data\\Scenes" and the next check would fail.
    const char* scenes = main.GetScenesDirectory();
    EXPECT_STREQ(compressed, "data\\Compressed Textures");
    EXPECT_STREQ(scenes, "data\\Scenes");

    struct Accessor
    {
        const char* (CMainFeel::*get)() const;
        const char* expected;
    };
    // The main directory is still "data" from above. The Softimage folder shows that a setting of
    // "." gets no special treatment: it is joined like any other name and gives "data\\.".
    const Accessor accessors[] = {
        {&CMainFeel::GetTemplatesDirectory, "data\\Templates"},
        {&CMainFeel::GetAnimationsDirectory, "data\\Animations"},
        {&CMainFeel::GetSoundsDirectory, "data\\Sounds"},
        {&CMainFeel::GetMoviesDirectory, "data\\Video"},
        {&CMainFeel::GetLightmapSourceDirectory, "data\\Lightmaps"},
        {&CMainFeel::GetDeletedTemplatesDirectory, "data\\Deleted templates"},
        {&CMainFeel::GetDeletedTexturesDirectory, "data\\Deleted textures"},
        {&CMainFeel::GetSoftimageBinDirectory, "data\\."},
        {&CMainFeel::GetGlobalsDirectory, "data\\Globals"},
        {&CMainFeel::GetImportDirectory, "data\\Softimage objects"},
        {&CMainFeel::GetDialogsDirectory, "data\\Dialogs"},
        {&CMainFeel::GetBackupDirectory, "data\\Backup"},
    };
    // Each result is compared before the next accessor is called, so this loop also holds for
    // accessors that hand out the same buffer.
    for (const Accessor& a : accessors)
        EXPECT_STREQ((main.*a.get)(), a.expected);

    // Two full-length settings are joined whole.
    std::string longest(CMainFeel::kPathSize - 1, 'p');
    // With kPathSize - 1 characters and the terminator, the text fills a path setting completely.
    // Joining two of them takes 2 * (kPathSize - 1) characters, one backslash and the terminator,
    // 2 * kPathSize bytes in all, which the result buffer must be able to hold.
    std::snprintf(main.Main_data_directory, sizeof(main.Main_data_directory), "%s", longest.c_str());
    EXPECT_EQ(std::string(main.ResolveDataPath(longest.c_str(), false)), longest + "\\" + longest);
}

// The query is a function pointer held by the class, not by a group, so the accessor is static and
// the pointer outlives the test unless it is put back.
TEST_F(SettingsGroupsTest, SceneLightmapsFollowTheSceneFolderQuery)
{
    // Static because a lambda that converts to a plain function pointer cannot capture; it can
    // still name a variable of static storage, and so returns whatever folder the loop has set.
    static const char* folder = "";
    const CMainFeel::SceneFolderQuery installed = CMainFeel::GetSceneFolderQuery();
    struct Case
    {
        // False means that no query is installed at all. The row with false still names a folder,
        // to show that the result depends on the query alone.
        bool installed;
        const char* folder;
        const char* expected;
    };
    // Without a query (no scene present) no scene is in memory.
    const Case cases[] = {
        {false, "scenes\\hill.scene", nullptr},
        {true, nullptr, nullptr},
        {true, "", nullptr},
        {true, "scenes\\hill.scene", "scenes\\hill.scene\\Lightmaps"},
    };
    for (const Case& c : cases)
    {
        folder = c.folder;
        // The unary plus turns the lambda into a function pointer of the kind the query setter
        // takes. A null folder and an empty one both count as no scene, and the accessor then
        // gives null instead of a bare "\\Lightmaps".
        CMainFeel::SetSceneFolderQuery(c.installed ? +[] { return folder; } : nullptr);
        const char* directory = CMainFeel::GetSceneLightmapsDirectory();
        if (c.expected)
            EXPECT_STREQ(directory, c.expected);
        else
            EXPECT_EQ(directory, nullptr);
    }
    // Reached on every path, since the loop uses EXPECT and not ASSERT; an early return would
    // leave the test's lambda installed for later tests.
    CMainFeel::SetSceneFolderQuery(installed);
}

// Follows the route a value takes from a settings file: Parse stores the text's value, then
// UpdateProperties corrects it or recomputes what depends on it. Skipping the second call would
// leave the raw value or a stale derived one.
TEST_F(SettingsGroupsTest, UpdatesKeepTheirValuesUsable)
{
    // After both steps the leading space is gone and ASCII letters are upper case, while the two
    // bytes of the UTF-8 letter stay as they were; upper-casing them one by one could break the
    // character.
    Parse(debug, "Selected_events", " jump Land_2 \xc3\xa9");
    debug.UpdateProperties();
    EXPECT_STREQ(debug.Selected_events, "JUMP LAND_2 \xc3\xa9");

    struct SizeCase
    {
        const char* text;
        float size;
    };
    // One is the lower limit: 2.5 and 1 stay, 0.5 and -3 are raised to 1. The "nan" row matters
    // because a simple less-than-1 comparison is false for NaN and would let it through.
    const SizeCase sizes[] = {{"2.5", 2.5f}, {"1", 1.0f},   {"0.5", 1.0f},
                              {"-3", 1.0f},  {"nan", 1.0f}, {"", 1.0f}};
    for (const SizeCase& c : sizes)
    {
        Parse(rendering, "Terrain_vertices_size", c.text);
        rendering.UpdateProperties();
        EXPECT_EQ(rendering.Terrain_vertices_size, c.size) << c.text;
    }
    // Negative amounts become 0, and the 12 below shows that a positive one is left alone.
    Parse(rendering, "Extra_thousands_of_vertices_for_effects", "-7");
    rendering.UpdateProperties();
    EXPECT_EQ(rendering.Extra_thousands_of_vertices_for_effects, 0);
    Parse(rendering, "Extra_thousands_of_vertices_for_effects", "12");
    rendering.UpdateProperties();
    EXPECT_EQ(rendering.Extra_thousands_of_vertices_for_effects, 12);

    struct ModeCase
    {
        const char* behaviour;
        int32_t mode;
    };
    // The mode is right before any update has run: the default behaviour 0 already gives 4.
    EXPECT_EQ(edit.GetSelectionMode(), 4);
    // The behaviour is a choice that is mapped to a mode, not the mode itself: 0 gives 4 and 3
    // gives 17. Values on either side of the range 0 to 3 give -1.
    const ModeCase modes[] = {{"0", 4}, {"1", 1}, {"2", 2}, {"3", 17}, {"4", -1}, {"-1", -1}};
    for (const ModeCase& c : modes)
    {
        Parse(edit, "Default_selection_behaviour", c.behaviour);
        edit.UpdateProperties();
        EXPECT_EQ(edit.GetSelectionMode(), c.mode) << c.behaviour;
        // The static function must agree with the mode the group reports after its update, so
        // callers may use either one.
        EXPECT_EQ(CEditFeel::SelectionModeFor(std::atoi(c.behaviour)), c.mode) << c.behaviour;
    }

    // The squared distance and the inverse are derived from Max_blend_distance. These two values
    // belong to a default of 20: 20 * 20 is 400 and 1 / 20 is 0.05. With 4 they become 16 and
    // 0.25.
    EXPECT_FLOAT_EQ(globals.GetMaxBlendDistanceSquared(), 400.0f);
    EXPECT_FLOAT_EQ(globals.GetMaxBlendDistanceInverse(), 0.05f);
    Parse(globals, "Max_blend_distance", "4");
    globals.UpdateProperties();
    EXPECT_FLOAT_EQ(globals.GetMaxBlendDistanceSquared(), 16.0f);
    EXPECT_FLOAT_EQ(globals.GetMaxBlendDistanceInverse(), 0.25f);
    // A distance of zero has no inverse. The group reports 0 for it, so code that multiplies by
    // the inverse gets 0 and not infinity.
    Parse(globals, "Max_blend_distance", "0");
    globals.UpdateProperties();
    EXPECT_EQ(globals.GetMaxBlendDistanceInverse(), 0.0f);
}

// The group is made on the heap so that its destruction can be watched inside the test. The
// destructor has to reset the global that points at the group, or later readers would follow a
// pointer to freed memory.
TEST_F(SettingsGroupsTest, SceneGroupPointersAreClearedWithTheGroup)
{
    // A null name is accepted and reads back as an empty string.
    CSceneMainFeel* box = new CSceneMainFeel(nullptr);
    EXPECT_STREQ(box->GetName(), "");
    gCurrentSceneFeel = box;
    delete box;
    EXPECT_EQ(gCurrentSceneFeel, nullptr);
}
