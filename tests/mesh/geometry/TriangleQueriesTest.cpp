// Triangle planes, ray and segment hits, and shadow-ray transmission through a mesh, with
// and without the triangle box tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/MathRoutines.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "render/TextureImage.h"
#include "tests/render/MaterialTestBench.h"

namespace
{
// A run covers the triangles from the previous run's end up to, but not including, endTriangle.
// With {{1, 1, 0}, {2, 1, 1}} triangle 0 belongs to the first run and triangle 1 to the second, so
// runs must be listed in rising order.
struct MaterialRun
{
    int32_t endTriangle;
    int32_t kind;
    uint8_t lightmapShadow;
};

// A geometry from positions (three floats each), triangle corners and material runs.
void Fill(CMeshGeometry& geometry, const std::vector<float>& positions, const std::vector<uint16_t>& corners,
          const std::vector<MaterialRun>& runs)
{
    const int32_t vertexCount = int32_t(positions.size() / 3);
    geometry.AllocateVertices(vertexCount, false);
    CMeshGeometryVertex* vertices = geometry.GetVertices();
    // Zeroing the whole array gives the fields not set below, such as the texture coordinates, a
    // known value. The cast to void* tells the compiler that clearing a class type bytewise is
    // intended.
    std::memset(static_cast<void*>(vertices), 0, size_t(vertexCount) * sizeof(CMeshGeometryVertex));
    CBoundingBox box;
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        vertices[i].x = positions[size_t(i) * 3];
        vertices[i].y = positions[size_t(i) * 3 + 1];
        vertices[i].z = positions[size_t(i) * 3 + 2];
        box.Expand(vertices[i].x, vertices[i].y, vertices[i].z);
    }
    auto triangles = std::make_unique<uint16_t[]>(corners.size());
    std::memcpy(triangles.get(), corners.data(), corners.size() * 2);
    // The corner array is moved into the geometry, and the count passed is in triangles, so six
    // corners give 2.
    geometry.SetTriangles(int32_t(corners.size() / 3), std::move(triangles), nullptr);
    CMeshMaterial* first = nullptr;
    for (const MaterialRun& run : runs)
    {
        auto* material = new CMeshMaterial("m");
        material->endTriangle = run.endTriangle;
        material->obstacle = run.kind;
        material->lightmapShadow = run.lightmapShadow;
        // The first material heads a chain and later ones are appended in run order; only the head
        // is handed to SetMaterials.
        if (first)
            first->Append(material);
        else
            first = material;
    }
    geometry.SetMaterials(first);
    // The box must enclose the vertices: shadow rays that miss it count as unblocked, so a box
    // left too small would hide real blockers.
    geometry.SetQueryBox(box);
}

// One triangle in the plane z = 0 covering (0, 0) .. (2, 2) near the origin.
void OneTriangle(CMeshGeometry& geometry, int32_t kind = 1)
{
    // The right angle sits at the origin and the long side is x + y = 2, so (0.5, 0.5) lies inside
    // and (1.5, 1.5) outside. The corner order makes the normal point to +z.
    Fill(geometry, {0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2}, {{1, kind, 1}});
}

// The w of the second argument of a query tells its meaning: with w = 1 it is the end point of a
// segment, with w = 0 the direction of an endless ray.
Vector Point(float x, float y, float z)
{
    return Vector(x, y, z, 1.0f);
}
Vector Direction(float x, float y, float z)
{
    return Vector(x, y, z, 0.0f);
}

// Keeps SSE use off or on for a test and restores it.
class SseLevel
{
public:
    // The initializer list saves the old level before the body overwrites the global. Restoring it
    // in the destructor also covers a test that leaves early through an ASSERT.
    explicit SseLevel(int32_t level) : m_saved(gSSESupportLevel) { gSSESupportLevel = level; }
    ~SseLevel() { gSSESupportLevel = m_saved; }

private:
    int32_t m_saved;
};
} // namespace

TEST(TriangleQueriesTest, PlaneOfATriangleAndOfADegenerateOne)
{
    CMeshGeometry geometry;
    // The second triangle has all three corners at (4, 1, 1), so its edges are zero and their
    // cross product gives no normal.
    Fill(geometry, {0, 0, 3, 2, 0, 3, 0, 2, 3, 4, 1, 1, 4, 1, 1, 4, 1, 1}, {0, 1, 2, 3, 4, 5}, {{2, 1, 1}});
    const Vector plane = geometry.GetTrianglePlane(0);
    EXPECT_FLOAT_EQ(plane.x, 0.0f);
    EXPECT_FLOAT_EQ(plane.y, 0.0f);
    EXPECT_FLOAT_EQ(plane.z, 1.0f);
    // w is minus the dot product of the normal and a corner: -(0 * 0 + 0 * 0 + 1 * 3) = -3.
    EXPECT_FLOAT_EQ(plane.w, -3.0f);
    const Vector degenerate = geometry.GetTrianglePlane(1);
    // Without a usable normal the plane falls back to the x axis, still passing through the
    // corner: w = -(1 * 4) = -4.
    EXPECT_FLOAT_EQ(degenerate.x, 1.0f);
    EXPECT_FLOAT_EQ(degenerate.y, 0.0f);
    EXPECT_FLOAT_EQ(degenerate.z, 0.0f);
    EXPECT_FLOAT_EQ(degenerate.w, -4.0f);
}

TEST(TriangleQueriesTest, IntersectGivesParameterAndCornerWeights)
{
    CMeshGeometry geometry;
    OneTriangle(geometry);
    float t = 0, u = 0, v = 0;
    // The direction is deliberately not of unit length. t counts multiples of it, so falling from
    // z = 4 at 2 per step reaches the plane at t = 2, not 4.
    ASSERT_TRUE(geometry.IntersectTriangle(Point(0.5f, 0.25f, 4), Direction(0, 0, -2), 0, t, u, v));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FLOAT_EQ(u, 0.25f); // weight of corner b = (2, 0, 0)
    // This is the weight of corner c = (0, 2, 0): y = 0.25 over a leg of 2. Corner a takes the
    // rest, 1 - 0.25 - 0.125 = 0.625.
    EXPECT_FLOAT_EQ(v, 0.125f);
    // Parallel to the plane: no hit whatever the position.
    EXPECT_FALSE(geometry.IntersectTriangle(Point(0.5f, 0.25f, 0), Direction(1, 0, 0), 0, t, u, v));
    // Outside the triangle.
    EXPECT_FALSE(geometry.IntersectTriangle(Point(1.5f, 1.5f, 4), Direction(0, 0, -1), 0, t, u, v));
}

TEST(TriangleQueriesTest, HitTestsIgnoreSelfHitsAndSegmentEnds)
{
    struct Case
    {
        const char* what;
        Vector start;
        Vector end;
        bool hit;
    };
    // A hit needs t above a small threshold, and for segments also t below 1. Rays have no such
    // upper limit, as the start at z = 1000 shows.
    const Case cases[] = {
        {"ray from above", Point(0.5f, 0.5f, 3), Direction(0, 0, -1), true},
        {"ray far along", Point(0.5f, 0.5f, 1000), Direction(0, 0, -1), true},
        {"hit at 0.00005 is the surface itself", Point(0.5f, 0.5f, 0.00005f), Direction(0, 0, -1), false},
        {"ray pointing away", Point(0.5f, 0.5f, 3), Direction(0, 0, 1), false},
        {"segment through", Point(0.5f, 0.5f, 1), Point(0.5f, 0.5f, -1), true},
        {"segment ending exactly on it (t = 1)", Point(0.5f, 0.5f, 1), Point(0.5f, 0.5f, 0), false},
        {"segment stopping short", Point(0.5f, 0.5f, 2), Point(0.5f, 0.5f, 1), false},
    };
    CMeshGeometry geometry;
    OneTriangle(geometry);
    for (const Case& c : cases)
    {
        float t = -1;
        EXPECT_EQ(geometry.TestTriangleHit(c.start, c.end, 0, t), c.hit) << c.what;
        float any = -1;
        // With a single triangle in the mesh the search over all triangles must agree with the
        // direct test, for both the answer and the parameter.
        EXPECT_EQ(geometry.HitAnyTriangle(c.start, c.end, any), c.hit) << c.what;
        if (c.hit)
        {
            // The parameter is compared on hits alone; the test makes no demand on what a miss
            // leaves in it.
            EXPECT_FLOAT_EQ(any, t) << c.what;
        }
    }
    // A material of kind 0 is never hit.
    CMeshGeometry ghost;
    OneTriangle(ghost, 0);
    float t = 0;
    EXPECT_FALSE(ghost.TestTriangleHit(Point(0.5f, 0.5f, 3), Direction(0, 0, -1), 0, t));
}

TEST(TriangleQueriesTest, NearestHitReportsTheClosestTriangleAndItsPlane)
{
    // Two stacked triangles at z = 0 and z = 1; the ray from above meets z = 1 first.
    CMeshGeometry geometry;
    // The lower triangle is stored first, so a search that stopped at the first hit would report t
    // = 5 instead of 4.
    Fill(geometry, {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 2, 0, 1}, {0, 1, 2, 3, 4, 5}, {{2, 1, 1}});
    float t = 0;
    Vector plane;
    ASSERT_TRUE(geometry.FindNearestTriangleHit(Point(0.5f, 0.5f, 5), Direction(0, 0, -1), t, plane));
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FLOAT_EQ(plane.z, -1.0f); // the upper triangle winds the other way
    // The normal is (0, 0, -1) and the plane passes through z = 1, so w = -(-1 * 1) = 1.
    EXPECT_FLOAT_EQ(plane.w, 1.0f);
    EXPECT_FALSE(geometry.FindNearestTriangleHit(Point(5, 5, 5), Direction(0, 0, -1), t, plane));
}

TEST(TriangleQueriesTest, TransmissionByMaterialKindAndReceiver)
{
    struct Case
    {
        int32_t kind;
        int32_t receiverKind; // -1: no receiver
        float expected;
    };
    // Kinds 1 and 2 block, while 0, 3 and 6 let light pass. Kinds 4 and 5 pass light only to a
    // receiver of the opposite kind; with the same kind, kind 1 or no receiver they block.
    const Case cases[] = {
        {1, -1, 0.0f}, {2, -1, 0.0f}, {0, -1, 1.0f}, {3, -1, 1.0f}, {6, -1, 1.0f}, {4, 5, 1.0f},
        {5, 4, 1.0f},  {4, 4, 0.0f},  {5, 5, 0.0f},  {4, 1, 0.0f},  {5, -1, 0.0f},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry geometry;
        OneTriangle(geometry, c.kind);
        CMeshMaterial receiver("receiver");
        receiver.obstacle = c.receiverKind;
        // For -1 the receiver object still exists, but a null pointer is passed, so its odd
        // obstacle value is never looked at.
        const CMeshMaterial* receiving = c.receiverKind >= 0 ? &receiver : nullptr;
        EXPECT_EQ(geometry.GetTriangleTransmission(Point(0.5f, 0.5f, 3), Direction(0, 0, -1), 0, receiving),
                  c.expected)
            << "kind " << c.kind << " receiver " << c.receiverKind;
    }
    // Misses, self hits and segment ends transmit.
    CMeshGeometry geometry;
    OneTriangle(geometry);
    EXPECT_EQ(geometry.GetTriangleTransmission(Point(5, 5, 3), Direction(0, 0, -1), 0, nullptr), 1.0f);
    EXPECT_EQ(geometry.GetTriangleTransmission(Point(0.5f, 0.5f, 0.00005f), Direction(0, 0, -1), 0, nullptr),
              1.0f);
    EXPECT_EQ(geometry.GetTriangleTransmission(Point(0.5f, 0.5f, 1), Point(0.5f, 0.5f, 0), 0, nullptr), 1.0f);
}

TEST(TriangleQueriesTest, AlphaUsageOfTheOwnerTemplate)
{
    // Without a texture image: "disable alpha" blocks, the alpha-reading rules find no 32-bit
    // picture and block too, and "default" on an opaque material blocks.
    for (int32_t usage = 0; usage < 4; ++usage)
    {
        CMeshTemplate owner(0, "Crate", "templates\\crate.tmpdata");
        owner.Lightmap_shadow_alpha_usage = usage;
        CMeshGeometry geometry;
        OneTriangle(geometry);
        geometry.SetOwner(&owner);
        EXPECT_EQ(geometry.GetTriangleTransmission(Point(0.5f, 0.5f, 3), Direction(0, 0, -1), 0, nullptr),
                  0.0f)
            << usage;
        // The template is a local of this loop pass, so the geometry is detached before either of
        // them is destroyed.
        geometry.SetOwner(nullptr);
    }
}

TEST(TriangleQueriesTest, ShadowRayWalkAndLastBlocker)
{
    // Triangle 0 casts no lightmap shadow (its run is skipped); triangle 1 blocks.
    CMeshGeometry geometry;
    Fill(geometry, {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 2, 0, 1, 0, 2, 1}, {0, 1, 2, 3, 4, 5},
         {{1, 1, 0}, {2, 1, 1}});
    const Vector from = Point(0.5f, 0.5f, 5);
    // The fourth argument names a triangle to leave out, and -1 leaves out none. The ray meets z =
    // 1 at triangle 1 and is stopped there.
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, Direction(0, 0, -1), nullptr, -1, false), 0.0f);
    // A blocked query also records which triangle stopped the light, as its index in the mesh.
    EXPECT_EQ(geometry.GetLastBlocker(), 1);
    // Excluding the blocker lets the light through; the other triangle does not shadow.
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, Direction(0, 0, -1), nullptr, 1, true), 1.0f);
    // A segment ending above the blocker, and a ray missing the query box.
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, Point(0.5f, 0.5f, 2), nullptr, -1, false), 1.0f);
    EXPECT_EQ(geometry.GetShadowRayTransmission(Point(10, 10, 5), Direction(0, 0, -1), nullptr, -1, false),
              1.0f);
    // Building the tree forgets the last blocker.
    geometry.BuildTriangleTree(false);
    EXPECT_EQ(geometry.GetLastBlocker(), -1);
    ASSERT_NE(geometry.GetTriangleTree(), nullptr);
    // The same ray now goes through the tree. Both the result and the blocker's index must match
    // the plain walk, so the tree has to report mesh indices and not positions in its own order.
    EXPECT_EQ(geometry.GetShadowRayTransmission(from, Direction(0, 0, -1), nullptr, -1, false), 0.0f);
    EXPECT_EQ(geometry.GetLastBlocker(), 1);
    // Keeping the pointer shows whether the next call reuses the tree: passing false leaves an
    // existing one in place.
    const CTriangleBoxTree* tree = geometry.GetTriangleTree();
    geometry.BuildTriangleTree(false);
    EXPECT_EQ(geometry.GetTriangleTree(), tree) << "kept without a rebuild";
    geometry.ReleaseTriangleTree();
    EXPECT_EQ(geometry.GetTriangleTree(), nullptr);
}

TEST(TriangleQueriesTest, TreeAndWalkAgreeOnARandomSoup)
{
    // 600 small random triangles of kinds 1, 3 and 4 in a 10-unit cube; rays and segments
    // in every direction. The tree by either box test gives what the walk gives.
    std::mt19937 random(7);
    // Centres spread over the cube while corners stay within 0.8 of their centre on each axis, so
    // the triangles are small and the tree has something to separate.
    std::uniform_real_distribution<float> spread(0.0f, 10.0f);
    std::uniform_real_distribution<float> jitter(-0.8f, 0.8f);
    std::vector<float> positions;
    std::vector<uint16_t> corners;
    const int32_t count = 600;
    for (int32_t t = 0; t < count; ++t)
    {
        const float cx = spread(random), cy = spread(random), cz = spread(random);
        for (int32_t k = 0; k < 3; ++k)
        {
            // A braced list is evaluated from left to right, so the x, y and z offsets are drawn
            // in a fixed order.
            positions.insert(positions.end(),
                             {cx + jitter(random), cy + jitter(random), cz + jitter(random)});
            // No corners are shared between triangles. The highest index is 599 * 3 + 2 = 1799,
            // well within 16 bits.
            corners.push_back(uint16_t(t * 3 + k));
        }
    }
    CMeshGeometry walk;
    CMeshGeometry tree;
    // Triangles 0 to 199 block, 200 to 399 let light through, and 400 to 599 block unless the
    // receiver is of kind 5.
    const std::vector<MaterialRun> runs = {{200, 1, 1}, {400, 3, 1}, {600, 4, 1}};
    Fill(walk, positions, corners, runs);
    Fill(tree, positions, corners, runs);
    // Only this geometry gets a tree; the other keeps testing its triangles without one and serves
    // as the reference.
    tree.BuildTriangleTree(true);
    ASSERT_NE(tree.GetTriangleTree(), nullptr);
    // A tree of a single node would make the comparison below prove nothing about descending
    // through boxes.
    EXPECT_GT(tree.GetTriangleTree()->GetNodeCount(), 1);
    CMeshMaterial receiver("receiver");
    receiver.obstacle = 5;
    int32_t blocked = 0;
    int32_t open = 0;
    for (int32_t level : {0, 2})
    {
        SseLevel sse(level);
        for (int32_t i = 0; i < 400; ++i)
        {
            // The generator runs on between the two levels, so each level gets its own 400
            // queries. The order in which function arguments are evaluated is left to the
            // compiler, so the points may differ between builds, but both geometries receive the
            // same ones.
            const Vector start = Point(spread(random), spread(random), spread(random));
            // Odd queries are segments between two points in the cube, even ones are rays.
            const Vector end = i % 2 ? Point(spread(random), spread(random), spread(random))
                                     : Direction(jitter(random), jitter(random), jitter(random));
            // Every third query has a receiver, to which kind 4 is open. As 2 and 3 share no
            // factor, rays and segments both occur with and without it.
            const CMeshMaterial* receiving = i % 3 == 0 ? &receiver : nullptr;
            const float a = walk.GetShadowRayTransmission(start, end, receiving, -1, false);
            const float b = tree.GetShadowRayTransmission(start, end, receiving, -1, false);
            EXPECT_EQ(a, b) << "query " << i << " sse " << level;
            (a == 0.0f ? blocked : open) += 1;
        }
    }
    // The soup is dense enough for both outcomes.
    EXPECT_GT(blocked, 20);
    // Agreement would mean little if nearly all queries ended the same way, so both outcomes must
    // be well represented.
    EXPECT_GT(open, 20);
}

// A texture manager with "cutout.tga": 2 x 1 texels of 32 bits, alpha 255 on the left and 0
// on the right.
class TriangleAlphaTest : public MaterialTestBench
{
protected:
    void SetUp() override
    {
        MaterialTestBench::SetUp();
        // An uncompressed true-colour TGA header has 18 bytes. Width and height are two-byte
        // little-endian fields, so setting their low bytes, 12 and 14, is enough for 2 x 1.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = 2;
        bytes[14] = 1;
        bytes[16] = 32;
        bytes[17] = 8;
        bytes += std::string{char(10), char(20), char(30), char(255)};
        // Building the string from a list of characters keeps the zero alpha byte; a C string
        // literal would end there and leave the file one byte short.
        bytes += std::string{char(10), char(20), char(30), char(0)};
        WriteFileBytes(m_root / "textures" / "cutout.tga", bytes);
    }

    // The transmission of a vertical ray through a one-triangle mesh whose corners all sit at
    // texture coordinate (u, 0.5), under that alpha usage, scale and offset.
    float Transmission(float u, int32_t usage, float scale = 1.0f, float offset = 0.0f)
    {
        CMeshTemplate owner(0, "Cutout", "templates\\cutout.tmpdata");
        owner.Lightmap_shadow_alpha_usage = usage;
        owner.Lightmap_shadow_alpha_multiplicator = scale;
        owner.Lightmap_shadow_alpha_offset = offset;
        CMeshGeometry geometry;
        OneTriangle(geometry);
        geometry.GetMaterials()->SetTexture("cutout.tga", true);
        // With the same coordinate at all three corners, interpolation yields (u, 0.5) wherever
        // the ray hits, so the test picks the texel directly.
        for (int32_t i = 0; i < 3; ++i)
        {
            geometry.GetVertices()[i].u = u;
            geometry.GetVertices()[i].v = 0.5f;
        }
        geometry.SetOwner(&owner);
        const float result =
            geometry.GetTriangleTransmission(Point(0.5f, 0.5f, 3), Direction(0, 0, -1), 0, nullptr);
        geometry.SetOwner(nullptr);
        return result;
    }
};

TEST_F(TriangleAlphaTest, TexelAlphaDecidesTheLightPassed)
{
    constexpr int32_t kDefault = 0, kForce = 1, kDisable = 2, kInvert = 3;
    struct Case
    {
        const char* what;
        float u;
        int32_t usage;
        float scale;
        float offset;
        float expected;
    };
    // Force passes 1 - (alpha * scale + offset): the opaque texel at scale 0.5 gives 0.5, the
    // clear one with offset 0.25 gives 0.75. Invert passes the alpha itself. The coordinates 0.25
    // and 0.75 are the texel centres; 1.25 wraps to the first and -0.25 to the second.
    const Case cases[] = {
        {"force, opaque texel", 0.25f, kForce, 1, 0, 0.0f},
        {"force, clear texel", 0.75f, kForce, 1, 0, 1.0f},
        {"invert, opaque texel transmits", 0.25f, kInvert, 1, 0, 1.0f},
        {"invert, clear texel blocks", 0.75f, kInvert, 1, 0, 0.0f},
        {"disable blocks even a clear texel", 0.75f, kDisable, 1, 0, 0.0f},
        {"default on a material without alpha blocks", 0.75f, kDefault, 1, 0, 0.0f},
        {"scale halves the alpha", 0.25f, kForce, 0.5f, 0, 0.5f},
        {"offset adds to it", 0.75f, kForce, 1, 0.25f, 0.75f},
        {"coordinates wrap above 1", 1.25f, kForce, 1, 0, 0.0f},
        {"coordinates wrap below 0", -0.25f, kForce, 1, 0, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Transmission(c.u, c.usage, c.scale, c.offset), c.expected) << c.what;
}
