// Billboard objects and containers drawn on the OpenGL device and read back, in the
// editor and in game mode with the textures in an archive: each billboard lights its own
// square, a billboard scaled to nothing and a faded container leave theirs black. One
// world unit is one pixel.
#include "core/EngineMode.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "files/PropertyDescriptor.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/effects/SparkTextureMount.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace billboarddrawgltest
{
// The frame is 64 by 64 pixels and shows as many world units, so world (0, 0) falls on pixel (32,
// 32).
constexpr int kScreen = 64;
constexpr float kHalf = 32.0f;

// Runs each test once per engine mode; the mode is the test parameter, which SetUp hands to the
// texture mount. Billboard() makes the objects, Frame() draws and Lit() reads pixels back, so a
// check belongs after the Frame it is about.
class BillboardDrawGlTest : public testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        m_device.Start("billboardgl", kScreen, kScreen);
        // A fatal failure inside Start returns from Start only, so SetUp has to ask for it before
        // using the device.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(8192, 64));
        m_spark.Mount(m_device, GetParam(), Tga32(4, 4, 50, 100, 200, 255));
    }
    void TearDown() override
    {
        // The objects go first, while the device, the mounted texture and the manager still exist;
        // the rest is undone in the reverse order of SetUp.
        objects.clear();
        m_spark.Unmount();
        m_device.Stop();
        manager.reset();
        gObjectManager = m_savedManager;
    }

    // With FACE_NONE the square lies as its object places it, and with no fog or alpha test the
    // opaque texture alone decides which pixels are lit.
    static void Shape(CBillboardSystem& s, float size)
    {
        s.Face_camera = CBillboardSystem::FACE_NONE;
        s.Two_sided = 1;
        s.Size = size;
        s.Alpha_test = 0;
        s.Fogged = 0;
        s.Blend_function = CBillboardSystem::kBlendAlpha;
        CTextProperty::AssignText(s.Texture_file, "spark.tga");
    }

    // The shape is set before UpdateProperties. The returned pointer is borrowed: objects owns the
    // billboard, and the pointer stays good when the vector grows, until TearDown clears it.
    CBillboardObject* Billboard(float x, float y, float size)
    {
        auto object = std::make_unique<CBillboardObject>();
        Shape(object->billboardSystem, size);
        object->SetPosition(x, y, 0.0f);
        object->UpdateLocation(1, 1);
        object->UpdateProperties();
        objects.push_back(std::move(object));
        return static_cast<CBillboardObject*>(objects.back().get());
    }

    template <typename Draw> void Frame(Draw draw) { m_device.Frame(kHalf, GlTestDevice::FrontView(), draw); }

    // The pixel at world (x, y).
    bool Lit(float x, float y) { return m_device.Pixel(int(x + kHalf), int(kHalf - y)) != 0u; }

    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<CBaseObject>> objects;

private:
    GlTestDevice m_device;
    SparkTextureMount m_spark;
    CObjectManager* m_savedManager = nullptr;
};

TEST_P(BillboardDrawGlTest, ABillboardObjectLightsItsSquareOnly)
{
    CBillboardObject* billboard = Billboard(-16.0f, 8.0f, 4.0f);
    ASSERT_GT(billboard->billboardSystem.GetTextureIndex(), 0);
    Frame([&] { billboard->Render(RENDER_PASS_GAME, 0); });
    // Size 4 about (-16, 8) covers x from -20 to -12 and y from 4 to 12.
    EXPECT_TRUE(Lit(-16.0f, 8.0f));
    EXPECT_TRUE(Lit(-13.5f, 10.5f)) << "size is the half width";
    EXPECT_FALSE(Lit(-11.0f, 8.0f));
    EXPECT_FALSE(Lit(0.0f, 0.0f));

    // Shaped by its scale: 2 wide, 8 high.
    billboard->SetScale(2.0f, 8.0f, 1.0f);
    Frame([&] { billboard->Render(RENDER_PASS_GAME, 0); });
    // Size 2 with aspect 4 now covers x from -18 to -14 and y from 0 to 16. Each point has changed
    // sides: 15 was above the old top edge, and -13.5 was inside the old right one.
    EXPECT_TRUE(Lit(-16.0f, 15.0f));
    EXPECT_FALSE(Lit(-13.5f, 8.0f));
}

TEST_P(BillboardDrawGlTest, AContainerDrawsEveryVisibleBillboardOfItsPacks)
{
    // The list only borrows the billboards. They are never rendered themselves, so all light in
    // this test comes from the container.
    CDynArray<CBaseObject*> list;
    for (float x : {-20.0f, -8.0f, 4.0f, 16.0f})
        list.Append(Billboard(x, -10.0f, 2.0f));
    auto container = std::make_unique<CBillboardContainerObject>();
    container->SetPosition(0.0f, 0.0f, 0.0f);
    container->UpdateLocation(1, 1);
    container->Fill(list);
    ASSERT_EQ(container->packSizes, (std::vector<int32_t>{4}));
    // Stub 2 is the third billboard, at x = 4. Its neighbours share its pack and must still be
    // drawn.
    container->GetStub(2).colorScale = 0.0f;

    Frame([&] { container->Render(RENDER_PASS_GAME, 0); });
    EXPECT_TRUE(Lit(-20.0f, -10.0f));
    EXPECT_TRUE(Lit(-8.0f, -10.0f));
    EXPECT_FALSE(Lit(4.0f, -10.0f)) << "scaled to nothing";
    EXPECT_TRUE(Lit(16.0f, -10.0f));
    EXPECT_FALSE(Lit(-14.0f, -10.0f)) << "between two billboards";
    EXPECT_FALSE(Lit(-20.0f, 5.0f));

    // Dimmed by distance from a point: the two nearest stay, the far ones vanish.
    container->SetStubsColorScaleByPlaneRange(CVector3(-20.0f, -10.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f),
                                              14.0f, 13.0f, 0.0f);
    Frame([&] { container->Render(RENDER_PASS_GAME, 0); });
    EXPECT_TRUE(Lit(-20.0f, -10.0f));
    // This billboard is 12 from the point, below both 13 and 14; the one at x = 16 is 36 away,
    // beyond both.
    EXPECT_TRUE(Lit(-8.0f, -10.0f));
    EXPECT_FALSE(Lit(16.0f, -10.0f));

    // Faded out, the container shows nothing.
    container->blend[0].active = 1;
    // A target of 1 leaves a fade factor of 1 - 1 = 0.
    container->blend[0].target = 1.0f;
    Frame([&] { container->Render(RENDER_PASS_GAME, 0); });
    EXPECT_FALSE(Lit(-20.0f, -10.0f));
}

INSTANTIATE_TEST_SUITE_P(EditorAndGame, BillboardDrawGlTest,
                         testing::Values(ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             // Test names must be unique within a suite, and each mode but the
                             // game's is called Editor here, so a third mode needs a name of its
                             // own.
                             return info.param == ENGINE_LOCAL_GAME ? std::string("Game")
                                                                    : std::string("Editor");
                         });
} // namespace billboarddrawgltest
