// The physics world: every line is clear unless a provider reports a hit, the free-space
// map's line-of-sight forms pass the answer on, and the step driver's variable steps with
// the script calls of a step replayed after it.
#include "script/ScriptHostFixture.h"

#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "scene/LOSData.h"
#include "schemas/PropertySchemas.h"
#include "world/DeferredScriptCalls.h"
#include "world/FreeSpaceMap.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Defines the answer for a clear line. Material is -1 there, not 0, while the other fields are
// zero, false or null.
void ExpectEmpty(const LOSData& result)
{
    EXPECT_EQ(result.Type, 0);
    EXPECT_EQ(result.Material, -1);
    EXPECT_EQ(result.reserved, 0);
    EXPECT_EQ(result.TriangleFlags, 0);
    EXPECT_FALSE(result.GlassOnTheWay);
    EXPECT_FALSE(result.HitGlass);
    EXPECT_FALSE(result.WallPathOnTheWay);
    EXPECT_EQ(result.SmokeObject, nullptr);
    EXPECT_EQ(result.Target, nullptr);
}

// A record with every field set, as a previous hit would leave it.
LOSData Dirty(CBaseObject* target)
{
    LOSData record;
    record.Type = 3;
    record.Material = 7;
    record.reserved = 9;
    record.TriangleFlags = 0x81;
    record.GlassOnTheWay = record.HitGlass = record.WallPathOnTheWay = true;
    // Only has to differ from null: ExpectEmpty compares the pointer and does not follow it.
    record.SmokeObject = reinterpret_cast<CTestBoxObject*>(target);
    record.Target = target;
    return record;
}

// Goes through ticks, so tests can name an absolute game time in seconds.
CGameTime Seconds(double seconds)
{
    return CGameTime::FromTicks(CGameTime::TicksFromSeconds(seconds));
}

} // namespace

// Gives each test a reset physics world and its own step lengths. The world and the globals
// pointer are shared by the whole program, so both are put back afterwards.
class PhysicsWorldTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        gPhysicsWorld.Reset();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        // At most 0.02 s and at least 0.01 s per step. Both differ from the class defaults of 0.03
        // and 0.001, so a test can tell which source was read.
        globals.Time_Step = 0.02f;
        globals.Min_Time_Step = 0.01f;
        gEngineGlobals.GlobalFeel = &globals;
    }

    void TearDown() override
    {
        // The pointer refers to a member of this fixture and would dangle once the test object is
        // gone.
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        gPhysicsWorld.Reset();
        // Empties the queue of deferred calls while the base fixture's script host still exists,
        // so none carries over into another test.
        gDeferredScriptCalls.Flush();
        ScriptHostFixture::TearDown();
    }

    CGlobalFeel globals;

private:
    CGlobalFeel* m_savedGlobals = nullptr;
};

TEST_F(PhysicsWorldTest, EveryLineIsClearAndOverwritesAnEarlierAnswer)
{
    auto wall = MakeObject(5, "Wall");
    struct Line
    {
        CVector3 from;
        CVector3 to;
        int32_t flags;
    };
    // A line of zero length, a long level one and a vertical one, each with different flags: none
    // of this may matter while no provider is installed.
    const Line lines[] = {
        {CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), 0},
        {CVector3(-500.0f, 2.0f, 3.0f), CVector3(500.0f, 2.0f, 3.0f), 1},
        {CVector3(1.0f, 1.0f, 1.0f), CVector3(1.0f, 100.0f, 1.0f), 25},
    };
    CFreeSpaceMap map;
    for (const Line& line : lines)
    {
        // Starts from a record full of old hit data, because a field that TestLOS forgot to reset
        // would otherwise go unnoticed.
        LOSData result = Dirty(wall.get());
        // The returned reference is the caller's own record, so the result can be used directly in
        // an expression.
        EXPECT_EQ(&gPhysicsWorld.TestLOS(result, line.from, line.to, line.flags, wall.get(), nullptr),
                  &result);
        ExpectEmpty(result);
        EXPECT_TRUE(gPhysicsWorld.IsLOS(line.from, line.to, line.flags));
        EXPECT_TRUE(map.IsLOS(line.from, line.to, line.flags, nullptr, wall.get()));
        ExpectEmpty(map.DetailedLOS(line.from, line.to, line.flags, nullptr, nullptr));
        ExpectEmpty(map.IsLOSTestBox(line.from, line.to, line.flags, nullptr));
        LOSData copied = Dirty(wall.get());
        EXPECT_TRUE(map.IsLOSWithData(line.from, line.to, copied, wall.get()));
        ExpectEmpty(copied);
    }
    // Nothing in the game steps the world.
    EXPECT_EQ(gPhysicsWorld.GetStepNo(), 0);
    EXPECT_FALSE(gPhysicsWorld.HasStepped());
    EXPECT_EQ(gPhysicsWorld.GetLastStepLength(), 0.0f);
    EXPECT_EQ(gPhysicsWorld.GetPreviousStepLength(), 0.0f);
}

TEST_F(PhysicsWorldTest, AnInstalledProviderDecidesAndSeesTheQuery)
{
    auto wall = MakeObject(5, "Wall");
    // What the provider was given in one query, stored in call order so that the checks below can
    // go by index.
    struct Seen
    {
        int32_t flags;
        CBaseObject* a;
        CBaseObject* b;
        bool hadIgnoreList;
    };
    std::vector<Seen> seen;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3&, int32_t flags, CBaseObject* a,
            CBaseObject* b, const CDynArray<void*>* ignore)
        {
            // The provider starts from the empty answer.
            EXPECT_EQ(result.Type, 0);
            EXPECT_EQ(result.Target, nullptr);
            seen.push_back({flags, a, b, ignore != nullptr});
            // Blocks a line by its start point alone: x = 1 is a hit and x = -1 is clear.
            if (from.x > 0.0f)
            {
                result.Type = 3;
                result.Target = wall.get();
                result.Material = 2;
            }
        });
    const CVector3 blocked(1.0f, 0.0f, 0.0f);
    const CVector3 clear(-1.0f, 0.0f, 0.0f);
    const CVector3 end(0.0f, 0.0f, 10.0f);
    CFreeSpaceMap map;

    EXPECT_FALSE(gPhysicsWorld.IsLOS(blocked, end, 25, wall.get()));
    EXPECT_TRUE(gPhysicsWorld.IsLOS(clear, end));
    EXPECT_FALSE(map.IsLOS(blocked, end, 4, nullptr, wall.get()));
    const LOSData detailed = map.DetailedLOS(blocked, end, 0, nullptr, nullptr);
    EXPECT_EQ(detailed.Type, 3);
    EXPECT_EQ(detailed.Target, wall.get());
    EXPECT_EQ(map.IsLOSTestBox(blocked, end, 2, nullptr).Material, 2);
    LOSData copied;
    EXPECT_FALSE(map.IsLOSWithData(blocked, end, copied, wall.get()));
    EXPECT_EQ(copied.Target, wall.get());

    // One entry per query: 0 and 1 are the world's own IsLOS, 2 to 5 the map's IsLOS, DetailedLOS,
    // IsLOSTestBox and IsLOSWithData. Adding a query above shifts these indices.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].flags, 25);
    EXPECT_EQ(seen[0].a, wall.get());
    // The free-space map's yes-or-no form adds bit 0.
    EXPECT_EQ(seen[2].flags, 5);
    EXPECT_EQ(seen[2].b, wall.get());
    // The test-box form hands the provider an ignore list even though the call above passed null;
    // the detailed form hands over none.
    EXPECT_TRUE(seen[4].hadIgnoreList);
    EXPECT_FALSE(seen[3].hadIgnoreList);

    // Removing the provider makes every line clear again.
    gPhysicsWorld.SetLOSProvider(nullptr);
    EXPECT_FALSE(gPhysicsWorld.HasLOSProvider());
    EXPECT_TRUE(gPhysicsWorld.IsLOS(blocked, end));
}

TEST_F(PhysicsWorldTest, StepsFollowTheElapsedTimeCappedAtTheStepLength)
{
    std::vector<float> lengths;
    std::vector<bool> follows;
    CPhysicsWorld::StepHooks hooks;
    hooks.characters = [&](bool another)
    {
        // The length is already that of the current step when the hook runs, and the flag tells
        // whether another step follows in the same StepTo call.
        lengths.push_back(gPhysicsWorld.GetLastStepLength());
        follows.push_back(another);
    };
    gPhysicsWorld.SetStepHooks(hooks);
    const CGameTime start = Seconds(100.0);
    gPhysicsWorld.ResetStepTime(start);

    // 0.05 s is cut into 0.02, 0.02 and the remaining 0.01, which is still enough for a step of
    // its own.
    gPhysicsWorld.StepTo(start + 0.05f);
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_NEAR(lengths[0], 0.02f, 1e-6f);
    EXPECT_NEAR(lengths[1], 0.02f, 1e-6f);
    EXPECT_NEAR(lengths[2], 0.01f, 1e-6f);
    EXPECT_EQ(follows, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(gPhysicsWorld.GetStepNo(), 3);
    EXPECT_TRUE(gPhysicsWorld.HasStepped());
    // After the third step the last length is 0.01 and the previous one is the second step's 0.02.
    EXPECT_NEAR(gPhysicsWorld.GetPreviousStepLength(), 0.02f, 1e-6f);
    EXPECT_NEAR(gPhysicsWorld.GetLastStepTime().TimeDifference(start), 0.05, 1e-6);

    // Less than the minimum waits; the time carries over into the next call.
    lengths.clear();
    const CGameTime later = gPhysicsWorld.GetLastStepTime();
    gPhysicsWorld.StepTo(later + 0.005f);
    EXPECT_TRUE(lengths.empty());
    // Refers to the latest StepTo call and not to the whole run, so it turns false again although
    // three steps were made before.
    EXPECT_FALSE(gPhysicsWorld.HasStepped());
    EXPECT_EQ(gPhysicsWorld.GetStepNo(), 3);
    // The step is 0.017 long and not 0.012, because the 0.005 s that were too short to step are
    // still counted from the last step's time.
    gPhysicsWorld.StepTo(later + 0.017f);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_NEAR(lengths[0], 0.017f, 1e-5f);

    // A reset re-bases the clock: a long load is not caught up.
    lengths.clear();
    // Without the reset, 60 s at 0.02 s each would mean 3,000 steps.
    gPhysicsWorld.ResetStepTime(later + 60.0f);
    gPhysicsWorld.StepTo(later + 60.0f);
    EXPECT_TRUE(lengths.empty());
    // Three steps plus one; resetting the time does not reset the step number.
    EXPECT_EQ(gPhysicsWorld.GetStepNo(), 4);
}

TEST_F(PhysicsWorldTest, StepLengthsComeFromTheGlobalsGroup)
{
    EXPECT_EQ(CPhysicsWorld::GetTimeStep(), 0.02f);
    EXPECT_EQ(CPhysicsWorld::GetMinTimeStep(), 0.01f);
    // With no globals group installed, the step lengths fall back to the defaults of the class.
    gEngineGlobals.GlobalFeel = nullptr;
    const CGlobalFeel defaults;
    EXPECT_EQ(CPhysicsWorld::GetTimeStep(), defaults.Time_Step);
    EXPECT_EQ(CPhysicsWorld::GetMinTimeStep(), defaults.Min_Time_Step);
    EXPECT_EQ(defaults.Time_Step, 0.03f);
    EXPECT_EQ(defaults.Min_Time_Step, 0.001f);
    // The group reads both from its "variables" text.
    BuildPropertySchemas();
    CGlobalFeel read;
    for (const char* key : {"Time_Step", "Min_Time_Step"})
    {
        void* base = &read;
        const CPropertyDescriptor* descriptor = read.GetPropertyList()->FindProperty(key, base);
        ASSERT_NE(descriptor, nullptr) << key;
        // 0.05 differs from both defaults, so the checks below can pass only if the text was
        // really parsed into the fields.
        descriptor->Parse(base, "0.05");
    }
    EXPECT_EQ(read.Time_Step, 0.05f);
    EXPECT_EQ(read.Min_Time_Step, 0.05f);
}

TEST_F(PhysicsWorldTest, ScriptCallsOfTheStepHookRunAfterTheStepInOrder)
{
    // Collects "id:value " for each call, so the text shows both which calls ran and in what
    // order.
    Run("calls = '' function CBaseObject:Landed(h) calls = calls .. self.id .. ':' .. h .. ' ' end");
    auto first = MakeObject(5, "First");
    auto second = MakeObject(6, "Second");
    std::vector<std::string> order;
    CPhysicsWorld::StepHooks hooks;
    hooks.controlledCharacter = [&]
    {
        // True only inside this hook; the characters hook below runs with the flag already
        // cleared.
        EXPECT_TRUE(gPhysicsWorld.IsInCallback());
        gDeferredScriptCalls.CallObjectMethodInt(first.get(), "Landed", 2.0f);
        gDeferredScriptCalls.CallObjectMethodInt(second.get(), "Landed", 3.0f);
        // Records the script text at this moment. It is still empty right after two calls were
        // made, which shows that they were stored and not run.
        order.push_back("hook:" + GlobalText("calls"));
    };
    hooks.characters = [&](bool)
    {
        EXPECT_FALSE(gPhysicsWorld.IsInCallback());
        order.push_back("characters:" + GlobalText("calls"));
    };
    hooks.testBoxes = [&] { order.push_back("boxes:" + GlobalText("calls")); };
    gPhysicsWorld.SetStepHooks(hooks);
    const CGameTime start = Seconds(10.0);
    gPhysicsWorld.ResetStepTime(start);

    // 0.015 s lies between the minimum and the maximum length, so exactly one step is made and
    // each hook runs once.
    gPhysicsWorld.StepTo(start + 0.015f);
    // The text is empty in all three hooks, so the stored calls are replayed only after the last
    // of them.
    EXPECT_EQ(order, (std::vector<std::string>{"hook:", "characters:", "boxes:"}));
    EXPECT_EQ(GlobalText("calls"), "5:2 6:3 ");
    EXPECT_EQ(gDeferredScriptCalls.GetCount(), 0);
    EXPECT_FALSE(gPhysicsWorld.IsInCallback());
}

TEST_F(PhysicsWorldTest, UnloadingAssetDefinitionsOnlyLogs)
{
    // Discards lines logged earlier, so the count below covers this one call.
    console.TakeLines();
    gPhysicsWorld.UnloadUnusedAssetDefinitions();
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_EQ(lines[0].text, "UnloadUnusedAssetDefinitions not implemented yet");
}
