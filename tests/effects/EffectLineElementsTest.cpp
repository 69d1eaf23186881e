// The line kinds of the effect lists, driven directly and through StartEffects: the sword
// trail's ring, its timing, its strip and its character; the tracer's travel, its visible
// part and its fades; the particle line's lifetime share and its line of particles; the
// random displacements of both line kinds; and, on the OpenGL device, a trail and a tracer
// lighting the pixels they cover in the editor and in game mode.
#include "../mesh/animation/AnimationMixerFixture.h"
#include "../render/RecordingEngineCore.h"
#include "BillboardTestBench.h"
#include "EffectGlScene.h"
#include "EffectKindsFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineMode.h"
#include "core/RandomStreams.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/EffectLineElements.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effectlinestest
{
// A character whose swing and weapon mounts the test sets.
class SwingingCharacter : public CBaseCharacterObject
{
public:
    float GetAnimationTimeByUniid(int32_t kind) override
    {
        askedKind = kind;
        return swingSeconds;
    }
    Matrix GetWeaponMount4Matrix() override { return At(tip); }
    Matrix GetWeaponMount5Matrix() override { return At(head); }

    static Matrix At(const CVector3& point)
    {
        Matrix m = Matrix::IDENTITY;
        m.Set(3, point);
        return m;
    }

    float swingSeconds = 0.5f;
    int32_t askedKind = -1;
    CVector3 tip{0.0f, 10.0f, 0.0f};
    CVector3 head{0.0f, 0.0f, 0.0f};
};

// The alpha byte of vertex i (position, colour, one texture set: 24 bytes a vertex).
uint8_t AlphaOf(const EffectPoolCapture::Object& object, int32_t vertex)
{
    return object.vertices[size_t(vertex) * 24 + 15];
}

float FloatAt(const EffectPoolCapture::Object& object, size_t at)
{
    float value = 0.0f;
    std::memcpy(&value, object.vertices.data() + at, 4);
    return value;
}

// What three draws of stream 3 from a state give: the point moved as a displacement does.
CVector3 Displaced(int32_t state, const CVector3& point, float d)
{
    SetRandomState(3, state);
    const float r1 = RandomFloat(3);
    const float r2 = RandomFloat(3);
    const float r3 = RandomFloat(3);
    return CVector3(point.x + (1 - 2 * r3) * d, point.y + (1 - 2 * r2) * d, point.z + (1 - 2 * r1) * d);
}

bool Near(const CVector3& a, const CVector3& b, float tolerance = 1e-4f)
{
    return a.distance(b) <= tolerance;
}

class EffectLineElementsTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        m_savedStream = GetRandomState(3);
        ASSERT_TRUE(core.IsStarted());
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
        gMeshDataPool.SetSink(&capture);
        ClearRenderQueue();
    }
    void TearDown() override
    {
        DestroyElements();
        effect.SetParticipants(nullptr, nullptr, nullptr);
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        ClearRenderQueue();
        SetRandomState(3, m_savedStream);
        EffectKindsFixture::TearDown();
    }

    // A sword trail of the hero, started at 100 s for the hero's swing and running.
    CEffectElementSwordLine* Trail(const char* parameters)
    {
        effect.SetParticipants(&hero, nullptr, nullptr);
        auto* trail = Make<CEffectElementSwordLine>("sword-line", parameters);
        trail->Update(&effect, CGameTime(100.0));
        return trail;
    }
    // One frame at the time: the element updates, then draws into a fresh pool frame.
    void FrameAt(CEffectElement* element, double seconds)
    {
        capture.objects.clear();
        gMeshDataPool.ResetFrame();
        element->Update(&effect, CGameTime(seconds));
        element->Draw(1.0f);
    }
    // The effect stands at the point (it has no source) and aims at the target.
    void PlaceEffect(const CVector3& at, const CVector3& target)
    {
        effect.SetParticipants(nullptr, nullptr, nullptr);
        effect.LocationMatrix = std::make_unique<Matrix>(SwingingCharacter::At(at));
        effect.TargetPoint = target;
    }
    template <typename Template> Template* AddTemplate(const char* name)
    {
        return AddReadyTemplate<Template>(*templates, name);
    }

    RecordingEngineCore core;
    EffectPoolCapture capture;
    SwingingCharacter hero;

private:
    int32_t m_savedStream = 0;
};

// The trail of a character lasts its swing (an animation of kind 52) plus its life, and samples
// the weapon's tip and head mounts; started by a list, the swing sets its duration.
TEST_F(EffectLineElementsTest, ASwordTrailLastsItsCharactersSwingAndSamplesTheWeaponsMounts)
{
    effect.SetParticipants(&hero, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(SwordLineStartDuration(&effect), 0.5);
    EXPECT_EQ(hero.askedKind, kSwordLineAnimationKind);
    EXPECT_TRUE(
        StartEffects(&effect, EFFECT_EVENT_FIRE, "(sword-line) life 0.25", -1, nullptr, nullptr, nullptr));
    ASSERT_EQ(effect.Elements.size(), 1u);
    auto* trail = dynamic_cast<CEffectElementSwordLine*>(effect.Elements[0]);
    ASSERT_NE(trail, nullptr);
    EXPECT_NEAR(trail->EndTime.TimeDifference(trail->StartTime), 0.75, 1e-6);
    EXPECT_TRUE(trail->IsActive());

    const double start = trail->StartTime.tonumber();
    trail->Update(&effect, CGameTime(start + 0.1));
    EXPECT_TRUE(trail->TakeSample(CGameTime(start + 0.1)));
    ASSERT_EQ(trail->GetSampleCount(), 1);
    EXPECT_TRUE(Near(trail->GetSample(0).first, hero.tip));
    EXPECT_TRUE(Near(trail->GetSample(0).second, hero.head));
    EXPECT_FALSE(trail->TakeSample(CGameTime(start + 0.1005))) << "samples are 1 ms apart at least";
    // Sampling stops once less than the life is left, and for good.
    EXPECT_TRUE(trail->TakeSample(CGameTime(start + 0.49)));
    EXPECT_FALSE(trail->TakeSample(CGameTime(start + 0.51)));
    EXPECT_FALSE(trail->IsActive());
    EXPECT_EQ(trail->GetSampleCount(), 2);
    DestroyElements();

    // Without a character source the trail has no points and no swing.
    effect.SetParticipants(nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(SwordLineStartDuration(&effect), 0.0);
    EXPECT_DOUBLE_EQ(SwordLineStartDuration(nullptr), 0.0);
    auto* alone = Make<CEffectElementSwordLine>("sword-line", "inftime");
    alone->Update(&effect, CGameTime(100.0));
    EXPECT_FALSE(alone->TakeSample(CGameTime(100.5)));
    EXPECT_EQ(alone->GetSampleCount(), 0);
}

// A full ring drops its oldest sample, so 250 samples leave the newest 199 in order; a life
// at or below 1e-6 takes none.
TEST_F(EffectLineElementsTest, AFullRingDropsItsOldestSampleAndALifelessTrailTakesNone)
{
    auto* trail = Trail("inftime life 1");
    for (int32_t i = 0; i < 250; ++i)
    {
        hero.tip = CVector3(float(i), 10.0f, 0.0f);
        ASSERT_TRUE(trail->TakeSample(CGameTime(100.0 + 0.002 * (i + 1)))) << i;
    }
    ASSERT_EQ(trail->GetSampleCount(), CEffectElementSwordLine::kRingSize - 1);
    for (int32_t i = 0; i < trail->GetSampleCount(); ++i)
        ASSERT_EQ(trail->GetSample(i).first.x, float(250 - 199 + i)) << i;

    for (const char* life : {"inftime life 0", "inftime life 0.000001", "inftime life -1"})
    {
        SCOPED_TRACE(life);
        auto* lifeless = Trail(life);
        EXPECT_FALSE(lifeless->TakeSample(CGameTime(100.1)));
        FrameAt(lifeless, 100.2);
        EXPECT_EQ(lifeless->GetSampleCount(), 0);
        EXPECT_TRUE(capture.objects.empty());
    }
}

// "inftime" never ends by time; event 1 (or Finish) ends the trail its life later and stops
// its sampling.
TEST_F(EffectLineElementsTest, AnEndlessTrailEndsItsLifeAfterEventOne)
{
    auto* trail = Trail("inftime life 0.5");
    EXPECT_EQ(trail->EndTime, CGameTime(kEffectEndless) + 0.5f);
    trail->Update(&effect, CGameTime(5000.0));
    EXPECT_EQ(trail->State, CEffectElement::kRunning);
    trail->OnEffectEvent(2, CGameTime(5000.0));
    EXPECT_TRUE(trail->IsActive()) << "only event 1 ends a trail";
    trail->OnEffectEvent(1, CGameTime(5000.0));
    EXPECT_FALSE(trail->IsActive());
    EXPECT_NEAR(trail->EndTime.TimeDifference(CGameTime(5000.0)), 0.5, 1e-6);
    EXPECT_FALSE(trail->TakeSample(CGameTime(5000.1)));
    trail->Update(&effect, CGameTime(5000.49));
    EXPECT_EQ(trail->State, CEffectElement::kRunning);
    trail->Update(&effect, CGameTime(5000.5));
    EXPECT_EQ(trail->State, CEffectElement::kFinished);

    auto* finished = Trail("inftime life 0.25");
    finished->Finish(CGameTime(200.0));
    EXPECT_NEAR(finished->EndTime.TimeDifference(CGameTime(200.0)), 0.25, 1e-6);
}

// One sample draws nothing; two draw a quad whose both edges are transparent; the strip fades
// with age and with the place of the sample, and samples older than the life are dropped as
// the strip is drawn.
TEST_F(EffectLineElementsTest, TheTrailIsAStripThatFadesWithAgeAndDropsOldSamples)
{
    auto* trail = Trail("inftime life 0.3 colorUp 0 0 256 256 colorDown 256 0 0 256");
    FrameAt(trail, 100.01);
    EXPECT_EQ(trail->GetSampleCount(), 1);
    EXPECT_TRUE(capture.objects.empty()) << "one sample draws nothing";

    hero.tip = CVector3(5.0f, 10.0f, 0.0f);
    hero.head = CVector3(5.0f, 0.0f, 0.0f);
    FrameAt(trail, 100.02);
    ASSERT_EQ(capture.objects.size(), 1u);
    const EffectPoolCapture::Object& quad = capture.objects[0];
    EXPECT_EQ(quad.vertexCount, 4);
    EXPECT_EQ(quad.indices, (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(quad.blendRow, 2);
    EXPECT_EQ(quad.flags & MATERIAL_DEPTH_WRITE, 0);
    EXPECT_NE(quad.flags & MATERIAL_TWO_SIDED, 0);
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(AlphaOf(quad, v), 0) << v;
    // The first point takes colorUp and (0, 1), the second colorDown and (0, 0).
    EXPECT_EQ(quad.vertices[12], 255) << "blue of colorUp";
    EXPECT_EQ(quad.vertices[24 + 14], 255) << "red of colorDown";
    EXPECT_EQ(FloatAt(quad, 20), 1.0f);
    EXPECT_EQ(FloatAt(quad, 24 + 20), 0.0f);
    EXPECT_EQ(FloatAt(quad, 24 + 0), 0.0f);
    EXPECT_EQ(FloatAt(quad, 2 * 24 + 0), 5.0f);

    // A third sample: the middle one shows with a x (1 - age / life) x (i / n).
    FrameAt(trail, 100.05);
    ASSERT_EQ(capture.objects.size(), 1u);
    ASSERT_EQ(capture.objects[0].vertexCount, 6);
    const float expected = (1.0f - 0.03f / 0.3f) * (1.0f / 3.0f) * 255.0f;
    EXPECT_NEAR(AlphaOf(capture.objects[0], 2), expected, 1.0);
    EXPECT_NEAR(AlphaOf(capture.objects[0], 3), expected, 1.0);

    // At 60 frames a second with a life of 0.3 s the ring holds about 18 samples.
    double now = 100.05;
    for (int32_t frame = 0; frame < 120; ++frame)
    {
        now += 1.0 / 60.0;
        FrameAt(trail, now);
    }
    EXPECT_GE(trail->GetSampleCount(), 17);
    EXPECT_LE(trail->GetSampleCount(), 20);
}

// "expand" moves the two points of every live sample apart along their line by frame time x
// expand.
TEST_F(EffectLineElementsTest, AnExpandingTrailWidensEverySample)
{
    auto* trail = Trail("inftime life 1 expand 2");
    // A lone sample is not drawn, so it does not widen yet.
    FrameAt(trail, 100.1);
    EXPECT_EQ(trail->GetSample(0).first.y, 10.0f);
    // Every drawn sample widens by 0.1 s x 2 on each side.
    FrameAt(trail, 100.2);
    EXPECT_NEAR(trail->GetSample(0).first.y, 10.2f, 1e-4f);
    EXPECT_NEAR(trail->GetSample(0).second.y, -0.2f, 1e-4f);
    EXPECT_NEAR(trail->GetSample(1).first.y, 10.2f, 1e-4f);
    // Two points in one place widen along x.
    hero.tip = hero.head = CVector3(3.0f, 3.0f, 3.0f);
    FrameAt(trail, 100.3);
    EXPECT_NEAR(trail->GetSample(0).first.y, 10.4f, 1e-4f);
    EXPECT_NEAR(trail->GetSample(2).first.x, 2.8f, 1e-4f);
    EXPECT_NEAR(trail->GetSample(2).second.x, 3.2f, 1e-4f);
}

TEST_F(EffectLineElementsTest, TheTrailReadsItsWords)
{
    auto* trail = Trail("color 128 0 256 256 life 0.5 expand 3 usestdmatrix 1 tex \"trail.tga\"");
    EXPECT_FLOAT_EQ(trail->ColorUp.x, 0.5f);
    EXPECT_FLOAT_EQ(trail->ColorDown.z, 1.0f);
    EXPECT_EQ(trail->Life, 0.5f);
    EXPECT_EQ(trail->Expand, 3.0f);
    EXPECT_TRUE(trail->UseStdMatrix);
    EXPECT_FALSE(trail->InfiniteTime);
    EXPECT_EQ(trail->GetBladeMesh(), nullptr);
    // A character without a template mesh falls back to the weapon's mounts.
    FrameAt(trail, 100.1);
    ASSERT_EQ(trail->GetSampleCount(), 1);
    EXPECT_TRUE(Near(trail->GetSample(0).first, hero.tip));
    auto* defaults = Trail("");
    EXPECT_FLOAT_EQ(defaults->ColorUp.y, 0.3f);
    EXPECT_FLOAT_EQ(defaults->ColorDown.z, 0.3f);
    EXPECT_EQ(defaults->Life, 0.3f);
}

// "usemesh" takes the two points from the first two markers of a mesh template's geometry
// carried by the element's matrix; "usestdmatrix" takes them from the character's own
// template; a missing marker stands at the element itself.
TEST_F(EffectLineElementsTest, ABladeMeshGivesTheTrailItsMarkers)
{
    auto* blade = AddTemplate<CMeshTemplate>("Blade");
    const animfixture::BoneRow bones[] = {{"Root", CMeshNode::kNoParent, 2, {0, 0, 0}},
                                          {"L_dlon", 0, 0, {0, 0, 5}},
                                          {"R_dlon", 0, 0, {0, 0, -1}}};
    animfixture::SetSkeleton(*blade->GetMeshData(), bones, 3);
    auto* stub = AddTemplate<CMeshTemplate>("Stub");
    const animfixture::BoneRow stubBones[] = {{"Root", CMeshNode::kNoParent, 1, {0, 0, 0}},
                                              {"L_dlon", 0, 0, {0, 2, 0}}};
    animfixture::SetSkeleton(*stub->GetMeshData(), stubBones, 2);

    PlaceEffect(CVector3(10.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    auto* trail = Make<CEffectElementSwordLine>("sword-line", "usemesh \"Blade\" inftime");
    ASSERT_EQ(trail->GetBladeMesh(), blade->GetMeshData());
    EXPECT_EQ(blade->refCount, 1) << "the trail holds its blade";
    FrameAt(trail, 100.1);
    ASSERT_EQ(trail->GetSampleCount(), 1);
    EXPECT_TRUE(Near(trail->GetSample(0).first, CVector3(10.0f, 0.0f, 5.0f)));
    EXPECT_TRUE(Near(trail->GetSample(0).second, CVector3(10.0f, 0.0f, -1.0f)));

    auto* stubby = Make<CEffectElementSwordLine>("sword-line", "usemesh \"Stub\" inftime");
    FrameAt(stubby, 100.1);
    ASSERT_EQ(stubby->GetSampleCount(), 1);
    EXPECT_TRUE(Near(stubby->GetSample(0).first, CVector3(10.0f, 2.0f, 0.0f)));
    EXPECT_TRUE(Near(stubby->GetSample(0).second, CVector3(10.0f, 0.0f, 0.0f))) << "no second marker";

    // A name that is no mesh template gives no blade.
    AddTemplate<CBillboardSystemTemplate>("Glow");
    EXPECT_EQ(Make<CEffectElementSwordLine>("sword-line", "usemesh \"Glow\"")->GetBladeMesh(), nullptr);
    EXPECT_EQ(Make<CEffectElementSwordLine>("sword-line", "usemesh \"Missing\"")->GetBladeMesh(), nullptr);
    DestroyElements();
    EXPECT_EQ(blade->refCount, 0);

    // The character's own template mesh with "usestdmatrix".
    auto* swordsman = AddTemplate<CBaseCharacterTemplate>("Swordsman");
    animfixture::SetSkeleton(*swordsman->GetMeshData(), bones, 3);
    hero.objectTemplate = swordsman;
    auto* own = Trail("usestdmatrix 1 inftime");
    FrameAt(own, 100.1);
    ASSERT_EQ(own->GetSampleCount(), 1);
    const CVector3 at(hero.renderMatrix[3]);
    EXPECT_TRUE(Near(own->GetSample(0).first, at + CVector3(0.0f, 0.0f, 5.0f)));
    hero.objectTemplate = nullptr;
}

// A tracer from (0, 0, 0) to (100, 0, 0) at speed 20 arrives after 5 s covering a tenth of
// the line, shorter once its front has arrived; a delay holds it back.
TEST_F(EffectLineElementsTest, ATracerTravelsItsLineAtItsSpeed)
{
    PlaceEffect(CVector3(0.0f, 0.0f, 0.0f), CVector3(100.0f, 0.0f, 0.0f));
    auto* tracer = Make<CEffectElementBulletLine>("bullet-line", "speed 20 length 10 width 2");
    EXPECT_TRUE(Near(tracer->Line.StartPoint, CVector3(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(Near(tracer->Line.TargetPoint, CVector3(100.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(tracer->TravelSeconds, 5.0, 1e-6);
    EXPECT_FLOAT_EQ(tracer->Length, 0.1f);
    EXPECT_TRUE(tracer->FixedBox);
    EXPECT_EQ(tracer->WorldBox.max.x, 100.0f);
    struct Case
    {
        double seconds;
        bool shows;
        float t;
        float u;
    };
    const Case cases[] = {{100.0, true, 0.0f, 0.1f}, {102.5, true, 0.5f, 0.6f},  {104.75, true, 0.95f, 1.0f},
                          {105.0, true, 1.0f, 1.0f}, {105.1, false, 0.0f, 0.0f}, {99.0, false, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        float t = 0.0f;
        float u = 0.0f;
        ASSERT_EQ(tracer->GetTracerShares(CGameTime(c.seconds), t, u), c.shows);
        if (!c.shows)
            continue;
        EXPECT_NEAR(t, c.t, 1e-5f);
        EXPECT_NEAR(u, c.u, 1e-5f);
    }

    auto* late = Make<CEffectElementBulletLine>("bullet-line", "speed 20 delay 1");
    float t = 0.0f;
    float u = 0.0f;
    EXPECT_FALSE(late->GetTracerShares(CGameTime(100.9), t, u));
    late->Update(&effect, CGameTime(100.9));
    EXPECT_EQ(late->State, CEffectElement::kRegistered) << "nothing runs for the first second";
    ASSERT_TRUE(late->GetTracerShares(CGameTime(101.0), t, u));
    EXPECT_NEAR(t, 0.0f, 1e-6f);
    ASSERT_TRUE(late->GetTracerShares(CGameTime(102.0), t, u));
    EXPECT_NEAR(t, 0.2f, 1e-5f);
}

// Start on the target or no speed: no travel, nothing drawn, the element ends by its life.
TEST_F(EffectLineElementsTest, ATracerWithoutLengthOrSpeedDrawsNothingAndEndsNormally)
{
    auto* glow = AddTemplate<CBillboardSystemTemplate>("Tracer");
    (void)glow;
    struct Case
    {
        CVector3 target;
        const char* text;
    };
    const Case cases[] = {{CVector3(0.0f, 0.0f, 0.0f), "name \"Tracer\" life 2 speed 20"},
                          {CVector3(50.0f, 0.0f, 0.0f), "name \"Tracer\" life 2 speed 0"},
                          {CVector3(50.0f, 0.0f, 0.0f), "name \"Tracer\" life 2 speed -3"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        PlaceEffect(CVector3(0.0f, 0.0f, 0.0f), c.target);
        auto* tracer = Make<CEffectElementBulletLine>("bullet-line", c.text);
        EXPECT_EQ(tracer->TravelSeconds, 0.0);
        EXPECT_TRUE(std::isfinite(tracer->Length));
        FrameAt(tracer, 100.5);
        EXPECT_TRUE(capture.objects.empty());
        tracer->Update(&effect, CGameTime(102.0));
        EXPECT_EQ(tracer->State, CEffectElement::kFinished);
        DestroyElements();
    }
}

// The visible part runs from begin-fade to end-fade; the time fade falls after fade-begin-time.
TEST_F(EffectLineElementsTest, TheTracersFadesCutItsStripAndItsAlpha)
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    EXPECT_FALSE(CEffectElementBulletLine::VisibleRange(8.0f, 5.0f, 5.0f, b0, b1));
    EXPECT_FLOAT_EQ(b0, 0.625f);
    EXPECT_FLOAT_EQ(b1, 0.375f);
    ASSERT_TRUE(CEffectElementBulletLine::VisibleRange(10.0f, 0.0f, 1.0f, b0, b1));
    EXPECT_FLOAT_EQ(b0, 0.0f);
    EXPECT_FLOAT_EQ(b1, 0.9f);
    EXPECT_FALSE(CEffectElementBulletLine::VisibleRange(0.0f, 0.0f, 1.0f, b0, b1));

    CEffectElementBulletLine tracer;
    EXPECT_EQ(tracer.TimeFade(1e30), 1.0f) << "no fade by default";
    tracer.FadeBeginTime = 1.0f;
    tracer.FadeTime = 2.0f;
    EXPECT_EQ(tracer.TimeFade(1.0), 1.0f);
    EXPECT_FLOAT_EQ(tracer.TimeFade(2.0), 0.5f);
    EXPECT_EQ(tracer.TimeFade(4.0), 0.0f);
    tracer.FadeTime = 0.0f;
    EXPECT_EQ(tracer.TimeFade(1.5), 0.0f) << "a fade without length is over at once";
}

// Both line kinds move the start by three draws of stream 3, then the target by three more;
// the tracer draws a fourth for its speed.
TEST_F(EffectLineElementsTest, DisplacementsDrawR1R2R3FromStreamThree)
{
    const CVector3 origin(1.0f, 2.0f, 3.0f);
    const CVector3 aim(40.0f, 2.0f, 3.0f);
    PlaceEffect(origin, aim);
    SetRandomState(3, 777);
    const CVector3 moved = DisplaceEffectPoint(origin, 4.0f);
    EXPECT_TRUE(Near(moved, Displaced(777, origin, 4.0f)));
    EXPECT_NE(moved.x, origin.x);

    SetRandomState(3, 4242);
    auto* tracer = Make<CEffectElementBulletLine>(
        "bullet-line", "random-start-displacement 2 random-target-displacement 5 random-speed 3");
    const CVector3 start = Displaced(4242, origin, 2.0f);
    EXPECT_TRUE(Near(tracer->Line.StartPoint, start));
    SetRandomState(3, 4242);
    for (int32_t i = 0; i < 3; ++i)
        RandomFloat(3);
    const int32_t afterStart = GetRandomState(3);
    EXPECT_TRUE(Near(tracer->Line.TargetPoint, Displaced(afterStart, aim, 5.0f)));
    const float r = RandomFloat(3);
    EXPECT_FLOAT_EQ(tracer->Speed, 20.0f + (1.0f - 2.0f * r) * 3.0f);
    EXPECT_NEAR(tracer->TravelSeconds, double(start.distance(tracer->Line.TargetPoint)) / 20.0, 1e-5)
        << "the travel time is fixed before the random speed";

    // With no displacement the line runs exactly from the element to the effect's target.
    auto* straight = Make<CEffectElementParticleLine>("particle-line", "mode 0");
    EXPECT_TRUE(Near(straight->Line.StartPoint, origin, 0.0f));
    EXPECT_TRUE(Near(straight->Line.TargetPoint, aim, 0.0f));
}

// A particle line in mode 0 over 50 units with original-length 200 gives its particles a
// quarter of their lifetime; mode 1 lays a line of particles at once.
TEST_F(EffectLineElementsTest, AParticleLineSharesOutLifetimeOrFillsItsLine)
{
    auto* sparks = AddTemplate<CParticleSystemTemplate>("Sparks");
    sparks->Life_time = 3.0f;
    sparks->Spawning_rate = 100.0f;
    // Particles start where they are laid: no emitter spread.
    sparks->Emitter_scale = 0.0f;
    sparks->RebuildDerivedState();
    PlaceEffect(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 50.0f));

    auto* shortLine =
        Make<CEffectElementParticleLine>("particle-line", "name \"Sparks\" original-length 200");
    EXPECT_FLOAT_EQ(shortLine->GetEmitter().GetLifeTimeMultiplier(), 0.25f);
    EXPECT_TRUE(shortLine->IsSpawning());
    EXPECT_TRUE(Near(CVector3(shortLine->FrozenMatrix[2]), CVector3(0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(shortLine->WorldBox.max.z, 50.0f);
    struct Case
    {
        float length;
        float original;
        float expected;
    };
    for (const Case& c : {Case{50, 200, 0.25f}, Case{400, 200, 1.0f}, Case{50, 0, 1.0f},
                          Case{50, 1e-7f, 1.0f}, Case{0, 200, 0.0f}})
        EXPECT_FLOAT_EQ(CEffectElementParticleLine::LifetimeMultiplier(c.length, c.original), c.expected)
            << c.length << " over " << c.original;

    auto* filled = Make<CEffectElementParticleLine>("particle-line", "name \"Sparks\" mode 1 space 10");
    EXPECT_FALSE(filled->IsSpawning());
    EXPECT_FALSE(filled->GetEmitter().IsSpawning());
    ASSERT_EQ(filled->GetEmitter().GetLiveCount(), 5);
    const CParticle* particles = filled->GetEmitter().GetParticles();
    for (int32_t i = 0; i < 5; ++i)
    {
        const CParticle& particle =
            particles[(filled->GetEmitter().GetOldest() + i) % filled->GetEmitter().GetCapacity()];
        EXPECT_NEAR(particle.position.x, 0.0f, 1e-3f) << i;
        EXPECT_NEAR(particle.position.z, 10.0f * float(i), 1e-2f) << "on the line, " << i;
    }

    for (const char* text : {"name \"Sparks\" mode 1 space 0", "name \"Sparks\" mode 1 space 0.0000005"})
    {
        auto* none = Make<CEffectElementParticleLine>("particle-line", text);
        EXPECT_EQ(none->GetEmitter().GetLiveCount(), 0) << text;
    }
}

// Spawning stops once the spawning time after the start (and delay) is over.
TEST_F(EffectLineElementsTest, AParticleLineStopsSpawningAfterItsSpawningTime)
{
    auto* sparks = AddTemplate<CParticleSystemTemplate>("Sparks");
    sparks->Life_time = 1.0f;
    sparks->Spawning_rate = 10.0f;
    sparks->RebuildDerivedState();
    PlaceEffect(CVector3(0.0f, 0.0f, 0.0f), CVector3(10.0f, 0.0f, 0.0f));
    auto* line =
        Make<CEffectElementParticleLine>("particle-line", "name \"Sparks\" life 5 spawning-time 0.5 delay 1");
    line->Update(&effect, CGameTime(101.0));
    EXPECT_EQ(line->State, CEffectElement::kRunning);
    line->Update(&effect, CGameTime(101.5));
    EXPECT_TRUE(line->IsSpawning());
    line->Update(&effect, CGameTime(101.51));
    EXPECT_FALSE(line->IsSpawning());
    EXPECT_EQ(line->SpawningTime, 0.5f);
}

// The trail textures a template's lists name are held for the run, each once; a trail takes
// its own reference to its texture, clamped, filtered and mip-mapped, and gives it back.
class SwordLineTexturesTest : public EffectKindsFixture
{
};

TEST_F(SwordLineTexturesTest, SwordLineTexturesArePreloadedOnceAndHeldByTheirTrails)
{
    billboardtestbench::BillboardTestBench bench;
    bench.Start("sword-preload");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(GetPreloadedSwordLineTextures().empty()) << "a new texture manager starts a new list";
    LoadSwordLineEffectResources("tex \"spark.tga\" life 1");
    LoadSwordLineEffectResources("life 2 tex=\"SPARK.tga\"");
    LoadSwordLineEffectResources("expand 3");
    LoadSwordLineEffectResources("tex \"../spark.tga\"");
    const std::vector<int32_t> held = GetPreloadedSwordLineTextures();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], gTextureManager->FindTextureOfKind("spark.tga", TEXTURE_KIND_SFX));
    EXPECT_EQ(held[1], gTextureManager->FindTextureOfKind(kDefaultSwordLineTexture, TEXTURE_KIND_SFX));
    EXPECT_EQ(CountLogged("texture name '../spark.tga'"), 1u);

    auto* trail = Make<CEffectElementSwordLine>("sword-line", "tex \"smoke.tga\"");
    ASSERT_GT(trail->TextureIndex, 0);
    CTexture* texture = gTextureManager->GetTexture(trail->TextureIndex);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetOptions() & 0x0F, 0x0F) << "clamped both ways, filtered, mip-mapped";
    const int32_t binds = texture->GetBindRefs();
    EXPECT_GE(binds, 1);
    DestroyElements();
    EXPECT_EQ(texture->GetBindRefs(), binds - 1);
    bench.Stop();
}

// ---- Drawn on the OpenGL device ------------------------------------------------------------

constexpr int kScreen = 64;
constexpr float kHalf = 32.0f;

class EffectLineElementsGlTest : public testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        m_savedCamera = gCurrentCamera;
        scene.Start("effectlinesgl", kScreen, GetParam(), {"sword_line.tga", "white.tga"});
        // The camera looks from 50 units in front, as the device's front view does.
        camera.GetCamPosition() = Vector(0.0f, 0.0f, -50.0f, 1.0f);
        gCurrentCamera = &camera;
    }
    void TearDown() override
    {
        while (!effect.Elements.empty())
            effect.Elements.back()->Destroy(&effect);
        effect.SetParticipants(nullptr, nullptr, nullptr);
        gCurrentCamera = m_savedCamera;
        scene.Stop();
    }

    void Frame(CEffectElement* element)
    {
        scene.device.Frame(kHalf, GlTestDevice::FrontView(), [&] { element->Draw(1.0f); });
    }
    // The pixel at world (x, y), seen from the front.
    uint32_t At(float x, float y)
    {
        return scene.device.Pixel(int(std::floor(x + kHalf)), int(std::floor(kHalf - y)));
    }

    EffectGlScene scene;
    CCombatEffect effect;
    CCamera camera;
    SwingingCharacter hero;

private:
    CCamera* m_savedCamera = nullptr;
};

// A blade swung from x = -20 to x = 20, its tip at y = 20 and its head at y = 0: the trail
// lights the band it swept, brightest in the middle of the blade's way, and nothing outside.
TEST_P(EffectLineElementsGlTest, ASwordTrailLightsTheBandItsBladeSwept)
{
    effect.SetParticipants(&hero, nullptr, nullptr);
    const CEffectKindInfo* kind = FindEffectKind("sword-line");
    auto* trail = static_cast<CEffectElementSwordLine*>(kind->make());
    trail->Start(EFFECT_EVENT_FIRE, 100.0, 10.0);
    CEffectParams params("life 1 color 256 256 256 256");
    trail->ParseParameters(&effect, params);
    ASSERT_GT(trail->TextureIndex, 0);
    for (int32_t i = 0; i <= 8; ++i)
    {
        hero.tip = CVector3(-20.0f + 5.0f * float(i), 20.0f, 0.0f);
        hero.head = CVector3(-20.0f + 5.0f * float(i), 0.0f, 0.0f);
        trail->Update(&effect, CGameTime(100.0 + 0.01 * i));
        if (i < 8)
            trail->TakeSample(CGameTime(100.0 + 0.01 * i));
    }
    Frame(trail);
    ASSERT_EQ(trail->GetSampleCount(), 9);
    // Newer samples are brighter, the two ends transparent.
    const uint32_t middle = At(10.0f, 10.0f);
    EXPECT_GT(middle & 0xFFu, 60u);
    EXPECT_GT(middle & 0xFFu, At(-10.0f, 10.0f) & 0xFFu) << "older samples fade";
    EXPECT_EQ(At(0.0f, 25.0f), 0u) << "above the tip";
    EXPECT_EQ(At(0.0f, -5.0f), 0u) << "below the head";
    EXPECT_EQ(At(25.0f, 10.0f), 0u) << "past the last sample";
}

// A white tracer from x = -30 to x = 30 at speed 60: after half a second its back is at 0
// and, 20 units long, it covers 0..20. Across the line the strip reaches its width to either
// side: the billboard's quad spans -1..1 in its frame (size 1), and the tracer matrix's
// second row is the unit side vector times the width, so width 2 makes a strip 4 units
// across. The camera stands right in front of the strip's middle, so the side vector lies
// exactly across the line; from anywhere else it leans towards the camera and the strip
// looks narrower on screen.
// A pixel is lit when its centre is inside, and pixel centres sit on whole world units (At
// reads the pixel whose centre is at (x, y)). The line runs a tenth of a unit above y = 5,
// so the strip's edges are a tenth of a unit past the centres y = 7 and y = 3: rows 4 to 7
// are lit and rows 3 and 8 dark only when the half-width is 2 within a tenth.
TEST_P(EffectLineElementsGlTest, ATracerLightsItsPartOfTheLine)
{
    CBillboardSystem& s = scene.AddTemplate<CBillboardSystemTemplate>("Tracer")->billboardSystem;
    s.Face_camera = CBillboardSystem::FACE_NONE;
    s.Two_sided = 1;
    s.Size = 1.0f;
    s.Aspect = 1.0f;
    s.Alpha_test = 0;
    s.Fogged = 0;
    s.Blend_function = CBillboardSystem::kBlendAlpha;
    CTextProperty::AssignText(s.Texture_file, "white.tga");
    constexpr float kLineY = 5.1f;
    effect.LocationMatrix = std::make_unique<Matrix>(SwingingCharacter::At(CVector3(-30.0f, kLineY, 0.0f)));
    effect.TargetPoint = CVector3(30.0f, kLineY, 0.0f);
    camera.GetCamPosition() = Vector(10.0f, kLineY, -50.0f, 1.0f);

    const CEffectKindInfo* kind = FindEffectKind("bullet-line");
    auto* tracer = static_cast<CEffectElementBulletLine*>(kind->make());
    tracer->Start(EFFECT_EVENT_FIRE, 100.0, kind->duration);
    CEffectParams params("name \"Tracer\" speed 60 length 20 width 2 txt-repeat 4");
    tracer->ParseParameters(&effect, params);
    ASSERT_TRUE(tracer->Running);
    tracer->Update(&effect, CGameTime(100.5));
    Frame(tracer);
    const CVector3 side(tracer->TracerMatrix[1]);
    EXPECT_NEAR(std::fabs(side.y), 2.0f, 1e-5f) << "the side row is the width, straight across the line";
    EXPECT_NEAR(side.length(), 2.0f, 1e-5f);
    EXPECT_NE(At(5.0f, 5.0f), 0u);
    EXPECT_NE(At(15.0f, 5.0f), 0u);
    EXPECT_FLOAT_EQ(tracer->BillboardSystem.textureWidth, 5.0f) << "the texture repeats every 4 units";
    struct Row
    {
        float y;
        bool lit;
    };
    const Row rows[] = {{2.0f, false}, {3.0f, false}, {4.0f, true},  {5.0f, true},
                        {6.0f, true},  {7.0f, true},  {8.0f, false}, {9.0f, false}};
    for (const Row& row : rows)
        EXPECT_EQ(At(10.0f, row.y) != 0u, row.lit) << "y = " << row.y << ": the strip spans 3.1..7.1";
    EXPECT_EQ(At(-5.0f, 5.0f), 0u) << "behind the tracer";
    EXPECT_EQ(At(25.0f, 5.0f), 0u) << "ahead of the tracer";

    // Faded out at both ends more than its length: nothing.
    tracer->BeginFade = 15.0f;
    tracer->EndFade = 15.0f;
    Frame(tracer);
    EXPECT_EQ(At(10.0f, 5.0f), 0u);
}

INSTANTIATE_TEST_SUITE_P(EditorAndGame, EffectLineElementsGlTest,
                         testing::Values(ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME));

} // namespace effectlinestest
