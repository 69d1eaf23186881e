// The spot light, billboard-system and lens-flare lists: every entry with its kind,
// attribute, place and default, the parents and nested lists, the golden texts of default
// objects and templates, the lens-flare keys written among an object's own, a scene line
// choosing a flare's blending, blend values outside the names kept, the billboard system a
// template carries without a line of its own, and spot lights and flares through saved
// scenes in the editor and game forms.
#include "core/EngineMode.h"
#include "effects/BillboardSystem.h"
#include "effects/BillboardSystemObject.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/LensFlareObject.h"
#include "effects/LensFlareSystem.h"
#include "effects/LensFlareSystemTemplate.h"
#include "effects/SpotLightObject.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "scene/OcclusionCuller.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/scene/SceneFolderFixture.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace lightschemastest
{
using schematests::VariablesText;

// One expected list entry. The list test pairs the nth row with the nth descriptor, so rows must
// stand in list order, and DefaultLines turns the same rows into expected text lines.
struct Row
{
    std::string key;
    int32_t kind;
    int32_t flags;
    // The default as written; empty for an entry that is never written.
    std::string value;
};

// The rows hold the class's own entries, not inherited ones. The parent is given as a class and
// compared as a list pointer.
struct ListCase
{
    SchemaClass schemaClass;
    SchemaClass parent;
    std::vector<Row> rows;
};

// Gives the six-decimal form that float keys have in a written text, so 0.8f becomes "0.800000".
// The buffer would cut a result longer than 31 characters, far beyond the small values used here.
std::string Fixed6(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", value);
    return text;
}

// The lens-flare system's entries: six settings, then eight numbered element groups.
std::vector<Row> LensFlareRows()
{
    std::vector<Row> rows = {
        {"Scale_main_billboard_intensity", PROPERTY_FLAG, 0, "0"},
        {"Zero_intensity_radius", PROPERTY_FLOAT, 0, "0.000000"},
        {"Full_intensity_radius", PROPERTY_FLOAT, 0, "0.000000"},
        {"Intensity_radius_aspect", PROPERTY_FLOAT, 0, "1.000000"},
        {"Software_lightquad_screen_size", PROPERTY_FLOAT, 0, "1.000000"},
        {"Hardware_lightquad_screen_size", PROPERTY_FLOAT, 0, "1.000000"},
    };
    // Position is the element default that varies between the groups. The index n - 1 turns a
    // key's number into an array place: Position_3 gets -0.700000, and Position_5 to Position_8
    // get -1.000000.
    const float positions[8] = {0.8f, 0.6f, -0.7f, -0.8f, -1.0f, -1.0f, -1.0f, -1.0f};
    // A pass adds eight rows, a header and seven written keys. The list therefore has 6 + 8 * 8 =
    // 70 entries, of which 6 + 8 * 7 = 62 become lines in a text.
    for (int32_t n = 1; n <= 8; ++n)
    {
        const std::string digit = std::to_string(n);
        rows.push_back({"Lens_flare_" + digit, PROPERTY_GROUP, 0, ""});
        rows.push_back({"Texture_file_" + digit, PROPERTY_TEXT, 0, ""});
        // An enum is written as its number, not its name. Here 2 is the third entry of the blend
        // names, R_ADD_WITH_ALPHA.
        rows.push_back({"Blend_mode_" + digit, PROPERTY_ENUM, 0, "2"});
        rows.push_back({"Color_" + digit, PROPERTY_VECTOR, 0, "1 1 1 1"});
        rows.push_back({"Position_" + digit, PROPERTY_FLOAT, 0, Fixed6(positions[n - 1])});
        rows.push_back({"Size_" + digit, PROPERTY_FLOAT, 0, "100.000000"});
        rows.push_back({"Aspect_" + digit, PROPERTY_FLOAT, 0, "1.000000"});
        rows.push_back({"Alpha_test_ref_val_" + digit, PROPERTY_FLOAT, 0, "0.003922"});
    }
    return rows;
}

// The golden test picks cases by position (0 for the spot light, 2 for the billboard-system
// object, 3 for the lens-flare system), so a new case belongs at the end. The owners of a nested
// record list just the block, whose keys come from the nested list.
std::vector<ListCase> ListCases()
{
    return {
        {SchemaClass::CSpotLightObject,
         SchemaClass::CLightObject,
         {{"Spotlight_properties", PROPERTY_GROUP, 0, ""},
          {"Spread_angle", PROPERTY_FLOAT, 0, "15.000000"},
          {"Spot_exponent", PROPERTY_FLOAT, 0, "10.000000"}}},
        {SchemaClass::CBillboardSystemTemplate,
         SchemaClass::CGroupTemplate,
         {{"billboardSystem", PROPERTY_BLOCK, 0, ""}}},
        {SchemaClass::CBillboardSystemObject,
         SchemaClass::CBaseObject,
         {{"Flare_animation_sync_id", PROPERTY_INT, 0, "-1"}}},
        {SchemaClass::CLensFlareSystem, SchemaClass::CItem, LensFlareRows()},
        {SchemaClass::CLensFlareObject,
         SchemaClass::CBillboardObject,
         {{"Flare_Align_marker", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS, "0"},
          {"LensFlareSystem", PROPERTY_BLOCK, 0, ""}}},
        {SchemaClass::CLensFlareSystemTemplate,
         SchemaClass::CBillboardSystemTemplate,
         {{"Crap_align", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS, "0"},
          {"LensFlareSystem", PROPERTY_BLOCK, 0, ""}}},
    };
}

// Splits at line feeds. The line feed that ends the text adds no extra entry, so "a\nb\n" gives
// two lines, while a blank line in between stays as an empty string.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The key of a written line ("    Key value").
std::string KeyOf(const std::string& line)
{
    const size_t first = line.find_first_not_of(' ');
    // A blank line has no key. Without this return, substr would be called with a start beyond the
    // line's end and throw.
    if (first == std::string::npos)
        return std::string();
    // When no blank follows the key, find returns npos and the length becomes huge; substr then
    // stops at the end of the line, so a key standing alone is still returned whole.
    return line.substr(first, line.find(' ', first) - first);
}

// Loads an expected text from the test data folder, which the build passes in as a macro.
std::string Golden(const char* name)
{
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/" + name);
}

// The lines of the text from the one whose key is `first` on; empty when there is none.
std::vector<std::string> LinesFrom(const std::string& text, const std::string& first)
{
    // Takes the first line with that key and keeps the rest of the text behind it. This lets a
    // test compare a class's own tail without spelling out the inherited lines before it.
    const std::vector<std::string> all = Lines(text);
    for (size_t i = 0; i < all.size(); ++i)
        if (KeyOf(all[i]) == first)
            return std::vector<std::string>(all.begin() + long(i), all.end());
    // An empty result cannot equal the expected lines, so a missing key shows up as a failed
    // comparison.
    return {};
}

// The written lines the rows give for a default record, each "    key value".
std::vector<std::string> DefaultLines(const std::vector<Row>& rows)
{
    std::vector<std::string> lines;
    // Headers have no line in a text. A block has none either, and its nested keys are not
    // expanded here, so a caller that needs them must add the nested system's lines itself. A text
    // row with an empty value still gives its key and one blank.
    for (const Row& row : rows)
        if (row.kind != PROPERTY_GROUP && row.kind != PROPERTY_BLOCK)
            lines.push_back("    " + row.key + " " + row.value);
    return lines;
}

class LightSchemasTest : public ::testing::Test
{
protected:
    // Runs again before each test, which relies on repeated builds leaving the lists as they are;
    // the list test checks the light builders for this.
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(LightSchemasTest, EveryListHoldsItsEntriesInOrderAfterItsParent)
{
    for (const ListCase& c : ListCases())
    {
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        // A fatal check, because the following lines read through the pointer.
        ASSERT_NE(list, nullptr);
        const char* name = GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(c.parent)) << name;
        // The counts must agree before the walk, since the loop below indexes rows by the
        // descriptor's place with no bound of its own.
        ASSERT_EQ(list->GetCount(), int32_t(c.rows.size())) << name;
        // End of the last member seen, as an offset in bytes from the start of the record. It
        // starts again at 0 for each list.
        int32_t previousEnd = 0;
        size_t i = 0;
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++i)
        {
            const Row& row = c.rows[i];
            EXPECT_EQ(d->GetName(), row.key) << name << " entry " << i;
            EXPECT_EQ(d->GetKind(), row.kind) << name << " " << row.key;
            EXPECT_EQ(d->GetFlags(), row.flags) << name << " " << row.key;
            // A header stands for no member, so its offset is not checked and previousEnd stays at
            // the end of the member before it.
            if (row.kind == PROPERTY_GROUP)
                continue;
            // Members follow each other in list order, a nested record on 8 bytes.
            EXPECT_GE(d->GetOffset(), previousEnd) << name << " " << row.key;
            // The offset may lie beyond previousEnd, which leaves room for padding: a block that
            // follows a member ending at byte 12 may start at 16. An offset below previousEnd
            // would mean that two entries share memory.
            EXPECT_EQ(d->GetOffset() % (row.kind == PROPERTY_BLOCK ? 8 : 4), 0) << name << " " << row.key;
            previousEnd = d->GetOffset() + d->GetSize();
        }
    }

    // The nested blocks take the billboard system's and the lens-flare system's lists; the
    // blend rows carry the ten blend names.
    const CPropertyList* system = GetClassPropertyList(SchemaClass::CBillboardSystem);
    const CPropertyList* flares = GetClassPropertyList(SchemaClass::CLensFlareSystem);
    // Looks at the last entry, because a block closes the list of these owners. Any other kind
    // gives null, so a misplaced block fails the comparison, and the cast happens after the kind
    // is known. The loop above has already shown that the owners' lists exist.
    auto nested = [](SchemaClass owner)
    {
        const CPropertyDescriptor* d = GetClassPropertyList(owner)->GetTail();
        return d && d->GetKind() == PROPERTY_BLOCK ? static_cast<const CBlockProperty*>(d)->GetNestedList()
                                                   : nullptr;
    };
    EXPECT_EQ(nested(SchemaClass::CBillboardSystemTemplate), system);
    EXPECT_EQ(nested(SchemaClass::CLensFlareObject), flares);
    EXPECT_EQ(nested(SchemaClass::CLensFlareSystemTemplate), flares);
    // The place in this table is the number stored in a blend key, so the order matters as much as
    // the names.
    const char* const expectedBlend[] = {
        "R_NONE",           "R_ADD",       "R_ADD_WITH_ALPHA",   "R_MODULATE",     "R_ALPHA", "R_INV_ALPHA",
        "R_SRC_ALPHA_ZERO", "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA"};
    for (const CPropertyDescriptor* d = flares->GetHead(); d; d = d->GetNext())
    {
        if (d->GetKind() != PROPERTY_ENUM)
            continue;
        const char* const* names = static_cast<const CEnumProperty*>(d)->GetNames();
        ASSERT_NE(names, nullptr) << d->GetName();
        int32_t count = 0;
        // The name table ends with a null pointer. The check inside the loop stops at an eleventh
        // name, so a table without its terminator is not walked on and on.
        for (; names[count]; ++count)
            ASSERT_LT(count, 10) << d->GetName();
        // Fewer than ten names must end the test here, before the comparison loop reads past the
        // terminator.
        ASSERT_EQ(count, 10) << d->GetName();
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_STREQ(names[i], expectedBlend[i]) << d->GetName();
    }

    // Built once: further runs append nothing.
    BuildSpotlightSchema();
    BuildLensFlareSchema();
    BuildLensFlareObjectSchema();
    BuildBillboardSystemTemplateSchema();
    BuildBillboardSystemObjectSchema();
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CSpotLightObject)->GetCount(), 3);
    // The sum of LensFlareRows: six settings and eight groups of eight. A second build that
    // appended would give 140.
    EXPECT_EQ(flares->GetCount(), 70);
    // The marker and the block count as two; the 70 entries behind the block belong to the nested
    // list.
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CLensFlareObject)->GetCount(), 2);
}

TEST_F(LightSchemasTest, DefaultObjectsAndTemplatesWriteTheGoldenTexts)
{
    CSpotLightObject spot;
    CBillboardSystemObject system;
    CLensFlareObject flare;
    // The objects above are used as constructed, while the two templates get SetDefaults before
    // their text is taken.
    CBillboardSystemTemplate systemTemplate(80, "Glow", nullptr);
    systemTemplate.SetDefaults();
    CLensFlareSystemTemplate flareTemplate(81, "Sun", nullptr);
    flareTemplate.SetDefaults();
    struct Case
    {
        // A reference, so the derived item is written through its own class's list; a CItem by
        // value would lose the derived part. The items live in the test body and outlast the
        // table.
        const CItem& item;
        const char* golden;
    };
    const Case cases[] = {
        {spot, "spotlight_object_defaults.txt"},
        {system, "billboard_system_object_defaults.txt"},
        {flare, "lens_flare_object_defaults.txt"},
        {systemTemplate, "billboard_system_template_defaults.txt"},
        {flareTemplate, "lens_flare_system_template_defaults.txt"},
    };
    for (const Case& c : cases)
    {
        const std::string golden = Golden(c.golden);
        // An empty golden text ends the test with the file's name instead of a comparison against
        // nothing.
        ASSERT_FALSE(golden.empty()) << c.golden;
        EXPECT_EQ(VariablesText(c.item), golden) << c.golden;
    }

    // Each text ends with its own rows' default lines (the lens-flare keys after the
    // object's and the template's filler).
    const std::vector<ListCase> lists = ListCases();
    // The search starts at Spread_angle and not at the list's first entry, since
    // Spotlight_properties is a header and has no line.
    EXPECT_EQ(LinesFrom(VariablesText(spot), "Spread_angle"), DefaultLines(lists[0].rows));
    EXPECT_EQ(LinesFrom(VariablesText(system), "Flare_animation_sync_id"), DefaultLines(lists[2].rows));
    // ListCases gives the flare's block row no lines, so the expected tail is put together here:
    // the marker line, then the 62 lines of the nested system.
    std::vector<std::string> flareLines = {"    Flare_Align_marker 0"};
    const std::vector<std::string> systemLines = DefaultLines(lists[3].rows);
    flareLines.insert(flareLines.end(), systemLines.begin(), systemLines.end());
    EXPECT_EQ(LinesFrom(VariablesText(flare), "Flare_Align_marker"), flareLines);
    // The template's tail differs from the object's in its first key alone, so the nested lines
    // are reused.
    flareLines[0] = "    Crap_align 0";
    EXPECT_EQ(LinesFrom(VariablesText(flareTemplate), "Crap_align"), flareLines);
}

TEST_F(LightSchemasTest, ALensFlareWritesSixSystemKeysAndFiftySixFlareKeys)
{
    CLensFlareObject flare;
    const std::vector<std::string> lines = LinesFrom(VariablesText(flare), "Flare_Align_marker");
    ASSERT_EQ(lines.size(), 1u + 6u + 56u);
    // Nine places, so that the flare numbers 1 to 8 index directly; place 0 stays zero.
    int32_t perFlare[9] = {};
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const std::string key = KeyOf(lines[i]);
        // With a start position of 0, rfind can match only at the front of the key. It returns 0
        // for a key that begins with the header's name and npos otherwise.
        EXPECT_NE(key.rfind("Lens_flare_", 0), 0u) << "group headers are never written: " << key;
        EXPECT_NE(key, "LensFlareSystem");
        if (i <= 6)
            continue;
        // The number is the key's last character: Texture_file_3 gives '3' - '0' = 3. This works
        // while the numbers have one digit, and the check below guards the array index.
        const int32_t n = key.back() - '0';
        ASSERT_TRUE(n >= 1 && n <= 8) << key;
        ++perFlare[n];
    }
    for (int32_t n = 1; n <= 8; ++n)
        EXPECT_EQ(perFlare[n], 7) << n;
    // The object's own billboard keys stand before, once each.
    const std::string text = VariablesText(flare);
    EXPECT_EQ(text.find("billboardSystem"), std::string::npos);
    // The two lines must touch: the inherited text ends with the sync key, and the flare's own
    // lines begin right after it.
    EXPECT_NE(text.find("    Flare_animation_sync_id -1\n    Flare_Align_marker 0\n"), std::string::npos);
}

TEST_F(LightSchemasTest, EveryLensFlareKeyReadsBackIntoItsElement)
{
    // Distinct values for every element key, written the way a scene file holds them.
    std::string text;
    // Values grow with n, so a value that lands in another element shows up. For n = 3 the text
    // holds flare3.tga, blend 2, position 0.300000 and size 30.000000.
    for (int32_t n = 1; n <= 8; ++n)
    {
        const std::string d = std::to_string(n);
        text += "    Texture_file_" + d + " flare" + d + ".tga\n";
        text += "    Blend_mode_" + d + " " + std::to_string(n - 1) + "\n";
        text += "    Color_" + d + " " + d + " 0.5 0.25 1\n";
        text += "    Position_" + d + " " + Fixed6(0.1f * float(n)) + "\n";
        text += "    Size_" + d + " " + Fixed6(10.0f * float(n)) + "\n";
        text += "    Aspect_" + d + " " + Fixed6(0.5f * float(n)) + "\n";
        text += "    Alpha_test_ref_val_" + d + " " + Fixed6(0.01f * float(n)) + "\n";
    }
    CLensFlareObject flare;
    // Float keys are given here as whole numbers without a decimal point, and the reader must take
    // them as such.
    ASSERT_TRUE(schematests::ReadVariablesText(flare, "    Scale_main_billboard_intensity 1\n"
                                                      "    Zero_intensity_radius 300\n"
                                                      "    Full_intensity_radius 100\n"
                                                      "    Intensity_radius_aspect 2\n"
                                                      "    Software_lightquad_screen_size 3\n"
                                                      "    Hardware_lightquad_screen_size 4\n" +
                                                          text));
    const CLensFlareSystem& s = flare.LensFlareSystem;
    EXPECT_EQ(s.Scale_main_billboard_intensity, 1);
    EXPECT_EQ(s.Zero_intensity_radius, 300.0f);
    EXPECT_EQ(s.Full_intensity_radius, 100.0f);
    EXPECT_EQ(s.Intensity_radius_aspect, 2.0f);
    EXPECT_EQ(s.Software_lightquad_screen_size, 3.0f);
    EXPECT_EQ(s.Hardware_lightquad_screen_size, 4.0f);
    for (int32_t n = 1; n <= 8; ++n)
    {
        // The keys count from 1 and the array from 0, so Size_1 belongs to elements[0].
        const CLensFlareSystem::Element& e = s.elements[n - 1];
        // Must hold before the next line, since building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(e.Texture_file, nullptr) << n;
        EXPECT_EQ(std::string(e.Texture_file), "flare" + std::to_string(n) + ".tga");
        EXPECT_EQ(e.Blend_mode, n - 1);
        EXPECT_EQ(e.Color.x, float(n));
        EXPECT_EQ(e.Color.z, 0.25f);
        // The text kept six decimals, so the value read may differ from the product in its last
        // bits; the comparison allows for that. Values such as 0.25 are exact in binary and are
        // compared exactly.
        EXPECT_FLOAT_EQ(e.Position, 0.1f * float(n));
        EXPECT_FLOAT_EQ(e.Size, 10.0f * float(n));
        EXPECT_FLOAT_EQ(e.Aspect, 0.5f * float(n));
        EXPECT_FLOAT_EQ(e.Alpha_test_ref_val, 0.01f * float(n));
    }
    // The object's own keys stay as they were.
    EXPECT_EQ(flare.Flare_animation_sync_id, -1);
    EXPECT_EQ(flare.Flare_Align_marker, 0);

    // Written and read again, a second object writes the same text.
    CLensFlareObject copy;
    // Comparing whole texts also covers what the field checks above leave out, such as the second
    // and fourth parts of the colours.
    ASSERT_TRUE(schematests::ReadVariablesText(copy, VariablesText(flare)));
    EXPECT_EQ(VariablesText(copy), VariablesText(flare));

    // An empty texture value leaves the element without a texture name.
    ASSERT_TRUE(schematests::ReadVariablesText(copy, "    Texture_file_4 \n"));
    EXPECT_EQ(copy.LensFlareSystem.elements[3].Texture_file, nullptr);
    EXPECT_NE(copy.LensFlareSystem.elements[4].Texture_file, nullptr);
}

TEST_F(LightSchemasTest, BlendValuesOutsideTheNamesAreKeptAsNumbers)
{
    // One below the names, one just above their last index of 9, one further off, and the largest
    // 32-bit integer.
    const int32_t values[] = {-1, 10, 42, 2147483647};
    for (int32_t value : values)
    {
        CLensFlareObject flare;
        // The same string serves as input and as expected output, so the number must come back
        // with its indent and line end unchanged.
        const std::string line = "    Blend_mode_5 " + std::to_string(value) + "\n";
        ASSERT_TRUE(schematests::ReadVariablesText(flare, line));
        EXPECT_EQ(flare.LensFlareSystem.elements[4].Blend_mode, value);
        EXPECT_NE(VariablesText(flare).find(line), std::string::npos) << value;
    }
}

TEST_F(LightSchemasTest, ABillboardSystemTemplateCarriesTheSystemKeysWithoutALineOfItsOwn)
{
    CBillboardSystemTemplate glow(80, "Glow", nullptr);
    glow.SetDefaults();
    const std::string text = VariablesText(glow);
    EXPECT_EQ(text.find("billboardSystem"), std::string::npos);
    // Every written key of the billboard system appears once, in the system's order, after
    // the group template's keys.
    CBillboardSystem system;
    std::vector<std::string> systemKeys;
    for (const std::string& line : Lines(VariablesText(system)))
        systemKeys.push_back(KeyOf(line));
    // Guards the comparison below, which would pass for two empty key lists.
    ASSERT_GT(systemKeys.size(), 50u);
    std::vector<std::string> templateKeys;
    for (const std::string& line : Lines(text))
        templateKeys.push_back(KeyOf(line));
    // Makes sure that stepping back from the end by the system's key count stays inside the
    // template's keys.
    ASSERT_GE(templateKeys.size(), systemKeys.size());
    EXPECT_EQ(std::vector<std::string>(templateKeys.end() - long(systemKeys.size()), templateKeys.end()),
              systemKeys);

    // The keys of a template file reach the template's system.
    TempFolder folder("light_schemas_template");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "glow.txt").string();
    // The three middle keys name fields of the nested system with no prefix, and the template's
    // own reader must still route them there.
    WriteFileBytes(path, "    Name Glow\n    Size 7.5\n    Face_camera 2\n    Texture_file glow.tga\n"
                         "    Blend_function 4\nend-variables\n");
    ASSERT_TRUE(glow.LoadFromFile(path.c_str()));
    EXPECT_EQ(glow.billboardSystem.Size, 7.5f);
    EXPECT_EQ(glow.billboardSystem.Face_camera, 2);
    EXPECT_EQ(glow.billboardSystem.Blend_function, 4);
    ASSERT_NE(glow.billboardSystem.Texture_file, nullptr);
    EXPECT_STREQ(glow.billboardSystem.Texture_file, "glow.tga");
}

TEST_F(LightSchemasTest, SpotLightKeysReachTheLightsCone)
{
    CSpotLightObject spot;
    // The constructor has already passed the default angle and exponent on to the light, before
    // any refresh.
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotCutoff, 15.0f);
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotExponent, 10.0f);
    ASSERT_TRUE(schematests::ReadVariablesText(spot, "    Spread_angle 40\n    Spot_exponent 3.5\n"));
    EXPECT_EQ(spot.Spread_angle, 40.0f);
    EXPECT_EQ(spot.Spot_exponent, 3.5f);
    // The refresh after reading hands both to the light.
    spot.UpdateProperties();
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotCutoff, 40.0f);
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotExponent, 3.5f);
    EXPECT_NE(VariablesText(spot).find("    Spread_angle 40.000000\n    Spot_exponent 3.500000\n"),
              std::string::npos);
}

// Spot lights and lens flares saved with a scene and read back.
class LightSchemasSceneTest : public SceneFolderFixture
{
protected:
    void TearDown() override
    {
        // The mode is global and the scene test ends in game mode. TearDown also runs after a
        // fatal failure, so later tests get the old mode back in that case too.
        gEngineMode = m_savedMode;
        SceneFolderFixture::TearDown();
    }

    // Shared by the editor and the game form of the scene. A fatal check in here leaves this
    // function alone; the calling test goes on.
    void ExpectLoaded()
    {
        // The cast gives null both for a missing object and for one that came back as another
        // class.
        auto* spot = dynamic_cast<CSpotLightObject*>(Find("Torch"));
        ASSERT_NE(spot, nullptr);
        EXPECT_FLOAT_EQ(spot->Spread_angle, 35.0f);
        EXPECT_FLOAT_EQ(spot->Spot_exponent, 2.5f);
        // Checks the light itself and not just the field, so loading must also have run the step
        // that hands the angle over.
        EXPECT_FLOAT_EQ(spot->GetLightSource().spotCutoff, 35.0f);
        auto* flare = dynamic_cast<CLensFlareObject*>(Find("Sun"));
        ASSERT_NE(flare, nullptr);
        const CLensFlareSystem& s = flare->LensFlareSystem;
        EXPECT_EQ(s.elements[2].Blend_mode, 4);
        EXPECT_EQ(s.elements[7].Blend_mode, 42);
        EXPECT_FLOAT_EQ(s.elements[5].Size, 48.0f);
        ASSERT_NE(s.elements[0].Texture_file, nullptr);
        EXPECT_STREQ(s.elements[0].Texture_file, "ring.tga");
        // This element was given no texture, and its written line is empty; it must come back as
        // null and not as an empty string.
        EXPECT_EQ(s.elements[1].Texture_file, nullptr);
        EXPECT_FLOAT_EQ(s.Zero_intensity_radius, 300.0f);
        EXPECT_EQ(s.Scale_main_billboard_intensity, 1);
        EXPECT_EQ(flare->Flare_animation_sync_id, 5);
    }

    // Set while the fixture is constructed, before SetUp and the test body run, so it does not
    // pick up the modes the test sets.
    int32_t m_savedMode = gEngineMode;
};

TEST_F(LightSchemasSceneTest, SpotLightsAndLensFlaresComeBackFromSavedScenes)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    // The ids select the template types; the casts of the two made objects below confirm that they
    // yield a spot light and a lens flare.
    CBaseTemplate* spotTemplate = m_templates->CreateTemplate(0x101, "Spot", nullptr);
    CBaseTemplate* flareTemplate = m_templates->CreateTemplate(0x40020000, "Flare", nullptr);
    ASSERT_NE(spotTemplate, nullptr);
    ASSERT_NE(flareTemplate, nullptr);
    auto* spot = dynamic_cast<CSpotLightObject*>(Make(spotTemplate, nullptr, "Torch", 1.0f));
    auto* flare = dynamic_cast<CLensFlareObject*>(Make(flareTemplate, nullptr, "Sun", 2.0f));
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(flare, nullptr);
    spot->Spread_angle = 35.0f;
    spot->Spot_exponent = 2.5f;
    spot->UpdateProperties();
    CLensFlareSystem& s = flare->LensFlareSystem;
    s.elements[2].Blend_mode = 4;
    s.elements[7].Blend_mode = 42;
    s.elements[5].Size = 48.0f;
    CTextProperty::AssignText(s.elements[0].Texture_file, "ring.tga");
    s.Zero_intensity_radius = 300.0f;
    s.Scale_main_billboard_intensity = 1;
    flare->Flare_animation_sync_id = 5;

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\lights.scene", 0));
    const std::string text = ReadFile(Scene("lights.scene") / "scene.sce");
    // The key numbers are one above the indices set earlier: elements[2] is written as
    // Blend_mode_3 and elements[7] as Blend_mode_8.
    for (const char* line : {"    Spread_angle 35.000000\n", "    Blend_mode_3 4\n", "    Blend_mode_8 42\n",
                             "    Texture_file_1 ring.tga\n", "    Flare_Align_marker 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("LensFlareSystem"), std::string::npos);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\lights.scene", 0));
    ExpectLoaded();

    // The game's form of the scene, read in game mode.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\lights_game.scene", 4));
    gEngineMode = ENGINE_LOCAL_GAME;
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\lights_game.scene", 0));
    ExpectLoaded();
}

// The flare's elements drawn on the recording renderer.
class LightSchemasFlareDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        bench.Start("light_schemas_flare");
    }
    void TearDown() override { bench.Stop(); }

    billboardtestbench::BillboardTestBench bench;
};

TEST_F(LightSchemasFlareDrawTest, ASceneLineChoosesTheThirdFlaresBlending)
{
    CLensFlareObject flare;
    ASSERT_TRUE(schematests::ReadVariablesText(flare, "    Blend_mode_3 4\n"));
    EXPECT_EQ(flare.LensFlareSystem.elements[2].Blend_mode, 4);
    EXPECT_EQ(flare.LensFlareSystem.elements[1].Blend_mode, 2);
    EXPECT_EQ(flare.LensFlareSystem.elements[3].Blend_mode, 2);

    COcclusionFrame screen;
    screen.viewportWidth = 1024;
    screen.viewportHeight = 768;
    screen.inverseWorldViewProjection = Matrix::IDENTITY;
    // Draws the changed element first and an untouched one second, so the second draw also shows
    // that blending 4 does not carry over.
    for (int32_t element : {2, 1})
    {
        // Emptied before each draw, so the single recorded object below belongs to this element.
        bench.capture.objects.clear();
        CLensFlareSystem::DrawElement(screen, 512.0f, 384.0f, 1, flare.LensFlareSystem.elements[element],
                                      1.0f);
        ASSERT_EQ(bench.capture.objects.size(), 1u) << element;
        EXPECT_EQ(bench.capture.objects[0].blendRow, element == 2 ? 4 : 2) << element;
    }
}
} // namespace lightschemastest
