// Sectors: portals between boxes that share a face (and none for edges, corners, gaps or
// flat boxes), the overlap refusal, object and tile lists, the portal walk with its clip
// planes, re-entry along other paths, disabled sectors, and the portal display.
#include "world/Sector.h"

#include "core/EngineMode.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/RenderContexts.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"
#include "world/TestBoxObject.h"
#include "world/WorldObjectLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sectortest
{

// The sector built from this box takes its extents from whatever the test stores in bounds, so
// rooms are placed directly in world coordinates. The bounds have to be set before the sector is
// constructed.
class BoxProbe : public CTestBoxObject
{
public:
    void GetGlobalBoundingBox(CBoundingBox& box) override { box = bounds; }
    CBoundingBox bounds;
};

// An object whose world box is given; its frustum test records the clip planes in force.
class ObjectProbe : public CBaseObject
{
public:
    void GetGlobalBB(CBoundingBox& box) override { box = bounds; }
    void GetMyBoundingBox(CBoundingBox& box) override { box = bounds; }
    // Accepts every object, so when a test finds an object missing from the visible list,
    // something other than this override turned it away. Each call adds one entry, which makes the
    // length of seenMasks the number of times the object was tested since the vector was last
    // cleared.
    bool IsVisibleInFrustum(const CFrustum*, int32_t, int32_t) override
    {
        seenMasks.push_back(GetClipPlaneMask());
        return true;
    }
    CBoundingBox bounds;
    std::vector<uint32_t> seenMasks;
};

// Stands in for gViewCamera while a test runs, which lets a test move the eye by assigning a
// point.
class EyeCamera : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return eye; }
    CVector3 eye;
};

CBoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return CBoundingBox(CVector3(x0, y0, z0), CVector3(x1, y1, z1));
}

// Walks the next chain from the newest portal; a sector without portals has a null head and counts
// as 0. The pointers are borrowed, since each portal owns its successor.
int32_t CountPortals(const CSector* sector)
{
    int32_t n = 0;
    for (const CSectorPortal* p = sector->GetPortals(); p; p = p->next.get())
        ++n;
    return n;
}

} // namespace sectortest

using namespace sectortest;

class SectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals are noted before the new manager is constructed, so TearDown can put back
        // what was there before the test.
        m_savedManager = gObjectManager;
        m_savedCamera = gViewCamera;
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_GAME;
        manager = new CObjectManager();
        manager->CreateRootObject();
        gViewCamera = &camera;
    }
    void TearDown() override
    {
        // The sectors go before the manager. A dying sector clears the pointer its box holds to
        // it, so the boxes must still exist at this point.
        head.reset();
        delete manager;
        gObjectManager = m_savedManager;
        gViewCamera = m_savedCamera;
        gEngineMode = m_savedMode;
        // Clip planes are global state. Turning them all off keeps a walk that failed midway from
        // narrowing the view of the next test.
        for (int32_t n = 0; n < kClipPlaneCount; ++n)
            DisableClipPlane(n);
    }

    BoxProbe* AddBox(const CBoundingBox& bounds)
    {
        auto* box = new BoxProbe();
        box->bounds = bounds;
        // Only the flag and the place in the scene are set here. The manager's own list of sector
        // boxes is not touched, so a test that goes through BuildSectors has to register its boxes
        // there itself.
        box->Sector_box = 1;
        manager->GetScene()->AddChild(box);
        return box;
    }
    ObjectProbe* AddObject(const CBoundingBox& bounds)
    {
        // Objects are added before Build in these tests, because sectors with lists collect their
        // objects while they are being built. An object that moves afterwards has to be passed to
        // CSector::AddObject again.
        auto* object = new ObjectProbe();
        object->bounds = bounds;
        manager->GetScene()->AddChild(object);
        // The bounds are world coordinates already.
        object->renderMatrix = Matrix::IDENTITY;
        return object;
    }
    // Chains a sector for each box, in order.
    void Build(const std::vector<BoxProbe*>& boxes, bool lists)
    {
        // Any earlier chain is dropped first, so its sectors release their boxes before new ones
        // register. The first box becomes head and the others follow in the order given, which is
        // why tests reach the second room with head->GetNext(). An empty vector leaves head null.
        head.reset();
        for (BoxProbe* box : boxes)
        {
            auto sector = std::make_unique<CSector>(box, lists);
            if (!head)
                head = std::move(sector);
            else
                CSector::LinkSectors(head.get(), std::move(sector));
        }
    }

    CObjectManager* manager = nullptr;
    // Owns the whole chain: LinkSectors takes each further sector over, so resetting head destroys
    // them all.
    std::unique_ptr<CSector> head;
    EyeCamera camera;

private:
    CObjectManager* m_savedManager = nullptr;
    CViewCamera* m_savedCamera = nullptr;
    int32_t m_savedMode = 0;
};

TEST_F(SectorTest, OnlyBoxesSharingAFaceGetAPortalPair)
{
    struct Case
    {
        const char* name;
        CBoundingBox other;
        int32_t portals;
    };
    // Each box is paired with the cube from 0 to 10. A portal needs one equal coordinate and an
    // overlap with area on the other two axes: the partly covered face shares z = 10 and overlaps
    // from 5 to 10 in x and y. The edge case also touches at x = 10, but its y ranges meet only at
    // 10, which leaves no area. A gap of 0.001 is already too much.
    const Case cases[] = {
        {"face on +x", Box(10, 0, 0, 20, 10, 10), 1},
        {"face on -y", Box(0, -5, 0, 10, 0, 10), 1},
        {"face on +z, partly", Box(5, 5, 10, 15, 15, 20), 1},
        {"moved along the shared axis", Box(10.001f, 0, 0, 20, 10, 10), 0},
        {"edge only", Box(10, 10, 0, 20, 20, 10), 0},
        {"corner only", Box(10, 10, 10, 20, 20, 20), 0},
        {"apart", Box(30, 0, 0, 40, 10, 10), 0},
    };
    for (const Case& c : cases)
    {
        BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
        BoxProbe* b = AddBox(c.other);
        Build({a, b}, false);
        CSector* first = head.get();
        CSector* second = first->GetNext();
        // An ASSERT leaves the test at once, so the dereferences of second below never see null.
        ASSERT_NE(second, nullptr) << c.name;
        EXPECT_EQ(CountPortals(first), c.portals) << c.name;
        EXPECT_EQ(CountPortals(second), c.portals) << c.name;
        if (c.portals == 1)
        {
            const CSectorPortal& out = *first->GetPortals();
            const CSectorPortal& back = *second->GetPortals();
            EXPECT_EQ(out.from, first);
            EXPECT_EQ(out.to, second);
            EXPECT_EQ(back.from, second);
            EXPECT_EQ(back.to, first);
            // The pair uses the same four points in reverse order, so back corner 0 is out corner
            // 3 and back corner 3 is out corner 0. Reversing the order is what turns the normal
            // around.
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(back.corners[i].distance(out.corners[3 - i]), 0.0f) << c.name;
            // Opposite windings: the normals point opposite ways, each into the far sector.
            EXPECT_FLOAT_EQ(
                out.plane.x + back.plane.x + out.plane.y + back.plane.y + out.plane.z + back.plane.z, 0.0f);
            const CVector3 n(out.plane.x, out.plane.y, out.plane.z);
            // For the +x case the centres are (5, 5, 5) and (15, 5, 5). Their difference is (10,
            // 0, 0), so the outgoing normal must have a positive x.
            EXPECT_GT(n.dot(second->SectorBox.GetCenter() - first->SectorBox.GetCenter()), 0.0f) << c.name;
        }
        // Sectors first, then their boxes, for the same reason as in TearDown. The boxes have to
        // go as well, or those of the next case would share the scene with them.
        head.reset();
        delete a;
        delete b;
    }
}

TEST_F(SectorTest, PortalAxisFollowsTheSharedCoordinate)
{
    // The three neighbours touch one another only along edges, so each portal in the list of the
    // first sector belongs to a different axis.
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* east = AddBox(Box(10, 0, 0, 20, 10, 10));
    BoxProbe* up = AddBox(Box(0, 10, 0, 10, 20, 10));
    BoxProbe* north = AddBox(Box(0, 0, 10, 10, 10, 20));
    Build({a, east, up, north}, false);
    // Newest first: north, up, east.
    const CSectorPortal* p = head->GetPortals();
    ASSERT_NE(p, nullptr);
    // The numbering runs against the coordinate order: the north portal shares z and has axis 0,
    // up shares y and has axis 1, east shares x and has axis 2.
    EXPECT_EQ(p->Axis, 0);
    EXPECT_EQ(p->next->Axis, 1);
    EXPECT_EQ(p->next->next->Axis, 2);
}

TEST_F(SectorTest, FlatBoxPortalsLeadBackAndAreNeverFollowed)
{
    BoxProbe* room = AddBox(Box(0, 0, 0, 10, 10, 10));
    // This box has no thickness, since x runs from 10 to 10. It still gets a portal on the face it
    // shares with the room, but both portals of the pair name the room as source and as target.
    BoxProbe* flat = AddBox(Box(10, 0, 0, 10, 10, 10));
    ObjectProbe* inFlat = AddObject(Box(9, 4, 4, 10, 5, 5));
    Build({room, flat}, true);
    CSector* roomSector = head.get();
    CSector* flatSector = roomSector->GetNext();
    ASSERT_EQ(CountPortals(roomSector), 1);
    ASSERT_EQ(CountPortals(flatSector), 1);
    for (const CSectorPortal* p : {roomSector->GetPortals(), flatSector->GetPortals()})
    {
        EXPECT_EQ(p->from, roomSector);
        EXPECT_EQ(p->to, roomSector);
    }
    camera.eye = CVector3(5, 5, 5);
    CDynArray<CTerrainTile*> tiles;
    CSector::CollectVisible(roomSector, 11, 0, tiles);
    // The only portal leads back to the room that is already on the current path, so the walk ends
    // after one visit. The single recorded mask shows that the object was tested for the room
    // alone, although it also touches the flat box.
    EXPECT_EQ(CSector::GetLastVisitCount(), 1);
    EXPECT_EQ(inFlat->seenMasks.size(), 1u);
    manager->ClearVisibleList();
}

TEST_F(SectorTest, OverlappingBoxesThrowAndMarkBothBoxes)
{
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    // The boxes share the cube from 9 to 10 on all three axes, so this is a real overlap and not a
    // shared face.
    BoxProbe* b = AddBox(Box(9, 9, 9, 20, 20, 20));
    head = std::make_unique<CSector>(a, false);
    // The new sector is handed over as a temporary, so the exception also destroys it. The chain
    // keeps only its first sector, and the destroyed one must not leave a pointer in its box.
    EXPECT_THROW(CSector::LinkSectors(head.get(), std::make_unique<CSector>(b, false)), CSectorException);
    EXPECT_EQ(a->overlapMark, 1);
    EXPECT_EQ(b->overlapMark, 1);
    EXPECT_EQ(head->GetNext(), nullptr);
    // The refused sector is gone and no longer registered with its box.
    EXPECT_EQ(b->sector, nullptr);
    EXPECT_EQ(a->sector, head.get());
}

TEST_F(SectorTest, LookupsFindSectorsByPointAndByOwner)
{
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    Build({a, b}, false);
    EXPECT_EQ(CSector::FindSectorAt(head.get(), CVector3(15, 5, 5)), head->GetNext());
    EXPECT_EQ(CSector::FindSectorAt(head.get(), CVector3(5, 5, 5)), head.get());
    // The shared face belongs to neither box strictly.
    EXPECT_EQ(CSector::FindSectorAt(head.get(), CVector3(10, 5, 5)), nullptr);
    EXPECT_EQ(CSector::FindSectorOf(head.get(), b), head->GetNext());
    // A null owner is a valid question and matches no sector.
    EXPECT_EQ(CSector::FindSectorOf(head.get(), nullptr), nullptr);
    // The box passes the switch on to the sector registered with it, so the call has an effect
    // only after Build.
    b->EnableSector(false);
    EXPECT_EQ(head->GetNext()->Enabled, 0);
}

TEST_F(SectorTest, ObjectListsKeepAddressOrderAndAlwaysVisibleObjects)
{
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(100, 0, 0, 110, 10, 10));
    // Lies far outside both rooms, so only the always-visible flag can put it into their lists.
    // The flag is set before Build, which fills the lists.
    ObjectProbe* always = AddObject(Box(500, 0, 0, 501, 1, 1));
    always->SetAlwaysVisible(true);
    std::vector<ObjectProbe*> near;
    for (int i = 0; i < 6; ++i)
        near.push_back(AddObject(Box(1.0f + i, 1, 1, 2.0f + i, 2, 2)));
    Build({a, b}, true);
    const CDynArray<CBaseObject*>& objects = head->GetObjects();
    // Strictly ascending addresses also rule out duplicates. std::less is used because plain < on
    // pointers to separate allocations has no guaranteed order.
    for (int32_t i = 1; i < objects.GetCount(); ++i)
        EXPECT_TRUE(std::less<CBaseObject*>()(objects[i - 1], objects[i]));
    for (CSector* s = head.get(); s; s = s->GetNext())
        EXPECT_GE(s->GetObjects().Find(always), 0);
    // Find returns a negative value for an object that is not in the list. near[3] spans x from 4
    // to 5, so it belongs to the first room only.
    EXPECT_GE(head->GetObjects().Find(near[3]), 0);
    EXPECT_LT(head->GetNext()->GetObjects().Find(near[3]), 0);

    // Moving objects: into the second sector and out of the first; the always-visible one
    // stays wherever it is.
    near[3]->bounds = Box(101, 1, 1, 102, 2, 2);
    // Called on the head, yet it updates the whole chain: with its new box at x from 101 to 102
    // the object leaves the first list and enters the second.
    head->AddObject(near[3], true);
    EXPECT_LT(head->GetObjects().Find(near[3]), 0);
    EXPECT_GE(head->GetNext()->GetObjects().Find(near[3]), 0);
    // Adding it again must not drop it, even though its box touches neither room.
    head->AddObject(always, true);
    head->RemoveObject(near[3], true);
    EXPECT_LT(head->GetNext()->GetObjects().Find(near[3]), 0);
    for (CSector* s = head.get(); s; s = s->GetNext())
        EXPECT_GE(s->GetObjects().Find(always), 0);
}

TEST_F(SectorTest, WalkNarrowsClipPlanesThroughEachPortal)
{
    // Three rooms in a row along x, the last one three times as high; the camera in the
    // first looks through both portals.
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    BoxProbe* c = AddBox(Box(20, 0, 0, 30, 30, 10));
    ObjectProbe* inA = AddObject(Box(4, 4, 4, 6, 6, 6));
    ObjectProbe* inB = AddObject(Box(14, 4, 4, 16, 6, 6));
    ObjectProbe* inC = AddObject(Box(24, 4, 4, 26, 6, 6));
    // High in the last room, above what the eye sees through the second portal.
    ObjectProbe* hiddenInC = AddObject(Box(29, 25, 4, 30, 26, 6));
    Build({a, b, c}, true);
    camera.eye = CVector3(5, 5, 5);
    CDynArray<CTerrainTile*> tiles;
    // The walk starts in the sector that holds the eye, appends tiles to the given array and puts
    // objects on the manager's visible list. Tests empty that list afterwards.
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    EXPECT_EQ(CSector::GetLastVisitCount(), 3);
    EXPECT_NE(inA->IsOnVisibleList, 0);
    EXPECT_NE(inB->IsOnVisibleList, 0);
    EXPECT_NE(inC->IsOnVisibleList, 0);
    // Seen from (5, 5), the top edge of the second portal at (20, 10) gives a slope of 5/15. At x
    // = 30 the view therefore reaches y = 5 + 25/3, about 13.3, while this object starts at y =
    // 25. Its own frustum test would accept it, so the narrowed view must be what keeps it out.
    EXPECT_EQ(hiddenInC->IsOnVisibleList, 0);
    // Portals on an x face drive pairs 1 and 2 (planes 2 to 5); none in the camera's room.
    ASSERT_FALSE(inA->seenMasks.empty());
    EXPECT_EQ(inA->seenMasks.front(), 0u);
    ASSERT_FALSE(inC->seenMasks.empty());
    // 0x3C is 4 + 8 + 16 + 32, so exactly bits 2 to 5 are set. The last recorded mask is the one
    // in force when the walk stood in the third room.
    EXPECT_EQ(inC->seenMasks.back(), 0x3Cu);
    // The walk leaves no clip plane behind and no sector marked.
    EXPECT_EQ(GetClipPlaneMask(), 0u);
    for (CSector* s = head.get(); s; s = s->GetNext())
        EXPECT_EQ(s->VisitStamp, 0);
    manager->ClearVisibleList();
}

TEST_F(SectorTest, SectorsAreReachedAlongEveryPathButNeverReenteredOnOne)
{
    // 2 x 2 rooms; from A both B and C open onto D.
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    BoxProbe* c = AddBox(Box(0, 0, 10, 10, 10, 20));
    BoxProbe* d = AddBox(Box(10, 0, 10, 20, 10, 20));
    ObjectProbe* inB = AddObject(Box(14, 4, 4, 16, 6, 6));
    ObjectProbe* inD = AddObject(Box(14, 4, 14, 16, 6, 16));
    Build({a, b, c, d}, true);
    camera.eye = CVector3(5, 5, 5);
    CDynArray<CTerrainTile*> tiles;
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    // The five visits are A, B, D through B, C, and D through C. D is not left again for the other
    // neighbour: a line of sight that went through the +x face cannot come back through a face
    // towards -x, and the same holds for z.
    EXPECT_EQ(CSector::GetLastVisitCount(), 5);
    EXPECT_NE(inD->IsOnVisibleList, 0);
    // The list of the first walk is emptied so that the check of inB further down speaks for the
    // second walk.
    manager->ClearVisibleList();

    // A disabled sector is still drawn but its portals are not followed.
    b->EnableSector(false);
    inB->seenMasks.clear();
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    // One visit fewer than before: B is still entered and its objects are drawn, but the path from
    // B to D is gone. D is now reached through C alone.
    EXPECT_EQ(CSector::GetLastVisitCount(), 4);
    EXPECT_NE(inB->IsOnVisibleList, 0);
    manager->ClearVisibleList();
}

TEST_F(SectorTest, TilesAreCollectedOncePerFrame)
{
    SceneTerrain(*manager).CreateTile(0, 0);
    SceneTerrain(*manager).RefreshAllCellRects();
    CTerrainTile* tile = SceneTerrain(*manager).GetTile(0, 0);
    ASSERT_NE(tile, nullptr);
    // The tile gets its bounds before Build, because the sectors gather their tiles while they are
    // constructed.
    tile->UpdateHeightBounds();
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    Build({a, b}, true);
    // The one tile lies under both rooms, so each sector lists it and the walk meets it twice.
    ASSERT_EQ(head->GetTiles().GetCount(), 1);
    ASSERT_EQ(head->GetNext()->GetTiles().GetCount(), 1);
    camera.eye = CVector3(5, 5, 5);
    gFrameTextureStats.BeginFrame();
    CDynArray<CTerrainTile*> tiles;
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    EXPECT_EQ(CSector::GetLastVisitCount(), 2);
    EXPECT_EQ(tiles.GetCount(), 1);
    // A second walk in the same frame adds nothing, so the once-only rule holds for the whole
    // frame and not just for one walk.
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    EXPECT_EQ(tiles.GetCount(), 1);
    gFrameTextureStats.BeginFrame();
    CSector::CollectVisible(head.get(), 11, 0, tiles);
    // After BeginFrame the same tile is appended again. The count goes to 2 and not back to 1
    // because CollectVisible never clears the array; a caller that wants a fresh list has to empty
    // it.
    EXPECT_EQ(tiles.GetCount(), 2);
    manager->ClearVisibleList();
}

TEST_F(SectorTest, PortalDisplayCountsFourVerticesPerPortal)
{
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    BoxProbe* c = AddBox(Box(0, 10, 0, 10, 20, 10));
    // b and c meet only along the edge at x = 10, y = 10, so a has the only two connections. Each
    // is a pair of portals with four corners, which gives 2 * 2 * 4 = 16 vertices.
    Build({a, b, c}, false);
    gFrameTextureStats.BeginFrame();
    CSector::DrawPortals(head.get());
    // Two portal pairs.
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_DRAWN_VERTICES), 16);
}

TEST_F(SectorTest, MainViewFromInsideASectorIsCollectedThroughItsPortals)
{
    BoxProbe* a = AddBox(Box(0, 0, 0, 10, 10, 10));
    BoxProbe* b = AddBox(Box(10, 0, 0, 20, 10, 10));
    ObjectProbe* inB = AddObject(Box(14, 4, 4, 16, 6, 6));
    // In the grid square of the rooms but in no room: only the grid shows it.
    ObjectProbe* outside = AddObject(Box(60, 4, 4, 62, 6, 6));
    CBoundingBox box;
    outside->GetGlobalBB(box);
    // The test puts this object into the grid by hand but leaves inB out. That makes the two
    // objects telltales: inB can appear only through the sectors, outside only through the grid.
    manager->InsertObjectIntoGrid(outside, box);
    // The cell's bounds are brought up to date after the insertion, so that they take in the new
    // object before the grid is searched.
    SceneTerrain(*manager).UpdateCellBounds(0, 0);
    // BuildSectors works from this list, and AddBox does not fill it.
    WorldObjectLists(*manager).AddToSectorBoxesList(a);
    WorldObjectLists(*manager).AddToSectorBoxesList(b);
    manager->BuildSectors(true);
    ASSERT_NE(SceneSectors(*manager), nullptr);

    CCamera view;
    CCamera* savedCamera = gCurrentCamera;
    // The camera is a local variable, so the global must be set back before the test returns or it
    // would point at a destroyed object.
    gCurrentCamera = &view;
    struct Case
    {
        const char* name;
        CVector3 eye;
        int32_t kind;
        bool throughSectors;
    };
    const Case cases[] = {
        {"main pass inside a room", CVector3(5, 5, 5), 11, true},
        {"alternative view inside a room", CVector3(5, 5, 5), 12, true},
        {"main pass outside the rooms", CVector3(40, 5, 5), 11, false},
        {"editor view inside a room", CVector3(5, 5, 5), 3, false},
    };
    for (const Case& c : cases)
    {
        view.GetCamPosition() = Vector(c.eye, 1.0f);
        // Both cameras get the same eye, so the choice of the sector and the view through its
        // portals start from one point.
        camera.eye = c.eye;
        manager->RenderScene(c.kind, 0);
        // The two checks are opposites, so a pass that used both ways at once would fail too.
        // Nothing is cleared between cases: the third expects inB to be off the list after the
        // second put it there, so RenderScene has to start a new list itself.
        EXPECT_EQ(inB->IsOnVisibleList != 0, c.throughSectors) << c.name;
        EXPECT_EQ(outside->IsOnVisibleList != 0, !c.throughSectors) << c.name;
    }
    // The frame's portal view (flag 0x400 with the effect buffers on) fills the one portal
    // pair's two quads.
    const bool savedBuffers = gEffectBuffersEnabled;
    gEffectBuffersEnabled = true;
    // Sets the vertex counter back, so only the following pass is counted. The eye is still inside
    // the first room from the last case.
    gFrameTextureStats.BeginFrame();
    manager->RenderScene(12, 0x400);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_DRAWN_VERTICES), 8);
    gEffectBuffersEnabled = savedBuffers;
    gCurrentCamera = savedCamera;
    manager->ClearVisibleList();
}
