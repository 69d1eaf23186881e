// The world grid: objects filed by the squares of their global box, moved over the union
// of old and new squares, lights by range and the whole-map cell, cell bounds and lookups.
#include "TerrainTestFixture.h"

#include "scene/BaseObject.h"
#include "scene/LightSource.h"

namespace terraingridtest
{
// An object whose global box is whatever the test sets.
class BoxObject : public CBaseObject
{
public:
    // Filing works from this box, so a test chooses an object's squares by setting worldBox and
    // needs no geometry.
    void GetGlobalBB(CBoundingBox& box) override { box = worldBox; }
    // Test boxes, paths and flags draw nothing.
    bool HasVisibleGeometry() const override
    {
        // One of these three bits is enough to count as drawing nothing, and such an object
        // doesn't widen the bounds of its cell.
        return (typeBits & (TYPE_TEST_BOX | TYPE_PATH | TYPE_FLAG)) == 0;
    }
    CBoundingBox worldBox;
};

// A point light at (x, 0, z) reaching `range`.
void PlaceLight(CLightSource& light, float x, float z, float range)
{
    // position[3] is left as it was built. It decides the kind of light: the tests set it to 0 for
    // one that belongs to the whole map.
    light.position[0] = x;
    light.position[2] = z;
    light.farRange = range;
}
} // namespace terraingridtest

class TerrainGridTest : public TerrainTestFixture
{
protected:
    // The order matters: the cells hold plain pointers, so each object leaves the grid before it
    // is destroyed, and the base class is torn down last. Some objects were already removed by
    // their test, so a second removal has to be harmless.
    void TearDown() override
    {
        // The flag is static and would carry over into the next test.
        CTerrain::SetGameInitialised(false);
        for (auto& object : m_objects)
            terrain->RemoveObjectFromGrid(object.get());
        m_objects.clear();
        TerrainTestFixture::TearDown();
    }

    // Type and box are set before filing, because both decide where the object is listed. The
    // fixture owns the object through a pointer, so its address in the cells stays valid when the
    // vector grows.
    terraingridtest::BoxObject* Place(const CVector3& min, const CVector3& max, uint32_t type = 0)
    {
        m_objects.push_back(std::make_unique<terraingridtest::BoxObject>());
        terraingridtest::BoxObject* object = m_objects.back().get();
        object->typeBits = type;
        object->worldBox.Set(min, max);
        terrain->UpdateObjectInGrid(object, object->worldBox, false);
        return object;
    }

    // Copies the four numbers, first and last x then first and last z, so that they can be
    // compared and printed as a whole.
    static std::vector<int32_t> Range(const int32_t* range)
    {
        return {range[0], range[1], range[2], range[3]};
    }

    // Looks the cell up without creating it, so asking doesn't change the grid. A missing cell
    // answers false, just like a cell without the object.
    bool Listed(int32_t x, int32_t z, CBaseObject* object) const
    {
        const CTerrainGridCell* cell = terrain->FindGridCell(x, z);
        return cell != nullptr && cell->objects.Find(object) >= 0;
    }

    std::vector<std::unique_ptr<terraingridtest::BoxObject>> m_objects;
};

TEST_F(TerrainGridTest, ObjectsAreFiledAndMovedBySquares)
{
    terraingridtest::BoxObject* object = Place(CVector3(150, 0, 10), CVector3(170, 5, 30));
    // With tiles of 160, x from 150 to 170 covers squares 0 and 1, and z from 10 to 30 stays in
    // square 0.
    EXPECT_EQ(Range(object->gridCells), (std::vector<int32_t>{0, 1, 0, 0}));
    EXPECT_TRUE(Listed(0, 0, object));
    EXPECT_TRUE(Listed(1, 0, object));
    // Filing creates the cells it needs and no neighbours.
    EXPECT_EQ(terrain->FindGridCell(0, 1), nullptr);

    // Moving z to 210..230 puts the box in row 1. No old square is also a new one, so both old
    // cells must lose the object and both new ones gain it.
    object->worldBox.Set(CVector3(150, 0, 210), CVector3(170, 5, 230));
    terrain->UpdateObjectInGrid(object, object->worldBox, false);
    EXPECT_EQ(Range(object->gridCells), (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_FALSE(Listed(0, 0, object));
    EXPECT_FALSE(Listed(1, 0, object));
    EXPECT_TRUE(Listed(0, 1, object));
    EXPECT_TRUE(Listed(1, 1, object));

    terraingridtest::BoxObject* west = Place(CVector3(-400, 0, 10), CVector3(-200, 5, 30));
    EXPECT_EQ(west->gridCells[0], 0);
    // A box wholly west of the map has its first square held at 0 while its last stays negative.
    // The range is empty, so no cell is visited.
    EXPECT_LT(west->gridCells[1], 0);
    terrain->RemoveObjectFromGrid(west);
    EXPECT_EQ(Range(west->gridCells), (std::vector<int32_t>{-1, -1, -1, -1}));
    terraingridtest::BoxObject* edge = Place(CVector3(-100, 0, 10), CVector3(-50, 5, 30));
    // From -100 to -50 is less than one tile outside, and that still counts as square 0, whereas
    // -200 above did not.
    EXPECT_TRUE(Listed(0, 0, edge));
}

TEST_F(TerrainGridTest, TestBoxesAndFlagsKeepTheirOwnListsAndAlwaysVisibleObjectsTheWholeMap)
{
    terraingridtest::BoxObject* box = Place(CVector3(10, 0, 10), CVector3(20, 5, 20), TYPE_TEST_BOX);
    terraingridtest::BoxObject* flag = Place(CVector3(10, 0, 10), CVector3(20, 5, 20), TYPE_FLAG);
    const CTerrainGridCell* cell = terrain->FindGridCell(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->testBoxes.GetCount(), 1);
    EXPECT_EQ(cell->flags.GetCount(), 1);
    terrain->RemoveObjectFromGrid(box);
    EXPECT_EQ(cell->testBoxes.GetCount(), 0);
    // The object left in the general list is the flag: flags are listed there as well as in their
    // own list.
    EXPECT_EQ(cell->objects.GetCount(), 1);

    flag->flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
    // The box is the same as before and only a flag bit has changed, so the last argument is true
    // here, where a plain move passes false.
    terrain->UpdateObjectInGrid(flag, flag->worldBox, true);
    EXPECT_GE(terrain->GetWholeMapCell().objects.Find(flag), 0);
    EXPECT_TRUE(Listed(0, 0, flag));
    flag->flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_ALWAYS_VISIBLE);
    terrain->UpdateObjectInGrid(flag, flag->worldBox, true);
    EXPECT_LT(terrain->GetWholeMapCell().objects.Find(flag), 0);
    // The flag was filed again twice and is still listed once, so refiling doesn't leave
    // duplicates.
    EXPECT_EQ(cell->objects.GetCount(), 1);
}

TEST_F(TerrainGridTest, LightsAreListedInExistingCellsOfTheirRange)
{
    // Lights don't create cells. These two exist before the light is added, the other two of its
    // range don't.
    terrain->GetGridCell(0, 0, true);
    terrain->GetGridCell(1, 1, true);
    CLightSource point;
    terraingridtest::PlaceLight(point, 160.0f, 160.0f, 50.0f);
    terrain->AddLightToGrid(&point);
    // 160 less and plus 50 gives 110 to 210, which is squares 0 and 1 on both axes.
    EXPECT_EQ(Range(point.gridRange), (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(terrain->FindGridCell(0, 0)->lights.Find(&point), 0);
    EXPECT_EQ(terrain->FindGridCell(1, 1)->lights.Find(&point), 0);
    // The cell lies in the light's range but was made after it, and it starts without lights: a
    // new cell doesn't collect those already placed.
    EXPECT_EQ(terrain->GetGridCell(1, 0, true)->lights.GetCount(), 0);
    // Adding a light again returns the place it already has, 0, and the count stays at 1.
    EXPECT_EQ(terrain->FindGridCell(0, 0)->AddLight(&point), 0);
    EXPECT_EQ(terrain->FindGridCell(0, 0)->lights.GetCount(), 1);

    point.position[0] = 400.0f;
    point.position[2] = 400.0f;
    // The range is now 350 to 450, square 2 on both axes, where no cell exists. The light leaves
    // its old cells and is listed nowhere, yet removing it still resets its range.
    terrain->MoveLightInGrid(&point);
    EXPECT_EQ(terrain->FindGridCell(0, 0)->lights.GetCount(), 0);
    terrain->RemoveLightFromGrid(&point);
    EXPECT_EQ(point.gridRange[0], -1);

    CLightSource sun;
    sun.position[3] = 0.0f;
    terrain->AddLightToGrid(&sun);
    // The second call must not list the light twice. A light of the whole map has no range of
    // squares, so its gridRange stays at -1.
    terrain->AddLightToGrid(&sun);
    EXPECT_EQ(terrain->GetWholeMapCell().lights.GetCount(), 1);
    EXPECT_EQ(sun.gridRange[0], -1);
    EXPECT_EQ(terrain->FindGridCell(1, 1)->lights.GetCount(), 0);
    terrain->RemoveLightFromGrid(&sun);
    EXPECT_EQ(terrain->GetWholeMapCell().lights.GetCount(), 0);
}

// A light that turns into the other kind is listed only where its new kind belongs, and
// removing it takes it out wherever it was listed.
TEST_F(TerrainGridTest, ALightThatChangesItsKindMovesBetweenTheCellsAndTheWholeMap)
{
    terrain->GetGridCell(0, 0, true);
    CLightSource light;
    terraingridtest::PlaceLight(light, 40.0f, 40.0f, 20.0f);
    // The light was never added, so moving it also has to serve as the first filing. Its range, 20
    // to 60, lies in square 0.
    terrain->MoveLightInGrid(&light);
    ASSERT_EQ(terrain->FindGridCell(0, 0)->lights.Find(&light), 0);

    light.position[3] = 0.0f;
    terrain->MoveLightInGrid(&light);
    EXPECT_LT(terrain->FindGridCell(0, 0)->lights.Find(&light), 0) << "no longer in its old cells";
    EXPECT_EQ(light.gridRange[0], -1);
    EXPECT_GE(terrain->GetWholeMapCell().lights.Find(&light), 0);

    light.position[3] = 1.0f;
    terrain->MoveLightInGrid(&light);
    EXPECT_LT(terrain->GetWholeMapCell().lights.Find(&light), 0) << "no longer in the whole-map cell";
    EXPECT_GE(terrain->FindGridCell(0, 0)->lights.Find(&light), 0);

    // Removed after a change it was never moved for: both places are left.
    light.position[3] = 0.0f;
    // The kind now says whole map while the light is still listed in cell (0, 0). Going by the
    // kind alone would leave its pointer behind there.
    terrain->RemoveLightFromGrid(&light);
    EXPECT_LT(terrain->FindGridCell(0, 0)->lights.Find(&light), 0);
    EXPECT_EQ(terrain->GetWholeMapCell().lights.GetCount(), 0);
    EXPECT_EQ(light.gridRange[0], -1);
}

TEST_F(TerrainGridTest, CellBoundsAndLookups)
{
    Place(CVector3(10, 0, 10), CVector3(20, 5, 20), TYPE_TEST_BOX);
    CTerrain::SetGameInitialised(true);
    terrain->UpdateCellBounds(0, 0);
    // The cell holds only a test box, which has nothing visible, so its bounds stay empty even
    // after an update.
    EXPECT_FALSE(terrain->FindGridCell(0, 0)->bounds.IsValid());

    Place(CVector3(100, 0, 100), CVector3(200, 5, 120));
    const CBoundingBox& bounds = terrain->FindGridCell(0, 0)->bounds;
    // The object reaches x = 200, but the bounds stop at the square's edge, 160. No update is
    // called between placing and checking, so filing has already refreshed them.
    EXPECT_EQ(bounds.max.x, 160.0f);
    EXPECT_EQ(bounds.min.x, 100.0f);

    // One unit west of the map still finds cell (0, 0), while 10300 / 160 is 64.4, past the last
    // square, 63.
    EXPECT_EQ(terrain->FindGridCellAtPosition(CVector3(-1, 0, 5)), terrain->FindGridCell(0, 0));
    EXPECT_EQ(terrain->FindGridCellAtPosition(CVector3(10300, 0, 5)), nullptr);
    // Asking for creation doesn't help outside the map: the answer is null either way.
    EXPECT_EQ(terrain->GetGridCell(64, 0, true), nullptr);
    EXPECT_EQ(terrain->GetGridCell(-1, 3, false), nullptr);

    Tile(0, 0)->SetHeight(3, 3, 7.0f);
    terrain->UpdateTileHeightBounds(0, 0);
    // The rect is wider than the terrain: its top is 7 + 1 = 8, and its west side lies 10 units
    // outside the tile's edge at 0.
    EXPECT_EQ(terrain->FindGridCell(0, 0)->rect.max.y, 8.0f);
    EXPECT_EQ(terrain->FindGridCell(0, 0)->rect.min.x, -10.0f);
}
