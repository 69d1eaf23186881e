// Shadow rays of the lightmap computation: hard and soft rays through mesh occluders, the
// light pyramid and its object test, the gathering of occluders, the receiving triangle,
// a partly transmitting occluder met twice, and the master switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/LightmapTexture.h"
#include "render/MeshMaterial.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tests/render/MaterialTestBench.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapShadows.h"

namespace lightmapshadowstest
{
// A lightmap texture that only carries the shadow state.
class ShadowTestTexture : public CLightmapTexture
{
public:
    bool GetFileName(std::string& path) const override
    {
        path.clear();
        return false;
    }
    int32_t GetWidth() const override { return 1; }
    int32_t GetHeight() const override { return 1; }
    void GetWorldBoundingBox(CBoundingBox& box) const override { box.Reset(); }
};

// A point light whose caster list the test fills.
class ShadowTestLight : public CPointLightObject
{
public:
    using CLightObject::AddOccluder;
};

class ShadowTestSun : public CDirectionalLightObject
{
public:
    using CLightObject::AddOccluder;
};

Matrix ShadowTestTranslation(const CVector3& t)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// Horizontal squares (two triangles each) in the template's own space, all solid and
// casting shadows. A texture name makes them read their alpha.
void FillShadowTestSquares(CMeshGeometry& g, const std::vector<CBoundingBox>& squares, const char* texture)
{
    const int32_t count = int32_t(squares.size());
    g.AllocateVertices(count * 4, false);
    CMeshGeometryVertex* v = g.GetVertices();
    std::memset(static_cast<void*>(v), 0, size_t(count) * 4 * sizeof(CMeshGeometryVertex));
    auto triangles = std::make_unique<uint16_t[]>(size_t(count) * 6);
    CBoundingBox all;
    for (int32_t s = 0; s < count; ++s)
    {
        const CBoundingBox& b = squares[size_t(s)];
        const float y = b.min.y;
        const float corners[4][2] = {
            {b.min.x, b.min.z}, {b.max.x, b.min.z}, {b.max.x, b.max.z}, {b.min.x, b.max.z}};
        for (int32_t k = 0; k < 4; ++k)
        {
            v[s * 4 + k].x = corners[k][0];
            v[s * 4 + k].y = y;
            v[s * 4 + k].z = corners[k][1];
            v[s * 4 + k].u = 0.5f;
            v[s * 4 + k].v = 0.5f;
            all.Expand(corners[k][0], y, corners[k][1]);
        }
        const uint16_t base = uint16_t(s * 4);
        const uint16_t corner[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                    base, uint16_t(base + 2), uint16_t(base + 3)};
        std::memcpy(&triangles[size_t(s) * 6], corner, sizeof(corner));
    }
    g.SetTriangles(count * 2, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("square");
    material->endTriangle = count * 2;
    material->obstacle = 1;
    material->lightmapShadow = 1;
    if (texture)
        material->SetTexture(texture, true);
    g.SetMaterials(material);
    g.SetQueryBox(all);
}

} // namespace lightmapshadowstest

using namespace lightmapshadowstest;

class LightmapShadowsTest : public MaterialTestBench
{
protected:
    void SetUp() override
    {
        MaterialTestBench::SetUp();
        // "half.tga": one 32-bit texel of alpha 128.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = 1;
        bytes[14] = 1;
        bytes[16] = 32;
        bytes[17] = 8;
        bytes += std::string{char(10), char(20), char(30), char(128)};
        WriteFileBytes(m_root / "textures" / "half.tga", bytes);

        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_scene;
        m_scene.Lightmap_shadowing = 1;
        m_scene.Lightmap_terrain_shadowing = 0;
        m_scene.Lightmap_soft_shadowing = 0;
        m_scene.Lightmap_soft_shadow_scale_samples_nr = 0;
        m_scene.Lightmap_dust = 0;
    }

    void TearDown() override
    {
        light.ClearOccluders();
        sun.ClearOccluders();
        m_objects.clear();
        m_templates.clear();
        gSceneMainFeel = m_savedScene;
        m_sceneFeel.reset();
        m_manager.reset();
        gObjectManager = m_savedManager;
        MaterialTestBench::TearDown();
    }

    // A mesh object at position made of the squares (in its own space), listed as a caster
    // of the light and the sun.
    CMeshObject* AddMesh(const CVector3& position, const std::vector<CBoundingBox>& squares,
                         const char* texture = nullptr, float alphaUsage = 0)
    {
        auto meshTemplate = std::make_unique<CMeshTemplate>(0, "square", "templates\\square.tmpdata");
        meshTemplate->Lightmap_shadow_alpha_usage = int32_t(alphaUsage);
        FillShadowTestSquares(*meshTemplate->GetMeshData(), squares, texture);
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = meshTemplate.get();
        object->locationMatrix = object->renderMatrix = ShadowTestTranslation(position);
        object->inverseLocationMatrix = object->inverseRenderMatrix = ShadowTestTranslation(position * -1.0f);
        CMeshObject* made = object.get();
        m_templates.push_back(std::move(meshTemplate));
        m_objects.push_back(std::move(object));
        light.AddOccluder(made, false);
        sun.AddOccluder(made, false);
        return made;
    }

    static CBoundingBox Square(float x0, float z0, float x1, float z1, float y)
    {
        return CBoundingBox(CVector3(x0, y, z0), CVector3(x1, y, z1));
    }

    CVector3 Visibility(const Vector& point, const Vector& lightPosition, CBaseObject* receiver = nullptr,
                        const CMeshMaterial* group = nullptr, int32_t triangle = 0)
    {
        CVector3 out(-1, -1, -1);
        ComputeLightVisibility(texture, out, point, lightPosition, light, receiver, group, triangle);
        return out;
    }

    // Made and dropped while the engine core of the bench is up.
    std::unique_ptr<CSceneMainFeel> m_sceneFeel = std::make_unique<CSceneMainFeel>("Current scene");
    CSceneMainFeel& m_scene = *m_sceneFeel;
    ShadowTestTexture texture;
    ShadowTestLight light;
    ShadowTestSun sun;

private:
    CObjectManager* m_savedManager = nullptr;
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

namespace
{
void ExpectColor(const CVector3& got, float r, float g, float b, const char* what)
{
    EXPECT_NEAR(got.x, r, 1e-5f) << what;
    EXPECT_NEAR(got.y, g, 1e-5f) << what;
    EXPECT_NEAR(got.z, b, 1e-5f) << what;
}
} // namespace

TEST_F(LightmapShadowsTest, HardRaysAreBlockedByMeshesBetweenPointAndLight)
{
    // A 2 x 2 square at height 5 around (10, 5, 0); the light at (10, 10, 0).
    CMeshObject* blocker = AddMesh(CVector3(10, 5, 0), {Square(-1, -1, 1, 1, 0)});
    const Vector lamp(10, 10, 0, 1);
    struct Case
    {
        const char* what;
        Vector point;
        float expected;
    };
    const Case cases[] = {
        {"under the square", Vector(10, 0, 0, 1), 0.0f},
        {"beside it", Vector(14, 0, 0, 1), 1.0f},
        {"above it", Vector(10, 7, 0, 1), 1.0f},
        {"under an edge", Vector(10.9f, 0, 0.5f, 1), 0.0f},
    };
    for (const Case& c : cases)
    {
        ResetOccluderCache(texture);
        const CVector3 got = Visibility(c.point, lamp);
        ExpectColor(got, c.expected, c.expected, c.expected, c.what);
    }
    // The blocker is remembered and tried first by the next ray.
    ResetOccluderCache(texture);
    Visibility(Vector(10, 0, 0, 1), lamp);
    EXPECT_EQ(texture.lastOccluder, blocker);
    ExpectColor(Visibility(Vector(10.2f, 0, 0, 1), lamp), 0, 0, 0, "again under the square");
    ExpectColor(Visibility(Vector(14, 0, 0, 1), lamp), 1, 1, 1, "the last occluder misses");
}

TEST_F(LightmapShadowsTest, ShadowingSwitchedOffLetsAllLightThrough)
{
    AddMesh(CVector3(10, 5, 0), {Square(-1, -1, 1, 1, 0)});
    m_scene.Lightmap_shadowing = 0;
    ExpectColor(Visibility(Vector(10, 0, 0, 1), Vector(10, 10, 0, 1)), 1, 1, 1, "switched off");
    gSceneMainFeel = nullptr;
    ExpectColor(Visibility(Vector(10, 0, 0, 1), Vector(10, 10, 0, 1)), 1, 1, 1, "no scene settings");
    gSceneMainFeel = &m_scene;
}

TEST_F(LightmapShadowsTest, DirectionalLightsCastAlongTheirDirection)
{
    AddMesh(CVector3(0, 50, 0), {Square(-1, -1, 1, 1, 0)});
    CVector3 out;
    // w = 0: the direction towards the light, straight up and slanted past the square.
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(0, 2, 0, 0), sun, nullptr, nullptr, 0);
    ExpectColor(out, 0, 0, 0, "straight up");
    ResetOccluderCache(texture);
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(1, 1, 0, 0), sun, nullptr, nullptr, 0);
    ExpectColor(out, 1, 1, 1, "slanted");
}

TEST_F(LightmapShadowsTest, TheReceivingTriangleNeverShadowsItself)
{
    // A receiver whose first square hangs over the point: as the receiver with that
    // triangle it lets the light through, as any other object it blocks.
    CMeshObject* mesh = AddMesh(CVector3(0, 0, 0), {Square(-1, -1, 1, 1, 1)});
    const CMeshMaterial* group = mesh->GetMeshTemplate()->GetMeshData()->GetMaterials();
    const Vector point(0.5f, 0.5f, -0.5f, 1);
    const Vector lamp(0.5f, 10, -0.5f, 1);
    // (0.5, -0.5) lies in the square's first triangle (corners 0, 1, 2).
    ExpectColor(Visibility(point, lamp, mesh, group, 0), 1, 1, 1, "own triangle");
    ResetOccluderCache(texture);
    ExpectColor(Visibility(point, lamp, mesh, group, 1), 0, 0, 0, "another triangle of the receiver");
    ResetOccluderCache(texture);
    ExpectColor(Visibility(point, lamp, nullptr, group, 0), 0, 0, 0, "not the receiver");
}

TEST_F(LightmapShadowsTest, APartlyTransmittingOccluderDimsARayOnce)
{
    // Alpha 128 under "force alpha" passes 1 - 128/255 of the light. The second ray tries the
    // remembered occluder first and must not meet it again in the walk.
    AddMesh(CVector3(10, 5, 0), {Square(-1, -1, 1, 1, 0)}, "half.tga", 1);
    const float passed = 1.0f - 128.0f / 255.0f;
    ResetOccluderCache(texture);
    // Off the square's diagonal, so that each ray crosses one triangle.
    ExpectColor(Visibility(Vector(10.5f, 0, -0.3f, 1), Vector(10.5f, 10, -0.3f, 1)), passed, passed, passed,
                "first ray");
    ASSERT_NE(texture.lastOccluder, nullptr);
    ExpectColor(Visibility(Vector(10.6f, 0, -0.2f, 1), Vector(10.6f, 10, -0.2f, 1)), passed, passed, passed,
                "second ray");
}

TEST_F(LightmapShadowsTest, SoftShadowSamplesSpanTheLightsArea)
{
    // Kernel of n = 1 without blur: weight 1 on the centre row and column, 0 in the corners.
    // A light straight above uses T = (1, 0, 0) for width x aspect and W = (0, 0, 1) for
    // width: with width 2 and aspect 2 the samples lie at x = -2, 0, 2 (z = 0) and z = -1, 1.
    CSoftShadowSampler kernel(2.0f, 2.0f, 1, 0.0f);
    ASSERT_NE(kernel.weights, nullptr);
    // A strip at height 5 over x in [0.7, 1.3]: only the ray to x = 2 crosses it (at x = 1).
    AddMesh(CVector3(0, 5, 0), {Square(0.7f, -0.3f, 1.3f, 0.3f, 0)});
    CVector3 out;
    ResetOccluderCache(texture);
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(0, 10, 0, 1), light, &kernel, nullptr,
                           nullptr, 0);
    ExpectColor(out, 0.8f, 0.8f, 0.8f, "one of five samples blocked");
    EXPECT_FALSE(texture.occludersValid);
    EXPECT_TRUE(texture.occluders.empty());

    // A light straight below has axes of zero length: every sample is its centre, which
    // the strip (now at height -5) does not hide.
    AddMesh(CVector3(0, -5, 0), {Square(0.7f, -0.3f, 1.3f, 0.3f, 0)});
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(0, -10, 0, 1), light, &kernel, nullptr,
                           nullptr, 0);
    ExpectColor(out, 1, 1, 1, "all samples at the centre");
    // A pyramid without base area still gathers what stands on its axis.
    AddMesh(CVector3(0, -5, 0), {Square(-0.1f, -0.1f, 0.1f, 0.1f, 0)});
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(0, -10, 0, 1), light, &kernel, nullptr,
                           nullptr, 0);
    ExpectColor(out, 0, 0, 0, "blocked on the axis");

    // Kernel weights all at or below 1e-6: no sample counts, the light passes whole.
    for (int32_t i = 0; i < kernel.width * kernel.width; ++i)
        kernel.weights[size_t(i)] = 1e-6f;
    AddMesh(CVector3(0, 5, 0), {Square(-3, -3, 3, 3, 0)});
    ComputeLightVisibility(texture, out, Vector(0, 0, 0, 1), Vector(0, 10, 0, 1), light, &kernel, nullptr,
                           nullptr, 0);
    ExpectColor(out, 1, 1, 1, "no weight");
}

TEST_F(LightmapShadowsTest, GatheringKeepsTheReceiverAndWhatThePyramidHolds)
{
    // The pyramid from (0, 0, 0) to a 2 x 2 light rectangle around (0, 10, 0).
    CMeshObject* inside = AddMesh(CVector3(0, 5, 0), {Square(-0.2f, -0.2f, 0.2f, 0.2f, 0)});
    CMeshObject* outside = AddMesh(CVector3(20, 5, 0), {Square(-0.2f, -0.2f, 0.2f, 0.2f, 0)});
    CMeshObject* receiver = AddMesh(CVector3(-20, 0, 0), {Square(-1, -1, 1, 1, 0)});
    CMeshObject* notCasting = AddMesh(CVector3(0, 4, 0), {Square(-1, -1, 1, 1, 0)});
    notCasting->Cast_shadow = 0;
    const CVector3 u(1, 0, 0);
    const CVector3 v(0, 0, 1);
    GatherOccluders(texture, light.GetOccluders(), receiver, CVector3(0, 0, 0), CVector3(0, 10, 0), u, v);
    EXPECT_TRUE(texture.occludersValid);
    EXPECT_EQ(texture.occluders, (std::vector<CBaseObject*>{inside, receiver}));
    // An empty caster list still marks the gathering valid.
    GatherOccluders(texture, {}, receiver, CVector3(0, 0, 0), CVector3(0, 10, 0), u, v);
    EXPECT_TRUE(texture.occludersValid);
    EXPECT_TRUE(texture.occluders.empty());
    (void)outside;
}

TEST_F(LightmapShadowsTest, PyramidPlanesAndTheObjectTest)
{
    CLightFrustum frustum;
    frustum.Build(CVector3(0, 10, 0), CVector3(1, 0, 0), CVector3(0, 0, 1), CVector3(0, 0, 0));
    // Normals point out: a point in the pyramid is inside every plane; beyond the base, to
    // the side or behind the apex it is outside one.
    const CVector3 in(0, 5, 0);
    for (int32_t p = 0; p < 5; ++p)
        EXPECT_FALSE(CLightFrustum::IsPointOutside(frustum.GetPlane(p), in)) << p;
    auto outsideAny = [&](const CVector3& point)
    {
        for (int32_t p = 0; p < 5; ++p)
            if (CLightFrustum::IsPointOutside(frustum.GetPlane(p), point))
                return true;
        return false;
    };
    EXPECT_TRUE(outsideAny(CVector3(0, 11, 0)));
    EXPECT_TRUE(outsideAny(CVector3(0.9f, 5, 0)));
    EXPECT_TRUE(outsideAny(CVector3(0, 5, -0.9f)));
    EXPECT_TRUE(outsideAny(CVector3(0, -1, 0)));

    struct Case
    {
        const char* what;
        CVector3 position;
        std::vector<CBoundingBox> squares;
        bool may;
    };
    // At height 5 the pyramid spans x and z in [-0.5, 0.5].
    const Case cases[] = {
        {"inside", CVector3(0, 5, 0), {Square(-0.1f, -0.1f, 0.1f, 0.1f, 0)}, true},
        {"far to the side", CVector3(30, 5, 0), {Square(-1, -1, 1, 1, 0)}, false},
        {"beyond the light", CVector3(0, 12, 0), {Square(-1, -1, 1, 1, 0)}, false},
        {"spanning the pyramid", CVector3(0, 5, 0), {Square(-30, -30, 30, 30, 0)}, true},
        // A box touching a side plane from outside counts as outside it.
        {"touching a side plane", CVector3(0.5f, 5, 0), {Square(0, -0.1f, 1, 0.1f, 0)}, false},
        // With a second square the leaf's box reaches in: then a triangle with a corner on
        // the plane is not culled by it, while one just beyond is.
        {"a corner on a side plane",
         CVector3(0.5f, 5, 0),
         {Square(0, -0.1f, 1, 0.1f, 0), Square(-1.5f, 3, -1.3f, 4, 0)},
         true},
        {"just beyond a side plane",
         CVector3(0.51f, 5, 0),
         {Square(0, -0.1f, 1, 0.1f, 0), Square(-1.51f, 3, -1.31f, 4, 0)},
         false},
    };
    for (const Case& c : cases)
    {
        CMeshObject* object = AddMesh(c.position, c.squares);
        EXPECT_EQ(frustum.MayContainObject(*object), c.may) << c.what;
        ASSERT_NE(object->GetMeshTemplate()->GetMeshData()->GetTriangleTree(), nullptr)
            << "the tree is built on demand";
    }
    // Axes of the other handedness give the same pyramid.
    CLightFrustum mirrored;
    mirrored.Build(CVector3(0, 10, 0), CVector3(0, 0, 1), CVector3(1, 0, 0), CVector3(0, 0, 0));
    for (int32_t p = 0; p < 5; ++p)
        EXPECT_FALSE(CLightFrustum::IsPointOutside(mirrored.GetPlane(p), in)) << p;
    EXPECT_TRUE(
        mirrored.MayContainObject(*AddMesh(CVector3(0, 5, 0), {Square(-0.1f, -0.1f, 0.1f, 0.1f, 0)})));

    // A scaled object: its local space is stretched, the planes follow by the inverse
    // transpose. Scale 4 in x with a square of x in [0.2, 0.3] puts it at x in [0.8, 1.2]:
    // outside at height 5.
    CMeshObject* scaled = AddMesh(CVector3(0, 5, 0), {Square(0.2f, -0.05f, 0.3f, 0.05f, 0)});
    scaled->Scale = Vector(4, 1, 1, 1);
    scaled->inverseRenderMatrix = ShadowTestTranslation(CVector3(0, -5, 0));
    scaled->inverseRenderMatrix.m[0][0] = 0.25f;
    EXPECT_FALSE(frustum.MayContainObject(*scaled));
    scaled->inverseRenderMatrix.m[0][0] = 1.0f;
    EXPECT_TRUE(frustum.MayContainObject(*scaled)) << "unscaled it stands inside";
}

namespace lightmapshadowstest
{
// A dust quad whose plane is horizontal at height y around (x, z): local x, y, z are world x,
// z, y about its centre.
void PlaceDustFlat(CBaseObject& dust, const CVector3& centre)
{
    Matrix m = Matrix::IDENTITY;
    m.m[1][1] = 0.0f;
    m.m[1][2] = 1.0f;
    m.m[2][1] = 1.0f;
    m.m[2][2] = 0.0f;
    m.m[3][0] = -centre.x;
    m.m[3][1] = -centre.z;
    m.m[3][2] = -centre.y;
    dust.inverseRenderMatrix = dust.inverseLocationMatrix = m;
}
} // namespace lightmapshadowstest

TEST_F(LightmapShadowsTest, DustQuadsFilterTheLightThatCrossesThem)
{
    // An untextured dust quad filters out all light crossing it; one carrying a further type
    // bit is not a plain dust quad and filters nothing.
    CLightmapDustObject dust;
    PlaceDustFlat(dust, CVector3(0, 5, 0));
    // Filtering from both sides, so that only where the path crosses the plane decides.
    dust.Two_sided = 1;
    light.AddOccluder(&dust, false);
    sun.AddOccluder(&dust, false);
    const Vector lamp(0, 10, 0, 1);
    struct Case
    {
        const char* what;
        Vector point;
        Vector lightPosition;
        float expected;
    };
    const Case cases[] = {
        {"through the quad", Vector(0.2f, 0, 0.3f, 1), lamp, 0.0f},
        {"past its edge", Vector(3, 0, 0, 1), Vector(3, 10, 0, 1), 1.0f},
        {"a directional light above", Vector(0.2f, 0, 0.3f, 1), Vector(0, 1, 0, 0), 0.0f},
        // The quad hangs over the lamp: the floor under the lamp keeps its light.
        {"a lamp below the quad", Vector(0.2f, 0, 0.3f, 1), Vector(0, 3, 0, 1), 1.0f},
        {"a point above the quad", Vector(0.2f, 8, 0.3f, 1), lamp, 1.0f},
    };
    for (const Case& c : cases)
    {
        CVector3 out;
        ComputeDustFactor(out, c.point, c.lightPosition, light);
        ExpectColor(out, c.expected, c.expected, c.expected, c.what);
        ResetOccluderCache(texture);
        ExpectColor(Visibility(c.point, c.lightPosition), c.expected, c.expected, c.expected, c.what);
    }
    // Switched off, shadowing lets the light through the dust too.
    m_scene.Lightmap_shadowing = 0;
    ExpectColor(Visibility(Vector(0.2f, 0, 0.3f, 1), lamp), 1, 1, 1, "shadowing off");
    m_scene.Lightmap_shadowing = 1;
    dust.typeBits |= TYPE_MESH;
    CVector3 out;
    ComputeDustFactor(out, Vector(0.2f, 0, 0.3f, 1), lamp, light);
    ExpectColor(out, 1, 1, 1, "not exactly a dust quad");
    light.ClearOccluders();
    sun.ClearOccluders();
}
