// The weapon and weapon-module template lists: every entry with its key, kind, attribute
// and default after the item template's, the golden text of default templates, a file
// without their keys, every key read back into its member, identifiers over the whole
// unsigned range, ammunition types cut to ten characters and trajectories outside their
// names kept as numbers; the weapon-change cutscene action's category is an identifier too.
#include "TestFiles.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/ItemTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "schemas/PropertySchemas.h"

#include "schemas/SchemaRows.h"
#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace weaponschematest
{
using schemarows::SchemaRow;

// The weapon template's own entries, after the item template's, in list order.
const std::vector<SchemaRow> kWeaponRows = {
    {"Weapon_statistics", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Weapon_type", PROPERTY_IDENTIFIER, PROPERTY_FLAGS_NONE, "0", 2},
    {"Category", PROPERTY_IDENTIFIER, PROPERTY_FLAGS_NONE, "0", 0},
    {"Main_category", PROPERTY_IDENTIFIER, PROPERTY_FLAGS_NONE, "0", 1},
    {"Ammo_types", PROPERTY_STRING, PROPERTY_FLAGS_NONE, "", -1},
    {"Accuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Minimal_accuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"CoverFire_Accuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"CoverFire_MinAccuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"CoverFire_Accuracy_Decrease", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Blind_shooting_tangent", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.005000", -1},
    {"Min_valid_barrel_dot", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.750000", -1},
    {"Time_to_use", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Delay_after_attack", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Time_to_aim_increase_per_distance_unit", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Max_time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Manual_time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Manual_time_to_aim_increase_per_distance_unit", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Manual_max_time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Manual_aim_decrease_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Critical_hit_range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Allow_shooting_without_target", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"Damages_attacker", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"Damage_decreases_with_distance", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Min_damage_perc", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Distance_perc_for_max_damage", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Distance_perc_for_min_damage", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "100.000000", -1},
    {"Damage_multiplier", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Ammo_impulse_multiplier", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Ammo_explosion_range_multiplier", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Allows_manual_reloading", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"Autorepeat", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Idle_targeting_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "2.000000", -1},
    {"Autotargeting_angle", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "60.000000", -1},
    {"Autotargeting_angle_at_zero", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "90.000000", -1},
    {"Time_to_shake", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Time_to_max_shake", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Min_shake", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Max_shake", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "50.000000", -1},
    {"Load_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Visible_only_when_ammo_available", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Weapon_noammo", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"NA_Range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Time_to_use", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Time_to_aim_increase_per_distance_unit", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Max_time_to_aim", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Damage", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Accuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Minimal_accuracy", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Accuracy_decrease_per_distance_unit", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"NA_Impulse", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Weapon_ammo", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Damage", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Attack_noise_range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Explosion_noise_range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Series", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Series_min", PROPERTY_INT, PROPERTY_FLAGS_NONE, "0", -1},
    {"Series_max", PROPERTY_INT, PROPERTY_FLAGS_NONE, "0", -1},
    {"Series_min_delay", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Series_max_delay", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Weapon_combat_effects", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"ImpulseForce", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Scripted_attack", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Effect_params", PROPERTY_TEXT, PROPERTY_FLAGS_NONE, "", -1},

};

// The weapon module template's own entries, after the item template's, in list order.
const std::vector<SchemaRow> kModuleRows = {
    {"Weapon_module_template_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Ammo_type", PROPERTY_STRING, PROPERTY_FLAGS_NONE, "", -1},
    {"Size", PROPERTY_INT, PROPERTY_FLAGS_NONE, "0", -1},
    {"Infinite_max_size", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Infinite_number", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Delete_when_empty", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"No_bullet_consumption", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Ammo_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Accuracy_decrease_per_distance_unit", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Damage", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Attack_noise_range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Explosion_noise_range", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Ammo_combat_effects", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"ImpulseForce", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1000.000000", -1},
    {"Ammo_trajectory", PROPERTY_ENUM, PROPERTY_FLAGS_NONE, "0", -1},
    {"Bullet_movement_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "50.000000", -1},
    {"Bullet_parameter_A", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Bullet_length", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "10.000000", -1},
    {"Effect_params", PROPERTY_TEXT, PROPERTY_FLAGS_NONE, "", -1},

};

// Gives the bytes of a stored reference text, taken from the schemas folder under the test data
// directory. The comparison is exact, so a changed space or line end in the file counts as a
// difference.
std::string WeaponGolden(const char* file)
{
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/" + file);
}

// The text of the lists above the class's own: the whole text up to its first own line.
std::string ParentLines(const CItem& item, const std::vector<SchemaRow>& rows)
{
    // The first row of both tables is a group header, which has no line of its own, so the cut
    // falls at the first key that is written: Weapon_type for the weapon, Ammo_type for the
    // module.
    return schemarows::LinesBeforeRows(schematests::VariablesText(item), rows);
}

// What one template class needs to run through the shared loops: its list, its expected rows, its
// golden text and a way to make an object. Another template class joins those loops by getting an
// entry in kKinds.
struct Kind
{
    const char* what;
    SchemaClass schemaClass;
    // Points at one of the constant tables above and does not own it.
    const std::vector<SchemaRow>* rows;
    // A bare file name, which WeaponGolden completes with the folder.
    const char* golden;
    // Hands ownership to the caller as the base type, so one loop body can drive both classes.
    std::unique_ptr<CItemTemplate> (*make)(int32_t id, const char* name);
};

// SetDefaults has already run on the object the caller gets, so whatever it writes before any
// reading is its default text. The tests rely on this when they compare a fresh object with the
// golden text.
std::unique_ptr<CItemTemplate> MakeWeapon(int32_t id, const char* name)
{
    auto made = std::make_unique<CWeaponTemplate>(id, name, nullptr);
    made->SetDefaults();
    return made;
}

// The module's counterpart of MakeWeapon, with the same signature so that both fit the make
// pointer in Kind.
std::unique_ptr<CItemTemplate> MakeModule(int32_t id, const char* name)
{
    auto made = std::make_unique<CWeaponModuleTemplate>(id, name, nullptr);
    made->SetDefaults();
    return made;
}

// The tables are held by address only, so the entries here do not depend on the vectors' contents
// while the program starts.
const Kind kKinds[] = {
    {"weapon", SchemaClass::CWeaponTemplate, &kWeaponRows, "weapon_template_defaults.txt", MakeWeapon},
    {"module", SchemaClass::CWeaponModuleTemplate, &kModuleRows, "weapon_module_template_defaults.txt",
     MakeModule},
};
} // namespace weaponschematest

class WeaponSchemaTest : public ::testing::Test
{
protected:
    // Runs before every test of this fixture, so in one process the builders are called
    // repeatedly. The tests look lists up by class and need them to exist by then, and a repeated
    // call must leave the lists as they were.
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(WeaponSchemaTest, EveryEntryHasItsKeyKindAndPlaceAfterTheItemTemplates)
{
    // Group headers count as entries: 5 of the 67 weapon rows and 3 of the 19 module rows are
    // headers, which leaves 62 and 16 keys that carry a value. Fixing the sizes here makes a row
    // dropped from a table show up by itself.
    EXPECT_EQ(weaponschematest::kWeaponRows.size(), 67u);
    EXPECT_EQ(weaponschematest::kModuleRows.size(), 19u);
    for (const weaponschematest::Kind& kind : weaponschematest::kKinds)
    {
        SCOPED_TRACE(kind.what);
        const CPropertyList* list = GetClassPropertyList(kind.schemaClass);
        ASSERT_NE(list, nullptr);
        // The inherited entries are reached through the parent list and are not copied into this
        // one, which is why the counts below cover only the class's own rows.
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CItemTemplate));
        const std::unique_ptr<CItemTemplate> item = kind.make(1, "Gun");
        // The object must report the very list registered for its class, since an object tied to
        // its parent's list would leave out the class's own keys.
        EXPECT_EQ(item->GetPropertyList(), list);
        schemarows::ExpectRows(*list, *kind.rows);
    }
    // Built once: a second run appends nothing.
    BuildWeaponStatisticsSchema();
    BuildWeaponModuleSchema();
    // If the second run had appended its entries again, the counts would be 134 and 38.
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CWeaponTemplate)->GetCount(), 67);
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CWeaponModuleTemplate)->GetCount(), 19);
}

TEST_F(WeaponSchemaTest, DefaultTemplatesWriteTheGoldenTexts)
{
    for (const weaponschematest::Kind& kind : weaponschematest::kKinds)
    {
        SCOPED_TRACE(kind.what);
        const std::unique_ptr<CItemTemplate> item = kind.make(1, "Gun");
        const std::string golden = weaponschematest::WeaponGolden(kind.golden);
        // An empty reference proves nothing about the format, so the test stops before comparing
        // against it.
        ASSERT_FALSE(golden.empty());
        const std::string text = schematests::VariablesText(*item);
        // This covers the inherited lines as well, so a change to the item template's list or
        // defaults also shows up here. The next check builds the own part from the rows instead,
        // which tells the two causes apart.
        EXPECT_EQ(text, golden);
        // The class's lines close the text, in list order, each with its default.
        EXPECT_EQ(text,
                  weaponschematest::ParentLines(*item, *kind.rows) + schemarows::DefaultLines(*kind.rows));
        // No group header has a line.
        for (const schemarows::SchemaRow& row : *kind.rows)
        {
            if (row.kind == PROPERTY_GROUP)
            {
                // The four spaces and the trailing space make this a search for a whole key.
                // Without the trailing space, the header Series would be found in the line of
                // Series_min.
                EXPECT_EQ(text.find(std::string("    ") + row.key + " "), std::string::npos) << row.key;
            }
        }
    }
}

TEST_F(WeaponSchemaTest, AFileWithoutTheirKeysGivesTheDefaults)
{
    TempFolder folder("weapon_schema");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "gun.txt").string();
    // Both keys belong to the item template, so the file says nothing about the weapon's or the
    // module's own entries. Their values agree with the golden texts, which can therefore still be
    // expected after loading.
    WriteFileBytes(path, "    Name Gun\n    Item_groupable 0\nend-variables\n");
    for (const weaponschematest::Kind& kind : weaponschematest::kKinds)
    {
        SCOPED_TRACE(kind.what);
        // Values an earlier reading left are all replaced by the defaults before the file.
        const std::unique_ptr<CItemTemplate> item = kind.make(1, "Gun");
        const std::string distinct = schemarows::DistinctLines(*kind.rows);
        // First moves the class's values away from their defaults. The check that follows proves
        // that they really changed; otherwise the final comparison could pass on an object that
        // had held its defaults throughout.
        ASSERT_TRUE(schematests::ReadVariablesText(*item, distinct));
        ASSERT_EQ(schematests::VariablesText(*item),
                  weaponschematest::ParentLines(*item, *kind.rows) + distinct);
        // Must come before the load: the defaults fill in what the file leaves out, and the file's
        // own values then go on top of them.
        item->SetDefaults();
        ASSERT_TRUE(item->LoadFromFile(path.c_str()));
        EXPECT_EQ(schematests::VariablesText(*item), weaponschematest::WeaponGolden(kind.golden));
    }

    // The values the weapon code reads, as numbers.
    CWeaponTemplate gun(1, "Gun", nullptr);
    gun.SetDefaults();
    ASSERT_TRUE(gun.LoadFromFile(path.c_str()));
    // The golden text has already been compared as text. These checks read the members themselves,
    // which is what code using a template sees.
    EXPECT_FLOAT_EQ(gun.Autotargeting_angle, 60.0f);
    EXPECT_FLOAT_EQ(gun.Autotargeting_angle_at_zero, 90.0f);
    EXPECT_FLOAT_EQ(gun.Max_shake, 50.0f);
    EXPECT_FLOAT_EQ(gun.Distance_perc_for_min_damage, 100.0f);
    EXPECT_FLOAT_EQ(gun.Blind_shooting_tangent, 0.005f);
    EXPECT_FLOAT_EQ(gun.Min_valid_barrel_dot, 0.75f);
    EXPECT_FLOAT_EQ(gun.Idle_targeting_time, 2.0f);
    EXPECT_EQ(gun.Allow_shooting_without_target, 1);
    EXPECT_EQ(gun.Weapon_type, 0u);
    // An unset ammunition type is an empty string, so code can read the characters without a null
    // check.
    EXPECT_EQ(gun.Ammo_types[0], '\0');
    // Unlike Ammo_types, an unset text property is a null pointer, although its row gives an empty
    // default. Code that reads Effect_params has to allow for null.
    EXPECT_EQ(gun.Effect_params, nullptr);

    CWeaponModuleTemplate clip(2, "Clip", nullptr);
    clip.SetDefaults();
    ASSERT_TRUE(clip.LoadFromFile(path.c_str()));
    EXPECT_EQ(clip.Delete_when_empty, 1);
    // The weapon template has a key of the same name whose default is 0, so the two lists must
    // keep separate defaults for it.
    EXPECT_FLOAT_EQ(clip.ImpulseForce, 1000.0f);
    EXPECT_FLOAT_EQ(clip.Bullet_movement_speed, 50.0f);
    EXPECT_FLOAT_EQ(clip.Bullet_length, 10.0f);
    // Number 0 is the trajectory named None.
    EXPECT_EQ(clip.Ammo_trajectory, 0);
}

TEST_F(WeaponSchemaTest, EveryKeyReadsBackAsWrittenIntoItsMember)
{
    for (const weaponschematest::Kind& kind : weaponschematest::kKinds)
    {
        SCOPED_TRACE(kind.what);
        const std::unique_ptr<CItemTemplate> item = kind.make(1, "Gun");
        // The lines give values that differ from the defaults and, apart from flags, from one
        // another within a kind, so two keys swapped in the list would change the text.
        const std::string distinct = schemarows::DistinctLines(*kind.rows);
        ASSERT_TRUE(schematests::ReadVariablesText(*item, distinct));
        const std::string text = schematests::VariablesText(*item);
        EXPECT_EQ(text, weaponschematest::ParentLines(*item, *kind.rows) + distinct);
        // The second object starts with another id and name, yet must write the same text after
        // reading it. What is written may therefore not depend on how the object was constructed.
        const std::unique_ptr<CItemTemplate> copy = kind.make(2, "Copy");
        ASSERT_TRUE(schematests::ReadVariablesText(*copy, text));
        EXPECT_EQ(schematests::VariablesText(*copy), text);
    }

    // Each key lands in the member of its name.
    CWeaponTemplate gun(1, "Gun", nullptr);
    gun.SetDefaults();
    ASSERT_TRUE(
        schematests::ReadVariablesText(gun, schemarows::DistinctLines(weaponschematest::kWeaponRows)));
    // Reading and writing share one descriptor, so a key bound to the wrong member could still
    // round-trip as text; only the members reveal it. The identifiers here lie above 2147483647,
    // so a signed conversion on the way would show too.
    EXPECT_EQ(gun.Weapon_type, 4000000003u);
    EXPECT_EQ(gun.Category, 4000000004u);
    EXPECT_EQ(gun.Main_category, 4000000005u);
    // String values carry the row's position counted from one: Ammo_types is the fifth row, group
    // header included.
    EXPECT_STREQ(gun.Ammo_types, "v5");
    // Floats have a counter of their own that starts at 0.5 and rises by one. Accuracy is the
    // first float; Critical_hit_range is the eighteenth and so gets 17.5.
    EXPECT_FLOAT_EQ(gun.Accuracy, 0.5f);
    EXPECT_FLOAT_EQ(gun.Critical_hit_range, 17.5f);
    // Flags get the opposite of their default: this one defaults to 1 and reads 0, while the two
    // after it default to 0 and read 1.
    EXPECT_EQ(gun.Allow_shooting_without_target, 0);
    EXPECT_EQ(gun.Damage_decreases_with_distance, 1);
    EXPECT_EQ(gun.Visible_only_when_ammo_available, 1);
    EXPECT_FLOAT_EQ(gun.NA_Impulse, 41.5f);
    EXPECT_FLOAT_EQ(gun.Explosion_noise_range, 44.5f);
    // Integers and identifiers share a counter that starts at 3. The three identifiers used 3, 4
    // and 5 on top of 4000000000, so Series_min gets 6 and Series_max 7. Adding an identifier or
    // integer row earlier in the table shifts these expected values.
    EXPECT_EQ(gun.Series_min, 6);
    EXPECT_EQ(gun.Series_max, 7);
    EXPECT_FLOAT_EQ(gun.Series_max_delay, 46.5f);
    EXPECT_FLOAT_EQ(gun.ImpulseForce, 47.5f);
    EXPECT_EQ(gun.Scripted_attack, 1);
    // The pointer is null by default, so reading a value has to give the text storage as well as
    // content.
    ASSERT_NE(gun.Effect_params, nullptr);
    EXPECT_STREQ(gun.Effect_params, "v67");

    CWeaponModuleTemplate clip(2, "Clip", nullptr);
    clip.SetDefaults();
    ASSERT_TRUE(
        schematests::ReadVariablesText(clip, schemarows::DistinctLines(weaponschematest::kModuleRows)));
    // The numbering starts afresh for the module's rows: Ammo_type is row two, and Size, the first
    // integer, gets 3.
    EXPECT_STREQ(clip.Ammo_type, "v2");
    EXPECT_EQ(clip.Size, 3);
    EXPECT_EQ(clip.Delete_when_empty, 0);
    EXPECT_EQ(clip.No_bullet_consumption, 1);
    EXPECT_FLOAT_EQ(clip.Accuracy_decrease_per_distance_unit, 0.5f);
    EXPECT_FLOAT_EQ(clip.ImpulseForce, 4.5f);
    // The enum takes the next number after Size from the shared integer counter. Here 4 is also
    // the last trajectory that has a name.
    EXPECT_EQ(clip.Ammo_trajectory, 4);
    EXPECT_FLOAT_EQ(clip.Bullet_length, 7.5f);
    ASSERT_NE(clip.Effect_params, nullptr);
    EXPECT_STREQ(clip.Effect_params, "v19");
}

TEST_F(WeaponSchemaTest, IdentifiersKeepTheWholeUnsignedRange)
{
    // One value as it stands in a file, the number the member must then hold, and the digits
    // written back.
    struct Case
    {
        const char* text;
        uint32_t stored;
        const char* written;
    };
    // A value of -1 wraps to 4294967295 and is written without a sign, and 2147483648 is the first
    // number a signed 32-bit integer cannot hold. Leading spaces are skipped, reading stops at the
    // first character that is not a digit, and text with no leading number gives 0.
    const Case cases[] = {
        {"4294967295", 4294967295u, "4294967295"},
        {"-1", 4294967295u, "4294967295"},
        {"2147483648", 2147483648u, "2147483648"},
        {"  17", 17u, "17"},
        {"12 rifles", 12u, "12"},
        {"Pistol", 0u, "0"},
        {"x17", 0u, "0"},
        {"", 0u, "0"},
    };
    struct Key
    {
        const char* key;
        // A pointer to member lets one loop body set and check the three identifiers by name,
        // independently of the descriptors' offsets.
        uint32_t CWeaponTemplate::*member;
    };
    const Key keys[] = {{"Weapon_type", &CWeaponTemplate::Weapon_type},
                        {"Category", &CWeaponTemplate::Category},
                        {"Main_category", &CWeaponTemplate::Main_category}};
    for (const Key& key : keys)
    {
        for (const Case& c : cases)
        {
            CWeaponTemplate gun(1, "Gun", nullptr);
            gun.SetDefaults();
            // The default is already 0, so the cases that expect 0 would pass even if nothing were
            // stored. Starting from 99, which no case expects, shows that a value without digits
            // overwrites the member.
            gun.*key.member = 99u;
            const std::string line = std::string("    ") + key.key + " " + c.text + "\n";
            // Unreadable text such as Pistol still counts as a successful read; the caller gets 0
            // and no failure.
            ASSERT_TRUE(schematests::ReadVariablesText(gun, line)) << line;
            EXPECT_EQ(gun.*key.member, c.stored) << line;
            // The closing newline bounds the number, so 12 is not found in a longer number or in a
            // line that kept the word after it.
            const std::string written = std::string("    ") + key.key + " " + c.written + "\n";
            EXPECT_NE(schematests::VariablesText(gun).find(written), std::string::npos) << line;
        }
    }
}

TEST_F(WeaponSchemaTest, AmmunitionTypesKeepTenCharactersAndTheNextLineStillReads)
{
    struct Case
    {
        const char* value;
        const char* kept;
        // True when the value is too long and the cut must leave a message in the log.
        bool logged;
    };
    // Ten characters fit exactly and pass silently; the eleventh causes the cut and the message.
    // Leading spaces are skipped before counting, so the last value keeps the ten characters
    // shotgun_sh and none of its indentation.
    const Case cases[] = {
        {"9mm", "9mm", false},
        {"0123456789", "0123456789", false},
        {"0123456789A", "0123456789", true},
        {"   shotgun_shells_12_gauge", "shotgun_sh", true},
    };
    for (const Case& c : cases)
    {
        CWeaponTemplate gun(1, "Gun", nullptr);
        gun.SetDefaults();
        CWeaponModuleTemplate clip(2, "Clip", nullptr);
        clip.SetDefaults();
        // A fresh capture for each case, opened before both reads, so a message from an earlier
        // case cannot satisfy the checks below.
        CFileLogCapture log;
        // A second key follows the long value to show that its cut-off rest is consumed with the
        // line. If it were left behind, it would be taken for the next key and Range might be
        // lost.
        ASSERT_TRUE(schematests::ReadVariablesText(gun, std::string("    Ammo_types ") + c.value +
                                                            "\n    Range 30\n"));
        ASSERT_TRUE(schematests::ReadVariablesText(clip, std::string("    Ammo_type ") + c.value +
                                                             "\n    Size 12\n"));
        EXPECT_STREQ(gun.Ammo_types, c.kept) << c.value;
        EXPECT_STREQ(clip.Ammo_type, c.kept) << c.value;
        EXPECT_EQ(log.Contains("Value of Ammo_types"), c.logged) << log.Text();
        // Both reads log into the same capture, and Ammo_type is the beginning of Ammo_types. The
        // trailing space keeps the weapon's message from counting as the module's.
        EXPECT_EQ(log.Contains("Value of Ammo_type "), c.logged) << log.Text();
        EXPECT_FLOAT_EQ(gun.Range, 30.0f) << c.value;
        EXPECT_EQ(clip.Size, 12) << c.value;
        EXPECT_NE(schematests::VariablesText(gun).find(std::string("    Ammo_types ") + c.kept + "\n"),
                  std::string::npos);
    }
}

TEST_F(WeaponSchemaTest, TrajectoriesOutsideTheirNamesAreKeptAsNumbers)
{
    void* base = nullptr;
    const CPropertyDescriptor* found =
        GetClassPropertyList(SchemaClass::CWeaponModuleTemplate)->FindProperty("Ammo_trajectory", base);
    ASSERT_NE(found, nullptr);
    // The cast below is unchecked, so the kind has to be confirmed first. ASSERT is used because
    // going on with another kind of descriptor would be undefined behaviour.
    ASSERT_EQ(found->GetKind(), PROPERTY_ENUM);
    const char* const* names = static_cast<const CEnumProperty*>(found)->GetNames();
    ASSERT_NE(names, nullptr);
    // The position in this list is the stored number, from 0 for None to 4 for Throwed. Reordering
    // the names would change the meaning of numbers in existing files.
    const char* const expected[] = {"None", "Static", "Linear", "Heat-Seek", "Throwed"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(names[i], expected[i]);
    // A null pointer ends the names, so code walking them can stop without knowing the count.
    EXPECT_EQ(names[std::size(expected)], nullptr);

    // One number just past the last name, one below zero and one far above. None may be clamped,
    // reset to 0 or used as an index into the names.
    for (const char* value : {"5", "-2", "1000"})
    {
        CWeaponModuleTemplate clip(2, "Clip", nullptr);
        clip.SetDefaults();
        ASSERT_TRUE(schematests::ReadVariablesText(clip, std::string("    Ammo_trajectory ") + value + "\n"));
        EXPECT_EQ(clip.Ammo_trajectory, std::stoi(value));
        // With no name to go by, the number itself is written, so loading and saving a file keeps
        // a value the names do not cover.
        EXPECT_NE(schematests::VariablesText(clip).find(std::string("    Ammo_trajectory ") + value + "\n"),
                  std::string::npos);
    }
}

TEST_F(WeaponSchemaTest, TheWeaponChangeActionsCategoryIsAnIdentifierOfItsMember)
{
    using Change = CCutsceneActionChangeWeapon;
    void* base = nullptr;
    const CPropertyDescriptor* found =
        GetClassPropertyList(SchemaClass::CCutsceneActionChangeWeapon)->FindProperty("Weapon_category", base);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetKind(), PROPERTY_IDENTIFIER);
    // The same list number as in the weapon template's Category row.
    EXPECT_EQ(static_cast<const CIdentifierProperty*>(found)->GetIdentifierList(), 0);
    // Ties the descriptor to this exact member, since Parse and Print below are given only the
    // object's address.
    EXPECT_EQ(found->GetOffset(), PROPERTY_OFFSET(Change, Weapon_category));

    // Declared before the action that receives its address, so it is also destroyed after it.
    CCutscene cutscene(true);
    Change change(&cutscene);
    // The order matters: the last value, 4294967295, stays in the member and is the category that
    // the first display name check below relies on.
    for (uint32_t value : {0u, 10u, 11u, 4294967295u})
    {
        const std::string text = std::to_string(value);
        // Calls the descriptor directly, without a list or a file around it, so only the
        // conversion between text and member is tested.
        found->Parse(&change, text.c_str());
        EXPECT_EQ(change.Weapon_category, value);
        std::string printed;
        found->Print(&change, printed);
        EXPECT_EQ(printed, text);
    }
    // A category past the named ones is shown as unknown, not read outside the names.
    change.SetActorName("Hero");
    EXPECT_STREQ(change.GetDisplayName(), "Change weapon [Unknown]@ Hero");
    // The member is assigned directly, with no setter, so the display name has to be built from
    // its current value when asked for and not kept from the call before.
    change.Weapon_category = 5;
    EXPECT_STREQ(change.GetDisplayName(), "Change weapon [Pistol-Brt-S]@ Hero");
}
