// CLightSelection and CLightSet: the four strongest lights in order, each light weighed once
// per pass, zone weights and priorities, the candidates of each operation, the set's
// colours, the dominant light and the shadow-light position.
#include "world/LightSelection.h"
#include "LightGridFixture.h"

#include "core/EngineGlobals.h"
#include "effects/LightObject.h"
#include "files/GlobalFeel.h"
#include "render/FrameTextureStats.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace light_selection_test
{
// A directional light of a given strength: its attenuation is 1 wherever the point is.
void MakeSun(CLightSource& light, float strength, uint8_t flags = LIGHT_ON)
{
    light.SetTravelDirection(0.0f, -1.0f, 0.0f);
    light.SetColor(strength, strength, strength, 1.0f);
    light.flags = flags;
}

// The light grid of LightGridFixture; the current light set is emptied after each test.
class GridFixture : public LightGridFixture
{
protected:
    void TearDown() override
    {
        LightGridFixture::TearDown();
        gCurrentLightSet = CLightSet();
    }
};

TEST_F(GridFixture, TheStrongestFourEndInOrderAndEqualWeightsKeepTheirOrder)
{
    std::array<CLightSource, 5> lights;
    const float strengths[] = {5, 9, 9, 2, 7};
    for (size_t i = 0; i < lights.size(); ++i)
    {
        MakeSun(lights[i], strengths[i]);
        lights[i].UpdateInGrid();
    }
    CLightSelection selection;
    selection.SetAmbient(CVector3(0.1f, 0.2f, 0.3f));
    selection.SelectLightsInCells(CVector3(10, 0, 10), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 4);
    EXPECT_EQ(gCurrentLightSet.lights[0], &lights[1]) << "the first of the two 9s";
    EXPECT_EQ(gCurrentLightSet.lights[1], &lights[2]);
    EXPECT_EQ(gCurrentLightSet.lights[2], &lights[4]);
    EXPECT_EQ(gCurrentLightSet.lights[3], &lights[0]);
    EXPECT_FLOAT_EQ(selection.GetWeight(2), 7.0f);
    EXPECT_FLOAT_EQ(gCurrentLightSet.weights[0], 1.0f) << "the set keeps the zone weight";
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[3], 1.0f);
}

TEST_F(GridFixture, ALightInSeveralCellsIsWeighedOnceAndZoneWeightsAndPrioritiesCount)
{
    // One point light over three cells, weighed once: with its stamp refreshed the second
    // and third cells pass it by.
    CLightSource lamp;
    lamp.position[0] = gTerrainTileSize * 1.5f;
    lamp.position[2] = gTerrainTileSize * 0.5f;
    lamp.SetRange(1.0f, gTerrainTileSize);
    lamp.UpdateInGrid();
    ASSERT_GE(lamp.gridRange[1] - lamp.gridRange[0], 2);
    CLightSelection once;
    once.SelectLightsInCells(CVector3(lamp.position[0], 0, lamp.position[2]), 0, 2, 0, 0);
    EXPECT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(once.GetLight(1), nullptr);

    // A prioritised light of 0.01 beats an ordinary 9; a zone weight of 0.0000005 is never
    // selected, prioritised or not.
    CLightObject faint;
    MakeSun(faint.GetLightSource(), 0.01f, LIGHT_ON | LIGHT_PRIORITIZED);
    faint.GetLightSource().UpdateInGrid();
    CLightSource strong;
    MakeSun(strong, 9.0f);
    strong.UpdateInGrid();
    CLightObject zoned;
    MakeSun(zoned.GetLightSource(), 100.0f, LIGHT_ON | LIGHT_PRIORITIZED);
    zoned.SetZoneWeight(0.0000005f);
    zoned.GetLightSource().UpdateInGrid();
    CLightSelection selection;
    selection.SelectLightsInCells(CVector3(5000, 0, 5000), 0, -1, 0, -1);
    ASSERT_EQ(gCurrentLightSet.count, 2) << "the whole-map cell alone";
    EXPECT_EQ(gCurrentLightSet.lights[0], &faint.GetLightSource());
    EXPECT_NEAR(selection.GetWeight(0), 10.0f, 1e-4f);
    EXPECT_EQ(gCurrentLightSet.lights[1], &strong);
    faint.GetLightSource().RemoveFromGrid();
    zoned.GetLightSource().RemoveFromGrid();
}

TEST_F(GridFixture, EachOperationOffersItsOwnCandidates)
{
    CLightSource plain, character, dynamic, off;
    MakeSun(plain, 1.0f);
    MakeSun(character, 2.0f, LIGHT_ON | LIGHT_AFFECTS_CHARACTERS);
    MakeSun(dynamic, 3.0f, LIGHT_ON | LIGHT_DYNAMIC);
    MakeSun(off, 4.0f, LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS);
    for (CLightSource* light : {&plain, &character, &dynamic, &off})
        light->UpdateInGrid();
    CLightSelection all;
    all.SelectLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    EXPECT_EQ(gCurrentLightSet.count, 3) << "every switched-on light";
    CLightSelection characters;
    characters.SelectCharacterLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(gCurrentLightSet.lights[0], &character);
    CLightSelection dynamics;
    dynamics.SelectDynamicLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(gCurrentLightSet.lights[0], &dynamic);
    CLightSelection sector;
    sector.SelectLightsForSector(*Terrain().FindGridCell(1, 1));
    EXPECT_EQ(gCurrentLightSet.count, 3);

    // Lists take switched-off lights too.
    character.next = &off;
    off.next = &dynamic;
    CLightSelection fromList;
    fromList.SelectCharacterLightsFromList(CVector3(0, 0, 0), &character);
    ASSERT_EQ(gCurrentLightSet.count, 2);
    EXPECT_EQ(gCurrentLightSet.lights[0], &off);
    CLightSelection dynamicList;
    dynamicList.SelectDynamicLightsFromList(CVector3(0, 0, 0), &character);
    EXPECT_EQ(gCurrentLightSet.count, 2);
    character.next = off.next = nullptr;

    // An empty grid gives the ambient alone.
    for (CLightSource* light : {&plain, &character, &dynamic, &off})
        light->RemoveFromGrid();
    CLightSelection empty;
    empty.SetAmbient(CVector3(0.5f, 0.5f, 0.5f));
    empty.SelectLightsInCells(CVector3(0, 0, 0), 0, 2, 0, 2);
    EXPECT_EQ(gCurrentLightSet.count, 0);
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[0], 0.5f);
}

TEST(LightSetTest, ColoursMultipliersAndCopies)
{
    CLightSource a, b;
    a.SetColor(0.5f, 0.25f, 1.0f, 2.0f);
    CLightSet set;
    for (int32_t i = 0; i < 5; ++i)
        set.AddLight(i == 1 ? &b : &a, i == 0 ? 0.5f : 1.0f);
    EXPECT_EQ(set.count, 4) << "a fifth light is ignored";
    set.lightMultiplier = 2.0f;
    set.ambientMultiplier = 0.5f;
    set.SetAmbient(0.2f, 0.4f, 0.6f, 1.0f);
    const Vector colour = set.GetLightColor(0);
    EXPECT_FLOAT_EQ(colour.x, 0.5f);
    EXPECT_FLOAT_EQ(colour.w, 2.0f);
    const Vector none = set.GetLightColor(4);
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
    EXPECT_FLOAT_EQ(set.GetAmbientColor().y, 0.2f);
    EXPECT_FLOAT_EQ(set.GetAmbientColor().w, 0.5f);

    CLightSet own;
    own.ambientMultiplier = 3.0f;
    own = set;
    EXPECT_EQ(own.count, 4);
    EXPECT_FLOAT_EQ(own.ambientMultiplier, 3.0f) << "the owner's multipliers stay";
    EXPECT_FLOAT_EQ(own.ambient[1], 0.4f);
    own.Clear();
    EXPECT_EQ(own.count, 0);
    EXPECT_EQ(own.lights[0], nullptr);
}

TEST(LightSelectionListTest, DominantLightAndShadowPosition)
{
    // Without specular lights: zeros with w 1.
    CLightSource plain;
    CLightSelection::ComputeDominantLight(CVector3(1, 2, 3), &plain, 1.0f);
    const DominantLight& d = gCurrentLightSet.dominant;
    EXPECT_EQ(std::vector<float>(d.position, d.position + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(d.color, d.color + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(d.attenuation, d.attenuation + 3), (std::vector<float>{0, 0, 0}));

    // A specular light standing on the point: the mean position has no distance, the
    // quadratic term is 0 and nothing becomes NaN.
    CLightSource lamp;
    lamp.flags = LIGHT_ON | LIGHT_SPECULAR;
    lamp.lightModel = LIGHT_MODEL_OPENGL;
    lamp.SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    lamp.position[0] = 1.0f;
    lamp.position[1] = 2.0f;
    lamp.position[2] = 3.0f;
    CLightSelection::ComputeDominantLight(CVector3(1, 2, 3), &lamp, 1.0f);
    EXPECT_FLOAT_EQ(d.position[0], 1.0f);
    EXPECT_FLOAT_EQ(d.color[0], 0.5f);
    EXPECT_FLOAT_EQ(d.attenuation[2], 0.0f);
    EXPECT_FALSE(std::isnan(d.attenuation[2]));

    // A directional specular light stands at P + D x its position vector.
    CLightSource sun;
    MakeSun(sun, 0.25f, LIGHT_ON | LIGHT_SPECULAR);
    CLightSelection::ComputeDominantLight(CVector3(0, 0, 0), &sun, 2.0f);
    EXPECT_FLOAT_EQ(d.position[1], 2.0f);
    EXPECT_NEAR(d.attenuation[2], (1.0f / 0.25f - 1.0f) / 4.0f, 1e-6f);

    // No shadow casters: straight up, 50 units.
    const CVector3 up = CLightSelection::ComputeShadowLightPosition(CVector3(4, 5, 6), &plain, 0.0f);
    EXPECT_FLOAT_EQ(up.x, 4.0f);
    EXPECT_FLOAT_EQ(up.y, 55.0f);
    EXPECT_FLOAT_EQ(up.z, 6.0f);
    // One caster 10 above the threshold at full strength: its own position, raised to the
    // shadow length factor times its horizontal distance.
    CLightSource caster;
    caster.flags = LIGHT_ON | LIGHT_CASTS_DYNAMIC_SHADOWS;
    caster.lightModel = LIGHT_MODEL_OPENGL;
    caster.position[0] = 100.0f;
    caster.position[1] = 10.0f;
    const CVector3 raised = CLightSelection::ComputeShadowLightPosition(CVector3(0, 0, 0), &caster, 0.0f);
    EXPECT_FLOAT_EQ(raised.x, 100.0f);
    EXPECT_FLOAT_EQ(raised.y, 70.0f);
    gCurrentLightSet = CLightSet();
}

TEST(LightSelectionListTest, SelectionsAreCountedForTheFrameStatistics)
{
    std::array<CLightSource, 6> lights;
    for (size_t i = 0; i + 1 < lights.size(); ++i)
    {
        MakeSun(lights[i], float(i + 1), LIGHT_ON | LIGHT_DYNAMIC);
        lights[i].next = &lights[i + 1];
    }
    MakeSun(lights.back(), 1.0f, LIGHT_ON | LIGHT_DYNAMIC);
    gFrameTextureStats.BeginFrame();
    CLightSelection crowded;
    crowded.SelectDynamicLightsFromList(CVector3(0, 0, 0), &lights[0]);
    CLightSelection single;
    single.SelectDynamicLightsFromList(CVector3(0, 0, 0), &lights.back());
    CLightSelection empty;
    empty.SelectDynamicLightsFromList(CVector3(0, 0, 0), nullptr);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_LIT_OBJECTS), 3);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_SELECTED_LIGHTS), 4 + 1 + 0);
    gCurrentLightSet = CLightSet();
}
} // namespace light_selection_test
