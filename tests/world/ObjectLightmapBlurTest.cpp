// The object lightmap blur: the triangle texel copy between images, and the per-triangle
// blur that mixes colours across continuous edges only, takes a scene-parameter box's
// radius inside the box and keeps the colours when it has nothing to scale by.
#include <gtest/gtest.h>

#include "core/Vector.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseObject.h"
#include "scene/SceneMainFeel.h"
#include "tests/core/ConsoleLogCapture.h"
#include "world/ObjectLightmapBlur.h"
#include "world/SceneParamsBoxObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One lit triangle: its corners in the z = 0 plane and its lightmap UVs.
struct BlurTriangle
{
    float position[6];
    float uv[6];
};

void FillBlurGeometry(CMeshGeometry& geometry, const std::vector<BlurTriangle>& triangles)
{
    const int32_t vertexCount = int32_t(triangles.size()) * 3;
    geometry.AllocateVertices(vertexCount, true);
    auto indices = std::make_unique<uint16_t[]>(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const BlurTriangle& t = triangles[size_t(i / 3)];
        const int32_t k = i % 3;
        geometry.GetVertices()[i] =
            CMeshGeometryVertex{t.position[k * 2], t.position[k * 2 + 1], 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        geometry.GetLightmapArray()[i * 2] = t.uv[k * 2];
        geometry.GetLightmapArray()[i * 2 + 1] = t.uv[k * 2 + 1];
        indices[size_t(i)] = uint16_t(i);
    }
    geometry.SetTriangles(int32_t(triangles.size()), std::move(indices), nullptr);
}

bool SameColour(const Vector& a, const Vector& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

bool SameImage(const std::vector<Vector>& a, const std::vector<Vector>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (!SameColour(a[i], b[i], 0.0f))
            return false;
    }
    return true;
}

const Vector kRed(1.0f, 0.0f, 0.0f, 0.0f);
const Vector kBlue(0.0f, 0.0f, 1.0f, 0.0f);
} // namespace

class ObjectLightmapBlurFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_EDITOR;
        m_log = std::make_unique<ConsoleLogCapture>(options);
        m_savedScene = gSceneMainFeel;
        m_scene = std::make_unique<CSceneMainFeel>(nullptr);
        m_scene->Lightmap_blur_radius = 0.0f;
        gSceneMainFeel = m_scene.get();
    }

    void TearDown() override
    {
        gSceneMainFeel = m_savedScene;
        m_log.reset();
    }

    void Use(const std::vector<BlurTriangle>& triangles, int32_t width, int32_t height)
    {
        FillBlurGeometry(m_geometry, triangles);
        m_texture.geometry = &m_geometry;
        m_texture.width = width;
        m_texture.height = height;
        m_colours.assign(size_t(width) * size_t(height), Vector(0.0f, 0.0f, 0.0f, 0.0f));
    }

    // Paints every texel of the map that belongs to triangle.
    void Paint(int32_t triangle, const Vector& colour)
    {
        std::vector<uint32_t> map;
        ASSERT_TRUE(m_texture.BuildTexelTriangleMap(map));
        for (size_t i = 0; i < map.size(); ++i)
        {
            if (!(map[i] & CObjectLightmapTexture::TEXEL_EMPTY) &&
                (map[i] & CObjectLightmapTexture::TEXEL_TRIANGLE) == uint32_t(triangle))
                m_colours[i] = colour;
        }
    }

    void Blur(float radius, const std::vector<CObjectBoxRecord>& boxes = {})
    {
        BlurObjectLightmapTriangles(m_texture, m_colours.data(), nullptr, 0, m_texture.width - 1,
                                    m_texture.height - 1, radius, boxes);
    }

    Vector& At(int32_t x, int32_t y) { return m_colours[size_t(y) * size_t(m_texture.width) + size_t(x)]; }

    std::unique_ptr<ConsoleLogCapture> m_log;
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CSceneMainFeel> m_scene;
    CMeshGeometry m_geometry;
    CObjectLightmapTexture m_texture{nullptr, 0};
    std::vector<Vector> m_colours;
};

TEST(ObjectLightmapTexelCopy, ATriangleIsCopiedBetweenImagesWithItsIds)
{
    // A 4 x 4 source with texel (x, y) = (x, y, 0, 1); the triangle (0, 0), (3, 0), (0, 3)
    // copied to the same place of an 8 x 8 destination moved by (2, 1).
    std::vector<Vector> source(16);
    for (int32_t y = 0; y < 4; ++y)
    {
        for (int32_t x = 0; x < 4; ++x)
            source[size_t(y * 4 + x)] = Vector(float(x), float(y), 0.0f, 1.0f);
    }
    std::vector<Vector> destination(64, Vector(-1.0f, -1.0f, -1.0f, -1.0f));
    std::vector<int32_t> ids(64, 0);
    const int32_t to[3][2] = {{2, 1}, {5, 1}, {2, 4}};
    const int32_t from[3][2] = {{0, 0}, {3, 0}, {0, 3}};
    CopyTriangleTexels(to, destination.data(), 8, 8, from, source.data(), 4, 4, ids.data(), 7);
    int32_t written = 0;
    for (int32_t y = 0; y < 8; ++y)
    {
        for (int32_t x = 0; x < 8; ++x)
        {
            const bool inside = x >= 2 && y >= 1 && (x - 2) + (y - 1) <= 3;
            const size_t at = size_t(y * 8 + x);
            EXPECT_EQ(ids[at] == 7, inside) << x << "," << y;
            if (inside)
            {
                ++written;
                EXPECT_TRUE(SameColour(destination[at], Vector(float(x - 2), float(y - 1), 0.0f, 1.0f)))
                    << x << "," << y;
            }
            else
                EXPECT_TRUE(SameColour(destination[at], Vector(-1.0f, -1.0f, -1.0f, -1.0f)));
        }
    }
    EXPECT_EQ(written, 10);

    // Corners in any order and partly outside: only texels inside the destination are
    // written, source places are clamped into the source, and NaN arrives as 0.
    for (Vector& texel : source)
        texel.x = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vector> small(4, Vector(-1.0f, -1.0f, -1.0f, -1.0f));
    const int32_t outside[3][2] = {{-5, 6}, {-5, -5}, {6, -5}};
    const int32_t far[3][2] = {{-9, 9}, {-9, -9}, {9, -9}};
    CopyTriangleTexels(outside, small.data(), 2, 2, far, source.data(), 4, 4, nullptr, 0);
    // Texels (0, 0), (1, 0) and (0, 1) lie inside x + y <= 1; (1, 1) does not.
    for (int32_t i : {0, 1, 2})
    {
        EXPECT_EQ(small[size_t(i)].x, 0.0f) << i;
        EXPECT_EQ(small[size_t(i)].w, 1.0f) << i;
    }
    EXPECT_TRUE(SameColour(small[3], Vector(-1.0f, -1.0f, -1.0f, -1.0f)));
}

TEST_F(ObjectLightmapBlurFixture, ContinuousEdgesMixAndMappingSeamsDoNot)
{
    // A unit square of two triangles sharing the diagonal (0, 0)-(1, 1). Continuous: both
    // use one UV square. Seam: the second triangle's UVs are moved to the image's right half.
    const BlurTriangle lower = {{0, 0, 1, 0, 1, 1}, {0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f}};
    const BlurTriangle upperJoined = {{0, 0, 1, 1, 0, 1}, {0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f}};
    const BlurTriangle upperApart = {{0, 0, 1, 1, 0, 1}, {0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 1.0f}};
    struct Case
    {
        BlurTriangle upper;
        bool mixes;
    };
    for (const Case& c : {Case{upperJoined, true}, Case{upperApart, false}})
    {
        Use({lower, c.upper}, 32, 32);
        Paint(0, kRed);
        Paint(1, kBlue);
        Blur(0.2f);
        bool blueInRed = false;
        std::vector<uint32_t> map;
        ASSERT_TRUE(m_texture.BuildTexelTriangleMap(map));
        for (size_t i = 0; i < map.size(); ++i)
        {
            if ((map[i] & CObjectLightmapTexture::TEXEL_INSIDE) &&
                (map[i] & CObjectLightmapTexture::TEXEL_TRIANGLE) == 0)
                blueInRed = blueInRed || m_colours[i].z > 0.01f;
        }
        EXPECT_EQ(blueInRed, c.mixes);
        // Far from the diagonal the lower triangle stays red.
        EXPECT_TRUE(SameColour(At(14, 1), kRed, 1e-3f));
    }
}

TEST_F(ObjectLightmapBlurFixture, ASceneParameterBoxRadiusAppliesToTheTrianglesInsideIt)
{
    // Two separate squares of two triangles each, at x = 0 and x = 10, striped in their
    // lightmap so that a wide blur changes them and a zero radius keeps them.
    std::vector<BlurTriangle> triangles;
    for (float offset : {0.0f, 10.0f})
    {
        const float u0 = offset > 0.0f ? 0.5f : 0.0f;
        triangles.push_back(
            {{offset, 0, offset + 1, 0, offset + 1, 1}, {u0, 0.0f, u0 + 0.5f, 0.0f, u0 + 0.5f, 0.5f}});
        triangles.push_back({{offset, 0, offset + 1, 1, offset, 1}, {u0, 0.0f, u0 + 0.5f, 0.5f, u0, 0.5f}});
    }
    Use(triangles, 32, 16);
    for (int32_t y = 0; y < 16; ++y)
    {
        for (int32_t x = 0; x < 32; ++x)
            At(x, y) = x % 2 ? kRed : kBlue;
    }
    const std::vector<Vector> before = m_colours;

    CSceneParamsBoxObject box;
    ASSERT_NE(box.GetType() & TYPE_SCENE_PARAMETERS_BOX, 0u);
    box.GetSceneParams().Lightmap_blur_radius = 0.5f;
    CObjectBoxRecord record;
    record.object = &box;
    record.box = CBoundingBox(CVector3(9.0f, -1.0f, -1.0f), CVector3(12.0f, 2.0f, 1.0f));
    // The scene's radius 0 blurs the left square over one texel only (the stripes stay
    // nearly as they were); the box's radius mixes the right square's stripes.
    Blur(0.5f, {record});
    float changedLeft = 0.0f;
    float changedRight = 0.0f;
    for (int32_t y = 2; y < 6; ++y)
    {
        for (int32_t x = 2; x < 6; ++x)
            changedLeft = std::max(changedLeft, std::fabs(At(x, y).x - before[size_t(y * 32 + x)].x));
        for (int32_t x = 18; x < 22; ++x)
            changedRight = std::max(changedRight, std::fabs(At(x, y).x - before[size_t(y * 32 + x)].x));
    }
    EXPECT_LT(changedLeft, 0.05f);
    EXPECT_GT(changedRight, 0.2f);
}

TEST_F(ObjectLightmapBlurFixture, ARadiusOfZeroStillRewritesTheTexelsThroughThePatch)
{
    Use({{{0, 0, 1, 0, 0, 1}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}}, 16, 16);
    Paint(0, Vector(0.25f, 0.5f, 0.75f, 1.0f));
    // A NaN texel inside the triangle is written back as a number.
    At(3, 3) = Vector(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.75f, 1.0f);
    Blur(0.0f);
    EXPECT_FALSE(std::isnan(At(3, 3).x));
    EXPECT_TRUE(SameColour(At(5, 5), Vector(0.25f, 0.5f, 0.75f, 1.0f), 1e-4f));
    for (const Vector& texel : m_colours)
        EXPECT_FALSE(std::isnan(texel.x) || std::isnan(texel.y) || std::isnan(texel.z) ||
                     std::isnan(texel.w));
    EXPECT_NE(m_log->ReadLogBody().find("Lightmap gaussian blur (area 16x16, radiusScale=16.00)"),
              std::string::npos);
}

TEST_F(ObjectLightmapBlurFixture, EveryHundredthTriangleIsLoggedButNotTheFirst)
{
    std::vector<BlurTriangle> triangles;
    for (int32_t i = 0; i < 201; ++i)
    {
        const float x = float(i % 20);
        const float y = float(i / 20);
        triangles.push_back({{x, y, x + 1, y, x, y + 1},
                             {x / 20.0f, y / 20.0f, (x + 1) / 20.0f, y / 20.0f, x / 20.0f, (y + 1) / 20.0f}});
    }
    Use(triangles, 40, 40);
    Blur(0.0f);
    const std::string text = m_log->ReadLogBody();
    EXPECT_EQ(text.find("Blurring triangle 0/"), std::string::npos);
    EXPECT_NE(text.find("Blurring triangle 100/201"), std::string::npos);
    EXPECT_NE(text.find("Blurring triangle 200/201"), std::string::npos);
    EXPECT_EQ(text.find("Blurring triangle 99/"), std::string::npos);
}

TEST_F(ObjectLightmapBlurFixture, WithoutAnAreaToScaleByTheColoursStay)
{
    // Reference triangle 0 has no world area (a line).
    Use({{{0, 0, 1, 1, 2, 2}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
         {{0, 0, 1, 0, 0, 1}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}},
        8, 8);
    for (int32_t i = 0; i < 64; ++i)
        m_colours[size_t(i)] = i % 2 ? kRed : kBlue;
    const std::vector<Vector> before = m_colours;
    Blur(3.0f);
    EXPECT_TRUE(SameImage(m_colours, before));
    // No geometry, or a reference triangle out of range: the same.
    BlurObjectLightmapTriangles(m_texture, m_colours.data(), nullptr, 5, 7, 7, 3.0f, {});
    m_texture.geometry = nullptr;
    BlurObjectLightmapTriangles(m_texture, m_colours.data(), nullptr, 1, 7, 7, 3.0f, {});
    EXPECT_TRUE(SameImage(m_colours, before));
    const std::string text = m_log->ReadLogBody();
    EXPECT_NE(text.find("reference triangle 0 has no area"), std::string::npos);
    EXPECT_NE(text.find("reference triangle 5 is not in the geometry"), std::string::npos);
    EXPECT_NE(text.find("no lightmap or no geometry"), std::string::npos);
}
