/*
 * Checks what a search hands back once it ends, and how the start flags shape it. The tests lay
 * out a tile map through the fixture, close it with FinishMap, start the pathfinder's one search,
 * step it to an end and compare the built path or the altered destination with values worked out
 * from tile centres. The search object keeps its state between calls, so a path has to be built
 * before the next Start. The helpers repeat the walk back through the recorded arrival directions,
 * which gives the tests a path of their own to compare with.
 */
#include "PathMapFixture.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

class PathOutputTest : public PathMapFixture
{
protected:
    void SetUp() override
    {
        PathMapFixture::SetUp();
        // A fixed seed makes draws from std::rand repeat from run to run, so a failing random
        // offset can be reproduced.
        std::srand(12345);
    }

    int32_t Run()
    {
        // Result 3 means that the search has more to do, so starting from 3 forces at least one
        // step. The loop ends on 1 (a path was found) or 2 (an exact search ended without its
        // goal).
        int32_t result = 3;
        while (result == 3)
            result = pathfinder->GetSearch().Step(kFarDeadline);
        return result;
    }

    // The tile centres from the end node back to the start (start excluded), read the way
    // the search recorded them.
    std::vector<PathPoint> RawBackwards()
    {
        CPathSearch& search = pathfinder->GetSearch();
        std::vector<PathPoint> raw;
        // An estimate below kNoEstimate means the search noted a blocked node, and that node then
        // takes precedence as the end of the path.
        SearchNode at = search.GetClosestBlockedNode().estimate < CPathSearch::kNoEstimate
                            ? search.GetClosestBlockedNode()
                            : search.GetClosestNode();
        // The start is tested before anything is pushed, so a search that ends on its start tile
        // gives an empty list.
        while (!at.SamePlace(search.GetStartNode()))
        {
            const CVector3 c = at.layer->GetTilePosition(at.column, at.row);
            raw.push_back({c.x, c.y, c.z, at.layer->Index});
            // Values 0 to 5 are the direction of the move into this tile, undone by stepping the
            // opposite way: 1 is undone by (1 + 3) % 6 = 4. From 6 on the value is an index into
            // the predecessor log, shifted by 6, so 8 means entry 2. That is how a move over a
            // bridge, which has no neighbour direction, is followed back.
            const int32_t d = search.GetArrivalDirection(at.layer, at.column, at.row);
            if (d >= 6)
                at = search.GetPredecessorLog()[static_cast<size_t>(d - 6)];
            else
                CAIMapLayer::StepToNeighbour(at.column, at.row, (d + 3) % 6);
        }
        return raw;
    }
};

namespace pathoutputtest
{
float Distance(const PathPoint& p, const CVector3& v)
{
    // Only x and z count; a difference in height is ignored.
    return std::sqrt((p.x - v.x) * (p.x - v.x) + (p.z - v.z) * (p.z - v.z));
}
} // namespace pathoutputtest


TEST_F(PathOutputTest, ReachedDestinationEndsAtTheExactPointAndMiddlesAreSmoothed)
{
    CAIMapLayer* layer = FullLayer(20, 20);
    layer->GetTile(6, 6)->Word |= AIMAP_TILE_EDGE;
    FinishMap();
    const CVector3 source = layer->GetTilePosition(1, 2);
    // The offset keeps the destination off the tile centre, so a path that ended at the centre
    // would fail the exact comparisons.
    const CVector3 destination = layer->GetTilePosition(12, 9) + CVector3(1.0f, 0.0f, -0.75f);
    CPathSearch& search = pathfinder->GetSearch();
    ASSERT_TRUE(search.Start(source, destination, 0, 0));
    ASSERT_EQ(Run(), 1);
    std::vector<PathPoint> raw = RawBackwards();
    // The exact destination goes in front of the goal tile's centre and does not replace it, so
    // the built path must be one point longer than the tiles walked.
    raw.insert(raw.begin(), PathPoint{destination.x, destination.y, destination.z, 0});
    std::vector<PathPoint> path;
    search.BuildPath(path);
    ASSERT_EQ(path.size(), raw.size());
    ASSERT_GE(path.size(), 3u);
    // Walking order: the point next to the start first, the exact destination last.
    EXPECT_EQ(path.front().x, raw.back().x);
    EXPECT_EQ(path.front().z, raw.back().z);
    EXPECT_EQ(path.back().x, destination.x);
    EXPECT_EQ(path.back().y, destination.y);
    EXPECT_EQ(path.back().z, destination.z);
    const size_t n = raw.size();
    // Both ends are left out because they lack a neighbour on one side and stay unsmoothed.
    for (size_t i = 1; i + 1 < n; ++i)
    {
        // path[i] is raw[n - 1 - i], averaged with its two neighbours.
        const size_t r = n - 1 - i;
        // With n = 5 and i = 1, r is 3 and the mean takes raw[4], raw[3] and raw[2]. The
        // comparison is exact, so the order of the additions and the factor matter: a division by
        // 3 could differ in the last bit.
        EXPECT_EQ(path[i].x, (raw[r + 1].x + raw[r].x + raw[r - 1].x) * 0.33333334f) << i;
        EXPECT_EQ(path[i].z, (raw[r + 1].z + raw[r].z + raw[r - 1].z) * 0.33333334f) << i;
        EXPECT_EQ(path[i].layer, 0);
    }
}

TEST_F(PathOutputTest, UnreachableDestinationEndsAtTheBestTile)
{
    CAIMapLayer* layer = FullLayer(20, 20);
    // Footprints ring the goal (10, 10), so nothing reaches it.
    for (int32_t d = 0; d < 6; ++d)
    {
        int32_t c = 10;
        int32_t r = 10;
        CAIMapLayer::StepToNeighbour(c, r, d);
        layer->GetTile(c, r)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    }
    FinishMap();
    const CVector3 destination = layer->GetTilePosition(10, 10);
    CPathSearch& search = pathfinder->GetSearch();
    ASSERT_TRUE(search.Start(layer->GetTilePosition(1, 1), destination, 0, 0));
    // Without PATHFLAG_EXACT the search still reports 1 and settles for the closest tile it
    // reached.
    EXPECT_EQ(Run(), 1);
    std::vector<PathPoint> path;
    search.BuildPath(path);
    ASSERT_GE(path.size(), 2u);
    EXPECT_GT(pathoutputtest::Distance(path.back(), destination), 4.0f);
    EXPECT_LT(pathoutputtest::Distance(path.back(), destination), 11.0f);

    // The same blocked goal with PATHFLAG_EXACT must report 2, since the closest tile is no longer
    // good enough.
    ASSERT_TRUE(search.Start(layer->GetTilePosition(1, 1), destination, PATHFLAG_EXACT, 0));
    EXPECT_EQ(Run(), 2);
}

TEST_F(PathOutputTest, SameSourceAndDestinationTileGivesOnePoint)
{
    CAIMapLayer* layer = FullLayer(6, 6);
    FinishMap();
    const CVector3 destination = layer->GetTilePosition(3, 3) + CVector3(0.5f, 0.0f, 0.5f);
    CPathSearch& search = pathfinder->GetSearch();
    ASSERT_TRUE(search.Start(layer->GetTilePosition(3, 3), destination, 0, 0));
    ASSERT_EQ(Run(), 1);
    std::vector<PathPoint> path;
    search.BuildPath(path);
    // No tile lies between start and end, so the exact destination is the only point.
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].x, destination.x);
    EXPECT_EQ(path[0].z, destination.z);
}

TEST_F(PathOutputTest, StartFlagsChooseSetAndLimits)
{
    CAIMapLayer* layer = FullLayer(10, 10);
    FinishMap();
    CPathSearch& search = pathfinder->GetSearch();
    struct Case
    {
        int32_t flags;
        PathEvaluationSet set;
        int32_t limit;
        bool followAll;
    };
    // Cover wins when both cover and flee are set, and only cover follows all layers. The small
    // limit replaces the usual 65536 with 1024.
    const Case cases[] = {
        {0, PATH_SET_PATH, 65536, false},
        {PATHFLAG_COVER, PATH_SET_COVER, 1600, true},
        {PATHFLAG_FLEE, PATH_SET_FLEE, 65536, false},
        {PATHFLAG_COVER | PATHFLAG_FLEE, PATH_SET_COVER, 1600, true},
        {PATHFLAG_FLEE | PATHFLAG_SMALL_LIMIT, PATH_SET_FLEE, 1024, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(search.Start(layer->GetTilePosition(1, 1), layer->GetTilePosition(8, 8), c.flags, 10));
        EXPECT_EQ(search.GetEvaluationSet(), c.set) << c.flags;
        EXPECT_EQ(search.GetNodeLimit(), c.limit) << c.flags;
        EXPECT_EQ(search.GetFollowAllLayers(), c.followAll) << c.flags;
    }
    // The last argument of Start was 10 and is kept squared: 10 * 10 = 100.
    EXPECT_EQ(CPathSearch::sReference.fleeRangeSquared, 100.0f);
    // A disabled source layer, or a point off the map, does not start.
    EXPECT_FALSE(search.Start(CVector3(-100.0f, 0.0f, -100.0f), layer->GetTilePosition(8, 8), 0, 0));
    EXPECT_FALSE(search.Start(layer->GetTilePosition(1, 1), CVector3(-100.0f, 0.0f, -100.0f), 0, 0));
    // This comes last because a disabled layer would make the off-map checks above pass for the
    // wrong reason.
    pathfinder->SetLayerEnabled(0, false);
    EXPECT_FALSE(search.Start(layer->GetTilePosition(1, 1), layer->GetTilePosition(8, 8), 0, 0));
}

TEST_F(PathOutputTest, SidewaysWalkSideFollowsTheRangeSign)
{
    CAIMapLayer* layer = FullLayer(40, 40);
    FinishMap();
    CPathSearch& search = pathfinder->GetSearch();
    const CVector3 source = layer->GetTilePosition(20, 10);
    const CVector3 around = layer->GetTilePosition(20, 30);
    // The side vector is the horizontal perpendicular (-dz, 0, dx) of source -> point.
    const CVector3 side(-(around.z - source.z), 0.0f, around.x - source.x);
    for (const int32_t range : {25, -25})
    {
        ASSERT_TRUE(search.Start(source, around, PATHFLAG_SIDEWAYS, range));
        const SearchNode& goal = search.GetGoalNode();
        const CVector3 g = layer->GetTilePosition(goal.column, goal.row);
        // The sign of this dot product tells on which side of the line from source to point the
        // goal lies: positive along the side vector, negative against it.
        const float along = (g.x - source.x) * side.x + (g.z - source.z) * side.z;
        if (range > 0)
            EXPECT_GT(along, 0.0f);
        else
            EXPECT_LT(along, 0.0f);
        // The walk stays about as far from the point as the source was.
        const float r0 = std::fabs(around.z - source.z);
        const float r1 = std::sqrt((g.x - around.x) * (g.x - around.x) + (g.z - around.z) * (g.z - around.z));
        EXPECT_NEAR(r1, r0, 6.0f);
        // The destination itself is moved to the centre of the chosen goal tile.
        EXPECT_EQ(search.m_destination.x, g.x);
    }
    // The search was started but never stepped, so this checks that Reset also clears the marks
    // Start leaves by itself.
    search.Reset();
    EXPECT_TRUE(SearchBitsClear());
}

TEST_F(PathOutputTest, RandomOffsetsAndAlteredPoints)
{
    CAIMapLayer* layer = FullLayer(30, 30);
    FinishMap();
    CPathSearch& search = pathfinder->GetSearch();
    const CVector3 destination = layer->GetTilePosition(15, 15) + CVector3(0.5f, 0.0f, 0.5f);
    // Under 5 units no step is taken and the destination stays.
    ASSERT_TRUE(search.Start(layer->GetTilePosition(1, 1), destination, PATHFLAG_RANDOM_OFFSET, 4));
    // The last argument of Start serves as the offset distance here. Too short a distance leaves
    // even the offset within the tile untouched.
    EXPECT_EQ(search.m_destination.x, destination.x);
    EXPECT_EQ(search.m_destination.z, destination.z);
    ASSERT_TRUE(search.Start(layer->GetTilePosition(1, 1), destination, PATHFLAG_RANDOM_OFFSET, 30));
    // Joining x and z into one number lets a change in either coordinate show.
    EXPECT_NE(search.m_destination.x * 1000.0f + search.m_destination.z, destination.x * 1000.0f + destination.z);

    const CVector3 centre = layer->GetTilePosition(15, 15);
    struct Case
    {
        float distance;
        bool longest;
        bool moves;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so a plain "less than 5" test would let it through;
    // these cases pin down that NaN and both infinities count as no move.
    const Case cases[] = {
        {0.0f, false, false}, {4.9f, false, false}, {nan, false, false}, {inf, false, false},
        {-inf, false, false}, {nan, true, false},   {inf, true, false},   {20.0f, false, true},
        {20.0f, true, true},
    };
    for (const Case& c : cases)
    {
        CVector3 point = destination;
        search.AlterPointInRandomDirection(point, c.distance, c.longest);
        ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.z));
        // The distance is taken from the tile centre, not from the point passed in. A case that
        // does not move must give exactly 0, so the call puts the point on its tile's centre even
        // then, dropping the 0.5 offsets.
        const float moved = std::sqrt((point.x - centre.x) * (point.x - centre.x) + (point.z - centre.z) * (point.z - centre.z));
        if (c.moves)
        {
            EXPECT_GT(moved, 4.0f) << c.distance;
            EXPECT_LT(moved, 26.0f) << c.distance;
        }
        else
            EXPECT_EQ(moved, 0.0f) << c.distance << " " << c.longest;
    }
    // A point off the map stays where it is.
    CVector3 off(-100.0f, 0.0f, -100.0f);
    search.AlterPointInRandomDirection(off, 40.0f, false);
    EXPECT_EQ(off.x, -100.0f);
}

TEST_F(PathOutputTest, ExtensionAddsAtMostTwentyUnits)
{
    CAIMapLayer* layer = FullLayer(30, 30);
    FinishMap();
    CPathSearch& search = pathfinder->GetSearch();
    const CVector3 destination = layer->GetTilePosition(10, 12);
    ASSERT_TRUE(search.Start(layer->GetTilePosition(10, 2), destination, PATHFLAG_EXTEND, 0));
    ASSERT_EQ(Run(), 1);
    std::vector<PathPoint> plain;
    std::vector<PathPoint> path;
    // The extended path must be built here, before the second Start replaces the search it is read
    // from.
    search.BuildPath(path);
    ASSERT_TRUE(search.Start(layer->GetTilePosition(10, 2), destination, 0, 0));
    ASSERT_EQ(Run(), 1);
    search.BuildPath(plain);
    ASSERT_GT(path.size(), plain.size());
    // The plain path is the yardstick: points from index plain.size() on exist only because of the
    // extension.
    for (size_t i = plain.size(); i < path.size(); ++i)
        EXPECT_LT(pathoutputtest::Distance(path[i], destination), 20.0f);
    // The extension runs on beyond the end, away from the start.
    EXPECT_GT(path.back().z, destination.z);
}
