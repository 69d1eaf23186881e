// The layer octree of a generated map: few layers or a small map make a single root leaf;
// a crowded corner of a large map makes one child per level; layers near a border are
// listed on both sides; records come in pre-order with the root first; the pathfinder's
// lookups descend the same octants the builder made; an empty map builds nothing.
#include "tools/AIMapGenOctree.h"

#include "../core/ConsoleLogCapture.h"
#include "world/AIMap.h"
#include "world/Pathfinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A layer whose bounds are the cube of side `size` with its lowest corner at (x, y, z).
CAIMapLayer* OctreeTestLayer(CAIMap& map, float x, float y, float z, float size = 2.0f)
{
    CAIMapLayer* layer = map.AddLayer(1, 1, x, z);
    layer->Bounds.Set(CVector3(x, y, z), CVector3(x + size, y + size, z + size));
    return layer;
}

size_t CountOctreeText(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Every record's children are later records (never 0), and every pointer range lies
// inside OctreeLayers.
void ExpectWellFormedOctree(const CAIMap& map)
{
    for (size_t i = 0; i < map.OctreeNodes.size(); ++i)
    {
        const CAIMapOctreeNode& node = map.OctreeNodes[i];
        EXPECT_GE(node.First, 0);
        EXPECT_LE(static_cast<size_t>(node.First + node.Count), map.OctreeLayers.size());
        for (int32_t child : node.Children)
        {
            if (child != 0)
            {
                EXPECT_GT(static_cast<size_t>(child), i);
            }
        }
    }
}
} // namespace

class AIMapGenOctreeTest : public ::testing::Test
{
protected:
    std::string Log() { return m_console.ReadLogBody(); }

    ConsoleLogCapture m_console;
};

TEST_F(AIMapGenOctreeTest, FewLayersOrASmallMapMakeASingleRootLeaf)
{
    struct Case
    {
        const char* name;
        int32_t layers;
        float mapSize;
    };
    const Case cases[] = {
        {"three layers in a large map", 3, 1000.0f},
        {"eight layers in a large map", 8, 1000.0f},
        {"twelve layers in a map 40 wide", 12, 40.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAIMap map;
        for (int32_t i = 0; i < c.layers; ++i)
            OctreeTestLayer(map, static_cast<float>(i) * c.mapSize / 16.0f, 0.0f, 0.0f, 1.0f);
        map.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(c.mapSize, c.mapSize / 2.0f, c.mapSize));
        map.BuildOctree();
        ASSERT_EQ(map.OctreeNodes.size(), 1u);
        EXPECT_EQ(map.OctreeNodes[0].First, 0);
        EXPECT_EQ(map.OctreeNodes[0].Count, c.layers);
        for (int32_t child : map.OctreeNodes[0].Children)
            EXPECT_EQ(child, 0);
        ASSERT_EQ(map.OctreeLayers.size(), static_cast<size_t>(c.layers));
        for (int32_t i = 0; i < c.layers; ++i)
            EXPECT_EQ(map.OctreeLayers[static_cast<size_t>(i)], map.GetLayer(i));
    }
    const std::string log = Log();
    EXPECT_EQ(CountOctreeText(log, "Octree stats: 1 nodes, 3 layer pointers"), 1u) << log;
    EXPECT_EQ(CountOctreeText(log, "Octree stats: 1 nodes, 8 layer pointers"), 1u) << log;
    EXPECT_EQ(CountOctreeText(log, "Octree stats: 1 nodes, 12 layer pointers"), 1u) << log;
}

TEST_F(AIMapGenOctreeTest, ACrowdedCornerMakesOneChildPerLevelUntilTheRegionIsSmall)
{
    // Nine layers near the highest corner of a 320-unit cube, their widened boxes clear of
    // every border down to the 40-unit region: octant 7 (upper x, y and z) each time,
    // 320 -> 160 -> 80 -> 40, three levels down.
    CAIMap map;
    for (int32_t i = 0; i < 9; ++i)
        OctreeTestLayer(map, 305.0f - static_cast<float>(i % 3), 290.0f, 305.0f - static_cast<float>(i / 3),
                        1.0f);
    map.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(320.0f, 320.0f, 320.0f));
    map.BuildOctree();

    ASSERT_EQ(map.OctreeNodes.size(), 4u);
    for (size_t level = 0; level < 3; ++level)
    {
        const CAIMapOctreeNode& node = map.OctreeNodes[level];
        EXPECT_EQ(node.Count, 0) << "inner nodes keep no layers";
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(node.Children[i], i == 7 ? static_cast<int32_t>(level + 1) : 0) << level << " " << i;
    }
    EXPECT_EQ(map.OctreeNodes[3].Count, 9);
    EXPECT_EQ(map.OctreeLayers.size(), 9u);
    ExpectWellFormedOctree(map);
    EXPECT_NE(Log().find("Octree stats: 4 nodes, 9 layer pointers"), std::string::npos);
}

TEST_F(AIMapGenOctreeTest, LayersNearABorderAreListedOnBothSidesByTheirWidenedBoxes)
{
    // A 200-unit map split at x = 100: nine layers in the low half, one of them 15 units
    // from the border (its 20-unit margin crosses it), the others far away.
    CAIMap map;
    for (int32_t i = 0; i < 8; ++i)
        OctreeTestLayer(map, 10.0f + static_cast<float>(i), 10.0f, 10.0f, 1.0f);
    CAIMapLayer* nearBorder = OctreeTestLayer(map, 84.0f, 10.0f, 10.0f, 1.0f);
    map.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(200.0f, 200.0f, 200.0f));
    map.BuildOctree();

    ASSERT_GE(map.OctreeNodes.size(), 3u);
    const CAIMapOctreeNode& root = map.OctreeNodes[0];
    ASSERT_NE(root.Children[0], 0);
    ASSERT_NE(root.Children[1], 0) << "the upper-x octant sees the layer 15 units from it";
    EXPECT_EQ(root.Children[2], 0) << "z 10..11 widened reaches 31, short of 100";
    EXPECT_EQ(root.Children[4], 0) << "y 10..11 widened upwards reaches 51, short of 100";
    EXPECT_GT(map.OctreeLayers.size(), map.Layers.size());
    ExpectWellFormedOctree(map);

    // The upper-x child's subtree lists only the near layer.
    std::vector<int32_t> pending = {root.Children[1]};
    int32_t listed = 0;
    while (!pending.empty())
    {
        const CAIMapOctreeNode& node = map.OctreeNodes[static_cast<size_t>(pending.back())];
        pending.pop_back();
        for (int32_t i = 0; i < node.Count; ++i)
        {
            EXPECT_EQ(map.OctreeLayers[static_cast<size_t>(node.First + i)], nearBorder);
            ++listed;
        }
        for (int32_t child : node.Children)
            if (child != 0)
                pending.push_back(child);
    }
    EXPECT_GE(listed, 1);

    // Boxes that only touch an octant are not in it: a margin ending exactly on the border.
    CAIMap touching;
    for (int32_t i = 0; i < 9; ++i)
        OctreeTestLayer(touching, 10.0f + static_cast<float>(i), 10.0f, 10.0f, 1.0f);
    touching.GetLayer(8)->Bounds.Set(CVector3(70.0f, 10.0f, 10.0f), CVector3(80.0f, 11.0f, 11.0f));
    touching.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(200.0f, 200.0f, 200.0f));
    touching.BuildOctree();
    EXPECT_EQ(touching.OctreeNodes[0].Children[1], 0);
}

TEST_F(AIMapGenOctreeTest, RecordsArePreOrderAndThePathfinderDescendsTheSameOctants)
{
    // Two crowds of nine in opposite corners of a 400-unit cube: one at low x, low y and
    // high z (octant 2), one at high x, high y and low z (octant 5).
    CPathfinder map;
    for (int32_t i = 0; i < 9; ++i)
        OctreeTestLayer(map, 10.0f + static_cast<float>(i), 10.0f, 370.0f, 1.0f);
    for (int32_t i = 0; i < 9; ++i)
        OctreeTestLayer(map, 370.0f + static_cast<float>(i), 300.0f, 10.0f, 1.0f);
    map.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(400.0f, 400.0f, 400.0f));
    map.BuildOctree();
    ExpectWellFormedOctree(map);

    const CAIMapOctreeNode& root = map.OctreeNodes[0];
    EXPECT_EQ(root.Children[2], 1) << "the first existing child follows the root";
    EXPECT_NE(root.Children[5], 0);
    for (int32_t i : {0, 1, 3, 4, 6, 7})
        EXPECT_EQ(root.Children[i], 0) << i;

    struct Probe
    {
        CVector3 point;
        int32_t firstLayer;
    };
    const Probe probes[] = {{CVector3(11.0f, 11.0f, 371.0f), 0}, {CVector3(371.0f, 301.0f, 11.0f), 9}};
    for (const Probe& probe : probes)
    {
        const int32_t leaf = map.FindOctreeLeaf(probe.point);
        ASSERT_GT(leaf, 0);
        const CAIMapOctreeNode& node = map.OctreeNodes[static_cast<size_t>(leaf)];
        ASSERT_EQ(node.Count, 9);
        EXPECT_EQ(map.OctreeLayers[static_cast<size_t>(node.First)], map.GetLayer(probe.firstLayer));

        std::vector<CAIMapLayer*> found;
        const CBoundingBox around(probe.point - CVector3(2.0f, 2.0f, 2.0f),
                                  probe.point + CVector3(2.0f, 2.0f, 2.0f));
        map.CollectLayersInBox(around, 0, map.Bounds, found);
        EXPECT_FALSE(found.empty());
        for (CAIMapLayer* layer : found)
            EXPECT_LT(std::abs(map.LayerNumber(layer) - probe.firstLayer), 9);
    }
}

TEST_F(AIMapGenOctreeTest, EmptyBoundsBuildNothingAndSayNothing)
{
    CAIMap map;
    map.BuildOctree();
    EXPECT_TRUE(map.OctreeNodes.empty());
    EXPECT_TRUE(map.OctreeLayers.empty());

    // Layers without a valid map box: still nothing.
    OctreeTestLayer(map, 0.0f, 0.0f, 0.0f);
    map.Bounds.Reset();
    map.Bounds.min.y = 5.0f;
    map.Bounds.max.y = 6.0f;
    map.BuildOctree();
    EXPECT_TRUE(map.OctreeNodes.empty());
    EXPECT_EQ(Log().find("Octree stats"), std::string::npos);
}

TEST_F(AIMapGenOctreeTest, TheBuildTreeKeepsLeafListsAndOwnsItsChildren)
{
    CAIMap map;
    CDynArray<CAIMapLayer*> layers;
    for (int32_t i = 0; i < 10; ++i)
        layers.Append(OctreeTestLayer(map, static_cast<float>(i) * 90.0f, 0.0f, 0.0f, 1.0f));
    CAIMapOctreeBuildNode root;
    root.Build(layers, CBoundingBox(CVector3(0.0f, 0.0f, 0.0f), CVector3(1000.0f, 1000.0f, 1000.0f)));
    EXPECT_EQ(root.GetLayers().GetCount(), 0);
    ASSERT_NE(root.GetChild(0), nullptr);
    ASSERT_NE(root.GetChild(1), nullptr);
    EXPECT_EQ(root.GetChild(2), nullptr);

    std::vector<CAIMapOctreeNode> nodes;
    std::vector<CAIMapLayer*> pointers;
    // Appending after existing content: the first record is the root, wherever it lands.
    nodes.resize(3);
    pointers.resize(2);
    EXPECT_EQ(root.Flatten(nodes, pointers), 3);
    EXPECT_EQ(nodes[3].Count, 0);
    EXPECT_EQ(nodes[3].First, 2);
    EXPECT_EQ(nodes[3].Children[0], 4);
    EXPECT_EQ(pointers.size(), 12u) << "six leaves below x = 500, four above";
}
