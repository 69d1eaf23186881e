// Light objects: falloff scaling, fades and the colour animation, what the variables give
// the light source and the editor, the start and stop of play, the chunks "lo_1", "li_1",
// "angl" and "spot" byte for byte, and the placement and boxes of the kinds.
#include "effects/LightObject.h"
#include "LightGridFixture.h"

#include "core/ByteOrder.h"
#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "effects/SpotLightObject.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "schemas/PropertySchemas.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace light_object_test
{
// Scaling a point light moves its falloff; the value not just moved gives way.
TEST(LightObjectTest, ScaleSetsTheFalloffAndTheRangeFollows)
{
    struct Case
    {
        float start;
        float expectedStart, expectedEnd;
    };
    for (const Case& c : {Case{5.0f, 30.0f, 31.5f}, Case{40.0f, 19.0f, 20.0f}})
    {
        CLightObject light;
        light.Start_falloff = c.start;
        light.SetScale(CVector3(30.0f, 20.0f, 1.0f));
        EXPECT_FLOAT_EQ(light.Start_falloff, c.expectedStart) << c.start;
        EXPECT_FLOAT_EQ(light.End_falloff, c.expectedEnd) << c.start;
        EXPECT_FLOAT_EQ(light.GetLightSource().farRange, c.expectedEnd) << c.start;
        CVector3 scale;
        light.GetScale(scale);
        EXPECT_FLOAT_EQ(scale.y, c.expectedEnd);
    }
}

// A timed fade advances with the animation update and switches a light faded to 0 off;
// a fade of no time switches it off at once.
TEST(LightObjectTest, FadesAdvanceAndEndSwitchedOff)
{
    CLightObject light;
    light.Enable(true);
    light.Fade(0.0f, 0.0f);
    EXPECT_FALSE(light.IsEnabled());
    EXPECT_FLOAT_EQ(light.GetLightSource().color[0], 0.0f);

    CLightObject fading;
    fading.Enable(true);
    fading.Fade(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(fading.GetFadeStart(), 1.0f);
    fading.UpdateAnimation(CGameTime(fading.GetFadeStartTime().tonumber() + 1.0));
    EXPECT_NEAR(fading.GetIntensity(), 0.5f, 1e-5f);
    EXPECT_TRUE(fading.IsEnabled());
    fading.UpdateAnimation(CGameTime(fading.GetFadeStartTime().tonumber() + 2.5));
    EXPECT_FLOAT_EQ(fading.GetIntensity(), 0.0f);
    EXPECT_FALSE(fading.IsEnabled());
    EXPECT_FLOAT_EQ(fading.GetFadeDuration(), 0.0f);
}

// SetAnimationMode(1) with cycle 1 and offset 0.25 is a quarter into the sine: s = 0.5.
TEST(LightObjectTest, SineStartsAtItsOffsetAndSquareFollowsTheGameTime)
{
    CLightObject light;
    light.Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    light.Light_secondary_color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    light.Light_animation_cycle_time = 1.0f;
    light.Light_animation_time_offset = 0.25f;
    light.EnableAnimation(true);
    light.Light_animation_mode = 1;
    const CGameTime now(50.0);
    light.RestartAnimationClocks(now);
    light.UpdateAnimation(now);
    EXPECT_NEAR(light.GetCurrentColor().x, 0.5f, 1e-4f);

    light.Light_animation_mode = 3;
    light.Light_animation_cycle_time = 2.0f;
    light.Light_animation_square_fill = 0.5f;
    light.RestartAnimationClocks(CGameTime(7.3));
    light.UpdateAnimation(CGameTime(10.5));
    EXPECT_FLOAT_EQ(light.GetCurrentColor().x, 1.0f) << "10.5 mod 2 is below 1";
    light.UpdateAnimation(CGameTime(11.5));
    EXPECT_FLOAT_EQ(light.GetCurrentColor().x, 0.0f);

    // A cycle of no length shows the base colour instead of dividing by zero.
    light.Light_animation_mode = 1;
    light.Light_animation_cycle_time = 0.0f;
    light.UpdateAnimation(CGameTime(12.0));
    EXPECT_FLOAT_EQ(light.GetCurrentColor().x, 1.0f);
}
} // namespace light_object_test

namespace light_object_test
{
// A spot light takes z as its spread and keeps its cone in range; it reads its two
// variables from "Spotlight_properties".
TEST(LightObjectTest, SpotLightsScaleTheirCone)
{
    BuildPropertySchemas();
    CSpotLightObject spot;
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotCutoff, 15.0f);
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotExponent, 10.0f);
    spot.SetScale(CVector3(10.0f, 40.0f, 120.0f));
    EXPECT_FLOAT_EQ(spot.Spread_angle, 120.0f);
    EXPECT_FLOAT_EQ(spot.GetLightSource().spotCutoff, 90.0f);
    CVector3 scale;
    spot.GetScale(scale);
    EXPECT_FLOAT_EQ(scale.z, 120.0f);
    const CPropertyList* list = spot.GetPropertyList();
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        found = found || std::string(d->GetName()) == "Spot_exponent";
    EXPECT_TRUE(found);
}
} // namespace light_object_test

namespace light_object_test
{
bool SameColour(const Vector& a, const Vector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The bytes a light writes through a chunk file in memory.
std::vector<uint8_t> Write(CLightObject& light)
{
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    EXPECT_TRUE(file.OpenMemory(0, bytes));
    light.SerializeWith(file);
    EXPECT_TRUE(file.Close());
    return bytes;
}

void Read(CLightObject& light, std::vector<uint8_t> bytes)
{
    ChunkSaver file;
    ASSERT_TRUE(file.OpenMemory(1, bytes));
    light.SerializeWith(file);
    file.Close();
}

// A point light with every kind of field away from its default, a running fade and
// clocks started at 12.5 s.
void Dress(CPointLightObject& light)
{
    light.Dynamic_light = 1;
    light.Light_mode = LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE;
    light.Color = Vector(0.25f, 0.5f, 0.75f, 2.0f);
    light.Soft_shadow_range_samples = 5;
    light.Light_model_mode = LIGHT_MODEL_OPENGL;
    light.SetScale(CVector3(7.0f, 21.0f, 1.0f));
    light.Light_animation_mode = LIGHT_ANIMATION_SQUARE;
    light.Light_animation_time_offset = 0.5f;
    light.Light_animation_sync_id = 3;
    light.Light_secondary_color = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    light.Flare_size = 3.0f;
    std::strcpy(light.Flare_texture_file, "flare.tga");
    light.Flare_animation_mode = LIGHT_ANIMATION_SYSTEM_2;
    light.Flare_animation_time_offset = 0.25f;
    light.Flare_secondary_color = Vector(0.9f, 0.8f, 0.7f, 0.6f);
    light.UpdateProperties();
    light.RestartAnimationClocks(CGameTime(12.5));
    light.EnableAnimation(false);
    const CGameTime savedFrame = gFrameClock.CurrentFrameTime;
    gFrameClock.CurrentFrameTime = CGameTime(30.0);
    light.Fade(2.0f, 0.25f);
    gFrameClock.CurrentFrameTime = savedFrame;
}

// "lo_1" holds 360 bytes at the offsets the savegames use; "li_1" follows; reading what was
// written and writing it again gives the same bytes.
TEST(LightObjectRecordTest, TheRecordRoundTripsByteForByte)
{
    CPointLightObject light;
    Dress(light);
    const std::vector<uint8_t> first = Write(light);
    ASSERT_EQ(first.size(), size_t(8 + CLightObject::kRecordSize + 8 + CLightSource::kRecordSize));
    EXPECT_EQ(std::memcmp(first.data(), "lo_1", 4), 0);
    EXPECT_EQ(GetLeI32(first.data() + 4), 360);
    const uint8_t* r = first.data() + 8;
    EXPECT_EQ(GetLeI32(r + 4), 1) << "Dynamic_light";
    EXPECT_EQ(GetLeI32(r + 16), 1) << "Affects_lightmaps";
    EXPECT_EQ(GetLeI32(r + 24), LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE) << "Light_mode";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 36), 0.5f) << "Color";
    EXPECT_EQ(GetLeI32(r + 64), 5) << "Soft_shadow_range_samples";
    EXPECT_EQ(GetLeI32(r + 72), LIGHT_MODEL_OPENGL);
    EXPECT_FLOAT_EQ(GetLeFloat(r + 76), 7.0f) << "Start_falloff";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 80), 21.0f) << "End_falloff";
    EXPECT_EQ(GetLeI32(r + 84), LIGHT_ANIMATION_SQUARE);
    EXPECT_EQ(GetLeI32(r + 108), 3) << "sync id";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 124), 0.4f) << "Light_secondary_color";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 144), 3.0f) << "Flare_size";
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 152), "flare.tga");
    EXPECT_TRUE(std::all_of(r + 152 + 9, r + 212, [](uint8_t b) { return b == 0; })) << "zero-padded";
    EXPECT_EQ(GetLeI32(r + 212), LIGHT_ANIMATION_SYSTEM_2);
    EXPECT_FLOAT_EQ(GetLeFloat(r + 248), 0.6f) << "Flare_secondary_color";
    EXPECT_EQ(r[252], 0) << "animation disabled";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 280), 0.25f) << "current light colour";
    EXPECT_EQ(int64_t(GetLe64(r + 300)), CGameTime(12.0).GetTicks()) << "light cycle start";
    EXPECT_EQ(int64_t(GetLe64(r + 316)), CGameTime(12.25).GetTicks()) << "flare cycle start";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 332), 1.0f) << "fade from";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 336), 0.25f) << "fade to";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 340), 1.0f) << "fade factor";
    EXPECT_EQ(int64_t(GetLe64(r + 348)), CGameTime(30.0).GetTicks()) << "fade start";
    EXPECT_FLOAT_EQ(GetLeFloat(r + 356), 2.0f) << "fade duration";
    for (int32_t nothing : {0, 256, 260, 296, 344})
        EXPECT_EQ(GetLe32(r + nothing), 0u) << nothing;
    EXPECT_EQ(std::memcmp(first.data() + 8 + 360, "li_1", 4), 0);

    CPointLightObject copy;
    Read(copy, first);
    EXPECT_EQ(copy.Light_mode, LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE);
    EXPECT_STREQ(copy.Flare_texture_file, "flare.tga");
    EXPECT_FALSE(copy.IsAnimationEnabled());
    EXPECT_FLOAT_EQ(copy.GetFadeDuration(), 2.0f);
    EXPECT_DOUBLE_EQ(copy.GetFadeStartTime().tonumber(), 30.0);
    EXPECT_FLOAT_EQ(copy.GetLightSource().farRange, 21.0f);
    EXPECT_EQ(Write(copy), first);
}

// The spot light adds its spread and exponent as chunks of their own, after "li_1".
TEST(LightObjectRecordTest, SpotLightsAddTheirConeChunks)
{
    CSpotLightObject spot;
    spot.Spread_angle = 33.0f;
    spot.Spot_exponent = 4.0f;
    const std::vector<uint8_t> bytes = Write(spot);
    const size_t at = 8 + CLightObject::kRecordSize + 8 + CLightSource::kRecordSize;
    ASSERT_EQ(bytes.size(), at + 2 * (8 + 4));
    EXPECT_EQ(std::memcmp(bytes.data() + at, "angl", 4), 0);
    EXPECT_EQ(GetLeI32(bytes.data() + at + 4), 4);
    EXPECT_FLOAT_EQ(GetLeFloat(bytes.data() + at + 8), 33.0f);
    EXPECT_EQ(std::memcmp(bytes.data() + at + 12, "spot", 4), 0);
    EXPECT_FLOAT_EQ(GetLeFloat(bytes.data() + at + 20), 4.0f);

    CSpotLightObject copy;
    Read(copy, bytes);
    EXPECT_FLOAT_EQ(copy.Spread_angle, 33.0f);
    EXPECT_FLOAT_EQ(copy.Spot_exponent, 4.0f);
    EXPECT_EQ(Write(copy), bytes);
}

// A chunk of another size is skipped and the object keeps what it held; the chunks after
// it still load. A name that fills its room is ended when read.
TEST(LightObjectRecordTest, DamagedChunksAreSkippedAndNamesAreEnded)
{
    CPointLightObject source;
    Dress(source);
    const std::vector<uint8_t> good = Write(source);

    struct Case
    {
        const char* name;
        size_t chunkAt;
        int32_t storedSize;
    };
    const size_t li1 = 8 + CLightObject::kRecordSize;
    for (const Case& c : {Case{"lo_1", 0, 359}, Case{"li_1", li1, 90}})
    {
        // The chunk really holds one byte more or less, so the file around it stays sound.
        std::vector<uint8_t> damaged = good;
        const int32_t size = GetLeI32(damaged.data() + c.chunkAt + 4);
        const auto end = damaged.begin() + std::ptrdiff_t(c.chunkAt + 8 + size_t(size));
        if (c.storedSize < size)
            damaged.erase(end - 1);
        else
            damaged.insert(end, uint8_t{0});
        PutLe32(damaged.data() + c.chunkAt + 4, uint32_t(c.storedSize));
        CPointLightObject kept;
        kept.Light_mode = LIGHT_MODE_INSIDE_BOXES;
        kept.GetLightSource().farRange = 33.0f;
        Read(kept, damaged);
        if (c.chunkAt == 0)
        {
            EXPECT_EQ(kept.Light_mode, LIGHT_MODE_INSIDE_BOXES) << c.name;
            EXPECT_FLOAT_EQ(kept.GetLightSource().farRange, 21.0f) << c.name << ": li_1 still loads";
        }
        else
        {
            EXPECT_EQ(kept.Light_mode, LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE) << c.name;
            EXPECT_FLOAT_EQ(kept.GetLightSource().farRange, 33.0f) << c.name;
        }
    }

    std::vector<uint8_t> unended = good;
    std::memset(unended.data() + 8 + 152, 'x', CLightObject::kFlareTextureSize);
    CPointLightObject reader;
    Read(reader, unended);
    EXPECT_EQ(std::strlen(reader.Flare_texture_file), CLightObject::kFlareTextureSize - 1);
}

// Values beyond their lists act as the defaults: the Softimage model and no animation.
TEST(LightObjectRecordTest, EnumsBeyondTheirListsActAsDefaults)
{
    CPointLightObject light;
    light.Light_model_mode = 7;
    light.Light_animation_mode = 42;
    light.Color = Vector(0.5f, 0.5f, 0.5f, 1.0f);
    light.UpdateProperties();
    EXPECT_EQ(light.GetLightSource().lightModel, LIGHT_MODEL_SOFTIMAGE);
    light.UpdateAnimation(CGameTime(3.0));
    EXPECT_FLOAT_EQ(light.GetCurrentColor().x, 0.5f);
}

// The variables reach the light source: ranges through SetScale, colour, switches, model;
// the editor shows a dynamic light in blue and any other in red, and white when selected.
TEST(LightObjectTest, VariablesReachTheLightSourceAndTheEditorColour)
{
    CPointLightObject light;
    EXPECT_TRUE(SameColour(light.displayColor, CLightObject::kStaticEditorColor));
    light.Start_falloff = 12.0f;
    light.End_falloff = 40.0f;
    light.Color = Vector(0.2f, 0.4f, 0.6f, 1.0f);
    light.Dynamic_light = 1;
    light.Prioritize_light = 1;
    light.Light_model_mode = LIGHT_MODEL_OPENGL;
    light.Flare_color = Vector(0.3f, 0.3f, 0.3f, 0.3f);
    light.UpdateProperties();
    const CLightSource& source = light.GetLightSource();
    EXPECT_FLOAT_EQ(source.nearRange, 12.0f);
    EXPECT_FLOAT_EQ(source.farRange, 40.0f);
    EXPECT_FLOAT_EQ(source.color[2], 0.6f);
    EXPECT_EQ(source.flags & ~LIGHT_ON, LIGHT_DYNAMIC | LIGHT_SPECULAR | LIGHT_PRIORITIZED);
    EXPECT_EQ(source.lightModel, LIGHT_MODEL_OPENGL);
    EXPECT_FLOAT_EQ(light.GetCurrentFlareColor().x, 0.3f);
    EXPECT_TRUE(SameColour(light.displayColor, CLightObject::kDynamicEditorColor));

    light.Select(SELMODE_SELECT);
    EXPECT_TRUE(SameColour(light.displayColor, Vector(1.0f, 1.0f, 1.0f, 1.0f)));
    light.UpdateProperties();
    EXPECT_TRUE(SameColour(light.displayColor, Vector(1.0f, 1.0f, 1.0f, 1.0f)))
        << "a selected light stays white";
    light.Select(SELMODE_UNSELECT);
    EXPECT_TRUE(SameColour(light.displayColor, CLightObject::kDynamicEditorColor));
}

// Only lights something lights at run time are kept by the game; the rest serve the
// editor's lightmaps.
TEST(LightObjectTest, LightsWithoutRunTimeSwitchesAreEditorObjects)
{
    struct Case
    {
        int32_t CPointLightObject::*switchOn;
        bool editorOnly;
    };
    const Case cases[] = {{nullptr, true},
                          {&CPointLightObject::Dynamic_light, false},
                          {&CPointLightObject::Affects_characters, false},
                          {&CPointLightObject::Specular_source, false},
                          {&CPointLightObject::Casts_dynamic_shadows, false},
                          {&CPointLightObject::Prioritize_light, true},
                          {&CPointLightObject::Cast_shadows, true}};
    for (const Case& c : cases)
    {
        CPointLightObject light;
        if (c.switchOn)
            light.*c.switchOn = 1;
        EXPECT_EQ(light.IsEditorObject(), c.editorOnly);
        EXPECT_EQ(light.IsRuntimeLight(), !c.editorOnly);
    }
}

// A directional light at (5000, 300, 4000) shines from there towards the world's centre:
// its position vector is (1000, 300, 0, 0); turning and scaling it change nothing, and its
// box reaches the centre.
TEST(LightObjectTest, DirectionalLightsPointFromTheWorldCentre)
{
    CDirectionalLightObject sun;
    sun.SetPosition(5000.0f, 300.0f, 4000.0f);
    sun.UpdateLocation(1, 0);
    const float* p = sun.GetLightSource().position;
    EXPECT_FLOAT_EQ(p[0], 1000.0f);
    EXPECT_FLOAT_EQ(p[1], 300.0f);
    EXPECT_FLOAT_EQ(p[2], 0.0f);
    EXPECT_FLOAT_EQ(p[3], 0.0f);
    EXPECT_TRUE(sun.GetLightSource().IsDirectional());

    sun.SetRotation(CVector3(0.0f, 90.0f, 0.0f));
    EXPECT_FLOAT_EQ(sun.Rotation.y, 0.0f);
    sun.SetScale(CVector3(5.0f, 9.0f, 1.0f));
    EXPECT_FLOAT_EQ(sun.End_falloff, 1.0f);

    CBoundingBox box;
    sun.GetMyBoundingBox(box);
    EXPECT_TRUE(box.IsPointInside(CVector3(-1000.0f, -300.0f, 0.0f)));
    EXPECT_TRUE(box.IsPointInside(CVector3(1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(box.IsPointInside(CVector3(1.5f, 0.0f, 0.0f)));

    CVector3 top;
    sun.GetTopCenter(top);
    EXPECT_FLOAT_EQ(top.y, 301.0f);
}

// Point lights ignore turning; the boxes of point and spot lights follow their reach.
TEST(LightObjectTest, BoxesFollowTheReachOfEachKind)
{
    CPointLightObject point;
    point.SetRotation(CVector3(10.0f, 20.0f, 30.0f));
    EXPECT_FLOAT_EQ(point.Rotation.z, 0.0f);
    CBoundingBox box;
    point.GetMyBoundingBox(box);
    EXPECT_FLOAT_EQ(box.max.y, 20.0f);
    EXPECT_FLOAT_EQ(box.min.x, -20.0f);

    CSpotLightObject spot;
    spot.SetScale(CVector3(10.0f, 30.0f, 45.0f));
    spot.GetMyBoundingBox(box);
    EXPECT_NEAR(box.max.x, 10.0f, 1e-4f) << "tan 45 x Start_falloff";
    EXPECT_NEAR(box.min.y, -10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(box.max.z, 30.0f);
    EXPECT_FLOAT_EQ(box.min.z, -30.0f);
}

// Light objects with an object manager: its update list and its light grid.
using LightManagerTest = LightGridFixture;

// The start of play asks for the per-frame update when either colour animates and starts
// both clocks at the start time less their offsets; the stop ends the requests.
TEST_F(LightManagerTest, GameStartRequestsUpdatesForAnimatedLightsAndGameStopEndsThem)
{
    struct Case
    {
        int32_t lightMode, flareMode;
        bool requested;
    };
    for (const Case& c :
         {Case{0, 0, false}, Case{LIGHT_ANIMATION_SINE, 0, true}, Case{0, LIGHT_ANIMATION_SYSTEM_1, true}})
    {
        CPointLightObject light;
        light.Light_animation_mode = c.lightMode;
        light.Flare_animation_mode = c.flareMode;
        light.Light_animation_time_offset = 0.25f;
        EXPECT_EQ(light.NeedsUpdate(), c.requested);
        light.GameStart(CGameTime(20.0), 0, false);
        EXPECT_EQ(light.WantsFrameUpdates(), c.requested) << c.lightMode << " " << c.flareMode;
        EXPECT_EQ(manager->IsOnUpdateList(&light) != 0, c.requested);
        EXPECT_DOUBLE_EQ(light.GetLightAnimationStart().tonumber(), 19.75);
        EXPECT_DOUBLE_EQ(light.GetFlareAnimationStart().tonumber(), 20.0);
        light.GameStop();
        EXPECT_FALSE(light.WantsFrameUpdates());
        EXPECT_FALSE(manager->IsOnUpdateList(&light));
    }
}

// A fade to its end stops the requests of a light without animation; the flare's one-shot
// "System 1" stops them after one flare cycle.
TEST_F(LightManagerTest, FinishedFadesAndOneShotFlaresEndTheRequests)
{
    CPointLightObject fading;
    fading.Fade(1.0f, 0.0f);
    EXPECT_TRUE(fading.WantsFrameUpdates());
    fading.UpdateAnimation(CGameTime(fading.GetFadeStartTime().tonumber() + 1.5));
    EXPECT_FALSE(fading.WantsFrameUpdates());
    EXPECT_FALSE(fading.IsEnabled());

    CPointLightObject flare;
    flare.Flare_animation_cycle_time = 1.0f;
    flare.Flare_color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    flare.Flare_secondary_color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    flare.SetAnimationMode(LIGHT_ANIMATION_SYSTEM_1);
    const double start = flare.GetFlareAnimationStart().tonumber();
    flare.UpdateAnimation(CGameTime(start + 0.5));
    EXPECT_NEAR(flare.GetCurrentFlareColor().x, 0.5f, 1e-4f);
    EXPECT_TRUE(flare.WantsFrameUpdates());
    flare.UpdateAnimation(CGameTime(start + 1.5));
    EXPECT_FLOAT_EQ(flare.GetCurrentFlareColor().x, 1.0f);
    EXPECT_FALSE(flare.WantsFrameUpdates());
}

// The light colour by mode: a sync id beyond 7 follows record id mod 8 (its start and
// mode, whatever the light's own), "System 1" blends once from the second colour to the
// base and stays, a constant random mode takes the manager's shared value.
TEST_F(LightManagerTest, ColourModesSynchronisationAndSharedRandomValues)
{
    manager->synchData[1].time = CGameTime(10.0);
    manager->synchData[1].value = float(LIGHT_ANIMATION_SINE);
    manager->randomValues[1] = 32767;
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t syncId;
        double start;
        double at;
        float red;
    };
    const Case cases[] = {
        {"sync 9: a quarter into record 1's sine", LIGHT_ANIMATION_NONE, 9, 0.0, 10.25, 0.5f},
        {"System 1 half way", LIGHT_ANIMATION_SYSTEM_1, -1, 20.0, 21.0, 0.5f},
        {"System 1 after its cycle", LIGHT_ANIMATION_SYSTEM_1, -1, 20.0, 25.0, 1.0f},
        {"System 2 half way", LIGHT_ANIMATION_SYSTEM_2, -1, 20.0, 21.5, 0.25f},
        {"Const random 1 once its cycle passed", LIGHT_ANIMATION_CONST_RANDOM_0 + 1, -1, 20.0, 22.5, 1.0f},
    };
    for (const Case& c : cases)
    {
        CPointLightObject light;
        light.Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
        light.Light_secondary_color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        light.Light_animation_cycle_time = c.mode == LIGHT_ANIMATION_NONE ? 1.0f : 2.0f;
        light.Light_animation_mode = c.mode;
        light.Light_animation_sync_id = c.syncId;
        light.RestartAnimationClocks(CGameTime(c.start));
        light.UpdateAnimation(CGameTime(c.at));
        EXPECT_NEAR(light.GetCurrentColor().x, c.red, 1e-4f) << c.name;
        EXPECT_NEAR(light.GetLightSource().color[0], c.red, 1e-4f) << c.name;
    }
}

// A light whose record turned directional after it was listed leaves its cells when it is
// destroyed, so no cell keeps a pointer to it.
TEST_F(LightManagerTest, ALightDestroyedAfterChangingKindLeavesNoCellHoldingIt)
{
    CTerrainGridCell* cell = Terrain().FindGridCell(0, 0);
    ASSERT_NE(cell, nullptr);
    {
        CLightSource light;
        light.position[0] = 15.0f;
        light.position[2] = 15.0f;
        light.farRange = 5.0f;
        light.UpdateInGrid();
        ASSERT_EQ(cell->lights.Find(&light), 0);
        light.position[3] = 0.0f;
    }
    EXPECT_EQ(cell->lights.GetCount(), 0);
    EXPECT_EQ(Terrain().GetWholeMapCell().lights.GetCount(), 0);
}

// A loaded record can turn a listed point light into a directional one: it leaves its
// cells for the whole-map cell.
TEST_F(LightManagerTest, ALoadedRecordMovesTheLightToWhereItsKindIsListed)
{
    CDirectionalLightObject sun;
    sun.SetPosition(5000.0f, 300.0f, 4000.0f);
    sun.UpdateLocation(1, 0);
    const std::vector<uint8_t> sunBytes = Write(sun);

    CPointLightObject lamp;
    lamp.SetPosition(15.0f, 0.0f, 15.0f);
    lamp.UpdateLocation(1, 0);
    CTerrainGridCell* cell = SceneTerrain(*manager).FindGridCell(0, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_GE(cell->lights.Find(&lamp.GetLightSource()), 0);

    Read(lamp, sunBytes);
    EXPECT_TRUE(lamp.GetLightSource().IsDirectional());
    EXPECT_LT(cell->lights.Find(&lamp.GetLightSource()), 0);
    EXPECT_GE(SceneTerrain(*manager).GetWholeMapCell().lights.Find(&lamp.GetLightSource()), 0);
}
} // namespace light_object_test
