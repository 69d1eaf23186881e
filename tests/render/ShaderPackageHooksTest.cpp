// Shader descriptors through the renderer's package operations: a name binds the shader
// (with its defaults), prints back, and an empty text unbinds.
#include <gtest/gtest.h>

#include "files/PropertyDescriptor.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/ShaderPackageHooks.h"

#include <string>

namespace shaderpackagehookstest
{
std::string PrintOf(const CPropertyDescriptor& descriptor, const void* base)
{
    std::string out = "stale";
    descriptor.Print(base, out);
    return out;
}
} // namespace shaderpackagehookstest

TEST(ShaderPackageHooksTest, ShaderReferenceBindsPrintsAndUnbinds)
{
    using namespace shaderpackagehookstest;
    InstallShaderPackageHooks();
    struct Holder
    {
        int32_t before = 0;
        CHardwareShaderParamPackage package;
    };
    Holder holder;
    CShaderProperty reference("Ref", 1, "FSE");
    reference.Place(PROPERTY_OFFSET(Holder, package));
    ASSERT_EQ(reference.GetOffset(), PROPERTY_OFFSET(Holder, package));

    CHardwareShader* shader = gHardwareShaderManager.GetShader("DescriptorTestShader", true, false);
    ASSERT_NE(shader, nullptr);
    const float defaults[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    shader->SetDefaultVector(0, defaults);
    const int32_t references = shader->GetRefCount();

    holder.package.GetParameters().vectors[0][0] = 9.0f;
    reference.Parse(&holder, "  DescriptorTestShader.hlsl");
    EXPECT_EQ(holder.package.GetShader(), shader);
    EXPECT_EQ(shader->GetRefCount(), references + 1);
    EXPECT_EQ(holder.package.GetParameters().vectors[0][0], 0.25f) << "binding applies the shader's defaults";
    EXPECT_EQ(PrintOf(reference, &holder), "DescriptorTestShader");

    reference.Parse(&holder, "   ");
    EXPECT_EQ(holder.package.GetShader(), nullptr);
    EXPECT_EQ(shader->GetRefCount(), references);
    EXPECT_EQ(PrintOf(reference, &holder), "");
    EXPECT_EQ(holder.before, 0);
}
