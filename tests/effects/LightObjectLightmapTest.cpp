// What light objects answer the editor's lightmap computation: the light reaching a
// surface point, the objects that can shadow a receiver cell or box, the weight of the
// light under the scene parameter boxes, and the soft-shadow sampling kernel.
#include "LightGridFixture.h"
#include "effects/LightObject.h"

#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "effects/SpotLightObject.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneParamsBoxObject.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace light_object_lightmap_test
{

// An object with a box of its own at the world's origin, of the given type bits.
class BoxObject : public CBaseObject
{
public:
    BoxObject(uint32_t type, const CBoundingBox& box) : m_box(box)
    {
        typeBits = type;
        Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        // Identity matrices keep the object's own space and the world's the same, so a test can
        // give a box in world coordinates and it needs no transforming.
        locationMatrix = renderMatrix = inverseLocationMatrix = inverseRenderMatrix = Matrix::IDENTITY;
    }
    void GetMyBoundingBox(CBoundingBox& box) override { box = m_box; }

private:
    CBoundingBox m_box;
};

CBoundingBox BoxAround(const CVector3& centre, float half)
{
    // The second argument is half the edge: a half of 10 around the origin gives a cube from -10
    // to 10 on each axis.
    return CBoundingBox(centre - CVector3(half, half, half), centre + CVector3(half, half, half));
}

// A scene parameter box that answers a set influence wherever it is asked.
class InfluenceBox : public CSceneParamsBoxObject
{
public:
    InfluenceBox(bool inside, float influence) : m_inside(inside), m_influence(influence) {}
    using CSceneParamsBoxObject::IsInside;
    // Declaring this override hides the base's other overloads of the name; the using line above
    // keeps them callable.
    bool IsInside(const CVector3&, bool) override { return m_inside; }
    float GetInsideFactor(const CVector3&) override { return m_influence; }

private:
    bool m_inside;
    float m_influence;
};

// Puts a scene settings group of its own in the global pointer for the length of one test and owns
// the objects the tests list in the grid cells. The cells hold plain pointers to them, which is
// why the steps of TearDown have a fixed order.
class LightObjectLightmapTest : public LightGridFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because it creates the manager and the nine cells that Add looks up
        // without a null check.
        LightGridFixture::SetUp();
        savedScene = gSceneMainFeel;
        gSceneMainFeel = &scene;
        // Dust, soft shadowing and sample scaling start switched off, so a test turns on just the
        // setting it is about.
        scene.Lightmap_dust = 0;
        scene.Lightmap_soft_shadowing = 0;
        scene.Lightmap_soft_shadow_scale_samples_nr = 0;
    }
    void TearDown() override
    {
        // The cell lists must let go of the objects before the vector below destroys them, or they
        // would hold dangling pointers. The loop covers the same 3 x 3 cells that the base fixture
        // created.
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
                Terrain().FindGridCell(x, z)->objects.RemoveAll();
        objects.clear();
        // The global has to leave the scene member before the fixture, and the member with it, is
        // destroyed.
        gSceneMainFeel = savedScene;
        LightGridFixture::TearDown();
    }

    // An object of the type around the centre, listed in the given grid cells.
    BoxObject* Add(uint32_t type, const CVector3& centre, float half,
                   std::initializer_list<std::pair<int, int>> cells)
    {
        // The vector owns the object, so the returned pointer stays good until TearDown; growth of
        // the vector moves the owning pointers and not the objects.
        objects.push_back(std::make_unique<BoxObject>(type, BoxAround(centre, half)));
        // The cells are taken as the caller names them and are not derived from the box. A test
        // can so place an object on the light's line but list it in a cell off the walk, or in no
        // cell at all.
        for (const auto& [x, z] : cells)
            Terrain().FindGridCell(x, z)->objects.Append(objects.back().get());
        return objects.back().get();
    }

    static void PlaceLight(CLightObject& light, float x, float y, float z, float w = 1.0f)
    {
        // Writes the light source's record directly, without going through the object's own
        // placement. With w = 1 the values are a point; with w = 0 they are the direction towards
        // the light.
        float* position = light.GetLightSource().position;
        position[0] = x;
        position[1] = y;
        position[2] = z;
        position[3] = w;
    }

    CSceneMainFeel scene{"Current scene"};
    CSceneMainFeel* savedScene = nullptr;
    std::vector<std::unique_ptr<BoxObject>> objects;
};

TEST_F(LightObjectLightmapTest, IncidentIntensityIsTheAttenuatedCosineOfTheLitSide)
{
    CPointLightObject light;
    const Vector above(0.0f, 10.0f, 0.0f, 1.0f);
    const CVector3 origin(0.0f, 0.0f, 0.0f);
    // The argument is a squared distance: the light stands 10 units above the origin, hence 100.
    const float attenuation = light.GetModelAttenuation(100.0f);
    // The expected intensity caps the attenuation at 1, so a close light cannot give more than the
    // plain cosine.
    const float scale = attenuation > 1.0f ? 1.0f : attenuation;
    // A unit normal of about (0.866, 0.5, 0). Its dot product with the upward direction to the
    // light is cos 60 = 0.5.
    const CVector3 tilted =
        CVector3(std::sin(60.0f * kDegreesToRadians), std::cos(60.0f * kDegreesToRadians), 0.0f);
    struct Case
    {
        CVector3 normal;
        bool twoSided;
        float cosine;
        const char* why;
    };
    // The normal's dot product with the direction to the light gives the cosine. A negative one
    // counts as 0 on a one-sided surface and by its size on a two-sided one: (0, -1, 0) gives -1,
    // so 0 or 1.
    const Case cases[] = {
        {{0, 1, 0}, false, 1.0f, "facing the light"},
        {tilted, false, 0.5f, "60 degrees away"},
        {{0, -1, 0}, false, 0.0f, "facing away"},
        {{0, -1, 0}, true, 1.0f, "facing away, two-sided: mirrored"},
        {{1, 0, 0}, true, 0.0f, "edge on"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(light.GetIncidentIntensity(origin, c.normal, above, c.twoSided), scale * c.cosine, 1e-5f)
            << c.why;
    // Point and light coincide, so there is no direction to take a cosine with; the answer is 0
    // even for a two-sided surface.
    EXPECT_EQ(light.GetIncidentIntensity(CVector3(0.0f, 10.0f, 0.0f), CVector3(0, 1, 0), above, true), 0.0f)
        << "at the light itself";

    // A directional light: w = 0 gives the direction towards the light, and no falloff.
    CDirectionalLightObject sun;
    EXPECT_EQ(sun.GetModelAttenuation(1e8f), 1.0f);
    EXPECT_EQ(sun.GetAttenuation(1e8f), 1.0f);
    // The direction (0, 2, 0) has length 2, yet 0.5 is expected and not 1.0: it has to be
    // normalised before the cosine is taken. The point's place at (500, 0, 500) plays no part.
    EXPECT_NEAR(sun.GetIncidentIntensity(CVector3(500, 0, 500), tilted, Vector(0, 2, 0, 0), false), 0.5f,
                1e-5f);
    // A zero direction cannot be normalised and must give 0, not a NaN.
    EXPECT_EQ(sun.GetIncidentIntensity(CVector3(500, 0, 500), tilted, Vector(0, 0, 0, 0), false), 0.0f);
}

TEST_F(LightObjectLightmapTest, ASpotLightsOnlyInsideItsCone)
{
    CSpotLightObject spot;
    // The angle is measured from the axis to the cone's edge: with 15, a point 14 degrees off is
    // lit and one 16 degrees off is dark.
    spot.Spread_angle = 15.0f;
    spot.Spot_exponent = 10.0f;
    // The axis points from the light into the cone, here straight down, the reverse of a
    // directional light's position, which points towards the light.
    float* axis = spot.GetLightSource().direction;
    axis[0] = 0.0f;
    axis[1] = -1.0f;
    axis[2] = 0.0f;
    const Vector light(0.0f, 10.0f, 0.0f, 1.0f);
    const CVector3 up(0.0f, 1.0f, 0.0f);
    for (float offAxis : {0.0f, 10.0f, 14.0f, 16.0f, 20.0f})
    {
        // The light is 10 units above the plane y = 0, so a point at an angle off the axis lies 10
        // * tan(angle) to the side: about 1.76 for 10 degrees.
        const CVector3 point(10.0f * std::tan(offAxis * kDegreesToRadians), 0.0f, 0.0f);
        const float distance2 = (CVector3(light.x, light.y, light.z) - point).length2();
        const float a = spot.GetModelAttenuation(distance2);
        // The axis is vertical and the normal points up, so this one cosine serves twice: as the
        // angle off the axis, raised to the exponent, and as the angle on the surface. At 10
        // degrees that makes 0.985^10 * 0.985, about 0.845, before the attenuation.
        const float b = std::cos(offAxis * kDegreesToRadians);
        const float expected = offAxis < 15.0f ? (a > 1.0f ? 1.0f : a) * std::pow(b, 10.0f) * b : 0.0f;
        EXPECT_NEAR(spot.GetIncidentIntensity(point, up, light, false), expected, 1e-5f) << offAxis;
    }
    // This point is 10 degrees off the axis and so within the cone; the next two results can
    // differ through the side of the surface alone.
    const CVector3 under(10.0f * std::tan(10.0f * kDegreesToRadians), 0.0f, 0.0f);
    EXPECT_EQ(spot.GetIncidentIntensity(under, CVector3(0, -1, 0), light, false), 0.0f) << "facing away";
    EXPECT_GT(spot.GetIncidentIntensity(under, CVector3(0, -1, 0), light, true), 0.0f) << "two-sided";
    EXPECT_EQ(spot.GetIncidentIntensity(CVector3(0, 10, 0), up, light, true), 0.0f) << "at the light";
}

TEST_F(LightObjectLightmapTest, SoftShadowSamplesScaleWithTheSceneAndTheSamplerFollows)
{
    CPointLightObject light;
    light.Soft_shadow_range_samples = 2;
    light.Soft_shadow_blur_range = 1.5f;
    struct Case
    {
        int32_t scaling;
        float scale;
        int32_t samples;
        float blur;
    };
    // With scaling on, both values are multiplied: 2 * 1.3 = 2.6 gives 3 samples and 1.5 * 1.3
    // gives a blur of 1.95. At 0.1 the product 0.2 still gives one sample. With scaling off, the
    // scale of 0.1 is ignored.
    const Case cases[] = {{1, 1.3f, 3, 1.95f}, {1, 0.1f, 1, 0.15f}, {0, 0.1f, 2, 1.5f}, {1, 2.0f, 4, 3.0f}};
    for (const Case& c : cases)
    {
        scene.Lightmap_soft_shadow_scale_samples_nr = c.scaling;
        scene.Lightmap_soft_samples_scale = c.scale;
        EXPECT_EQ(light.GetSoftShadowSamples(), c.samples) << c.scale;
        EXPECT_NEAR(light.GetSoftShadowBlurRange(), c.blur, 1e-5f) << c.scale;
    }

    scene.Lightmap_soft_shadow_scale_samples_nr = 0;
    EXPECT_FALSE(light.HasSoftShadows()) << "the scene's soft shadowing is off";
    EXPECT_EQ(light.GetSoftShadowSampler(), nullptr);
    scene.Lightmap_soft_shadowing = 1;
    ASSERT_TRUE(light.HasSoftShadows());
    const CSoftShadowSampler* sampler = light.GetSoftShadowSampler();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->sampleCount, 2);
    // The kernel reaches the sample count to each side of its centre: 2 * 2 + 1 = 5.
    EXPECT_EQ(sampler->width, 5);
    EXPECT_FLOAT_EQ(sampler->squareSize, 2.0f * light.Soft_shadow_range);
    // Comparing the pointers shows that a second request returns the same kernel and does not
    // build another.
    EXPECT_EQ(light.GetSoftShadowSampler(), sampler) << "kept while the count holds";

    scene.Lightmap_soft_shadow_scale_samples_nr = 1;
    scene.Lightmap_soft_samples_scale = 0.1f;
    // 2 * 0.1 gives one sample, so the width is 2 * 1 + 1 = 3. The earlier sampler pointer must
    // not be used from here on, as the kernel it named has been replaced.
    EXPECT_EQ(light.GetSoftShadowSampler()->width, 3) << "a new count builds it again";
    // New properties drop it: the next one has the new blur.
    light.Soft_shadow_blur_range = 10.0f;
    light.UpdateProperties();
    // Scaling is still on, so the blur in effect is 10 * 0.1 = 1 and the corner weighs exp(-0.5),
    // about 0.607. The sample count has not changed, so it is the property update that brings in
    // the new blur.
    EXPECT_NEAR(light.GetSoftShadowSampler()->GetWeight(1, 1), std::exp(-1.0f / (2.0f * 1.0f * 1.0f)), 1e-5f);

    // Zero samples switch soft shadows off even with scaling on; the minimum of one sample does
    // not bring them back.
    light.Soft_shadow_range_samples = 0;
    EXPECT_FALSE(light.HasSoftShadows());
    EXPECT_EQ(light.GetSoftShadowSampler(), nullptr);
    light.Soft_shadow_range_samples = 2;
    light.Soft_shadow_range = 0.0f;
    EXPECT_FALSE(light.HasSoftShadows());
}

TEST_F(LightObjectLightmapTest, TheSamplerKernelWeighsTheCentreCrossFully)
{
    const float blur = 1.5f;
    const CSoftShadowSampler one(4.0f, 1.5f, 1, blur);
    EXPECT_EQ(one.width, 3);
    // The square's side is 4 * 1.5 = 6, so its half diagonal is 0.5 * sqrt(36 + 36), about 4.24.
    EXPECT_NEAR(one.halfDiagonal, 0.5f * std::sqrt(2.0f * 36.0f), 1e-5f);
    // The exponent's numerator stays 1 for a diagonal neighbour: exp(-1 / 4.5), about 0.80. Cells
    // with i or j at 0 weigh 1, which makes the sum 5 + 4 * 0.80, about 8.2.
    const float corner = std::exp(-1.0f / (2.0f * blur * blur));
    for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i)
            EXPECT_FLOAT_EQ(one.GetWeight(i, j), i != 0 && j != 0 ? corner : 1.0f) << i << " " << j;
    EXPECT_NEAR(one.weightSum, 5.0f + 4.0f * corner, 1e-5f);

    // Without a blur the kernel is the cross alone, not 0/0 on it.
    for (float none : {0.0f, 1e-7f})
    {
        // A blur of 1e-7 has to act like 0: weights off the cross vanish and those on it stay
        // exactly 1.
        const CSoftShadowSampler sharp(4.0f, 1.0f, 2, none);
        ASSERT_EQ(sharp.width, 5);
        for (int32_t j = -2; j <= 2; ++j)
            for (int32_t i = -2; i <= 2; ++i)
                EXPECT_EQ(sharp.GetWeight(i, j), i == 0 || j == 0 ? 1.0f : 0.0f) << i << " " << j;
        // The middle row and the middle column of a 5 x 5 kernel share one cell: 5 + 5 - 1 = 9.
        EXPECT_EQ(sharp.weightSum, 9.0f);
    }

    // No samples or no area: no kernel.
    const CSoftShadowSampler empty(4.0f, 1.0f, 0, blur);
    // No samples means width 0, not the 1 that 2 * 0 + 1 would give.
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.weights, nullptr);
    const CSoftShadowSampler flat(0.0f, 1.0f, 2, blur);
    // The width is still set when the area is zero, so a caller has to look at the weights
    // pointer, not the width, to know whether there is a kernel.
    EXPECT_EQ(flat.width, 5);
    EXPECT_EQ(flat.weights, nullptr);
    EXPECT_EQ(flat.weightSum, 0.0f);
}

TEST_F(LightObjectLightmapTest, ZoneRulesWeighTheLightByItsOwnAndForeignBoxes)
{
    InfluenceBox ownInside(true, 0.6f), ownInside2(true, 0.7f), ownOutside(false, 0.0f);
    // The outside box carries an influence of 0.9 on purpose: it must not count while IsInside
    // says false.
    InfluenceBox foreignA(true, 0.5f), foreignB(true, 0.5f), foreignOut(false, 0.9f), foreignDark(true, 0.5f);
    foreignDark.Affects_lightmap_lights = 0;
    const CVector3 point(1.0f, 2.0f, 3.0f);
    using Boxes = std::vector<CSceneParamsBoxObject*>;
    struct Case
    {
        int32_t mode;
        Boxes all;
        Boxes own;
        bool inside;
        float weight;
        const char* why;
    };
    // Mode 1 adds the influences of the own boxes and stops at 1: 0.6 + 0.7 = 1.3 gives 1. Mode 2
    // multiplies what each foreign box leaves: (1 - 0.5) * (1 - 0.5) = 0.25. Were the own box
    // counted as foreign too, that case would give 0.25 * 0.4 = 0.1. The inside answer and the
    // weight are separate: that same case is inside and still weighs 0.25.
    const Case cases[] = {
        {0, {}, {}, true, 1.0f, "always"},
        {1, {}, {&ownInside}, true, 0.6f, "inside an own box"},
        {1, {}, {&ownInside, &ownInside2}, true, 1.0f, "the sum stops at 1"},
        {1, {}, {&ownOutside}, false, 0.0f, "outside the own boxes"},
        {2, {&foreignA, &foreignB}, {}, false, 0.25f, "inside two foreign boxes of 0.5"},
        {2, {&foreignA, &foreignB, &ownInside}, {&ownInside}, true, 0.25f, "an own box is not foreign"},
        {2, {&foreignOut, &foreignDark}, {}, true, 1.0f, "outside, or boxes without lightmap lights"},
        {5, {}, {&ownInside}, false, 0.0f, "an unknown mode"},
    };
    CPointLightObject light;
    for (const Case& c : cases)
    {
        light.Light_mode = c.mode;
        EXPECT_EQ(light.IsInsideZone(point, c.all, c.own), c.inside) << c.why;
        EXPECT_NEAR(light.GetZoneWeightAt(point, c.all, c.own), c.weight, 1e-6f) << c.why;
    }
    // A box of full influence leaves 1 - 1 = 0, and the boxes around it in the list cannot raise
    // the product again.
    InfluenceBox opaque(true, 1.0f);
    light.Light_mode = 2;
    EXPECT_EQ(light.GetZoneWeightAt(point, {&foreignA, &opaque, &foreignB}, {}), 0.0f) << "nothing left";
}

TEST_F(LightObjectLightmapTest, OccluderVolumesStartAtTheLargerSphere)
{
    const CBoundingBox box = BoxAround(CVector3(0, 0, 0), 10.0f);
    const float boxRadius = box.GetBoundingSphereRadius();

    // The volume joins two spheres, the receiver's around its box and the light's around its
    // position. The larger one is the start and the axis runs to the smaller, here from the origin
    // along +x.
    const COccluderVolume fromBox(box, CVector3(200, 0, 0), 1.0f);
    EXPECT_EQ(fromBox.start.x, 0.0f);
    EXPECT_NEAR(fromBox.axis.x, 1.0f, 1e-6f);
    EXPECT_NEAR(fromBox.length, 200.0f, 1e-4f);
    EXPECT_FLOAT_EQ(fromBox.largeRadius, boxRadius);
    EXPECT_FLOAT_EQ(fromBox.smallRadius, 1.0f);
    EXPECT_TRUE(fromBox.useVolume) << "the hull is smaller than its box";
    // The bounds take in the light's sphere as well: 200 + 1.
    EXPECT_EQ(fromBox.bounds.max.x, 201.0f);

    // A light radius of 50 exceeds the box's, so the ends swap: the start is at the light and the
    // axis points back along -x.
    const COccluderVolume fromLight(box, CVector3(100, 0, 0), 50.0f);
    EXPECT_EQ(fromLight.start.x, 100.0f);
    EXPECT_NEAR(fromLight.axis.x, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(fromLight.smallRadius, boxRadius);

    // The light sits inside the receiver's sphere: the hull starts where the spheres cross.
    const COccluderVolume swallowed(box, CVector3(5, 0, 0), 1.0f);
    // The light is 5 units from the centre, and a plane at that distance cuts the receiver's
    // sphere in a circle of radius sqrt(r * r - 25). That replaces the light's own radius of 1 as
    // the small end.
    EXPECT_NEAR(swallowed.smallRadius, std::sqrt(boxRadius * boxRadius - 25.0f), 1e-4f);
    const COccluderVolume same(box, CVector3(0, 0, 0), 0.0f);
    EXPECT_FALSE(same.useVolume) << "no length, no hull";

    struct Case
    {
        CVector3 centre;
        float half;
        bool meets;
        const char* why;
    };
    // The cone narrows from the receiver's radius at x = 0 to 1 at x = 200. Taking the cube's half
    // diagonal of 17.3 as that radius, it is about 9.2 wide at x = 100, which a box from y = 8 to
    // 10 meets, and about 2.6 at x = 180, which a box starting at y = 5 misses.
    const Case cases[] = {
        {{100, 0, 0}, 1.0f, true, "on the axis"},
        {{100, 9, 0}, 1.0f, true, "inside the cone"},
        {{100, 30, 0}, 1.0f, false, "beside the cone"},
        {{-15, 0, 0}, 1.0f, true, "within the receiver's sphere"},
        {{-40, 0, 0}, 1.0f, false, "behind the receiver"},
        {{180, 6, 0}, 1.0f, false, "the cone has narrowed towards the light"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestOccluderVolume(fromBox, BoxAround(c.centre, c.half)), c.meets) << c.why;
}

TEST_F(LightObjectLightmapTest, OccludersOfACellComeFromTheCellsBetweenItAndTheLight)
{
    // The receiver's box is set by hand, as listing an object through Add does not set it here.
    // Its centre, (20, 5, 20), is where the light's line starts.
    Terrain().FindGridCell(0, 0)->bounds = CBoundingBox(CVector3(10, 0, 10), CVector3(30, 10, 30));
    CPointLightObject light;
    PlaceLight(light, 300.0f, 50.0f, 300.0f);
    // On the line from the cell's centre (20, 5, 20) to the light.
    auto along = [](float t) { return CVector3(20, 5, 20) + CVector3(280, 45, 280) * t; };
    // Listed in two cells that the walk visits, so it would turn up twice if repeats were not
    // dropped.
    BoxObject* straddling = Add(TYPE_MESH, along(0.5f), 5.0f, {{0, 0}, {1, 1}});
    // Its cell is on the walk but its box is far from the line, so the shape test has to reject
    // it.
    BoxObject* aside = Add(TYPE_MESH, CVector3(300, 0, 20), 5.0f, {{1, 0}});
    BoxObject* character = Add(TYPE_MESH | TYPE_BASE_CHARACTER, along(0.25f), 5.0f, {{0, 0}});
    BoxObject* optimised = Add(TYPE_MESH, along(0.3f), 5.0f, {{0, 0}});
    // On the line and in the receiver's cell, so this mark alone keeps it out.
    optimised->Optimized = 1;
    BoxObject* dust = Add(TYPE_LIGHTMAP_DUST, along(0.2f), 5.0f, {{0, 0}});
    BoxObject* scaled = Add(TYPE_MESH, along(0.75f), 5.0f, {{1, 1}});
    scaled->Scale = Vector(2.0f, 1.0f, 1.0f, 1.0f);
    // On the line, but listed in a cell the walk does not visit: cells are chosen first, and
    // objects elsewhere are not tested.
    BoxObject* beyond = Add(TYPE_MESH, along(0.6f), 5.0f, {{2, 0}});
    (void)aside, (void)character, (void)beyond;

    light.CollectOccluders(0, 0);
    // The comparison minds the order: cell (0, 0) first, then (1, 1), and within a cell the order
    // of listing. Below, the dust therefore comes between the two.
    EXPECT_EQ(light.GetOccluders(), (std::vector<CBaseObject*>{straddling, scaled}));
    light.CollectOccluders(0, 0);
    EXPECT_EQ(light.GetOccluders().size(), 2u) << "each occluder once";

    // Collecting adds to what is already there, so the list has to be emptied before a setting or
    // the light changes.
    light.ClearOccluders();
    scene.Lightmap_dust = 1;
    light.CollectOccluders(0, 0);
    EXPECT_EQ(light.GetOccluders(), (std::vector<CBaseObject*>{straddling, dust, scaled}));

    // The light in the receiver's own cell: that cell alone.
    light.ClearOccluders();
    EXPECT_TRUE(light.GetOccluders().empty());
    PlaceLight(light, 20.0f, 80.0f, 20.0f);
    BoxObject* overhead = Add(TYPE_MESH, CVector3(20, 40, 20), 3.0f, {{0, 0}});
    // Just as much in the light's way as the object above, but listed in a neighbouring cell,
    // which shows that a light over the receiver's cell does not widen the walk.
    BoxObject* overheadElsewhere = Add(TYPE_MESH, CVector3(20, 60, 20), 3.0f, {{1, 0}});
    (void)overheadElsewhere;
    light.CollectOccluders(0, 0);
    EXPECT_EQ(light.GetOccluders(), std::vector<CBaseObject*>{overhead});

    // A cell without objects (no box) or outside the grid gives nothing.
    light.ClearOccluders();
    light.CollectOccluders(2, 2);
    light.CollectOccluders(70, -3);
    EXPECT_TRUE(light.GetOccluders().empty());
}

TEST_F(LightObjectLightmapTest, ADirectionalLightWalksTheCellsTowardsTheLight)
{
    Terrain().FindGridCell(0, 0)->bounds = CBoundingBox(CVector3(10, 0, 10), CVector3(30, 10, 30));
    CDirectionalLightObject sun;
    // Straight along +x, half as high: the walk runs along x (no z component to step on).
    PlaceLight(sun, 2.0f, 1.0f, 0.0f, 0.0f);
    // From the centre (20, 5, 20) the line rises 1 for every 2 along x: 380 further on it is 190
    // higher, which is this box's centre.
    BoxObject* onTheWay = Add(TYPE_MESH, CVector3(400, 195, 20), 10.0f, {{2, 0}});
    BoxObject* aside = Add(TYPE_MESH, CVector3(20, 5, 400), 10.0f, {{0, 2}});
    (void)aside;
    sun.CollectOccluders(0, 0);
    EXPECT_EQ(sun.GetOccluders(), std::vector<CBaseObject*>{onTheWay});

    // Straight overhead: only the receiver's cell.
    sun.ClearOccluders();
    // With neither x nor z there is no horizontal step to take, which the walk has to cope with.
    // The objects from the first part stay listed in their cells and must not appear.
    PlaceLight(sun, 0.0f, 1.0f, 0.0f, 0.0f);
    BoxObject* roof = Add(TYPE_MESH, CVector3(20, 300, 20), 10.0f, {{0, 0}});
    sun.CollectOccluders(0, 0);
    EXPECT_EQ(sun.GetOccluders(), std::vector<CBaseObject*>{roof});

    // Diagonally: the band of cells the line crosses.
    sun.ClearOccluders();
    PlaceLight(sun, 1.0f, 1.0f, 1.0f, 0.0f);
    // 320 along each axis from (20, 5, 20), so the box is centred on the line.
    BoxObject* diagonal = Add(TYPE_MESH, CVector3(340, 325, 340), 10.0f, {{2, 2}});
    sun.CollectOccluders(0, 0);
    EXPECT_EQ(sun.GetOccluders(), std::vector<CBaseObject*>{diagonal});
}

TEST_F(LightObjectLightmapTest, OccludersOfABoxStaySortedAndObjectsNearTheBoxAreAllMeshes)
{
    CPointLightObject light;
    PlaceLight(light, 300.0f, 50.0f, 300.0f);
    const CBoundingBox receiver(CVector3(10, 0, 10), CVector3(30, 10, 30));
    auto along = [](float t) { return CVector3(20, 5, 20) + CVector3(280, 45, 280) * t; };
    std::vector<CBaseObject*> onLine;
    // The values of t are out of order and each object is listed in two cells, so neither the
    // order of creation nor repeats can pass for a sorted list.
    for (float t : {0.7f, 0.3f, 0.5f, 0.2f})
        onLine.push_back(Add(TYPE_MESH, along(t), 4.0f, {{0, 0}, {1, 1}}));
    BoxObject* aside = Add(TYPE_MESH, CVector3(300, 0, 20), 5.0f, {{1, 0}});
    light.CollectOccludersForBox(nullptr, receiver);
    // A second pass without clearing must leave the list as it was.
    light.CollectOccludersForBox(nullptr, receiver);
    std::vector<CBaseObject*> sorted = onLine;
    // The list is ordered by the objects' addresses, so the expected one is built by sorting the
    // pointers.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(light.GetOccluders(), sorted);

    // Replacing an object renumbers the list; a replacement by nothing drops it.
    BoxObject* replacement = Add(TYPE_MESH, CVector3(0, 0, 0), 1.0f, {});
    light.RenumberReferences(onLine[0], replacement);
    std::vector<CBaseObject*> renumbered = {replacement, onLine[1], onLine[2], onLine[3]};
    // The new object's address can belong at another place in the order, so the list has to be
    // sorted again after a swap, not just overwritten in place.
    std::sort(renumbered.begin(), renumbered.end());
    EXPECT_EQ(light.GetOccluders(), renumbered);
    light.RenumberReferences(onLine[1], nullptr);
    EXPECT_EQ(light.GetOccluders().size(), 3u);
    EXPECT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), onLine[1]), 0);

    // Near the box: every plain mesh of the cells between, no shape test, each once.
    light.ClearOccluders();
    // Its cell is visited, so the value 2 has to keep a mesh out here as 1 does in the cell test.
    BoxObject* merged = Add(TYPE_MESH, along(0.4f), 4.0f, {{0, 1}});
    merged->Optimized = 2;
    BoxObject* dust = Add(TYPE_LIGHTMAP_DUST, along(0.4f), 4.0f, {{0, 1}});
    BoxObject* far = Add(TYPE_MESH, CVector3(400, 0, 400), 4.0f, {{2, 2}});
    (void)far;
    // The subject has the receiver's box and is listed in no cell, so it cannot collect itself.
    objects.push_back(std::make_unique<BoxObject>(TYPE_MESH, receiver));
    BoxObject* subject = objects.back().get();
    light.CollectObjectsNearBox(subject);
    std::vector<CBaseObject*> near = light.GetOccluders();
    // Both sides are sorted before the comparison, so this collection is not held to an order.
    std::sort(near.begin(), near.end());
    // The object off the line now counts, as its cell lies between the box and the light and its
    // shape is not tested.
    std::vector<CBaseObject*> expected = {onLine[0], onLine[1], onLine[2], onLine[3], aside};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(near, expected);
    light.ClearOccluders();
    scene.Lightmap_dust = 1;
    light.CollectObjectsNearBox(subject);
    EXPECT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), dust), 1);
}
} // namespace light_object_lightmap_test
