// Effect elements drawn on the OpenGL device and read back, in the editor and in game mode
// with the textures in an archive: the knock-stars ring seen from above, each star lighting
// its own square where its angle puts it and none past the last one; a particle element's
// system and a billboard element's copy lighting the place of their effect only. Also, on
// the recording device, the one pool object the ring makes: a square per star, drawn
// additively without depth writes. One world unit is one pixel.
#include "../render/RecordingEngineCore.h"
#include "EffectGlScene.h"
#include "core/EngineMode.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElementKinds.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace effectelementdrawgltest
{
constexpr int kScreen = 64;
constexpr float kHalf = 32.0f;
// The ring's radius on screen: 2 units of the ring frame scaled by 12.
constexpr float kRadius = 24.0f;

// A ring of the count, 1.5 units per star, stopped, made and started on the effect at 100 s
// and running.
CKnockStarsEffectElement* MakeRing(CCombatEffect& effect, int32_t stars, const char* extra = "")
{
    const CEffectKindInfo* kind = FindEffectKind("knock-stars");
    auto* ring = static_cast<CKnockStarsEffectElement*>(kind->make());
    ring->Start(EFFECT_EVENT_FIRE, 100.0, kind->duration);
    const std::string text = "numOfStars " + std::to_string(stars) +
                             " scale 12 12 12 starScale 1.5 starEndScale 1.5 rotation 0 " + extra;
    CEffectParams params(text.c_str());
    ring->ParseParameters(&effect, params);
    ring->Update(&effect, CGameTime(100.0));
    return ring;
}

void DestroyAll(CCombatEffect& effect)
{
    while (!effect.Elements.empty())
        effect.Elements.back()->Destroy(&effect);
}
float VertexFloat(const std::vector<uint8_t>& bytes, size_t at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
} // namespace effectelementdrawgltest

using namespace effectelementdrawgltest;

class EffectElementDrawGlTest : public testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        m_scene.Start("effectelementgl", kScreen, GetParam(), {"flare_A.tga", "white.tga"});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gParticleDataPool.Configure(4096, 16));
    }
    void TearDown() override
    {
        DestroyAll(effect);
        gParticleDataPool.Release();
        m_scene.Stop();
    }

    void Frame(CEffectElement* element)
    {
        m_scene.device.Frame(kHalf, GlTestDevice::TopView(0.0f, 0.0f), [&] { element->Draw(1.0f); });
    }
    // The pixel at world (x, z), seen from above.
    uint32_t At(float x, float z)
    {
        return m_scene.device.Pixel(int(std::floor(x + kHalf)), int(std::floor(kHalf - z)));
    }
    // The pixel of the ring at an angle (degrees from +z towards +x).
    uint32_t OnRing(float degrees)
    {
        const float phi = degrees * kPi / 180.0f;
        return At(kRadius * std::sin(phi), kRadius * std::cos(phi));
    }

    template <typename Template> Template* AddTemplate(const char* name)
    {
        return m_scene.AddTemplate<Template>(name);
    }
    // An element of the kind on the effect, started at 100 s and running.
    CEffectElement* MakeRunning(const char* kind, const char* parameters)
    {
        const CEffectKindInfo* info = FindEffectKind(kind);
        CEffectElement* element = info->make();
        element->Start(EFFECT_EVENT_FIRE, 100.0, info->duration);
        CEffectParams params(parameters);
        element->ParseParameters(&effect, params);
        element->Update(&effect, CGameTime(100.0));
        return element;
    }
    void FrameFront(CEffectElement* element)
    {
        m_scene.device.Frame(kHalf, GlTestDevice::FrontView(),
                             [&]
                             {
                                 gParticleDataPool.ResetFrame();
                                 element->Draw(1.0f);
                             });
    }
    // The pixel at world (x, y), seen from the front.
    uint32_t Front(float x, float y)
    {
        return m_scene.device.Pixel(int(std::floor(x + kHalf)), int(std::floor(kHalf - y)));
    }

    CCombatEffect effect;

private:
    EffectGlScene m_scene;
};

TEST_P(EffectElementDrawGlTest, EachStarLightsItsSquareOnTheRingAndNoneStandsPastTheLast)
{
    struct Case
    {
        int32_t stars;
        int32_t drawn;
        float step;
    };
    for (const Case& c : {Case{14, 15, 17.5f}, Case{12, 12, 21.0f}})
    {
        SCOPED_TRACE(c.stars);
        CKnockStarsEffectElement* ring = MakeRing(effect, c.stars);
        ASSERT_GT(ring->TextureIndex, 0);
        Frame(ring);
        for (int32_t k = 0; k < c.drawn; ++k)
        {
            const uint32_t pixel = OnRing(c.step * float(k));
            EXPECT_GT(pixel & 0xFFu, 200u) << "star " << k << " at " << c.step * float(k);
            // Between two neighbours the ring is dark.
            if (k + 1 < c.drawn)
            {
                EXPECT_EQ(OnRing(c.step * (float(k) + 0.5f)), 0u) << "between " << k << " and " << k + 1;
            }
        }
        for (int32_t k = c.drawn; c.step * float(k) < 360.0f - c.step * 0.5f; ++k)
            EXPECT_EQ(OnRing(c.step * float(k)), 0u) << "no star " << k;
        EXPECT_EQ(At(0.0f, 0.0f), 0u);
        DestroyAll(effect);
    }
}

TEST_P(EffectElementDrawGlTest, TheRingSpinsByItsSpeedAndACountWithoutAStepDrawsNothing)
{
    CKnockStarsEffectElement* ring = MakeRing(effect, 12, "rotation 100");
    // The first frame draws at spin 0, then the spin moves back by speed x frame time.
    ring->Update(&effect, CGameTime(100.1));
    Frame(ring);
    EXPECT_NEAR(ring->Spin, -10.0f, 1e-4f);
    Frame(ring);
    EXPECT_NE(OnRing(-10.0f), 0u);
    EXPECT_NE(OnRing(11.0f), 0u) << "the second star, 21 - 10";
    EXPECT_EQ(OnRing(4.0f), 0u);

    for (int32_t stars : {0, -1, 361})
    {
        SCOPED_TRACE(stars);
        DestroyAll(effect);
        CKnockStarsEffectElement* none = MakeRing(effect, stars);
        Frame(none);
        for (float degrees = 0.0f; degrees < 360.0f; degrees += 7.5f)
            EXPECT_EQ(OnRing(degrees), 0u) << degrees;
    }
}

// The effect stands at (12, 8) without a source: its elements draw there and nowhere else.
TEST_P(EffectElementDrawGlTest, AParticleElementsSystemShowsWhereItsEffectIs)
{
    auto* sparks = AddTemplate<CParticleSystemTemplate>("Sparks");
    CTextProperty::AssignText(sparks->Texture, "white.tga");
    sparks->Emitter_x_animation = sparks->Emitter_y_animation = sparks->Emitter_z_animation = 3;
    sparks->Rand_velocity = 0.0f;
    std::fill(sparks->Start_velocity, sparks->Start_velocity + 3, 0.0f);
    std::fill(sparks->Gravity, sparks->Gravity + 3, 0.0f);
    sparks->Blend_function = 0;
    sparks->Alpha_test = 0;
    sparks->Z_test = 0;
    sparks->Fog = 0;
    sparks->Start_size = sparks->End_size = 6.0f;
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    std::copy(orange, orange + 4, sparks->Start_color);
    std::copy(orange, orange + 4, sparks->End_color);
    const float u[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float v[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::copy(u, u + 4, sparks->Face_plane_u);
    std::copy(v, v + 4, sparks->Face_plane_v);
    sparks->Face_camera = 0;
    sparks->Two_sided = 1;
    sparks->Spawning_rate = 4.0f;
    sparks->Life_time = 10.0f;
    sparks->RebuildDerivedState();
    effect.TargetPoint = CVector3(12.0f, 8.0f, 0.0f);

    CEffectElement* element = MakeRunning("particle", "name \"Sparks\" life 2");
    element->Update(&effect, CGameTime(101.0));
    FrameFront(element);
    const uint32_t pixel = Front(12.0f, 8.0f);
    EXPECT_GE(pixel & 0xFFu, 0xF0u);
    EXPECT_NEAR(double((pixel >> 8) & 0xFFu), 127.0, 3.0);
    EXPECT_EQ(pixel >> 16, 0u);
    EXPECT_EQ(Front(0.0f, 0.0f), 0u);
    EXPECT_EQ(Front(-12.0f, 8.0f), 0u);
    EXPECT_EQ(Front(12.0f, -8.0f), 0u);
}

TEST_P(EffectElementDrawGlTest, ABillboardElementShowsItsTemplatesBillboardWhereItsEffectIs)
{
    auto* glow = AddTemplate<CBillboardSystemTemplate>("Glow");
    CBillboardSystem& s = glow->billboardSystem;
    s.Face_camera = CBillboardSystem::FACE_NONE;
    s.Two_sided = 1;
    s.Size = 4.0f;
    s.Alpha_test = 0;
    s.Fogged = 0;
    s.Blend_function = CBillboardSystem::kBlendAlpha;
    CTextProperty::AssignText(s.Texture_file, "white.tga");
    effect.TargetPoint = CVector3(-16.0f, 8.0f, 0.0f);

    CEffectElement* element = MakeRunning("billboard", "name \"Glow\" life 5");
    ASSERT_TRUE(static_cast<CBillboardEffectElement*>(element)->Running);
    FrameFront(element);
    EXPECT_NE(Front(-16.0f, 8.0f), 0u);
    EXPECT_NE(Front(-13.5f, 10.5f), 0u) << "size is the half width";
    EXPECT_EQ(Front(-11.0f, 8.0f), 0u);
    EXPECT_EQ(Front(0.0f, 0.0f), 0u);

    // Without its template the element draws nothing.
    DestroyAll(effect);
    CEffectElement* none = MakeRunning("billboard", "name \"Missing\" life 5");
    FrameFront(none);
    EXPECT_EQ(Front(-16.0f, 8.0f), 0u);
}

INSTANTIATE_TEST_SUITE_P(EditorAndGame, EffectElementDrawGlTest,
                         testing::Values(ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME));

// The ring goes to the effects pool as one object of a camera-facing square per star, drawn
// additively (source alpha, one) without depth writes, in the element's colour.
TEST(KnockStarsDrawTest, TheRingIsOneAdditiveObjectOfASquarePerStarWithoutDepthWrites)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
    EffectPoolCapture capture;
    gMeshDataPool.SetSink(&capture);
    ClearRenderQueue();
    CCombatEffect effect;
    struct Case
    {
        int32_t stars;
        int32_t squares;
    };
    for (const Case& c : {Case{14, 15}, Case{12, 12}, Case{0, 0}, Case{400, 0}})
    {
        SCOPED_TRACE(c.stars);
        capture.objects.clear();
        gMeshDataPool.ResetFrame();
        CKnockStarsEffectElement* ring = MakeRing(effect, c.stars, "color 256 128 0 256");
        ring->Draw(1.0f);
        if (c.squares == 0)
        {
            EXPECT_TRUE(capture.objects.empty());
            DestroyAll(effect);
            continue;
        }
        ASSERT_EQ(capture.objects.size(), 1u);
        const EffectPoolCapture::Object& object = capture.objects[0];
        EXPECT_EQ(object.vertexCount, c.squares * 4);
        ASSERT_EQ(object.indices.size(), size_t(c.squares) * 6);
        EXPECT_EQ(object.indices[6], 4u);
        EXPECT_EQ(object.blendRow, 2);
        EXPECT_EQ(object.flags & MATERIAL_DEPTH_WRITE, 0);
        EXPECT_NE(object.flags & MATERIAL_VERTEX_COLORS, 0);
        // Position, colour (B, G, R, A), one texture set: 24 bytes a vertex.
        ASSERT_EQ(object.vertices.size(), size_t(c.squares) * 4 * 24);
        const float step = 0.7f * float(360 / c.stars) * kPi / 180.0f;
        for (int32_t k = 0; k < c.squares; ++k)
        {
            float x = 0.0f, z = 0.0f;
            for (int32_t corner = 0; corner < 4; ++corner)
            {
                x += VertexFloat(object.vertices, size_t((k * 4 + corner) * 24)) * 0.25f;
                z += VertexFloat(object.vertices, size_t((k * 4 + corner) * 24 + 8)) * 0.25f;
            }
            EXPECT_NEAR(x, kRadius * std::sin(step * float(k)), 1e-3f) << k;
            EXPECT_NEAR(z, kRadius * std::cos(step * float(k)), 1e-3f) << k;
        }
        const uint8_t* colour = object.vertices.data() + 12;
        EXPECT_EQ(colour[0], 0);
        EXPECT_EQ(colour[1], 128);
        EXPECT_EQ(colour[2], 255);
        EXPECT_EQ(colour[3], 255);
        DestroyAll(effect);
    }
    gMeshDataPool.SetSink(nullptr);
    gMeshDataPool.Release();
    ClearRenderQueue();
}
