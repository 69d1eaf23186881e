// The base template and mesh template schemas: list sizes and parents, the default
// variables text line for line in table order, a sample with a value in every key read
// back and written again byte for byte, and the values the kinds keep. The test box, path
// and terrain tile template lists: entries, golden texts of default templates, every key
// read back into its member, the flag template cut to 256 characters.
#include "TestFiles.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/MeshTemplate.h"
#include "scene/GroupTemplate.h"
#include "schemas/PropertySchemas.h"
#include "schemas/SchemaRows.h"
#include "schemas/VariablesText.h"
#include "world/PathTemplate.h"
#include "world/TerrainTileTemplate.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace templateschemastest
{
// One expected line of the mesh template's text: the key and the value exactly as printed, an
// empty string where nothing follows the key.
struct Line
{
    const char* key;
    const char* value;
};

using schematests::ReadVariablesText;
using schematests::VariablesText;

// Adds the entries of a list to those of its ancestors; the recursion ends at the root, whose
// parent is null, and a null list counts as 0.
int32_t CountAll(const CPropertyList* list)
{
    return list ? list->GetCount() + CountAll(list->GetParent()) : 0;
}

using schemarows::SchemaRow;

// The rows stand in list order, which is also the order of the written lines. The fourth column is
// the default as text; nullptr there means that the entry has no line at all, as for the group
// header in the first row.
const std::vector<SchemaRow> kTestBoxRows = {
    {"Test_box_template_parameters", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Sector_box", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS, "0", -1},
    {"Battle_box", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS, "0", -1},
    {"Check_for_player_only", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"No_physics", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Is_room_box", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"TestBoxBody", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"No_inside_test", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Wireframe_line_width", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1", -1},

};

// The flag template comes last here although it is the only text among the three, and the written
// text follows this order, as the 256-character test checks.
const std::vector<SchemaRow> kPathRows = {
    {"Wall_path", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"AI_only_wall_path", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Flag_template", PROPERTY_STRING, PROPERTY_FLAGS_NONE, "Flag", -1},

};

// An empty string and nullptr differ here: Texture is written as a key with nothing after it,
// while the block marker, the Shaders header and the separator are not written. Of the ten entries
// seven therefore have a line.
const std::vector<SchemaRow> kTerrainTileRows = {
    {"Texture", PROPERTY_TEXT, PROPERTY_FLAGS_NONE, "", -1},
    {"Environment_material", PROPERTY_TEXT, PROPERTY_FLAGS_NONE, "", -1},
    {"Normal_map_texture", PROPERTY_TEXT, PROPERTY_FLAGS_NONE, "", -1},
    {"s_terraintiletemplate_blk1_begin", PROPERTY_INT, PROPERTY_FLAGS_NOT_SAVED, nullptr, -1},
    {"Size_x", PROPERTY_INT, PROPERTY_FLAGS_NONE, "2", -1},
    {"Size_y", PROPERTY_INT, PROPERTY_FLAGS_NONE, "2", -1},
    {"Shaders", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Single_texture_shader", PROPERTY_SHADER, PROPERTY_FLAGS_NONE, "", -1},
    {"Separator1", PROPERTY_SEPARATOR, PROPERTY_FLAGS_NOT_SAVED, nullptr, -1},
    {"Dual_texture_shader", PROPERTY_SHADER, PROPERTY_FLAGS_NONE, "", -1},

};

// A group template kind of this file: its list, rows, golden text and a default template.
struct GroupKind
{
    const char* what;
    SchemaClass schemaClass;
    // Points to one of the row tables above, which are the single source for the expected entries,
    // the default lines and the distinct lines of this kind.
    const std::vector<SchemaRow>* rows;
    const char* golden;
    // A function pointer, so that the loops can create a template of the right class while knowing
    // only the CGroupTemplate base.
    std::unique_ptr<CGroupTemplate> (*make)(int32_t id, const char* name);
};

// Gives each class a factory of the same signature to put in the table. SetDefaults runs after
// construction, so the golden texts describe a template with its defaults applied, and the caller
// owns the result.
template <typename T> std::unique_ptr<CGroupTemplate> MakeDefault(int32_t id, const char* name)
{
    auto made = std::make_unique<T>(id, name, nullptr);
    made->SetDefaults();
    return made;
}

// Three tests loop over this table: the entries, the golden texts and the reading back. A further
// kind needs its rows, a golden file and one line here to be covered by all of them.
const GroupKind kGroupKinds[] = {
    {"test box", SchemaClass::CTestBoxTemplate, &kTestBoxRows, "test_box_template_defaults.txt",
     MakeDefault<CTestBoxTemplate>},
    {"path", SchemaClass::CPathTemplate, &kPathRows, "path_template_defaults.txt",
     MakeDefault<CPathTemplate>},
    {"terrain tile", SchemaClass::CTerrainTileTemplate, &kTerrainTileRows,
     "terrain_tile_template_defaults.txt", MakeDefault<CTerrainTileTemplate>},
};

// The content is compared byte for byte with generated text, so line ends and trailing spaces in
// the data files count. Callers must check for an empty result before comparing.
std::string GroupTemplateGolden(const char* file)
{
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/" + file);
}
} // namespace templateschemastest

// Counts are checked before and after calling the two builders a second time. A builder that
// appended again would double the lists, and keys would then be written twice.
TEST(TemplateSchemasTest, ListsHoldTheirDescriptorsOnceUnderTheirParents)
{
    BuildPropertySchemas();
    const CPropertyList* base = GetClassPropertyList(SchemaClass::CBaseTemplate);
    const CPropertyList* mesh = GetClassPropertyList(SchemaClass::CMeshTemplate);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(base->GetCount(), 32);
    EXPECT_EQ(mesh->GetCount(), 99);
    EXPECT_EQ(mesh->GetParent(), base);
    EXPECT_EQ(base->GetParent(), GetClassPropertyList(SchemaClass::CTemplatePlug));
    // Counts along the whole chain: 99 mesh entries, 32 base entries and 3 from the CTemplatePlug
    // list and whatever is above it, 134 together.
    EXPECT_EQ(templateschemastest::CountAll(mesh), 3 + 32 + 99);
    // Called directly and not through BuildPropertySchemas, so that the builders' own check
    // against a second run is what gets tested.
    BuildBaseTemplateSchema();
    BuildMeshTemplateSchema();
    EXPECT_EQ(base->GetCount(), 32) << "a second run appends nothing";
    EXPECT_EQ(mesh->GetCount(), 99);
}

// The expected text is put together from three tables, the topmost ancestor first, because a
// template writes inherited variables before its own. A default, a key or a position that changes
// makes the whole-text comparison fail.
TEST(TemplateSchemasTest, DefaultMeshTemplateTextIsEveryKeyInTableOrder)
{
    using templateschemastest::Line;
    BuildPropertySchemas();
    // The three lines shared by templates come first. Name is the text passed to the constructor
    // below; the id passed with it appears nowhere in the text.
    const std::vector<Line> header = {{"Type", "8"}, {"Name", "Crate"}, {"Version", "0"}};
    // The base list has 32 entries and 28 lines. The other four are group headers, which are not
    // written.
    const std::vector<Line> base = {
        {"Format_version", "0"},
        {"Last_modified", ""},
        {"Sound_range", "200.000000"},
        {"Sound_small_range_in_perc", "10.000000"},
        {"Speech_volume_multiplicator", "1.000000"},
        {"Default_speech_audio_channel", "-1"},
        {"Wireframe_color", "0 0 0 1"},
        {"LUA_initializer", ""},
        {"LUA_class", ""},
        {"Object_usable", "0"},
        {"Object_targetable", "0"},
        {"Object_noticable", "0"},
        {"Manual_targeting_only", "0"},
        {"Object_class", ""},
        {"Unique", "0"},
        {"Special_effects", ""},
        {"Never_blend_automatically", "0"},
        {"Blending_time", "0.500000"},
        {"Blending_value", "0.500000"},
        {"Special_blend_mode", "0"},
        {"Editor_only", "0"},
        {"Pickup_distance", "0.000000"},
        {"Max_selection_distance", "20.000000"},
        {"TemporaryTemplate", "0"},
        {"LUA_params_def", ""},
        {"LUA_params_callback", ""},
        {"Group_membership_allowed", "0"},
        {"Battle_group_membership_allowed", "0"},
    };
    // Here 99 entries give 93 lines, the six others being group headers. Separators such as
    // Ladder_And_Wall_properties and Inertia do have a line in this list, with an empty value.
    const std::vector<Line> attributes = {
        {"Is_tile", "1"},
        {"Has_geometry", "1"},
        {"Collision_Type", "1"},
        {"DC_material", "0"},
        {"Collision_with_LOS_only", "0"},
        {"Collision_with_NPC_only", "0"},
        {"Special_for_charecter", "0"},
        {"Disable_collision_with_static_geometry", "0"},
        {"Player_can_push", "1"},
        {"Freeze_on_init", "1"},
        {"Freeze_rotation", "0"},
        {"Is_Band", "0"},
        {"Bouyancy_type", "0"},
        {"Bouyancy_multiplier", "1.000000"},
        {"Water_normal_scale", "1.000000"},
        {"Mass", "10.000000"},
        {"Mass_offset", "0 0 0 1"},
        {"Bounce", "0.200000"},
        {"Scale_size", "1 1 1 1"},
        {"Override_collision_bbox", "0"},
        {"Collision_bbox_min", "0 0 0 1"},
        {"Collision_bbox_max", "0 0 0 1"},
        {"AngularVelocityDamping", "0.020000"},
        {"LinearVelocityDamping", "0.010000"},
        {"Static_collision_velocity_lose", "0.000000"},
        {"Dynamic_collision_velocity_steal", "0.000000"},
        {"Explosion_wave_multiplier", "1.000000"},
        {"Impulse_multiplier", "1.000000"},
        {"Critical_hit_impulse_multiplier", "2.000000"},
        {"Critical_hit_extra_vertical_impulse", "0.000000"},
        {"Karma_asset_database", ""},
        {"Karma_asset_name", ""},
        {"Asset_mass", "50.000000"},
        {"Asset_angular_velocity_damping", "0.020000"},
        {"Asset_linear_velocity_damping", "0.010000"},
        {"Asset_impulse_multiplier", "1.000000"},
        {"Use_asset_immediatelly", "0"},
        {"Fast_moving_body", "0"},
        {"Ragdoll", ""},
        {"Acceleration", "3.000000"},
        {"VelocityLinear", "5.000000"},
        {"VelocityRotation", "5.000000"},
        {"AliveTime", "0.700000"},
        {"Min_hit_impulse", "0.000000"},
        {"Enable_hit_callback", "0"},
        {"Body_mass_clamp", "0.000000"},
        {"Body_inertia_clamp", "0.000000"},
        {"Inertia", ""},
        {"Change_Inertia_Tensor", "0"},
        {"ScaleInertia", "1 1 1 1"},
        {"Walkable", "0"},
        {"Bridge_restriction", "0"},
        {"Ladder_And_Wall_properties", ""},
        {"Is_Ladder", "0"},
        {"Is_Wall", "0"},
        {"Is_SmallWall", "0"},
        {"Is_Fence", "0"},
        {"AIPath_DynamicBlockade", "0"},
        {"Corner_DistanceXmin", "5.000000"},
        {"Corner_DistanceXmax", "5.000000"},
        {"Corner_DistanceZmin", "5.000000"},
        {"Corner_DistanceZmax", "5.000000"},
        {"Near_Distance", "1.500000"},
        {"Disable_Camera_Collision", "0"},
        {"BoundingBox_Camera_Collision", "0"},
        {"Lightmap_resolution_x", "0"},
        {"Lightmap_resolution_y", "0"},
        {"Cast_lightmap_shadow", "1"},
        {"Lightmap_shadow_alpha_usage", "0"},
        {"Lightmap_shadow_alpha_multiplicator", "1.000000"},
        {"Lightmap_shadow_alpha_offset", "0.000000"},
        {"Receive_lightmap_shadow", "1"},
        {"Received_lightmap_shadow_blur", "1"},
        {"Receive_dynamic_shadows", "1"},
        {"Dynamic_shadow", "0"},
        {"Shadow_bounding_box_min", "0 0 0 0"},
        {"Shadow_bounding_box_max", "0 0 0 0"},
        {"Shadow_gradient_factor", "1.000000"},
        {"Dynamic_ambient_multiplicator", "1.000000"},
        {"Dynamic_light_multiplicator", "1.000000"},
        {"Ignore_uv_mapping", "0"},
        {"Optimizable_hierarchy", "1"},
        {"Random_destruction_shader", "0"},
        {"ImportedFromFile", ""},
        {"Scale", "1.000000"},
        {"Distance_blend_start", "0.000000"},
        {"Distance_blend_end", "0.000000"},
        {"Use_Z_fill_for_blending", "1"},
        {"Depth_offset", "0.000000"},
        {"Allow_hit_marks", "1"},
        {"Collision_geometry_may_be_animated", "1"},
        {"Smoothing_groups_max_normal_diff", "45.000000"},
        {"Animation_sharing_group_id", ""},
    };
    CMeshTemplate crate(1, "Crate", nullptr);
    crate.SetDefaults();
    std::string expected;
    // Pointers to the tables, so that the braced list does not copy the vectors.
    for (const std::vector<Line>* table : {&header, &base, &attributes})
    {
        // A line is four spaces, the key, one space, the value and a newline. The space after the
        // key is there for an empty value too, so such a line ends in a blank.
        for (const Line& line : *table)
            expected += std::string("    ") + line.key + " " + line.value + "\n";
    }
    // The sizes guard the tables themselves: an accidentally removed row is reported as a count,
    // which is easier to read than a difference in a text of 124 lines.
    EXPECT_EQ(base.size(), 28u);
    EXPECT_EQ(attributes.size(), 93u);
    const std::string text = templateschemastest::VariablesText(crate);
    EXPECT_EQ(text, expected);

    // Read back into another template, the same text comes out.
    CMeshTemplate copy(2, "Other", nullptr);
    // The copy starts with another name and id. Equal texts afterwards show that Name was taken
    // over from the text and that the id plays no part in it.
    copy.SetDefaults();
    templateschemastest::ReadVariablesText(copy, text);
    EXPECT_EQ(templateschemastest::VariablesText(copy), text);
}

// Builds its input from the lists and not from a table, so a newly added descriptor is covered
// without touching the test. Values that differ from the defaults show that a key is really read;
// with default values an ignored line would go unnoticed.
TEST(TemplateSchemasTest, EveryKeyWithAValueOfItsOwnRoundTrips)
{
    BuildPropertySchemas();
    CMeshTemplate sample(1, "Sample", nullptr);
    sample.SetDefaults();
    // Every value line gets a value unlike its default: numbers and flags 7, floats 0.25,
    // vectors 1 2 3 4, texts "a b ".
    std::string text;
    // The walk goes from the mesh list up to the root, the reverse of the writing order, so the
    // lines of each list are collected apart and put in front of what is already there.
    for (const CPropertyList* list = sample.GetPropertyList(); list; list = list->GetParent())
    {
        std::string lines;
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        {
            std::string value;
            switch (d->GetKind())
            {
            // Inside the switch this continues the for loop over the descriptors, so a group
            // header adds no line.
            case PROPERTY_GROUP:
                continue;
            // A separator leaves the value empty but still gets its line, as in the default text.
            case PROPERTY_SEPARATOR:
                break;
            case PROPERTY_FLOAT:
                // 0.25 has an exact binary form, so it prints back as the same six decimals.
                value = "0.250000";
                break;
            case PROPERTY_VECTOR:
                value = "1 2 3 4";
                break;
            case PROPERTY_TEXT:
            case PROPERTY_STRING:
                // The trailing blank is deliberate: a reader that trimmed the end of the line
                // would lose it, and the texts would differ.
                value = "a b ";
                break;
            default:
                // Covers the remaining kinds: whole numbers, flags and enumerations. Flags
                // therefore get 7 as well and must keep it, without being reduced to 0 or 1. Type
                // stays at 8, the value a mesh template writes in its default text.
                value = std::string(d->GetName()) == "Type" ? "8" : "7";
            }
            lines += std::string("    ") + d->GetName() + " " + value + "\n";
        }
        text = lines + text;
    }
    templateschemastest::ReadVariablesText(sample, text);
    EXPECT_EQ(templateschemastest::VariablesText(sample), text);
    // The text comparison alone would also pass if two keys were swapped in the same way on
    // reading and writing; these members show that values land where the code looks for them, down
    // to the fourth number of a vector.
    EXPECT_EQ(sample.Collision_Type, 7);
    EXPECT_STREQ(sample.Karma_asset_name, "a b ");
    EXPECT_EQ(sample.ScaleInertia[3], 4.0f);

    // A value past an enumeration's names is kept as read.
    templateschemastest::ReadVariablesText(sample, "    Collision_Type 12\n    Is_tile -3\n");
    // The last name of this enumeration used below has index 11, and 12 is stored without being
    // clamped. The flag keeps its negative number in the same way.
    EXPECT_EQ(sample.Collision_Type, 12);
    EXPECT_EQ(sample.Is_tile, -3);
}

// The names are an array indexed by the stored value, so their order is part of the file format:
// inserting a name in the middle would give existing files another meaning. Spot checks at 0 and
// at high indexes reveal a shift.
TEST(TemplateSchemasTest, EnumerationsNameTheirValues)
{
    BuildPropertySchemas();
    struct Case
    {
        const char* key;
        int32_t value;
        const char* name;
    };
    // The two lightmap resolutions need name arrays of their own, since 0 reads "default" for x
    // but "same as x" for y.
    const Case cases[] = {{"Unique", 2, "Unique (more instances)"},
                          {"Collision_Type", 11, "Dynamic Capsule"},
                          {"DC_material", 6, "Water"},
                          {"Walkable", 5, "Flat dynamic"},
                          {"Lightmap_resolution_x", 0, "default"},
                          {"Lightmap_resolution_x", 12, "2048"},
                          {"Lightmap_resolution_y", 0, "same as x"},
                          {"Dynamic_shadow", 4, "Full Only+Children"},
                          {"Optimizable_hierarchy", 3, "Encode edge into uv2"},
                          {"Use_Z_fill_for_blending", 2, "Force"}};
    const CPropertyList* mesh = GetClassPropertyList(SchemaClass::CMeshTemplate);
    for (const Case& c : cases)
    {
        // The lookup wants an object's address besides the key; a template without a name or
        // defaults is enough, as only the descriptor is examined.
        CMeshTemplate crate;
        void* base = &crate;
        const CPropertyDescriptor* found = mesh->FindProperty(c.key, base);
        ASSERT_NE(found, nullptr) << c.key;
        // The kind has to be checked before the static_cast below, which does no check of its own;
        // using another kind of descriptor as a CEnumProperty would be undefined behaviour.
        ASSERT_EQ(found->GetKind(), PROPERTY_ENUM) << c.key;
        const char* const* names = static_cast<const CEnumProperty*>(found)->GetNames();
        ASSERT_NE(names, nullptr);
        EXPECT_STREQ(names[c.value], c.name) << c.key;
    }
}

// Looks at single lines of the terrain tile's text and at the members behind them, which makes a
// failure easier to place than the golden comparison further down.
TEST(TemplateSchemasTest, TerrainTileTemplateKeysReadAndWriteWithoutHeadersOrMarkers)
{
    BuildPropertySchemas();
    CTerrainTileTemplate tile(1, "grass_int", nullptr);
    tile.SetDefaults();
    EXPECT_EQ(tile.GetSizeX(), 2);
    EXPECT_EQ(tile.GetSizeY(), 2);
    const std::string text = templateschemastest::VariablesText(tile);
    // The four leading spaces tie the search to the start of a key, so "    Texture" is not
    // satisfied by a key that merely contains the word. The size lines are matched up to their
    // newline, so 2 cannot pass for 20.
    for (const char* key : {"    Size_x 2\n", "    Size_y 2\n", "    Texture", "    Environment_material",
                            "    Normal_map_texture", "    Single_texture_shader", "    Dual_texture_shader"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // The group header, the name header between the shaders and the block marker are never
    // written.
    for (const char* key : {"Shaders", "Separator1", "s_terraintiletemplate_blk1_begin"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;

    CTerrainTileTemplate copy(2, "rock_int", nullptr);
    copy.SetDefaults();
    // Only four of the keys are given. Normal_map_texture is left out on purpose and must still be
    // null afterwards: a text that was never set is a null pointer, not an empty string, so code
    // using these members has to test for it.
    templateschemastest::ReadVariablesText(copy, "    Texture rock.tga\n    Environment_material Stone\n"
                                                 "    Size_x 4\n    Size_y 8\n");
    // Stops the test with a clear message if the key was not stored, before the text is compared.
    ASSERT_NE(copy.Texture, nullptr);
    EXPECT_STREQ(copy.Texture, "rock.tga");
    ASSERT_NE(copy.Environment_material, nullptr);
    EXPECT_STREQ(copy.Environment_material, "Stone");
    EXPECT_EQ(copy.Normal_map_texture, nullptr);
    EXPECT_EQ(copy.GetSizeX(), 4);
    EXPECT_EQ(copy.GetSizeY(), 8);
    EXPECT_NE(templateschemastest::VariablesText(copy).find("    Texture rock.tga\n"), std::string::npos);
}

// Checks the lists as built, without writing any text: the parent, the link from an object to its
// list, and then each entry against its row.
TEST(TemplateSchemasTest, GroupTemplateEntriesHaveTheirKeysKindsAndPlaces)
{
    BuildPropertySchemas();
    for (const templateschemastest::GroupKind& kind : templateschemastest::kGroupKinds)
    {
        SCOPED_TRACE(kind.what);
        const CPropertyList* list = GetClassPropertyList(kind.schemaClass);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CGroupTemplate));
        // A real object is made to confirm that its GetPropertyList returns the very list
        // registered for the class; the saving code starts from the object, not from the class.
        const std::unique_ptr<CGroupTemplate> item = kind.make(1, "Box");
        EXPECT_EQ(item->GetPropertyList(), list);
        schemarows::ExpectRows(*list, *kind.rows);
    }
    // Built once: a second run appends nothing.
    BuildTestBoxTemplateSchema();
    // The counts that follow equal the number of rows in the three tables, 9, 3 and 10, with
    // headers and markers included.
    BuildPathTemplateSchema();
    BuildTerrainTileTemplateSchema();
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CTestBoxTemplate)->GetCount(), 9);
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CPathTemplate)->GetCount(), 3);
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CTerrainTileTemplate)->GetCount(), 10);
    // The shaders carry the tools' category and set flag.
    void* base = nullptr;
    for (const char* key : {"Single_texture_shader", "Dual_texture_shader"})
    {
        const CPropertyDescriptor* found =
            GetClassPropertyList(SchemaClass::CTerrainTileTemplate)->FindProperty(key, base);
        ASSERT_NE(found, nullptr) << key;
        // Guards the two casts below in the same way as the enumeration check above.
        ASSERT_EQ(found->GetKind(), PROPERTY_SHADER) << key;
        EXPECT_STREQ(static_cast<const CShaderProperty*>(found)->GetFamily(), "Terrain") << key;
        EXPECT_EQ(static_cast<const CShaderProperty*>(found)->GetFlag(), 1) << key;
    }
}

// Two separate expectations cover each kind: the golden file fixes the whole text, and the row
// table fixes the part that belongs to the kind itself.
TEST(TemplateSchemasTest, DefaultGroupTemplatesWriteTheGoldenTexts)
{
    BuildPropertySchemas();
    for (const templateschemastest::GroupKind& kind : templateschemastest::kGroupKinds)
    {
        SCOPED_TRACE(kind.what);
        const std::unique_ptr<CGroupTemplate> item = kind.make(1, "Box");
        const std::string golden = templateschemastest::GroupTemplateGolden(kind.golden);
        // An empty string here means there is nothing to compare with; stopping now reports that
        // directly and not as a long text difference.
        ASSERT_FALSE(golden.empty());
        const std::string text = schematests::VariablesText(*item);
        EXPECT_EQ(text, golden);
        // The inherited lines are taken from the text under test, so this line checks only that
        // the kind's own lines follow them, in row order and with the default values. The
        // inherited part is checked by the golden comparison above.
        EXPECT_EQ(text, schemarows::LinesBeforeRows(text, *kind.rows) + schemarows::DefaultLines(*kind.rows));
        // Headers and markers have no line.
        for (const schemarows::SchemaRow& row : *kind.rows)
        {
            if (row.value == nullptr)
            {
                // The spaces around the key make it match as a whole key only, so a longer key
                // containing the same word does not count.
                EXPECT_EQ(text.find(std::string("    ") + row.key + " "), std::string::npos) << row.key;
            }
        }
    }

    // The values the boxes, paths and tiles read, as numbers.
    CTestBoxTemplate box(1, "Trigger", nullptr);
    box.SetDefaults();
    EXPECT_EQ(box.Check_for_player_only, 1);
    // Six flags are expected to be 0 and are checked as one sum; Check_for_player_only, the only
    // flag that starts at 1, is checked apart.
    EXPECT_EQ(box.Sector_box + box.Battle_box + box.No_physics + box.Is_room_box + box.TestBoxBody +
                  box.No_inside_test,
              0);
    EXPECT_EQ(box.Wireframe_line_width, 1);
    CPathTemplate path(2, "Route", nullptr);
    path.SetDefaults();
    EXPECT_STREQ(path.Flag_template, "Flag");
    EXPECT_EQ(path.Wall_path, 0);
    EXPECT_EQ(path.AI_only_wall_path, 0);
}

// First compares texts for the three kinds, then looks into the members. The second half is needed
// because a key bound to the wrong member could still be read and written consistently.
TEST(TemplateSchemasTest, EveryGroupTemplateKeyReadsBackAsWritten)
{
    BuildPropertySchemas();
    for (const templateschemastest::GroupKind& kind : templateschemastest::kGroupKinds)
    {
        SCOPED_TRACE(kind.what);
        const std::unique_ptr<CGroupTemplate> item = kind.make(1, "Box");
        // The lines give the kind's keys values that differ from their defaults: flags are
        // flipped, sizes change, and texts are numbered by row, so the third row gets "v3".
        const std::string distinct = schemarows::DistinctLines(*kind.rows);
        ASSERT_TRUE(schematests::ReadVariablesText(*item, distinct));
        const std::string text = schematests::VariablesText(*item);
        EXPECT_EQ(text, schemarows::LinesBeforeRows(text, *kind.rows) + distinct);
        // The copy starts under another name and reads the full text, inherited lines included.
        // Equal output then shows that nothing in the text depends on the object it came from.
        const std::unique_ptr<CGroupTemplate> copy = kind.make(2, "Copy");
        ASSERT_TRUE(schematests::ReadVariablesText(*copy, text));
        EXPECT_EQ(schematests::VariablesText(*copy), text);
    }

    // Each key lands in the member of its name.
    CTestBoxTemplate box(1, "Trigger", nullptr);
    box.SetDefaults();
    ASSERT_TRUE(
        schematests::ReadVariablesText(box, schemarows::DistinctLines(templateschemastest::kTestBoxRows)));
    EXPECT_EQ(box.Sector_box, 1);
    EXPECT_EQ(box.Battle_box, 1);
    // The only flag with a default of 1, so its distinct value is 0 while the others go from 0 to
    // 1.
    EXPECT_EQ(box.Check_for_player_only, 0);
    EXPECT_EQ(box.No_physics, 1);
    EXPECT_EQ(box.Is_room_box, 1);
    EXPECT_EQ(box.TestBoxBody, 1);
    EXPECT_EQ(box.No_inside_test, 1);
    EXPECT_EQ(box.Wireframe_line_width, 3);
    // The class name of the object follows from the template's flags; with Battle_box set, and
    // Sector_box set beside it, it is the battle variant.
    EXPECT_STREQ(box.GetObjectClassName(), "CBattleTestBoxObject");

    CPathTemplate path(2, "Route", nullptr);
    path.SetDefaults();
    ASSERT_TRUE(
        schematests::ReadVariablesText(path, schemarows::DistinctLines(templateschemastest::kPathRows)));
    EXPECT_EQ(path.Wall_path, 1);
    EXPECT_EQ(path.AI_only_wall_path, 1);
    // Flag_template is the third row of its table, hence "v3".
    EXPECT_STREQ(path.Flag_template, "v3");

    CTerrainTileTemplate tile(3, "grass_int", nullptr);
    tile.SetDefaults();
    ASSERT_TRUE(schematests::ReadVariablesText(
        tile, schemarows::DistinctLines(templateschemastest::kTerrainTileRows)));
    ASSERT_NE(tile.Texture, nullptr);
    EXPECT_STREQ(tile.Texture, "v1");
    ASSERT_NE(tile.Normal_map_texture, nullptr);
    EXPECT_STREQ(tile.Normal_map_texture, "v3");
    // Size_x and Size_y both default to 2 but get different values here, 3 and 4, so a swap of the
    // two members would be noticed.
    EXPECT_EQ(tile.GetSizeX(), 3);
    EXPECT_EQ(tile.GetSizeY(), 4);
}

// The flag template is a text of limited length. Reading must cut an overlong value, log it, and
// still consume the rest of that line, or the remainder would be taken for the next key.
TEST(TemplateSchemasTest, FlagTemplateKeeps256CharactersAndTheNextLineStillReads)
{
    BuildPropertySchemas();
    struct Case
    {
        size_t length;
        bool logged;
    };
    // The rows sit on both sides of the limit: 256 characters are kept whole and nothing is
    // logged, 257 lose one character and are logged. The 2000 row leaves a long remainder to skip,
    // and 0 checks that an empty value replaces the default "Flag".
    const Case cases[] = {{0, false}, {255, false}, {256, false}, {257, true}, {2000, true}};
    for (const Case& c : cases)
    {
        CPathTemplate path(2, "Route", nullptr);
        path.SetDefaults();
        std::string value(c.length, 'f');
        // Puts a digit at every tenth position, 0 at index 0, 1 at index 10 and 5 at index 250.
        // With equal characters throughout, a kept part taken from the wrong place would look
        // correct.
        for (size_t i = 0; i < value.size(); i += 10)
            value[i] = static_cast<char>('0' + (i / 10) % 10);
        // A new capture for each length, opened before the reading, so a message logged for one
        // row cannot satisfy the check of the next.
        CFileLogCapture log;
        ASSERT_TRUE(
            schematests::ReadVariablesText(path, "    Flag_template " + value + "\n    Wall_path 1\n"))
            << c.length;
        // substr stops at the end of a shorter string, so the same line gives the expected text
        // for all five lengths.
        const std::string kept = value.substr(0, 256);
        EXPECT_EQ(std::string(path.Flag_template), kept) << c.length;
        EXPECT_EQ(log.Contains("Value of Flag_template"), c.logged) << log.Text();
        EXPECT_EQ(path.Wall_path, 1) << c.length;
        // The input named Flag_template first, but the output follows the list, with the flag
        // template last. The newline directly after the kept text shows that no cut-off character
        // is written.
        EXPECT_NE(schematests::VariablesText(path).find("    Wall_path 1\n    AI_only_wall_path 0\n"
                                                        "    Flag_template " +
                                                        kept + "\n"),
                  std::string::npos)
            << c.length;
    }
}
