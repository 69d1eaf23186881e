#include "../core/ConsoleLogCapture.h"
#include "PathMapFixture.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

class PathSearchTest : public PathMapFixture
{
};

namespace pathsearchtest
{
int32_t RunToEnd(CPathSearch& search)
{
    int32_t result = 3;
    while (result == 3)
        result = search.Step(PathMapFixture::kFarDeadline);
    return result;
}
} // namespace pathsearchtest


TEST_F(PathSearchTest, IdleStepReturnsZeroAndReadsNoClock)
{
    FullLayer(4, 4);
    CPathSearch& search = pathfinder->GetSearch();
    sReads = 0;
    EXPECT_EQ(search.Step(kFarDeadline), 0);
    EXPECT_EQ(sReads, 0);
    search.Reset();
    EXPECT_EQ(search.Step(kFarDeadline), 0);
    EXPECT_EQ(search.GetStats().stepCalls, 0);
}

TEST_F(PathSearchTest, StartEqualToGoalIsFoundAtFirstRemoval)
{
    CAIMapLayer* layer = FullLayer(6, 6);
    Begin(layer, 2, 2, layer, 2, 2);
    CPathSearch& search = pathfinder->GetSearch();
    EXPECT_EQ(search.Step(kFarDeadline), 1);
    EXPECT_EQ(search.GetStats().removed, 1);
    EXPECT_EQ(search.GetStats().added, 1);
    EXPECT_TRUE(search.GetClosestNode().SamePlace(search.GetGoalNode()));
}

TEST_F(PathSearchTest, EqualKeyNeverPassesItsParent)
{
    CAIMapLayer* layer = FullLayer(6, 6);
    Begin(layer, 0, 0, layer, 5, 5);
    CPathSearch& search = pathfinder->GetSearch();
    const SearchNode top = search.GetOpenList().front();
    SearchNode same(layer, 1, 0, 4);
    same.cost = top.cost + 1.0f;
    same.estimate = top.estimate - 1.0f;
    ASSERT_EQ(same.Key(), top.Key());
    search.ImproveOrInsert(same);
    ASSERT_EQ(search.GetOpenSize(), 2);
    EXPECT_TRUE(search.GetOpenList()[0].SamePlace(top));
    EXPECT_TRUE(search.GetOpenList()[1].SamePlace(same));
    EXPECT_EQ(search.GetStats().insertMoves, 0);
}

TEST_F(PathSearchTest, CheaperArrivalTakesCostAndDirectionAndLowersOpenNeighbours)
{
    CAIMapLayer* layer = FullLayer(8, 8);
    Begin(layer, 0, 0, layer, 7, 7);
    CPathSearch& search = pathfinder->GetSearch();
    // X at (3, 3) and its neighbour in direction 3, Y at (3, 4), both open and dear.
    SearchNode x(layer, 3, 3, 0);
    x.cost = 20.0f;
    x.estimate = 1.0f;
    SearchNode y(layer, 3, 4, 0);
    y.cost = 20.0f;
    y.estimate = 1.0f;
    search.ImproveOrInsert(x);
    search.ImproveOrInsert(y);

    SearchNode cheaper = x;
    cheaper.cost = 2.0f;
    cheaper.direction = 5;
    search.ImproveOrInsert(cheaper);

    EXPECT_EQ(search.GetStats().improved, 1);
    EXPECT_EQ(search.GetArrivalDirection(layer, 3, 3), 5);
    EXPECT_EQ(search.GetArrivalDirection(layer, 3, 4), 3);
    float costX = -1.0f, costY = -1.0f;
    for (const SearchNode& n : search.GetOpenList())
    {
        if (n.column == 3 && n.row == 3)
            costX = n.cost;
        if (n.column == 3 && n.row == 4)
            costY = n.cost;
    }
    EXPECT_EQ(costX, 2.0f);
    EXPECT_EQ(costY, 3.0f);
    EXPECT_GE(search.GetStats().propagatedImprovements, 1);
    // The heap still gives the smallest key first.
    EXPECT_TRUE(search.GetOpenList().front().column == 3 && search.GetOpenList().front().row == 3);

    // A dearer arrival changes nothing.
    SearchNode dearer = x;
    dearer.cost = 9.0f;
    dearer.direction = 1;
    search.ImproveOrInsert(dearer);
    EXPECT_EQ(search.GetArrivalDirection(layer, 3, 3), 5);
}

TEST_F(PathSearchTest, MarkedBorderOnSideOneRefusesDirectionsZeroToTwo)
{
    CAIMapLayer* layer = FullLayer(4, 4);
    pathfinder->SetBlockingGroupCount(3);
    CAIMapTile* tile = layer->GetTile(2, 2);
    layer->SetWallBlocks(tile, {{1, 2}});
    CPathSearch& search = pathfinder->GetSearch();

    struct Case
    {
        bool marked;
        bool expected[6];
    };
    const Case cases[] = {
        {false, {true, true, true, true, true, true}},
        {true, {false, false, false, true, true, true}},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> groups;
        if (c.marked)
            groups.push_back(2);
        pathfinder->MarkBlockingGroups(&groups);
        for (int32_t m = 0; m < 6; ++m)
            EXPECT_EQ(search.PassesBorders(layer, tile, m), c.expected[m]) << "marked " << c.marked << " dir " << m;
        EXPECT_EQ(search.HasNoMarkedBorder(layer, tile), !c.marked);
    }
}

TEST_F(PathSearchTest, MarkedBorderSteersTheSearchAndNotesTheClosestBlockedNode)
{
    // A wall of group 0 across column 3: a border on side 4 of every tile of column 3
    // refuses the moves into it in directions 3, 4 and 5, so nothing enters from the left.
    CAIMapLayer* layer = FullLayer(8, 6);
    pathfinder->SetBlockingGroupCount(1);
    for (int32_t r = 0; r < 6; ++r)
        layer->SetWallBlocks(layer->GetTile(3, r), {{4, 0}});
    const std::vector<int32_t> wall = {0};
    pathfinder->MarkBlockingGroups(&wall);
    Begin(layer, 0, 2, layer, 6, 2, PATH_SET_PATH, PATHFLAG_EXACT);
    CPathSearch& search = pathfinder->GetSearch();
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 2);
    EXPECT_LT(search.GetClosestBlockedNode().estimate, CPathSearch::kNoEstimate);
    EXPECT_EQ(search.GetClosestBlockedNode().column, 2);

    pathfinder->MarkBlockingGroups(nullptr);
    Begin(layer, 0, 2, layer, 6, 2, PATH_SET_PATH, PATHFLAG_EXACT);
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 1);
}

TEST_F(PathSearchTest, StepCostsAndLayerRouteEstimate)
{
    CAIMapLayer* a = FullLayer(6, 6);
    CAIMapLayer* b = FullLayer(6, 6, 100.0f, 0.0f);
    a->GetTile(3, 3)->Word |= AIMAP_TILE_EDGE;
    CPathSearch& search = pathfinder->GetSearch();
    Begin(a, 0, 0, a, 5, 5);
    const SearchNode from(a, 2, 3, 6);
    struct Case
    {
        SearchNode to;
        int32_t direction;
        float cost;
    };
    const Case cases[] = {
        {SearchNode(a, 3, 2, 4), 4, 1.0f},
        {SearchNode(a, 3, 3, 4), 4, 3.0f},
        {SearchNode(b, 1, 1, 6), 6, 5.0f},
        {SearchNode(a, 3, 3, 6), 6, 15.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search.StepCost(from, c.to, c.direction), c.cost);

    // Two layers joined by a connection (group 0) and a link at A(5, 2) -> B(0, 2).
    pathfinder->LayerGroupCount = 1;
    a->AddLayerLink(b, 0, 5, 2, 0, 2);
    a->AddBridge(a->GetTile(5, 2), b, 0, 2);
    Begin(a, 0, 2, b, 0, 2);
    EXPECT_TRUE(a->routeMark);
    EXPECT_TRUE(b->routeMark);
    EXPECT_EQ(b->routeEstimate, 0.0f);
    // The goal is the link's own target, so the layer beyond adds only its 30.
    EXPECT_EQ(a->routeEstimate, 30.0f);
    EXPECT_EQ(a->exitColumn, 5);
    EXPECT_EQ(a->exitRow, 2);
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 1);
    EXPECT_TRUE(search.GetClosestNode().SamePlace(SearchNode(b, 0, 2, 6)));
    EXPECT_EQ(search.GetArrivalDirection(b, 0, 2), 6);
    ASSERT_EQ(search.GetPredecessorLog().size(), 1u);
    EXPECT_TRUE(search.GetPredecessorLog()[0].SamePlace(SearchNode(a, 5, 2, 6)));
    search.Reset();
    EXPECT_FALSE(a->routeMark);
    EXPECT_FALSE(b->routeMark);

    // A disabled target layer is never entered.
    pathfinder->SetLayerEnabled(1, false);
    Begin(a, 0, 2, b, 0, 2, PATH_SET_PATH, PATHFLAG_EXACT);
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 2);
}

TEST_F(PathSearchTest, NodeLimits)
{
    CAIMapLayer* layer = FullLayer(70, 70);
    CPathSearch& search = pathfinder->GetSearch();
    // Cover mode at its limit takes 1601 nodes from the heap, then closes the farthest
    // open node as its goal and reports found.
    Begin(layer, 35, 35, layer, 69, 69, PATH_SET_COVER, PATHFLAG_COVER);
    EXPECT_EQ(search.GetNodeLimit(), 1600);
    EXPECT_TRUE(search.GetFollowAllLayers());
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 1);
    EXPECT_EQ(search.GetStats().removed, 1601 + 1);
    EXPECT_FALSE(search.GetGoalNode().SamePlace(SearchNode(layer, 69, 69, 6)));

    struct Case
    {
        PathEvaluationSet set;
        int32_t flags;
        int32_t limit;
    };
    const Case cases[] = {
        {PATH_SET_PATH, 0, 65536},        {PATH_SET_PATH, PATHFLAG_SMALL_LIMIT, 1024},
        {PATH_SET_FLEE, 0, 65536},        {PATH_SET_FLEE, PATHFLAG_SMALL_LIMIT, 1024},
        {PATH_SET_COVER, PATHFLAG_COVER, 1600}, {PATH_SET_COVER, PATHFLAG_COVER | PATHFLAG_SMALL_LIMIT, 1024},
    };
    // The goal tile is footprint-blocked and the flee range unreachable, so no set meets
    // its goal: the limit or the end of the map stops each.
    layer->GetTile(69, 69)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    CPathSearch::sReference.fleeRangeSquared = 1e12f;
    for (const Case& c : cases)
    {
        Begin(layer, 35, 35, layer, 69, 69, c.set, c.flags | PATHFLAG_EXACT);
        EXPECT_EQ(search.GetNodeLimit(), c.limit);
        const int32_t result = pathsearchtest::RunToEnd(search);
        if (c.set == PATH_SET_COVER)
        {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(search.GetStats().removed, c.limit + 2);
        }
        else
        {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(search.GetStats().removed, std::min(c.limit + 1, 70 * 70 - 1));
        }
    }
}

TEST_F(PathSearchTest, ResetClearsEverySearchBit)
{
    CAIMapLayer* a = FullLayer(20, 20);
    CAIMapLayer* b = FullLayer(20, 20, 200.0f, 0.0f);
    a->AddLayerLink(b, 0, 19, 10, 0, 10);
    a->AddBridge(a->GetTile(19, 10), b, 0, 10);
    pathfinder->LayerGroupCount = 1;
    CPathSearch& search = pathfinder->GetSearch();
    const int32_t flags[] = {0, PATHFLAG_EXACT, PATHFLAG_COVER};
    for (const int32_t f : flags)
    {
        Begin(a, 0, 0, b, 15, 15, f == PATHFLAG_COVER ? PATH_SET_COVER : PATH_SET_PATH, f);
        pathsearchtest::RunToEnd(search);
        EXPECT_FALSE(SearchBitsClear());
        search.Reset();
        EXPECT_TRUE(SearchBitsClear()) << "flags " << f;
        EXPECT_TRUE(search.IsOpenEmpty());
        EXPECT_EQ(search.GetArrivalDirection(a, 1, 1), -1);
    }
    // The spread form: forgotten at once, its marks cleared by the later calls.
    Begin(a, 0, 0, b, 15, 15);
    pathsearchtest::RunToEnd(search);
    search.BeginReset();
    EXPECT_TRUE(search.IsOpenEmpty());
    EXPECT_TRUE(search.IsResetPending());
    EXPECT_FALSE(SearchBitsClear());
    EXPECT_TRUE(search.ContinueReset(kFarDeadline));
    EXPECT_FALSE(search.IsResetPending());
    EXPECT_TRUE(SearchBitsClear());
    EXPECT_EQ(search.GetArrivalDirection(a, 1, 1), -1);
    // Reset halfway through a search too.
    Begin(a, 0, 0, b, 15, 15, PATH_SET_COVER, PATHFLAG_COVER);
    sAdvancePerRead = 1;
    EXPECT_EQ(search.Step(sNow), 3);
    EXPECT_FALSE(search.IsOpenEmpty());
    search.Reset();
    EXPECT_TRUE(SearchBitsClear());
}

TEST_F(PathSearchTest, LayerRouteCostsNothingPerGroupTheMapDeclares)
{
    // A map file may declare any group count; the route keeps only the groups it crosses, so
    // a count near the 32-bit limit routes like a count of one and allocates nothing for it.
    CAIMapLayer* a = FullLayer(20, 20);
    CAIMapLayer* b = FullLayer(20, 20, 200.0f, 0.0f);
    CAIMapLayer* c = FullLayer(20, 20, 400.0f, 0.0f);
    a->AddLayerLink(b, 7, 19, 10, 0, 10);
    a->AddBridge(a->GetTile(19, 10), b, 0, 10);
    a->AddLayerLink(c, 3, 19, 12, 0, 12);
    a->AddBridge(a->GetTile(19, 12), c, 0, 12);
    CPathSearch& search = pathfinder->GetSearch();
    for (const int32_t groupCount : {8, std::numeric_limits<int32_t>::max()})
    {
        pathfinder->LayerGroupCount = groupCount;
        Begin(a, 0, 10, b, 5, 10);
        EXPECT_TRUE(a->routeMark) << groupCount;
        EXPECT_TRUE(b->routeMark) << groupCount;
        EXPECT_FALSE(c->routeMark) << "group 3 is off the route, with " << groupCount << " groups";
        EXPECT_EQ(pathsearchtest::RunToEnd(search), 1) << groupCount;
        search.Reset();
    }
}

TEST_F(PathSearchTest, LayerRouteMeasuresLinkPlacesAtTheInt32Limits)
{
    // A link's places come from the map file and may lie anywhere in int32, far off every
    // grid. The route still measures the whole way: across layer b from one end of that range
    // to the other (about 4.3e9 columns, over 5.8e9 as estimated) and on c from the far end to
    // the goal (over 2.9e9); a difference wrapped in 32 bits would give b's crossing as 1.
    // The search still finds its way by the bridges.
    CAIMapLayer* a = FullLayer(20, 20);
    CAIMapLayer* b = FullLayer(20, 20, 200.0f, 0.0f);
    CAIMapLayer* c = FullLayer(20, 20, 400.0f, 0.0f);
    constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    a->AddLayerLink(b, 0, kLow, 10, kHigh, 10);
    a->AddBridge(a->GetTile(19, 10), b, 0, 10);
    b->AddLayerLink(c, 1, kLow, 12, kHigh, 12);
    b->AddBridge(b->GetTile(19, 12), c, 0, 12);
    pathfinder->LayerGroupCount = 2;
    CPathSearch& search = pathfinder->GetSearch();
    Begin(a, 0, 10, c, 5, 12);
    EXPECT_TRUE(a->routeMark);
    EXPECT_TRUE(b->routeMark);
    EXPECT_TRUE(c->routeMark);
    EXPECT_GT(a->routeEstimate, 8.0e9f);
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 1);
    EXPECT_TRUE(search.GetClosestNode().SamePlace(search.GetGoalNode()));
    search.Reset();
}

TEST_F(PathSearchTest, MoreThan32767OpenNodesStillFindThePath)
{
    // The start tile links to 40,000 tiles of its own layer, so the heap holds more nodes
    // than 15 bits can number and the predecessor log grows as long.
    CAIMapLayer* layer = FullLayer(250, 250);
    CAIMapTile* start = layer->GetTile(0, 0);
    int32_t linked = 0;
    for (int32_t r = 0; r < 250 && linked < 40000; ++r)
        for (int32_t c = 1; c < 250 && linked < 40000; ++c, ++linked)
            layer->AddBridge(start, layer, c, r);
    CPathSearch& search = pathfinder->GetSearch();
    Begin(layer, 0, 0, layer, 240, 249, PATH_SET_PATH, PATHFLAG_EXACT);
    EXPECT_EQ(pathsearchtest::RunToEnd(search), 1);
    EXPECT_GT(search.GetStats().openSizeMax, 32767);
    EXPECT_GT(static_cast<int32_t>(search.GetPredecessorLog().size()), 32767);
    EXPECT_TRUE(search.GetClosestNode().SamePlace(search.GetGoalNode()));
    // Walk back from the goal to the start through directions and the log.
    SearchNode at = search.GetClosestNode();
    int32_t hops = 0;
    while (!at.SamePlace(search.GetStartNode()) && hops < 1000)
    {
        const int32_t d = search.GetArrivalDirection(at.layer, at.column, at.row);
        ASSERT_GE(d, 0);
        if (d >= 6)
            at = search.GetPredecessorLog()[static_cast<size_t>(d - 6)];
        else
            CAIMapLayer::StepToNeighbour(at.column, at.row, (d + 3) % 6);
        ++hops;
    }
    EXPECT_TRUE(at.SamePlace(search.GetStartNode()));
    search.Reset();
    EXPECT_TRUE(SearchBitsClear());
}

TEST_F(PathSearchTest, ClockIsReadAtStepStartAndEvery51Expansions)
{
    CAIMapLayer* layer = FullLayer(60, 60);
    Begin(layer, 0, 0, layer, 59, 59);
    CPathSearch& search = pathfinder->GetSearch();
    // Each read moves the clock one tick: the first read is at the deadline, the second
    // (after 50 expansions) is past it.
    sAdvancePerRead = 1;
    const int64_t deadline = sNow;
    sReads = 0;
    EXPECT_EQ(search.Step(deadline), 3);
    EXPECT_EQ(search.GetStats().removed, 50);
    // Step start, the one read after 50 expansions that runs out, and the timing read.
    EXPECT_EQ(sReads, 3);
    // A step that begins past the deadline does no work.
    const int32_t removed = search.GetStats().removed;
    EXPECT_EQ(search.Step(sNow - 5), 3);
    EXPECT_EQ(search.GetStats().removed, removed);
}

TEST_F(PathSearchTest, StatsLineCarriesFourteenValuesInOrder)
{
    ConsoleLogCapture console;
    CAIMapLayer* layer = FullLayer(12, 12);
    layer->GetTile(5, 5)->Word |= AIMAP_TILE_EDGE;
    Begin(layer, 0, 0, layer, 11, 11);
    CPathSearch& search = pathfinder->GetSearch();
    sAdvancePerRead = 1000000;
    ASSERT_EQ(pathsearchtest::RunToEnd(search), 1);
    const PathSearchStats& s = search.GetStats();
    char expected[400];
    std::snprintf(expected, sizeof(expected),
                  "PF stats: %d added, %d removed, %d searched (%d positive), %d ii, %d ri, %d imi, %d pi, %.2f avg. "
                  "(%d max) open, %.2f ms, %d prop. imp., %d big iterations, %d brd conn.",
                  s.added, s.removed, s.reexamined, s.improved, s.insertMoves, s.removeMoves, s.improveMoves,
                  s.propagationPops, static_cast<double>(s.openSizeSum) / s.removed, s.openSizeMax,
                  static_cast<double>(s.milliseconds), s.propagatedImprovements, s.stepCalls,
                  static_cast<int32_t>(search.GetPredecessorLog().size()));
    EXPECT_GT(s.added, 1);
    EXPECT_GT(s.milliseconds, 0.0f);
    EXPECT_NE(console.ReadLogBody().find(expected), std::string::npos) << expected;
}
