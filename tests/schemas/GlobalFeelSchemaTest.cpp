// The "Globals" settings group's list: the text of a fresh group, what reading a line
// changes, the kinds that decide how values are written, and the run-once builder.
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using schematests::VariablesText;

namespace globalfeelschematest
{
// Wraps the shared reader so that each call in these tests also checks that the reading succeeded.
void ReadVariablesText(CItem& item, const std::string& text)
{
    // The qualified name is needed: the plain name here would mean this wrapper and call itself
    // without end. EXPECT reports a failure and lets the test go on.
    EXPECT_TRUE(schematests::ReadVariablesText(item, text));
}
} // namespace globalfeelschematest

using namespace globalfeelschematest;

class GlobalFeelSchemaTest : public ::testing::Test
{
protected:
    // Runs before each test, so the schema builder is called again for every test in one process
    // and has to put up with repeats.
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(GlobalFeelSchemaTest, AFreshGroupWritesTheGoldenText)
{
    CGlobalFeel globals;
    const std::string golden =
        ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/globals_defaults.txt");
    // Stops here on an empty golden text, since comparing against nothing would only print the
    // whole group as a difference.
    ASSERT_FALSE(golden.empty());
    const std::string text = VariablesText(globals);
    EXPECT_EQ(text, golden);

    // The lines the settings files are checked by.
    for (const char* line :
         {"    Music_files_extension ogg\n", "    Standalone_build \n", "    Shoulder_left_rot -15 60 0 1\n",
          "    Game_name <Calderin Works>\n", "    Physics_World_Max_LCP_Iterations 10\n", "    GameType 1\n",
          "    Cutscene_scene_sounds_volume_fade 0.500000\n", "    Combat_effects \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Effects_rendering"), std::string::npos) << "group headers are not written";
    // The key is matched with its indent, trailing space and line end, so that longer keys such as
    // Physics_World_Max_LCP_Iterations are not taken for the header.
    EXPECT_EQ(text.find("    Physics \n"), std::string::npos);

    // Each contact pair: its header line, then its four values; the water values follow.
    const char* pairs[] = {"DrewnoDrewno",  "LodLod",        "MetalMetal", "DrewnoLod",    "DrewnoMetal",
                           "GumGum",        "DrewnoGum",     "GumMetal",   "GumLod",       "VehicleVehicle",
                           "VehicleDrewno", "VehicleMetal",  "VehicleGum", "VehicleLod",   "Gum2Metal",
                           "Gum2Lod",       "Gum2Drewno",    "LodMetal",   "PlayerDrewno", "PlayerLod",
                           "PlayerMetal",   "PlayerVehicle", "Water"};
    // Where the next search starts. It moves forward after each pair, so the pairs must come in
    // the order of the array as well as be present.
    size_t from = 0;
    for (const char* pair : pairs)
    {
        const std::string name(pair);
        // The header line together with the start of the friction line. A name that is merely the
        // start of another key does not match, because a space and a line end must follow it.
        const std::string block = "    " + name + " \n    " + name + "_Friction ";
        const size_t at = text.find(block, from);
        ASSERT_NE(at, std::string::npos) << pair;
        size_t line = at;
        for (const char* key : {"_Friction ", "_Restitution ", "_MaxAdhesiveForce ", "_Softness "})
        {
            // Steps to the start of the next line. If no line end is left, npos + 1 wraps to 0 and
            // the comparison below is made with the first line of the text, which fails instead of
            // reading past the end.
            line = text.find('\n', line) + 1;
            // The length covers the four spaces, the name and the key with its trailing space, so
            // the number after it is not compared. For LodLod and "_Friction " that is 4 + 6 + 10
            // = 20 characters.
            EXPECT_EQ(text.compare(line, 4 + name.size() + std::strlen(key), "    " + name + key), 0)
                << pair << key;
        }
        // Now at the softness line, the last of the four.
        from = line;
    }
    // 19 is the length of the expected text: 4 spaces, 14 letters of the key and 1 space.
    EXPECT_EQ(text.compare(text.find('\n', from) + 1, 19, "    Water_bouyancy "), 0);
}

TEST_F(GlobalFeelSchemaTest, ReadingALineChangesThatMemberOnly)
{
    CGlobalFeel globals;
    const std::string before = VariablesText(globals);
    ReadVariablesText(globals, "    Mouse_sensitivity_Y 0.35\n    Unknown_key 17\n    LodLod 5\n");
    EXPECT_FLOAT_EQ(globals.Mouse_sensitivity_Y, 0.35f);
    std::string expected = before;
    const std::string line = "    Mouse_sensitivity_Y 0.200000\n";
    // Only this line is swapped in the earlier text, so any other changed value shows up as a
    // difference. The fresh text must hold 0.200000 here: if the line is not found, replace
    // throws.
    expected.replace(expected.find(line), line.size(), "    Mouse_sensitivity_Y 0.350000\n");
    EXPECT_EQ(VariablesText(globals), expected) << "an unknown key and a pair header change nothing";
}

TEST_F(GlobalFeelSchemaTest, ValuesAreKeptAsTheKindsSay)
{
    CGlobalFeel globals;
    // The three spaces before sparks.efx are not part of the value, as the check below shows, and
    // the 300 letters are meant to be more than the title's array can hold.
    ReadVariablesText(globals, "    GameType 7\n    Combat_effects   sparks.efx\n    Game_name " +
                                   std::string(300, 'n') + "\n    Physics_World_Max_LCP_Iterations 12\n");
    EXPECT_EQ(globals.GameType, 7) << "the enum keeps out-of-range numbers";
    ASSERT_NE(globals.Combat_effects, nullptr);
    EXPECT_STREQ(globals.Combat_effects, "sparks.efx");
    // One place of the array is kept for the closing null, hence the size less one.
    EXPECT_EQ(std::string(globals.Game_name), std::string(CGlobalFeel::kGameNameSize - 1, 'n'))
        << "a long title is cut to the fixed string's room";
    EXPECT_EQ(globals.Physics_World_Max_LCP_Iterations, 12);
    // The second line also shows that a key without a value does not swallow the line after it.
    ReadVariablesText(globals, "    Combat_effects\n    GameType 0\n");
    EXPECT_EQ(globals.Combat_effects, nullptr) << "no value clears the text";
    EXPECT_EQ(globals.GameType, 0);
}

TEST_F(GlobalFeelSchemaTest, TheBuilderRunsOnce)
{
    CGlobalFeel globals;
    const CPropertyList* list = globals.GetPropertyList();
    ASSERT_NE(list, nullptr);
    // The fixture has already built the list, so calling the builder again must leave this count
    // alone instead of adding every entry twice.
    EXPECT_EQ(list->GetCount(), 279);
    BuildGlobalFeelSchema();
    EXPECT_EQ(list->GetCount(), 279);
    EXPECT_EQ(list->GetHead()->GetName(), std::string("Music_files_extension"));
    EXPECT_EQ(list->GetTail()->GetName(), std::string("Water_splash_velocity_steal"));
    void* base = &globals;
    const CPropertyDescriptor* iterations = list->FindProperty("Physics_World_Max_LCP_Iterations", base);
    ASSERT_NE(iterations, nullptr);
    EXPECT_EQ(iterations->GetKind(), PROPERTY_INT);
    const CPropertyDescriptor* standalone = list->FindProperty("Standalone_build", base);
    ASSERT_NE(standalone, nullptr);
    // In the text a separator looks just like an empty text value, a key and a space, so the kind
    // has to be checked on the entry itself.
    EXPECT_EQ(standalone->GetKind(), PROPERTY_SEPARATOR);
}
