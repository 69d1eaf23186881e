// Bridges between AI map layers, the edge flags and their widening, and the wall directions
// found through the physics world's capsule test (a double installed per test).
#include "AIMapGenTestLayers.h"

#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
using aimapgentest::DrawTiles;
using aimapgentest::TilePlaces;

} // namespace

// Small AI map layers drawn from text pictures are linked, bridged and marked, and the results
// read back from tile words, extras, bridge records and links. BuildBridges works for one layer at
// a time: it makes that layer's own bridges and drops its links that got none, but in a partner it
// only corrects the record pointing back, so the partner needs its own pass. The wall tests put a
// capsule double into the global gPhysicsWorld. The doubles capture locals of their test by
// reference, so the fixture's destructor takes them out again.
class AIMapGenBridgesTest : public ::testing::Test
{
protected:
    ~AIMapGenBridgesTest() override { gPhysicsWorld.SetCapsuleProvider({}); }

    aimapgentest::HeightRangeScope heights{0.0f, 100.0f};

    // A layer of one tile at `height`, with its grid at the origin.
    static CAIMapLayer* OneTile(CAIMap& map, float originX, float originZ, float height = 10.0f)
    {
        CAIMapLayer* layer = map.AddLayer(0, 0, 0.0f, 0.0f);
        DrawTiles(*layer, {"#"}, originX, originZ, height);
        return layer;
    }

    // Links a and b with a's record made first, as the link stage does.
    static void Link(CAIMapLayer* a, CAIMapLayer* b)
    {
        // The -1 coordinates stand for tiles not chosen yet; BuildBridges fills them in on the
        // links it keeps.
        CAIMapLayerLink& ab = a->AddLayerLink(b, -1, -1, -1, -1, -1);
        // b's record is not there yet, so the size of b's list is the index it is about to get.
        ab.ReverseIndex = static_cast<int32_t>(b->LayerLinks.size());
        CAIMapLayerLink& ba = b->AddLayerLink(a, -1, -1, -1, -1, -1);
        // a's record is already in, hence the minus one. The two indexes must name each other,
        // because BuildBridges follows them to the partner's record.
        ba.ReverseIndex = static_cast<int32_t>(a->LayerLinks.size()) - 1;
    }

    // The tiles whose edge flag is set, drawn as a picture.
    static std::vector<std::string> EdgePicture(const CAIMapLayer& layer)
    {
        std::vector<std::string> rows;
        for (int32_t r = 0; r < layer.Rows; ++r)
        {
            std::string row;
            for (int32_t c = 0; c < layer.Columns; ++c)
            {
                const CAIMapTile* tile = layer.GetTile(c, r);
                // '#' means here that the flag is set, not just that a tile stands there as in the
                // pictures given to DrawTiles.
                row += tile == nullptr ? ' ' : ((tile->Word & AIMAP_TILE_EDGE) ? '#' : '.');
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(AIMapGenBridgesTest, HexDirectionsOfVectorsAndOfNeighbourSteps)
{
    struct Case
    {
        float x, z;
        int32_t direction;
    };
    // Directions run from 0 at -z down the -x side to 3 at +z and back up the +x side, so the
    // opposite of d is (d + 3) % 6. With a large x the sign of z decides: (-3, 0.1) is 2. A small
    // x beside a large z, as in (0.1, -1), still gives 0.
    const Case cases[] = {
        {0.0f, -1.0f, 0}, {0.0f, 1.0f, 3},   {-1.0f, -0.5f, 1}, {1.0f, 0.5f, 4},  {-1.0f, 0.5f, 2},
        {1.0f, -0.5f, 5}, {-0.1f, -1.0f, 0}, {0.1f, -1.0f, 0},  {-3.0f, 0.1f, 2}, {3.0f, -0.1f, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAIMapLayer::GetHexDirection(c.x, c.z), c.direction) << c.x << "," << c.z;
    // No direction is right for NaN, but the result must still be one of the six.
    EXPECT_GE(CAIMapLayer::GetHexDirection(NAN, 1.0f), 0);
    EXPECT_LE(CAIMapLayer::GetHexDirection(NAN, 1.0f), 5);

    // The direction to each neighbour's centre is the direction of the step to it, from an
    // even and from an odd column.
    CAIMapLayer layer;
    DrawTiles(layer, {"#####", "#####", "#####", "#####", "#####"}, 30.0f, -40.0f);
    // Odd columns sit half a row (2.5) further along +z, so the same direction changes the row
    // differently: direction 5 leads from (2, 2) to (3, 1), but from (3, 2) to (4, 2).
    for (int32_t column : {2, 3})
        for (int32_t direction = 0; direction < 6; ++direction)
        {
            int32_t c = column;
            int32_t r = 2;
            CAIMapLayer::StepToNeighbour(c, r, direction);
            EXPECT_EQ(layer.GetDirectionToPoint(column, 2, layer.GetTilePosition(c, r)), direction)
                << "column " << column << " direction " << direction;
        }
}

TEST_F(AIMapGenBridgesTest, EdgeFlagsMarkTilesWithMissingNeighboursAndWidenOneRing)
{
    CAIMap map;
    CAIMapLayer* layer = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*layer, std::vector<std::string>(7, "#######"));
    // A stale flag on a tile with all six neighbours. The first picture shows it cleared, so
    // BuildBridges works the flags out afresh even without links.
    layer->GetTile(3, 3)->Word |= AIMAP_TILE_EDGE;
    EXPECT_EQ(layer->BuildBridges(), 0);
    EXPECT_EQ(EdgePicture(*layer), (std::vector<std::string>{
                                       "#######",
                                       "#.....#",
                                       "#.....#",
                                       "#.....#",
                                       "#.....#",
                                       "#.....#",
                                       "#######",
                                   }));
    // Tiles flagged by this pass must not flag their own neighbours in turn: (2, 1) gains the flag
    // from the top row, yet (2, 2) beside it stays clear.
    layer->WidenEdgeFlags();
    EXPECT_EQ(EdgePicture(*layer), (std::vector<std::string>{
                                       "#######",
                                       "#######",
                                       "##...##",
                                       "##...##",
                                       "##...##",
                                       "#######",
                                       "#######",
                                   }));
    EXPECT_EQ(layer->GetBridgeCount(), 0);
    EXPECT_TRUE(layer->TileExtras.empty());
}

TEST_F(AIMapGenBridgesTest, FacingEdgeTilesWithinReachAreBridged)
{
    struct Case
    {
        const char* name;
        float dx, dz, rise;
        bool bridged;
    };
    // Reach is under 8 units in x and z together and under 6 in height, judged separately: 7.9
    // across with 5.9 up passes although the straight line is about 9.9, and 6 by 6 fails at about
    // 8.5. 6.05 keeps clear of the limit because heights are rounded to codes.
    const Case cases[] = {
        {"7 across, 5 up", 7.0f, 0.0f, 5.0f, true},      {"7 back, 5 down", -7.0f, 0.0f, -5.0f, true},
        {"7.9 across, 5.9 up", 7.9f, 0.0f, 5.9f, true},  {"along z, 4 up", 0.0f, -7.5f, 4.0f, true},
        {"8 across", 8.0f, 0.0f, 0.0f, false},           {"8 along z", 0.0f, 8.0f, 0.0f, false},
        {"7 across, 6.05 up", 7.0f, 0.0f, 6.05f, false}, {"6 across, 6 along z", 6.0f, 6.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAIMap map;
        CAIMapLayer* a = OneTile(map, 0.0f, 0.0f, 20.0f);
        CAIMapLayer* b = OneTile(map, c.dx, c.dz, 20.0f + c.rise);
        Link(a, b);
        EXPECT_EQ(a->BuildBridges(), c.bridged ? 1 : 0);
        EXPECT_EQ(a->GetBridgeCount(), c.bridged ? 1 : 0);
        EXPECT_NE(a->GetTile(0, 0)->Word & AIMAP_TILE_EDGE, 0u);
        const CAIMapTileExtra* extra = a->GetTileExtra(a->GetTile(0, 0));
        if (!c.bridged)
        {
            EXPECT_EQ(extra, nullptr);
            EXPECT_TRUE(a->LayerLinks.empty()) << "a link without bridges goes";
            ASSERT_EQ(b->LayerLinks.size(), 1u) << "the other layer's record stays until its own pass";
            // -1 says that the partner record is gone, so b's own pass has no index to follow.
            EXPECT_EQ(b->LayerLinks[0].ReverseIndex, -1);
            EXPECT_EQ(b->GenerationMark, 0);
            continue;
        }
        ASSERT_NE(extra, nullptr);
        ASSERT_NE(extra->FirstBridge, nullptr);
        EXPECT_EQ(extra->FirstBridge, a->GetBridgeRecord(0));
        EXPECT_EQ(extra->FirstBridge->TargetLayer, b);
        EXPECT_EQ(extra->FirstBridge->TargetColumn, 0);
        EXPECT_EQ(extra->FirstBridge->TargetRow, 0);
        EXPECT_EQ(extra->FirstBridge->Next, nullptr);
        ASSERT_EQ(a->LayerLinks.size(), 1u);
        const CAIMapLayerLink& link = a->LayerLinks[0];
        EXPECT_EQ(link.ReverseIndex, 0);
        EXPECT_EQ(std::vector<int32_t>({link.TileColumn, link.TileRow, link.OtherColumn, link.OtherRow}),
                  std::vector<int32_t>({0, 0, 0, 0}));
        EXPECT_EQ(b->GenerationMark, 0) << "the marks are cleared again";

        // The other way round the same pair is bridged too.
        EXPECT_EQ(b->BuildBridges(), 1);
        EXPECT_EQ(b->GetTileExtra(b->GetTile(0, 0))->FirstBridge->TargetLayer, a);
    }
}

TEST_F(AIMapGenBridgesTest, HeightDifferenceOfExactlySixIsTooMuch)
{
    // With the range 0 to 32767 a height code is the height itself.
    aimapgentest::HeightRangeScope exact(0.0f, 32767.0f);
    struct Case
    {
        uint32_t lowCode, highCode;
        int32_t bridges;
    };
    // The limit is strict both ways: 20 to 26 and 100 to 94 differ by exactly 6 and get nothing,
    // while a difference of 5 is bridged.
    for (const Case& c : {Case{20, 25, 1}, Case{20, 26, 0}, Case{26, 20, 0}, Case{100, 94, 0}, Case{100, 95, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.lowCode << " to " << c.highCode);
        CAIMap map;
        CAIMapLayer* a = OneTile(map, 0.0f, 0.0f);
        CAIMapLayer* b = OneTile(map, 7.0f, 0.0f);
        // Writing the bare code also clears the flag bits; BuildBridges sets the edge flag itself.
        a->GetTile(0, 0)->Word = c.lowCode;
        b->GetTile(0, 0)->Word = c.highCode;
        ASSERT_EQ(a->GetTile(0, 0)->GetHeight(), static_cast<float>(c.lowCode));
        ASSERT_EQ(b->GetTile(0, 0)->GetHeight(), static_cast<float>(c.highCode));
        Link(a, b);
        EXPECT_EQ(a->BuildBridges(), c.bridges);
    }
}

TEST_F(AIMapGenBridgesTest, TheNearestFacingTileWinsAndAnEqualOneDoesNotReplaceIt)
{
    struct Case
    {
        const char* name;
        float heightRow0, heightRow1;
        int32_t row;
    };
    // Height counts towards the distance. Both rows are 55.25 away in squared x and z distance (7
    // and 2.5). Row 0 raised by 2 comes to 59.25, so row 1 wins; row 1 raised by 1 comes to 56.25,
    // so row 0 stays.
    const Case cases[] = {
        {"equal distances: the first met", 10.0f, 10.0f, 0},
        {"row 1 nearer", 12.0f, 10.0f, 1},
        {"row 0 nearer", 10.0f, 11.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAIMap map;
        CAIMapLayer* a = OneTile(map, 0.0f, 0.0f, 10.0f);
        // Two tiles of one column, at z -2.5 and +2.5 from a's tile, 7 units off in x.
        CAIMapLayer* b = map.AddLayer(0, 0, 0.0f, 0.0f);
        DrawTiles(*b, {"#", "#"}, 7.0f, -2.5f);
        b->GetTile(0, 0)->SetHeight(c.heightRow0);
        b->GetTile(0, 1)->SetHeight(c.heightRow1);
        Link(a, b);
        // One bridge and not two, though both of b's tiles are within reach at about 7.4 units.
        ASSERT_EQ(a->BuildBridges(), 1);
        EXPECT_EQ(a->GetBridgeRecord(0)->TargetRow, c.row);
    }
}

TEST_F(AIMapGenBridgesTest, TilesFacingAwayOrSurroundedAreNotBridged)
{
    // a's tile (1, 1) has all six neighbours: no bridges from it. b lies to a's +x side; only
    // a's tiles whose neighbour towards b's tile is missing bridge, and only to b's tiles
    // whose neighbour back towards a is missing.
    CAIMap map;
    CAIMapLayer* a = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*a, {"###", "###", "###"});
    CAIMapLayer* b = map.AddLayer(0, 0, 0.0f, 0.0f);
    // Centres stand 2.5 into their column, so a's column 2 is at x 12.5 and b's column 0 at 17.5,
    // 5 units apart. a's column 1 is already 10 away, beyond the reach of 8.
    DrawTiles(*b, {"###", "###", "###"}, 15.0f, 1.0f);
    Link(a, b);
    const int32_t made = a->BuildBridges();
    // The checks below would also pass with no bridges at all, so at least one is required first.
    ASSERT_GT(made, 0);
    for (int32_t i = 0; i < made; ++i)
    {
        const CAIMapBridge* bridge = a->GetBridgeRecord(i);
        EXPECT_EQ(bridge->TargetLayer, b);
        EXPECT_EQ(bridge->TargetColumn, 0) << "only b's facing column is reached";
    }
    for (const auto& [c, r] : TilePlaces(*a))
    {
        const CAIMapTileExtra* extra = a->GetTileExtra(a->GetTile(c, r));
        if (c != 2)
        {
            EXPECT_EQ(extra, nullptr) << c << "," << r;
        }
    }
}

TEST_F(AIMapGenBridgesTest, ATilesBridgesFormOneChainConsecutiveInTheBlock)
{
    CAIMap map;
    CAIMapLayer* a = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*a, {"#", ".", ".", ".", "#"});
    CAIMapLayer* b = OneTile(map, 6.0f, 0.0f);
    CAIMapLayer* c = OneTile(map, -6.0f, 0.0f);
    CAIMapLayer* d = OneTile(map, 6.0f, 20.0f);
    // d belongs to the later row but is linked first, so the two orders differ: bridge records
    // must be sorted by source row, while the links keep the order they were made in.
    Link(a, d);
    Link(a, b);
    Link(a, c);
    ASSERT_EQ(a->BuildBridges(), 3);
    ASSERT_EQ(a->GetBridgeCount(), 3);

    // Sorted by source row: tile (0, 0) holds records 0 and 1, tile (0, 4) record 2.
    const CAIMapTileExtra* first = a->GetTileExtra(a->GetTile(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FirstBridge, a->GetBridgeRecord(0));
    EXPECT_EQ(a->GetBridgeRecord(0)->Next, a->GetBridgeRecord(1));
    // The chain stops at the tile's last record, although record 2 follows it in the block.
    EXPECT_EQ(a->GetBridgeRecord(1)->Next, nullptr);
    EXPECT_EQ((std::set<const CAIMapLayer*>{a->GetBridgeRecord(0)->TargetLayer,
                                            a->GetBridgeRecord(1)->TargetLayer}),
              (std::set<const CAIMapLayer*>{b, c}));
    const CAIMapTileExtra* last = a->GetTileExtra(a->GetTile(0, 4));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->FirstBridge, a->GetBridgeRecord(2));
    EXPECT_EQ(a->GetBridgeRecord(2)->TargetLayer, d);
    EXPECT_EQ(a->GetBridgeRecord(2)->Next, nullptr);

    // Each link sits at the tiles nearest its bridges.
    ASSERT_EQ(a->LayerLinks.size(), 3u);
    EXPECT_EQ(a->LayerLinks[0].OtherLayer, d);
    EXPECT_EQ(std::vector<int32_t>({a->LayerLinks[0].TileColumn, a->LayerLinks[0].TileRow,
                                    a->LayerLinks[0].OtherColumn, a->LayerLinks[0].OtherRow}),
              std::vector<int32_t>({0, 4, 0, 0}));
    EXPECT_EQ(a->LayerLinks[1].TileRow, 0);
    EXPECT_EQ(a->LayerLinks[2].TileRow, 0);
}

TEST_F(AIMapGenBridgesTest, LinksWithoutBridgesGoAndTheirPartnersLearnTheNewPlaces)
{
    CAIMap map;
    CAIMapLayer* a = OneTile(map, 0.0f, 0.0f);
    CAIMapLayer* near1 = OneTile(map, 6.0f, 0.0f);
    CAIMapLayer* near2 = OneTile(map, -6.0f, 0.0f);
    CAIMapLayer* far1 = OneTile(map, 50.0f, 0.0f);
    CAIMapLayer* far2 = OneTile(map, 0.0f, 50.0f);
    CAIMapLayer* other = OneTile(map, 100.0f, 100.0f);
    // This takes index 0 in near1's list, so near1's record for a lands at 1 and the indexes on
    // the two sides differ.
    Link(near1, other);
    // Links to drop and to keep alternate: far1 is 0, near1 1, far2 2 and near2 3. Dropping the
    // far ones has to move near1 to 0 and near2 to 1.
    Link(a, far1);
    Link(a, near1);
    Link(a, far2);
    Link(a, near2);
    ASSERT_EQ(a->BuildBridges(), 2);
    ASSERT_EQ(a->LayerLinks.size(), 2u);
    EXPECT_EQ(a->LayerLinks[0].OtherLayer, near1);
    EXPECT_EQ(a->LayerLinks[1].OtherLayer, near2);
    EXPECT_EQ(a->LayerLinks[0].ReverseIndex, 1);
    EXPECT_EQ(a->LayerLinks[1].ReverseIndex, 0);
    // These were 1 and 3. Left as they were, the first would now name near2's link and the second
    // would lie past the end of a's list.
    EXPECT_EQ(near1->LayerLinks[1].ReverseIndex, 0);
    EXPECT_EQ(near2->LayerLinks[0].ReverseIndex, 1);
    EXPECT_EQ(far1->LayerLinks[0].ReverseIndex, -1);
    EXPECT_EQ(far2->LayerLinks[0].ReverseIndex, -1);
    EXPECT_EQ(near1->LayerLinks[0].ReverseIndex, 0) << "links to other layers are left alone";
    for (const CAIMapLayer* layer : {near1, near2, far1, far2})
        EXPECT_EQ(layer->GenerationMark, 0);

    // far1's own pass drops its half of the pair, whose partner is gone already.
    EXPECT_EQ(far1->BuildBridges(), 0);
    // With a reverse index of -1 there is no partner record to correct, so a's list must come
    // through unchanged.
    EXPECT_TRUE(far1->LayerLinks.empty());
    EXPECT_EQ(a->LayerLinks.size(), 2u);
    EXPECT_EQ(a->LayerLinks[0].ReverseIndex, 1);
}

TEST_F(AIMapGenBridgesTest, FindTileNearSearchesRingsAroundThePoint)
{
    CAIMapLayer layer;
    DrawTiles(layer, {"......", "......", "......", "...#..", "......", "#....."}, 10.0f, 20.0f);
    struct Case
    {
        CVector3 point;
        int32_t column, row;
    };
    // Centres of empty places serve as points too. (4, 4) touches (3, 3) and (0, 4) touches (0,
    // 5), so one ring is enough there, while (1, 0) needs several. Points far outside give the
    // tile nearest to their corner of the grid: (3, 3) for (5, 5).
    const Case cases[] = {
        {layer.GetTilePosition(3, 3), 3, 3}, {layer.GetTilePosition(4, 4), 3, 3},
        {layer.GetTilePosition(0, 4), 0, 5}, {layer.GetTilePosition(1, 0), 3, 3},
        {CVector3(1e6f, 0.0f, 1e6f), 3, 3},  {CVector3(-1e6f, 0.0f, 1e6f), 0, 5},
    };
    for (const Case& c : cases)
    {
        // Start values no tile can have show whether the outputs were written; the failing
        // searches below must leave them alone.
        int32_t column = -7;
        int32_t row = -7;
        EXPECT_TRUE(layer.FindTileNear(c.point, column, row));
        EXPECT_EQ(column, c.column) << c.point.x << "," << c.point.z;
        EXPECT_EQ(row, c.row) << c.point.x << "," << c.point.z;
    }
    CAIMapLayer empty;
    DrawTiles(empty, {"...", "..."});
    int32_t column = -7;
    int32_t row = -7;
    EXPECT_FALSE(empty.FindTileNear(CVector3(0.0f, 0.0f, 0.0f), column, row));
    EXPECT_EQ(column, -7);
    EXPECT_EQ(row, -7);
    CAIMapLayer none;
    EXPECT_FALSE(none.FindTileNear(CVector3(0.0f, 0.0f, 0.0f), column, row));
}

TEST_F(AIMapGenBridgesTest, WallDirectionsNeedTwoAgreeingNeighbours)
{
    // A row of five edge tiles; the capsule double reports walls at the first four.
    struct Case
    {
        const char* name;
        CVector3 normals[5];
        std::vector<int32_t> codes;
    };
    const CVector3 none(0.0f, 0.0f, 0.0f);
    // +0 and -0 compare equal, but they put the angle at +pi or -pi, which are the opposite ends
    // of the codes, 255 and 1.
    const CVector3 minusXPlusZero(-1.0f, 0.0f, 0.0f);
    const CVector3 minusXMinusZero(-1.0f, 0.0f, -0.0f);
    const CVector3 plusX(1.0f, 0.0f, 0.0f);
    // 0.5236 radians is 30 degrees, too far off to agree with +x; 0.3, about 17 degrees, still
    // agrees.
    const CVector3 turned(std::cos(0.5236f), 0.0f, std::sin(0.5236f));
    const CVector3 slightly(std::cos(0.3f), 0.0f, std::sin(0.3f));
    // Code 0 means no direction. In a single row the end tiles have one neighbour and so get none,
    // and tile 3 fails wherever tile 4 has no wall. At 17 degrees tile 2 gets the code of its own
    // normal, not a mean; at 30 degrees tile 1 is left with one agreeing neighbour and gets
    // nothing.
    const std::vector<Case> cases = {
        {"-x, z +0",
         {minusXPlusZero, minusXPlusZero, minusXPlusZero, minusXPlusZero, none},
         {0, 255, 255, 0, 0}},
        {"-x, z -0",
         {minusXMinusZero, minusXMinusZero, minusXMinusZero, minusXMinusZero, none},
         {0, 1, 1, 0, 0}},
        {"+x", {plusX, plusX, plusX, plusX, plusX}, {0, 128, 128, 128, 0}},
        {"one turned 30 degrees", {plusX, plusX, turned, plusX, none}, {0, 0, 0, 0, 0}},
        {"one turned 17 degrees",
         {plusX, plusX, slightly, plusX, none},
         {0, 128, EncodeDirectionByte(slightly.x, slightly.z), 0, 0}},
        {"a lone hit", {none, none, plusX, none, none}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAIMapLayer layer;
        DrawTiles(layer, {"#####"});
        for (int32_t i = 0; i < 5; ++i)
            layer.GetTile(i, 0)->Word |= (i == 2 ? AIMAP_TILE_EDGE | AIMAP_TILE_CLOSED : 0u);
        std::vector<uint32_t> before;
        for (int32_t i = 0; i < 5; ++i)
            before.push_back(layer.GetTile(i, 0)->Word);
        int32_t calls = 0;
        gPhysicsWorld.SetCapsuleProvider(
            [&](const CVector3& p, float radius, float height, int32_t, int32_t flags, CCollisionQuery& query)
            {
                ++calls;
                EXPECT_FLOAT_EQ(radius, 25.0f);
                EXPECT_FLOAT_EQ(height, 15.0f);
                EXPECT_EQ(flags, 8);
                // Centres lie at 2.5, 7.5 and so on, so truncation gives the column: 12.5 / 5
                // becomes 2.
                const int32_t i = static_cast<int32_t>(p.x / 5.0f);
                const CVector3& n = c.normals[i];
                if (n.x != 0.0f || n.z != 0.0f)
                {
                    query.wall = true;
                    query.wallNormal = n;
                }
                // The wall is read from the query, not from the returned value: the next test
                // returns true and its walls count just the same.
                return false;
            });
        layer.MarkWallDirections();
        // All five tiles lack neighbours and are asked about, although the edge flag was set above
        // for tile 2 alone.
        EXPECT_EQ(calls, 5);
        for (int32_t i = 0; i < 5; ++i)
        {
            const CAIMapTileExtra* extra = layer.GetTileExtra(layer.GetTile(i, 0));
            EXPECT_EQ(extra ? extra->GetWallDirection() : 0, c.codes[static_cast<size_t>(i)]) << i;
            if (c.codes[static_cast<size_t>(i)] == 0)
            {
                // A tile without a direction must not get an extra made for it, not even one
                // holding 0.
                EXPECT_EQ(extra, nullptr) << i;
            }
            EXPECT_EQ(layer.GetTile(i, 0)->Word, before[static_cast<size_t>(i)])
                << "bits 0-16 kept, 17-31 clear";
        }
    }
}

TEST_F(AIMapGenBridgesTest, WallsAreAskedAboutAtEdgeTilesOnly)
{
    CAIMapLayer layer;
    DrawTiles(layer, std::vector<std::string>(7, "#######"));
    std::set<std::pair<int32_t, int32_t>> asked;
    gPhysicsWorld.SetCapsuleProvider(
        [&](const CVector3& p, float, float, int32_t, int32_t, CCollisionQuery& query)
        {
            int32_t c = 0;
            int32_t r = 0;
            layer.PositionToTile(p, c, r);
            asked.emplace(c, r);
            query.wall = true;
            query.wallNormal = CVector3(0.0f, 0.0f, 1.0f);
            return true;
        });
    layer.MarkWallDirections();
    EXPECT_EQ(asked.size(), 24u) << "the 24 tiles of the outer ring";
    for (const auto& [c, r] : asked)
        EXPECT_TRUE(c == 0 || c == 6 || r == 0 || r == 6) << c << "," << r;
    const uint8_t code = EncodeDirectionByte(0.0f, 1.0f);
    int32_t marked = 0;
    for (const auto& [c, r] : TilePlaces(layer))
    {
        const CAIMapTileExtra* extra = layer.GetTileExtra(layer.GetTile(c, r));
        // Inner tiles beside the ring also have neighbours that saw this wall, but they were not
        // asked about themselves. A count of exactly 24 shows that neighbours alone give a tile no
        // direction.
        if (extra != nullptr && extra->GetWallDirection() == code)
            ++marked;
    }
    EXPECT_EQ(marked, 24) << "every ring tile has two ring neighbours that saw the same wall";

    // Without a capsule provider the world holds nothing: no wall anywhere.
    gPhysicsWorld.SetCapsuleProvider({});
    CAIMapLayer plain;
    DrawTiles(plain, {"###", "###"});
    plain.MarkWallDirections();
    EXPECT_TRUE(plain.TileExtras.empty());
}
