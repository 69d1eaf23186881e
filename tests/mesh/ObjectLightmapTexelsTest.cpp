// The texel mapping of object lightmaps: triangle rectangles, the texel-to-triangle map
// (coverage, dilation, 2 x 2 block fill), sample weights, clamping and the normal rule.
#include <gtest/gtest.h>

#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "tests/core/ConsoleLogCapture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Texels = CObjectLightmapTexture;

// One vertex per corner: triangle i uses vertices 3i, 3i + 1, 3i + 2.
struct TexelTriangle
{
    float uv[6];
};

void FillTexelGeometry(CMeshGeometry& geometry, const std::vector<TexelTriangle>& triangles)
{
    const int32_t vertexCount = int32_t(triangles.size()) * 3;
    geometry.AllocateVertices(vertexCount, true);
    auto indices = std::make_unique<uint16_t[]>(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const float* uv = &triangles[size_t(i / 3)].uv[(i % 3) * 2];
        // Positions follow the UVs in the z = 0 plane, normals point up.
        geometry.GetVertices()[i] = CMeshGeometryVertex{uv[0], uv[1], 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        geometry.GetLightmapArray()[i * 2] = uv[0];
        geometry.GetLightmapArray()[i * 2 + 1] = uv[1];
        indices[size_t(i)] = uint16_t(i);
    }
    geometry.SetTriangles(int32_t(triangles.size()), std::move(indices), nullptr);
}

constexpr uint32_t kEmpty = Texels::TEXEL_EMPTY;
constexpr uint32_t kInside = Texels::TEXEL_INSIDE;
} // namespace

class ObjectLightmapTexelsFixture : public ::testing::Test
{
protected:
    void Use(const std::vector<TexelTriangle>& triangles, int32_t width, int32_t height)
    {
        FillTexelGeometry(m_geometry, triangles);
        m_texture.geometry = &m_geometry;
        m_texture.width = width;
        m_texture.height = height;
    }

    std::vector<uint32_t> BuildMap(Texels::TexelCoverageExtent* extent = nullptr)
    {
        std::vector<uint32_t> map;
        EXPECT_TRUE(m_texture.BuildTexelTriangleMap(map, extent));
        EXPECT_EQ(map.size(), size_t(m_texture.width) * size_t(m_texture.height));
        return map;
    }

    uint32_t At(const std::vector<uint32_t>& map, int32_t x, int32_t y) const
    {
        return map[size_t(y) * size_t(m_texture.width) + size_t(x)];
    }

    CMeshGeometry m_geometry;
    CObjectLightmapTexture m_texture{nullptr, 0};
};

TEST_F(ObjectLightmapTexelsFixture, TexelRectanglesTruncateAndClampIntoTheImage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        TexelTriangle triangle;
        int32_t width, height;
        Texels::TexelRect expected;
    };
    const Case cases[] = {
        // 0.1 * 10 - 0.5 = 0.5 -> 0; 0.6 * 10 + 0.5 = 6.5 -> 6.
        {{{0.1f, 0.2f, 0.6f, 0.2f, 0.1f, 0.7f}}, 10, 10, {0, 6, 1, 7}},
        // Negative and beyond 1: lowered to size - 1, raised to 0 (trunc goes towards 0).
        {{{-0.5f, -0.5f, 1.5f, 0.5f, 0.5f, 2.0f}}, 8, 4, {0, 7, 0, 3}},
        // Width and height differ.
        {{{0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.75f}}, 8, 4, {1, 6, 1, 3}},
        // Damaged UVs never leave the image.
        {{{-1e30f, 1e30f, 1e30f, -1e30f, 0.5f, 0.5f}}, 8, 8, {0, 7, 0, 7}},
        {{{nan, nan, nan, nan, nan, nan}}, 8, 8, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Use({c.triangle}, c.width, c.height);
        int32_t x0 = -1, x1 = -1, y0 = -1, y1 = -1;
        EXPECT_TRUE(m_texture.GetTriangleTexelRect(0, x0, x1, y0, y1));
        EXPECT_EQ(x0, c.expected.x0);
        EXPECT_EQ(x1, c.expected.x1);
        EXPECT_EQ(y0, c.expected.y0);
        EXPECT_EQ(y1, c.expected.y1);
    }
    int32_t x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    EXPECT_FALSE(m_texture.GetTriangleTexelRect(1, x0, x1, y0, y1));
    EXPECT_FALSE(m_texture.GetTriangleTexelRect(-1, x0, x1, y0, y1));
    EXPECT_EQ(x0 | x1 | y0 | y1, 0);
}

TEST_F(ObjectLightmapTexelsFixture, CoverageTakesCentresInsideTheBorderInEitherWinding)
{
    // A right triangle over most of an 8 x 8 image, given both ways round.
    const TexelTriangle counter = {{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}};
    const TexelTriangle clockwise = {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f}};
    std::vector<uint32_t> maps[2];
    int32_t index = 0;
    for (const TexelTriangle& triangle : {counter, clockwise})
    {
        Use({triangle}, 8, 8);
        maps[index++] = BuildMap();
    }
    EXPECT_EQ(maps[0], maps[1]);
    const std::vector<uint32_t>& map = maps[0];
    // Rectangle 0..7: only x, y in 1..6 are tested; centre (x + 0.5) + (y + 0.5) <= 8 is inside.
    for (int32_t y = 1; y <= 6; ++y)
    {
        for (int32_t x = 1; x <= 6; ++x)
        {
            const bool inside = x + y + 1 <= 8;
            EXPECT_EQ(At(map, x, y) == (0 | kInside), inside) << x << "," << y;
        }
    }
    // Centre (0.5, 0.5) lies inside the triangle but on the rectangle's border: dilated.
    EXPECT_EQ(At(map, 0, 0), 0u);
}

TEST_F(ObjectLightmapTexelsFixture, OverlapsAndSharedEdgesGoToTheLaterTriangle)
{
    // Triangles 0 and 1 are the same shape (full overlap); triangle 2 shares the diagonal
    // of a square with triangle 3. Edge centres of the diagonal belong to triangle 3.
    Use({{{0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
         {{0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},
         {{0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f}},
         {{0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 1.0f}}},
        16, 16);
    const std::vector<uint32_t> map = BuildMap();
    EXPECT_EQ(At(map, 2, 2), 1u | kInside);
    // Texel (10, 10) has centre (10.5, 10.5)/16, on the diagonal u = v of the square.
    EXPECT_EQ(At(map, 10, 10), 3u | kInside);
    EXPECT_EQ(At(map, 12, 10), 2u | kInside);
    EXPECT_EQ(At(map, 10, 12), 3u | kInside);
    for (uint32_t word : map)
        EXPECT_TRUE(word == kEmpty || (word & Texels::TEXEL_TRIANGLE) != 0u) << "triangle 0 keeps nothing";
}

TEST_F(ObjectLightmapTexelsFixture, NarrowTrianglesGetTexelsOnlyByDilation)
{
    // Triangle 0 spans one texel column (x1 - x0 = 1): its border holds everything, so
    // coverage takes none of its texels. Triangle 1 lies beside it.
    Use({{{0.20f, 0.0f, 0.26f, 1.0f, 0.20f, 1.0f}}, {{0.45f, 0.1f, 0.95f, 0.1f, 0.45f, 0.9f}}}, 8, 8);
    Texels::TexelRect rect;
    ASSERT_TRUE(m_texture.GetTriangleTexelRect(0, rect));
    ASSERT_EQ(rect.x1 - rect.x0, 1);
    Texels::TexelCoverageExtent extent;
    const std::vector<uint32_t> map = BuildMap(&extent);
    for (uint32_t word : map)
        EXPECT_NE(word, 0u | kInside);
    // The widest triangle is the second (width 1 loses to its larger width).
    EXPECT_EQ(extent.widestTriangle, 1);
    EXPECT_EQ(extent.tallestTriangle, 0);
    EXPECT_EQ(extent.largestHeight, 7);
}

TEST_F(ObjectLightmapTexelsFixture, DilationGivesTheFirstInsideTexelInRowOrder)
{
    // Triangles 0 and 1 each cover one texel, (2, 1) and (4, 1), of an 8 x 4 image: the
    // rectangle of a triangle around centre x is x - 1 .. x + 1.
    const float w = 8.0f, h = 4.0f;
    auto around = [&](int32_t x, int32_t y)
    {
        const float u0 = (float(x) - 0.4f) / w, u1 = (float(x) + 1.45f) / w;
        const float v0 = (float(y) - 0.4f) / h, v1 = (float(y) + 1.45f) / h;
        return TexelTriangle{{u0, v0, u1, v0, u0, v1}};
    };
    Use({around(2, 1), around(4, 1)}, 8, 4);
    const std::vector<uint32_t> map = BuildMap();
    ASSERT_EQ(At(map, 2, 1), 0u | kInside);
    ASSERT_EQ(At(map, 4, 1), 1u | kInside);
    // Column 3 touches both: the texel at (2, 1) was met first.
    EXPECT_EQ(At(map, 3, 0), 0u);
    EXPECT_EQ(At(map, 3, 1), 0u);
    EXPECT_EQ(At(map, 3, 2), 0u);
    EXPECT_EQ(At(map, 5, 1), 1u);
    // Dilated words do not spread: column 6 was reached by no inside texel, and its 2 x 2
    // block (6..7, 0..1) holds no owned texel either.
    EXPECT_EQ(At(map, 6, 1), kEmpty);
    EXPECT_EQ(At(map, 7, 3), kEmpty);

    // The same on hand-made words: an inside texel of triangle 9 after one of triangle 5.
    std::vector<uint32_t> words(5 * 3, kEmpty);
    words[1 * 5 + 1] = 5u | kInside;
    words[1 * 5 + 3] = 9u | kInside;
    CObjectLightmapTexture::DilateTexelTriangleMap(words, 5, 3);
    const uint32_t expected[15] = {5, 5, 5, 9, 9, 5, 5 | kInside, 5, 9 | kInside, 9, 5, 5, 5, 9, 9};
    EXPECT_EQ(words, std::vector<uint32_t>(expected, expected + 15));
}

TEST_F(ObjectLightmapTexelsFixture, BlockFillCopiesTheLastOwnedWordAndStaysInsideTheImage)
{
    // One covered texel in a block: the three empty texels take its word, TEXEL_INSIDE
    // included; with two owned texels the last one in block order is copied.
    std::vector<uint32_t> words(4 * 2, kEmpty);
    words[1 * 4 + 1] = 7u | kInside;
    words[0 * 4 + 2] = 3u;
    words[1 * 4 + 2] = 4u;
    CObjectLightmapTexture::FillTexelBlocks(words, 4, 2);
    const uint32_t expected[8] = {7 | kInside, 7 | kInside, 3, 4, 7 | kInside, 7 | kInside, 4, 4};
    EXPECT_EQ(words, std::vector<uint32_t>(expected, expected + 8));

    // Images one texel wide or high: blocks are cut, and nothing past the image is read or
    // written (row 0's right neighbour is not row 1's first texel).
    struct Case
    {
        int32_t width, height;
        std::vector<uint32_t> in, out;
    };
    const Case cases[] = {
        {1, 1, {kEmpty}, {kEmpty}},
        {1, 3, {kEmpty, 2u, kEmpty}, {2u, 2u, kEmpty}},
        {3, 1, {kEmpty, kEmpty, 6u}, {kEmpty, kEmpty, 6u}},
        {3, 2, {kEmpty, kEmpty, kEmpty, 1u, kEmpty, kEmpty}, {1u, 1u, kEmpty, 1u, 1u, kEmpty}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> map = c.in;
        map.push_back(8u); // a word past the image, which must stay as it is
        CObjectLightmapTexture::FillTexelBlocks(map, c.width, c.height);
        EXPECT_EQ(map.back(), 8u);
        map.pop_back();
        EXPECT_EQ(map, c.out) << c.width << "x" << c.height;
    }

    // Through the whole build: a 5 x 5 image with its inside texel at (1, 1); the cut block
    // of column 4 stays empty even though the next row starts with an owned texel.
    const float s = 5.0f;
    Use({{{0.6f / s, 0.6f / s, 2.45f / s, 0.6f / s, 0.6f / s, 2.45f / s}}}, 5, 5);
    const std::vector<uint32_t> map = BuildMap();
    EXPECT_EQ(At(map, 1, 1), 0u | kInside);
    EXPECT_EQ(At(map, 3, 0), 0u);
    EXPECT_EQ(At(map, 4, 0), kEmpty);
    EXPECT_EQ(At(map, 4, 1), kEmpty);
    EXPECT_EQ(At(map, 0, 4), kEmpty);
}

TEST_F(ObjectLightmapTexelsFixture, MaterialsWithoutLightmapAreLeftOutAndUngroupedTrianglesCovered)
{
    Use({{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}, {{1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f}}}, 8, 8);
    // Triangle 0 in a material that never uses a lightmap; triangle 1 past every group.
    auto* material = new CMeshMaterial("no lightmap");
    material->enabled = 0;
    material->endTriangle = 1;
    m_geometry.SetMaterials(material);
    const std::vector<uint32_t> map = BuildMap();
    for (uint32_t word : map)
        EXPECT_TRUE(word == kEmpty || (word & Texels::TEXEL_TRIANGLE) == 1u);
    EXPECT_EQ(At(map, 6, 6), 1u | kInside);
}

TEST_F(ObjectLightmapTexelsFixture, AMapThatCannotBeBuiltIsAllEmptyAndLogged)
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    ConsoleLogCapture log(options);
    std::vector<uint32_t> map;
    m_texture.width = 4;
    m_texture.height = 2;
    EXPECT_FALSE(m_texture.BuildTexelTriangleMap(map));
    EXPECT_EQ(map, std::vector<uint32_t>(8, kEmpty));

    // A geometry without lightmap coordinates.
    m_geometry.AllocateVertices(3, false);
    m_texture.geometry = &m_geometry;
    EXPECT_FALSE(m_texture.BuildTexelTriangleMap(map));
    EXPECT_EQ(map, std::vector<uint32_t>(8, kEmpty));

    m_texture.width = 0;
    EXPECT_FALSE(m_texture.BuildTexelTriangleMap(map));
    EXPECT_TRUE(map.empty());
    const std::string text = log.ReadLogBody();
    EXPECT_NE(text.find("has no lightmap coordinates"), std::string::npos);
    EXPECT_NE(text.find("holds no texels"), std::string::npos);
}

TEST_F(ObjectLightmapTexelsFixture, SamplePointsMoveInwardsOnTheRectangleBorder)
{
    // UVs chosen so that (t, s) read back the UV point directly: corner 0 at (0, 0),
    // corner 1 at (1, 0), corner 2 at (0, 1): t = u, s = v.
    Use({{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}}, 10, 10);
    const float uv[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    struct Case
    {
        int32_t x, y;
        Texels::TexelRect rect;
        float t, s;
    };
    const Case cases[] = {
        {4, 4, {2, 8, 2, 8}, 0.45f, 0.45f}, // inside: the centre
        {2, 4, {2, 8, 2, 8}, 0.35f, 0.45f}, // first column: one texel right
        {8, 8, {2, 8, 2, 8}, 0.75f, 0.75f}, // last column and row: one texel back
        {3, 3, {3, 3, 3, 3}, 0.35f, 0.35f}, // width and height one: its own centre
    };
    for (const Case& c : cases)
    {
        float t = 0.0f, s = 0.0f;
        m_texture.ComputeTexelSampleWeights(c.x, c.y, c.rect, uv, t, s);
        EXPECT_NEAR(t, c.t, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(s, c.s, 1e-6f) << c.x << "," << c.y;
    }

    // Each branch of the solve gives weights that rebuild the point.
    const float tables[][6] = {{0.1f, 0.1f, 0.1f, 0.9f, 0.8f, 0.2f},   // e1.u == 0
                               {0.1f, 0.1f, 0.9f, 0.1f, 0.2f, 0.8f},   // e1.v == 0
                               {0.1f, 0.2f, 0.9f, 0.4f, 0.3f, 0.95f}}; // general
    for (const auto& table : tables)
    {
        float t = 0.0f, s = 0.0f;
        m_texture.ComputeTexelSampleWeights(4, 4, Texels::TexelRect{0, 9, 0, 9}, table, t, s);
        const float u = (1.0f - t - s) * table[0] + t * table[2] + s * table[4];
        const float v = (1.0f - t - s) * table[1] + t * table[3] + s * table[5];
        EXPECT_NEAR(u, 0.45f, 1e-5f);
        EXPECT_NEAR(v, 0.45f, 1e-5f);
    }
}

TEST_F(ObjectLightmapTexelsFixture, FlatOrDamagedUVTrianglesSampleAtTheCentroid)
{
    Use({{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}}, 10, 10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float flats[][6] = {{0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},        // a point
                              {0.1f, 0.1f, 0.5f, 0.5f, 0.9f, 0.9f},        // a line
                              {0.1f, 0.1f, 0.1f, 0.5f, 0.1f, 0.9f},        // a vertical line
                              {0.1f, 0.1f, nan, 0.5f, 0.9f, 0.2f},         // damaged
                              {0.1f, 0.1f, 0.1000001f, 0.5f, 0.1f, 0.9f}}; // nearly vertical
    for (const auto& uv : flats)
    {
        float t = -5.0f, s = -5.0f;
        m_texture.ComputeTexelSampleWeights(4, 4, Texels::TexelRect{0, 9, 0, 9}, uv, t, s);
        EXPECT_TRUE(std::isfinite(t) && std::isfinite(s)) << uv[2];
    }
    float t = 0.0f, s = 0.0f;
    m_texture.ComputeTexelSampleWeights(4, 4, Texels::TexelRect{0, 9, 0, 9}, flats[1], t, s);
    EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(s, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(TriangleArea2D(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(TriangleArea2D(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(TriangleArea2D(0.1f, 0.1f, 0.5f, 0.5f, 0.9f, 0.9f), 0.0f);
}

TEST(ObjectLightmapTexelClamp, WeightsMoveToTheNearestPointOfTheTriangle)
{
    struct Case
    {
        float t, s, expectedT, expectedS;
    };
    const Case cases[] = {
        {0.2f, 0.3f, 0.2f, 0.3f},   // inside
        {-0.2f, 0.5f, 0.0f, 0.5f},  // beyond BD only
        {0.4f, -0.3f, 0.4f, 0.0f},  // beyond AB only
        {0.8f, 0.6f, 0.6f, 0.4f},   // beyond AD only
        {-0.1f, -0.1f, 0.0f, 0.0f}, // beyond AB and BD: B
        {-0.5f, 1.8f, 0.0f, 1.0f},  // beyond AD and BD: D
        {1.8f, -0.5f, 1.0f, 0.0f},  // beyond AD and AB: A
        {-0.2f, 1.1f, 0.0f, 1.0f},  // beyond AD and BD again
        {2.0f, 0.0f, 1.0f, 0.0f},   // beyond AD only, past its end
    };
    for (const Case& c : cases)
    {
        float t = c.t, s = c.s;
        CObjectLightmapTexture::ClampWeightsToTriangle(t, s);
        EXPECT_NEAR(t, c.expectedT, 1e-6f) << c.t << "," << c.s;
        EXPECT_NEAR(s, c.expectedS, 1e-6f) << c.t << "," << c.s;
    }
}

TEST_F(ObjectLightmapTexelsFixture, WorldCornersAndNormalsFollowTheNormalRule)
{
    Use({{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}}, 4, 4);
    // Corner 0 with a long normal, corner 1 with none, corner 2 along y.
    m_geometry.GetVertices()[0].nz = 4.0f;
    m_geometry.GetVertices()[1].nx = 0.0f;
    m_geometry.GetVertices()[1].ny = 0.0f;
    m_geometry.GetVertices()[1].nz = 0.0f;
    m_geometry.GetVertices()[2].ny = 1.0f;
    m_geometry.GetVertices()[2].nz = 0.0f;
    // A quarter turn about z (x -> y) and a move by (10, 0, 5).
    const Matrix world(0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 10.0f, 0.0f,
                       5.0f, 1.0f);
    CVector3 points[3], normals[3];
    ASSERT_TRUE(m_texture.GetTriangleWorldCorners(0, world, points, normals));
    EXPECT_TRUE(points[1].equal(CVector3(10.0f, 1.0f, 5.0f), 1e-6f));
    EXPECT_TRUE(points[2].equal(CVector3(9.0f, 0.0f, 5.0f), 1e-6f));
    EXPECT_TRUE(normals[0].equal(CVector3(0.0f, 0.0f, 1.0f), 1e-6f));
    EXPECT_TRUE(normals[1].equal(CVector3(0.0f, 1.0f, 0.0f), 1e-6f)); // (1, 0, 0) turned
    EXPECT_TRUE(normals[2].equal(CVector3(-1.0f, 0.0f, 0.0f), 1e-6f));

    const CVector3 p = CObjectLightmapTexture::InterpolateTexelPoint(points, 0.25f, 0.5f);
    EXPECT_TRUE(p.equal(CVector3(9.5f, 0.25f, 5.0f), 1e-5f));
    const CVector3 n = CObjectLightmapTexture::InterpolateTexelNormal(normals, 0.0f, 0.0f);
    EXPECT_TRUE(n.equal(CVector3(0.0f, 0.0f, 1.0f), 1e-6f));
    const CVector3 opposite[3] = {CVector3(1.0f, 0.0f, 0.0f), CVector3(-1.0f, 0.0f, 0.0f), CVector3(0, 0, 0)};
    EXPECT_TRUE(CObjectLightmapTexture::InterpolateTexelNormal(opposite, 0.5f, 0.0f)
                    .equal(CVector3(1.0f, 0.0f, 0.0f), 1e-6f));
    EXPECT_FALSE(m_texture.GetTriangleWorldCorners(3, world, points, normals));
    EXPECT_TRUE(points[0].equal(CVector3(0.0f, 0.0f, 0.0f)));
}
