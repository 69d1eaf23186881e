// Linking neighbouring AI map layers, grouping the links into the biconnected components of
// the layer graph, and the tile distances from walls over neighbours and bridges.
#include "../core/ConsoleLogCapture.h"
#include "AIMapGenTestLayers.h"

#include "platform/CrtRandom.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using aimapgentest::DrawTiles;
using aimapgentest::TilePlaces;

} // namespace

// The tests build small maps by hand, either from bare boxes or from drawn tiles, and run one
// generation step at a time. Each step can thus be checked without the ones that normally feed it.
class AIMapGenLinksTest : public ::testing::Test
{
protected:
    aimapgentest::HeightRangeScope heights{0.0f, 100.0f};

    // A layer whose box is given directly (no tiles).
    CAIMapLayer* BoxLayer(CAIMap& map, const CVector3& min, const CVector3& max)
    {
        CAIMapLayer* layer = map.AddLayer(0, 0, 0.0f, 0.0f);
        layer->Bounds.Set(min, max);
        return layer;
    }

    // Links a and b as LinkOverlappingLayers does, with a's record made first.
    static void Link(CAIMapLayer* a, CAIMapLayer* b)
    {
        // The order matters: b's link count is read before b gets its record, so it equals the
        // index that record is about to take. If a already has one link and b has none, a's new
        // record sits at 1 and names 0, and b's sits at 0 and names 1. The two layers must differ.
        CAIMapLayerLink& ab = a->AddLayerLink(b, -1, -1, -1, -1, -1);
        ab.ReverseIndex = static_cast<int32_t>(b->LayerLinks.size());
        CAIMapLayerLink& ba = b->AddLayerLink(a, -1, -1, -1, -1, -1);
        ba.ReverseIndex = static_cast<int32_t>(a->LayerLinks.size()) - 1;
    }

    // Every link record names its reverse, and the two agree on group and colour.
    static void ExpectPairsAgree(const CAIMap& map)
    {
        for (const auto& layer : map.Layers)
            for (size_t k = 0; k < layer->LayerLinks.size(); ++k)
            {
                const CAIMapLayerLink& link = layer->LayerLinks[k];
                ASSERT_NE(link.OtherLayer, nullptr);
                // The index must be proven valid before it is used to fetch the reverse record.
                ASSERT_GE(link.ReverseIndex, 0);
                ASSERT_LT(static_cast<size_t>(link.ReverseIndex), link.OtherLayer->LayerLinks.size());
                const CAIMapLayerLink& back =
                    link.OtherLayer->LayerLinks[static_cast<size_t>(link.ReverseIndex)];
                EXPECT_EQ(back.OtherLayer, layer.get());
                // Following the reverse twice must lead back to the same record, not merely to
                // some link between the same two layers.
                EXPECT_EQ(back.ReverseIndex, static_cast<int32_t>(k));
                EXPECT_EQ(back.Group, link.Group);
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(back.Color[i], link.Color[i]);
                EXPECT_GE(link.Group, 0);
                EXPECT_LT(link.Group, map.LayerGroupCount);
            }
    }

    // The group of the link from layer a to layer b.
    static int32_t GroupOf(const CAIMapLayer* a, const CAIMapLayer* b)
    {
        // Returns the first match, which is enough because the tests make at most one link per
        // pair.
        for (const CAIMapLayerLink& link : a->LayerLinks)
            if (link.OtherLayer == b)
                return link.Group;
        ADD_FAILURE() << "no link";
        // Differs from the -1 of an ungrouped link and from every real group number, so the
        // caller's comparison fails as well.
        return -2;
    }
};

TEST_F(AIMapGenLinksTest, LayersAreLinkedWhenTheirBoxesComeWithinReach)
{
    struct Case
    {
        const char* name;
        CVector3 offset;
        bool linked;
    };
    // B is a copy of A's 10 x 2 x 10 box moved by the offset.
    const Case cases[] = {
        {"overlapping", {3.0f, 0.0f, 3.0f}, true},       {"8 apart in x", {18.0f, 0.0f, 0.0f}, false},
        {"7.9 apart in x", {17.9f, 0.0f, 0.0f}, true},   {"8 apart in -x", {-18.0f, 0.0f, 0.0f}, false},
        {"7.9 apart in -z", {0.0f, 0.0f, -17.9f}, true}, {"8 apart in z", {0.0f, 0.0f, 18.0f}, false},
        {"6 above", {0.0f, 8.0f, 0.0f}, false},          {"5.9 above", {0.0f, 7.9f, 0.0f}, true},
        {"6 below", {0.0f, -8.0f, 0.0f}, false},         {"5.9 below", {0.0f, -7.9f, 0.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new map for each case keeps layers of earlier cases from being linked too.
        CAIMap map;
        CAIMapLayer* a = BoxLayer(map, {0.0f, 0.0f, 0.0f}, {10.0f, 2.0f, 10.0f});
        CAIMapLayer* b = BoxLayer(map, c.offset, c.offset + CVector3(10.0f, 2.0f, 10.0f));
        map.LinkOverlappingLayers();
        ASSERT_EQ(a->LayerLinks.size(), c.linked ? 1u : 0u);
        ASSERT_EQ(b->LayerLinks.size(), c.linked ? 1u : 0u);
        if (!c.linked)
            continue;
        for (const CAIMapLayerLink* link : {&a->LayerLinks[0], &b->LayerLinks[0]})
        {
            // A fresh link has no group, is white and names no tiles. The grouping step fills in
            // the group and colour later.
            EXPECT_EQ(link->Group, -1);
            // Each layer has just one record here, so the reverse of both is at index 0.
            EXPECT_EQ(link->ReverseIndex, 0);
            EXPECT_EQ(std::vector<float>(link->Color, link->Color + 4), std::vector<float>(4, 1.0f));
            EXPECT_EQ(link->TileColumn, -1);
            EXPECT_EQ(link->TileRow, -1);
            EXPECT_EQ(link->OtherColumn, -1);
            EXPECT_EQ(link->OtherRow, -1);
        }
        EXPECT_EQ(a->LayerLinks[0].OtherLayer, b);
        EXPECT_EQ(b->LayerLinks[0].OtherLayer, a);
    }
}

// Later code finds a link's partner by index, so the order of the records matters. Pair (1, 0)
// fills the first slot of l1 and l0, (2, 0) the first of l2 and the second of l0, and (2, 1) the
// second of l2 and l1. Hence l0's second link names slot 0 in l2, and that one names slot 1 in l0.
TEST_F(AIMapGenLinksTest, LinkRecordsComeInPairOrderWithTheirReverseIndexes)
{
    // Three mutually near layers and a far one: pairs (1, 0), (2, 0), (2, 1) in this order.
    CAIMap map;
    CAIMapLayer* l0 = BoxLayer(map, {0.0f, 0.0f, 0.0f}, {10.0f, 1.0f, 10.0f});
    CAIMapLayer* l1 = BoxLayer(map, {5.0f, 0.0f, 0.0f}, {15.0f, 1.0f, 10.0f});
    CAIMapLayer* l2 = BoxLayer(map, {0.0f, 0.0f, 5.0f}, {10.0f, 1.0f, 15.0f});
    CAIMapLayer* far = BoxLayer(map, {100.0f, 0.0f, 0.0f}, {110.0f, 1.0f, 10.0f});
    CAIMapLayer* empty = map.AddLayer(0, 0, 0.0f, 0.0f);
    // The layer is still compared with the others, but an empty box must not count as near them.
    empty->Bounds.Reset();
    map.LinkOverlappingLayers();
    auto others = [](const CAIMapLayer* l)
    {
        std::vector<const CAIMapLayer*> out;
        for (const CAIMapLayerLink& link : l->LayerLinks)
            out.push_back(link.OtherLayer);
        return out;
    };
    EXPECT_EQ(others(l0), (std::vector<const CAIMapLayer*>{l1, l2}));
    EXPECT_EQ(others(l1), (std::vector<const CAIMapLayer*>{l0, l2}));
    EXPECT_EQ(others(l2), (std::vector<const CAIMapLayer*>{l0, l1}));
    EXPECT_TRUE(far->LayerLinks.empty());
    EXPECT_TRUE(empty->LayerLinks.empty()) << "an empty box is near nothing";
    EXPECT_EQ(l0->LayerLinks[1].ReverseIndex, 0);
    EXPECT_EQ(l2->LayerLinks[0].ReverseIndex, 1);
    EXPECT_EQ(l1->LayerLinks[1].ReverseIndex, 1);
    EXPECT_EQ(l2->LayerLinks[1].ReverseIndex, 1);
}

// A group is a set of links in which no single layer holds the parts together. Layers can belong
// to several: in the two triangles, layer 2 is in both, so the group is stored on the link and not
// on the layer. Numbers follow the order in which groups are completed, and the far end is
// completed first: in the chain, 2-1 gets group 0 and 1-0 gets group 1.
TEST_F(AIMapGenLinksTest, GroupsAreTheBiconnectedComponents)
{
    struct Case
    {
        const char* name;
        int32_t layers;
        std::vector<std::pair<int32_t, int32_t>> links;
        // Links (by their pair of layers) that share a group; every list one group.
        std::vector<std::vector<std::pair<int32_t, int32_t>>> groups;
    };
    const std::vector<Case> cases = {
        {"chain of three", 3, {{1, 0}, {2, 1}}, {{{2, 1}}, {{1, 0}}}},
        {"ring of three", 3, {{1, 0}, {2, 0}, {2, 1}}, {{{1, 0}, {2, 0}, {2, 1}}}},
        {"two triangles on one layer",
         5,
         {{1, 0}, {2, 0}, {2, 1}, {3, 2}, {4, 2}, {4, 3}},
         {{{3, 2}, {4, 2}, {4, 3}}, {{1, 0}, {2, 0}, {2, 1}}}},
        {"ring with a tail and an island",
         6,
         {{1, 0}, {2, 1}, {3, 2}, {3, 0}, {4, 3}},
         {{{4, 3}}, {{1, 0}, {2, 1}, {3, 2}, {3, 0}}}},
        {"two separate pairs", 4, {{1, 0}, {3, 2}}, {{{1, 0}}, {{3, 2}}}},
        {"no links", 3, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAIMap map;
        std::vector<CAIMapLayer*> layers;
        for (int32_t i = 0; i < c.layers; ++i)
            layers.push_back(map.AddLayer(0, 0, 0.0f, 0.0f));
        for (const auto& [a, b] : c.links)
            Link(layers[static_cast<size_t>(a)], layers[static_cast<size_t>(b)]);
        // A stale count shows that the step sets the number anew and does not add to it, also when
        // there are no links.
        map.LayerGroupCount = 99;
        map.ComputeLayerGroups();
        EXPECT_EQ(map.LayerGroupCount, static_cast<int32_t>(c.groups.size()));
        // Once both directions are known to agree, checking one direction of each pair below is
        // enough.
        ExpectPairsAgree(map);
        for (size_t g = 0; g < c.groups.size(); ++g)
            for (const auto& [a, b] : c.groups[g])
                EXPECT_EQ(GroupOf(layers[static_cast<size_t>(a)], layers[static_cast<size_t>(b)]),
                          static_cast<int32_t>(g))
                    << a << "-" << b;
        for (CAIMapLayer* layer : layers)
            EXPECT_EQ(layer->GenerationMark, 0) << "the search leaves no marks";
        // Links left on the stack would mean that some group was never closed.
        EXPECT_TRUE(map.GroupEdgeStack.empty());
    }
}

// The colours come from the global C runtime generator, so seeding it makes them predictable. A
// second generator with the same seed repeats the draws: three per group, in group order, with the
// fourth component fixed at 1. An extra draw inside the grouping step would shift the colours and
// fail here.
TEST_F(AIMapGenLinksTest, GroupColoursAndTheCountLine)
{
    ConsoleLogCapture console;
    CAIMap map;
    std::vector<CAIMapLayer*> layers;
    for (int32_t i = 0; i < 3; ++i)
        layers.push_back(map.AddLayer(0, 0, 0.0f, 0.0f));
    Link(layers[1], layers[0]);
    Link(layers[2], layers[1]);
    platform::CrtSrand(4242);
    map.ComputeLayerGroups();
    platform::CrtRandom expected(4242);
    // The pairs stand in group order, 2-1 before 1-0, because the draws must be replayed in the
    // order they were made.
    for (const auto& [a, b] : {std::pair{2, 1}, std::pair{1, 0}})
    {
        std::vector<float> colour;
        for (int i = 0; i < 3; ++i)
            colour.push_back(static_cast<float>(expected.Next()) / 32767.0f);
        colour.push_back(1.0f);
        for (const CAIMapLayerLink& link : layers[static_cast<size_t>(a)]->LayerLinks)
            if (link.OtherLayer == layers[static_cast<size_t>(b)])
            {
                EXPECT_EQ(std::vector<float>(link.Color, link.Color + 4), colour) << a << "-" << b;
            }
    }
    // Must run before the log is read, so that the line just written is included.
    console.Sync();
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("Layer group no: 2"), std::string::npos) << log;
}

// A search with one nested call per layer would go 20000 calls deep here and could exhaust the
// stack.
TEST_F(AIMapGenLinksTest, LongChainsAreSearchedWithoutDeepRecursion)
{
    // One layer after another, each linked to the next: every link is its own group.
    CAIMap map;
    constexpr int32_t kLayers = 20000;
    std::vector<CAIMapLayer*> layers;
    for (int32_t i = 0; i < kLayers; ++i)
        layers.push_back(map.AddLayer(0, 0, 0.0f, 0.0f));
    for (int32_t i = 1; i < kLayers; ++i)
        Link(layers[static_cast<size_t>(i)], layers[static_cast<size_t>(i - 1)]);
    // Without this last link the chain would give 19999 groups of one link each. Closing the ring
    // puts every link on one cycle and so into one group.
    Link(layers[kLayers - 1], layers[0]);
    map.ComputeLayerGroups();
    EXPECT_EQ(map.LayerGroupCount, 1) << "closed into a ring, the chain is one group";
    ExpectPairsAgree(map);
}

// Distances spread outward from tiles with a wall, and a step to a neighbour or over a bridge
// costs 1. The row in a gets 0 to 4, the bridge carries 5 into b, and b ends at 8. The next bridge
// would bring 9 to c's column 1, but c's own wall is nearer and gives it 1.
TEST_F(AIMapGenLinksTest, DistancesCountStepsFromWallTilesOverNeighboursAndBridges)
{
    CAIMap map;
    CAIMapLayer* a = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*a, {"#####"});
    CAIMapLayer* b = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*b, {"#", "#", "#", "#"}, 100.0f, 0.0f);
    CAIMapLayer* c = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*c, {"##"}, 200.0f, 0.0f);

    // No wall anywhere: nothing changes.
    map.ComputeLinkDistances();
    for (const auto& layer : map.Layers)
        for (const auto& [col, row] : TilePlaces(*layer))
            EXPECT_EQ(layer->GetTile(col, row)->Distance, AIMAP_NO_DISTANCE);

    // A wall beside a's tile 0; a's tile 4 bridges to b's row 0; b's row 3 to c's column 1,
    // but c holds a wall tile of its own at column 0.
    a->EnsureExtra(a->GetTile(0, 0)).SetWallDirection(40);
    a->AddBridge(a->GetTile(4, 0), b, 0, 0);
    // The tile now has two bridges, and the unusable one must not stop the other from being
    // followed.
    a->AddBridge(a->GetTile(4, 0), c, 7, 7); // outside c: ignored
    b->AddBridge(b->GetTile(0, 3), c, 1, 0);
    c->EnsureExtra(c->GetTile(0, 0)).SetWallDirection(200);
    // If this counted as a wall, b's second tile would hold 0 and not 6.
    b->EnsureExtra(b->GetTile(0, 1)); // an extra without a wall is no seed
    // Set by hand to show that clearing the search bits leaves the other flags in the word alone.
    a->GetTile(2, 0)->Word |= AIMAP_TILE_EDGE;
    map.ComputeLinkDistances();

    auto distances = [](const CAIMapLayer* l)
    {
        std::vector<int32_t> out;
        for (const auto& [col, row] : TilePlaces(*l))
            out.push_back(l->GetTile(col, row)->Distance);
        return out;
    };
    EXPECT_EQ(distances(a), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(distances(b), (std::vector<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(distances(c), (std::vector<int32_t>{0, 1}));
    for (const auto& layer : map.Layers)
        for (const auto& [col, row] : TilePlaces(*layer))
            EXPECT_EQ(layer->GetTile(col, row)->Word & AIMAP_TILE_SEARCH_BITS, 0u);
    EXPECT_NE(a->GetTile(2, 0)->Word & AIMAP_TILE_EDGE, 0u) << "the edge flag is kept";
}

// The bridge puts floor tile (1, 1) at 1, its six neighbours at 2, and the remaining two corners
// at 3. The layout is not a plain square grid: for an odd column the side neighbours lie in the
// same row and the next one, so (0, 2) is adjacent but (0, 0) is not.
TEST_F(AIMapGenLinksTest, DistanceOneOverABridgeAndTwoInsideALayer)
{
    CAIMap map;
    CAIMapLayer* wall = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*wall, {"#"});
    CAIMapLayer* floor = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*floor, {"###", "###", "###"}, 50.0f, 0.0f);
    wall->EnsureExtra(wall->GetTile(0, 0)).SetWallDirection(1);
    wall->AddBridge(wall->GetTile(0, 0), floor, 1, 1);
    map.ComputeLinkDistances();
    // From (1, 1), an odd column: every tile but (0, 0) and (2, 0) is its neighbour.
    const std::map<std::pair<int32_t, int32_t>, int32_t> expected = {
        {{0, 0}, 3}, {{1, 0}, 2}, {{2, 0}, 3}, {{0, 1}, 2}, {{1, 1}, 1},
        {{2, 1}, 2}, {{0, 2}, 2}, {{1, 2}, 2}, {{2, 2}, 2},
    };
    for (const auto& [place, distance] : expected)
        EXPECT_EQ(floor->GetTile(place.first, place.second)->Distance, distance)
            << place.first << "," << place.second;
}

// In a single column the distance equals the row number. Row 255 still gets its value, but the
// walk does not go on from it.
TEST_F(AIMapGenLinksTest, DistanceReaching255IsStoredButNotSpread)
{
    CAIMap map;
    CAIMapLayer* strip = map.AddLayer(0, 0, 0.0f, 0.0f);
    strip->SetGrid(1, 260, 0.0f, 0.0f);
    // The odd starting value makes untouched tiles recognisable. It also shows that the step does
    // not reset tiles it cannot reach, so they keep what they held before.
    for (int32_t r = 0; r < 260; ++r)
        strip->AddTile(0, r)->Distance = 77;
    strip->EnsureExtra(strip->GetTile(0, 0)).SetWallDirection(5);
    map.ComputeLinkDistances();
    EXPECT_EQ(strip->GetTile(0, 254)->Distance, 254);
    EXPECT_EQ(strip->GetTile(0, 255)->Distance, 255);
    EXPECT_EQ(strip->GetTile(0, 256)->Distance, 77) << "not reached past 255";
    EXPECT_EQ(strip->GetTile(0, 259)->Distance, 77);
    for (int32_t r = 0; r < 260; ++r)
        EXPECT_EQ(strip->GetTile(0, r)->Word & AIMAP_TILE_SEARCH_BITS, 0u);
}

// The only bridge record is made to name itself as the next one. A walk that followed the chain
// until it ended would never return, so finishing at all is part of the test. The bridge must
// still work once, and the ordinary neighbour must be reached too.
TEST_F(AIMapGenLinksTest, BridgeChainsThatLoopEndTheWalk)
{
    // A damaged chain that points back at itself is walked at most once per bridge record.
    CAIMap map;
    CAIMapLayer* a = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*a, {"##"});
    CAIMapLayer* b = map.AddLayer(0, 0, 0.0f, 0.0f);
    DrawTiles(*b, {"#"}, 50.0f, 0.0f);
    a->EnsureExtra(a->GetTile(0, 0)).SetWallDirection(3);
    a->AddBridge(a->GetTile(0, 0), b, 0, 0);
    CAIMapBridge* first = a->GetTileExtra(a->GetTile(0, 0))->FirstBridge;
    // Done after AddBridge, so that the chain is looped only once it is complete.
    first->Next = first;
    map.ComputeLinkDistances();
    EXPECT_EQ(b->GetTile(0, 0)->Distance, 1);
    EXPECT_EQ(a->GetTile(1, 0)->Distance, 1);
}
