// Particles drawn on the OpenGL device and read back: textured quads in their colour where
// the particles are, fading lines without a texture, nothing where no particle is. One
// world unit is one pixel.
#include "../render/GlTestDevice.h"
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"

#include "files/PropertyDescriptor.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/ViewCamera.h"

#include <gtest/gtest.h>

namespace particle_draw_gl_test
{
constexpr int kParticleScreen = 128;
} // namespace particle_draw_gl_test

using namespace particle_draw_gl_test;

class ParticleDrawGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device.Start("particlegl", kParticleScreen, kParticleScreen);
        if (HasFatalFailure())
            return;
        // Camera-facing quads turn against the view matrix: the one a camera of an earlier
        // test left would turn them away from this device's front view.
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        std::filesystem::create_directories(m_device.Root() / "textures" / "Sfx");
        WriteFileBytes(m_device.Root() / "textures" / "Sfx" / "white.tga", Tga32(4, 4, 255, 255, 255));
        ASSERT_TRUE(gParticleDataPool.Configure(4096, 16));
        t.SetDefaults();
        t.Emitter_x_animation = t.Emitter_y_animation = t.Emitter_z_animation = 3;
        t.Rand_velocity = 0.0f;
        t.Blend_function = 0;
        t.Alpha_test = 0;
        t.Z_test = 0;
        t.Fog = 0;
        t.Start_size = t.End_size = 8.0f;
        const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        std::copy(orange, orange + 4, t.Start_color);
        std::copy(orange, orange + 4, t.End_color);
        // Quads in the screen plane: corners along x and y.
        const float u[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float v[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::copy(u, u + 4, t.Face_plane_u);
        std::copy(v, v + 4, t.Face_plane_v);
        t.Face_camera = 0;
        t.Two_sided = 1;
    }
    void TearDown() override
    {
        t.ReleaseHardwareSystem();
        CParticleSystemTemplate::ReleaseTextureSlot(emitter.TextureIndex());
        CTextProperty::FreeText(t.Texture);
        ClearRenderQueue();
        gParticleDataPool.Release();
        m_device.Stop();
    }

    // Two particles at x -20 and 0, drawn at 1 s of age.
    void DrawTwoParticles()
    {
        t.RebuildDerivedState();
        t.PrepareHardwareSystem();
        t.LoadTextureSlot(emitter.TextureIndex());
        emitter.Start(CGameTime(100.0), &t, nullptr);
        emitter.SetTime(CGameTime(100.0));
        emitter.SpawnAlongLine(Matrix::IDENTITY, CVector3(-20.0f, 0.0f, 0.0f), CVector3(20.0f, 0.0f, 0.0f), 20.0f,
                               0.0f);
        ASSERT_EQ(emitter.GetLiveCount(), 2);
        emitter.SetTime(CGameTime(101.0));
        // Camera-facing quads face the view camera's matrix, which a camera sets as it begins
        // rendering: the frame's view here, not what an earlier frame left.
        const Matrix view = GlTestDevice::FrontView();
        SetViewCamera(nullptr, &view);
        m_device.Frame(64.0f, view,
                       [&]
                       {
                           gParticleDataPool.ResetFrame();
                           emitter.Draw(Matrix::IDENTITY, false, 1.0f);
                       });
    }
    // The pixel at world (x, y).
    uint32_t At(int x, int y) { return m_device.Pixel(x + kParticleScreen / 2, kParticleScreen / 2 - 1 - y); }

    GlTestDevice m_device;
    CParticleSystemTemplate t;
    CParticleEmitter emitter;
};

TEST_F(ParticleDrawGlTest, TexturedQuadsShowTheirColourWhereTheParticlesAre)
{
    CTextProperty::AssignText(t.Texture, "white.tga");
    t.Start_velocity[1] = 0.0f;
    DrawTwoParticles();
    // 0x00BBGGRR: orange is red full, green half.
    for (int x : {-20, 0})
    {
        const uint32_t pixel = At(x, 0);
        EXPECT_GE(pixel & 0xFF, 0xF0u) << x;
        EXPECT_NEAR(double((pixel >> 8) & 0xFF), 127.0, 3.0) << x;
        EXPECT_EQ(pixel >> 16, 0u) << x;
        // Half a quad side is 8 / sqrt(2): 5 pixels out is inside, 7 outside.
        EXPECT_NE(At(x + 4, 4), 0u) << x;
        EXPECT_EQ(At(x + 7, 0), 0u) << x;
    }
    EXPECT_EQ(At(20, 0), 0u) << "no third particle";
    EXPECT_EQ(At(-10, 0), 0u);
}

TEST_F(ParticleDrawGlTest, WithoutATextureParticlesAreLinesAlongTheirVelocity)
{
    t.Start_velocity[1] = 10.0f;
    t.Start_size = t.End_size = 1.0f;
    DrawTwoParticles();
    // Head at y 10 after 1 s, tail at y 0: a vertical line at each particle's x.
    for (int x : {-20, 0})
    {
        EXPECT_NE(At(x, 8) | At(x - 1, 8), 0u) << x;
        EXPECT_EQ(At(x, 13) | At(x - 1, 13), 0u) << x;
    }
    EXPECT_EQ(At(-10, 5), 0u);
}

TEST_F(ParticleDrawGlTest, CameraFacingQuadsShowTheirFrontFace)
{
    CTextProperty::AssignText(t.Texture, "white.tga");
    t.Start_velocity[1] = 0.0f;
    t.Face_camera = 1;
    t.Two_sided = 0;
    DrawTwoParticles();
    EXPECT_NE(At(-20, 0), 0u);
    EXPECT_NE(At(0, 0), 0u);
    EXPECT_EQ(At(20, 0), 0u);
}
