// The free-space map's debug pass drawn on the OpenGL device and read back: the object
// manager's pass 8 draws the map's bodies, a box body as a grey box with black edges and a
// model body as its list of boxes in the colour of their kind, and nothing else.
#include <gtest/gtest.h>

#include "core/BoundingBox.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/render/GlTestDevice.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"
#include "world/ModelCollisionBody.h"
#include "world/SceneWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace freespacemapdraw
{
constexpr int kScreen = 32;

// One pixel's three channels, 0x00BBGGRR.
int Red(uint32_t pixel)
{
    return static_cast<int>(pixel & 0xFFu);
}
int Green(uint32_t pixel)
{
    return static_cast<int>((pixel >> 8) & 0xFFu);
}
int Blue(uint32_t pixel)
{
    return static_cast<int>((pixel >> 16) & 0xFFu);
}
} // namespace freespacemapdraw

class FreeSpaceMapDrawGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device.Start("fsmapdraw", freespacemapdraw::kScreen, freespacemapdraw::kScreen);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
    }

    void TearDown() override
    {
        m_manager.reset();
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        m_device.Stop();
    }

    // A box body of a bounds shape 8 units wide, high and deep, standing at (x, y).
    void AddBox(float x, float y)
    {
        CFreeSpaceMap& map = SceneFreeSpaceMap(*m_manager);
        CCollisionShape* shape = map.FindShape(1, false, false);
        if (shape == nullptr)
        {
            auto bounds = std::make_unique<CBoundsShape>();
            bounds->id = 1;
            bounds->SetBounds(CBoundingBox(CVector3(-4, -4, -4), CVector3(4, 4, 4)));
            shape = map.AddShape(std::move(bounds));
        }
        auto body = std::make_unique<CBoxCollisionBody>();
        body->SetShape(shape);
        body->SetTransform(Placement(x, y));
        map.AddBody(std::move(body));
    }

    // A model body whose list holds one wall box (type 1) 6 units wide and high.
    void AddModel(float x, float y)
    {
        auto list = std::make_unique<CShapeList>();
        list->id = 2;
        list->SetBounds(CBoundingBox(CVector3(-3, -3, -3), CVector3(3, 3, 3)));
        auto entry = std::make_unique<CShapeListEntry>();
        entry->Set(0, 1, 0);
        entry->SetBounds(CBoundingBox(CVector3(-3, -3, -3), CVector3(3, 3, 3)));
        list->entries.push_back(std::move(entry));
        CCollisionShape* shape = SceneFreeSpaceMap(*m_manager).AddShape(std::move(list));
        auto body = std::make_unique<CModelCollisionBody>();
        body->SetShape(shape);
        body->SetTransform(Placement(x, y));
        SceneFreeSpaceMap(*m_manager).AddBody(std::move(body));
    }

    static Matrix Placement(float x, float y)
    {
        Matrix at = Matrix::IDENTITY;
        at.m[3][0] = x;
        at.m[3][1] = y;
        return at;
    }

    GlTestDevice m_device;
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
};

TEST_F(FreeSpaceMapDrawGlTest, PassEightDrawsTheBodiesOfTheMap)
{
    using namespace freespacemapdraw;
    // The box left of the middle (x -12..-4), the model's wall box right of it (x 5..11).
    AddBox(-8.0f, 0.0f);
    AddModel(8.0f, 0.0f);
    m_manager->renderingEnabled = 1;
    m_device.Frame(16.0f, GlTestDevice::FrontView(), [&] { m_manager->RenderScene(8, 0); });

    // Screen column = x + 16 (one unit a pixel), row = 16 - y.
    struct Region
    {
        const char* what;
        int x;
        int row;
        int width;
        int height;
    };
    // Inside each box, one pixel in from the edges that the black lines may take.
    const Region boxInside{"box inside", 5, 13, 6, 6};
    const Region modelInside{"model inside", 22, 14, 4, 4};
    for (const Region& region : {boxInside, modelInside})
    {
        SCOPED_TRACE(region.what);
        EXPECT_EQ(m_device.CountLit(region.x, region.row, region.width, region.height),
                  region.width * region.height);
    }
    // The box is an even grey; the wall box of the list is bluer than it is red.
    const uint32_t grey = m_device.Pixel(8, 16);
    EXPECT_NEAR(Red(grey), 128, 2);
    EXPECT_EQ(Red(grey), Green(grey));
    EXPECT_EQ(Red(grey), Blue(grey));
    const uint32_t wall = m_device.Pixel(24, 16);
    EXPECT_NEAR(Red(wall), 102, 2);
    EXPECT_NEAR(Green(wall), 128, 2);
    EXPECT_NEAR(Blue(wall), 153, 2);

    // Nothing outside the two boxes and their edges: the screen's rows above and below and
    // the gap between them stay black.
    const Region blackRegions[] = {
        {"above", 0, 0, kScreen, 10}, {"below", 0, 22, kScreen, 10}, {"between", 14, 10, 6, 12},
        {"left", 0, 10, 3, 12},       {"right", 29, 10, 3, 12},
    };
    for (const Region& region : blackRegions)
        EXPECT_EQ(m_device.CountLit(region.x, region.row, region.width, region.height), 0) << region.what;
    // The box's lit area is its 8 x 8 square at most: its edges are black lines.
    EXPECT_LE(m_device.CountLit(3, 11, 10, 10), 64);
    EXPECT_GE(m_device.CountLit(3, 11, 10, 10), 36);

    // An empty map draws nothing.
    SceneFreeSpaceMap(*m_manager).Clear();
    m_device.Frame(16.0f, GlTestDevice::FrontView(), [&] { m_manager->RenderScene(8, 0); });
    EXPECT_EQ(m_device.CountLit(0, 0, kScreen, kScreen), 0);
}
