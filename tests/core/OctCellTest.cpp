// COctElement and COctBox: distances, 16-bit wrap-around, growth, nearness, the tile form,
// and the marching test of a moving box.
#include "core/OctCell.h"

#include "core/BoundingBox.h"

#include <gtest/gtest.h>

// Checks integer cell coordinates, the boxes made from them and a box moving through cells.
// Components are stored in 16 bits and wrap, while distances are computed in a wider type. Boxes
// include both their corners, which decides the results for touching, nearness and conversion to
// world units. The moving test advances the box step by step and reports the first overlap as a
// fraction of the path.
TEST(OctCellTest, ElementDistances)
{
    struct Case
    {
        COctElement e;
        int32_t manhattan;
        int32_t manhattanXZ;
        int32_t max;
        int32_t maxXZ;
        int32_t distance;
        int32_t distanceXZ;
    };
    const Case cases[] = {
        {{3, -4, 0}, 7, 3, 4, 3, 5, 3},
        {{3, 4, 0}, 7, 3, 4, 3, 5, 3},
        {{1, 1, 1}, 3, 2, 1, 1, 1, 1}, // sqrt 3, truncated
        {{-6, 0, 8}, 14, 14, 8, 8, 10, 10},
        {{30000, 30000, 30000}, 90000, 60000, 30000, 30000, 51961, 42426}, // beyond 32-bit squares
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.e.manhattan_distance(), c.manhattan);
        EXPECT_EQ(c.e.manhattan_distance_xz(), c.manhattanXZ);
        EXPECT_EQ(c.e.max_distance(), c.max);
        EXPECT_EQ(c.e.max_distance_xz(), c.maxXZ);
        EXPECT_EQ(c.e.distance(), c.distance);
        EXPECT_EQ(c.e.distance_xz(), c.distanceXZ);
    }
}

TEST(OctCellTest, SixteenBitWrapAround)
{
    // Each value wraps by 65536: 40000 becomes -25536, -40000 becomes 25536 and 65536 becomes 0.
    const COctElement wide(40000, -40000, 65536);
    EXPECT_EQ(wide.x, -25536);
    EXPECT_EQ(wide.y, 25536);
    EXPECT_EQ(wide.z, 0);
    const COctElement sum = COctElement(32767, 0, 0) + COctElement(1, 0, 0);
    EXPECT_EQ(sum.x, -32768);
    const COctElement difference = COctElement(1, 2, 3) - COctElement(4, 6, 8);
    EXPECT_EQ(difference, COctElement(-3, -4, -5));
    COctElement set;
    set.Set(7, 8, 70000);
    EXPECT_EQ(set, COctElement(7, 8, 4464));
}

TEST(OctCellTest, BoxGrowthOverlapAndNearness)
{
    COctBox box(COctElement(0, 0, 0), COctElement(1, 1, 1));
    box.Expand(COctElement(5, 7, -2));
    EXPECT_EQ(box.min, COctElement(0, 0, -2));
    EXPECT_EQ(box.max, COctElement(5, 7, 1));
    // A default box spans 0 to 2048 on each axis, so the point below moves only the sides it lies
    // beyond: min x and max y.
    COctBox defaults;
    defaults.Expand(COctElement(-1, 3000, 5));
    EXPECT_EQ(defaults.min, COctElement(-1, 0, 0));
    EXPECT_EQ(defaults.max, COctElement(2048, 3000, 2048));
    COctBox merged(COctElement(0, 0, 0), COctElement(1, 1, 1));
    merged.Expand(COctBox(COctElement(-3, 4, 0), COctElement(0, 9, 0)));
    EXPECT_EQ(merged.min, COctElement(-3, 0, 0));
    EXPECT_EQ(merged.max, COctElement(1, 9, 1));
    // Size is max minus min, not a count of cells: 1 - (-3) = 4 on x.
    EXPECT_EQ(merged.Size(), COctElement(4, 9, 1));

    const COctBox a(COctElement(0, 0, 0), COctElement(1, 1, 1));
    const COctBox b(COctElement(3, 0, 0), COctElement(4, 1, 1));
    // Counts the cells strictly between the boxes: a ends at 1 and b starts at 3, so only cell 2
    // lies between them.
    EXPECT_EQ(a.MaxDistance(b), 1);
    EXPECT_EQ(b.MaxDistance(a), 1);
    EXPECT_EQ(a.MaxDistance(COctBox(COctElement(1, 0, 0), COctElement(2, 1, 1))), 0);
    // IsNear compares the coordinate difference, 3 - 1 = 2, so a reach of 1 is too short although
    // MaxDistance is 1.
    EXPECT_FALSE(a.IsNear(b, 1, 0, 0));
    EXPECT_TRUE(a.IsNear(b, 2, 0, 0));
    EXPECT_TRUE(a.Intersects(COctBox(COctElement(1, 1, 1), COctElement(5, 5, 5)))); // corners touch
    EXPECT_FALSE(a.Intersects(b));

    EXPECT_TRUE(a.IsNear(COctElement(3, 0, 0), 2, 0, 0));
    EXPECT_FALSE(a.IsNear(COctElement(3, 0, 0), 1, 0, 0));
    // Each axis has its own limit: y is off by 2 with only 1 allowed, and the room on x and z does
    // not help.
    EXPECT_FALSE(a.IsNear(COctElement(0, -2, 0), 5, 1, 5));
}

TEST(OctCellTest, TileForm)
{
    // A cell is 5 units wide and y is centred on cell 1024, so min y is (0 - 1024) * 5 = -5120.
    // The max side takes the far edge of its cell: (2048 + 1) * 5 = 10245, and on y (2049 - 1024)
    // * 5 = 5125.
    const CBoundingBox tiles = COctBox().ConvertToTileForm();
    EXPECT_EQ(tiles.min.x, 0.0f);
    EXPECT_EQ(tiles.min.y, -5120.0f);
    EXPECT_EQ(tiles.min.z, 0.0f);
    EXPECT_EQ(tiles.max.x, 10245.0f);
    EXPECT_EQ(tiles.max.y, 5125.0f);
    EXPECT_EQ(tiles.max.z, 10245.0f);
    const CBoundingBox cell = COctBox(COctElement(2, 1024, 3), COctElement(2, 1024, 3)).ConvertToTileForm();
    EXPECT_EQ(cell.min.x, 10.0f);
    EXPECT_EQ(cell.max.x, 15.0f);
    EXPECT_EQ(cell.min.y, 0.0f);
    EXPECT_EQ(cell.max.y, 5.0f);
}

TEST(OctCellTest, MovingIntersectionMarchesFromTheStart)
{
    const COctBox obstacle(COctElement(10, 0, 0), COctElement(12, 0, 0));
    const COctBox mover(COctElement(0, 0, 0), COctElement(1, 0, 0));
    float t = -1;
    Vector result(9, 9, 9, 9);
    // March along +x: the mover's max reaches x = 10 when its min is at 9.
    ASSERT_TRUE(obstacle.Intersects(mover, COctElement(20, 0, 0), t, result));
    // The path is 20 steps of one cell, and the ninth step brings the first contact.
    EXPECT_FLOAT_EQ(t, 9.0f / 20.0f);
    // The result's x, y and z hold the direction of travel at unit length.
    EXPECT_FLOAT_EQ(result.x, 1.0f);
    EXPECT_FLOAT_EQ(result.y, 0.0f);
    // w is the direction dotted with the cell's world centre.
    EXPECT_FLOAT_EQ(result.w, (9 + 0.5f) * 5.0f);

    // A target equal to the start: no steps, false, outputs untouched.
    t = -1;
    EXPECT_FALSE(obstacle.Intersects(mover, COctElement(0, 0, 0), t, result));
    EXPECT_EQ(t, -1.0f);

    // The start cell is never tested, wherever the path starts.
    const COctBox inside(COctElement(11, 0, 0), COctElement(11, 0, 0));
    // Starts inside the obstacle but moves along y. The first tested cell, y = 1, is already
    // outside its range of 0 to 0.
    EXPECT_FALSE(obstacle.Intersects(inside, COctElement(11, 40, 0), t, result));
    const COctBox origin(COctElement(0, 0, 0), COctElement(0, 0, 0));
    const COctBox atOrigin(COctElement(0, 0, 0), COctElement(0, 0, 0));
    EXPECT_FALSE(atOrigin.Intersects(origin, COctElement(0, 0, 30), t, result));
    EXPECT_EQ(t, -1.0f);
    // The next cell is.
    EXPECT_TRUE(obstacle.Intersects(COctBox(COctElement(11, -1, 0), COctElement(11, -1, 0)),
                                    COctElement(11, 5, 0), t, result));
    // From y = -1 to 5 is six steps, and the first reaches y = 0, where the obstacle lies.
    EXPECT_FLOAT_EQ(t, 1.0f / 6.0f);
}
