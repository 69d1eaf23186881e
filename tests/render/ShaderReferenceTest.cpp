// Shader references over the renderer's real parameter package and shader manager: the
// "reference:variable" lines read back into the package, an unknown plain name becomes a
// new shader, names that could leave the shader folder never reach the manager (from
// variables text or from a savegame chunk), and the size the package takes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/ChunkSaver.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/ShaderPackageHooks.h"
#include "tests/files/WrittenVariables.h"

namespace shaderreferencetest
{
constexpr const char* kShaderName = "ShaderReferenceTestShader";

struct PackageHolder
{
    int32_t Before = 0;
    CHardwareShaderParamPackage Advanced_shader;
    int32_t After = 0;
};

// A plain shader registered by hand with a colour, a strength and a texture name.
CHardwareShader* TestShader()
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(kShaderName, false, false);
    if (shader != nullptr)
        return shader;
    shader = gHardwareShaderManager.Register(kShaderName, std::make_unique<CHardwareShader>(kShaderName));
    CPropertyList* variables = shader->GetVariables();
    variables->Append(new CVectorProperty("Glow_color"))
        ->Place(CHardwareShaderParamPackage::GetVectorOffset(0));
    variables->Append(new CFloatProperty("Glow_strength"))
        ->Place(CHardwareShaderParamPackage::GetFloatOffset(1));
    variables->Append(new CTextProperty("Glow_map"))
        ->Place(CHardwareShaderParamPackage::GetTextureNameOffset(0));
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    shader->SetDefaultVector(0, color);
    shader->SetDefaultFloat(1, 0.5f);
    return shader;
}

class ShaderReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedHooks = CShaderProperty::GetPackageHooks();
        InstallShaderPackageHooks();
        shader = TestShader();
        reference = list.Append(new CShaderProperty("Advanced_shader", 1, "Billboard"));
        reference->Place(PROPERTY_OFFSET(PackageHolder, Advanced_shader));
        list.Append(new CIntProperty("After"))->Place(PROPERTY_OFFSET(PackageHolder, After));
    }
    void TearDown() override { CShaderProperty::SetPackageHooks(m_savedHooks); }

    // Every line of the text parsed through the list, as the reader hands them over.
    void ReadLines(PackageHolder& holder, const std::vector<std::pair<const char*, const char*>>& lines)
    {
        for (const auto& [key, value] : lines)
        {
            void* base = &holder;
            const CPropertyDescriptor* found = list.FindProperty(key, base);
            if (found)
                found->Parse(base, value);
        }
    }

    CPropertyList list;
    CPropertyDescriptor* reference = nullptr;
    CHardwareShader* shader = nullptr;

private:
    const ShaderPackageHooks* m_savedHooks = nullptr;
};

TEST_F(ShaderReferenceTest, PrefixedLinesReadBackIntoThePackage)
{
    PackageHolder written;
    reference->Parse(&written, "ShaderReferenceTestShader");
    ASSERT_EQ(written.Advanced_shader.GetShader(), shader);
    written.Advanced_shader.GetParameters().vectors[0][2] = 0.125f;
    written.Advanced_shader.GetParameters().floats[1] = 4.0f;
    written.Advanced_shader.SetTextureName(0, "glow.tga");
    written.After = 6;
    const std::string text = WrittenVariables(list, &written);
    EXPECT_EQ(text, "    Advanced_shader ShaderReferenceTestShader\n"
                    "    Advanced_shader:Glow_color 1 1 0.125 1\n"
                    "    Advanced_shader:Glow_strength 4.000000\n"
                    "    Advanced_shader:Glow_map glow.tga\n"
                    "    After 6\n");

    PackageHolder read;
    ReadLines(read, {{"Advanced_shader", " ShaderReferenceTestShader"},
                     {"Advanced_shader:Glow_color", " 1 1 0.125 1"},
                     {"Advanced_shader:Glow_strength", " 4.000000"},
                     {"Advanced_shader:Glow_map", " glow.tga"},
                     {"After", " 6"}});
    EXPECT_EQ(read.Advanced_shader.GetShader(), shader);
    EXPECT_TRUE(read.Advanced_shader.Equals(written.Advanced_shader));
    EXPECT_EQ(read.After, 6);
    EXPECT_EQ(read.Before, 0) << "nothing lands outside the package";
}

TEST_F(ShaderReferenceTest, UnknownPlainNameMakesTheManagerCreateIt)
{
    // A name of its own each time, so that a repeated run still asks for an unknown one.
    static int32_t run = 0;
    const std::string unknown = "ShaderReferenceTestUnknown" + std::to_string(run++);
    const char* name = unknown.c_str();
    ASSERT_EQ(gHardwareShaderManager.GetShader(name, false, false), nullptr);
    const int32_t count = gHardwareShaderManager.GetShaderCount();
    PackageHolder holder;
    reference->Parse(&holder, ("  " + unknown).c_str());
    CHardwareShader* made = gHardwareShaderManager.GetShader(name, false, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), count + 1);
    EXPECT_EQ(holder.Advanced_shader.GetShader(), made);
    std::string printed;
    reference->Print(&holder, printed);
    EXPECT_EQ(printed, name);
}

TEST_F(ShaderReferenceTest, NamesThatCouldLeaveTheShaderFolderNeverReachTheManager)
{
    for (const char* name : {"..\\..\\secret", "../secret.hlsl", "C:\\shaders\\x", "\\x", "/x", "sub\\x"})
    {
        SCOPED_TRACE(name);
        CFileLogCapture log;
        const int32_t count = gHardwareShaderManager.GetShaderCount();
        PackageHolder holder;
        reference->Parse(&holder, kShaderName);
        reference->Parse(&holder, name);
        EXPECT_EQ(holder.Advanced_shader.GetShader(), nullptr);
        EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), count);
        EXPECT_TRUE(log.Contains("Advanced_shader")) << log.Text();
        EXPECT_EQ(WrittenVariables(list, &holder), "    Advanced_shader \n    After 0\n");
    }
}

TEST_F(ShaderReferenceTest, SavedShaderNameThatIsNotPlainKeepsTheShader)
{
    std::vector<uint8_t> bytes;
    ChunkSaver saver;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    char name[64] = "..\\..\\secret";
    saver.SerializeString("ShdN", name, sizeof(name));
    ASSERT_TRUE(saver.Close());

    const int32_t count = gHardwareShaderManager.GetShaderCount();
    CHardwareShaderParamPackage package;
    package.SetShader(shader);
    CFileLogCapture log;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    package.SerializeWith(saver);
    saver.Close();
    EXPECT_EQ(package.GetShader(), shader);
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), count);
    EXPECT_TRUE(log.Contains("not a plain name")) << log.Text();
}

TEST_F(ShaderReferenceTest, TheReferenceTakesTheWholePackage)
{
    // The running layout's room for a reference is the package's real size, so a variable
    // placed after it by a running position never lies inside it.
    ASSERT_NE(CShaderProperty::GetPackageHooks(), nullptr);
    EXPECT_EQ(reference->GetSize(), static_cast<int32_t>(sizeof(CHardwareShaderParamPackage)));
    EXPECT_LE(reference->GetEnd(), PROPERTY_OFFSET(PackageHolder, After));
    CIntProperty next("Next");
    next.Place(reference->GetEnd());
    EXPECT_GE(next.GetOffset(), PROPERTY_OFFSET(PackageHolder, Advanced_shader) +
                                    static_cast<int32_t>(sizeof(CHardwareShaderParamPackage)));
}
} // namespace shaderreferencetest
