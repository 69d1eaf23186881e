// Triangle connectivity: welding by position and normal, components, neighbour lists and
// edge neighbours, the reuse of a build, 32-bit indices; and the identity of mesh-building
// vertex records.
#include <gtest/gtest.h>

#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "mesh/geometry/TriangleConnectivity.h"
#include "tests/core/ConsoleLogCapture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Vertices are copied whole, normals included, since welding compares normals as well as
// positions. Only the vertex copy is guarded: without vertices there may be no array, and memcpy
// takes no null pointer. The callers here pass at least one triangle.
void FillConnectivityGeometry(CMeshGeometry& geometry, const std::vector<CMeshGeometryVertex>& vertices,
                              const std::vector<uint16_t>& corners)
{
    geometry.AllocateVertices(int32_t(vertices.size()), false);
    if (!vertices.empty())
        std::memcpy(static_cast<void*>(geometry.GetVertices()), vertices.data(),
                    vertices.size() * sizeof(CMeshGeometryVertex));
    auto triangles = std::make_unique<uint16_t[]>(corners.size());
    std::memcpy(triangles.get(), corners.data(), corners.size() * sizeof(uint16_t));
    // Three corners make a triangle, so the corner list must hold a multiple of 3; the division
    // would drop a remainder. The geometry takes over the corner array through the move.
    geometry.SetTriangles(int32_t(corners.size() / 3), std::move(triangles), nullptr);
}

// A unit cube with four vertices of its own per face (normals along the face) and two
// triangles per face: 24 vertices, 12 triangles.
void FillSplitCube(CMeshGeometry& geometry)
{
    // Faces are added in the order x = 0, x = 1, y = 0, y = 1, z = 0, z = 1, so face f owns
    // triangles 2f and 2f + 1. The component and neighbour checks on the cube depend on this
    // order.
    std::vector<CMeshGeometryVertex> vertices;
    std::vector<uint16_t> corners;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        for (float side : {0.0f, 1.0f})
        {
            const uint16_t first = uint16_t(vertices.size());
            const int32_t a = (axis + 1) % 3;
            const int32_t b = (axis + 2) % 3;
            // The two bits of k pick the corner within the face: for axis 0 and side 1, k = 2
            // gives y = 0 and z = 1, the point (1, 0, 1).
            for (int32_t k = 0; k < 4; ++k)
            {
                float p[3];
                p[axis] = side;
                p[a] = float(k & 1);
                p[b] = float(k >> 1);
                float n[3] = {0.0f, 0.0f, 0.0f};
                n[axis] = side > 0.0f ? 1.0f : -1.0f;
                vertices.push_back({p[0], p[1], p[2], n[0], n[1], n[2], 0.0f, 0.0f});
            }
            // Both triangles use corners 0 and 3, the face's diagonal. The two share vertices
            // here, so they are connected at any angle, while separate faces join only through
            // welding.
            for (uint16_t c : {0, 1, 3, 0, 3, 2})
                corners.push_back(uint16_t(first + c));
        }
    }
    FillConnectivityGeometry(geometry, vertices, corners);
}

// A vertex whose normal points along +z. With equal normals, position alone decides whether two of
// these weld.
CMeshGeometryVertex Up(float x, float y, float z)
{
    return {x, y, z, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
}
} // namespace

// Neighbouring cube faces have normals 90 degrees apart. A limit of 30 keeps the faces separate,
// six components of two triangles; a limit of 100 welds the three vertices at each cube corner and
// joins all twelve triangles.
TEST(TriangleConnectivity, ASplitCubeFormsOneComponentPerFaceOrOneInAll)
{
    CMeshGeometry geometry;
    FillSplitCube(geometry);
    struct Case
    {
        float angle;
        int32_t components;
        uint32_t size;
    };
    // The first case is repeated last, so that going back to 30 degrees must undo the joined
    // result of the 100 degree build.
    for (const Case& c : {Case{30.0f, 6, 2}, Case{100.0f, 1, 12}, Case{30.0f, 6, 2}})
    {
        const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, c.angle);
        ASSERT_NE(connectivity, nullptr);
        EXPECT_FLOAT_EQ(connectivity->GetAngle(), c.angle);
        ASSERT_EQ(connectivity->GetComponentCount(), c.components) << c.angle;
        for (int32_t i = 0; i < c.components; ++i)
        {
            const CTriangleComponent* component = connectivity->GetComponent(i);
            ASSERT_EQ(component->GetCount(), c.size);
            // Found in triangle order: the first triangle of each is the lowest not taken.
            EXPECT_EQ(component->triangles[0], uint32_t(i) * c.size);
            // The link is held in both directions: a component lists its triangles, and each
            // triangle's record names that component.
            for (uint32_t t : component->triangles)
                EXPECT_EQ(connectivity->GetNeighbours(int32_t(t))->component, i);
        }
        // An index one past the last component gives null.
        EXPECT_EQ(connectivity->GetComponent(c.components), nullptr);
    }
    // At 30 degrees a face's triangles are each other's only neighbour.
    const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, 30.0f);
    EXPECT_EQ(connectivity->GetNeighbours(4)->neighbours, std::vector<uint32_t>({5}));
    // At 100 degrees a corner triangle touches the triangles of the three faces it meets.
    connectivity = geometry.GetTriangleConnectivity(0, 100.0f);
    // Triangle 0's corner at the origin alone reaches triangles 4 and 5 (y = 0) and 8 and 9 (z =
    // 0); with triangle 1 of its own face that is already five.
    EXPECT_GT(connectivity->GetNeighbours(0)->GetCount(), 4u);
}

TEST(TriangleConnectivity, TwoTrianglesSharingAnEdgeAreEachOthersEdgeNeighbour)
{
    CMeshGeometry geometry;
    FillConnectivityGeometry(geometry, {Up(0, 0, 0), Up(1, 0, 0), Up(1, 1, 0), Up(0, 1, 0)},
                             {0, 1, 2, 0, 2, 3});
    const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, 45.0f);
    ASSERT_EQ(connectivity->GetComponentCount(), 1);
    const CTriangleNeighbours* first = connectivity->GetNeighbours(0);
    const CTriangleNeighbours* second = connectivity->GetNeighbours(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->neighbours, std::vector<uint32_t>({1}));
    EXPECT_EQ(second->neighbours, std::vector<uint32_t>({0}));
    // Triangle 0's shared edge is (corner 0, corner 2); triangle 1's is (corner 0, corner 1).
    const uint32_t firstEdges[3] = {1, 1, 0};
    // An entry is a position in the neighbour list, not a triangle number, and the list's count
    // stands for "no neighbour". Each list holds one triangle here, so 0 means that triangle and 1
    // means none. Edge e runs from corner e to the next, with edge 2 closing back to corner 0.
    const uint32_t secondEdges[3] = {0, 1, 1};
    for (int32_t e = 0; e < 3; ++e)
    {
        EXPECT_EQ(first->edgeNeighbours[e], firstEdges[e]) << e;
        EXPECT_EQ(second->edgeNeighbours[e], secondEdges[e]) << e;
    }
    // Starts at a value that is no triangle here, so the check for 1 shows that the call wrote it.
    uint32_t across = 99;
    EXPECT_TRUE(first->GetEdgeNeighbour(2, across));
    EXPECT_EQ(across, 1u);
    // Edge 0 lies on the border and 3 is no edge at all; both return false.
    EXPECT_FALSE(first->GetEdgeNeighbour(0, across));
    EXPECT_FALSE(first->GetEdgeNeighbour(3, across));
    EXPECT_EQ(connectivity->GetNeighbours(2), nullptr);
    EXPECT_EQ(connectivity->GetNeighbours(-1), nullptr);
}

TEST(TriangleConnectivity, VerticesWeldByDistanceAndNormalToTheGroupsFirstVertex)
{
    // Two triangles whose first corners lie `gap` apart along x with those normals.
    struct Case
    {
        float gap;
        float normalZ;
        float angle;
        bool welded;
    };
    // The distance limit lies between 0.005 and 0.011. Normals of +z and -z are 180 degrees apart,
    // so even vertices at the same place stay separate at 10 degrees and weld at 180.
    const Case cases[] = {
        {0.02f, 1.0f, 10.0f, false}, {0.005f, 1.0f, 10.0f, true}, {0.0f, 1.0f, 10.0f, true},
        {0.0f, -1.0f, 10.0f, false}, {0.0f, -1.0f, 180.0f, true}, {0.011f, 1.0f, 10.0f, false},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry geometry;
        CMeshGeometryVertex moved = {c.gap, 0.0f, 0.0f, 0.0f, 0.0f, c.normalZ, 0.0f, 0.0f};
        // The other corners lie far from each other, so the two triangles can connect only through
        // vertices 0 and 3. One component therefore means that these two welded.
        FillConnectivityGeometry(geometry,
                                 {Up(0, 0, 0), Up(1, 0, 0), Up(0, 1, 0), moved, Up(-1, 0, 0), Up(0, -1, 0)},
                                 {0, 1, 2, 3, 4, 5});
        const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, c.angle);
        EXPECT_EQ(connectivity->GetComponentCount(), c.welded ? 1 : 2) << c.gap << " " << c.normalZ;
    }

    // A chain 0.008 apart: vertex 2 is 0.016 from the first vertex of the group and stays
    // out of it, although it is within 0.01 of vertex 1.
    CMeshGeometry chain;
    // The chain is made of vertices 0, 3 and 6, the first corners of triangles 0, 1 and 2. Vertex
    // 3 joins the group of vertex 0, but vertex 6 is measured against vertex 0 too, so triangle 2
    // stays alone. Comparing with the nearest member instead would give one component.
    FillConnectivityGeometry(chain,
                             {Up(0, 0, 0), Up(1, 0, 0), Up(0, 1, 0), Up(0.008f, 0, 0), Up(1, 5, 0),
                              Up(0, 5, 0), Up(0.016f, 0, 0), Up(1, 9, 0), Up(0, 9, 0)},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8});
    const CTriangleConnectivity* connectivity = chain.GetTriangleConnectivity(0, 10.0f);
    EXPECT_EQ(connectivity->GetComponentCount(), 2);
    EXPECT_EQ(connectivity->GetNeighbours(0)->neighbours, std::vector<uint32_t>({1}));
    EXPECT_EQ(connectivity->GetNeighbours(2)->GetCount(), 0u);
}

TEST(TriangleConnectivity, ARequestWithTheSameKeyAndAngleReusesTheBuild)
{
    CMeshGeometry geometry;
    FillSplitCube(geometry);
    CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, 30.0f);
    const CTriangleComponent* before = connectivity->GetComponent(0);
    EXPECT_EQ(geometry.GetTriangleConnectivity(0, 30.0000005f), connectivity);
    EXPECT_EQ(connectivity->GetComponent(0), before);
    EXPECT_FLOAT_EQ(connectivity->GetAngle(), 30.0f);
    // Build returns false when it keeps the existing result and true when it builds.
    EXPECT_FALSE(connectivity->Build(0, 30.0f - 0.0000005f));
    // Another key or angle replaces everything.
    EXPECT_TRUE(connectivity->Build(7, 30.0f));
    EXPECT_EQ(connectivity->GetKey(), 7);
    EXPECT_TRUE(connectivity->Build(7, 100.0f));
    EXPECT_EQ(connectivity->GetComponentCount(), 1);
    EXPECT_EQ(connectivity->GetNeighbours(11)->component, 0);
    // The pointer is fetched again after the release, not used further. The new request gives six
    // components, so nothing remains of the 100 degree build with its single one.
    geometry.ReleaseTriangleConnectivity();
    connectivity = geometry.GetTriangleConnectivity(0, 30.0f);
    EXPECT_EQ(connectivity->GetComponentCount(), 6);
}

TEST(TriangleConnectivity, ATriangleWithTwoCornersInOneGroupListsItselfOnce)
{
    CMeshGeometry geometry;
    // Corners 0 and 1 of triangle 0 weld; triangle 1 shares corner 2.
    FillConnectivityGeometry(geometry, {Up(0, 0, 0), Up(0.001f, 0, 0), Up(1, 1, 0), Up(2, 1, 0), Up(2, 2, 0)},
                             {0, 1, 2, 2, 3, 4});
    const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, 10.0f);
    ASSERT_EQ(connectivity->GetComponentCount(), 1);
    const CTriangleNeighbours* record = connectivity->GetNeighbours(0);
    // Triangle 0 appears in its own list because two of its corners fall into one group. Code that
    // walks a neighbour list must therefore expect the triangle itself.
    EXPECT_EQ(record->neighbours, std::vector<uint32_t>({0, 1}));
    // Triangle 1 shares a corner, not an edge, and the welded edge finds only triangle 0.
    for (int32_t e = 0; e < 3; ++e)
        EXPECT_EQ(record->edgeNeighbours[e], record->GetCount()) << e;
    // Triangle 1's corners lie in three different groups, so it does not list itself.
    EXPECT_EQ(connectivity->GetNeighbours(1)->neighbours, std::vector<uint32_t>({0}));
}

// Both inputs must be in ascending order. A value found in both lists is paired off once, while
// repeats within one list stay: {1, 1, 4} and {1, 4} give {1, 1, 4}. The shared-triangle search
// skips the excluded value, so with 1 excluded the same lists give 4, and {5, 5} against itself
// with 5 excluded gives nothing.
TEST(TriangleConnectivity, SortedListsMergeWithoutDuplicatesAcrossLists)
{
    struct Case
    {
        std::vector<uint32_t> a, b, merged;
        uint32_t exclude;
        bool shared;
        uint32_t sharedValue;
    };
    const Case cases[] = {
        {{1, 3, 5}, {2, 3, 6}, {1, 2, 3, 5, 6}, 9, true, 3}, {{1, 1, 4}, {1, 4}, {1, 1, 4}, 1, true, 4},
        {{}, {2, 70000}, {2, 70000}, 0, false, 0},           {{5, 5}, {5, 5}, {5, 5}, 5, false, 0},
        {{0, 2}, {1, 3}, {0, 1, 2, 3}, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> merged;
        CTriangleConnectivity::MergeSortedIndices(c.a, c.b, merged);
        EXPECT_EQ(merged, c.merged);
        uint32_t shared = 0;
        EXPECT_EQ(CTriangleConnectivity::FindSharedTriangle(c.a, c.b, c.exclude, shared), c.shared);
        // Where nothing is shared, the expected value in the table is only a filler and is not
        // compared.
        if (c.shared)
        {
            EXPECT_EQ(shared, c.sharedValue);
        }
    }
}

TEST(TriangleConnectivity, EmptyOrUnusableGeometriesStayEmpty)
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    // Set up before the broken geometry is built, because the message about its bad corner is read
    // back from this capture.
    ConsoleLogCapture log(options);

    CMeshGeometry empty;
    // A geometry without triangles still returns an object, with no components, not null.
    CTriangleConnectivity* connectivity = empty.GetTriangleConnectivity(0, 30.0f);
    EXPECT_EQ(connectivity->GetComponentCount(), 0);
    EXPECT_EQ(connectivity->GetNeighbours(0), nullptr);
    // An empty build is made again on every request.
    EXPECT_TRUE(connectivity->Build(0, 30.0f));

    CMeshGeometry broken;
    // Corner index 99 is outside the three vertices. The build reports the triangle and leaves no
    // components.
    FillConnectivityGeometry(broken, {Up(0, 0, 0), Up(1, 0, 0), Up(0, 1, 0)}, {0, 1, 99});
    EXPECT_EQ(broken.GetTriangleConnectivity(0, 30.0f)->GetComponentCount(), 0);
    EXPECT_NE(log.ReadLogBody().find("triangle 0 uses vertex 99 of 3"), std::string::npos);

    // Positions that are not numbers weld with nothing, themselves included.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CMeshGeometry damaged;
    // Vertices 0 and 3 have the same NaN position and do not weld. The triangles still connect, as
    // vertices 1 and 4 weld and vertex 2 is used by both; triangle 1 is listed once despite the
    // two meeting points.
    FillConnectivityGeometry(damaged, {Up(nan, 0, 0), Up(1, 0, 0), Up(0, 1, 0), Up(nan, 0, 0), Up(1, 0, 0)},
                             {0, 1, 2, 3, 4, 2});
    connectivity = damaged.GetTriangleConnectivity(0, 30.0f);
    EXPECT_EQ(connectivity->GetComponentCount(), 1);
    EXPECT_EQ(connectivity->GetNeighbours(0)->neighbours, std::vector<uint32_t>({1}));
}

// Corners are 16-bit, so the vertex count must stay below 65,536 while the triangle count goes
// past it. Sharing vertices between quads makes that possible: 189 x 189 vertices serve 188 x 188
// x 2 triangles.
TEST(TriangleConnectivity, MeshesPastSixteenBitTrianglesKeepTheirIndices)
{
    // A grid of 188 x 188 quads: 70,688 triangles over 35,721 vertices.
    constexpr int32_t kQuads = 188;
    std::vector<CMeshGeometryVertex> vertices;
    for (int32_t y = 0; y <= kQuads; ++y)
    {
        for (int32_t x = 0; x <= kQuads; ++x)
            vertices.push_back(Up(float(x), float(y), 0.0f));
    }
    std::vector<uint16_t> corners;
    for (int32_t y = 0; y < kQuads; ++y)
    {
        for (int32_t x = 0; x < kQuads; ++x)
        {
            // Vertices are numbered row by row, 189 to a row. The last quad has a = 187 * 189 +
            // 187 = 35530 and d = 35720, the last vertex.
            const uint16_t a = uint16_t(y * (kQuads + 1) + x);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + kQuads + 1);
            const uint16_t d = uint16_t(c + 1);
            for (uint16_t corner : {a, b, d, a, d, c})
                corners.push_back(corner);
        }
    }
    CMeshGeometry geometry;
    FillConnectivityGeometry(geometry, vertices, corners);
    ASSERT_EQ(geometry.GetTriangleCount(), 70688);
    const CTriangleConnectivity* connectivity = geometry.GetTriangleConnectivity(0, 30.0f);
    ASSERT_EQ(connectivity->GetComponentCount(), 1);
    EXPECT_EQ(connectivity->GetComponent(0)->GetCount(), 70688u);
    // The last quad's triangles: 70686 (a, b, d) and 70687 (a, d, c) share edge (a, d).
    const CTriangleNeighbours* last = connectivity->GetNeighbours(70687);
    ASSERT_NE(last, nullptr);
    uint32_t across = 0;
    // In the odd triangle (a, d, c) the diagonal is edge 0; in its partner (a, b, d) it is edge 2.
    ASSERT_TRUE(last->GetEdgeNeighbour(0, across));
    EXPECT_EQ(across, 70686u);
    EXPECT_EQ(last->neighbours.back(), 70686u);
    // The lowest neighbour is 70308, from the quad diagonally before the last one, which touches
    // it at vertex a. Cut to 16 bits it would read 4772.
    EXPECT_GT(last->neighbours.front(), 65535u);
}

TEST(MeshVertexIdentity, EqualsComparesExactlyAndIgnoresWAndTheSourceIndex)
{
    // The normal is not set here, so the two normal cases rely on the constructor's values
    // differing from 1e-30 and -1.
    CMeshVertex base;
    base.x = 1.0f;
    base.y = 0.0f;
    base.z = 3.0f;
    base.w = 1.0f;
    base.lu = 0.25f;
    base.lv = 0.5f;
    base.u = 0.75f;
    base.v = 1.0f;
    base.sourceIndex = 4;
    struct Case
    {
        const char* what;
        void (*change)(CMeshVertex&);
        bool equal;
    };
    // The fields are compared as float values, not as bytes or within a tolerance: -0 equals 0,
    // yet the next float after 1 already differs. NaN equals nothing.
    const Case cases[] = {
        {"w", [](CMeshVertex& v) { v.w = 7.0f; }, true},
        {"source index", [](CMeshVertex& v) { v.sourceIndex = 9; }, true},
        {"-0 for 0", [](CMeshVertex& v) { v.y = -0.0f; }, true},
        {"x", [](CMeshVertex& v) { v.x = std::nextafter(1.0f, 2.0f); }, false},
        {"first pair", [](CMeshVertex& v) { v.lv = 0.5001f; }, false},
        {"second pair", [](CMeshVertex& v) { v.u = 0.0f; }, false},
        {"normal x", [](CMeshVertex& v) { v.nx = 1e-30f; }, false},
        {"normal z", [](CMeshVertex& v) { v.nz = -1.0f; }, false},
        {"NaN", [](CMeshVertex& v) { v.z = std::numeric_limits<float>::quiet_NaN(); }, false},
    };
    for (const Case& c : cases)
    {
        CMeshVertex other = base;
        c.change(other);
        // Checked from both sides, since the comparison must not depend on which record is asked.
        EXPECT_EQ(base.Equals(other), c.equal) << c.what;
        EXPECT_EQ(other.Equals(base), c.equal) << c.what;
    }

    CMeshVertex target;
    target.SetAttributes(CMeshVertex::Attributes{0.1f, 0.2f, 0.0f, 1.0f, 0.0f, 12345, 2});
    EXPECT_FLOAT_EQ(target.u, 0.1f);
    EXPECT_FLOAT_EQ(target.v, 0.2f);
    EXPECT_FLOAT_EQ(target.ny, 1.0f);
    EXPECT_EQ(target.sourceIndex, 2);
    const float positions[12] = {0, 0, 0, 1, 5, 6, 7, 1, 8, 9, 10, 0.5f};
    // The stored source index picks the position, four floats a record: index 2 starts at float 8
    // and gives 8, 9, 10 and 0.5 for w. SetAttributes must therefore come first.
    target.TakePosition(positions);
    float out[4];
    target.GetPosition(out);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>({8, 9, 10, 0.5f}));
}
