// The settings groups made at start-up: their names, scopes and the defaults the engine
// reads before any settings file.
#include "files/Feel.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Builds each settings group with its default constructor and compares the result with literal
// values. The first two tests read the shared base interface: display name, class name and scope,
// plus the cut made to long names. The third reads the public fields as the constructors leave
// them, with no file loaded in between. The last one feeds floats to ScreenSettingToPixels, the
// step that turns a stored width or height into a pixel count.
TEST(Feel, GroupsHaveTheirNamesAndScopes)
{
    CEngineFeel engine;
    CGameFeel game;
    CGameDebugFeel debug;
    CGlobalFeel globals;
    struct Case
    {
        // A reference to the base, so each call goes through CFeel and the four groups above must
        // outlive the table.
        const CFeel& feel;
        const char* name;
        const char* className;
        int32_t scope;
    };
    const Case cases[] = {
        {engine, "Engine", "CEngineFeel", FEEL_SCOPE_USER},
        {game, "Game", "CGameFeel", FEEL_SCOPE_USER},
        {debug, "Game debug", "CGameDebugFeel", FEEL_SCOPE_USER},
        {globals, "Globals", "CGlobalFeel", FEEL_SCOPE_GLOBAL},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.feel.GetName(), c.name);
        EXPECT_STREQ(c.feel.GetClassName(), c.className);
        EXPECT_EQ(c.feel.GetScope(), c.scope);
    }
}

TEST(Feel, NamesAreCutAndNullNamesAreEmpty)
{
    CFeel unnamed(FEEL_SCOPE_SCENE, nullptr);
    EXPECT_STREQ(unnamed.GetName(), "");
    std::string longName(100, 'x');
    CFeel cut(FEEL_SCOPE_SCENE, longName.c_str());
    // The 100-character name keeps its first 59 characters, and no error is reported for the rest.
    EXPECT_EQ(std::string(cut.GetName()), std::string(59, 'x'));
}

TEST(Feel, DefaultsBeforeAnySettingsFile)
{
    CEngineFeel engine;
    EXPECT_EQ(engine.Save_console_to_file, 1);
    EXPECT_EQ(engine.Unsafe_but_fast_console_saving, 0);
    EXPECT_EQ(engine.Save_each_console_in_a_separate_file, 0);
    EXPECT_EQ(engine.Show_console_automatically, 1);
    EXPECT_EQ(engine.Console_X_coordinate, -1.0f);
    EXPECT_EQ(engine.Console_Y_coordinate, -1.0f);
    EXPECT_EQ(engine.Console_width, -1.0f);
    EXPECT_EQ(engine.Console_height, -1.0f);

    CGameFeel game;
    EXPECT_EQ(game.ScreenWidth, 640.0f);
    EXPECT_EQ(game.ScreenHeight, 480.0f);
    EXPECT_EQ(game.Is16bitOr32bit, 0);
    EXPECT_EQ(game.Gamma_correction, 1.0f);
    EXPECT_EQ(game.Show_commercial_screens, 1);
    EXPECT_STREQ(game.First_level_scene, "[First level scene]");

    CGlobalFeel globals;
    EXPECT_STREQ(globals.Game_name, "<Calderin Works>");

    CGameDebugFeel debug;
    // Building a std::string from the field stops at its terminator, so this checks both the 100
    // zeros and the end after them.
    EXPECT_EQ(std::string(debug.Visible_statistics), std::string(100, '0'));
}

TEST(Feel, ScreenSettingsBecomeWholePixelsOrNothing)
{
    struct Case
    {
        float value;
        int32_t pixels;
    };
    // Fractions are dropped, so 800.9 gives 800 and 0.5 gives 0. The limit 16384 is still
    // accepted, while larger, negative, infinite and NaN values give 0.
    const Case cases[] = {
        {640.0f, 640},     {800.9f, 800}, {1.0f, 1},  {0.5f, 0}, {0.0f, 0},     {-640.0f, 0},
        {16384.0f, 16384}, {16385.0f, 0}, {1e30f, 0}, {NAN, 0},  {INFINITY, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ScreenSettingToPixels(c.value), c.pixels) << c.value;
    }
}
