// Source shaders: loading with entry-point fallbacks and profiles, macros and includes, the
// logged failures, the bindings made from constant tables and what one draw uploads (on the
// recording backend), and a constant-colour and a textured source drawn on the software
// rasteriser.
#include "render/HLSLHardwareShader.h"

#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderShader.h"
#include "platform/RenderTexture.h"
#include "render/EngineCore.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class HLSLHardwareShaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.RenderingFeel = &m_rendering;
        gEngineGlobals.GameDebugFeel = &m_debug;
        m_rendering.Require_ps_20 = 0;
        const std::string folder = MakeTempFolder("hlslshader").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        std::filesystem::create_directories(m_root / "HardwareShaders");
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", m_root.c_str()));
    }

    void TearDown() override
    {
        m_shaders.clear();
        CloseEngineCore();
        gHardwareShaderManager.Close();
        gFileSystem.UnmountDirectory("globals");
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    platform::RecordingRenderDevice* Start(uint32_t vertexVersion = 0x200, uint32_t pixelVersion = 0x200)
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        platform::RenderDeviceCaps caps = device->GetCaps();
        caps.vertexShaderVersion = vertexVersion;
        caps.pixelShaderVersion = pixelVersion;
        caps.maxPointSize = 64.0f;
        device->SetCaps(caps);
        platform::RecordingRenderDevice* raw = device.get();
        EXPECT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        gHardwareShaderManager.SelectProfiles();
        return raw;
    }

    void WriteShader(const char* name, const std::string& text)
    {
        std::ofstream(m_root / "HardwareShaders" / name, std::ios::binary) << text;
    }

    CHLSLHardwareShader* LoadShader(const char* name)
    {
        m_shaders.push_back(std::make_unique<CHLSLHardwareShader>(name));
        m_shaders.back()->Load();
        return m_shaders.back().get();
    }

    static bool HasBinding(const CHLSLHardwareShader& shader, int32_t kind)
    {
        for (const CHLSLHardwareShader::Binding& binding : shader.GetBindings())
        {
            if (binding.kind == kind)
                return true;
        }
        return false;
    }

    static std::vector<std::string> Matching(platform::RecordingRenderDevice& device, const char* prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : device.GetCalls())
        {
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        }
        return found;
    }

    // Outlives the device the engine core closes in TearDown.
    platform::RenderContext m_context;
    CRenderingFeel m_rendering;
    CGameDebugFeel m_debug;
    CRenderingFeel* m_savedRendering = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    std::filesystem::path m_root;
    std::vector<std::unique_ptr<CHLSLHardwareShader>> m_shaders;
};

namespace hlslhardwareshadertest
{

const char* const kPassThroughVertex = "struct VI { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
                                       "struct VO { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n";

} // namespace hlslhardwareshadertest

using hlslhardwareshadertest::kPassThroughVertex;

TEST_F(HLSLHardwareShaderTest, EntryPointsFollowProfilesAndFallBack)
{
    ConsoleLogCapture log;
    m_debug.Report_hardware_shaders = 1;
    platform::RecordingRenderDevice* device = Start(0x200, 0x200);
    WriteShader("PixelOnly.hlsl", "float4 main() : COLOR0 { return float4(1, 0, 0, 1); }\n");
    WriteShader("Old.hlsl", std::string(kPassThroughVertex) +
                                "VO vertex1_1(VI i) { VO o; o.pos = i.pos; o.uv = i.uv; return o; }\n"
                                "float4 main(VO i) : COLOR0 { return float4(i.uv, 0, 1); }\n");
    // Under the 2.0 macros the source does not compile; under the 1.4 ones it does.
    WriteShader("Fallback.hlsl", "#if PS_VER_MAJOR == 2\nfloat4 main() : COLOR0 { return undefined_thing; }\n"
                                 "#else\nfloat4 main() : COLOR0 { return 1; }\n#endif\n"
                                 "float4 main1_4() : COLOR0 { return float4(0, 1, 0, 1); }\n");
    WriteShader("Empty.hlsl", "");

    CHLSLHardwareShader* pixelOnly = LoadShader("PixelOnly");
    EXPECT_TRUE(pixelOnly->IsLoaded());
    EXPECT_TRUE(pixelOnly->IsValid());
    EXPECT_FALSE(pixelOnly->HasVertexProgram());
    EXPECT_TRUE(pixelOnly->HasPixelProgram());

    CHLSLHardwareShader* old = LoadShader("Old");
    EXPECT_TRUE(old->IsValid());
    EXPECT_TRUE(old->HasVertexProgram());

    CHLSLHardwareShader* fallback = LoadShader("Fallback");
    EXPECT_TRUE(fallback->IsValid());

    CHLSLHardwareShader* missing = LoadShader("Missing");
    EXPECT_TRUE(missing->IsLoaded());
    EXPECT_FALSE(missing->IsValid());
    CHLSLHardwareShader* empty = LoadShader("Empty");
    EXPECT_FALSE(empty->IsValid());

    const std::string text = log.ReadLog();
    EXPECT_NE(text.find("Vertex shader successfully compiled [vs_1_1]"), std::string::npos);
    EXPECT_NE(text.find("HLSL Error! shader[Fallback], profile[ps_2_0], code["), std::string::npos);
    EXPECT_NE(text.find("Pixel shader successfully compiled [ps_1_4]"), std::string::npos);
    EXPECT_NE(text.find("Can't open shader file Missing.hlsl"), std::string::npos);
    EXPECT_NE(text.find("Program invalid for active profile"), std::string::npos);
    (void)device;
}

TEST_F(HLSLHardwareShaderTest, PointSpritesAndEmptyVertexProfile)
{
    const std::string source = std::string(kPassThroughVertex) +
                               "VO vertex(VI i) { VO o; o.pos = i.pos; o.uv = i.uv; return o; }\n"
                               "VO vertexPS(VI i) { VO o; o.pos = i.pos * 2; o.uv = i.uv; return o; }\n"
                               "float4 main(VO i) : COLOR0 { return float4(i.uv, 0, 1); }\n";
    WriteShader("Sprites.hlsl", source);
    platform::RecordingRenderDevice* device = Start(0x200, 0x200);
    ASSERT_TRUE(gHardwareShaderManager.PointSpritesEnabled());
    CHLSLHardwareShader* sprites = LoadShader("Sprites");
    ASSERT_TRUE(sprites->IsValid());
    EXPECT_TRUE(sprites->UsesPointSprites());
    CMaterial material;
    device->ClearCalls();
    EXPECT_TRUE(sprites->BeginPass(material, 0));
    EXPECT_EQ(Matching(*device, "SetRenderState(156, 1)").size(), 1u);
    sprites->EndPass(material);
    EXPECT_EQ(Matching(*device, "SetRenderState(156, 0)").size(), 1u);

    // Point sprites off: the plain entry point.
    m_rendering.Point_sprites_enabled = 0;
    CHLSLHardwareShader* plain = LoadShader("Sprites");
    EXPECT_TRUE(plain->IsValid());
    EXPECT_FALSE(plain->UsesPointSprites());

    // No vertex programs on this card: a source with "vertex(" is invalid, one without is not.
    CTextProperty::AssignText(m_rendering.HLSL_user_vs_profile, "none");
    gHardwareShaderManager.SelectProfiles();
    EXPECT_STREQ(gHardwareShaderManager.GetVertexProfile(), "");
    EXPECT_FALSE(LoadShader("Sprites")->IsValid());
    WriteShader("Flat.hlsl", "float4 main() : COLOR0 { return 1; }\n");
    EXPECT_TRUE(LoadShader("Flat")->IsValid());
}

TEST_F(HLSLHardwareShaderTest, IncludesMacrosAndDirectivesAfterCompiling)
{
    WriteShader("common.inc", "float4 $ConstantColor;\n");
    WriteShader("Included.hlsl",
                "// #class Object,Terrain\n// #var float 3 Speed\n// #default Speed = 2.5\n"
                "// #Lightmap #NoFog\n"
                "#include \"common.inc\"\n"
                "float4 main() : COLOR0 {\n#if PS_VER_MAJOR == 2\n return $ConstantColor;\n#endif\n}\n");
    Start();
    CHLSLHardwareShader* shader = LoadShader("Included");
    ASSERT_TRUE(shader->IsValid());
    ASSERT_NE(shader->GetCategories(), nullptr);
    EXPECT_STREQ(shader->GetCategories(), "Object,Terrain");
    EXPECT_TRUE(shader->MatchesCategories("Terrain"));
    EXPECT_TRUE(shader->UsesLightmap());
    EXPECT_TRUE(shader->HandlesFog());
    EXPECT_FLOAT_EQ(shader->GetDefaults().GetParameters().floats[3], 2.5f);
    EXPECT_TRUE(HasBinding(*shader, CHLSLHardwareShader::BIND_CONSTANT_COLOR));

    // Unload leaves only "Alpha_test_level" and no categories.
    shader->Unload();
    EXPECT_FALSE(shader->IsLoaded());
    EXPECT_EQ(shader->GetCategories(), nullptr);
    EXPECT_EQ(shader->GetPropertyList()->GetCount(), 1);
}

TEST_F(HLSLHardwareShaderTest, OneDrawUploadsTheBoundValues)
{
    ConsoleLogCapture log;
    WriteShader(
        "Values.hlsl",
        "float $FloatParam2_Speed;\nfloat4 $Time;\nfloat4 $FogParams;\nfloat4x4 $ModelToWorldMatrix;\n"
        "float4x3 $BoneMatrices2[2];\nfloat4x3 $BoneMatrices[2];\n"
        "float4 vertex(float4 p : POSITION) : POSITION {\n"
        "  return mul(p, $ModelToWorldMatrix) + $Time + $FogParams + mul(p, $BoneMatrices[1]).xyzz\n"
        "       + mul(p, $BoneMatrices2[0]).xyzz; }\n"
        "float4 main() : COLOR0 { return $FloatParam2_Speed; }\n");
    platform::RecordingRenderDevice* device = Start();
    CHLSLHardwareShader* shader = LoadShader("Values");
    ASSERT_TRUE(shader->IsValid());
    EXPECT_TRUE(shader->IsSkinningShader());
    EXPECT_EQ(shader->GetMaxBones(), 2);
    // The second bone set was declared first: no binding, and the size message.
    EXPECT_FALSE(HasBinding(*shader, CHLSLHardwareShader::BIND_BONE_MATRICES2));
    EXPECT_NE(log.ReadLog().find("BoneMatrice2 requires BoneMatrices array of the same size"),
              std::string::npos);
    // "Speed" is exposed, bound to float 2.
    void* base = nullptr;
    EXPECT_NE(shader->GetPropertyList()->FindProperty("Speed", base), nullptr);

    CMaterial material;
    material.parameters.floats[2] = 0.75f;
    material.startTime = 1.0f;
    SetShaderTimeValues(3.5f, 7.0f);
    gFogState.on = 0;
    const uint8_t palette[2] = {1, 0};
    const float bones[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                             13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    device->ClearCalls();
    shader->SetParameters(material);
    const std::vector<std::string> pixel = Matching(*device, "SetPixelShaderConstantF");
    ASSERT_EQ(pixel.size(), 1u);
    EXPECT_NE(pixel[0].find("[0.75 0.75 0.75 0.75]"), std::string::npos) << pixel[0];
    const std::string vertex = [&]
    {
        std::string all;
        for (const std::string& call : Matching(*device, "SetVertexShaderConstantF"))
            all += call + "\n";
        return all;
    }();
    EXPECT_NE(vertex.find("[2.5 2.5 2.5 2.5]"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find("[100000 1e+06 1e+06 1e+06]"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find(", 4, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])"), std::string::npos) << vertex;
    EXPECT_NE(log.ReadLog().find("Bone matrices required but not provided"), std::string::npos);

    // A matrix goes by columns, one a register: mul(p, matrix) then moves the row vector p
    // by the translation in the matrix's last row.
    const Matrix moved(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    material.worldMatrix = &moved;
    device->ClearCalls();
    shader->SetParameters(material);
    bool columns = false;
    for (const std::string& call : Matching(*device, "SetVertexShaderConstantF"))
        columns = columns || call.find(", 4, [1 0 0 5; 0 1 0 6; 0 0 1 7; 0 0 0 1])") != std::string::npos;
    EXPECT_TRUE(columns);
    material.worldMatrix = nullptr;

    // Bones through the palette: entry 0 selects bone 1.
    material.boneMatrices = bones;
    material.boneCount = 2;
    material.bonePalette = palette;
    device->ClearCalls();
    shader->SetParameters(material);
    bool sent = false;
    for (const std::string& call : Matching(*device, "SetVertexShaderConstantF"))
        sent = sent || call.find(", 6, [13 14 15 16;") != std::string::npos;
    EXPECT_TRUE(sent);

    // A palette entry beyond the bones sends no bones at all.
    const uint8_t badPalette[2] = {0, 5};
    material.bonePalette = badPalette;
    device->ClearCalls();
    shader->SetParameters(material);
    for (const std::string& call : Matching(*device, "SetVertexShaderConstantF"))
        EXPECT_EQ(call.find(", 6, ["), std::string::npos) << call;
    EXPECT_NE(log.ReadLog().find("Bone palette entry 1 selects bone 5 of 2"), std::string::npos);
}

TEST_F(HLSLHardwareShaderTest, ConstantColourAndTextureDrawOnTheSoftwareRasteriser)
{
    platform::RenderContext& context = m_context;
    ASSERT_TRUE(context.CreateHeadless(16, 16));
    std::unique_ptr<platform::RenderDevice> glDevice = platform::CreateGlRenderDevice(context);
    ASSERT_NE(glDevice, nullptr);
    platform::RenderDevice* device = glDevice.get();
    ASSERT_EQ(InitEngineCoreWithDevice(std::move(glDevice)), 0);
    gHardwareShaderManager.SelectProfiles();
    WriteShader("Colour.hlsl", std::string(kPassThroughVertex) +
                                   "float4 $ConstantColor;\n"
                                   "VO vertex(VI i) { VO o; o.pos = i.pos; o.uv = i.uv; return o; }\n"
                                   "float4 main(VO i) : COLOR0 { return $ConstantColor; }\n");
    WriteShader("Textured.hlsl",
                std::string(kPassThroughVertex) +
                    "sampler2D $Texture0_Diffuse;\n"
                    "VO vertex(VI i) { VO o; o.pos = i.pos; o.uv = i.uv; return o; }\n"
                    "float4 main(VO i) : COLOR0 { return tex2D($Texture0_Diffuse, i.uv); }\n");
    CHLSLHardwareShader* colour = LoadShader("Colour");
    CHLSLHardwareShader* textured = LoadShader("Textured");
    ASSERT_TRUE(colour->IsValid());
    ASSERT_TRUE(textured->IsValid());

    struct Vertex
    {
        float x, y, z, u, v;
    };
    const Vertex quad[4] = {
        {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    auto pixel = [&](int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0u : rgba[0];
    };
    ASSERT_EQ(device->BeginScene(), platform::RenderResult::Ok);
    device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    device->SetFvf(platform::FVF_XYZ | (1u << platform::FVF_TEXCOUNT_SHIFT));

    CMaterial material;
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    std::memcpy(material.parameters.vectors[0], orange, sizeof orange);
    ASSERT_TRUE(colour->BeginPass(material, 0));
    ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              platform::RenderResult::Ok);
    colour->EndPass(material);
    const uint32_t orangePixel = pixel(8, 8);
    EXPECT_EQ(orangePixel & 0xFF, 255u);
    EXPECT_NEAR(double((orangePixel >> 8) & 0xFF), 128.0, 1.0);
    EXPECT_EQ((orangePixel >> 16) & 0xFF, 0u);

    platform::RenderTextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.levels = 1;
    desc.format = platform::RenderFormat::A8R8G8B8;
    std::unique_ptr<platform::RenderTexture> texture = device->CreateTexture(desc);
    ASSERT_NE(texture, nullptr);
    platform::RenderLockedRect rect;
    ASSERT_EQ(texture->LockRect(0, &rect, 0), platform::RenderResult::Ok);
    const uint32_t blue = 0xFF0000FFu;
    std::memcpy(rect.bits, &blue, sizeof blue);
    texture->UnlockRect(0);
    TextureHandle handle;
    handle.texture = std::move(texture);
    material.parameters.textureSlots[0] = &handle;
    ASSERT_TRUE(textured->BeginPass(material, 0));
    ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              platform::RenderResult::Ok);
    textured->EndPass(material);
    EXPECT_EQ(pixel(8, 8) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(device->GetTexture(0), nullptr) << "EndPass unbinds the sampler";
    device->EndScene();
    m_shaders.clear();
    handle.texture.reset();
}

TEST_F(HLSLHardwareShaderTest, SkinningCorrectionAddsItsMacroBelowVertexVersion2)
{
    // The vertex stage compiles only where the correction macro is defined (and with the 1.x
    // vertex macros); the pixel stage sees no vertex macros.
    WriteShader("Corrected.hlsl",
                "#if !defined(VS_VER_MAJOR) || (defined(SKINNING_INDEX_CORRECTION) && VS_VER_MAJOR == 1)\n"
                "float4 vertex1_1(float4 p : POSITION) : POSITION { return p; }\n"
                "#else\nfloat4 vertex1_1(float4 p : POSITION) : POSITION { return q; }\n#endif\n"
                "float4 main1_1() : COLOR0 { return 1; }\n");
    struct Case
    {
        uint32_t vertexVersion;
        uint32_t pixelVersion;
        bool correction;
    };
    const Case cases[] = {{0x101, 0x104, true}, {0x200, 0x200, false}};
    ConsoleLogCapture log;
    for (const Case& c : cases)
    {
        Start(c.vertexVersion, c.pixelVersion);
        EXPECT_EQ(gHardwareShaderManager.IsSkinningCorrectionEnabled(), c.correction);
        EXPECT_EQ(LoadShader("Corrected")->IsValid(), c.correction) << c.vertexVersion << log.ReadLog();
        m_shaders.clear();
        CloseEngineCore();
    }
}

TEST_F(HLSLHardwareShaderTest, LightTablesWithoutALightSetFillEveryRegister)
{
    WriteShader("Tables.hlsl",
                "float4 $LightAttenuationTable[20];\nfloat4 $LightColorTable[3];\n"
                "float4 main() : COLOR0 { return $LightAttenuationTable[19] + $LightColorTable[2]; }\n");
    platform::RecordingRenderDevice* device = Start();
    CHLSLHardwareShader* shader = LoadShader("Tables");
    ASSERT_TRUE(shader->IsValid());
    CMaterial material;
    device->ClearCalls();
    shader->SetParameters(material);
    const std::vector<std::string> calls = Matching(*device, "SetPixelShaderConstantF");
    ASSERT_EQ(calls.size(), 2u);
    std::string attenuation = "SetPixelShaderConstantF(0, 20, [1 0 0 0";
    for (int i = 1; i < 20; ++i)
        attenuation += "; 1 0 0 0";
    EXPECT_EQ(calls[0], attenuation + "])");
    EXPECT_EQ(calls[1], "SetPixelShaderConstantF(20, 3, [0 0 0 0; 0 0 0 0; 0 0 0 0])");
}
