// Scene objects' state, callback, timer and physics methods seen from scripts: total
// disabling, hiding, the flag bits, blending, the BOOL argument of Freeze, timer calls,
// the physics body's ignore flags and the neutral answers of a world without a
// simulation, with the type tests and reports of every wrapper.
#include "script/ObjectScriptFixture.h"

#include "core/GlobalTimer.h"
#include "effects/SceneEffects.h"
#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/TimerCallList.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/Bindings.h"
#include "sound/SoundEngine.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Records the sound requests objects make from scripts; plays refuse what the engine
// refuses and otherwise answer ids from 20 on.
class ObjectStateSoundRecorder : public CSoundEngine
{
public:
    // Writes the arguments into one line in the order they arrive, so a test can compare a whole
    // call as text. The line buffer may cut a long name short, but the length test looks at the
    // name itself. A refused play uses up no id, so accepted plays are numbered 20, 21 and so on
    // without gaps.
    int32_t PlayWave(CSoundStub*, const char* file, bool flag, bool twoD, float first, float second,
                     bool flag2, int32_t value) override
    {
        char line[400];
        std::snprintf(line, sizeof(line), "%s %d %d %.2f %.2f %d %d", file, flag, twoD, first, second, flag2,
                      value);
        calls.push_back(line);
        return std::strlen(file) > kMaxSoundFileName ? -1 : nextId++;
    }
    // Leaves the emitter, the status pointer and the two unnamed numbers out of the record; a test
    // sees the file, the option and the channel.
    void PlaySpeech(const char* file, std::atomic<int32_t>*, CSoundStub*, bool option, int32_t, int32_t,
                    int32_t channel) override
    {
        calls.push_back(std::string("speech ") + file + " " + std::to_string(option) + " " +
                        std::to_string(channel));
    }
    void StopStubWaves(CSoundStub*, int32_t soundId) override
    {
        calls.push_back("stop " + std::to_string(soundId));
    }
    void FadeStubWaves(CSoundStub*, int32_t soundId, float volume, float) override
    {
        // std::to_string prints six decimals, so a volume of 0.5 is recorded as "0.500000".
        calls.push_back("fade " + std::to_string(soundId) + " " + std::to_string(volume));
    }

    std::vector<std::string> calls;
    int32_t nextId = 20;
};

// A body that tells what the bindings hand it and answers its activity as told.
class ObjectStateRecordingDoll : public CPhysicsDoll
{
public:
    bool IsActive() const override { return active; }
    int32_t GetActiveBodiesCount() const override { return activeBodies; }
    void ApplyImpulse(const CVector3& impulse) override { impulses.push_back(impulse); }
    // Adds two entries, the impulse and then the position, so a test has to count this call twice
    // when it checks the size of the list.
    void ApplyImpulseAtPos(const CVector3& impulse, const CVector3& position) override
    {
        impulses.push_back(impulse);
        impulses.push_back(position);
    }

    bool active = false;
    int32_t activeBodies = 0;
    std::vector<CVector3> impulses;
};

// Gives each test one scene object, known to scripts as "obj", a shared vector "v", a recording
// sound engine and a timer list that starts empty.
class ObjectStateScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The tables here expect "" from the calls that run.
        scriptsMayRun = true;
        // The engine is handed over as a pointer to a member of this fixture, so TearDown has to
        // withdraw it before the fixture is destroyed.
        SetObjectSoundEngine(&sound);
        // Game time stands still, so due times can be checked exactly.
        savedMultiplier = gGlobalTimer.GetTimeMultiplier();
        gGlobalTimer.SetTimeMultiplier(0.0f);
        // The timer list is global and outlives a single test. It is emptied on both sides, so
        // calls from elsewhere do not spoil the counts and none made here remain.
        gTimerCallList.Clear();
        object = MakeObject(7, "Gate");
        // Leaves the object on the Lua stack, from where the next line pops it into the global
        // "obj". The script side refers to the object while the fixture's unique_ptr owns it.
        PushScriptObject(L(), object.get());
        lua_setglobal(L(), "obj");
        Run("v = CVector3:instance(1, 2, 3)");
    }

    void TearDown() override
    {
        // Pending timer calls are dropped before the object they were made for is deleted. The
        // object then leaves its parent, if it has one, and the base fixture is torn down last
        // because the steps above still rely on what it set up.
        gTimerCallList.Clear();
        if (object && object->belongsTo)
            Unlink(object.get());
        object.reset();
        SetObjectSoundEngine(nullptr);
        gGlobalTimer.SetTimeMultiplier(savedMultiplier);
        ObjectScriptFixture::TearDown();
    }

    ObjectStateSoundRecorder sound;
    float savedMultiplier = 1.0f;
    std::unique_ptr<CBaseObject> object;
};

TEST_F(ObjectStateScriptTest, TotalDisableCountsRequestsAndAnswersStateChanges)
{
    // The answer is 1 when the call switches the object between enabled and disabled, and nil when
    // it merely moves the counter. Here the counter goes 1, 2, 1, 0, so the first and the last of
    // the four calls answer 1. Leaving the argument out asks for disabling, whereas an explicit
    // nil asks for enabling.
    EXPECT_EQ(Eval("obj:TotalDisable()"), "1");
    EXPECT_EQ(Eval("obj:TotalDisable(1)"), "nil");
    // nil and 0 both ask for enabling.
    EXPECT_EQ(Eval("obj:TotalDisable(nil)"), "nil");
    EXPECT_EQ(Eval("obj:TotallyDisabledCount()"), "1");
    EXPECT_EQ(Eval("obj:IsTotallyDisabled()"), "1");
    EXPECT_EQ(Eval("obj:TotalDisable(0)"), "1");
    EXPECT_EQ(Eval("obj:TotallyDisabledCount()"), "0");
    EXPECT_EQ(Eval("obj:IsTotallyDisabled()"), "nil");

    // Throws away the console output so far, so that the count below covers the next call alone.
    console.TakeLines();
    // One request too many to enable is reported once and leaves the counter at 0. A negative
    // counter would swallow the next request to disable.
    EXPECT_EQ(Eval("obj:TotalDisable(0)"), "nil");
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Gate: TotallyDisabledCounter reached zero"), 1);
    EXPECT_EQ(object->TotallyDisabledCounter, 0);
}

TEST_F(ObjectStateScriptTest, HideKeepsATotallyDisabledObjectHidden)
{
    Run("obj:Hide(1)");
    EXPECT_EQ(Eval("obj:IsHidden()"), "1");
    Run("obj:Hide(nil)");
    EXPECT_EQ(Eval("obj:IsHidden()"), "nil");

    // Total disabling hides the object without any call to Hide, and Hide(nil) cannot bring it
    // back while the disabling lasts.
    Run("obj:TotalDisable()");
    EXPECT_EQ(Eval("obj:IsHidden()"), "1");
    Run("obj:Hide(nil)");
    EXPECT_EQ(Eval("obj:IsHidden()"), "1");
}

TEST_F(ObjectStateScriptTest, FlagMethodsSwitchOnlyTheirOwnBit)
{
    struct Case
    {
        const char* call;
        // A pointer to member selects which of the two flag bytes a row is about, so a single loop
        // can serve both.
        uint8_t CBaseObject::*byte;
        uint8_t bit;
        bool expected;
    };
    // The rows also fix how arguments are read: nil, 0 and false clear a bit, a number such as 2
    // sets it, and SetAnimatingFlag sets its bit when called without an argument.
    const Case cases[] = {
        {"obj:SetAnimatingFlag()", &CBaseObject::flagByte1, OBJFLAG1_ANIMATING, true},
        {"obj:SetAnimatingFlag(0)", &CBaseObject::flagByte1, OBJFLAG1_ANIMATING, false},
        {"obj:EnableLUALocationUpdateCallback(1)", &CBaseObject::flagByte1, OBJFLAG1_LOCATION_CALLBACK, true},
        {"obj:EnableLUALocationUpdateCallback(nil)", &CBaseObject::flagByte1, OBJFLAG1_LOCATION_CALLBACK,
         false},
        {"obj:EnableLUARenderCallback(1)", &CBaseObject::flagByte2, OBJFLAG2_RENDER_CALLBACK, true},
        {"obj:EnableLUARenderCallback(nil)", &CBaseObject::flagByte2, OBJFLAG2_RENDER_CALLBACK, false},
        {"obj:SetNoticeable(1)", &CBaseObject::flagByte2, OBJFLAG2_NOTICEABLE, true},
        {"obj:SetNoticeable(0)", &CBaseObject::flagByte2, OBJFLAG2_NOTICEABLE, false},
        {"obj:SetUsable(2)", &CBaseObject::flagByte2, OBJFLAG2_USABLE, true},
        {"obj:SetUsable(false)", &CBaseObject::flagByte2, OBJFLAG2_USABLE, false},
        {"obj:EnableCollision(nil, 0, 0)", &CBaseObject::flagByte1, OBJFLAG1_COLLISION_ENABLED, false},
        {"obj:EnableCollision(1, 0, 0)", &CBaseObject::flagByte1, OBJFLAG1_COLLISION_ENABLED, true},
    };
    for (const Case& c : cases)
    {
        // Every other bit is set, and must stay so.
        object->flagByte1 = static_cast<uint8_t>(~OBJFLAG1_ALWAYS_VISIBLE);
        object->flagByte2 = 0xF0;
        (object.get()->*c.byte) = static_cast<uint8_t>((object.get()->*c.byte) | (c.expected ? 0 : c.bit));
        // The tested bit starts out as the opposite of the expected result: it is cleared here
        // when the call should set it, and was set above when the call should clear it. A method
        // that did nothing would therefore fail its row.
        if (c.expected)
            (object.get()->*c.byte) = static_cast<uint8_t>((object.get()->*c.byte) & ~c.bit);
        // Taken after the tested bit has been prepared and with that bit masked out, so the
        // comparison after the call notices a change to any neighbouring bit.
        const uint8_t others = static_cast<uint8_t>((object.get()->*c.byte) & ~c.bit);
        Run(c.call);
        EXPECT_EQ(((object.get()->*c.byte) & c.bit) != 0, c.expected) << c.call;
        EXPECT_EQ((object.get()->*c.byte) & ~c.bit, others) << c.call;
    }

    // The readers push 1 or nil.
    object->flagByte2 = OBJFLAG2_RENDER_CALLBACK | OBJFLAG2_USABLE;
    // With this byte at zero, both the always-visible reader and the CollisionEnabled field must
    // answer nil. CollisionEnabled is read like a plain field, without a call.
    object->flagByte1 = 0;
    EXPECT_EQ(Eval("obj:IsLuaRenderCallbackEnabled()"), "1");
    EXPECT_EQ(Eval("obj:IsUsable()"), "1");
    EXPECT_EQ(Eval("obj:IsNoticeable()"), "nil");
    EXPECT_EQ(Eval("obj:IsAlwaysVisible()"), "nil");
    EXPECT_EQ(Eval("obj.CollisionEnabled"), "nil");
}

TEST_F(ObjectStateScriptTest, BlendingReadsTheTargetOfTheChosenChannel)
{
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha()"), "0");
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha(BO_AUTOMATIC_CAMERA_BLENDING)"), "0");

    // The default mask keeps every bit, the highest one too.
    object->typeBits = 0x80000000u;
    Run("obj:BlendObject(1, 0.25)");
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha()"), "0.25");
    // The blend went to the default channel, and the camera channel still reports 0: the two
    // targets are stored apart.
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha(BO_AUTOMATIC_CAMERA_BLENDING)"), "0");

    // A mask without the object's bits leaves it alone.
    Run("obj:BlendObject(1, 0.75, 0, TYPE_MESH)");
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha()"), "0.25");

    // Targets are clamped.
    Run("obj:BlendObject(1, 3, 0, 4294967295)");
    // The requested target of 3 is limited to 1. The mask 4294967295 is all 32 bits written as a
    // Lua number, so it matches this object just as the default mask did.
    EXPECT_EQ(Eval("obj:GetBlendDestAlpha()"), "1");
    EXPECT_EQ(Eval("obj:SpecialBlendMode()"), "nil");
}

TEST_F(ObjectStateScriptTest, FreezeTakesOnlyTheOpaqueBoolAndReadsNilAsNotFrozen)
{
    object->Frozen = 1;
    // A plain number is refused before anything is stored, so the earlier Frozen value survives.
    // An explicit nil is accepted as "not frozen", while a missing argument is an error.
    EXPECT_EQ(ErrorOf("obj:Freeze(1)"), "error in function 'Freeze'.");
    EXPECT_EQ(object->Frozen, 1);
    EXPECT_EQ(ErrorOf("obj:Freeze(nil)"), "");
    EXPECT_EQ(object->Frozen, 0);
    EXPECT_EQ(ErrorOf("obj:Freeze()"), "error in function 'Freeze'.");

    // A BOOL value as the engine hands it over.
    int32_t held = 5;
    BindingPushUserType(L(), &held, "BOOL");
    lua_setglobal(L(), "yes");
    object->flagByte2 |= OBJFLAG2_SELECTED;
    Run("obj:Freeze(yes)");
    // The check asks for nonzero instead of a fixed number, since the BOOL handed over holds 5.
    // Freezing also removes the selection, which is why the selected bit was set beforehand.
    EXPECT_NE(object->Frozen, 0);
    EXPECT_FALSE(object->IsSelected());
}

TEST_F(ObjectStateScriptTest, WrappersReportTypeErrorsAndNullObjects)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    // Three kinds of failure have different texts. A wrong count or type of argument gives the
    // general error, nil in place of a vector gives the reference error, and a nil object gives
    // the invalid self error. The last kind needs the dot form, because the colon form would fail
    // in Lua before reaching the wrapper. An empty text means the call ran.
    const Case cases[] = {
        {"obj:Hide()", "error in function 'Hide'."},
        {"obj:Hide(1, 0, 0)", "error in function 'Hide'."},
        {"obj:Hide('x')", "error in function 'Hide'."},
        {"obj:EnableCollision(1, 1)", "error in function 'EnableCollision'."},
        {"obj:EnableCollisionWithObject(obj)", ""},
        {"obj:EnableCollisionWithObject(3)", "error in function 'EnableCollisionWithObject'."},
        {"obj:TotallyDisabledCount(1)", "error in function 'TotallyDisabledCount'."},
        {"obj:BlendObject(1)", "error in function 'BlendObject'."},
        {"obj:GenerateNoise(NOISE_DOOR, 10)", ""},
        {"obj:GenerateNoise(NOISE_DOOR, 10, 1, 1)", "error in function 'GenerateNoise'."},
        {"obj:GenerateNoiseV(NOISE_DOOR, v, 10)", ""},
        {"obj:GenerateNoiseV(NOISE_DOOR, v, 10, 1)", "error in function 'GenerateNoiseV'."},
        {"obj:GenerateNoiseV(NOISE_DOOR, nil, 10)", "error (nil passed as reference)"},
        {"CBaseObject.GenerateNoiseV(nil, 1, v, 10)", "invalid 'self' in function 'GenerateNoiseV'"},
        {"CBaseObject.GenerateNoise(nil, 1, 10)", "invalid 'self' in function 'GenerateNoise'"},
        {"CBaseObject.Freeze(nil, nil)", "invalid 'self' in function 'Freeze'"},
        {"CBaseObject.TotalDisable(nil)", "invalid 'self' in function 'TotalDisable'"},
        {"obj:Animate()", ""},
        {"obj:EnableLUAPhysicsUpdateCallback(1)", ""},
        {"obj:EnableLUAPhysicsUpdateCallback()", "error in function 'EnableLUAPhysicsUpdateCallback'."},
        {"obj:AddTimerCall('f')", "error in function 'AddTimerCall'."},
        {"obj:DeleteTimerCalls('f', 1)", "error in function 'DeleteTimerCalls'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
}

TEST_F(ObjectStateScriptTest, GameUpdateCallbackJoinsTheListOnce)
{
    manager.rootObject = &root;
    // Enabling twice must leave one entry: first and last are both this object. Enabling is not
    // counted either, so the single call with nil below takes it off the list, unlike
    // TotalDisable, where each request has to be undone.
    Run("obj:EnableLUAGameUpdateCallback(1) obj:EnableLUAGameUpdateCallback(1)");
    EXPECT_EQ(object->IsOnLuaUpdateList, 1);
    EXPECT_EQ(manager.LuaUpdate_first, object.get());
    EXPECT_EQ(manager.LuaUpdate_last, object.get());
    Run("obj:EnableLUAGameUpdateCallback(nil)");
    EXPECT_EQ(object->IsOnLuaUpdateList, 0);
    EXPECT_EQ(manager.LuaUpdate_first, nullptr);
}

TEST_F(ObjectStateScriptTest, RepeatingTimerCallFiresEveryHalfSecond)
{
    // Game time ticks are billionths of a second here, so a delay of 0.5 is 500000000 ticks.
    constexpr int64_t kSecond = 1000000000;
    // Game time is frozen by SetUp, so this start is also the moment from which AddTimerCall
    // counts its delay, and the due time can be compared for equality.
    const CGameTime start = gGlobalTimer.GetGameTime();
    // The function goes into the class table, where the timer finds it by the name "f" through the
    // object.
    Run("fired = 0 function CBaseObject:f() fired = fired + 1 end");
    Run("obj:AddTimerCall('f', 0.5, TICK_REPEAT)");
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActive(0)->fireTime.GetTicks(), start.GetTicks() + kSecond / 2);

    // Updates just after every tenth of a second for two seconds: due at 0.5, 1.0, 1.5
    // and 2.0, each time re-armed from its schedule.
    for (int step = 1; step <= 20; ++step)
        gTimerCallList.RunDueTimerCalls(CGameTime::FromTicks(start.GetTicks() + step * kSecond / 10 + 1));
    EXPECT_EQ(GlobalText("fired"), "4");
    // A repeating call is re-armed in place, so after four firings there is still one entry and
    // not a growing list.
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);
}

TEST_F(ObjectStateScriptTest, TimerCallsAreDeletedByNameOrAllAtOnce)
{
    const CGameTime start = gGlobalTimer.GetGameTime();
    // None of the named functions exists, which does not matter because no call comes due in this
    // test. Entries keep the order of adding, so index 1 is the first "g", the one with the flag.
    Run("obj:AddTimerCall('f', 1) obj:AddTimerCall('g', 2, TICK_IGNORE_DISABLE) obj:AddTimerCall('g', 3)");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 3);
    EXPECT_EQ(gTimerCallList.GetActive(1)->flags, TICK_IGNORE_DISABLE);
    // Deletes both entries called "g" and leaves "f". Without a name, or with nil as further down,
    // the whole lot for this object goes.
    Run("obj:DeleteTimerCalls('g')");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);
    Run("obj:AddTimerCall('h', 1) obj:DeleteTimerCalls()");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0);

    // A NaN delay counts as 0; a huge one saturates instead of wrapping into the past.
    Run("obj:AddTimerCall('nan', 0/0)");
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActive(0)->fireTime.GetTicks(), start.GetTicks());
    // A delay of 1e30 seconds is far more than a 64-bit tick count can hold, so the due time has
    // to stop at a limit. That it lies after the start shows that it did not wrap around.
    Run("obj:DeleteTimerCalls(nil) obj:AddTimerCall('far', 1e30)");
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_GT(gTimerCallList.GetActive(0)->fireTime.GetTicks(), start.GetTicks());
}

TEST_F(ObjectStateScriptTest, PhysicsIgnoreFlagsLiveOnTheBody)
{
    // Without a body nothing is stored and the getter answers 0.
    Run("obj:SetPhysicsIgnoreFlags(PHYSICS_IGNORE_IMPULSE)");
    EXPECT_EQ(Eval("obj:GetPhysicsIgnoreFlags()"), "0");
    EXPECT_EQ(Eval("obj:IsPhysicsDynamicsEnabled()"), "nil");

    // Allocated with new because the object owns its body: ReleasePhysics below frees it and sets
    // the pointer to null.
    object->physicsDoll = new CPhysicsDoll();
    Run("obj:SetPhysicsIgnoreFlags(PHYSICS_IGNORE_IMPULSE)");
    EXPECT_EQ(Eval("obj:GetPhysicsIgnoreFlags()"), "4");
    // Setting adds to the flags already there and does not replace them: 4 combined with 1 gives
    // 5. Unsetting a flag that was not set changes nothing, and taking the 4 away leaves 1.
    Run("obj:SetPhysicsIgnoreFlags(PHYSICS_IGNORE_EXPLOSION_WAVE)");
    Run("obj:UnsetPhysicsIgnoreFlags(PHYSICS_IGNORE_PUSHSLOWDOWN)");
    EXPECT_EQ(Eval("obj:GetPhysicsIgnoreFlags()"), "5");
    Run("obj:UnsetPhysicsIgnoreFlags(PHYSICS_IGNORE_IMPULSE)");
    EXPECT_EQ(object->physicsDoll->ignoreFlags, 1u);
    // All 32 bits go through; the getter answers them signed.
    Run("obj:SetPhysicsIgnoreFlags(4294967295)");
    EXPECT_EQ(object->physicsDoll->ignoreFlags, 0xFFFFFFFFu);
    // The stored value has all 32 bits set, which read as a signed number is -1.
    EXPECT_EQ(Eval("obj:GetPhysicsIgnoreFlags()"), "-1");
    EXPECT_EQ(Eval("obj:IsPhysicsDynamicsEnabled()"), "1");
    EXPECT_EQ(Eval("obj:IsPhysicsActive()"), "nil");
    EXPECT_EQ(Eval("obj:GetActivePhysicsBodiesCount()"), "0");

    // Released twice: the second call finds no body.
    Run("obj:ReleasePhysics() obj:ReleasePhysics()");
    EXPECT_EQ(object->physicsDoll, nullptr);
    EXPECT_EQ(Eval("obj:GetPhysicsIgnoreFlags()"), "0");
}

TEST_F(ObjectStateScriptTest, MotorPositionNeedsABodyWithAMotor)
{
    // The same very large number answers both for a missing body and for a body whose motorFlag is
    // 0, so a script can tell "no motor" from a motor standing at 0. Setting the flag is enough to
    // get 0 back.
    EXPECT_EQ(Eval("obj:GetPhysicsMotorPosition('knee')"), "3.4028234663853e+38");
    object->physicsDoll = new CPhysicsDoll();
    EXPECT_EQ(Eval("obj:GetPhysicsMotorPosition('knee')"), "3.4028234663853e+38");
    object->physicsDoll->motorFlag = 1;
    EXPECT_EQ(Eval("obj:GetPhysicsMotorPosition('knee')"), "0");
    EXPECT_EQ(Eval("obj:HasPhysicsMotor('knee')"), "nil");
    object->ReleasePhysics();
}

TEST_F(ObjectStateScriptTest, VelocityVectorsAreZeroCopiesAndFillsWriteOnlyVelocities)
{
    Run("a = obj:GetPhysicsVelocityVector() b = obj:GetPhysicsAngularVelocityVector()");
    EXPECT_EQ(Eval("a.x + a.y + a.z"), "0");
    EXPECT_EQ(Eval("b.x + b.y + b.z"), "0");
    // Each result is a fresh copy.
    Run("a.x = 5");
    EXPECT_EQ(Eval("obj:GetPhysicsVelocityVector().x"), "0");

    struct Case
    {
        const char* method;
        const char* after;
    };
    // In this world the two velocity methods overwrite the vector with zeros, while the two
    // acceleration methods accept it and leave it as it was. Starting from 1 2 3 makes the
    // difference visible.
    const Case cases[] = {
        {"LoadPhysicsVelocityVector", "0 0 0"},
        {"LoadPhysicsAngularVelocityVector", "0 0 0"},
        {"LoadPhysicsLinearAccelerationVector", "1 2 3"},
        {"LoadPhysicsAngularAccelerationVector", "1 2 3"},
    };
    for (const Case& c : cases)
    {
        // The vector is made anew for each row, because a fill that wrote zeros would otherwise
        // hide whether the next method wrote anything.
        Run(std::string("w = CVector3:instance(1, 2, 3) obj:") + c.method + "(w)");
        EXPECT_EQ(Eval("w.x .. ' ' .. w.y .. ' ' .. w.z"), c.after) << c.method;
        EXPECT_EQ(ErrorOf(std::string("obj:") + c.method + "(nil)"), "error (nil passed as reference)");
        EXPECT_EQ(ErrorOf(std::string("obj:") + c.method + "()"),
                  std::string("error in function '") + c.method + "'.");
    }
}

TEST_F(ObjectStateScriptTest, PhysicsOverloadsAndNeutralMethodsCheckTheirArguments)
{
    // A body is present, so the accepted calls get past the check for a missing body and are
    // answered by the plain CPhysicsDoll.
    object->physicsDoll = new CPhysicsDoll();
    struct Case
    {
        const char* call;
        const char* result;
    };
    // "ok" for a call that runs and returns nothing; otherwise its first result or error.
    const Case cases[] = {
        {"obj:ApplyImpulse(1, 2, 3)", "ok"},
        {"obj:ApplyImpulse(v)", "ok"},
        {"obj:ApplyImpulse(nil, 2)", "ok"},
        {"obj:ApplyImpulse('x')", "error in function 'ApplyImpulse'."},
        {"obj:ApplyImpulse(1, 2)", "error in function 'ApplyImpulse'."},
        {"CBaseObject.ApplyImpulse(nil, 1, 2, 3)", "invalid 'self' in function 'ApplyImpulse'"},
        {"obj:ApplyImpulseAtLocalPos(v, v)", "ok"},
        {"obj:ApplyImpulseAtLocalPos(v)", "error in function 'ApplyImpulseAtLocalPos'."},
        {"obj:ApplyImpulseAtDollElement('arm', v)", "ok"},
        {"obj:ApplyImpulseToDollElements(1, v)", "ok"},
        {"obj:ApplyImpulseToDollElements(1, v, 2, 3, 4)", "error in function 'ApplyImpulseToDollElements'."},
        {"obj:ApplyRandomImpulse(1, v, 2)", "ok"},
        {"obj:GenerateExplosionWave(1, 2)", "ok"},
        {"obj:GenerateExplosionWave(1, 2, 3, 4, 1, 5, 'boom')", "ok"},
        {"obj:GenerateExplosionWave(1)", "error in function 'GenerateExplosionWave'."},
        {"obj:GenerateExplosionWaveAtPoint(v, 1, 2)", "ok"},
        {"obj:GenerateExplosionWaveAtPoint(1, 2, 3)", "error in function 'GenerateExplosionWaveAtPoint'."},
        {"obj:SetPhysicsVelocityVector(v)", "ok"},
        {"obj:SetPhysicsSlideVector(v)", "ok"},
        {"obj:SetPhysicsAngularVelocityVector(nil)", "error (nil passed as reference)"},
        {"obj:AddPhysicsForceVector(1, 2, 3)", "ok"},
        {"obj:AddPhysicsForceVector(v)", "ok"},
        {"obj:AddPhysicsForceVector(1, 2)", "error in function 'AddPhysicsForceVector'."},
        {"obj:AddPhysicsTorqueVector(1, 2, 3)", "ok"},
        {"obj:AddPhysicsTorqueVector('a', 2, 3)", "error in function 'AddPhysicsTorqueVector'."},
        {"obj:SteerIntoDirection(1, 2, 3, 4)", "ok"},
        {"obj:SteerIntoDirection(v, 4, nil)", "ok"},
        {"obj:SteerIntoDirection(1, 2, 3)", "error in function 'SteerIntoDirection'."},
        {"obj:SetPhysicsMotorPosition('knee', 1)", "ok"},
        {"obj:BrakeJoint('knee')", "ok"},
        {"obj:TeleportDollToBigRoot()", "ok"},
        {"obj:MoveDollBody('torso', v, 1)", "ok"},
        {"obj:SetBodyParams('torso', 1, 2)", "ok"},
        {"obj:PhysicsSetupInitialPosition('pose', 1)", "ok"},
        {"obj:HasMainPhysicsBody()", "nil"},
        {"obj:PhysicsShouldBeEnabled()", "nil"},
        {"obj:PhysicsEnableDynamics(1, 1)", "ok"},
        {"obj:SetKinematicMode()", "ok"},
        {"obj:SetPhysicsGhostMode(1)", "nil"},
        {"obj:SetOffscreenFreezing(1)", "ok"},
        {"obj:SetPhysicsIgnoreFlags('x')", "error in function 'SetPhysicsIgnoreFlags'."},
        {"CBaseObject.GetPhysicsIgnoreFlags(nil)", "invalid 'self' in function 'GetPhysicsIgnoreFlags'"},
        {"CBaseObject.GetActivePhysicsBodiesCount(nil)",
         "invalid 'self' in function 'GetActivePhysicsBodiesCount'"},
    };
    for (const Case& c : cases)
    {
        // Assigning the call to a global lets one script text serve methods with and without a
        // result. After an error "result" still holds the value of an earlier row, which is why
        // the error is looked at first.
        const std::string error = ErrorOf(std::string("result = ") + c.call);
        // A method without a result and one that returns nil both leave the global nil, and both
        // come out as "ok" here. Rows that expect "nil" are therefore evaluated a second time
        // through Eval, which shows the returned nil as text.
        const std::string got =
            !error.empty() ? error : (GlobalText("result") == "<nil>" ? "ok" : GlobalText("result"));
        // A method with a result that answers nil reads as "nil"; those without one as "ok".
        if (std::string(c.result) == "nil")
            EXPECT_EQ(Eval(c.call), "nil") << c.call;
        else
            EXPECT_EQ(got, c.result) << c.call;
    }
    object->ReleasePhysics();
}

TEST_F(ObjectStateScriptTest, WavesPassTheirDefaultsInOrderAndRefuseOverlongNames)
{
    EXPECT_EQ(Eval("obj:PlayWave('bell')"), "20");
    EXPECT_EQ(Eval("obj:Play2D('bell', 1, 0.5, 2, nil, 3)"), "21");
    ASSERT_EQ(sound.calls.size(), 2u);
    // The binding appends ".wav" and fills in what the script left out: first value 1, second
    // value 0, last flag on and a final number of -1. In the call below each of these is given,
    // and the nil turns the last flag off.
    EXPECT_EQ(sound.calls[0], "bell.wav 0 0 1.00 0.00 1 -1");
    EXPECT_EQ(sound.calls[1], "bell.wav 1 1 0.50 2.00 0 3");

    // 253 characters make a file name of 257.
    EXPECT_EQ(Eval("obj:PlayWave(string.rep('a', 253))"), "-1");
    EXPECT_EQ(Eval("obj:Play2D(string.rep('a', 5000))"), "-1");
    EXPECT_EQ(ErrorOf("obj:PlayWave('a', 'b')"), "error in function 'PlayWave'.");
    // Leaving the name out is an error, but passing nil for it is accepted, as the next line
    // shows.
    EXPECT_EQ(ErrorOf("obj:PlayWave()"), "error in function 'PlayWave'.");
    EXPECT_EQ(ErrorOf("obj:PlayWave(nil)"), "");

    // The accepted and refused plays above have left lines of their own, so the list is emptied
    // before it is compared as a whole.
    sound.calls.clear();
    Run("obj:PlaySpeech('hello', nil, 2)");
    // Speech gets ".ogg" where waves get ".wav". The nil becomes option 0 and the 2 arrives as the
    // channel.
    EXPECT_EQ(sound.calls, std::vector<std::string>{"speech hello.ogg 0 2"});
    Run("obj:StopWaves() obj:FadeWaves(0.5, 1, 4)");
    // The last argument of FadeWaves is the sound id, 4, and the first is the volume. StopWaves
    // without an id passes -1. Both reach the engine because the plays above have already given
    // the object an emitter.
    EXPECT_EQ(sound.calls.back(), "fade 4 0.500000");
    EXPECT_EQ(sound.calls[sound.calls.size() - 2], "stop -1");
}

TEST_F(ObjectStateScriptTest, SteeringWithoutAnEmitterCreatesNone)
{
    // None of these calls may create an emitter just to steer it: with nothing to act on they
    // return quietly, and the recorder stays empty.
    Run("obj:StopWaves() obj:StopWaves(3) obj:FadeWaves(0, 1) obj:SetWaveFrequency(22050, 1, -1)"
        " obj:StoreWavesVolume() obj:RestoreWavesVolume(1) obj:SetWaveLoopingMode(1) obj:StopSpeech()");
    EXPECT_EQ(object->soundStub, nullptr);
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_EQ(Eval("obj:IsSpeechPlaying()"), "nil");
    // Answers 1 when there is no emitter to delete as well as when an idle one was deleted, so the
    // answer means that none is left.
    EXPECT_EQ(Eval("obj:DeleteSoundStubIfIdle()"), "1");
    EXPECT_EQ(ErrorOf("obj:SetWaveFrequency(22050, 1)"), "error in function 'SetWaveFrequency'.");
}

TEST_F(ObjectStateScriptTest, SoundRangeKeepsADistanceThatIsNotAboveZero)
{
    Run("obj:SetSoundRange(10, 20)");
    ASSERT_NE(object->soundStub, nullptr);
    // The two arguments are judged separately. The distance of 0 is ignored and 10 stays, while
    // the percentage of 50 is taken. In the next call neither -1 nor 0 is above zero, so both
    // stored values stay.
    Run("obj:SetSoundRange(0, 50)");
    EXPECT_EQ(object->soundStub->Range.load(), 10.0f);
    EXPECT_EQ(object->soundStub->SmallRangePercent.load(), 50.0f);
    Run("obj:SetSoundRange(-1, 0)");
    EXPECT_EQ(object->soundStub->Range.load(), 10.0f);
    EXPECT_EQ(object->soundStub->SmallRangePercent.load(), 50.0f);
    // The emitter made by SetSoundRange has played nothing and so counts as idle; it is deleted
    // and the object's pointer becomes null.
    EXPECT_EQ(Eval("obj:DeleteSoundStubIfIdle()"), "1");
    EXPECT_EQ(object->soundStub, nullptr);
}

TEST_F(ObjectStateScriptTest, SpecialEffectsOnlyWhenVisibleNeedTheVisibleList)
{
    Run("obj:StartSpecialEffect('sparks', 1, nil, 1)");
    // The fourth argument limits the effect to visible objects. This object is not on the visible
    // list, so no effect is started and the list stays empty without an error being raised.
    EXPECT_EQ(SceneEffects(manager).SpecialEffects_first, nullptr);
    EXPECT_EQ(ErrorOf("obj:StartSpecialEffect('sparks', 1, nil, 1, nil, 3)"),
              "error in function 'StartSpecialEffect'.");
    EXPECT_EQ(ErrorOf("obj:StartSpecialEffect()"), "error in function 'StartSpecialEffect'.");
    Run("obj:StopSpecialEffects() obj:SendEventToSpecialEffects(nil) obj:SendEventToSpecialEffects('go')");

    // Without a current hit both matrices are the identity rotation at the global centre,
    // copies the script owns.
    object->SetPosition(1.0f, 2.0f, 3.0f);
    Run("m = obj:GetCurrentHitMatrix() t = obj:GetCurrentHitTMatrix()");
    // The centre is noted after the matrices are fetched but before the object moves. If the
    // matrices were views of the object, they would follow it to 9, 9, 9 and the checks below
    // would fail.
    const CVector3 centre = object->GlobalCenter();
    Run("obj:SetPosition(9, 9, 9)");
    for (const char* name : {"m", "t"})
    {
        lua_getglobal(L(), name);
        ASSERT_EQ(lua_type(L(), -1), LUA_TUSERDATA) << name;
        // The userdata block holds a pointer to the matrix and not the matrix itself, hence the
        // two dereferences. The type is asserted first because this cast would be invalid for
        // anything else.
        const Matrix copy = **static_cast<Matrix**>(lua_touserdata(L(), -1));
        lua_pop(L(), 1);
        EXPECT_EQ(copy.m[0][0], 1.0f) << name;
        EXPECT_EQ(copy.m[1][1], 1.0f) << name;
        EXPECT_EQ(copy.m[0][1], 0.0f) << name;
        // The fourth row holds the translation, so the centre is expected there and not in the
        // fourth column.
        EXPECT_EQ(copy.m[3][0], centre.x) << name;
        EXPECT_EQ(copy.m[3][1], centre.y) << name;
        EXPECT_EQ(copy.m[3][2], centre.z) << name;
    }
}

TEST_F(ObjectStateScriptTest, CharacterScansNeedANameAndARange)
{
    // A nil name and a range of 0 are both accepted and raise no error, whereas leaving the range
    // out altogether fails the argument check.
    EXPECT_EQ(ErrorOf("obj:RunScriptForEachCharacterInRange(nil, 10)"), "");
    EXPECT_EQ(ErrorOf("obj:RunScriptForEachCharacterInRange('f', 0, nil, 2)"), "");
    EXPECT_EQ(ErrorOf("obj:RunScriptForEachCharacterInRange('f')"),
              "error in function 'RunScriptForEachCharacterInRange'.");
}

TEST_F(ObjectStateScriptTest, ImpulsesAndActivityGoToTheBodyWhenThereIsOne)
{
    // Without a body nothing is asked and the answers are neutral.
    Run("obj:ApplyImpulse(1, 2, 3) obj:ApplyImpulse(v) obj:ApplyImpulseAtLocalPos(v, v)");
    EXPECT_EQ(Eval("obj:IsPhysicsActive()"), "nil");
    EXPECT_EQ(Eval("obj:GetActivePhysicsBodiesCount()"), "0");

    // The object takes ownership through physicsDoll, and the local pointer is kept to read the
    // record. ReleasePhysics at the end frees the body, so everything recorded has to be checked
    // before that.
    auto* doll = new ObjectStateRecordingDoll();
    doll->active = true;
    doll->activeBodies = 2;
    object->physicsDoll = doll;
    Run("obj:ApplyImpulse(4, 5.5, -6) obj:ApplyImpulse(v) obj:ApplyImpulse(nil, 1)");
    Run("obj:ApplyImpulseAtLocalPos(v, CVector3:instance(7, 8, 9))");
    // Four entries stand for three calls: one for each ApplyImpulse and two, impulse and position,
    // for ApplyImpulseAtLocalPos. The call with nil and 1 runs without an error but reaches the
    // body with nothing. The size is asserted because the loop below indexes all four.
    ASSERT_EQ(doll->impulses.size(), 4u);
    const float expected[4][3] = {
        {4.0f, 5.5f, -6.0f}, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {7.0f, 8.0f, 9.0f}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(doll->impulses[i].x, expected[i][0]) << i;
        EXPECT_EQ(doll->impulses[i].y, expected[i][1]) << i;
        EXPECT_EQ(doll->impulses[i].z, expected[i][2]) << i;
    }
    EXPECT_EQ(Eval("obj:IsPhysicsActive()"), "1");
    EXPECT_EQ(Eval("obj:GetActivePhysicsBodiesCount()"), "2");
    object->ReleasePhysics();
}
