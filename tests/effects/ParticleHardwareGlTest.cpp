// A particle template's hardware set drawn by an HLSL particle shader on the OpenGL device
// and read back: the shader places the quad corners of the static 52-byte vertices and
// colours them from the parameter block the object's material carries.
#include "../render/GlTestDevice.h"
#include "effects/ParticleSystemObject.h"
#include "effects/ParticleSystemTemplate.h"

#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/VertexBuffer.h"
#include "render/RenderQueue.h"
#include "scene/FrameClock.h"

#include <gtest/gtest.h>

#include <fstream>

namespace particle_hardware_gl_test
{
constexpr int kHardwareScreen = 64;

// Corners spread by the node-0 size (vector 9 holds the sizes times 2), coloured by the
// node-0 colour (vector 3).
const char* const kParticleShader =
    "struct VI { float4 pos : POSITION; float2 birth : TEXCOORD0; float2 velocity : TEXCOORD1;\n"
    "            float2 uv : TEXCOORD2; float4 corner : TANGENT; };\n"
    "struct VO { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
    "float4x4 $ModelViewProjMatrix;\n"
    "float4 $VectorParams[10];\n"
    "VO vertex(VI i)\n"
    "{\n"
    "    VO o;\n"
    "    float size = $VectorParams[9].x;\n"
    "    float3 p = i.pos.xyz + float3(i.corner.x - 0.5, i.corner.y - 0.5, 0) * size;\n"
    "    o.pos = mul(float4(p, 1), $ModelViewProjMatrix);\n"
    "    o.uv = i.uv;\n"
    "    return o;\n"
    "}\n"
    "float4 main(VO i) : COLOR0 { return $VectorParams[3]; }\n";

// Point sprites 16 pixels wide whose pixels show their texture coordinates in red and green:
// the point's own coordinates replace the interpolated ones.
const char* const kSpriteShader =
    "struct VI { float4 pos : POSITION; float4 state : TANGENT; };\n"
    "struct VO { float4 pos : POSITION; float size : PSIZE; float2 uv : TEXCOORD0; };\n"
    "struct PI { float2 uv : TEXCOORD0; };\n"
    "float4x4 $ModelViewProjMatrix;\n"
    "VO vertexPS(VI i)\n"
    "{\n"
    "    VO o;\n"
    "    o.pos = mul(float4(i.pos.xyz, 1), $ModelViewProjMatrix);\n"
    "    o.size = 16;\n"
    "    o.uv = float2(0.5, 0.5);\n"
    "    return o;\n"
    "}\n"
    "float4 main(PI i) : COLOR0 { return float4(i.uv.x, i.uv.y, 0, 1); }\n";
} // namespace particle_hardware_gl_test

using namespace particle_hardware_gl_test;

class ParticleHardwareGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device.Start("particlehwgl", kHardwareScreen, kHardwareScreen);
        if (HasFatalFailure())
            return;
        const std::filesystem::path globals = m_device.Root() / "globals";
        std::filesystem::create_directories(globals / "HardwareShaders");
        std::ofstream(globals / "HardwareShaders" / "ParticleQuadsTest.hlsl", std::ios::binary) << kParticleShader;
        std::ofstream(globals / "HardwareShaders" / "ParticleSpritesTest.hlsl", std::ios::binary) << kSpriteShader;
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", globals.string().c_str()));
        m_mounted = true;
        gHardwareShaderManager.SelectProfiles();
        m_savedTime = gFrameClock.CurrentFrameTime;
    }
    void TearDown() override
    {
        gFrameClock.CurrentFrameTime = m_savedTime;
        ClearRenderQueue();
        m_system.reset();
        t.ReleaseHardwareSystem();
        for (const char* name : {"ParticleQuadsTest", "ParticleSpritesTest"})
        {
            if (CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false))
                gHardwareShaderManager.ReleaseShader(shader);
        }
        m_device.Stop();
        if (m_mounted)
            gFileSystem.UnmountDirectory("globals");
    }
    uint32_t At(int x, int y) { return m_device.Pixel(x + kHardwareScreen / 2, kHardwareScreen / 2 - 1 - y); }
    // A green system of 10-unit particles at the origin drawn through the named shader.
    void Prepare(const char* shaderName);

    GlTestDevice m_device;
    CParticleSystemTemplate t;
    std::unique_ptr<CParticleSystemObject> m_system;

private:
    bool m_mounted = false;
    CGameTime m_savedTime;
};

void ParticleHardwareGlTest::Prepare(const char* shaderName)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(shaderName, true, false);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->IsValid());
    ASSERT_TRUE(shader->HasVertexProgram());
    t.SetDefaults();
    CTextProperty::AssignText(t.Hardware_shader, shaderName);
    t.Spawning_rate = 10.0f;
    t.Life_time = 1.0f;
    t.Rand_velocity = 0.0f;
    t.Start_velocity[1] = 0.0f;
    t.Start_size = t.End_size = 10.0f;
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::copy(green, green + 4, t.Start_color);
    t.Blend_function = 0;
    t.Alpha_test = 0;
    t.Z_test = 0;
    t.Two_sided = 1;
    t.Fog = 0;
    t.RebuildDerivedState();
    t.PrepareHardwareSystem();
    ASSERT_TRUE(t.HasHardwareSet());
    m_system = std::make_unique<CParticleSystemObject>();
    m_system->MakeDefaultName(&t);
    m_system->locationMatrix = Matrix::IDENTITY;
    m_system->AcquireRenderData();
    ASSERT_NE(m_system->GetHardwareMaterial(), nullptr);
    gFrameClock.CurrentFrameTime = CGameTime(1.0);
    m_device.Frame(32.0f, GlTestDevice::FrontView(),
                   [&] { m_system->Render(CParticleSystemObject::kParticlePass, 0); });
}

TEST_F(ParticleHardwareGlTest, AnHlslShaderDrawsTheStaticSetWithTheSystemsColour)
{
    ASSERT_NO_FATAL_FAILURE(Prepare("ParticleQuadsTest"));
    EXPECT_FALSE(t.UsesPointSprites());
    // A 20-unit square of the start colour around the origin; nothing beyond it.
    EXPECT_EQ(At(0, 0), 0x00FF00u);
    EXPECT_EQ(At(8, -8), 0x00FF00u);
    EXPECT_EQ(At(13, 0), 0u);
    EXPECT_EQ(At(0, 13), 0u);
}

TEST_F(ParticleHardwareGlTest, PointSpritesTakeTheirSizeAndThePointsCoordinates)
{
    ASSERT_NO_FATAL_FAILURE(Prepare("ParticleSpritesTest"));
    ASSERT_TRUE(t.UsesPointSprites());
    EXPECT_EQ(t.GetHardwareVertices()->GetVertexSize(), CParticleSystemTemplate::kPointSpriteVertexBytes);
    // 16 pixels wide around the origin; across it the coordinates run from 0 to 1, left to
    // right and top to bottom.
    const uint32_t left = At(-6, 0);
    const uint32_t right = At(5, 0);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    EXPECT_GT(int(right & 0xFF) - int(left & 0xFF), 120) << std::hex << left << " " << right;
    const int top = int((At(0, 5) >> 8) & 0xFF);
    const int bottom = int((At(0, -6) >> 8) & 0xFF);
    EXPECT_GT(bottom - top, 120) << top << " " << bottom;
    EXPECT_EQ(At(10, 0), 0u);
    EXPECT_EQ(At(0, 10), 0u);
}
