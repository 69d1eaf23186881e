// A billboard object's variables text end to end: its embedded billboard system's keys sit
// unprefixed at the block's place, the system's advanced shader line is followed by the
// shader's own "Advanced_shader:" lines, and reading, copying by name and refreshing reach
// the embedded package.
#include "effects/BillboardObject.h"

#include "files/Item.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "schemas/PropertySchemas.h"
#include "tests/schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace billboardshadertexttest
{
// The test texts below spell this name out literally as well, so the constant and those strings
// must change together.
constexpr const char* kShaderName = "BillboardShaderTextShader";

// The lookup comes first because the shader manager is global and outlives a single test: the
// first caller registers the shader, and later callers get that same object with its variables
// already appended. The manager takes ownership through the unique_ptr, so the returned pointer is
// not for the caller to delete.
CHardwareShader* GlowShader()
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(kShaderName, false, false);
    if (shader != nullptr)
        return shader;
    shader = gHardwareShaderManager.Register(kShaderName, std::make_unique<CHardwareShader>(kShaderName));
    CPropertyList* variables = shader->GetVariables();
    // Places decide where the tests look for values: Glow_color is read back at vectors[0] and
    // Glow_strength at floats[2]. Moving either one here means changing those indices too.
    variables->Append(new CVectorProperty("Glow_color"))
        ->Place(CHardwareShaderParamPackage::GetVectorOffset(0));
    variables->Append(new CFloatProperty("Glow_strength"))
        ->Place(CHardwareShaderParamPackage::GetFloatOffset(2));
    // White differs from the 0.5 0.25 0 1 read in the tests, so a value left at its default cannot
    // pass for one that was parsed.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    shader->SetDefaultVector(0, white);
    return shader;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(BillboardShaderTextTest, AFreshBillboardWritesAnEmptyShaderInsideItsOwnKeys)
{
    BuildPropertySchemas();
    CBillboardObject billboard;
    const std::string text = schematests::VariablesText(billboard);
    const size_t align = text.find("    Align_marker ");
    // The newline right after the space makes this match an empty value; a bound shader would have
    // its name between them.
    const size_t shader = text.find("    Advanced_shader \n");
    const size_t size = text.find("    Size ");
    const size_t sync = text.find("    Flare_animation_sync_id ");
    ASSERT_NE(shader, std::string::npos) << text;
    EXPECT_LT(align, shader);
    EXPECT_LT(shader, size);
    EXPECT_LT(size, sync);
    EXPECT_EQ(text.find("Advanced_shader:"), std::string::npos) << "no shader, no prefixed lines";
    EXPECT_EQ(text.find("billboardSystem"), std::string::npos) << "a nested block writes no line of its own";
    // The four leading spaces and the trailing one tie the match to a line whose whole key is
    // Name, so a longer key ending in that word is not counted.
    EXPECT_EQ(Count(text, "    Name "), 1u) << "only the object's own Name";
}

TEST(BillboardShaderTextTest, ShaderVariablesReadWriteCopyAndRefreshThroughTheEmbeddedSystem)
{
    BuildPropertySchemas();
    CHardwareShader* shader = GlowShader();
    CBillboardObject billboard;
    // The order of these lines is the point. Glow_strength arrives while no shader is bound and is
    // dropped without failing the read, whereas Glow_color follows the shader line and is stored.
    ASSERT_TRUE(schematests::ReadVariablesText(billboard, "  Advanced_shader:Glow_strength 9\n"
                                                          "  Advanced_shader BillboardShaderTextShader\n"
                                                          "  Advanced_shader:Glow_color 0.5 0.25 0 1\n"
                                                          "  Size 3.5\n"
                                                          "  Flare_animation_sync_id 3\n"));
    const CHardwareShaderParamPackage& package = billboard.billboardSystem.Advanced_shader;
    ASSERT_EQ(package.GetShader(), shader);
    EXPECT_EQ(package.GetParameters().vectors[0][0], 0.5f);
    EXPECT_EQ(package.GetParameters().vectors[0][1], 0.25f);
    EXPECT_EQ(package.GetParameters().floats[2], 0.0f) << "a prefixed line before its shader line is unknown";
    EXPECT_EQ(billboard.billboardSystem.Size, 3.5f);
    EXPECT_EQ(billboard.Flare_animation_sync_id, 3);

    const std::string text = schematests::VariablesText(billboard);
    // One unbroken search string proves that the shader's lines follow its own line directly, in
    // the order the variables were appended, with nothing between them.
    EXPECT_NE(text.find("    Advanced_shader BillboardShaderTextShader\n"
                        "    Advanced_shader:Glow_color 0.5 0.25 0 1\n"
                        "    Advanced_shader:Glow_strength 0.000000\n"),
              std::string::npos)
        << text;

    CBillboardObject copy;
    CItem::CopyPropertiesFrom(&copy, &billboard, nullptr);
    EXPECT_EQ(copy.billboardSystem.Advanced_shader.GetShader(), shader);
    EXPECT_TRUE(copy.billboardSystem.Advanced_shader.Equals(package)) << "the package is copied whole";
    EXPECT_EQ(copy.billboardSystem.Size, 3.5f);
    EXPECT_EQ(copy.Flare_animation_sync_id, 3);

    copy.UpdateProperties();
    EXPECT_EQ(copy.billboardSystem.Advanced_shader.GetShader(), shader) << "refreshing keeps the binding";
    EXPECT_EQ(copy.billboardSystem.Advanced_shader.GetParameters().vectors[0][0], 0.5f);
}
// Every variable a billboard object's text holds, with the object its offset belongs to.
struct ReachedVariable
{
    const CPropertyDescriptor* descriptor;
    // For a variable inside a nested block this is the address of the embedded object, not of the
    // billboard. It points into the inspected object, which has to outlive the entry.
    void* base;
};

// Walks from the most derived list up through its parents and descends into each block where it
// stands. The resulting order depends on the lists alone, so two objects of one class give vectors
// that can be paired by index.
void CollectWritten(const CPropertyList* list, void* base, std::vector<ReachedVariable>& out)
{
    for (; list; list = list->GetParent())
    {
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        {
            // Offsets in a nested list count from the embedded object, so the recursion passes the
            // block's own address as the new base.
            if (d->GetKind() == PROPERTY_BLOCK)
                CollectWritten(static_cast<const CBlockProperty*>(d)->GetNestedList(), d->GetAddress(base),
                               out);
            else if (d->GetKind() != PROPERTY_GROUP && d->GetKind() != PROPERTY_SEPARATOR &&
                     d->GetFlags() != PROPERTY_FLAGS_NOT_SAVED)
                out.push_back({d, base});
        }
    }
}

// A value of the descriptor's kind that no other variable of the object gets.
std::string DistinctValue(const CPropertyDescriptor& d, int i)
{
    const std::string n = std::to_string(i);
    switch (d.GetKind())
    {
    // For i = 7 a vector becomes "7.25 7.5 7.75 7", a float "7.5", a string "v7" and an integer
    // "107". The quarters are exact in binary, so no rounding blurs the comparison.
    case PROPERTY_VECTOR:
        return n + ".25 " + n + ".5 " + n + ".75 " + n;
    case PROPERTY_FLOAT:
        return n + ".5";
    case PROPERTY_STRING:
    case PROPERTY_TEXT:
        return "v" + n;
    // A shader variable needs a registered name, so GlowShader() has to run before this value is
    // parsed.
    case PROPERTY_SHADER:
        return kShaderName;
    default:
        return std::to_string(100 + i);
    }
}

TEST(BillboardShaderTextTest, EveryVariableOfTheObjectAndItsSystemRoundTripsWithDistinctValues)
{
    BuildPropertySchemas();
    GlowShader();
    CBillboardObject written;
    std::vector<ReachedVariable> variables;
    CollectWritten(written.GetPropertyList(), &written, variables);
    std::vector<std::string> expected;
    for (size_t i = 0; i < variables.size(); ++i)
    {
        const std::string value = DistinctValue(*variables[i].descriptor, static_cast<int>(i));
        variables[i].descriptor->Parse(variables[i].base, value.c_str());
        expected.push_back(value);
    }
    // Done after the loop because parsing the shader variable there binds the package. The default
    // fourth component is 1, so 0.75 shows that the value itself travelled through the prefixed
    // line.
    written.billboardSystem.Advanced_shader.GetParameters().vectors[0][3] = 0.75f;
    // Printing every value after all were set shows that no two share their bytes.
    std::string printed;
    for (size_t i = 0; i < variables.size(); ++i)
    {
        variables[i].descriptor->Print(variables[i].base, printed);
        const int32_t kind = variables[i].descriptor->GetKind();
        // Floats print with six decimals and vectors with all digits: their first word is
        // compared, or nothing.
        if (kind == PROPERTY_VECTOR)
        {
            EXPECT_EQ(printed.substr(0, printed.find(' ')), expected[i].substr(0, expected[i].find(' ')))
                << variables[i].descriptor->GetName();
        }
        else if (kind != PROPERTY_FLOAT)
        {
            EXPECT_EQ(printed, expected[i]) << variables[i].descriptor->GetName();
        }
    }

    CBillboardObject read;
    ASSERT_TRUE(schematests::ReadVariablesText(read, schematests::VariablesText(written)));
    std::vector<ReachedVariable> readVariables;
    CollectWritten(read.GetPropertyList(), &read, readVariables);
    // Equal sizes are required before the loop below pairs both vectors by index.
    ASSERT_EQ(readVariables.size(), variables.size());
    int32_t checked = 0;
    std::string back;
    for (size_t i = 0; i < variables.size(); ++i)
    {
        const char* name = variables[i].descriptor->GetName();
        void* base = &read;
        // A name the chain holds twice reaches the first holder only.
        if (read.GetPropertyList()->FindProperty(name, base) != readVariables[i].descriptor)
            continue;
        variables[i].descriptor->Print(variables[i].base, printed);
        readVariables[i].descriptor->Print(readVariables[i].base, back);
        // Both sides are printed by the same kind of descriptor, so floats and whole vectors are
        // compared here too, unlike in the loop above.
        EXPECT_EQ(back, printed) << name;
        ++checked;
    }
    // Skipped names reduce the number of comparisons, so this floor keeps the loop from passing
    // after checking next to nothing.
    EXPECT_GT(checked, 60);
    EXPECT_EQ(read.billboardSystem.Advanced_shader.GetShader(),
              written.billboardSystem.Advanced_shader.GetShader());
    EXPECT_EQ(read.billboardSystem.Advanced_shader.GetParameters().vectors[0][3], 0.75f);
}
} // namespace billboardshadertexttest
