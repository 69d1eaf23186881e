// Lens flares drawn on the OpenGL device through the occlusion culler's real queries, in
// the editor and in game mode with the textures in an archive: the elements appear in the
// first frame after the culler has measured the light, on the line through the screen
// centre, and never while an opaque box hides the light. One world unit is one pixel.
#include "core/EngineMode.h"
#include "effects/LensFlareObject.h"
#include "files/PropertyDescriptor.h"
#include "render/OcclusionQuerySystem.h"
#include "render/RenderQueue.h"
#include "scene/ObjectManager.h"
#include "scene/OcclusionCuller.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/SparkTextureMount.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lensflaredrawgltest
{
constexpr int kScreen = 64;
constexpr float kHalf = 32.0f;
constexpr int32_t kFrames = 10;

class LensFlareDrawGlTest : public testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedManager = gObjectManager;
        m_device.Start("lensflaregl", kScreen, kScreen);
        if (HasFatalFailure())
            return;
        ASSERT_NE(gOcclusionQueries, nullptr);
        // Made after the renderer, so its culler has queries.
        manager = std::make_unique<CObjectManager>();
        ASSERT_NE(manager->occlusionCuller, nullptr);
        ASSERT_TRUE(gMeshDataPool.Configure(8192, 64));
        m_spark.Mount(m_device, GetParam(), Tga32(4, 4, 50, 100, 200, 255));
    }
    void TearDown() override
    {
        flare.reset();
        m_spark.Unmount();
        manager.reset();
        m_device.Stop();
        gObjectManager = m_savedManager;
    }

    // A light at (16, 8) with elements 1 (at 0.8 of the way) and 5 (mirrored through the
    // centre); the glow itself has no texture, so only the elements light pixels.
    void MakeFlare()
    {
        flare = std::make_unique<CLensFlareObject>();
        flare->billboardSystem.Face_camera = CBillboardSystem::FACE_NONE;
        CLensFlareSystem& flares = flare->LensFlareSystem;
        flares.Software_lightquad_screen_size = 64.0f;
        flares.Hardware_lightquad_screen_size = 64.0f;
        for (int32_t element : {0, 4})
        {
            CTextProperty::AssignText(flares.elements[element].Texture_file, "spark.tga");
            flares.elements[element].Size = 128.0f;
        }
        flare->SetPosition(16.0f, 8.0f, 0.0f);
        flare->UpdateLocation(1, 1);
        flares.LoadResources();
        ASSERT_GT(flares.GetTextureIndex(0), 0);
        ASSERT_GT(flares.GetTextureIndex(4), 0);
    }

    // One game frame: the scene pass (the flare registers, the culler calls back), the
    // queue drawn, then the culler's queries. `occluder`
    // draws an opaque box in front of the light first.
    void RunFrame(int32_t frame, bool occluder)
    {
        COcclusionCuller& culler = *manager->occlusionCuller;
        m_device.Frame(kHalf, GlTestDevice::FrontView(),
                       [&]
                       {
                           gOcclusionQueries->BeginFrame();
                           culler.frame = frame;
                           if (occluder)
                               CMeshDataPool::DrawSolidBox(
                                   CBoundingBox(CVector3(8.0f, 0.0f, -20.0f), CVector3(24.0f, 16.0f, -10.0f)),
                                   Vector(0.0f, 0.0f, 0.0f, 1.0f), Matrix::IDENTITY);
                           flare->Render(RENDER_PASS_GAME, 0);
                           culler.DrawVisible();
                       });
        // The squares go over the finished depth buffer, as the game issues them after
        // its queue is drawn.
        ASSERT_EQ(BeginScene(), 0);
        culler.UpdateQueries();
        gOcclusionQueries->EndFrame();
        EndScene();
    }

    // The pixel at world (x, y).
    bool Lit(float x, float y) { return m_device.Pixel(int(x + kHalf), int(kHalf - y)) != 0u; }

    // Whether the culler holds a measurement of the flare.
    bool Answered() const
    {
        const COcclusionCuller& culler = *manager->occlusionCuller;
        return culler.GetActiveCount() == 1 && culler.GetActive(0)->lastResult != 0;
    }

    std::unique_ptr<CObjectManager> manager;
    std::unique_ptr<CLensFlareObject> flare;

private:
    GlTestDevice m_device;
    SparkTextureMount m_spark;
    CObjectManager* m_savedManager = nullptr;
};

TEST_P(LensFlareDrawGlTest, ElementsAppearOnceTheCullerHasMeasuredTheLight)
{
    MakeFlare();
    int32_t firstLit = 0;
    for (int32_t frame = 1; frame <= kFrames && firstLit == 0; ++frame)
    {
        const bool answered = Answered();
        RunFrame(frame, false);
        // Element 5 sits mirrored through the centre at (-16, -8).
        EXPECT_EQ(Lit(-16.0f, -8.0f), answered) << "frame " << frame;
        if (answered)
            firstLit = frame;
    }
    ASSERT_GT(firstLit, 1) << "the culler answered within " << kFrames << " frames";
    // Element 1 at 0.8 of the way from the centre to the light.
    EXPECT_TRUE(Lit(12.8f, 6.4f));
    EXPECT_FALSE(Lit(16.0f, 8.0f)) << "the glow has no texture";
    EXPECT_FALSE(Lit(0.0f, 0.0f)) << "no element at the centre";
    EXPECT_FALSE(Lit(-16.0f, 8.0f));
}

TEST_P(LensFlareDrawGlTest, AHiddenLightShowsNoElements)
{
    MakeFlare();
    for (int32_t frame = 1; frame <= kFrames; ++frame)
    {
        RunFrame(frame, true);
        EXPECT_FALSE(Lit(-16.0f, -8.0f)) << "frame " << frame;
    }
    EXPECT_TRUE(Answered()) << "measured, and found hidden";
}

INSTANTIATE_TEST_SUITE_P(EditorAndGame, LensFlareDrawGlTest,
                         testing::Values(ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == ENGINE_LOCAL_GAME ? std::string("Game")
                                                                    : std::string("Editor");
                         });
} // namespace lensflaredrawgltest
