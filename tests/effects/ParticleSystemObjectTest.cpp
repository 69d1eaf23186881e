// CParticleSystemObject: game start and stop with their script handlers, delayed spawning,
// camera attachment and visibility, the passes that draw particles or the editor box, the
// full-screen-effect switch and the property list.
#include "../render/RecordingEngineCore.h"
#include "../script/ScriptHostFixture.h"

#include "effects/ParticleSystemObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyList.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "scene/DrawFilter.h"
#include "scene/FrameClock.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace particle_system_object_test
{
// Notes the vertex count of each object a pool hands over, so the length of the list is the number
// of objects drawn and each entry is the size of one. Entries pile up until a test clears them.
class CountingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override { vertices.push_back(object.vertexCount); }
    std::vector<int32_t> vertices;
};
} // namespace particle_system_object_test

using namespace particle_system_object_test;

// Connects one sink to the particle pool and another to the mesh pool, so a test can tell drawn
// particles from the editor box. The frame clock starts at 100 seconds, and the times in the tests
// are counted from there.
class ParticleSystemObjectTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The script host comes first, because the class registration and the script below need it
        // running.
        ScriptHostFixture::SetUp();
        ASSERT_TRUE(m_core.IsStarted());
        BuildPropertySchemas();
        ASSERT_TRUE(gParticleDataPool.Configure(8192, 16));
        ASSERT_TRUE(gMeshDataPool.Configure(8192, 16));
        gParticleDataPool.SetSink(&particles);
        gMeshDataPool.SetSink(&helpers);
        // The draw filter and the frame time are globals that tests change, so both are saved here
        // and put back in TearDown.
        m_savedFilter = gDrawFilter;
        m_savedTime = gFrameClock.CurrentFrameTime;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        t.SetDefaults();
        gLua.RegisterClass("CSparkler", "CBaseObject");
        // Each handler appends a word to one global string, so a single comparison checks both
        // which handlers ran and in what order.
        Run("log = '' "
            "function CSparkler:OnStart() log = log .. 'start ' end "
            "function CSparkler:OnStop() log = log .. 'stop ' end");
        system.SetID(70);
        system.MakeDefaultName(&t);
        // The name must match the class registered above, or the object would not reach these
        // handlers.
        CTextProperty::AssignText(system.LUA_class, "CSparkler");
        system.locationMatrix = Matrix::IDENTITY;
    }
    void TearDown() override
    {
        gDrawFilter = m_savedFilter;
        gFrameClock.CurrentFrameTime = m_savedTime;
        ClearRenderQueue();
        // The pools are global and hold pointers to sinks that are members of this fixture, so
        // they are detached before the fixture goes away.
        gParticleDataPool.SetSink(nullptr);
        gMeshDataPool.SetSink(nullptr);
        gParticleDataPool.Release();
        gMeshDataPool.Release();
        ScriptHostFixture::TearDown();
    }
    // The object drawn in a pass at a game time, what reached the two pools counted.
    void RenderAt(double seconds, int32_t pass = CParticleSystemObject::kParticlePass)
    {
        // Cleared first, so the counts describe this one call and not earlier draws.
        particles.vertices.clear();
        helpers.vertices.clear();
        // The clock and the animation get the same time, and the object is animated before it is
        // drawn, as the live counts are read after both steps.
        gFrameClock.CurrentFrameTime = CGameTime(seconds);
        system.AnimateAt(CGameTime(seconds), false);
        system.Render(pass, 0);
    }

    // The order matters on destruction: the object goes first, then the template it was made from,
    // then the sinks, and the core last.
    RecordingEngineCore m_core;
    CountingSink particles;
    CountingSink helpers;
    CParticleSystemTemplate t;
    CParticleSystemObject system;

private:
    uint32_t m_savedFilter = 0;
    CGameTime m_savedTime;
};

TEST_F(ParticleSystemObjectTest, TheGameStartsAndStopsTheEmitterWithItsHandlers)
{
    system.GameStart(CGameTime(100.0), 0, false);
    EXPECT_TRUE(system.IsSpawning());
    EXPECT_EQ(GlobalText("log"), "start ");
    RenderAt(100.5);
    // Half a second at 10 particles per second gives 5.
    EXPECT_EQ(system.GetEmitter().GetLiveCount(), 5) << "emission runs from the start of the game";
    ASSERT_EQ(particles.vertices.size(), 1u);
    EXPECT_EQ(particles.vertices[0], 10) << "a line per particle";
    system.GameStop();
    EXPECT_FALSE(system.IsSpawning());
    EXPECT_EQ(GlobalText("log"), "start stop ");
    // Other start kinds leave the emitter alone.
    system.GameStart(CGameTime(101.0), 1, false);
    EXPECT_FALSE(system.IsSpawning());
}

TEST_F(ParticleSystemObjectTest, DelayedSpawningOwesNothingBeforeItsStart)
{
    system.GameStart(CGameTime(100.0), 0, false);
    // The game start has already set the emitter going, so it is stopped before the delayed start;
    // this is where the second and third words of the log come from.
    system.StopSpawning();
    system.StartSpawning(2.0f);
    // The delay counts from the clock's 100 seconds, so emission begins at 102. At 101.9 nothing
    // is owed, and at 103.0 one full second at 10 per second gives 10.
    RenderAt(101.9);
    EXPECT_EQ(system.GetEmitter().GetLiveCount(), 0);
    RenderAt(103.0);
    EXPECT_EQ(system.GetEmitter().GetLiveCount(), 10) << "then the full rate";
    EXPECT_EQ(GlobalText("log"), "start stop start ");
}

// A start beyond the clock's range is never reached: no particle is owed, where a sum that
// wrapped around would lie in the past and owe a full catch-up burst. A delay that is not a
// number is never reached either.
TEST_F(ParticleSystemObjectTest, DelaysBeyondTheClockNeverStart)
{
    struct Case
    {
        float delay;
        double drawnAt;
        int32_t live;
    };
    // Ordinary delays come first as a check on the arithmetic: a delay of 2 drawn at 102.5 leaves
    // half a second of emission, hence 5. The other rows are drawn 100 seconds after the start,
    // when any wrongly reached start would show up as live particles.
    const Case cases[] = {
        {0.0f, 100.5, 5},
        {2.0f, 101.9, 0},
        {2.0f, 102.5, 5},
        {9.3e9f, 200.0, 0},
        {1e30f, 200.0, 0},
        {std::numeric_limits<float>::infinity(), 200.0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 200.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " drawn at " << c.drawnAt);
        // A new object for each row, so no particles or start time carry over from the row before.
        CParticleSystemObject fresh;
        fresh.SetID(71);
        fresh.MakeDefaultName(&t);
        fresh.locationMatrix = Matrix::IDENTITY;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        // The object is animated at 100 before it is started, so the later call is a step forward
        // from a known time and not its first one.
        fresh.AnimateAt(CGameTime(100.0), false);
        fresh.StartSpawning(c.delay);
        // This reports that spawning was requested, not that it has begun: it holds even for the
        // rows whose start is never reached.
        EXPECT_TRUE(fresh.IsSpawning());
        gFrameClock.CurrentFrameTime = CGameTime(c.drawnAt);
        fresh.AnimateAt(CGameTime(c.drawnAt), false);
        fresh.Render(CParticleSystemObject::kParticlePass, 0);
        EXPECT_EQ(fresh.GetEmitter().GetLiveCount(), c.live);
    }
}

TEST_F(ParticleSystemObjectTest, CameraAttachedSystemsAreAlwaysVisibleUnlessParticlesAreOff)
{
    constexpr int32_t kWantsParticles = 0x8000;
    t.Attached_to_camera = 1;
    // The flag belongs to the template, so the object is told to update after each change, here
    // and when the flag is cleared again below.
    system.UpdateProperties();
    EXPECT_TRUE(system.IsAlwaysVisible());
    // Far away from any view, still visible; never without the caller's particle bit.
    system.locationMatrix.m[3][0] = 1e7f;
    EXPECT_TRUE(system.IsVisibleInFrustum(nullptr, CParticleSystemObject::kParticlePass, kWantsParticles));
    EXPECT_FALSE(system.IsVisibleInFrustum(nullptr, CParticleSystemObject::kParticlePass, 0));
    // The filter bit overrides both the camera attachment and the caller's request. TearDown
    // restores the filter.
    gDrawFilter |= CParticleEmitter::kDisableParticlesBit;
    EXPECT_FALSE(system.IsVisibleInFrustum(nullptr, CParticleSystemObject::kParticlePass, kWantsParticles));
    t.Attached_to_camera = 0;
    system.UpdateProperties();
    EXPECT_FALSE(system.IsAlwaysVisible());
}

TEST_F(ParticleSystemObjectTest, ParticlePassesDrawParticlesOthersTheEditorBox)
{
    system.GameStart(CGameTime(100.0), 0, false);
    struct Case
    {
        int32_t pass;
        bool particles;
    };
    // Time moves on by half a second per case, from 100.5 to 102.0, so the emitter never gets the
    // same moment twice; the last render below runs at 102.5.
    double seconds = 100.5;
    for (const Case& c : {Case{11, true}, Case{21, true}, Case{1, false}, Case{12, false}})
    {
        RenderAt(seconds, c.pass);
        seconds += 0.5;
        // Each pass must put exactly one object in one pool and none in the other, so drawing both
        // or neither fails as well.
        EXPECT_EQ(particles.vertices.size(), c.particles ? 1u : 0u) << c.pass;
        EXPECT_EQ(helpers.vertices.size(), c.particles ? 0u : 1u) << c.pass;
    }
    // Only while full-screen effects are active, when the template says so.
    t.Render_only_when_FSE_enabled = 1;
    // Uses the default particle pass, which drew particles above, so the empty result comes from
    // the template's switch.
    RenderAt(seconds);
    EXPECT_TRUE(particles.vertices.empty());
}

TEST_F(ParticleSystemObjectTest, ItsPropertyListIsTheBaseObjectsAndItsBoxFollowsTheTemplate)
{
    // No variables of its own: the object reads and writes the base object's.
    EXPECT_EQ(system.GetPropertyList()->GetCount(), 0);
    // The comparison is by pointer against a temporary base object, so it holds only if objects
    // share one list instead of each building its own.
    EXPECT_EQ(system.GetPropertyList()->GetParent(), CBaseObject().GetPropertyList());
    t.BBox_center[0] = 5.0f;
    t.BBox_scale[2] = 2.0f;
    CBoundingBox box;
    system.GetMyBoundingBox(box);
    // The box reaches 10 units each way before scaling, and the centre is subtracted: -10 - 5 =
    // -15 and 10 - 5 = 5. On z the scale of 2 turns 10 into 20.
    EXPECT_FLOAT_EQ(box.min.x, -15.0f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.min.z, -20.0f);
    // Masked before comparing, because the type may carry other bits too.
    EXPECT_EQ(system.GetType() & TYPE_PARTICLE_SYSTEM, TYPE_PARTICLE_SYSTEM);
    // The caller owns what NewObject returns. It is freed at the end of the test, while the
    // template it points to still exists.
    const std::unique_ptr<CBaseObject> made(t.NewObject());
    ASSERT_NE(dynamic_cast<CParticleSystemObject*>(made.get()), nullptr);
    EXPECT_EQ(made->GetTemplate(), &t);
}
