/*
 * Checks the outline that a blocking object leaves on the ground and the tile flags set from it.
 * BoxObject supplies a local box and a world matrix, Footprint::Build turns them into a convex
 * outline grown beyond the box, and CFootprintBlocker flags path map tiles inside such an outline.
 * The blocker works in a cycle: HasMoved compares the object with its placement at the last
 * Remark, which sets the flags, and Unmark takes them off again.
 */
#include "PathMapFixture.h"
#include "core/Matrix.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/FootprintBlocker.h"

#include <cmath>
#include <vector>

namespace footprinttest
{
// A scene object with a fixed local box, placed by its world matrix.
class BoxObject : public CBaseObject
{
public:
    explicit BoxObject(float half) : m_half(half) {}
    void GetMyBoundingBox(CBoundingBox& box) override
    {
        // The origin is the middle of the base, not of the box: a half size of 5 spans y 0 to 10.
        box.Set(CVector3(-m_half, 0.0f, -m_half), CVector3(m_half, 2.0f * m_half, m_half));
    }
    // Tilted about x and then about z by `degrees`, standing at `at`.
    void Place(const CVector3& at, float degrees)
    {
        const float a = degrees * kPi / 180.0f;
        const float c = std::cos(a);
        const float s = std::sin(a);
        // Rows of Rx: (1 0 0), (0 c s), (0 -s c); times Rz: (c s 0), (-s c 0), (0 0 1).
        const float rx[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}};
        const float rz[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
        Matrix& m = renderMatrix;
        // The loops fill only the upper 3x3 part, so the identity has to supply the fourth column.
        m = Matrix::IDENTITY;
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                m.m[i][j] = rx[i][0] * rz[0][j] + rx[i][1] * rz[1][j] + rx[i][2] * rz[2][j];
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
    }

private:
    float m_half;
};
} // namespace footprinttest

class FootprintBlockerTest : public ManagedPathMapFixture
{
};

TEST_F(FootprintBlockerTest, UprightBoxesGiveFourPointsAndTiltedOnesTheHull)
{
    struct Case
    {
        float degrees;
        int32_t minCount;
        int32_t maxCount;
    };
    // The tilt is applied about both axes, so 180 degrees does not turn the box upside down: the
    // two half turns add up to one about y. A lean of 1.5 still counts as upright, while 3 and 30
    // give the six-sided shadow of a tilted box.
    const Case cases[] = {{0.0f, 4, 4}, {1.5f, 4, 4}, {180.0f, 4, 4}, {3.0f, 6, 6}, {30.0f, 6, 6}};
    for (const Case& c : cases)
    {
        footprinttest::BoxObject box(5.0f);
        box.Place(CVector3(100.0f, 0.0f, 100.0f), c.degrees);
        Footprint footprint;
        footprint.Build(&box);
        EXPECT_GE(footprint.count, c.minCount) << c.degrees;
        EXPECT_LE(footprint.count, c.maxCount) << c.degrees;
        EXPECT_TRUE(footprint.IsConvex()) << c.degrees;
        // Every corner of the box lies inside the grown outline, and so does its centre.
        for (int32_t i = 0; i < 8; ++i)
        {
            const CVector3 local((i & 1) ? 5.0f : -5.0f, (i & 2) ? 10.0f : 0.0f, (i & 4) ? 5.0f : -5.0f);
            const Matrix& m = box.renderMatrix;
            const CVector3 world(local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0] + m.m[3][0], 0.0f,
                                 local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2] + m.m[3][2]);
            EXPECT_TRUE(footprint.IsPointInside(world)) << c.degrees << " corner " << i;
        }
        EXPECT_FALSE(footprint.IsPointInside(CVector3(140.0f, 0.0f, 100.0f))) << c.degrees;
    }
}

TEST_F(FootprintBlockerTest, GrownOutlineTakesPointsTenUnitsOut)
{
    footprinttest::BoxObject box(5.0f);
    box.Place(CVector3(100.0f, 0.0f, 100.0f), 0.0f);
    Footprint footprint;
    footprint.Build(&box);
    ASSERT_EQ(footprint.count, 4);
    EXPECT_FLOAT_EQ(footprint.origin.x, 100.0f);
    // Beyond the corner (105, 105) along the diagonal.
    const float s = 1.0f / std::sqrt(2.0f);
    struct Case
    {
        float beyond;
        bool inside;
    };
    const Case cases[] = {{0.0f, true}, {9.9f, true}, {10.5f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(footprint.IsPointInside(CVector3(105.0f + c.beyond * s, 0.0f, 105.0f + c.beyond * s)), c.inside)
            << c.beyond;
    // Out from the middle of a side the grown edge lies 5 / sqrt(2) + 5 units beyond it.
    EXPECT_TRUE(footprint.IsPointInside(CVector3(112.0f, 0.0f, 100.0f)));
    // Ten units out along the diagonal is 10 / sqrt(2) = 7.07 in x and in z, so the grown edge
    // runs at x = 112.07, between this point and the one at 112.0.
    EXPECT_FALSE(footprint.IsPointInside(CVector3(112.2f, 0.0f, 100.0f)));
    // These bounds are looser than the outline: 95 - 10 = 85 in x, and the top at 10 gains 2.
    EXPECT_FLOAT_EQ(footprint.box.min.x, 85.0f);
    EXPECT_FLOAT_EQ(footprint.box.max.y, 12.0f);
    // Without Build there is no outline, yet even a far point counts as inside, so a true answer
    // does not prove that an outline exists.
    Footprint empty;
    EXPECT_TRUE(empty.IsPointInside(CVector3(1e6f, 0.0f, -1e6f)));
}

TEST_F(FootprintBlockerTest, MarkThenUnmarkRestoresEveryFlagsByte)
{
    CAIMapLayer* layer = FullLayer(40, 40);
    // Tile (12, 12) gets this flag too and later lies under the footprint, so unmarking has to
    // clear the footprint bit and keep the others.
    for (int32_t r = 0; r < 40; r += 3)
        layer->GetTile(r % 40, r)->ObstacleFlags = 0x04;
    FinishMap();
    pathfinder->Bounds.Expand(CVector3(0.0f, -50.0f, 0.0f));
    pathfinder->Bounds.Expand(CVector3(200.0f, 50.0f, 200.0f));
    std::vector<uint8_t> before;
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 40; ++c)
            before.push_back(layer->GetTile(c, r)->ObstacleFlags);

    footprinttest::BoxObject box(5.0f);
    box.Place(CVector3(60.0f, 0.0f, 60.0f), 0.0f);
    CFootprintBlocker blocker(&box);
    // A blocker that has not marked yet reports a move, although the box has stood still.
    EXPECT_TRUE(blocker.HasMoved());
    blocker.Remark();
    EXPECT_EQ(blocker.GetFlags() & CFootprintBlocker::kMarked, CFootprintBlocker::kMarked);
    int32_t blocked = 0;
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 40; ++c)
            if (layer->GetTile(c, r)->ObstacleFlags & AIMAP_TILE_FOOTPRINT)
            {
                ++blocked;
                EXPECT_TRUE(blocker.GetFootprint().IsPointInside(layer->GetTilePosition(c, r)));
            }
    EXPECT_GT(blocked, 16);
    EXPECT_TRUE(layer->GetTile(12, 12)->ObstacleFlags & AIMAP_TILE_FOOTPRINT);
    EXPECT_FALSE(layer->GetTile(2, 2)->ObstacleFlags & AIMAP_TILE_FOOTPRINT);

    // A search now goes around the footprint.
    CPathSearch& search = pathfinder->GetSearch();
    // Both ends lie in column 12, where tile (12, 12) is marked, so the straight way is blocked.
    ASSERT_TRUE(search.Start(layer->GetTilePosition(12, 2), layer->GetTilePosition(12, 25), 0, 0));
    // 3 asks for another step, and starting with it makes the loop step at least once; a found
    // path ends it with 1.
    int32_t result = 3;
    while (result == 3)
        result = search.Step(kFarDeadline);
    EXPECT_EQ(result, 1);
    std::vector<PathPoint> path;
    search.BuildPath(path);
    search.Reset();
    for (const PathPoint& p : path)
    {
        int32_t c = 0;
        int32_t r = 0;
        layer->PositionToTile(CVector3(p.x, p.y, p.z), c, r);
        EXPECT_FALSE(layer->GetTile(c, r) && (layer->GetTile(c, r)->ObstacleFlags & AIMAP_TILE_FOOTPRINT));
    }

    blocker.Unmark();
    std::vector<uint8_t> after;
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 40; ++c)
            after.push_back(layer->GetTile(c, r)->ObstacleFlags);
    EXPECT_EQ(after, before);
    EXPECT_EQ(blocker.GetFlags() & CFootprintBlocker::kMarked, 0);
}

TEST_F(FootprintBlockerTest, SmallMovesDoNotCount)
{
    footprinttest::BoxObject box(2.0f);
    box.Place(CVector3(10.0f, 0.0f, 10.0f), 0.0f);
    CFootprintBlocker blocker(&box);
    blocker.Remark();
    struct Case
    {
        float dx;
        float turn;
        bool moved;
    };
    // Each case is measured from the placement at Remark, not from the case before: after 0.21 the
    // box returns to 0 and must read as unmoved, so HasMoved may not store what it sees. A turn of
    // exactly 10 is still small.
    const Case cases[] = {{0.0f, 0.0f, false}, {0.19f, 0.0f, false}, {0.21f, 0.0f, true},
                          {0.0f, 10.0f, false}, {0.0f, 10.5f, true}};
    for (const Case& c : cases)
    {
        box.renderMatrix.m[3][0] = 10.0f + c.dx;
        // The turn goes into Rotation alone while the matrix stays unturned, so HasMoved has to
        // look at both.
        box.Rotation.y = c.turn;
        EXPECT_EQ(blocker.HasMoved(), c.moved) << c.dx << " " << c.turn;
    }
    const CVector3 outline = blocker.GetOutlinePoint(0);
    EXPECT_FLOAT_EQ(outline.y, 10.0f);
}
