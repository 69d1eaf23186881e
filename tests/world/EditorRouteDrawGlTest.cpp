// The editor drawing of paths, flags and test boxes on the OpenGL device, read back: route
// lines with their arrowheads, wall outlines, the flags' option arrows 3 pixels wide, the
// object-set markers and the test boxes' face markers. One world unit is one pixel.
#include <gtest/gtest.h>

#include "core/EngineGlobals.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "scene/ObjectSetManager.h"
#include "scene/ObjectsBindings.h"
#include "script/ScriptHostFixture.h"
#include "tests/render/GlTestDevice.h"
#include "world/FlagObject.h"
#include "world/ObjectSetMarkers.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/TestBoxObject.h"

#include <memory>
#include <vector>

namespace editorroutedraw
{
constexpr int kScreen = 128;

enum class View
{
    // Looking down: world x to the right, world z up the screen.
    Top,
    // Looking along +z: world x to the right, world y up the screen.
    Side,
};

class EditorRouteDrawGlTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        root.typeBits |= TYPE_SCENE;
        m_savedDebugFlags = gDebugDrawFlags;
        m_device.Start("routegl", kScreen, kScreen);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(8192, 256));
    }

    void TearDown() override
    {
        while (!m_owned.empty())
        {
            delete m_owned.back();
            m_owned.pop_back();
        }
        ClearRenderQueue();
        gDebugDrawFlags = m_savedDebugFlags;
        m_device.Stop();
        ScriptHostFixture::TearDown();
    }

    CPathObject* Path(std::initializer_list<CVector3> points, bool looped = false)
    {
        auto* path = new CPathObject();
        path->SetID(m_nextId++);
        root.AddChild(path);
        m_owned.push_back(path);
        path->Path_looped = looped ? 1 : 0;
        path->displayColor = Vector(1.0f, 1.0f, 1.0f, 1.0f);
        path->SetPosition(0.0f, 0.0f, 0.0f);
        for (const CVector3& at : points)
        {
            auto* flag = new CFlagObject();
            flag->SetID(m_nextId++);
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
        }
        return path;
    }

    CFlagObject* Flag(const CVector3& at, int32_t options)
    {
        auto* flag = new CFlagObject();
        flag->SetID(m_nextId++);
        root.AddChild(flag);
        m_owned.push_back(flag);
        flag->Flags = options;
        flag->SetPosition(at.x, at.y, at.z);
        return flag;
    }

    template <typename Draw> void Frame(View view, Draw draw)
    {
        m_device.Frame(
            64.0f, view == View::Top ? GlTestDevice::TopView(-64, -64) : GlTestDevice::FrontView(-64, -64),
            draw);
    }

    // The pixel whose square spans world units [x, x + 1) and [up, up + 1) of the view.
    uint32_t Pixel(int x, int up) { return m_device.Pixel(x, kScreen - 1 - up); }

    bool Lit(int x, int up) { return Pixel(x, up) != 0u; }
    // A thin diagonal lights one of the pixels around the point it passes.
    bool LitNear(int x, int up)
    {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (Lit(x + dx, up + dy))
                    return true;
        return false;
    }

    // Lit pixels of a column between two heights (inclusive), or of a row between two columns.
    int LitInColumn(int x, int fromUp, int toUp)
    {
        return m_device.CountLit(x, kScreen - 1 - toUp, 1, toUp - fromUp + 1);
    }
    int LitInRow(int up, int fromX, int toX)
    {
        return m_device.CountLit(fromX, kScreen - 1 - up, toX - fromX + 1, 1);
    }

    GlTestDevice m_device;
    uint32_t m_savedDebugFlags = 0;
    // Templates outlive the objects that name them.
    CPathTemplate m_aiWall{50, "AIWall", nullptr};
    std::vector<CBaseObject*> m_owned;
    int32_t m_nextId = 100;
};

// Colour bytes of a read pixel, red first.
struct Rgb
{
    int r, g, b;
    explicit Rgb(uint32_t pixel)
        : r(int(pixel & 0xFF)), g(int((pixel >> 8) & 0xFF)), b(int((pixel >> 16) & 0xFF))
    {
    }
};

// A route along +x: one pixel wide, an arrowhead at the middle of the long segment (its
// back edge 3 units behind the middle, 3 to either side) and none on a segment of 2.
TEST_F(EditorRouteDrawGlTest, RouteLinesCarryArrowheadsOnLongSegments)
{
    CPathObject* path =
        Path({CVector3(10.5f, 0, 40.5f), CVector3(70.5f, 0, 40.5f), CVector3(72.5f, 0, 40.5f)});
    Frame(View::Top, [&] { path->Render(3, 0); });
    EXPECT_EQ(LitInColumn(20, 30, 50), 1) << "the route, one pixel wide";
    EXPECT_TRUE(Lit(71, 40)) << "the short segment is drawn";
    EXPECT_GE(LitInColumn(37, 30, 50), 6) << "the arrowhead's back edge across the route";
    EXPECT_FALSE(Lit(37, 48)) << "the arrowhead is 3 units to either side";
    // An arrowhead on the short segment would have its back edge in column 68.
    EXPECT_EQ(LitInColumn(68, 30, 50), 1);

    // Pass 11 draws nothing; a path without flags draws its axis cross.
    Frame(View::Top, [&] { path->Render(11, 0); });
    EXPECT_EQ(LitInRow(40, 0, kScreen - 1), 0);
    CPathObject* empty = Path({});
    empty->SetPosition(100.5f, 0.0f, 100.5f);
    Frame(View::Top, [&] { empty->Render(3, 0); });
    EXPECT_TRUE(Lit(100, 100));
    EXPECT_FALSE(Lit(103, 100)) << "a cross of size 1";
}

// A looped path closes its route from the last flag back to the first.
TEST_F(EditorRouteDrawGlTest, ALoopedRouteClosesBackToItsFirstFlag)
{
    CPathObject* open =
        Path({CVector3(10.5f, 0, 10.5f), CVector3(60.5f, 0, 10.5f), CVector3(60.5f, 0, 60.5f)});
    Frame(View::Top, [&] { open->Render(3, 0); });
    EXPECT_FALSE(LitNear(30, 30));
    open->Path_looped = 1;
    Frame(View::Top, [&] { open->Render(3, 0); });
    EXPECT_TRUE(LitNear(30, 30)) << "the closing diagonal";
}

// A wall path shows each segment's wall as an outline with one diagonal, Path_height high
// above the raised route, and no arrowheads.
TEST_F(EditorRouteDrawGlTest, WallPathsShowTheirWallsWithoutArrowheads)
{
    CPathObject* wall = Path({CVector3(20.5f, 0, 0.5f), CVector3(80.5f, 0, 0.5f)});
    wall->Wall_path = 1;
    wall->Path_height = 40.0f;
    Frame(View::Side, [&] { wall->Render(3, 0); });
    EXPECT_GE(LitInColumn(20, 3, 41), 38) << "the wall's near edge";
    EXPECT_GE(LitInColumn(80, 3, 41), 38) << "the wall's far edge";
    EXPECT_TRUE(Lit(50, 42)) << "the top edge";
    EXPECT_TRUE(LitNear(50, 22)) << "the diagonal";
    EXPECT_FALSE(Lit(50, 10));
    EXPECT_FALSE(Lit(20, 50)) << "no higher than the wall";

    Frame(View::Top, [&] { wall->Render(3, 0); });
    EXPECT_EQ(LitInColumn(47, 0, 10), 1) << "no arrowhead";
}

// A wall path that the AI map takes in also shows the axes of each wall.
TEST_F(EditorRouteDrawGlTest, AIWallPathsAddTheAxesOfEachWall)
{
    CPathTemplate& aiWall = m_aiWall;
    aiWall.Wall_path = 1;
    aiWall.AI_only_wall_path = 1;
    CPathObject* wall = Path({CVector3(20.5f, 0, 0.5f), CVector3(80.5f, 0, 0.5f), CVector3(80.5f, 0, 30.5f)});
    wall->Wall_path = 1;
    Frame(View::Top, [&] { wall->Render(3, 0); });
    EXPECT_EQ(gMeshDataPool.GetMaterialsUsed(), 1) << "the route only";
    wall->objectTemplate = &aiWall;
    ASSERT_TRUE(wall->IsWallPath());
    Frame(View::Top, [&] { wall->Render(3, 0); });
    EXPECT_EQ(gMeshDataPool.GetMaterialsUsed(), 3) << "the route and the axes of two walls";
}

// The option arrows stand 15 units above the flag, 3 pixels wide: the up arrow's shaft is
// 3 pixels across, the left arrow's 3 pixels high; a flag without options has none.
TEST_F(EditorRouteDrawGlTest, FlagOptionsShowAsWideArrowsAboveTheFlag)
{
    // Wide lines are centred between pixels: the up arrow's shaft at x = 40 covers 39..41.
    CFlagObject* up = Flag(CVector3(40.0f, 0.5f, 0.5f), CFlagObject::kOptionUp);
    Frame(View::Side, [&] { up->Render(3, 0); });
    EXPECT_EQ(LitInRow(16, 30, 50), 3) << "the up arrow's shaft";
    EXPECT_TRUE(Lit(40, 5)) << "the flag's pole";
    EXPECT_FALSE(Lit(40, 25)) << "the arrow ends 5 units up";

    CFlagObject* left = Flag(CVector3(40.5f, 0.5f, 0.5f), CFlagObject::kOptionLeft);
    Frame(View::Side, [&] { left->Render(3, 0); });
    EXPECT_EQ(LitInColumn(43, 10, 20), 3) << "the left arrow's shaft";
    EXPECT_EQ(LitInRow(16, 30, 38), 0) << "no up arrow";

    CFlagObject* plain = Flag(CVector3(40.5f, 0.5f, 0.5f), 0);
    Frame(View::Side, [&] { plain->Render(3, 0); });
    EXPECT_EQ(LitInColumn(43, 12, 20), 0);
    EXPECT_TRUE(Lit(40, 5)) << "the flag's pole";
    Frame(View::Side, [&] { up->Render(11, 0); });
    EXPECT_EQ(LitInColumn(40, 0, 30), 0) << "pass 11 draws nothing";
}

// With the object sets shown, a path in a set traces its route again in the set's colour,
// 3 pixels wide; not in pass 12 and not while the option is off.
TEST_F(EditorRouteDrawGlTest, ObjectSetMarkersTraceTheRouteInTheSetColour)
{
    CPathObject* path =
        Path({CVector3(10.5f, 0, 40.5f), CVector3(40.5f, 0, 40.5f), CVector3(70.5f, 0, 40.5f)});
    CObjectSetManager* sets = manager.objectSetManager.get();
    ASSERT_NE(sets, nullptr);
    CObjectSet* set = sets->CreateSet("Patrol");
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(sets->AddObjectToSet(set, path, true));

    Frame(View::Top, [&] { path->Render(3, 0); });
    // Column 15 lies before the first arrowhead.
    EXPECT_EQ(LitInColumn(15, 30, 50), 1) << "option off: the route only";
    gDebugDrawFlags |= DEBUG_DRAW_OBJECT_SETS;
    Frame(View::Top, [&] { path->Render(3, 0); });
    EXPECT_EQ(LitInColumn(15, 30, 50), 3);
    const Vector want = ObjectSetMarkerColour(set);
    const Rgb got(Pixel(15, 39));
    EXPECT_NEAR(got.r, int(want.x * 255.0f), 2);
    EXPECT_NEAR(got.g, int(want.y * 255.0f), 2);
    EXPECT_NEAR(got.b, int(want.z * 255.0f), 2);
    Frame(View::Top, [&] { path->Render(12, 0); });
    EXPECT_EQ(LitInColumn(15, 30, 50), 1) << "the alternative view leaves them out";
}

// A test box in a set marks its four top corners with cubes in the set's colour; a selected
// box marks its face centres with points 5 pixels across.
TEST_F(EditorRouteDrawGlTest, TestBoxesMarkTheirSetsAndTheirFaces)
{
    auto* box = new CTestBoxObject();
    box->SetID(m_nextId++);
    root.AddChild(box);
    m_owned.push_back(box);
    box->SetPosition(64.5f, 0.0f, 64.5f);
    CObjectSetManager* sets = manager.objectSetManager.get();
    CObjectSet* set = sets->CreateSet("Guards");
    ASSERT_TRUE(sets->AddObjectToSet(set, box, true));

    Frame(View::Top, [&] { box->Render(3, 0); });
    EXPECT_FALSE(Lit(55, 55)) << "option off";
    EXPECT_TRUE(Lit(54, 64)) << "the outline";
    gDebugDrawFlags |= DEBUG_DRAW_OBJECT_SETS;
    Frame(View::Top, [&] { box->Render(3, 0); });
    for (const auto& [x, z] : {std::pair{55, 55}, std::pair{73, 55}, std::pair{73, 73}, std::pair{55, 73}})
    {
        const Rgb got(Pixel(x, z));
        const Vector want = ObjectSetMarkerColour(set);
        EXPECT_NEAR(got.r, int(want.x * 255.0f), 2) << x << "," << z;
        EXPECT_NEAR(got.b, int(want.z * 255.0f), 2) << x << "," << z;
    }
    EXPECT_FALSE(Lit(64, 64)) << "nothing inside";
    gDebugDrawFlags &= ~DEBUG_DRAW_OBJECT_SETS;

    box->Select(SELMODE_SELECT);
    ASSERT_TRUE(box->IsSelected());
    Frame(View::Top, [&] { box->Render(3, 0); });
    EXPECT_EQ(LitInRow(64, 50, 58), 5) << "the -x face's point across the outline";
    const Rgb red(Pixel(52, 64));
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 50);

    // Face picking: a point 8 pixels across at each face centre, each under the given id
    // plus its face code.
    const int32_t codes[6] = {CTestBoxObject::kFaceMinusX, CTestBoxObject::kFacePlusZ,
                              CTestBoxObject::kFacePlusY,  CTestBoxObject::kFaceMinusZ,
                              CTestBoxObject::kFaceMinusY, CTestBoxObject::kFacePlusX};
    Frame(View::Top, [&] { box->DrawFacesForSelection(7); });
    ASSERT_EQ(gMeshDataPool.GetMaterialsUsed(), 6);
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(gMeshDataPool.GetMaterial(i)->selectionId, static_cast<uint32_t>(7 + codes[i])) << i;
        EXPECT_EQ(gMeshDataPool.GetMaterial(i)->pointSize, 8.0f) << i;
    }
    EXPECT_EQ(LitInRow(64, 44, 58), 8) << "the -x face's point";
}
} // namespace editorroutedraw
