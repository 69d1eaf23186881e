// CLightSource: ranges and attenuation with and without the corrected range, the spot cone,
// the stored record "li_1" (and damaged chunks), the light grid and the device-light rule
// on the recording device.
#include "scene/LightSource.h"

#include "../render/RecordingEngineCore.h"
#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/RenderingFeel.h"
#include "mesh/LightSet.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/WorldKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace light_source_test
{
// The Rendering settings for the length of a test; null leaves the group missing.
class RenderingScope
{
public:
    // The current pointer is saved before it is replaced. With present false m_feel stays empty,
    // so the global becomes null, which is the missing group.
    explicit RenderingScope(bool present, int32_t corrected = 1, float endFalloff = 5.0f)
        : m_saved(gEngineGlobals.RenderingFeel)
    {
        if (present)
        {
            m_feel = std::make_unique<CRenderingFeel>();
            m_feel->Corrected_light_range = corrected;
            m_feel->Corrected_light_endFalloff_inv_min_atten = endFalloff;
            m_feel->Corrected_light_range_inv_min_atten = 25.0f;
        }
        gEngineGlobals.RenderingFeel = m_feel.get();
    }
    // The global goes back before m_feel is destroyed, so it never points at a deleted group.
    // Scopes may nest, as locals end in reverse order and each restores what it found.
    ~RenderingScope() { gEngineGlobals.RenderingFeel = m_saved; }

private:
    CRenderingFeel* m_saved;
    std::unique_ptr<CRenderingFeel> m_feel;
};

TEST(LightSourceTest, RangesGiveTheAttenuationAndTheEffectiveRange)
{
    struct Case
    {
        const char* what;
        bool settings;
        int32_t corrected;
        float first, second;
        float nearRange, farRange, c, q, effective;
    };
    // The effective range is the distance r where c + q * r * r reaches 25. Off: 0.75 + 0.003125 *
    // 7760 = 25, and the root of 7760 is 88.0909. On: q is the end falloff over the far range
    // squared, 5 / 400 = 0.0125, and 25 / 0.0125 = 2000. In the last row the 0 becomes 1 and the
    // pair is put in order, near 1 and far 3, with r the root of 25 / 2.
    const Case cases[] = {
        {"off", true, 0, 5.0f, 20.0f, 5.0f, 20.0f, 0.75f, 0.003125f, 88.0909f},
        {"missing group acts as off", false, 0, 5.0f, 20.0f, 5.0f, 20.0f, 0.75f, 0.003125f, 88.0909f},
        {"on", true, 1, 5.0f, 20.0f, 5.0f, 20.0f, 0.0f, 0.0125f, std::sqrt(2000.0f)},
        {"second 0 becomes 1", true, 0, 3.0f, 0.0f, 1.0f, 3.0f, 0.0f, 2.0f, 3.5355339f},
    };
    for (const Case& c : cases)
    {
        RenderingScope rendering(c.settings, c.corrected);
        CLightSource light;
        light.SetRange(c.first, c.second);
        EXPECT_FLOAT_EQ(light.nearRange, c.nearRange) << c.what;
        EXPECT_FLOAT_EQ(light.farRange, c.farRange) << c.what;
        EXPECT_NEAR(light.constantAttenuation, c.c, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(light.linearAttenuation, 0.0f) << c.what;
        EXPECT_NEAR(light.quadraticAttenuation, c.q, 1e-7f) << c.what;
        EXPECT_NEAR(light.effectiveRange, c.effective, 1e-3f) << c.what;
    }
    {
        RenderingScope rendering(true, 0);
        CLightSource light;
        light.SetRange(5.0f, 20.0f);
        light.lightModel = LIGHT_MODEL_OPENGL;
        // GetAttenuation takes the squared distance, so 400 means 20: 1 / (0.75 + 0.003125 * 400)
        // = 1 / 2.
        EXPECT_NEAR(light.GetAttenuation(400.0f), 0.5f, 1e-6f) << "half the strength at the far range";
    }
    {
        // No end falloff: nothing falls off, the range is infinite and a dynamic light is
        // listed over the whole grid (the cell rectangle saturates).
        RenderingScope rendering(true, 1, 0.0f);
        // Saved before the local manager exists and put back after it is destroyed, so later tests
        // find the global as it was.
        CObjectManager* saved = gObjectManager;
        {
            CObjectManager manager;
            CLightSource light;
            light.flags |= LIGHT_DYNAMIC;
            light.SetRange(5.0f, 20.0f);
            // With an end falloff of 0 both c and q are 0, so the sum never reaches 25 at any
            // distance.
            EXPECT_TRUE(std::isinf(light.effectiveRange));
            EXPECT_TRUE(std::isinf(light.GetRange()));
            light.UpdateInGrid();
            // First and last cell on each of the two axes, so 0 to 63 twice is the whole grid.
            EXPECT_EQ(std::vector<int32_t>(light.gridRange, light.gridRange + 4),
                      (std::vector<int32_t>{0, 63, 0, 63}));
        }
        gObjectManager = saved;
    }
}

TEST(LightSourceTest, AttenuationByModelAndTheCorrectedRangeStaysFinite)
{
    RenderingScope off(true, 0);
    CLightSource linear;
    linear.SetRange(5.0f, 20.0f);
    struct Case
    {
        float distance;
        float expected;
    };
    // Without a chosen model the light fades in a straight line from the near to the far range: at
    // 12.5 it is (20 - 12.5) / (20 - 5) = 0.5. Nearer than 5 it stays at 1, beyond 20 it stays at
    // 0.
    for (const Case& c : {Case{4.0f, 1.0f}, Case{12.5f, 0.5f}, Case{20.0f, 0.0f}, Case{30.0f, 0.0f}})
        EXPECT_FLOAT_EQ(linear.GetAttenuation(c.distance * c.distance), c.expected) << c.distance;

    // Model 1 at a distance where 1 / (c + q s) = 0.01 rides the floor curve.
    CLightSource model;
    // The terms are set by hand instead of through SetRange, so the sum is simply the squared
    // distance: 100 gives 0.01, which the floor lifts to 0.05, and 0.25 gives 4, which is cut to
    // 1.
    model.lightModel = LIGHT_MODEL_OPENGL;
    model.constantAttenuation = 0.0f;
    model.quadraticAttenuation = 1.0f;
    EXPECT_NEAR(model.GetAttenuation(100.0f), 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(model.GetAttenuation(0.25f), 1.0f) << "never above 1";
    EXPECT_NEAR(model.GetModelAttenuation(100.0f), 0.05f, 1e-6f);

    CLightSource sun;
    // A fourth position component of 0 makes the light directional, and distance no longer weakens
    // it.
    sun.position[3] = 0.0f;
    EXPECT_FLOAT_EQ(sun.GetAttenuation(1e12f), 1.0f);

    // Corrected range at the light itself: c is 0, the sum is floored, the result finite.
    RenderingScope on(true, 1);
    CLightSource lamp;
    // SetRange has to run while the corrected settings are in place, since it works out c and q
    // from them: c = 0 and q = 0.0125, so at the far range the sum is 0.0125 * 400 = 5.
    lamp.SetRange(5.0f, 20.0f);
    const float atLight = lamp.GetAttenuation(0.0f);
    EXPECT_TRUE(std::isfinite(atLight));
    // The sum is floored at 1e-6, hence 1e6; the cut to 1 seen on the model above does not apply
    // here.
    EXPECT_FLOAT_EQ(atLight, 1e6f);
    EXPECT_NEAR(lamp.GetAttenuation(400.0f), 0.2f, 1e-6f) << "1 / 5 at the far range";

    // Intensity: the strongest of red, green and blue, not the intensity component.
    lamp.SetColor(0.2f, 0.9f, 0.4f, 7.0f);
    // Green, 0.9, is the strongest, and the fourth value 7 must not count: 0.9 * 0.2 = 0.18.
    EXPECT_NEAR(lamp.GetIntensityAt(400.0f), 0.9f * 0.2f, 1e-6f);
}

TEST(LightSourceTest, SpotConesAreKeptInRange)
{
    struct Case
    {
        float cutoff;
        float stored;
    };
    // A cutoff above 90 is cut to 90, except exactly 180, which is kept as it is; below 0 it
    // becomes 0.
    for (const Case& c : {Case{120.0f, 90.0f}, Case{180.0f, 180.0f}, Case{-3.0f, 0.0f}, Case{45.0f, 45.0f}})
    {
        CLightSource light;
        light.SetSpot(c.cutoff, 5.0f);
        EXPECT_FLOAT_EQ(light.spotCutoff, c.stored) << c.cutoff;
        EXPECT_FLOAT_EQ(light.spotExponent, 5.0f);
    }
}

TEST(LightSourceTest, RecordRoundTripsByteForByteAndDamagedChunksAreSkipped)
{
    CLightSource light;
    light.SetRange(5.0f, 20.0f);
    light.SetSpot(30.0f, 12.0f);
    light.SetColor(0.25f, 0.5f, 0.75f, 2.0f);
    light.position[0] = 100.0f;
    light.direction[1] = -1.0f;
    light.lightModel = 1;
    light.flags = LIGHT_ON | LIGHT_DYNAMIC | LIGHT_SPECULAR;
    std::vector<uint8_t> first;
    ChunkSaver file;
    // Mode 0 writes into the vector and mode 1 reads from it; SerializeWith serves both
    // directions, following the mode of the open file.
    ASSERT_TRUE(file.OpenMemory(0, first));
    light.SerializeWith(file);
    ASSERT_TRUE(file.Close());
    // The 8 bytes in front are the tag "li_1" and the record size in little-endian order. The
    // record has 89 bytes, the flags being its last one at offset 88.
    ASSERT_EQ(first.size(), size_t(8 + CLightSource::kRecordSize));
    EXPECT_EQ(std::memcmp(first.data(), "li_1", 4), 0);
    EXPECT_EQ(GetLeI32(first.data() + 4), 89);
    EXPECT_FLOAT_EQ(GetLeFloat(first.data() + 8 + 24), 12.0f) << "exponent at 24";
    EXPECT_FLOAT_EQ(GetLeFloat(first.data() + 8 + 52), 100.0f) << "position at 52";
    EXPECT_EQ(first[8 + 88], LIGHT_ON | LIGHT_DYNAMIC | LIGHT_SPECULAR);

    CLightSource copy;
    ASSERT_TRUE(file.OpenMemory(1, first));
    copy.SerializeWith(file);
    file.Close();
    std::vector<uint8_t> second;
    ASSERT_TRUE(file.OpenMemory(0, second));
    copy.SerializeWith(file);
    ASSERT_TRUE(file.Close());
    // Comparing the bytes of both writes covers every stored field without naming each one.
    EXPECT_EQ(first, second);

    // A record of another size leaves the light as it was.
    std::vector<uint8_t> damaged(first.begin(), first.end() - 1);
    // The size field is lowered along with the cut byte, so the chunk is consistent in itself and
    // only differs from the 89 bytes a light expects.
    PutLe32(damaged.data() + 4, 88);
    CLightSource kept;
    // A value no default or record here supplies, so finding it afterwards shows that nothing was
    // read over it.
    kept.farRange = 33.0f;
    ASSERT_TRUE(file.OpenMemory(1, damaged));
    kept.SerializeWith(file);
    file.Close();
    EXPECT_FLOAT_EQ(kept.farRange, 33.0f);
    EXPECT_EQ(kept.flags, LIGHT_ON);
}

TEST(LightSourceTest, TheGridListsLightsWhereTheirRangeReachesAndDestructionLeavesIt)
{
    RenderingScope off(true, 0);
    CObjectManager* saved = gObjectManager;
    {
        CObjectManager manager;
        CTerrain& terrain = SceneTerrain(manager);
        const float tile = gTerrainTileSize;
        // The cells are made up front because the FindGridCell results below are used without a
        // null check.
        terrain.GetGridCell(0, 0, true);
        terrain.GetGridCell(3, 3, true);
        {
            CLightSource lamp;
            // Half a tile on both axes is the middle of cell 0, 0; 3.5 tiles further down is the
            // middle of cell 3, 3.
            lamp.position[0] = lamp.position[2] = 0.5f * tile;
            lamp.SetRange(1.0f, 0.25f * tile);
            lamp.UpdateInGrid();
            EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.Find(&lamp), 0);
            lamp.position[0] = lamp.position[2] = 3.5f * tile;
            // Writing the position does not list the light anew. UpdateInGrid has to follow each
            // move; it takes the light out of the cells it left and enters it in the new ones.
            lamp.UpdateInGrid();
            EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.GetCount(), 0);
            EXPECT_EQ(terrain.FindGridCell(3, 3)->lights.Find(&lamp), 0);

            CLightSource sun;
            sun.SetTravelDirection(0.0f, -1.0f, 0.0f);
            sun.UpdateInGrid();
            // A directional light has no place on the map, so it is listed in the one cell that
            // stands for all of it.
            EXPECT_EQ(terrain.GetWholeMapCell().lights.Find(&sun), 0);
        }
        // Both lights ended with the inner block while the manager and its terrain still stand, so
        // the empty lists show that the destructor removes a light from the grid.
        EXPECT_EQ(terrain.FindGridCell(3, 3)->lights.GetCount(), 0);
        EXPECT_EQ(terrain.GetWholeMapCell().lights.GetCount(), 0);
    }
    gObjectManager = saved;
    // Without an object manager the grid is left alone.
    CLightSource alone;
    alone.UpdateInGrid();
    // A first entry of -1 marks a light that is listed nowhere.
    EXPECT_EQ(alone.gridRange[0], -1);
}

TEST(LightSourceTest, WithoutGridHooksALightIsListedNowhere)
{
    RenderingScope off(true, 0);
    CObjectManager* saved = gObjectManager;
    {
        CObjectManager manager;
        CTerrain& terrain = SceneTerrain(manager);
        terrain.GetGridCell(0, 0, true);
        // The hooks are shared by all lights, not held per light, so emptying them would reach
        // into later tests if they were not registered again below.
        CLightSource::SetGridHooks({});
        CLightSource lamp;
        lamp.position[0] = lamp.position[2] = 0.5f * gTerrainTileSize;
        lamp.SetRange(1.0f, 0.25f * gTerrainTileSize);
        lamp.UpdateInGrid();
        // EXPECT and not ASSERT: a failure here must not leave the test before the hooks are
        // restored.
        EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.GetCount(), 0);
        EXPECT_EQ(lamp.gridRange[0], -1);
        // The world's registration hands the grid back.
        RegisterWorldKinds();
        lamp.UpdateInGrid();
        EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.Find(&lamp), 0);
        lamp.RemoveFromGrid();
        EXPECT_EQ(terrain.FindGridCell(0, 0)->lights.GetCount(), 0);
    }
    gObjectManager = saved;
}

TEST(LightSourceTest, ARecordWithoutOwnerWeighsOneAndKeepsNoZoneWeight)
{
    CLightSource light;
    light.SetZoneWeight(0.25f);
    // Clearing undoes the 0.25 just set, and a light without an owner then weighs 1.
    light.ClearZoneWeight();
    EXPECT_EQ(light.GetZoneWeight(), 1.0f);
    EXPECT_EQ(light.ResetZoneWeight(), nullptr);
    light.color[0] = 2.0f;
    // The expected value uses the light's own attenuation, so the check holds whatever the
    // Rendering settings are and only a weight other than 1 would break it.
    EXPECT_FLOAT_EQ(light.GetIntensityAt(0.0f), 2.0f * light.GetAttenuation(0.0f));
}

TEST(LightSourceTest, DeviceLightsFollowTheSpotPointAndDirectionalRule)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    CLightSource spot;
    // Even at a cutoff of 180 this light reaches the device as a spot, with both cone angles at
    // pi; the next one, which never calls SetSpot, goes as a point light.
    spot.SetSpot(180.0f, 32.0f);
    spot.position[0] = 1.0f;
    spot.direction[2] = 1.0f;
    CLightSource point;
    point.position[1] = 2.0f;
    CLightSource sun;
    sun.position[0] = 3.0f;
    sun.position[1] = 4.0f;
    // For a directional light the position holds the way towards it, so the device gets it negated
    // and not normalised, (-3 -4 -0), and a position of zero.
    sun.position[3] = 0.0f;
    CLightSet set;
    set.AddLight(&spot, 1.0f);
    set.AddLight(&point, 0.5f);
    set.AddLight(&sun, 1.0f);
    // Diffuse is colour times the light's weight times this multiplier: 1 * 1 * 2 = 2 for the spot
    // and the sun, 1 * 0.5 * 2 = 1 for the point light.
    set.lightMultiplier = 2.0f;
    // Drops the calls recorded so far, so that the lists below hold only what the light set sends.
    core.ClearCalls();
    set.ApplyToDevice();
    // Recorded as index, type (1 point, 2 spot, 3 directional), diffuse, specular, ambient,
    // position, direction, range, falloff, attenuation 0-2, theta, phi.
    const std::vector<std::string> expected = {
        "SetLight(0, 2, [2 2 2 2], [0 0 0 0], [0 0 0 0], (1 0 0), (0 0 1), 1e+06, 0.75, 1, 0, 0, 3.14159, "
        "3.14159)",
        "SetLight(1, 1, [1 1 1 1], [0 0 0 0], [0 0 0 0], (0 2 0), (0 0 1), 1e+06, 0, 1, 0, 0, 0, 0)",
        "SetLight(2, 3, [2 2 2 2], [0 0 0 0], [0 0 0 0], (0 0 0), (-3 -4 -0), 1e+06, 0, 1, 0, 0, 0, 0)"};
    EXPECT_EQ(core.CallsStartingWith("SetLight"), expected);
    const std::vector<std::string> enabled = core.CallsStartingWith("LightEnable");
    EXPECT_EQ(enabled.size(), 3u) << "only lights 0..count-1";
    set.DisableDeviceLights();
    // The record was not cleared in between, so the 6 are the three calls from applying and three
    // more from disabling.
    EXPECT_EQ(core.CallsStartingWith("LightEnable").size(), 6u);
}
} // namespace light_source_test
