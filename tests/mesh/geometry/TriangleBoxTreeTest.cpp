// The flat triangle box tree: its layout (leaves of up to 16, skip indices, depth-first
// order), which triangles it holds, how it splits, and what each query reports, including
// meshes past 65,535 triangles and meshes without shadow-casting triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/TriangleBoxTree.h"
#include "render/MeshMaterial.h"

namespace
{
struct TreeTestRun
{
    int32_t endTriangle;
    uint8_t lightmapShadow;
};

// Positions (three floats a vertex), corners and material runs.
void FillTreeGeometry(CMeshGeometry& geometry, const std::vector<float>& positions,
                      const std::vector<uint16_t>& corners, const std::vector<TreeTestRun>& runs)
{
    const int32_t vertexCount = int32_t(positions.size() / 3);
    geometry.AllocateVertices(vertexCount, false);
    CMeshGeometryVertex* vertices = geometry.GetVertices();
    // Without vertices there is no array: memset and memcpy take no null pointer, even
    // for no bytes.
    if (vertexCount > 0)
        std::memset(static_cast<void*>(vertices), 0, size_t(vertexCount) * sizeof(CMeshGeometryVertex));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        vertices[i].x = positions[size_t(i) * 3];
        vertices[i].y = positions[size_t(i) * 3 + 1];
        vertices[i].z = positions[size_t(i) * 3 + 2];
    }
    auto triangles = std::make_unique<uint16_t[]>(corners.size());
    if (!corners.empty())
        std::memcpy(triangles.get(), corners.data(), corners.size() * 2);
    geometry.SetTriangles(int32_t(corners.size() / 3), std::move(triangles), nullptr);
    CMeshMaterial* first = nullptr;
    for (const TreeTestRun& run : runs)
    {
        auto* material = new CMeshMaterial("m");
        material->endTriangle = run.endTriangle;
        material->obstacle = 1;
        material->lightmapShadow = run.lightmapShadow;
        if (first)
            first->Append(material);
        else
            first = material;
    }
    geometry.SetMaterials(first);
}

// count small triangles, triangle i centred at (i * step.x, i * step.y, i * step.z) with its own
// three vertices, under the given runs (all casting shadows when none are given).
void FillRow(CMeshGeometry& geometry, int32_t count, const CVector3& step, std::vector<TreeTestRun> runs = {})
{
    std::vector<float> positions;
    std::vector<uint16_t> corners;
    for (int32_t i = 0; i < count; ++i)
    {
        const CVector3 c = step * float(i);
        positions.insert(positions.end(),
                         {c.x - 0.1f, c.y, c.z, c.x + 0.1f, c.y, c.z, c.x, c.y + 0.1f, c.z + 0.1f});
        for (int32_t k = 0; k < 3; ++k)
            corners.push_back(uint16_t(i * 3 + k));
    }
    if (runs.empty())
        runs.push_back({count, 1});
    FillTreeGeometry(geometry, positions, corners, runs);
}

// A flat grid of columns x rows quads (two triangles each) at y = 0, unit cells.
void FillGrid(CMeshGeometry& geometry, int32_t columns, int32_t rows)
{
    std::vector<float> positions;
    for (int32_t r = 0; r <= rows; ++r)
    {
        for (int32_t c = 0; c <= columns; ++c)
            positions.insert(positions.end(), {float(c), 0.0f, float(r)});
    }
    std::vector<uint16_t> corners;
    for (int32_t r = 0; r < rows; ++r)
    {
        for (int32_t c = 0; c < columns; ++c)
        {
            const uint16_t a = uint16_t(r * (columns + 1) + c), b = uint16_t(a + 1),
                           d = uint16_t(a + columns + 1), e = uint16_t(d + 1);
            corners.insert(corners.end(), {a, b, d, b, e, d});
        }
    }
    FillTreeGeometry(geometry, positions, corners, {{columns * rows * 2, 1}});
}

std::vector<uint32_t> LeafTriangles(const CTriangleBoxTree& tree, const CTriangleBoxTreeNode& node)
{
    return std::vector<uint32_t>(tree.GetTriangles() + node.firstTriangle,
                                 tree.GetTriangles() + node.firstTriangle + node.triangleCount);
}

// Every triangle in some hit leaf.
std::set<uint32_t> HitTriangles(const CTriangleBoxTree& tree, const CTriangleBoxTreeHits& hits)
{
    std::set<uint32_t> out;
    for (const CTriangleBoxTreeNode* node : hits)
    {
        for (const uint32_t t : LeafTriangles(tree, *node))
            out.insert(t);
    }
    return out;
}

// The layout rules every tree keeps: the subtree of node i ends at its skip (the node count
// or more for the last subtree of a level), inner nodes have two children and no triangles,
// every box holds its subtree's boxes, and the leaves' runs tile the triangle array in order.
void ExpectWellFormed(const CTriangleBoxTree& tree)
{
    const int32_t count = tree.GetNodeCount();
    uint32_t nextTriangle = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const CTriangleBoxTreeNode& node = tree.GetNode(i);
        const uint32_t end = std::min<uint32_t>(node.skip, uint32_t(count));
        ASSERT_GT(end, uint32_t(i)) << i;
        if (node.triangleCount > 0)
        {
            EXPECT_EQ(end, uint32_t(i + 1)) << "a leaf's subtree is itself, node " << i;
            EXPECT_LE(node.triangleCount, CTriangleBoxTree::kMaxLeafTriangles);
            EXPECT_EQ(node.firstTriangle, nextTriangle);
            nextTriangle += node.triangleCount;
        }
        else
        {
            ASSERT_GE(end, uint32_t(i + 3)) << "an inner node has two children, node " << i;
            // The left child's subtree ends where the right child starts.
            const uint32_t rightChild = std::min<uint32_t>(tree.GetNode(i + 1).skip, uint32_t(count));
            EXPECT_LT(rightChild, end) << i;
        }
        for (uint32_t j = uint32_t(i) + 1; j < end; ++j)
        {
            const CTriangleBoxTreeNode& inner = tree.GetNode(int32_t(j));
            for (int32_t a = 0; a < 3; ++a)
            {
                EXPECT_LE(node.boxMin[a], inner.boxMin[a]);
                EXPECT_GE(node.boxMax[a], inner.boxMax[a]);
            }
            if (j > uint32_t(i) + 64)
                break;
        }
    }
    EXPECT_EQ(nextTriangle, uint32_t(tree.GetTriangleCount()));
}
} // namespace

TEST(TriangleBoxTreeTest, SixteenTrianglesMakeOneLeaf)
{
    CMeshGeometry geometry;
    FillRow(geometry, 16, CVector3(1, 0, 0));
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_EQ(tree.GetNodeCount(), 1);
    const CTriangleBoxTreeNode& root = tree.GetNode(0);
    EXPECT_EQ(root.skip, 0xffffu);
    EXPECT_EQ(root.firstTriangle, 0u);
    EXPECT_EQ(root.triangleCount, 16);
    EXPECT_EQ(tree.GetTriangleCount(), 16);
    // The root box is the bounds of the corners, without padding.
    EXPECT_FLOAT_EQ(root.boxMin.x, -0.1f);
    EXPECT_FLOAT_EQ(root.boxMax.x, 15.1f);
    EXPECT_FLOAT_EQ(root.boxMin.y, 0.0f);
    EXPECT_FLOAT_EQ(root.boxMax.z, 0.1f);
}

TEST(TriangleBoxTreeTest, SeventeenTrianglesSplitIntoEightAndNine)
{
    CMeshGeometry geometry;
    FillRow(geometry, 17, CVector3(1, 0, 0));
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_EQ(tree.GetNodeCount(), 3);
    EXPECT_EQ(tree.GetNode(0).triangleCount, 0);
    EXPECT_EQ(tree.GetNode(0).skip, 0xffffu);
    EXPECT_EQ(tree.GetNode(1).triangleCount, 8);
    EXPECT_EQ(tree.GetNode(1).skip, 2u);
    EXPECT_EQ(tree.GetNode(1).firstTriangle, 0u);
    EXPECT_EQ(tree.GetNode(2).triangleCount, 9);
    EXPECT_EQ(tree.GetNode(2).skip, 0xffffu);
    EXPECT_EQ(tree.GetNode(2).firstTriangle, 8u);
    // Split along x at the median: the smaller centroids on the left, sorted within a leaf.
    const std::vector<uint32_t> left = LeafTriangles(tree, tree.GetNode(1));
    const std::vector<uint32_t> right = LeafTriangles(tree, tree.GetNode(2));
    EXPECT_EQ(left, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(right, (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15, 16}));
    ExpectWellFormed(tree);
}

TEST(TriangleBoxTreeTest, SplitsAlongTheLongestAxisAndXAtEqualExtents)
{
    struct Case
    {
        const char* name;
        bool cube;
        int32_t axis;
    };
    const Case cases[] = {
        {"long in y", false, 1},
        {"long in z", false, 2},
        {"cube", true, 0},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry geometry;
        std::vector<float> positions;
        std::vector<uint16_t> corners;
        for (int32_t i = 0; i < 40; ++i)
        {
            if (c.cube)
            {
                // Every triangle spans the same unit cube and the centroids spread along y:
                // the box is a cube, so x (the first axis) is chosen whatever the centroids say.
                const float y = 0.2f + 0.01f * float(i);
                positions.insert(positions.end(), {0, y, 0, 1, 0, 1, float(i % 2), 1, float(i % 3) * 0.5f});
            }
            else
            {
                // Along the long axis in reverse memory order, wobbling on the other two in
                // another order, so that only a split along the long axis orders both halves.
                CVector3 centre(0.05f * float((i * 7) % 11), 0.05f * float((i * 3) % 13),
                                0.05f * float((i * 5) % 7));
                centre[c.axis] = -float(i);
                positions.insert(positions.end(),
                                 {centre.x - 0.1f, centre.y, centre.z, centre.x + 0.1f, centre.y, centre.z,
                                  centre.x, centre.y + 0.1f, centre.z + 0.1f});
            }
            for (int32_t k = 0; k < 3; ++k)
                corners.push_back(uint16_t(i * 3 + k));
        }
        FillTreeGeometry(geometry, positions, corners, {{40, 1}});
        CTriangleBoxTree tree;
        tree.Build(geometry);
        ASSERT_GT(tree.GetNodeCount(), 1) << c.name;
        const CTriangleBoxTreeNode& left = tree.GetNode(1);
        // The left half holds the smaller centroids along the split axis.
        float leftMax = -1e30f;
        float rightMin = 1e30f;
        for (uint32_t i = 1; i < uint32_t(tree.GetNodeCount()); ++i)
        {
            const CTriangleBoxTreeNode& node = tree.GetNode(int32_t(i));
            for (const uint32_t t : LeafTriangles(tree, node))
            {
                float p[9];
                geometry.GetTrianglePositions(int32_t(t), p);
                const float centroid = (p[c.axis] + p[3 + c.axis] + p[6 + c.axis]) * 0.33333334f;
                if (i < left.skip)
                    leftMax = std::max(leftMax, centroid);
                else
                    rightMin = std::min(rightMin, centroid);
            }
        }
        EXPECT_LE(leftMax, rightMin) << c.name;
        ExpectWellFormed(tree);
    }
}

TEST(TriangleBoxTreeTest, OnlyShadowCastingGroupsEnterTheTree)
{
    // Runs: 0-9 cast, 10-29 do not, 30-44 cast, 45-59 do not; a run end past the triangle
    // count is cut at the count.
    CMeshGeometry geometry;
    FillRow(geometry, 60, CVector3(1, 0.5f, 0), {{10, 1}, {30, 0}, {45, 1}, {90, 0}});
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_GT(tree.GetNodeCount(), 1);
    EXPECT_EQ(tree.GetTriangleCount(), 25);
    std::multiset<uint32_t> held(tree.GetTriangles(), tree.GetTriangles() + tree.GetTriangleCount());
    for (uint32_t t = 0; t < 60; ++t)
        EXPECT_EQ(held.count(t), (t < 10 || (t >= 30 && t < 45)) ? 1u : 0u) << t;
    ExpectWellFormed(tree);
}

TEST(TriangleBoxTreeTest, ATreeWithoutShadowTrianglesHasNoNodesAndNoHits)
{
    struct Case
    {
        const char* name;
        int32_t count;
        std::vector<TreeTestRun> runs;
    };
    const std::vector<Case> cases = {
        {"no shadow group", 20, {{20, 0}}},
        {"no triangles", 0, {{0, 1}}},
        {"no material groups", 20, {}},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry geometry;
        if (c.runs.empty())
        {
            FillRow(geometry, c.count, CVector3(1, 0, 0), {{c.count, 1}});
            geometry.SetMaterials(nullptr);
        }
        else
            FillRow(geometry, c.count, CVector3(1, 0, 0), c.runs);
        CTriangleBoxTree tree;
        tree.Build(geometry);
        EXPECT_EQ(tree.GetNodeCount(), 0) << c.name;
        EXPECT_EQ(tree.GetTriangleCount(), 0) << c.name;
        CTriangleBoxTreeHits hits;
        CBoundingBox everything(CVector3(-1e6f, -1e6f, -1e6f), CVector3(1e6f, 1e6f, 1e6f));
        EXPECT_EQ(tree.QueryBox(hits, everything), 0) << c.name;
        EXPECT_EQ(tree.QuerySegment(hits, CVector3(-1, 0, 0), CVector3(30, 0.05f, 0.05f)), 0) << c.name;
        EXPECT_TRUE(hits.empty()) << c.name;
    }
}

TEST(TriangleBoxTreeTest, TrianglesWithBrokenCornersAreLeftOut)
{
    // A corner index past the vertex array and a NaN corner: neither enters the tree, and the
    // other triangles still do.
    CMeshGeometry geometry;
    FillRow(geometry, 20, CVector3(1, 0, 0));
    uint16_t* corners = const_cast<uint16_t*>(geometry.GetTriangles());
    corners[3 * 4 + 1] = 9999;
    geometry.GetVertices()[3 * 7].y = std::nanf("");
    CTriangleBoxTree tree;
    tree.Build(geometry);
    EXPECT_EQ(tree.GetTriangleCount(), 18);
    const std::set<uint32_t> held(tree.GetTriangles(), tree.GetTriangles() + tree.GetTriangleCount());
    EXPECT_EQ(held.count(4), 0u);
    EXPECT_EQ(held.count(7), 0u);
    ExpectWellFormed(tree);
}

TEST(TriangleBoxTreeTest, AMissOfTheRootVisitsOnlyTheRoot)
{
    CMeshGeometry geometry;
    FillGrid(geometry, 20, 20);
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_GT(tree.GetNodeCount(), 10);
    CTriangleBoxTreeHits hits;
    EXPECT_EQ(tree.QuerySegment(hits, CVector3(-5, 5, -5), CVector3(30, 5, 30)), 1);
    EXPECT_EQ(tree.QueryRay(hits, CVector3(-5, 5, -5), CVector3(35, 0, 35)), 1);
    EXPECT_EQ(tree.QueryRayInverse(hits, CVector3(-5, 5, -5), CVector3(1.0f / 35, INFINITY, 1.0f / 35), 1.0f),
              1);
    EXPECT_TRUE(hits.empty());
    // A segment through one cell visits a path from the root, not the whole tree.
    const int32_t visits = tree.QuerySegment(hits, CVector3(3.5f, 1, 4.5f), CVector3(3.5f, -1, 4.5f));
    EXPECT_LT(visits, tree.GetNodeCount() / 2);
    const std::set<uint32_t> found = HitTriangles(tree, hits);
    // Cell (3, 4) holds triangles 2 * (4 * 20 + 3) and the next one.
    EXPECT_EQ(found.count(166), 1u);
    EXPECT_EQ(found.count(167), 1u);
}

TEST(TriangleBoxTreeTest, HitsComeInNodeOrderAndAppend)
{
    CMeshGeometry geometry;
    FillGrid(geometry, 16, 16);
    CTriangleBoxTree tree;
    tree.Build(geometry);
    const CTriangleBoxTreeNode sentinel{};
    CTriangleBoxTreeHits hits{&sentinel};
    // A diagonal segment through many cells.
    tree.QuerySegment(hits, CVector3(0.2f, 0.0f, 0.1f), CVector3(15.8f, 0.0f, 15.9f));
    ASSERT_GT(hits.size(), 3u);
    EXPECT_EQ(hits[0], &sentinel) << "earlier entries stay";
    for (size_t i = 2; i < hits.size(); ++i)
        EXPECT_LT(hits[i - 1], hits[i]) << "node order";
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GT(hits[i]->triangleCount, 0) << "only leaves are reported";
}

TEST(TriangleBoxTreeTest, QueryBoxLeavesOutTouchingBoxes)
{
    // Two leaves of a 17-triangle row: x in [-0.1, 7.1] and [7.9, 16.1].
    CMeshGeometry geometry;
    FillRow(geometry, 17, CVector3(1, 0, 0));
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_EQ(tree.GetNodeCount(), 3);
    struct Case
    {
        CBoundingBox box;
        size_t hits;
    };
    const Case cases[] = {
        {CBoundingBox(CVector3(7.1f, 0, 0), CVector3(7.9f, 1, 1)), 0}, // touches both from between
        {CBoundingBox(CVector3(7.0f, 0, 0), CVector3(7.9f, 1, 1)), 1}, // overlaps the left one
        {CBoundingBox(CVector3(7.0f, 0, 0), CVector3(8.0f, 1, 1)), 2}, // overlaps both
        {CBoundingBox(CVector3(0, 0.1f, 0), CVector3(20, 1, 1)), 0},   // touches the top in y
        {CBoundingBox(CVector3(0, -1, -1), CVector3(20, 1, 0.0f)), 0}, // touches the bottom in z
    };
    for (const Case& c : cases)
    {
        CTriangleBoxTreeHits hits;
        tree.QueryBox(hits, c.box);
        EXPECT_EQ(hits.size(), c.hits) << c.box.min.x << " " << c.box.max.x;
    }
}

TEST(TriangleBoxTreeTest, FrustumQueryCullsBoxesWhollyOutside)
{
    // A box touching a plane from outside counts as outside; one reaching in does not.
    const CTriangleBoxTree::Plane plane{CVector3(0, 0, 0), CVector3(1, 0, 0)}; // outside: x > 0
    EXPECT_TRUE(CTriangleBoxTree::IsBoxOutsidePlane(CVector3(0, 0, 0), CVector3(1, 1, 1), plane));
    EXPECT_FALSE(CTriangleBoxTree::IsBoxOutsidePlane(CVector3(-0.01f, 0, 0), CVector3(1, 1, 1), plane));
    const CTriangleBoxTree::Plane flipped{CVector3(0, 0, 0), CVector3(-2, 0, 0)}; // outside: x < 0
    EXPECT_TRUE(CTriangleBoxTree::IsBoxOutsidePlane(CVector3(-1, 0, 0), CVector3(0, 1, 1), flipped));
    EXPECT_FALSE(CTriangleBoxTree::IsBoxOutsidePlane(CVector3(-1, 0, 0), CVector3(0.5f, 1, 1), flipped));

    // A square pyramid from the apex (5, 10, 5) down to the grid's cells [4, 6] x [4, 6]:
    // the leaves reported hold those cells and not the far corners of the grid.
    CMeshGeometry geometry;
    FillGrid(geometry, 32, 32);
    CTriangleBoxTree tree;
    tree.Build(geometry);
    const CVector3 apex(5, 10, 5);
    const CVector3 q(5, -0.5f, 5);
    const CVector3 u(1, 0, 0);
    const CVector3 v(0, 0, 1);
    const CVector3 c1 = q + u + v, c2 = q + u - v, c3 = q - u + v, c4 = q - u - v;
    const CTriangleBoxTree::Plane planes[5] = {
        {q, q - apex},
        {c1, (c2 - c1).cross(apex - c1)},
        {c3, (c1 - c3).cross(apex - c3)},
        {c4, (c3 - c4).cross(apex - c4)},
        {c2, (c4 - c2).cross(apex - c2)},
    };
    CTriangleBoxTreeHits hits;
    const int32_t visits = tree.QueryFrustum(hits, planes);
    EXPECT_LT(visits, tree.GetNodeCount());
    const std::set<uint32_t> found = HitTriangles(tree, hits);
    for (int32_t r = 4; r < 6; ++r)
    {
        for (int32_t c = 4; c < 6; ++c)
            EXPECT_EQ(found.count(uint32_t(2 * (r * 32 + c))), 1u) << r << " " << c;
    }
    EXPECT_EQ(found.count(0u), 0u);
    EXPECT_EQ(found.count(uint32_t(2 * (31 * 32 + 31))), 0u);
}

TEST(TriangleBoxTreeTest, EveryQueryFindsTheTrianglesItsSegmentCrosses)
{
    // Random triangles and random segments: a triangle the segment crosses always sits in a
    // reported leaf, by each of the four segment and ray queries.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> spread(0.0f, 20.0f);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    std::vector<float> positions;
    std::vector<uint16_t> corners;
    const int32_t count = 900;
    for (int32_t t = 0; t < count; ++t)
    {
        const float cx = spread(random), cy = spread(random), cz = spread(random);
        for (int32_t k = 0; k < 3; ++k)
        {
            positions.insert(positions.end(),
                             {cx + jitter(random), cy + jitter(random), cz + jitter(random)});
            corners.push_back(uint16_t(t * 3 + k));
        }
    }
    CMeshGeometry geometry;
    FillTreeGeometry(geometry, positions, corners, {{count, 1}});
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ExpectWellFormed(tree);
    int32_t crossings = 0;
    int32_t queries = 0;
    for (int32_t i = 0; i < 300; ++i)
    {
        const CVector3 a(spread(random), spread(random), spread(random));
        const CVector3 b(spread(random), spread(random), spread(random));
        const CVector3 d = b - a;
        CTriangleBoxTreeHits bySegment, byRay, byInverse, byAxes;
        tree.QuerySegment(bySegment, a, b);
        tree.QueryRay(byRay, a, d);
        tree.QueryRayInverse(byInverse, a, CVector3(1.0f / d.x, 1.0f / d.y, 1.0f / d.z), 1.0f);
        const CVector3 half = d * 0.5f;
        tree.QuerySegmentSeparatingAxes(byAxes, a + half, half,
                                        CVector3(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)));
        const std::set<uint32_t> found[4] = {HitTriangles(tree, bySegment), HitTriangles(tree, byRay),
                                             HitTriangles(tree, byInverse), HitTriangles(tree, byAxes)};
        // A segment query reports fewer leaves than the whole tree holds.
        queries += found[0].size() < size_t(count) ? 1 : 0;
        for (int32_t t = 0; t < count; ++t)
        {
            float hit, u, v;
            if (!geometry.IntersectTriangle(Vector(a, 1.0f), Vector(d, 0.0f), t, hit, u, v) || hit < 0.0f ||
                hit > 1.0f)
                continue;
            ++crossings;
            for (int32_t q = 0; q < 4; ++q)
                EXPECT_EQ(found[q].count(uint32_t(t)), 1u) << "query kind " << q << " segment " << i;
        }
    }
    EXPECT_GT(crossings, 100);
    EXPECT_EQ(queries, 300);
}

TEST(TriangleBoxTreeTest, MeshesPastSixtyFiveThousandTrianglesKeepEveryTriangle)
{
    // 70,000 triangles: indices past 65,535 are held whole and found by the queries.
    CMeshGeometry geometry;
    FillGrid(geometry, 250, 140);
    ASSERT_EQ(geometry.GetTriangleCount(), 70000);
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_EQ(tree.GetTriangleCount(), 70000);
    std::vector<uint8_t> seen(70000, 0);
    for (int32_t i = 0; i < tree.GetTriangleCount(); ++i)
        ++seen[tree.GetTriangles()[i]];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 70000);
    ExpectWellFormed(tree);
    // The last cell (249, 139) holds triangles 69,998 and 69,999.
    CTriangleBoxTreeHits hits;
    tree.QuerySegment(hits, CVector3(249.5f, 1, 139.5f), CVector3(249.5f, -1, 139.5f));
    const std::set<uint32_t> found = HitTriangles(tree, hits);
    EXPECT_EQ(found.count(69998u), 1u);
    EXPECT_EQ(found.count(69999u), 1u);
    EXPECT_LT(found.size(), 100u);

    // Through the geometry: a shadow ray onto that cell is blocked by the tree as by the walk.
    geometry.SetQueryBox(CBoundingBox(CVector3(0, -1, 0), CVector3(250, 1, 140)));
    const Vector from(249.7f, 5, 139.2f, 1.0f);
    const Vector to(249.7f, -5, 139.2f, 1.0f);
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, to, nullptr, -1, false), 0.0f);
    const int32_t walkBlocker = geometry.GetLastBlocker();
    geometry.BuildTriangleTree(true);
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, to, nullptr, -1, false), 0.0f);
    EXPECT_EQ(geometry.GetLastBlocker(), walkBlocker);
    EXPECT_GE(walkBlocker, 69998);
}

TEST(TriangleBoxTreeTest, RebuildingReplacesTheTree)
{
    CMeshGeometry geometry;
    FillRow(geometry, 17, CVector3(1, 0, 0));
    CTriangleBoxTree tree;
    tree.Build(geometry);
    ASSERT_EQ(tree.GetNodeCount(), 3);
    CMeshGeometry small;
    FillRow(small, 5, CVector3(0, 1, 0));
    tree.Build(small);
    EXPECT_EQ(tree.GetNodeCount(), 1);
    EXPECT_EQ(tree.GetTriangleCount(), 5);
    CMeshGeometry none;
    FillRow(none, 5, CVector3(0, 1, 0), {{5, 0}});
    tree.Build(none);
    EXPECT_EQ(tree.GetNodeCount(), 0);
    EXPECT_EQ(tree.GetNodes(), nullptr);
}
