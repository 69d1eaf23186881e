// Light selection: the strongest four lights at a point by range and attenuation, static
// lights only for lightmapped objects, and the ambient colour and dominant light of the set.
#include "effects/LightSelection.h"
#include "effects/DirectionalLightObject.h"
#include "effects/LightObject.h"
#include "effects/LightSource.h"
#include "effects/PointLightObject.h"
#include "render/FrameTextureStats.h"
#include "scene/ObjectManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
CLightSource PointLight(float x, float range, float intensity, int32_t flags = 0)
{
    CLightSource light;
    light.position[0] = x;
    light.range = range;
    light.intensity = intensity;
    light.flags = flags;
    return light;
}
} // namespace

TEST(LightSelectionTest, WeightFollowsRangeAndAttenuation)
{
    struct Case
    {
        CLightSource light;
        CVector3 point;
        float weight;
    };
    CLightSource linear = PointLight(0.0f, 0.0f, 2.0f);
    linear.attenuation[0] = 1.0f;
    linear.attenuation[1] = 1.0f;
    CLightSource unattenuated = PointLight(0.0f, 0.0f, 3.0f);
    unattenuated.attenuation[0] = 0.0f;
    CLightSource directional;
    directional.position[3] = 0.0f;
    directional.intensity = 0.5f;
    const Case cases[] = {
        {PointLight(0.0f, 10.0f, 1.0f), CVector3(5.0f, 0.0f, 0.0f), 1.0f},
        {PointLight(0.0f, 10.0f, 1.0f), CVector3(11.0f, 0.0f, 0.0f), 0.0f},
        {PointLight(0.0f, 0.0f, 1.0f), CVector3(1000.0f, 0.0f, 0.0f), 1.0f},
        {linear, CVector3(3.0f, 0.0f, 0.0f), 0.5f},
        {unattenuated, CVector3(3.0f, 0.0f, 0.0f), 3.0f},
        {directional, CVector3(1e6f, 0.0f, 0.0f), 0.5f},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(CLightSelection::Weight(cases[i].light, cases[i].point), cases[i].weight)
            << "case " << i;
}

TEST(LightSelectionTest, KeepsTheStrongestFourInOrderWithTheAmbient)
{
    std::array<CLightSource, 6> lights = {PointLight(0, 0, 1.0f), PointLight(0, 0, 5.0f),
                                          PointLight(0, 0, 3.0f), PointLight(0, 0, 0.5f),
                                          PointLight(0, 0, 4.0f), PointLight(0, 0, 2.0f)};
    CLightSelection selection;
    selection.SetAmbient(CVector3(0.1f, 0.2f, 0.3f));
    for (CLightSource& light : lights)
        selection.AddCandidate(&light);
    selection.AddCandidate(&lights[1]);
    selection.AddCandidate(nullptr);
    CLightSet set;
    selection.SelectDynamic(CVector3(1.0f, 0.0f, 0.0f), set);
    ASSERT_EQ(set.count, 4);
    EXPECT_EQ(set.lights[0], &lights[1]);
    EXPECT_EQ(set.lights[1], &lights[4]);
    EXPECT_EQ(set.lights[2], &lights[2]);
    EXPECT_EQ(set.lights[3], &lights[5]);
    EXPECT_FLOAT_EQ(set.weights[0], 5.0f);
    EXPECT_FLOAT_EQ(set.weights[3], 2.0f);
    EXPECT_FLOAT_EQ(set.ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(set.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(set.ambient[3], 1.0f);
    // The strongest light shines from the origin towards the point.
    EXPECT_FLOAT_EQ(set.dominantDirection[0], 1.0f);
    EXPECT_FLOAT_EQ(set.dominantColor[0], 5.0f);
}

TEST(LightSelectionTest, LightmappedObjectsTakeOnlyStaticLightsAndAnEmptySetIsCleared)
{
    CLightSource fixed = PointLight(0, 0, 1.0f);
    CLightSource moving = PointLight(0, 0, 9.0f, CLightSelection::LIGHT_SOURCE_DYNAMIC);
    CLightSelection selection;
    selection.AddCandidate(&fixed);
    selection.AddCandidate(&moving);
    CLightSet set;
    selection.SelectLightmap(CVector3(0, 0, 0), set);
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(set.lights[0], &fixed);
    selection.SelectDynamic(CVector3(0, 0, 0), set);
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.lights[0], &moving);

    CLightSelection empty;
    empty.SelectDynamic(CVector3(0, 0, 0), set);
    EXPECT_EQ(set.count, 0) << "a stale set is not kept";
    EXPECT_EQ(set.lights[0], nullptr);
}

// Light objects list their lights where objects gather them: the global list for a
// directional light, the grid squares of their range otherwise; both are left on
// destruction. Gathering takes the global lights and those of the squares an area covers.
TEST(LightSelectionTest, LightObjectsListTheirLightsWhereAreasGatherThem)
{
    const SceneLighting saved = gSceneLighting;
    gSceneLighting.globalLights.clear();
    {
        auto manager = std::make_unique<CObjectManager>();
        CTerrain& terrain = manager->terrain;
        const float tile = gTerrainTileSize;
        terrain.GetGridCell(0, 0, true);
        terrain.GetGridCell(3, 3, true);

        auto sun = std::make_unique<CLightObject>();
        sun->GetLightSource().position[3] = 0.0f;
        sun->RegisterLight();
        auto lamp = std::make_unique<CLightObject>();
        CLightSource& lampLight = lamp->GetLightSource();
        lampLight.position[0] = lampLight.position[2] = 0.5f * tile;
        lampLight.range = 0.25f * tile;
        lamp->RegisterLight();
        EXPECT_EQ(gSceneLighting.globalLights, std::vector<CLightSource*>{&sun->GetLightSource()});
        EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.Find(&lampLight), 0);

        struct Case
        {
            const char* what;
            float minX, maxX, minZ, maxZ;
            int32_t count;
        };
        const Case cases[] = {{"over the lamp's square", 0.1f * tile, 0.9f * tile, 0.1f, 0.2f, 2},
                              {"far from it", 3.2f * tile, 3.8f * tile, 3.2f * tile, 3.8f * tile, 1},
                              {"outside the map", -9.0f * tile, -8.0f * tile, -9.0f, -8.0f, 1}};
        for (const Case& c : cases)
        {
            CLightSelection selection;
            selection.AddSceneCandidates(c.minX, c.maxX, c.minZ, c.maxZ);
            CLightSet set;
            selection.SelectDynamic(CVector3(0.5f * tile, 0.0f, 0.5f * tile), set);
            EXPECT_EQ(set.count, c.count) << c.what;
        }

        // Moving the lamp and registering again moves it between squares.
        lampLight.position[0] = lampLight.position[2] = 3.5f * tile;
        lamp->RegisterLight();
        EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.GetCount(), 0);
        EXPECT_EQ(terrain.FindGridCell(3, 3)->lights.Find(&lampLight), 0);

        lamp.reset();
        sun.reset();
        EXPECT_EQ(terrain.FindGridCell(3, 3)->lights.GetCount(), 0);
        EXPECT_TRUE(gSceneLighting.globalLights.empty());
    }
    // Without a scene every light is global.
    {
        CLightObject lone;
        lone.RegisterLight();
        EXPECT_EQ(gSceneLighting.globalLights, std::vector<CLightSource*>{&lone.GetLightSource()});
    }
    EXPECT_TRUE(gSceneLighting.globalLights.empty());
    gSceneLighting = saved;
}

// A light object is a light of the running game when one of its run-time switches is on;
// its record takes the switches as flag bits (keeping whether it shines) and its colour.
TEST(LightSelectionTest, LightObjectsTakeTheirSwitchesIntoTheirRecord)
{
    struct Case
    {
        const char* what;
        int32_t CLightObject::*field;
        int32_t flags;
    };
    const Case cases[] = {
        {"Dynamic_light", &CLightObject::Dynamic_light, CLightSource::kDynamic | CLightSource::kSpecular},
        {"Affects_characters", &CLightObject::Affects_characters, CLightSource::kAffectsCharacters},
        {"Casts_dynamic_shadows", &CLightObject::Casts_dynamic_shadows, CLightSource::kCastsDynamicShadows},
        {"Specular_source", &CLightObject::Specular_source, CLightSource::kSpecular},
    };
    for (const Case& c : cases)
    {
        CLightObject light;
        light.GetLightSource().flags = CLightSource::kEnabled | CLightSource::kPrioritized;
        light.UpdateProperties();
        EXPECT_TRUE(light.IsEditorObject()) << "no switch on, before " << c.what;
        EXPECT_EQ(light.GetLightSource().flags, CLightSource::kEnabled) << c.what;
        light.*c.field = 1;
        light.Color = Vector(0.5f, 0.25f, 0.125f, 1.0f);
        light.UpdateProperties();
        EXPECT_FALSE(light.IsEditorObject()) << c.what;
        EXPECT_EQ(light.GetLightSource().flags, c.flags | CLightSource::kEnabled) << c.what;
        EXPECT_FLOAT_EQ(light.GetLightSource().color[1], 0.25f) << c.what;
    }
}

// Placed by its location, a point light stands where its object does; a directional one
// shines from its object as seen from the world's centre (4000, 0, 4000). Both are listed
// where objects gather lights, and leave with their objects.
TEST(LightSelectionTest, LightObjectsArePlacedAndListedByTheirLocation)
{
    const SceneLighting saved = gSceneLighting;
    gSceneLighting.globalLights.clear();
    {
        CDirectionalLightObject sun;
        sun.Position = Vector(4000.0f - 300.0f, 400.0f, 4000.0f, 1.0f);
        sun.Dynamic_light = 1;
        sun.UpdateProperties();
        sun.UpdateLocation(1, 1);
        CLightSource& light = sun.GetLightSource();
        EXPECT_TRUE(light.IsDirectional());
        EXPECT_FLOAT_EQ(light.position[0], -300.0f);
        EXPECT_FLOAT_EQ(light.position[1], 400.0f);
        EXPECT_FLOAT_EQ(light.position[2], 0.0f);
        EXPECT_FLOAT_EQ(light.direction[0], 0.6f);
        EXPECT_FLOAT_EQ(light.direction[1], -0.8f);
        EXPECT_EQ(gSceneLighting.globalLights, std::vector<CLightSource*>{&light});

        CPointLightObject lamp;
        lamp.Position = Vector(10.0f, 20.0f, 30.0f, 1.0f);
        lamp.UpdateLocation(1, 1);
        EXPECT_FLOAT_EQ(lamp.GetLightSource().position[0], 10.0f);
        EXPECT_FLOAT_EQ(lamp.GetLightSource().position[2], 30.0f);
        EXPECT_FLOAT_EQ(lamp.GetLightSource().position[3], 1.0f);
        EXPECT_EQ(gSceneLighting.globalLights.size(), 2u) << "without a scene every light is global";

        CLightSelection selection;
        selection.AddSceneCandidates(0.0f, 1.0f, 0.0f, 1.0f);
        CLightSet set;
        selection.SelectDynamic(CVector3(0.0f, 0.0f, 0.0f), set);
        EXPECT_EQ(set.count, 2);
    }
    EXPECT_TRUE(gSceneLighting.globalLights.empty());
    gSceneLighting = saved;
}

// Every selection counts one lit object and the lights it kept, for the frame's
// lights-per-object statistics.
TEST(LightSelectionTest, SelectionsAreCountedForTheFrameStatistics)
{
    std::array<CLightSource, 6> lights = {PointLight(0, 0, 1.0f), PointLight(0, 0, 5.0f),
                                          PointLight(0, 0, 3.0f), PointLight(0, 0, 0.5f),
                                          PointLight(0, 0, 4.0f), PointLight(0, 0, 2.0f)};
    CLightSelection crowded;
    for (CLightSource& light : lights)
        crowded.AddCandidate(&light);
    CLightSelection single;
    single.AddCandidate(&lights[0]);
    CLightSelection empty;
    gFrameTextureStats.BeginFrame();
    CLightSet set;
    crowded.SelectDynamic(CVector3(1.0f, 0.0f, 0.0f), set);
    single.SelectDynamic(CVector3(1.0f, 0.0f, 0.0f), set);
    empty.SelectDynamic(CVector3(1.0f, 0.0f, 0.0f), set);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_LIT_OBJECTS), 3);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_SELECTED_LIGHTS), 4 + 1 + 0);
    gFrameTextureStats.BeginFrame();
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_LIT_OBJECTS), 0) << "a new frame counts afresh";
}
