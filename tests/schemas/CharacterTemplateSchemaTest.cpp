// The character template's variable list: every entry in order with its kind and the text
// of its default, the golden text of a default template, a file naming none of the keys,
// the eleven "a" lines and the group headers that are never written, heap strings copied
// and cleared, and values longer than their room cut with a logged line.
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/BaseTemplate.h"
#include "schemas/PropertySchemas.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace charactertemplateschematest
{
// One expected entry. The tests compare the real list with this table entry by entry and also
// build whole expected texts from it, so an entry added, moved or given another default in the
// schema needs the same change here, at the same place.
struct Row
{
    const char* key;
    // The kind is compared with the descriptor's and also steers DistinctOwnLines. A separator has
    // an empty value, not a null one, which is why it is still written as a line while a group
    // header is not.
    int32_t kind;
    // The default as written; null for a group header, which is never written.
    const char* value;
};

// The character's own entries, after the mesh template's, in list order.
const Row kRows[] = {
    {"Character_template_properties", PROPERTY_GROUP, nullptr},
    {"Player_character", PROPERTY_FLAG, "0"},
    {"Speech_3D_positioning", PROPERTY_FLAG, "1"},
    {"XZ_tiles", PROPERTY_FLOAT, "3.000000"},
    {"Y_tiles", PROPERTY_FLOAT, "4.000000"},
    {"Crouch_Y_tiles", PROPERTY_FLOAT, "3.000000"},
    {"Crouch_XZ_tiles", PROPERTY_FLOAT, "2.000000"},
    {"Eyes_height", PROPERTY_FLOAT, "0.750000"},
    {"Target_height", PROPERTY_FLOAT, "0.750000"},
    {"Flip_Hand_YZ_Axis", PROPERTY_FLAG, "0"},
    {"Character_template_ranges", PROPERTY_GROUP, nullptr},
    {"Visibility_range", PROPERTY_FLOAT, "0.000000"},
    {"Front_quarter_angle", PROPERTY_FLOAT, "120.000000"},
    {"Front_quarter_angle_at_zero", PROPERTY_FLOAT, "160.000000"},
    {"Visibility_angle_exponent", PROPERTY_FLOAT, "0.000000"},
    {"Action_range_0", PROPERTY_FLOAT, "0.000000"},
    {"Action_range_1", PROPERTY_FLOAT, "0.000000"},
    {"Attention_time", PROPERTY_FLOAT, "10.000000"},
    {"Visibility_check_interval", PROPERTY_FLOAT, "1.000000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Throw_speed", PROPERTY_FLOAT, "10.000000"},
    {"Throw_angle_mult", PROPERTY_FLOAT, "0.500000"},
    {"Throw_min_force_mult", PROPERTY_FLOAT, "0.250000"},
    {"Throw_max_force_time", PROPERTY_FLOAT, "3.000000"},
    {"Character_animation", PROPERTY_GROUP, nullptr},
    {"TPose_Template", PROPERTY_TEXT, ""},
    {"MeshScale", PROPERTY_FLOAT, "1.000000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Being_bone_name", PROPERTY_TEXT, ""},
    {"BodyUp_bone_name", PROPERTY_TEXT, ""},
    {"BodyDown_bone_name", PROPERTY_TEXT, ""},
    {"LeftArm_bone_name", PROPERTY_TEXT, ""},
    {"RightArm_bone_name", PROPERTY_TEXT, ""},
    {"Head_bone_name", PROPERTY_TEXT, ""},
    {"JawsDown_bone_name", PROPERTY_TEXT, "Wlosy"},
    {"No_mimicry_bone_names", PROPERTY_TEXT, ""},
    {"Body1_rotation_scale", PROPERTY_VECTOR, "1 1 1 1"},
    {"Body2_rotation_scale", PROPERTY_VECTOR, "1 1 1 1"},
    {"Head_rotation_scale", PROPERTY_VECTOR, "1 1 1 1"},
    {"Left_arm_rotation_scale", PROPERTY_VECTOR, "1 1 1 1"},
    {"Right_arm_rotation_scale", PROPERTY_VECTOR, "1 1 1 1"},
    {"Movement_animation_offset", PROPERTY_FLOAT, "0.000000"},
    {"No_targeting_keys_string", PROPERTY_TEXT, "+Lower_body glowa R_dlon L_dlon"},
    {"JawsDown_Scale", PROPERTY_FLOAT, "1.000000"},
    {"Sound_ranges", PROPERTY_GROUP, nullptr},
    {"Walk_noise_range", PROPERTY_FLOAT, "0.000000"},
    {"Run_noise_range", PROPERTY_FLOAT, "0.000000"},
    {"Crouch_noise_range", PROPERTY_FLOAT, "0.000000"},
    {"Jump_noise_range", PROPERTY_FLOAT, "0.000000"},
    {"Death_noise_range", PROPERTY_FLOAT, "0.000000"},
    {"Character_Ragdoll_Physics", PROPERTY_GROUP, nullptr},
    {"Doll_Collides_With_Doll", PROPERTY_FLAG, "1"},
    {"Character_template_movement", PROPERTY_GROUP, nullptr},
    {"can_jump", PROPERTY_FLAG, "1"},
    {"can_roll", PROPERTY_FLAG, "1"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Character_acceleration", PROPERTY_FLOAT, "300.000000"},
    {"Roll_Distance_To_Object", PROPERTY_FLOAT, "1.000000"},
    {"Tunnel_Time_Scale", PROPERTY_FLOAT, "2.000000"},
    {"Tunnel_F_speed", PROPERTY_FLOAT, "75.000000"},
    {"Tunnel_LR_speed", PROPERTY_FLOAT, "35.000000"},
    {"Tunnel_B_speed", PROPERTY_FLOAT, "35.000000"},
    {"Roll_F_speed", PROPERTY_FLOAT, "20.000000"},
    {"Roll_LR_speed", PROPERTY_FLOAT, "20.000000"},
    {"Roll_FLR_speed", PROPERTY_FLOAT, "20.000000"},
    {"Roll_B_speed", PROPERTY_FLOAT, "20.000000"},
    {"Ladder_speed", PROPERTY_FLOAT, "20.000000"},
    {"Turn_speed", PROPERTY_FLOAT, "360.000000"},
    {"Run_turn_speed", PROPERTY_FLOAT, "360.000000"},
    {"Fly_turn_speed", PROPERTY_FLOAT, "180.000000"},
    {"Jump_UP_speed", PROPERTY_FLOAT, "0.500000"},
    {"Jump_F_speed", PROPERTY_FLOAT, "10.000000"},
    {"Jump_B_speed", PROPERTY_FLOAT, "10.000000"},
    {"Jump_LR_speed", PROPERTY_FLOAT, "10.000000"},
    {"Jump_run_UP_speed", PROPERTY_FLOAT, "0.500000"},
    {"Jump_run_F_speed", PROPERTY_FLOAT, "10.000000"},
    {"Jump_run_B_speed", PROPERTY_FLOAT, "10.000000"},
    {"Jump_run_LR_speed", PROPERTY_FLOAT, "10.000000"},
    {"Gravity_Mult", PROPERTY_FLOAT, "1.000000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_Up_velocity", PROPERTY_FLOAT, "7.000000"},
    {"Jump_Up_start_angle", PROPERTY_FLOAT, "45.000000"},
    {"Jump_Up_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_F_velocity", PROPERTY_FLOAT, "7.000000"},
    {"Jump_F_start_angle", PROPERTY_FLOAT, "45.000000"},
    {"Jump_F_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_LR_velocity", PROPERTY_FLOAT, "7.000000"},
    {"Jump_LR_start_angle", PROPERTY_FLOAT, "45.000000"},
    {"Jump_LR_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_B_velocity", PROPERTY_FLOAT, "7.000000"},
    {"Jump_B_start_angle", PROPERTY_FLOAT, "-45.000000"},
    {"Jump_B_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_run_F_velocity", PROPERTY_FLOAT, "10.000000"},
    {"Jump_run_F_start_angle", PROPERTY_FLOAT, "45.000000"},
    {"Jump_run_F_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_run_LR_velocity", PROPERTY_FLOAT, "10.000000"},
    {"Jump_run_LR_start_angle", PROPERTY_FLOAT, "45.000000"},
    {"Jump_run_LR_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"Jump_run_B_velocity", PROPERTY_FLOAT, "7.000000"},
    {"Jump_run_B_start_angle", PROPERTY_FLOAT, "-45.000000"},
    {"Jump_run_B_gravity", PROPERTY_FLOAT, "9.800000"},
    {"a", PROPERTY_SEPARATOR, ""},
    {"WallIn_Delay", PROPERTY_FLOAT, "0.100000"},
    {"Wall_Idle_Targeting_Time", PROPERTY_FLOAT, "1.000000"},
};
// The 110 rows are 6 groups, 11 separators, 6 flags, 72 floats, 5 vectors and 10 texts. Without
// the groups, 104 of them give a line in the written text.
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The lines the rows give for a default template.
std::string OwnDefaultLines()
{
    std::string text;
    for (const Row& row : kRows)
    {
        // Only the null pointer of a group is skipped. An empty value passes, so a separator gives
        // four blanks, the key, one blank and the line end, and an unset text such as
        // TPose_Template keeps the blank after its key in the same way.
        if (row.value)
            text += std::string("    ") + row.key + " " + row.value + "\n";
    }
    return text;
}

// The text of the parent lists of a template (the mesh template's and above).
std::string ParentLines(const CBaseCharacterTemplate& item)
{
    // The result is cut from the text of the very template under test, so a comparison built on it
    // checks the character's own lines and their place at the end. The parents' values are checked
    // only where the golden text is used.
    const std::string text = schematests::VariablesText(item);
    // Player_character is the first own row that is written, since the group header before it
    // leaves no line. The blanks on both sides of the key keep the search from stopping inside a
    // longer key.
    const size_t own = text.find("    Player_character ");
    // When the key is not there the whole text comes back. A caller that appends the own lines to
    // it then has an expected text longer than the real one, and its comparison fails.
    return own == std::string::npos ? text : text.substr(0, own);
}

std::string Golden()
{
    // The data file holds the complete text of a default template, parent lists included. A
    // default changed in a list above the character's therefore shows up as a difference here too,
    // and the file has to follow it.
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/character_template_defaults.txt");
}

// Every own value line with a value unlike its default: flags 0 or 1 the other way, floats
// from 0.5 on in steps of 1, vectors 2 3 4 5, texts named after the key.
std::string DistinctOwnLines()
{
    std::string text;
    // The first float row, XZ_tiles, gets 0.5, Turn_speed gets 37.5 and the 72nd and last,
    // Wall_Idle_Targeting_Time, gets 71.5. No default equals the value its row is given, so a key
    // that was not read shows in the text.
    float next = 0.5f;
    for (const Row& row : kRows)
    {
        std::string value;
        switch (row.kind)
        {
        case PROPERTY_GROUP:
            // This continue belongs to the for loop, not to the switch, so a header also skips the
            // append after the switch.
            continue;
        case PROPERTY_SEPARATOR:
            // A separator stores nothing, so its value stays empty and its line is the same as in
            // the default text.
            break;
        case PROPERTY_FLAG:
            value = std::string(row.value) == "0" ? "1" : "0";
            break;
        case PROPERTY_FLOAT:
        {
            char printed[32];
            // Six decimals match the form of the defaults in the table. The halves are exact in a
            // float, so a value such as 37.500000 comes back from reading and writing with the
            // same digits.
            std::snprintf(printed, sizeof(printed), "%.6f", next);
            next += 1.0f;
            value = printed;
            break;
        }
        case PROPERTY_VECTOR:
            value = "2 3 4 5";
            break;
        default:
            // Only text rows get here, the other kinds in the table having cases of their own. The
            // key in the value makes a text stored in the wrong member visible, as with
            // text_Head_bone_name under another key.
            value = std::string("text_") + row.key;
        }
        text += std::string("    ") + row.key + " " + value + "\n";
    }
    return text;
}
} // namespace charactertemplateschematest

using namespace charactertemplateschematest;

class CharacterTemplateSchemaTest : public ::testing::Test
{
protected:
    // Runs before each test on a new fixture object, while the lists are looked up per class and
    // outlive it. Building must therefore be harmless when repeated, or the second test in a run
    // would find more than 110 entries.
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(CharacterTemplateSchemaTest, EveryEntryHasItsKeyKindAndPlaceAfterTheMeshTemplates)
{
    // Ties the table to the number expected of the real list further down, so that a row lost here
    // is reported as such and not as a mismatch in every entry after it.
    ASSERT_EQ(kRowCount, 110u);
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CBaseCharacterTemplate);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CMeshTemplate));
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    // The template itself has to answer the list registered for its class. If it answered the mesh
    // template's list, the character's keys would be neither read nor written.
    EXPECT_EQ(item.GetPropertyList(), list);
    ASSERT_EQ(list->GetCount(), 110);

    // The members follow the mesh template's in list order, each at or after the end of
    // the one before.
    int32_t previousEnd = static_cast<int32_t>(sizeof(CMeshTemplate));
    // Walks the table in step with the linked list of descriptors, so both order and content are
    // compared. The check after the loop catches a list that ends before the table does.
    size_t i = 0;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++i)
    {
        ASSERT_LT(i, kRowCount);
        const Row& row = kRows[i];
        // Failure messages give the place counted from 1, because the key alone does not tell the
        // eleven separators apart.
        EXPECT_STREQ(d->GetName(), row.key) << i + 1;
        EXPECT_EQ(d->GetKind(), row.kind) << row.key;
        EXPECT_EQ(d->GetFlags(), PROPERTY_FLAGS_NONE) << row.key;
        // Groups and separators have no member behind them. Their offsets are not looked at, and
        // previousEnd carries over to the next entry that has one.
        if (row.kind == PROPERTY_GROUP || row.kind == PROPERTY_SEPARATOR)
            continue;
        // At or after, not exactly at: gaps between members are accepted, but overlapping members
        // and members out of list order are not.
        EXPECT_GE(d->GetOffset(), previousEnd) << row.key;
        EXPECT_EQ(d->GetOffset() % 4, 0) << row.key;
        previousEnd = d->GetOffset() + d->GetSize();
    }
    EXPECT_EQ(i, kRowCount);
    EXPECT_EQ(std::count_if(std::begin(kRows), std::end(kRows),
                            [](const Row& row) { return row.kind == PROPERTY_SEPARATOR; }),
              11);
    EXPECT_EQ(std::count_if(std::begin(kRows), std::end(kRows),
                            [](const Row& row) { return row.kind == PROPERTY_GROUP; }),
              6);

    // Built once: a second run appends nothing.
    BuildCharacterTemplateSchema();
    EXPECT_EQ(list->GetCount(), 110);
}

TEST_F(CharacterTemplateSchemaTest, ADefaultTemplateWritesTheGoldenText)
{
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    item.SetDefaults();
    const std::string golden = Golden();
    // Ends the test on an empty golden text, before the comparisons below print the entire
    // template as a difference.
    ASSERT_FALSE(golden.empty());
    const std::string text = schematests::VariablesText(item);
    // The golden file is independent of the table above, while the next comparison uses the table.
    // A default changed in both schema and table but not in the file still fails here.
    EXPECT_EQ(text, golden);
    // The character's lines close the text, in list order, each with its default.
    EXPECT_EQ(text, ParentLines(item) + OwnDefaultLines());

    // Eleven lines holding only the key "a", each at its place; no group header line.
    size_t lines = 0;
    // Each search starts one character past the last hit. With one of the four leading blanks gone
    // the same line cannot match twice. The count runs over the whole text, so a separator line
    // from a parent list would raise it above 11.
    for (size_t at = text.find("    a \n"); at != std::string::npos; at = text.find("    a \n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 11u);
    // Four of the eleven separators are checked with both neighbours, since the count alone would
    // accept them at other places.
    for (const char* around : {"    Visibility_check_interval 1.000000\n    a \n    Throw_speed 10.000000\n",
                               "    MeshScale 1.000000\n    a \n    Being_bone_name \n",
                               "    can_roll 1\n    a \n    Character_acceleration 300.000000\n",
                               "    Jump_run_B_gravity 9.800000\n    a \n    WallIn_Delay 0.100000\n"})
        EXPECT_NE(text.find(around), std::string::npos) << around;
    for (const Row& row : kRows)
    {
        if (row.kind != PROPERTY_GROUP)
            continue;
        // Searches for the header's name anywhere, parent lines included, so it may not turn up as
        // part of another key or value either.
        EXPECT_EQ(text.find(row.key), std::string::npos) << row.key;
    }
}

TEST_F(CharacterTemplateSchemaTest, AFileNamingNoneOfTheKeysGivesTheDefaults)
{
    TempFolder folder("character_schema");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "hero.txt").string();
    // Neither key is one of the character's own. The last text comparison covers the parent lines
    // too, so the values given here must be ones that leave the default text as it is.
    WriteFileBytes(path, "    Name Hero\n    Mass 10\nend-variables\n");

    // A template is given its defaults before its file is read; values it held before
    // (every key with a value of its own) are all replaced.
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    item.SetDefaults();
    ASSERT_TRUE(schematests::ReadVariablesText(item, DistinctOwnLines()));
    // Shows that the template really left its defaults. Without this, finding the golden text at
    // the end would prove nothing about replacing old values.
    ASSERT_EQ(schematests::VariablesText(item), ParentLines(item) + DistinctOwnLines());
    // The file names none of the own keys, so a member that this reset missed would keep its
    // earlier value and show in the final text, for example Turn_speed as 37.5 instead of 360.
    item.SetDefaults();
    ASSERT_TRUE(item.LoadFromFile(path.c_str()));
    EXPECT_EQ(schematests::VariablesText(item), Golden());

    // The values the movement code reads, as numbers.
    EXPECT_FLOAT_EQ(item.Turn_speed, 360.0f);
    EXPECT_FLOAT_EQ(item.Run_turn_speed, 360.0f);
    EXPECT_FLOAT_EQ(item.Jump_B_start_angle, -45.0f);
    EXPECT_FLOAT_EQ(item.Jump_run_B_start_angle, -45.0f);
    EXPECT_FLOAT_EQ(item.Jump_Up_gravity, 9.8f);
    EXPECT_FLOAT_EQ(item.WallIn_Delay, 0.1f);
    EXPECT_EQ(item.can_jump, 1);
    EXPECT_EQ(item.can_roll, 1);
    // A text whose default is empty is held as a null pointer, although it is written like an
    // empty string. Code that reads these members has to expect null.
    EXPECT_EQ(item.Being_bone_name, nullptr);
    EXPECT_EQ(item.TPose_Template, nullptr);

    // The two default texts are copies of their own: two templates never share them.
    CBaseCharacterTemplate other(2, "Other", nullptr);
    other.SetDefaults();
    ASSERT_NE(item.JawsDown_bone_name, nullptr);
    ASSERT_NE(item.No_targeting_keys_string, nullptr);
    EXPECT_STREQ(item.JawsDown_bone_name, "Wlosy");
    EXPECT_STREQ(item.No_targeting_keys_string, "+Lower_body glowa R_dlon L_dlon");
    // On char pointers this compares addresses, not characters: equal texts at two different
    // places are what is wanted.
    EXPECT_NE(item.JawsDown_bone_name, other.JawsDown_bone_name);
    EXPECT_NE(item.No_targeting_keys_string, other.No_targeting_keys_string);
    // Changes one template's text in place. If the storage were shared, the other template would
    // now read Xlosy.
    item.JawsDown_bone_name[0] = 'X';
    EXPECT_STREQ(other.JawsDown_bone_name, "Wlosy");
}

TEST_F(CharacterTemplateSchemaTest, EveryKeyReadsBackAsWritten)
{
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    item.SetDefaults();
    // Only own lines are read here, so the parents' values stay at their defaults.
    ASSERT_TRUE(schematests::ReadVariablesText(item, DistinctOwnLines()));
    const std::string text = schematests::VariablesText(item);
    EXPECT_EQ(text, ParentLines(item) + DistinctOwnLines());
    EXPECT_EQ(item.Player_character, 1);
    EXPECT_EQ(item.Speech_3D_positioning, 0);
    EXPECT_FLOAT_EQ(item.XZ_tiles, 0.5f);
    // The last float of the list. 71.5 is reached only if none of the 71 floats before it was left
    // out of the numbering.
    EXPECT_FLOAT_EQ(item.Wall_Idle_Targeting_Time, 71.5f);
    // The fourth component is looked at because a vector read with only three numbers would go
    // wrong there first.
    EXPECT_FLOAT_EQ(item.Right_arm_rotation_scale[3], 5.0f);
    EXPECT_STREQ(item.No_mimicry_bone_names, "text_No_mimicry_bone_names");

    // Made under another number and name, so that matching the first template's text depends on
    // what was read and not on how the two were constructed.
    CBaseCharacterTemplate copy(2, "Copy", nullptr);
    copy.SetDefaults();
    ASSERT_TRUE(schematests::ReadVariablesText(copy, text));
    EXPECT_EQ(schematests::VariablesText(copy), text);
}

TEST_F(CharacterTemplateSchemaTest, BeingBoneNameStoresACopyOrNothing)
{
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    item.SetDefaults();
    struct Case
    {
        const char* line;
        const char* stored; // null: no text
    };
    // The cases run in this order on one template. A blank inside the name is kept, blanks before
    // it are dropped, and an empty value clears the Hips set just before. Root then shows that a
    // cleared member can be set again, and a value made only of blanks clears it once more.
    const Case cases[] = {
        {"    Being_bone_name Bip01 Pelvis\n", "Bip01 Pelvis"},
        {"    Being_bone_name      Hips\n", "Hips"},
        {"    Being_bone_name\n", nullptr},
        {"    Being_bone_name Root\n", "Root"},
        {"    Being_bone_name    \n", nullptr},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(schematests::ReadVariablesText(item, c.line)) << c.line;
        if (c.stored == nullptr)
        {
            EXPECT_EQ(item.Being_bone_name, nullptr) << c.line;
            // A cleared name is written just as one never set, with its line kept directly before
            // the next key.
            EXPECT_NE(schematests::VariablesText(item).find("    Being_bone_name \n    BodyUp_bone_name \n"),
                      std::string::npos);
            continue;
        }
        ASSERT_NE(item.Being_bone_name, nullptr) << c.line;
        EXPECT_STREQ(item.Being_bone_name, c.stored);
        // The line end in the searched text makes sure nothing follows the stored name.
        EXPECT_NE(
            schematests::VariablesText(item).find(std::string("    Being_bone_name ") + c.stored + "\n"),
            std::string::npos);
    }
    // The other bone names stay as they were.
    EXPECT_EQ(item.BodyUp_bone_name, nullptr);
    EXPECT_STREQ(item.JawsDown_bone_name, "Wlosy");
}

TEST_F(CharacterTemplateSchemaTest, TextsLongerThanTheirRoomAreCutWithALoggedLine)
{
    CBaseCharacterTemplate item(1, "Hero", nullptr);
    item.SetDefaults();
    const std::string longName(200, 'n');
    // Longer than a whole line can be, because the heap string has no size of its own and only the
    // line limit cuts it. The template name above runs into its member's size instead.
    const std::string longBone(CPropertyList::kMaxLineLength + 500, 'b');
    // Has to exist before the reading, since the messages looked for below are logged while the
    // values are stored.
    CFileLogCapture log;
    // Reading still succeeds: a value that is cut is reported in the log and does not count as a
    // failure.
    ASSERT_TRUE(schematests::ReadVariablesText(item, "    Name " + longName + "\n    Being_bone_name " +
                                                         longBone + "\n    Turn_speed 90\n"));
    // The template name keeps what its fixed room holds.
    EXPECT_EQ(std::string(item.Name), std::string(size_t(kTemplateNameSize - 1), 'n'));
    EXPECT_TRUE(log.Contains("Value of Name")) << log.Text();
    // The heap string keeps what one line holds (the blank after the key is the line's
    // first character); the rest of the line is dropped, and the next line reads as usual.
    ASSERT_NE(item.Being_bone_name, nullptr);
    EXPECT_EQ(std::string(item.Being_bone_name), std::string(size_t(CPropertyList::kMaxLineLength - 1), 'b'));
    EXPECT_TRUE(log.Contains("Value of Being_bone_name")) << log.Text();
    // 90 differs from the default of 360, so this key was really read after the overlong one.
    EXPECT_FLOAT_EQ(item.Turn_speed, 90.0f);
    EXPECT_STREQ(item.JawsDown_bone_name, "Wlosy");
}
