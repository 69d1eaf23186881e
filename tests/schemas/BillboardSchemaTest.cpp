// The billboard lists: the entries of the billboard system with their kinds, names
// tables and the text of a fresh system; the stored block "bs_1" in list order; the
// billboard object's text with the embedded system's keys in place; every key reaching its
// member; the sync id that belongs to the object; the two flags of the container; an
// advanced shader inside an object's text; and all three kinds of object through a saved
// scene, in the editor and in game mode (from the scene's folder and from an archive).
#include "core/EngineMode.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardObjectSteps.h"
#include "effects/BillboardSystem.h"
#include "effects/BillboardSystemObject.h"
#include "effects/BillboardSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include "schemas/VariablesText.h"
#include "tests/files/ZipFixture.h"
#include "tests/scene/SceneFolderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace billboardschematest
{
using schematests::VariablesText;

// The lines of a text, each without its indent and without trailing blanks.
std::vector<std::string> Lines(const std::string& text)
{
    // std::getline drops the newline and reports no extra line after a final one, so the size of
    // the result is the number of lines the text writes. The tests below compare that size
    // exactly.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        // Only the blank character is trimmed; a tab would stay. A line of nothing but blanks has
        // no first character, and substr(npos) would throw, so it becomes an empty string instead.
        // "    Advanced_shader " comes out as "Advanced_shader", which means a check on the
        // trailing blank has to search the raw text.
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        lines.push_back(first == std::string::npos ? std::string() : line.substr(first, last - first + 1));
    }
    return lines;
}

// The key of a trimmed line: the text before its first blank.
std::string KeyOf(const std::string& line)
{
    // Without a blank, find returns npos and the whole line is the key, as for a trimmed
    // "Vertex_anim". A colon does not end a key: "Advanced_shader:Tint_3 0.5 0.25 2 1" has the key
    // "Advanced_shader:Tint_3".
    return line.substr(0, line.find(' '));
}

// The floats of a value such as "1 1 1 0.1".
std::vector<float> Numbers(const std::string& value)
{
    // Parsing lets "1 1 1 1" and "1.000000 1.000000 1.000000 1.000000" compare equal. Reading
    // stops at the first piece that is no number, and an empty value gives an empty vector.
    std::vector<float> numbers;
    std::istringstream in(value);
    float f = 0.0f;
    while (in >> f)
        numbers.push_back(f);
    return numbers;
}

// The value a line of the text gives a key; "<missing>" when no line holds the key.
std::string ValueOf(const std::string& text, const std::string& key)
{
    // The first line with the key wins, so in an object's text a base object's line would hide a
    // later one of the same name.
    for (const std::string& line : Lines(text))
    {
        // A key without a value gives an empty string, which callers can tell apart from
        // "<missing>". One blank is skipped after the key: "Size 3.5" gives "3.5".
        if (KeyOf(line) == key)
            return line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
    }
    return "<missing>";
}

// The object's text read from variable lines (with the "end-variables" line added).
void Read(CItem& item, const std::string& text)
{
    // A failed ASSERT leaves only this function. The calling test is marked as failed but runs on,
    // so its later checks may fail as well.
    ASSERT_TRUE(schematests::ReadVariablesText(item, text)) << text;
}

// A raw copy of the object's memory, pointers and padding included. It suits comparing one system
// with itself before and after a step; two separate systems with equal settings may still differ
// in these bytes.
std::vector<uint8_t> BytesOf(const CBillboardSystem& system)
{
    const auto* at = reinterpret_cast<const uint8_t*>(&system);
    return std::vector<uint8_t>(at, at + sizeof(CBillboardSystem));
}

// A shader with twenty variables: the root's alpha-test level, ten vectors, eight floats
// and one texture name.
class TwentyVariableShader : public CHardwareShader
{
public:
    // While this constructor runs, the virtual call resolves to this class's own
    // BuildPropertyList. A class derived from this one would have to call its override itself.
    explicit TwentyVariableShader(const char* name) : CHardwareShader(name) { BuildPropertyList(); }
    void BuildPropertyList() override
    {
        // The base list has to be built first, as it brings the root's one entry; 1 + 10 + 8 + 1
        // then makes the twenty that the shader test counts.
        CHardwareShader::BuildPropertyList();
        for (int32_t v = 0; v < ShaderParameterBlock::kVectors; ++v)
            AddVectorProperty(("Tint_" + std::to_string(v)).c_str(), v);
        // The number in a name is also the slot in the parameter block: "Weight_7" writes
        // floats[7], as "Tint_3" writes vectors[3]. The shader test relies on this match.
        for (int32_t f = 0; f < ShaderParameterBlock::kFloats; ++f)
            AddFloatProperty(("Weight_" + std::to_string(f)).c_str(), f);
        AddTextureProperty("Glow_map", 1);
    }
    // Nothing is loaded for this shader, so both questions are answered with a constant yes.
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
};

// Registered once with the manager, which keeps it from then on.
CHardwareShader* TwentyVariableShaderNamed(const char* name)
{
    // Looked up before registering, so that a second call in the same process returns the shader
    // already there. The pointer is borrowed: ownership went to the manager with the unique_ptr.
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false);
    if (shader == nullptr)
        shader = gHardwareShaderManager.Register(name, std::make_unique<TwentyVariableShader>(name));
    return shader;
}

class BillboardSchemaFixture : public ::testing::Test
{
protected:
    // Runs before each test, so the schemas are built again and again in one process. The tests
    // fetch their lists with GetClassPropertyList and rely on this having happened.
    void SetUp() override { BuildPropertySchemas(); }
};

// --- The billboard system's list ---------------------------------------------------------

struct SystemEntry
{
    // Compared as text with the descriptor's name; the position in the table stands for the
    // position in the list.
    const char* key;
    int32_t kind;
};

// Every entry in list order.
const SystemEntry kSystemEntries[] = {
    {"Shader", PROPERTY_GROUP},
    {"Advanced_shader", PROPERTY_SHADER},
    {"Billboard_properties", PROPERTY_GROUP},
    {"Texture_file", PROPERTY_TEXT},
    {"Reflection_texture_file", PROPERTY_TEXT},
    {"s_billboardsystem_blk1_begin", PROPERTY_INT},
    {"Face_camera", PROPERTY_ENUM},
    {"Two_sided", PROPERTY_FLAG},
    {"Color", PROPERTY_VECTOR},
    {"Tiles", PROPERTY_FLOAT},
    {"Size", PROPERTY_FLOAT},
    {"Aspect", PROPERTY_FLOAT},
    {"Offset", PROPERTY_FLOAT},
    {"Alpha_test", PROPERTY_FLAG},
    {"Alpha_write", PROPERTY_FLAG},
    {"Color_write", PROPERTY_FLAG},
    {"Alpha_test_level", PROPERTY_FLOAT},
    {"Fogged", PROPERTY_FLAG},
    {"Depth_test", PROPERTY_FLAG},
    {"Depth_write", PROPERTY_FLAG},
    {"Clamp_texture", PROPERTY_FLAG},
    {"Forced_sort_mode", PROPERTY_ENUM},
    {"Blend_function", PROPERTY_ENUM},
    {"Use_y_angle_only", PROPERTY_FLAG},
    {"Ignore_face_camera_in_nodes", PROPERTY_FLAG},
    {"Node_1_angle", PROPERTY_FLOAT},
    {"Node_1_color", PROPERTY_VECTOR},
    {"Node_2_angle", PROPERTY_FLOAT},
    {"Node_2_color", PROPERTY_VECTOR},
    {"Texture_center_U", PROPERTY_FLOAT},
    {"Texture_center_V", PROPERTY_FLOAT},
    {"Special_blend_mode", PROPERTY_FLAG},
    {"Cast_lightmap_shadow", PROPERTY_FLAG},
    {"Reflection_properties", PROPERTY_GROUP},
    {"Reflection_source_distance", PROPERTY_FLOAT},
    {"Reflection_rectangle_aspect", PROPERTY_FLOAT},
    {"Reflection_texture_size", PROPERTY_FLOAT},
    {"Reflection_texture_aspect", PROPERTY_FLOAT},
    {"Reflection_texture_Uofs", PROPERTY_FLOAT},
    {"Reflection_texture_Vofs", PROPERTY_FLOAT},
    {"Animation_properties", PROPERTY_GROUP},
    {"Flare_animation_mode", PROPERTY_ENUM},
    {"Flare_animation_square_fill", PROPERTY_FLOAT},
    {"Flare_animation_cycle_time", PROPERTY_FLOAT},
    {"Delay_time_after_cycle", PROPERTY_FLOAT},
    {"Delay_time_after_cycle_rnd", PROPERTY_FLOAT},
    {"Flare_animation_time_offset", PROPERTY_FLOAT},
    {"Flare_secondary_color", PROPERTY_VECTOR},
    {"Texture_U_drift", PROPERTY_FLOAT},
    {"Texture_V_drift", PROPERTY_FLOAT},
    {"Texture_U_repeat", PROPERTY_INT},
    {"Texture_V_repeat", PROPERTY_INT},
    {"Texture_animation_cycles", PROPERTY_FLOAT},
    {"Vertex_anim", PROPERTY_SEPARATOR},
    {"Vertex_Animation_X_Speed", PROPERTY_FLOAT},
    {"Vertex_Animation_X_Amplitude", PROPERTY_FLOAT},
    {"Vertex_Animation_Y_Speed", PROPERTY_FLOAT},
    {"Vertex_Animation_Y_Amplitude", PROPERTY_FLOAT},
    {"Vertex_Animation_Z_Speed", PROPERTY_FLOAT},
    {"Vertex_Animation_Z_Amplitude", PROPERTY_FLOAT},
    {"Distance_blend", PROPERTY_GROUP},
    {"Center_blend_start", PROPERTY_FLOAT},
    {"Center_blend_end", PROPERTY_FLOAT},
    {"Distance_blend_start", PROPERTY_FLOAT},
    {"Distance_blend_end", PROPERTY_FLOAT},
};
// A row lost or doubled in the table stops the build here, before the test could blame the list.
// An entry added to the system needs a row at its place and a new number here and in the tests
// that count.
static_assert(std::size(kSystemEntries) == 65);

TEST_F(BillboardSchemaFixture, TheSystemListHoldsItsSixtyFiveEntriesInOrderWithTheirKinds)
{
    // Lists are compared by address: there is one list for the class, and each system hands out
    // that same one.
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CBillboardSystem);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CItem));
    EXPECT_EQ(list->GetParent()->GetHead(), nullptr) << "the item list is empty";
    CBillboardSystem system;
    EXPECT_EQ(system.GetPropertyList(), list);

    // The row counter runs beside the list. The ASSERT inside the loop stops a list that is too
    // long before the table is read past its end; the comparison after the loop catches one that
    // is too short.
    size_t row = 0;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++row)
    {
        ASSERT_LT(row, std::size(kSystemEntries)) << "more entries than the table: " << d->GetName();
        EXPECT_STREQ(d->GetName(), kSystemEntries[row].key) << "entry " << row + 1;
        EXPECT_EQ(d->GetKind(), kSystemEntries[row].kind) << kSystemEntries[row].key;
    }
    EXPECT_EQ(row, std::size(kSystemEntries));

    // The shader reference sits on the embedded parameter package.
    void* base = &system;
    // The cast gives null both when the key is not found and when it is found with another
    // descriptor class, so the one ASSERT covers both.
    const auto* shader = dynamic_cast<const CShaderProperty*>(list->FindProperty("Advanced_shader", base));
    ASSERT_NE(shader, nullptr);
    constexpr int32_t kPackageAt = PROPERTY_OFFSET(CBillboardSystem, Advanced_shader);
    EXPECT_EQ(shader->GetOffset(), kPackageAt);
}

TEST_F(BillboardSchemaFixture, TheEnumKeysNameTheirValuesByTheirTables)
{
    // The names are listed in table order because a name's position is the number that the text
    // and the member hold. Two names swapped would change the meaning of stored files even with
    // the set of names unchanged.
    struct EnumCase
    {
        const char* key;
        std::vector<std::string> names;
    };
    const EnumCase cases[] = {
        {"Face_camera", {"None", "Rotate XYZ", "Rotate Y", "Rotate X", "Rotate Z", "Reflection"}},
        {"Forced_sort_mode",
         {"[default]", "sky", "opaque", "opaque2", "opaque shadow", "before_additive", "alpha",
          "after_additive"}},
        {"Blend_function",
         {"R_NONE", "R_ADD", "R_ADD_WITH_ALPHA", "R_MODULATE", "R_ALPHA", "R_INV_ALPHA", "R_SRC_ALPHA_ZERO",
          "R_MODULATE2", "R_MODULATE_ADD_SRC", "R_ONE_SRC_ALPHA"}},
        {"Flare_animation_mode",
         {"No animation", "Sine", "Random", "Square", "System 1", "System 2", "Const random 0",
          "Const random 1", "Const random 2", "Const random 3"}},
    };
    CBillboardSystem system;
    for (const EnumCase& c : cases)
    {
        void* base = &system;
        const auto* d =
            dynamic_cast<const CEnumProperty*>(system.GetPropertyList()->FindProperty(c.key, base));
        ASSERT_NE(d, nullptr) << c.key;
        std::vector<std::string> names;
        // The name table is an array of C strings closed by a null pointer. A descriptor without a
        // table gives an empty list here, which then fails the comparison instead of crashing.
        for (const char* const* n = d->GetNames(); n && *n; ++n)
            names.emplace_back(*n);
        EXPECT_EQ(names, c.names) << c.key;
    }

    // The keys store numbers: 4 is "R_ALPHA" in the table and in the billboard's blending.
    Read(system, "    Blend_function 4\n");
    // Read as a number and compared with the class constant too, so the table, the text and the
    // constant must agree on 4.
    EXPECT_EQ(system.Blend_function, 4);
    EXPECT_EQ(system.Blend_function, CBillboardSystem::kBlendAlpha);
    EXPECT_EQ(ValueOf(VariablesText(system), "Blend_function"), "4");
    // cases[2] is the Blend_function row, so a case added before it would break this line.
    EXPECT_STREQ(cases[2].names[4].c_str(), "R_ALPHA");

    // A number beyond the table is kept as read and written as that number.
    Read(system, "    Blend_function 12\n    Face_camera -2\n");
    // The Blend_function table has ten names, 0 to 9, and the Face_camera table six, 0 to 5.
    // Neither 12 nor -2 is clamped or reset on the way in or out.
    EXPECT_EQ(system.Blend_function, 12);
    EXPECT_EQ(system.Face_camera, -2);
    const std::string text = VariablesText(system);
    EXPECT_EQ(ValueOf(text, "Blend_function"), "12");
    EXPECT_EQ(ValueOf(text, "Face_camera"), "-2");
}

// The text of a fresh system, key by key, as its constructor leaves it. Vectors are
// compared by their numbers.
struct DefaultLine
{
    const char* key;
    // A blank inside the value marks a vector; ExpectFreshSystemLines picks its way of comparing
    // by that, so a single value must be written here without one.
    const char* value;
};
// 59 rows in the order of the text: the 65 list entries without the five group headers and the
// marker, which write no line. The separator Vertex_anim does write one, with an empty value.
const DefaultLine kFreshSystemLines[] = {
    {"Advanced_shader", ""},
    {"Texture_file", ""},
    {"Reflection_texture_file", ""},
    {"Face_camera", "1"},
    {"Two_sided", "0"},
    {"Color", "1 1 1 1"},
    {"Tiles", "1.000000"},
    {"Size", "10.000000"},
    {"Aspect", "1.000000"},
    {"Offset", "0.000000"},
    {"Alpha_test", "1"},
    {"Alpha_write", "0"},
    {"Color_write", "1"},
    {"Alpha_test_level", "0.010000"},
    {"Fogged", "1"},
    {"Depth_test", "1"},
    {"Depth_write", "0"},
    {"Clamp_texture", "1"},
    {"Forced_sort_mode", "0"},
    {"Blend_function", "2"},
    {"Use_y_angle_only", "0"},
    {"Ignore_face_camera_in_nodes", "0"},
    {"Node_1_angle", "90.000000"},
    {"Node_1_color", "1 1 1 1"},
    {"Node_2_angle", "90.000000"},
    {"Node_2_color", "1 1 1 0"},
    {"Texture_center_U", "0.500000"},
    {"Texture_center_V", "0.500000"},
    {"Special_blend_mode", "0"},
    {"Cast_lightmap_shadow", "0"},
    {"Reflection_source_distance", "5.000000"},
    {"Reflection_rectangle_aspect", "1.000000"},
    {"Reflection_texture_size", "1.000000"},
    {"Reflection_texture_aspect", "1.000000"},
    {"Reflection_texture_Uofs", "0.000000"},
    {"Reflection_texture_Vofs", "0.000000"},
    {"Flare_animation_mode", "0"},
    {"Flare_animation_square_fill", "0.500000"},
    {"Flare_animation_cycle_time", "1.000000"},
    {"Delay_time_after_cycle", "0.000000"},
    {"Delay_time_after_cycle_rnd", "0.000000"},
    {"Flare_animation_time_offset", "0.000000"},
    {"Flare_secondary_color", "1 1 1 0.1"},
    {"Texture_U_drift", "0.000000"},
    {"Texture_V_drift", "0.000000"},
    {"Texture_U_repeat", "0"},
    {"Texture_V_repeat", "0"},
    {"Texture_animation_cycles", "0.000000"},
    {"Vertex_anim", ""},
    {"Vertex_Animation_X_Speed", "0.000000"},
    {"Vertex_Animation_X_Amplitude", "0.000000"},
    {"Vertex_Animation_Y_Speed", "0.000000"},
    {"Vertex_Animation_Y_Amplitude", "0.000000"},
    {"Vertex_Animation_Z_Speed", "0.000000"},
    {"Vertex_Animation_Z_Amplitude", "0.000000"},
    {"Center_blend_start", "0.000000"},
    {"Center_blend_end", "0.000000"},
    {"Distance_blend_start", "0.000000"},
    {"Distance_blend_end", "0.000000"},
};

void ExpectFreshSystemLines(const std::vector<std::string>& lines, size_t from)
{
    // Keeps the loop from reading past the lines. It does not check that the text ends after the
    // block, because an object's text goes on; callers compare the full line count themselves.
    ASSERT_GE(lines.size(), from + std::size(kFreshSystemLines));
    for (size_t i = 0; i < std::size(kFreshSystemLines); ++i)
    {
        const DefaultLine& expected = kFreshSystemLines[i];
        const std::string& line = lines[from + i];
        // The key is asserted because one missing or extra line shifts the ones after it, and
        // going on would only repeat the same failure. A wrong value shifts nothing, so it is
        // merely expected and the loop continues.
        ASSERT_EQ(KeyOf(line), expected.key) << "line " << i;
        // For "Face_camera 1" the key has 11 characters, so the value starts at 12. A line holding
        // only its key gives an empty value instead of a substr past its end.
        const std::string value = line.size() > KeyOf(line).size() ? line.substr(KeyOf(line).size() + 1) : "";
        // Vectors are compared as floats because the table gives "1 1 1 0.1" without fixing how
        // many decimals the text uses. Single values must match character for character, as in
        // "10.000000".
        if (std::strchr(expected.value, ' '))
            EXPECT_EQ(Numbers(value), Numbers(expected.value)) << expected.key << ": " << value;
        else
            EXPECT_EQ(value, expected.value) << expected.key;
    }
}

TEST_F(BillboardSchemaFixture, AFreshSystemWritesItsDefaultsWithoutHeadersOrMarker)
{
    CBillboardSystem system;
    const std::string text = VariablesText(system);
    const std::vector<std::string> lines = Lines(text);
    // The exact count shows that nothing follows the last default, which the helper alone would
    // let pass.
    ASSERT_EQ(lines.size(), std::size(kFreshSystemLines)) << text;
    ExpectFreshSystemLines(lines, 0);

    // The lines the billboard files are checked by, written exactly.
    EXPECT_NE(text.find("    Advanced_shader \n"), std::string::npos) << "an empty shader value";
    // The search runs on the raw text, since Lines would have cut off the very blank that is
    // checked here.
    EXPECT_NE(text.find("    Vertex_anim \n"), std::string::npos) << "the name header holds only its name";
    EXPECT_NE(text.find("    Face_camera 1\n"), std::string::npos);
    EXPECT_NE(text.find("    Blend_function 2\n"), std::string::npos);
    const std::vector<float> secondary = Numbers(ValueOf(text, "Flare_secondary_color"));
    EXPECT_EQ(secondary, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.1f}));
    // ValueOf compares whole keys, so "Shader" is not mistaken for "Advanced_shader".
    for (const char* absent :
         {"Shader", "Billboard_properties", "s_billboardsystem_blk1_begin", "Reflection_properties",
          "Animation_properties", "Distance_blend", "Advanced_shader:"})
        EXPECT_EQ(ValueOf(text, absent), "<missing>") << absent;
    EXPECT_EQ(system.Advanced_shader.GetShader(), nullptr) << "a new system has no shader";
}

// --- Every key to its member ----------------------------------------------------------------

struct FloatMember
{
    const char* key;
    // A pointer to member, applied with .* to whichever system is at hand. The same table row thus
    // reads the fresh system, the embedded one and the key's text line.
    float CBillboardSystem::*member;
};
struct IntMember
{
    const char* key;
    // Flags, enums and plain ints share this one table because the class stores them as int32_t
    // alike; what sets them apart is the kind in their descriptor.
    int32_t CBillboardSystem::*member;
};
struct VectorMember
{
    const char* key;
    Vector CBillboardSystem::*member;
};

// clang-format off
#define BILLBOARD_MEMBER(name) {#name, &CBillboardSystem::name}
// clang-format on
const FloatMember kFloatMembers[] = {
    BILLBOARD_MEMBER(Tiles),
    BILLBOARD_MEMBER(Size),
    BILLBOARD_MEMBER(Aspect),
    BILLBOARD_MEMBER(Offset),
    BILLBOARD_MEMBER(Alpha_test_level),
    BILLBOARD_MEMBER(Node_1_angle),
    BILLBOARD_MEMBER(Node_2_angle),
    BILLBOARD_MEMBER(Texture_center_U),
    BILLBOARD_MEMBER(Texture_center_V),
    BILLBOARD_MEMBER(Reflection_source_distance),
    BILLBOARD_MEMBER(Reflection_rectangle_aspect),
    BILLBOARD_MEMBER(Reflection_texture_size),
    BILLBOARD_MEMBER(Reflection_texture_aspect),
    BILLBOARD_MEMBER(Reflection_texture_Uofs),
    BILLBOARD_MEMBER(Reflection_texture_Vofs),
    BILLBOARD_MEMBER(Flare_animation_square_fill),
    BILLBOARD_MEMBER(Flare_animation_cycle_time),
    BILLBOARD_MEMBER(Delay_time_after_cycle),
    BILLBOARD_MEMBER(Delay_time_after_cycle_rnd),
    BILLBOARD_MEMBER(Flare_animation_time_offset),
    BILLBOARD_MEMBER(Texture_U_drift),
    BILLBOARD_MEMBER(Texture_V_drift),
    BILLBOARD_MEMBER(Texture_animation_cycles),
    BILLBOARD_MEMBER(Vertex_Animation_X_Speed),
    BILLBOARD_MEMBER(Vertex_Animation_X_Amplitude),
    BILLBOARD_MEMBER(Vertex_Animation_Y_Speed),
    BILLBOARD_MEMBER(Vertex_Animation_Y_Amplitude),
    BILLBOARD_MEMBER(Vertex_Animation_Z_Speed),
    BILLBOARD_MEMBER(Vertex_Animation_Z_Amplitude),
    BILLBOARD_MEMBER(Center_blend_start),
    BILLBOARD_MEMBER(Center_blend_end),
    BILLBOARD_MEMBER(Distance_blend_start),
    BILLBOARD_MEMBER(Distance_blend_end),
};
// Flags, enums and ints; each value is one a flag can hold or a number in the enum's table.
const IntMember kIntMembers[] = {
    BILLBOARD_MEMBER(Face_camera),
    BILLBOARD_MEMBER(Two_sided),
    BILLBOARD_MEMBER(Alpha_test),
    BILLBOARD_MEMBER(Alpha_write),
    BILLBOARD_MEMBER(Color_write),
    BILLBOARD_MEMBER(Fogged),
    BILLBOARD_MEMBER(Depth_test),
    BILLBOARD_MEMBER(Depth_write),
    BILLBOARD_MEMBER(Clamp_texture),
    BILLBOARD_MEMBER(Forced_sort_mode),
    BILLBOARD_MEMBER(Blend_function),
    BILLBOARD_MEMBER(Use_y_angle_only),
    BILLBOARD_MEMBER(Ignore_face_camera_in_nodes),
    BILLBOARD_MEMBER(Special_blend_mode),
    BILLBOARD_MEMBER(Cast_lightmap_shadow),
    BILLBOARD_MEMBER(Flare_animation_mode),
    BILLBOARD_MEMBER(Texture_U_repeat),
    BILLBOARD_MEMBER(Texture_V_repeat),
};
// With these four, the tables hold 33 floats, 18 ints and 4 vectors, 55 in all. The shader and the
// two texture names bring that to 58, the 59 default lines less Vertex_anim. A new member without
// a row here fails that sum in the test below.
const VectorMember kVectorMembers[] = {
    BILLBOARD_MEMBER(Color),
    BILLBOARD_MEMBER(Node_1_color),
    BILLBOARD_MEMBER(Node_2_color),
    BILLBOARD_MEMBER(Flare_secondary_color),
};
#undef BILLBOARD_MEMBER

// A value for the n-th int key that differs from the fresh system's: flags flip, enums
// take another number of their table, plain ints count up from 40.
int32_t DistinctInt(const CPropertyDescriptor* d, int32_t fresh, int32_t n)
{
    // A flag is given only 0 or 1, so the one value that differs is the opposite.
    if (d->GetKind() == PROPERTY_FLAG)
        return fresh == 0 ? 1 : 0;
    if (d->GetKind() == PROPERTY_ENUM)
    {
        // Counts the names up to the closing null pointer. The formula below needs at least two
        // names, since it divides by count - 1.
        int32_t count = 0;
        for (const char* const* name = static_cast<const CEnumProperty*>(d)->GetNames(); *name; ++name)
            ++count;
        // The step added to fresh lies between 1 and count - 1, so the result never lands on fresh
        // again, provided fresh is itself a number of the table. For Blend_function, fresh is 2,
        // count 10 and n 43: 43 % 9 is 7, and (2 + 1 + 7) % 10 gives 0.
        return (fresh + 1 + n % (count - 1)) % count;
    }
    // n is never negative, so this is at least 40 and cannot meet the fresh 0 of the two repeat
    // counts, which receive 89 and 90.
    return 40 + n;
}

TEST_F(BillboardSchemaFixture, EveryKeyOfABillboardObjectReachesItsMemberInTheEmbeddedSystem)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CBillboardSystem);
    // Left untouched as the reference: DistinctInt picks values away from it, and the checks after
    // reading compare against it.
    const CBillboardSystem fresh;
    // The text starts with a key of the object itself and then three keys of the system that the
    // tables cannot hold: the shader reference, left empty, and the two texture names.
    std::string text = "    Align_marker 1\n    Advanced_shader \n"
                       "    Texture_file glow_07.tga\n    Reflection_texture_file mirror_11.tga\n";
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<Vector> vectors;
    // One counter runs through the three tables: 0 to 32 for the floats, 33 to 50 for the ints, 51
    // to 54 for the vectors. A float that lands in another float's member therefore shows up as a
    // wrong number.
    int32_t n = 0;
    for (const FloatMember& m : kFloatMembers)
    {
        // Tiles gets 0.25, Size 1.25, and so on up to 32.25. Quarters are exact in a float and fit
        // the six decimals of std::to_string, so nothing is lost on the way through the text.
        floats.push_back(0.25f + float(n++));
        text += "    " + std::string(m.key) + " " + std::to_string(floats.back()) + "\n";
    }
    for (const IntMember& m : kIntMembers)
    {
        void* base = nullptr;
        // The descriptor is needed for its kind, which decides how DistinctInt chooses the value.
        const CPropertyDescriptor* d = list->FindProperty(m.key, base);
        ASSERT_NE(d, nullptr) << m.key;
        ints.push_back(DistinctInt(d, fresh.*m.member, n++));
        text += "    " + std::string(m.key) + " " + std::to_string(ints.back()) + "\n";
    }
    for (const VectorMember& m : kVectorMembers)
    {
        const float f = float(n++);
        // The four components differ from each other, so a swapped pair would show: for Color,
        // with f = 51, they are 51.5, 51.25, -51 and 6.375.
        vectors.emplace_back(f + 0.5f, f + 0.25f, -f, 0.125f * f);
        const Vector& v = vectors.back();
        text += "    " + std::string(m.key) + " " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
                std::to_string(v.z) + " " + std::to_string(v.w) + "\n";
    }
    // A key of the object, placed after the system's keys, so the reader has to get back from the
    // embedded system's list to the object's own.
    text += "    Flare_animation_sync_id 77\n";
    // Every key of the system's list that has a member is in the text once: the tables,
    // the shader and the two texture names.
    EXPECT_EQ(std::size(kFloatMembers) + std::size(kIntMembers) + std::size(kVectorMembers) + 3,
              std::size(kFreshSystemLines) - 1 /* Vertex_anim */);

    CBillboardObject object;
    Read(object, text);
    // A reference, not a copy: the checks look at the system inside the object that was read.
    const CBillboardSystem& system = object.billboardSystem;
    for (size_t i = 0; i < std::size(kFloatMembers); ++i)
        EXPECT_FLOAT_EQ(system.*kFloatMembers[i].member, floats[i]) << kFloatMembers[i].key;
    for (size_t i = 0; i < std::size(kIntMembers); ++i)
    {
        EXPECT_EQ(system.*kIntMembers[i].member, ints[i]) << kIntMembers[i].key;
        // Guards the test itself: if the chosen number equalled the default, a key that was
        // ignored on reading would pass the line above.
        EXPECT_NE(system.*kIntMembers[i].member, fresh.*kIntMembers[i].member) << kIntMembers[i].key;
    }
    for (size_t i = 0; i < std::size(kVectorMembers); ++i)
    {
        const Vector& v = system.*kVectorMembers[i].member;
        // Both sides take the same way through text, so they are compared to six decimals.
        EXPECT_EQ(Numbers(std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + " " +
                          std::to_string(v.w)),
                  Numbers(std::to_string(vectors[i].x) + " " + std::to_string(vectors[i].y) + " " +
                          std::to_string(vectors[i].z) + " " + std::to_string(vectors[i].w)))
            << kVectorMembers[i].key;
    }
    EXPECT_STREQ(system.Texture_file, "glow_07.tga");
    EXPECT_STREQ(system.Reflection_texture_file, "mirror_11.tga");
    EXPECT_EQ(object.Align_marker, 1);
    EXPECT_EQ(object.Flare_animation_sync_id, 77);
    // The text above never names the marker, and reading the entries on both sides of it has left
    // it at 0.
    EXPECT_EQ(system.s_billboardsystem_blk1_begin, 0) << "the marker is no key";

    // Written again, through the embedded system alone, the same values come out.
    const std::string again = VariablesText(system);
    // Compared as strings: std::to_string and the list both write a float with six decimals, so
    // 1.25 is "1.250000" on either side.
    for (const FloatMember& m : kFloatMembers)
        EXPECT_EQ(ValueOf(again, m.key), ValueOf(text, m.key)) << m.key;
    for (const IntMember& m : kIntMembers)
        EXPECT_EQ(ValueOf(again, m.key), ValueOf(text, m.key)) << m.key;
}

// --- The stored block -------------------------------------------------------------------------

// The payload of the first chunk of a chunk file that has the tag (empty when none has).
std::vector<uint8_t> FirstChunk(const std::vector<uint8_t>& bytes, const char* tag)
{
    // The file is read as a row of chunks, each with a four-byte tag, a four-byte size and then
    // the payload. With a size of 16 at offset 0, the payload covers bytes 8 to 23 and the next
    // chunk begins at 24. Chunks nested inside a payload are not searched.
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // A chunk whose stated size runs past the end of the file is not returned; the step below
        // then leaves the file and the loop ends with the empty result.
        if (std::memcmp(bytes.data() + at, tag, 4) == 0 && at + 8 + size <= bytes.size())
            return std::vector<uint8_t>(bytes.begin() + long(at + 8), bytes.begin() + long(at + 8 + size));
        at += 8 + size;
    }
    return {};
}

TEST_F(BillboardSchemaFixture, TheStoredBlockHoldsTheMarkerAndTheListsVariablesInListOrder)
{
    // Distinct values through the list, so that a field stored out of its list place shows.
    CBillboardSystem system;
    std::string text;
    // As in the test above, one counter serves the three tables: floats run from 1.5 to 33.5, ints
    // are written as 233 to 250, and the vectors start at f = 51.
    int32_t n = 0;
    for (const FloatMember& m : kFloatMembers)
        text += "    " + std::string(m.key) + " " + std::to_string(1.5f + float(n++)) + "\n";
    for (const IntMember& m : kIntMembers)
        text += "    " + std::string(m.key) + " " + std::to_string(200 + n++) + "\n";
    for (const VectorMember& m : kVectorMembers)
    {
        const float f = float(n++);
        text += "    " + std::string(m.key) + " " + std::to_string(f) + " " + std::to_string(f + 0.5f) + " " +
                std::to_string(-f) + " " + std::to_string(f * 0.25f) + "\n";
    }
    Read(system, text);
    // Set directly, after reading, because no text line reaches the marker. A value other than its
    // usual 0 shows that the member's own bytes are stored.
    system.s_billboardsystem_blk1_begin = 0x5A5A5A5A;

    std::vector<uint8_t> file;
    ChunkSaver saver;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, file));
    system.SerializeWith(saver);
    // The bytes are examined only after the saver has been closed successfully.
    ASSERT_TRUE(saver.Close());
    const std::vector<uint8_t> block = FirstChunk(file, "bs_1");
    // Also the guard for the later reads: an empty result from FirstChunk, when the tag is not
    // found, stops here.
    ASSERT_EQ(block.size(), size_t(CBillboardSystem::kBlockSize));

    // From the marker on, every entry that takes room follows the one before it in the
    // block, packed, as its bytes lie in the member (the block is little-endian, as the
    // machines the engine runs on are).
    const auto* memory = reinterpret_cast<const uint8_t*>(&system);
    // Skips to the marker, where the block begins. The entries before it, the shader reference and
    // the texture names among them, take no part in this comparison.
    const CPropertyDescriptor* d = GetClassPropertyList(SchemaClass::CBillboardSystem)->GetHead();
    while (d && std::strcmp(d->GetName(), "s_billboardsystem_blk1_begin") != 0)
        d = d->GetNext();
    ASSERT_NE(d, nullptr);
    size_t at = 0;
    int32_t stored = 0;
    for (; d; d = d->GetNext())
    {
        // Headers occupy no memory and report size 0. Skipping them keeps them from counting as
        // stored while the walk goes on in list order.
        const size_t size = size_t(d->GetSize());
        if (size == 0)
            continue;
        ASSERT_LE(at + size, block.size()) << d->GetName();
        // Two positions are in play: "at" counts packed bytes in the block, while the descriptor's
        // offset points into the object. Moving a list entry changes the first, moving a member
        // changes the second, and the bytes have to agree either way.
        EXPECT_EQ(std::memcmp(block.data() + at, memory + d->GetOffset(), size), 0)
            << d->GetName() << " at byte " << at;
        at += size;
        ++stored;
    }
    // The 55 are the 33 floats, 18 ints and 4 vectors of the tables above; the four headers after
    // the marker are not counted.
    EXPECT_EQ(stored, 1 + 55) << "the marker and entries 7 to 65 without their headers";
    // The marker takes 4 bytes, the floats 132, the ints 72 and the vectors 64, together 272. A
    // stored variable added to the list moves this number and the position read below.
    EXPECT_EQ(at, size_t(272)) << "the run-time state follows the variables";
    int32_t sync = 0;
    // The sync slot lies 56 bytes into the run-time state, so at bytes 328 to 331 of the block. It
    // is copied out because a byte buffer promises no alignment for an int.
    std::memcpy(&sync, block.data() + at + 56, 4);
    EXPECT_EQ(sync, system.syncSlot);
}

// --- The billboard object ---------------------------------------------------------------------

TEST_F(BillboardSchemaFixture, TheObjectListPlacesTheSyncIdAfterTheWholeEmbeddedSystem)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CBillboardObject);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CBaseObject));
    // The object's list is walked by hand: a flag, the block and the sync id, with nothing after.
    // Each link is asserted before the next one is followed.
    const CPropertyDescriptor* align = list->GetHead();
    ASSERT_NE(align, nullptr);
    const CPropertyDescriptor* block = align->GetNext();
    ASSERT_NE(block, nullptr);
    const CPropertyDescriptor* sync = block->GetNext();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->GetNext(), nullptr);
    EXPECT_STREQ(align->GetName(), "Align_marker");
    EXPECT_EQ(align->GetKind(), PROPERTY_FLAG);
    EXPECT_STREQ(block->GetName(), "billboardSystem");
    ASSERT_EQ(block->GetKind(), PROPERTY_BLOCK);
    // The block refers to the system class's own list and not to a copy, so an entry added there
    // turns up in the object's text as well.
    EXPECT_EQ(static_cast<const CBlockProperty*>(block)->GetNestedList(),
              GetClassPropertyList(SchemaClass::CBillboardSystem));
    constexpr int32_t kSystemAt = PROPERTY_OFFSET(CBillboardObject, billboardSystem);
    constexpr int32_t kSyncAt = PROPERTY_OFFSET(CBillboardObject, Flare_animation_sync_id);
    EXPECT_EQ(block->GetOffset(), kSystemAt);
    EXPECT_STREQ(sync->GetName(), "Flare_animation_sync_id");
    EXPECT_EQ(sync->GetKind(), PROPERTY_INT);
    EXPECT_EQ(sync->GetOffset(), kSyncAt);
    // The sync id starts at or beyond the end of the embedded system, so writing it cannot touch
    // the system's own sync slot.
    EXPECT_GE(sync->GetOffset(), block->GetOffset() + int32_t(sizeof(CBillboardSystem)));

    const CBillboardObject object;
    EXPECT_EQ(object.Flare_animation_sync_id, -1);
    EXPECT_EQ(object.GetPropertyList(), list);
}

TEST_F(BillboardSchemaFixture, AnObjectsTextHoldsTheSystemsKeysInPlaceWithoutPrefixNameOrSeparators)
{
    CBillboardObject object;
    const std::string text = VariablesText(object);
    const std::vector<std::string> lines = Lines(text);

    // The base object's own lines come first, as that list writes them.
    char* buffer = nullptr;
    // open_memstream fills in buffer and size only when the stream is flushed or closed, so
    // neither may be used before the fclose below.
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    GetClassPropertyList(SchemaClass::CBaseObject)->WriteVariablesToStream(&object, stream);
    std::fclose(stream);
    // Copied with its explicit length, after which the malloc'ed buffer is the caller's to free.
    const std::string baseText(buffer, size);
    std::free(buffer);
    ASSERT_FALSE(baseText.empty());
    // Only the start is compared here; baseLines then marks where the object's own lines begin.
    ASSERT_EQ(text.compare(0, baseText.size(), baseText), 0) << text;
    const size_t baseLines = Lines(baseText).size();

    // After the base lines come Align_marker, the 59 system lines and the sync id. The exact count
    // leaves no room for a header line around the embedded block.
    ASSERT_EQ(lines.size(), baseLines + 1 + std::size(kFreshSystemLines) + 1) << text;
    EXPECT_EQ(lines[baseLines], "Align_marker 0");
    ExpectFreshSystemLines(lines, baseLines + 1);
    EXPECT_EQ(lines.back(), "Flare_animation_sync_id -1");

    // The embedded part is exactly what the system writes alone, no key prefixed, no
    // "Name" or "a" line of its own.
    std::string systemPart;
    // Stops one short of the end, because the last line is the sync id and not part of the system.
    for (size_t i = baseLines + 1; i + 1 < lines.size(); ++i)
        systemPart += lines[i] + "\n";
    std::string alone;
    // Passed through Lines as well, so that both sides have lost their indent and trailing blanks
    // in the same way.
    for (const std::string& line : Lines(VariablesText(object.billboardSystem)))
        alone += line + "\n";
    EXPECT_EQ(systemPart, alone);
    // Starts at the object's own first line; the base object's lines are left out of this check.
    for (size_t i = baseLines; i < lines.size(); ++i)
    {
        EXPECT_NE(KeyOf(lines[i]), "Name") << i;
        EXPECT_NE(KeyOf(lines[i]), "a") << i;
        EXPECT_EQ(lines[i].find("billboardSystem"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Vertex_anim"), 1);
}

TEST_F(BillboardSchemaFixture, ASizeLineReachesTheEmbeddedSystem)
{
    // The base object's lists hold no key of the system's ("Size" among them): each such
    // line falls through to the nested block instead of landing in the base object.
    const CPropertyList* baseList = GetClassPropertyList(SchemaClass::CBaseObject);
    // The walk includes the headers and the marker, so a key added to either list that repeats a
    // name from the other fails here.
    for (const CPropertyDescriptor* d = GetClassPropertyList(SchemaClass::CBillboardSystem)->GetHead(); d;
         d = d->GetNext())
    {
        void* base = nullptr;
        EXPECT_EQ(baseList->FindProperty(d->GetName(), base), nullptr) << d->GetName();
    }
    CBillboardObject object;
    // Both keys belong to the embedded system, yet they are read through the object without any
    // prefix.
    Read(object, "    Size 3.5\n    Blend_function 4\n");
    EXPECT_FLOAT_EQ(object.billboardSystem.Size, 3.5f);
    EXPECT_EQ(object.billboardSystem.Blend_function, CBillboardSystem::kBlendAlpha);
    CVector3 scale;
    object.GetScale(scale);
    EXPECT_FLOAT_EQ(scale.x, 3.5f) << "the billboard's size is the object's scale";
}

TEST_F(BillboardSchemaFixture, TheSyncIdLineSetsTheObjectsIdAndNoByteOfTheSystem)
{
    CBillboardObject object;
    // Moves the system away from its default size of 10, so a read that reset it to a fresh state
    // would change the bytes compared below.
    object.billboardSystem.Size = 4.0f;
    const std::vector<uint8_t> before = BytesOf(object.billboardSystem);
    Read(object, "    Flare_animation_sync_id 3\n");
    EXPECT_EQ(object.Flare_animation_sync_id, 3);
    EXPECT_EQ(BytesOf(object.billboardSystem), before);
    // The id from the text and the system's slot are separate values; reading sets the first and
    // leaves the second at -1 until the game starts.
    EXPECT_EQ(object.billboardSystem.syncSlot, -1);
}

TEST_F(BillboardSchemaFixture, AtGameStartTheObjectHandsItsSyncIdToTheSystem)
{
    // The test works with an object manager of its own. The global pointer is kept here and put
    // back at the end, so that later tests find it as it was.
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    CBillboardObject object;
    Read(object, "    Flare_animation_sync_id 3\n");
    ASSERT_EQ(object.billboardSystem.syncSlot, -1);
    // First a call with phase 0, which must leave the slot alone; the same call with the
    // preparation phase then copies the 3 over.
    object.GameStart(CGameTime(2.0), 0, false);
    EXPECT_EQ(object.billboardSystem.syncSlot, -1) << "only the preparation phase hands it over";
    object.GameStart(CGameTime(2.0), billboardobjectsteps::kPreparationPhase, false);
    EXPECT_EQ(object.billboardSystem.syncSlot, 3);
    // The order matters: the object is stopped while the manager still exists, the manager is
    // destroyed next, and only then is the global restored, so nothing its destructor does to that
    // pointer can last.
    object.GameStop();
    manager.reset();
    gObjectManager = saved;
}

// --- Round trips ------------------------------------------------------------------------------

TEST_F(BillboardSchemaFixture, TheSystemObjectAndContainerListsRoundTrip)
{
    CBillboardSystem system;
    Read(system, "    Size 2.5\n    Color 0.25 0.5 0.75 1\n    Texture_file fire.tga\n    Face_camera 2\n"
                 "    Texture_U_repeat 5\n    Vertex_Animation_Z_Amplitude 1.5\n");
    // The pattern of this test is text to object, object to text, and that text into a second
    // object. Equal texts at the end cover each key that writes a line, including those the first
    // text did not name.
    const std::string systemText = VariablesText(system);
    CBillboardSystem systemCopy;
    Read(systemCopy, systemText);
    EXPECT_EQ(VariablesText(systemCopy), systemText);
    // Equal texts alone would also come from a key ignored both times, so one of the values read
    // is checked in the member itself.
    EXPECT_FLOAT_EQ(systemCopy.Vertex_Animation_Z_Amplitude, 1.5f);

    CBillboardObject object;
    Read(object, "    Align_marker 1\n    Size 6\n    Forced_sort_mode 7\n    Flare_animation_sync_id 5\n");
    const std::string objectText = VariablesText(object);
    CBillboardObject objectCopy;
    Read(objectCopy, objectText);
    EXPECT_EQ(VariablesText(objectCopy), objectText);
    EXPECT_EQ(objectCopy.Align_marker, 1);
    // 7 is the last number of that table, "after_additive".
    EXPECT_EQ(objectCopy.billboardSystem.Forced_sort_mode, 7);
    EXPECT_EQ(objectCopy.Flare_animation_sync_id, 5);

    const CPropertyList* containerList = GetClassPropertyList(SchemaClass::CBillboardContainerObject);
    ASSERT_NE(containerList, nullptr);
    EXPECT_EQ(containerList->GetParent(), GetClassPropertyList(SchemaClass::CBaseObject));
    std::vector<std::string> keys;
    for (const CPropertyDescriptor* d = containerList->GetHead(); d; d = d->GetNext())
    {
        // Names are gathered and compared as one list, so an extra flag or a changed order fails
        // too.
        keys.emplace_back(d->GetName());
        EXPECT_EQ(d->GetKind(), PROPERTY_FLAG) << d->GetName();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Animated", "Special_blend_mode"}));
    CBillboardContainerObject container;
    const std::string freshText = VariablesText(container);
    EXPECT_EQ(ValueOf(freshText, "Animated"), "0");
    EXPECT_EQ(ValueOf(freshText, "Special_blend_mode"), "0");
    Read(container, "    Animated 1\n    Special_blend_mode 1\n");
    EXPECT_EQ(container.Animated, 1);
    // The container's own flag. The system's list has a key of the same name, but a container has
    // its list to itself and the base object's.
    EXPECT_EQ(container.Special_blend_mode, 1);
    const std::string containerText = VariablesText(container);
    CBillboardContainerObject containerCopy;
    Read(containerCopy, containerText);
    EXPECT_EQ(VariablesText(containerCopy), containerText);
    EXPECT_EQ(containerCopy.Animated, 1);
    EXPECT_EQ(containerCopy.Special_blend_mode, 1);
}

TEST_F(BillboardSchemaFixture, AnAdvancedShaderInsideAnObjectsTextCarriesItsVariables)
{
    // Registered before the text below names it, since the text refers to the shader by name only.
    CHardwareShader* shader = TwentyVariableShaderNamed("BillboardSchemaTwenty");
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetPropertyList()->GetCount(), 20);

    CBillboardObject object;
    Read(object, "    Advanced_shader BillboardSchemaTwenty\n    Advanced_shader:Tint_3 0.5 0.25 2 1\n"
                 "    Advanced_shader:Weight_7 4.5\n    Size 8\n");
    ASSERT_EQ(object.billboardSystem.Advanced_shader.GetShader(), shader);
    const ShaderParameterBlock& block = object.billboardSystem.Advanced_shader.GetParameters();
    // Tint_3 was read as 0.5 0.25 2 1, so index 2 of vector 3 holds the 2.
    EXPECT_FLOAT_EQ(block.vectors[3][2], 2.0f);
    EXPECT_FLOAT_EQ(block.floats[7], 4.5f);

    // The shader's lines follow its line, inside the embedded part, before the texture.
    const std::vector<std::string> lines = Lines(VariablesText(object));
    const auto at = std::find(lines.begin(), lines.end(), "Advanced_shader BillboardSchemaTwenty");
    ASSERT_NE(at, lines.end());
    int32_t prefixed = 0;
    // rfind with position 0 tests whether the line starts with the prefix. Counting ends at the
    // first line that does not, so the shader's lines have to stand together.
    for (auto line = at + 1; line != lines.end() && line->rfind("Advanced_shader:", 0) == 0; ++line)
        ++prefixed;
    // The text set just two of the variables, but the twenty are written out in full.
    EXPECT_EQ(prefixed, 20);
    // The shader line and its 20 variables take up 21 lines, so the iterator at + 21 must still
    // lie inside the text before it is followed.
    ASSERT_LT(size_t(at - lines.begin()) + 21, lines.size());
    EXPECT_EQ(KeyOf(*(at + 21)), "Texture_file");

    CBillboardObject copy;
    std::string text;
    // Lines has taken the indent off, so the four blanks are put back to give the form the other
    // texts are read in.
    for (const std::string& line : lines)
        text += "    " + line + "\n";
    Read(copy, text);
    EXPECT_TRUE(copy.billboardSystem.Advanced_shader.Equals(object.billboardSystem.Advanced_shader));
    EXPECT_FLOAT_EQ(copy.billboardSystem.Size, 8.0f);
}

} // namespace billboardschematest

// --- Scenes -----------------------------------------------------------------------------------

class BillboardSceneFixture : public SceneFolderFixture
{
protected:
    void TearDown() override
    {
        // The mode is a global that the scene test changes. It is restored here because TearDown
        // also runs when an ASSERT has ended the test early.
        gEngineMode = m_savedMode;
        SceneFolderFixture::TearDown();
    }

    template <typename T> T* MakeOf(uint32_t type, const char* templateName, const char* name)
    {
        CBaseTemplate* objectTemplate = m_templates->CreateTemplate(type, templateName, nullptr);
        if (objectTemplate == nullptr)
            return nullptr;
        // Null comes back in two cases, when the template cannot be created and when the object is
        // not a T, so callers assert on the result before using it.
        return dynamic_cast<T*>(Make(objectTemplate, nullptr, name, 1.0f));
    }

    // Fills a scene with one billboard object, one billboard-system object and one
    // container, each with values of its own.
    void FillScene()
    {
        auto* billboard = MakeOf<CBillboardObject>(TYPE_BILLBOARD, "Billboard", "Glow");
        ASSERT_NE(billboard, nullptr);
        // The values are chosen away from the fresh ones, which are 0 for the marker, -1 for the
        // sync id, 10 for the size and 2 for the blending. A setting lost in saving or loading
        // would fall back and be noticed.
        billboard->Align_marker = 1;
        billboard->Flare_animation_sync_id = 6;
        billboard->billboardSystem.Size = 12.5f;
        billboard->billboardSystem.Blend_function = CBillboardSystem::kBlendAlpha;
        billboard->billboardSystem.Flare_secondary_color = Vector(0.5f, 0.25f, 1.0f, 0.75f);
        CTextProperty::AssignText(billboard->billboardSystem.Texture_file, "glow.tga");

        // A billboard-system object takes its settings from its template's system.
        auto* systemTemplate = dynamic_cast<CBillboardSystemTemplate*>(
            m_templates->CreateTemplate(TYPE_BILLBOARD_SYSTEM, "BillboardSystem", nullptr));
        ASSERT_NE(systemTemplate, nullptr);
        // The template has to be filled before Make is called; the check after it shows that the
        // new object already carries the template's setting.
        systemTemplate->billboardSystem.Face_camera = CBillboardSystem::FACE_ROTATE_Y;
        systemTemplate->billboardSystem.Size = 3.25f;
        auto* system = dynamic_cast<CBillboardSystemObject*>(Make(systemTemplate, nullptr, "Spark", 2.0f));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->billboardSystem.Face_camera, CBillboardSystem::FACE_ROTATE_Y);
        // Unlike the size and the facing, the sync id is set on the object and not on its
        // template.
        system->Flare_animation_sync_id = 2;

        auto* container =
            MakeOf<CBillboardContainerObject>(TYPE_BILLBOARD_CONTAINER, "BillboardContainer", "~Lamps");
        ASSERT_NE(container, nullptr);
        container->Animated = 1;
        container->Special_blend_mode = 1;
    }

    void ExpectSceneLoaded()
    {
        // Objects are looked up by name on each call, since a load builds new ones and the
        // pointers from FillScene no longer serve.
        auto* billboard = dynamic_cast<CBillboardObject*>(Find("Glow"));
        ASSERT_NE(billboard, nullptr);
        EXPECT_EQ(billboard->Align_marker, 1);
        EXPECT_EQ(billboard->Flare_animation_sync_id, 6);
        EXPECT_FLOAT_EQ(billboard->billboardSystem.Size, 12.5f);
        EXPECT_EQ(billboard->billboardSystem.Blend_function, CBillboardSystem::kBlendAlpha);
        EXPECT_FLOAT_EQ(billboard->billboardSystem.Flare_secondary_color.w, 0.75f);
        EXPECT_STREQ(billboard->billboardSystem.Texture_file, "glow.tga");

        auto* system = dynamic_cast<CBillboardSystemObject*>(Find("Spark"));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->Flare_animation_sync_id, 2);
        EXPECT_EQ(system->billboardSystem.Face_camera, CBillboardSystem::FACE_ROTATE_Y);
        EXPECT_FLOAT_EQ(system->billboardSystem.Size, 3.25f);

        auto* container = dynamic_cast<CBillboardContainerObject*>(Find("~Lamps"));
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->Animated, 1);
        EXPECT_EQ(container->Special_blend_mode, 1);
    }

    // Initialised when the fixture is constructed, which is before the test body can change the
    // mode.
    int32_t m_savedMode = gEngineMode;
};

TEST_F(BillboardSceneFixture, BillboardsSystemsAndContainersComeBackFromSavedScenes)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    FillScene();
    // An ASSERT in FillScene returns only from that function. Without this check the test would go
    // on to save a scene that lacks some of its objects.
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\billboards.scene", 0));
    // A saved scene is a folder, and its text is the scene.sce inside it.
    const std::string text = ReadFile(Scene("billboards.scene") / "scene.sce");
    EXPECT_NE(text.find("    Align_marker 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Size 12.500000\n"), std::string::npos);
    EXPECT_NE(text.find("    Flare_animation_sync_id 6\n"), std::string::npos);
    EXPECT_NE(text.find("    Animated 1\n"), std::string::npos);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\billboards.scene", 0));
    ExpectSceneLoaded();

    // Saved again, the same text after the header.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\billboards.scene", 0));
    // Written from the loaded objects this time, not from those FillScene made, so equal text
    // shows that loading lost nothing the text holds.
    const std::string again = ReadFile(Scene("billboards.scene") / "scene.sce");
    // Comparison starts at "object-count" and so leaves out the header before it. Should that word
    // be absent, substr throws and the test fails.
    EXPECT_EQ(again.substr(again.find("object-count")), text.substr(text.find("object-count")));

    // The game's form of the scene, read in game mode from its folder ...
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\billboards_game.scene", 4));
    // The switch comes after saving: the game's form is written in editor mode, and only the
    // loading below runs in game mode.
    gEngineMode = ENGINE_LOCAL_GAME;
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\billboards_game.scene", 0));
    ExpectSceneLoaded();

    // ... and from an archive holding the same files, as a packed game reads it.
    std::vector<zipfixture::Entry> entries;
    const std::filesystem::path folder = Scene("billboards_game.scene");
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder))
    {
        // Directories get no entry of their own. Each file is named by its path below the scene
        // folder, with forward slashes and the scene's name in front, so the archive mounted as
        // "scenes" answers to the same paths as the folder did.
        if (file.is_regular_file())
            entries.push_back(
                {"billboards_game.scene/" + file.path().lexically_relative(folder).generic_string(),
                 ReadFile(file.path())});
    }
    // Placed beside the scenes folder and not inside it, so it is not hidden when that folder is
    // unmounted.
    const std::string archive = (m_root / "scenes.zip").string();
    ASSERT_TRUE(zipfixture::WriteArchive(archive, entries));
    // The folder is out of reach while the archive stands in its place; the loader makes
    // a new scene, and the templates the objects use stay loaded as in a running game.
    gFileSystem.UnmountDirectory("scenes");
    ASSERT_TRUE(gFileSystem.MountArchive("scenes", archive.c_str()));
    // The result is kept and not asserted on the spot, because an early return would leave the
    // archive mounted in the folder's place. It is checked once the folder is back.
    const bool loaded = gSceneLoader.LoadScene("scenes\\billboards_game.scene", 0);
    if (loaded)
        ExpectSceneLoaded();
    gFileSystem.UnmountArchive("scenes");
    // Undoes the unmounting above, so the fixture's TearDown meets the folder mounted again.
    ASSERT_TRUE(gFileSystem.MountDirectory("scenes", (m_root / "scenes").c_str()));
    EXPECT_TRUE(loaded) << "the scene read from the archive";
}
