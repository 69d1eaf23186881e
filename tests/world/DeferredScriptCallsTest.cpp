// Deferred script calls: at once outside a physics step, queued in order with their
// arguments during one, replayed by Flush through the matching call form, and the
// queue's growth and release.
#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "mesh/SceneCharacters.h"
#include "world/DeferredScriptCalls.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

// The physics world's callback flag and the call queue are globals that outlive a test, so both
// are reset around each one. Results travel through the Lua table `calls`, which the helpers below
// read back.
class DeferredScriptCallsTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first because Run needs its script host.
        ScriptHostFixture::SetUp();
        gPhysicsWorld.SetInCallback(false);
        // Each call appends {self id, argument} to `calls`.
        Run("calls = {} "
            "function CBaseObject:Hit(a) "
            "  local arg = a if type(a) == 'userdata' then arg = 'obj:' .. a.id end "
            "  calls[#calls + 1] = {self.id, arg} "
            "end");
    }

    void TearDown() override
    {
        gPhysicsWorld.SetInCallback(false);
        // Leftover calls are replayed while the script host still exists. Left in the queue, they
        // would reach the next test with pointers to objects of this one.
        gDeferredScriptCalls.Flush();
        ScriptHostFixture::TearDown();
    }

    int CallCount()
    {
        Run("n = #calls");
        return std::stoi(GlobalText("n"));
    }

    // "id:argument" of call i (from 1), the argument as Lua prints it.
    std::string CallText(int i)
    {
        // The text is joined in Lua, where tostring turns a missing argument into "nil" instead of
        // raising an error.
        Run("local c = calls[" + std::to_string(i) + "] t = c[1] .. ':' .. tostring(c[2])");
        return GlobalText("t");
    }

    double CallNumber(int i)
    {
        // Reads the number itself, since Lua's printed form may round it. Table, record and value
        // are pushed in turn, so -1 is the newest each time, and settop clears all three.
        lua_getglobal(L(), "calls");
        lua_rawgeti(L(), -1, i);
        lua_rawgeti(L(), -1, 2);
        const double value = lua_tonumber(L(), -1);
        lua_settop(L(), 0);
        return value;
    }
};

TEST_F(DeferredScriptCallsTest, OutsideAStepCallsGoThroughAtOnce)
{
    auto object = MakeObject(5, "Box");
    auto other = MakeObject(6, "Guest");
    // Outside a step the call returns 1 and queues nothing. During a step the return value is the
    // queue's new length, as the next test shows.
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethod(object.get(), "Hit"), 1);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodFlag(object.get(), "Hit", true), 1);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodInt(object.get(), "Hit", 2.5f), 1);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodObject(object.get(), "Hit", other.get()), 1);
    EXPECT_EQ(gDeferredScriptCalls.GetCount(), 0);
    ASSERT_EQ(CallCount(), 4);
    EXPECT_EQ(CallText(1), "5:nil");
    // A true flag reaches the script as the number 1; a false one arrives as nil.
    EXPECT_EQ(CallText(2), "5:1");
    EXPECT_EQ(CallText(3), "5:2.5");
    EXPECT_EQ(CallText(4), "5:obj:6");
}

TEST_F(DeferredScriptCallsTest, CallsDuringAStepWaitAndReplayInOrderWithTheirArguments)
{
    auto object = MakeObject(5, "Box");
    auto other = MakeObject(6, "Guest");
    char name[8];
    std::strcpy(name, "Hit");
    gPhysicsWorld.SetInCallback(true);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodObject(object.get(), name, other.get()), 1);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodInt(other.get(), name, 0.1f), 2);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodFlag(object.get(), name, false), 3);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethod(other.get(), name), 4);
    EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodFlag(object.get(), name, true), 5);
    // The records hold copies of the name.
    std::strcpy(name, "Gone");
    EXPECT_EQ(CallCount(), 0);

    // The kind records which call form to replay: 0 without argument, 1 flag, 2 number, 3 object.
    // The array follows the order of the five calls above.
    const uint8_t kinds[] = {3, 2, 1, 0, 1};
    ASSERT_EQ(gDeferredScriptCalls.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(gDeferredScriptCalls.GetCall(i)->kind, kinds[i]);
        EXPECT_STREQ(gDeferredScriptCalls.GetCall(i)->name.get(), "Hit");
    }

    gPhysicsWorld.SetInCallback(false);
    gDeferredScriptCalls.Flush();
    EXPECT_EQ(gDeferredScriptCalls.GetCount(), 0);
    EXPECT_EQ(gDeferredScriptCalls.GetCapacity(), 0);
    ASSERT_EQ(CallCount(), 5);
    EXPECT_EQ(CallText(1), "5:obj:6");
    EXPECT_EQ(CallText(2).substr(0, 2), "6:");
    // 0.1f widened to double is not the double 0.1, so the value is compared with the same
    // widening instead of as text.
    EXPECT_EQ(CallNumber(2), static_cast<double>(0.1f));
    EXPECT_EQ(CallText(3), "5:nil");
    EXPECT_EQ(CallText(4), "6:nil");
    EXPECT_EQ(CallText(5), "5:1");
    EXPECT_TRUE(console.TakeLines().empty());
}

TEST_F(DeferredScriptCallsTest, TheQueueDoublesFromTwoAndFlushReleasesIt)
{
    auto object = MakeObject(5, "Box");
    gPhysicsWorld.SetInCallback(true);
    // Doubled when full or more than 90 % used.
    const int32_t capacities[] = {2, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 32, 32, 32, 32, 32};
    for (int32_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(gDeferredScriptCalls.CallObjectMethodInt(object.get(), "Hit", static_cast<float>(i)),
                  i + 1);
        EXPECT_EQ(gDeferredScriptCalls.GetCapacity(), capacities[i]) << "after call " << i + 1;
    }
    gPhysicsWorld.SetInCallback(false);
    gDeferredScriptCalls.Flush();
    ASSERT_EQ(CallCount(), 20);
    // Call i carried the argument i - 1, so this also proves that the order survived every
    // reallocation.
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(CallNumber(i), i - 1);
    EXPECT_EQ(gDeferredScriptCalls.GetCapacity(), 0);

    // Replaying an empty queue does nothing.
    gDeferredScriptCalls.Flush();
    EXPECT_EQ(CallCount(), 20);
    EXPECT_EQ(gDeferredScriptCalls.GetCount(), 0);
}

TEST_F(DeferredScriptCallsTest, ReplayedScriptsCallThroughAtOnceAndNamelessRecordsAreSkipped)
{
    auto object = MakeObject(5, "Box");
    Run("function CBaseObject:Chain() calls[#calls + 1] = {'chain', 0} end");
    gPhysicsWorld.SetInCallback(true);
    gDeferredScriptCalls.CallObjectMethod(object.get(), "");
    gDeferredScriptCalls.CallObjectMethod(object.get(), nullptr);
    // Here the name is a piece of script, run with the object as self. Its inner call goes
    // straight through during the replay and is not queued again.
    gDeferredScriptCalls.CallObjectMethod(object.get(), "self:Chain()");
    EXPECT_EQ(gDeferredScriptCalls.GetCall(0)->name, nullptr);
    gPhysicsWorld.SetInCallback(false);
    gDeferredScriptCalls.Flush();
    ASSERT_EQ(CallCount(), 1);
    EXPECT_EQ(CallText(1), "chain:0");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // Nameless records are logged and passed over without stopping the replay: the third record
    // still ran.
    EXPECT_EQ(ScriptConsole::Count(lines, "Deferred script call without a method name skipped."), 2);
}

TEST_F(DeferredScriptCallsTest, QueuedCallsOfADeletedObjectAreSkipped)
{
    auto object = MakeObject(5, "Box");
    auto other = MakeObject(6, "Guest");
    gPhysicsWorld.SetInCallback(true);
    gDeferredScriptCalls.CallObjectMethodInt(object.get(), "Hit", 1.0f);
    // The box is the target of the first record and the argument of this one, so its deletion is
    // met in both roles.
    gDeferredScriptCalls.CallObjectMethodObject(other.get(), "Hit", object.get());
    gDeferredScriptCalls.CallObjectMethodInt(other.get(), "Hit", 2.0f);
    gPhysicsWorld.SetInCallback(false);
    // A script of the same step deleted the box.
    Unlink(object.get());
    object.reset();
    gDeferredScriptCalls.Flush();
    // A deleted target drops the call, while a deleted argument only becomes nil, so two of the
    // three calls run.
    ASSERT_EQ(CallCount(), 2);
    EXPECT_EQ(CallText(1), "6:nil") << "a deleted argument goes as nil";
    EXPECT_EQ(CallText(2), "6:2");
    bool logged = false;
    for (const ConsoleLine& line : console.TakeLines())
        logged = logged || line.text.find("Deferred script call Hit skipped") != std::string::npos;
    EXPECT_TRUE(logged);
}

namespace deferredscriptcallstest
{
// Lands in every step it is given and notes whether the call already ran.
class LandingCharacter : public CBaseCharacterObject
{
public:
    // Runs inside the step, so the landing should be queued. The count taken right after it shows
    // that the call has not yet been made.
    void OnPhysicsStep() override
    {
        RaiseHitGround(3.5f);
        queuedDuringStep.push_back(gDeferredScriptCalls.GetCount());
    }
    void PhysicsUpdateCallback() override { ++updates; }
    std::vector<int32_t> queuedDuringStep;
    int32_t updates = 0;
};
} // namespace deferredscriptcallstest

TEST_F(DeferredScriptCallsTest, ALandingInTheCharactersStepIsCalledAfterTheStep)
{
    Run("function CBaseObject:OnHitGround(h) calls[#calls + 1] = {self.id, h} end");
    deferredscriptcallstest::LandingCharacter character;
    character.SetID(9);
    // The lists hold the address of a local object, so it has to be taken out of both before the
    // test ends.
    AddToCharactersList(manager, &character);
    AddToPlayerCharactersList(manager, &character);
    // The hooks let StepTo reach the character's step and update methods.
    CBaseCharacterObject::InstallStepHooks();
    gPhysicsWorld.ResetStepTime(CGameTime(1.0));
    const int32_t before = gPhysicsWorld.GetStepNo();
    gPhysicsWorld.StepTo(CGameTime(1.05));
    // The number of steps is measured, so the checks below do not depend on the step length.
    const int32_t steps = gPhysicsWorld.GetStepNo() - before;
    ASSERT_GE(steps, 2);
    // A count of 1 in each step means the queue is emptied between steps. Three steps give {1, 1,
    // 1}; a single flush at the end would give {1, 2, 3}.
    EXPECT_EQ(character.queuedDuringStep, std::vector<int32_t>(size_t(steps), 1))
        << "each call waits for its step's end";
    EXPECT_EQ(character.updates, steps) << "every character's update runs once per step";
    EXPECT_EQ(gDeferredScriptCalls.GetCount(), 0);
    ASSERT_EQ(CallCount(), steps);
    EXPECT_EQ(CallText(steps), "9:3.5");
    RemoveFromPlayerCharactersList(manager, &character);
    RemoveFromCharactersList(manager, &character);
    // The hooks are global as well; empty ones keep later tests from stepping characters through
    // them.
    gPhysicsWorld.SetStepHooks({});
}
