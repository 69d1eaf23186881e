// The life drain: the start with the target's gravity off, the pick-up at the start
// animation's "!START" once, the drain while the key is held, the two ways out (the key let
// go: the exit time without "Life_drain_end"; the scripts' stop: with it), a drain without
// target, a target deleted by a handler, and what a savegame keeps.
#include "MovementKindFixture.h"
#include "SavedLinkResolver.h"
#include "SpecialMovementFixture.h"

#include "scene/ChunkObjectResolver.h"

namespace takehealthtest
{
// The game's life-drain key.
class DrainGameHost : public CharacterGameHost
{
public:
    // Other weapon keys read as up, whatever drainKey says.
    bool IsWeaponKeyDown(int32_t key) const override { return key == WEAPON_KEY_TAKE_HEALTH && drainKey; }
    // Held from the start, so a drain goes on until a test lets the key go.
    bool drainKey = true;
};

// Tells the script function which object to give up, as it takes no arguments; null makes it do
// nothing.
CBaseObject* gDoomed = nullptr;
// The target goes: its holders are told, as its deletion does.
int ForgetTarget(lua_State*)
{
    if (gDoomed != nullptr)
        ReleaseLinkChain(gDoomed->linkTail);
    return 0;
}
} // namespace takehealthtest

// Drives the drain frame by frame against a second character. Begin switches from walk and sets
// the target, FrameEvents runs one frame at a given time and returns its events, and the host's
// drainKey plays the held key. The drain passes through start, idle and exit, and tests leave it
// by the key or by RequestEnd.
class TakeHealthControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        AddSlot("Stand", 1.0f);
        // 1 s with "!START" at 40 % (0.4 s); the idle loops; the end lasts 0.8 s.
        AddSlot("Life_drain_start", 1.0f, 1.0f, "!START", 0.4f);
        AddSlot("Life_drain_idle", 2.0f);
        AddSlot("Life_drain_end", 0.8f);
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        drain = character.Add<CTakeHealthController>();
        character.CurrentMovementController = walk;
        // The id expected in the saved "$dol" chunk.
        target.SetID(9);
        root.AddChild(&character);
        root.AddChild(&target);
        InstallChunkObjectResolver();
        // Replaces the fixture's plain notes for these events: numbers are printed with two
        // decimals, and objects become "obj", since their own text is not predictable.
        Run("local function arg(a) if type(a) == 'number' then return string.format('%.2f', a) "
            "elseif a == nil then return 'nil' else return 'obj' end end "
            "for _, n in ipairs({'OnTakeHealthUpdate', 'OnStartTakeHealth', 'OnTakeHealtPickupDoll', "
            "'OnTakeHealthCallback', 'OnTakeHealthDrainResources', 'OnTakeHealthDropDoll', 'OnEndTakeHealth', "
            "'NoGravity'}) do "
            "CBaseObject[n] = function(self, a) events = events .. n .. ':' .. arg(a) .. ' ' end end");
        lua_register(L(), "forgetTarget", &takehealthtest::ForgetTarget);
        takehealthtest::gDoomed = &target;
    }

    void TearDown() override
    {
        takehealthtest::gDoomed = nullptr;
        // The controllers go first, while the target they may still link to is in the scene.
        character.MovementControllers.clear();
        character.CurrentMovementController = nullptr;
        Unlink(&target);
        Unlink(&character);
        MovementKindFixture::TearDown();
    }

    void Begin(CBaseObject* who)
    {
        ASSERT_EQ(walk->ChangeMovementController(MM_TAKEHEALTH, false), drain);
        // The target is given after the switch and before the first frame, in which the start
        // events are raised with it.
        drain->SetTarget(who);
        Events();
    }

    // The events of one frame at the time, without the every-frame update event.
    std::string FrameEvents(double at, std::string* update = nullptr)
    {
        SetNow(at);
        Frame(0);
        std::string all = Events();
        const std::string tick = "OnTakeHealthUpdate:nil ";
        // Reports whether the update came first in the frame. An update at a later place is not
        // cut out below, so it would spoil the caller's comparison.
        if (update != nullptr)
            *update = all.compare(0, tick.size(), tick) == 0 ? tick : "";
        if (all.compare(0, tick.size(), tick) == 0)
            all.erase(0, tick.size());
        return all;
    }

    takehealthtest::DrainGameHost host;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CTakeHealthController* drain = nullptr;
    specialmovementfixture::Character target;
};

TEST_F(TakeHealthControllerTest, TheDrainStartsPicksUpOnceAtStartAndDrainsWhileTheKeyIsHeld)
{
    Begin(&target);
    std::string update;
    EXPECT_EQ(FrameEvents(20.0, &update), "NoGravity:0.80 OnStartTakeHealth:obj OnTakeHealthCallback:obj ");
    EXPECT_EQ(update, "OnTakeHealthUpdate:nil ");
    EXPECT_EQ(LastLowerSlotName(), "Life_drain_start");
    EXPECT_EQ(drain->phase, 1);
    // phaseStart holds the time at which the stage is over, not the one at which it began: 20 plus
    // the 1 s start animation.
    EXPECT_EQ(drain->phaseStart, CGameTime(21.0));
    EXPECT_NEAR(drain->pickupTime.TimeDifference(CGameTime(20.0)), 0.4, 1e-5);
    EXPECT_EQ(character.aiming, std::vector<std::string>{""});

    EXPECT_EQ(FrameEvents(20.3), "OnTakeHealthCallback:obj ");
    // The first frame after the "!START" mark at 20.4 s. The pick-up comes before the callback of
    // the same frame.
    EXPECT_EQ(FrameEvents(20.45), "OnTakeHealtPickupDoll:obj OnTakeHealthCallback:obj ");
    EXPECT_EQ(FrameEvents(20.6), "OnTakeHealthCallback:obj ") << "the pick-up comes once";
    // Past 21.0 s the start gives way to the idle, and the drain of resources begins in that same
    // frame.
    EXPECT_EQ(FrameEvents(21.1), "OnTakeHealthCallback:obj OnTakeHealthDrainResources:obj ");
    EXPECT_EQ(LastLowerSlotName(), "Life_drain_idle");
    EXPECT_EQ(character.started.back().flags, 0x801u) << "looping";
    EXPECT_EQ(FrameEvents(21.2), "OnTakeHealthCallback:obj OnTakeHealthDrainResources:obj ");

    // The key let go: the exit time (0.3 s) without the end animation.
    host.drainKey = false;
    // Emptied here, so that the check below sees just the animations started by the exit.
    character.started.clear();
    EXPECT_EQ(FrameEvents(21.3), "RequestCamera:takehealthend OnTakeHealthDropDoll:obj ");
    EXPECT_EQ(drain->phase, 3);
    EXPECT_EQ(drain->phaseStart, CGameTime(21.3) + 0.3f);
    EXPECT_TRUE(character.started.empty()) << "no Life_drain_end";
    // The exit ends at 21.3 + 0.3 = 21.6 s, so this frame is still silent and the next one leaves.
    EXPECT_EQ(FrameEvents(21.55), "");
    EXPECT_EQ(FrameEvents(21.65),
              "OnEndTakeHealth:obj RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(character.aiming.back(), "idle");
    EXPECT_EQ(drain->target.GetTarget(), nullptr);
}

TEST_F(TakeHealthControllerTest, ReleasingDuringTheStartExitsAfterTheScriptsExitTime)
{
    // The script value takes the place of the 0.3 s default; an exit begun at 20.2 s then ends at
    // 20.7 s.
    Run("CBaseObject.TakeHealthExitTime = 0.5");
    Begin(&target);
    FrameEvents(20.0);
    host.drainKey = false;
    character.started.clear();
    EXPECT_EQ(FrameEvents(20.2), "RequestCamera:takehealthend OnTakeHealthDropDoll:obj ");
    EXPECT_TRUE(character.started.empty());
    // The pick-up time still passes during the exit; the end waits for the exit time.
    EXPECT_EQ(FrameEvents(20.45), "OnTakeHealtPickupDoll:obj ");
    EXPECT_EQ(FrameEvents(20.75), "OnEndTakeHealth:obj RequestCamera:walk ChangeMovementController:walk ");
    // Taken back so that the value does not stay on the shared CBaseObject table.
    Run("CBaseObject.TakeHealthExitTime = nil");
}

TEST_F(TakeHealthControllerTest, TheScriptsStopPlaysTheEndAnimationAndALaterStopChangesNothing)
{
    Begin(&target);
    FrameEvents(20.0);
    FrameEvents(21.1);
    // The key is still held, so the exit comes from this call alone, and true asks for the end
    // animation.
    drain->RequestEnd(true);
    EXPECT_EQ(FrameEvents(21.2), "RequestCamera:takehealthend OnTakeHealthDropDoll:obj ");
    EXPECT_EQ(LastLowerSlotName(), "Life_drain_end");
    EXPECT_EQ(character.started.back().flags, 0x100u);
    // The exit now lasts as long as the end animation: 21.2 + 0.8 = 22.0 s.
    EXPECT_EQ(drain->phaseStart, CGameTime(21.2) + 0.8f);
    // A second request during the exit must change neither the stage nor the choice of animation,
    // or the running end would be cut short.
    drain->RequestEnd(false);
    EXPECT_EQ(drain->phase, 3) << "nothing during the exit";
    EXPECT_EQ(drain->exitWithAnimation, 1);
    EXPECT_EQ(FrameEvents(21.9), "");
    EXPECT_EQ(FrameEvents(22.1), "OnEndTakeHealth:obj RequestCamera:walk ChangeMovementController:walk ");
}

TEST_F(TakeHealthControllerTest, WithoutTargetTheStagesRunAndEveryTargetEventIsSkipped)
{
    Begin(nullptr);
    std::string update;
    EXPECT_EQ(FrameEvents(20.0, &update), "");
    EXPECT_EQ(update, "OnTakeHealthUpdate:nil ");
    EXPECT_EQ(LastLowerSlotName(), "Life_drain_start");
    EXPECT_EQ(FrameEvents(20.5), "");
    // The mark counts as passed even though there was no target to raise the event with.
    EXPECT_EQ(drain->pickupRaised, 1);
    host.drainKey = false;
    // The key is up when the start ends, so the drain goes straight to the exit. Its 0.3 s run out
    // at 21.5 s, before the next frame.
    EXPECT_EQ(FrameEvents(21.2), "RequestCamera:takehealthend ");
    EXPECT_EQ(FrameEvents(21.6), "RequestCamera:walk ChangeMovementController:walk ");
}

TEST_F(TakeHealthControllerTest, ATargetDeletedByAHandlerIsNotTouchedAgain)
{
    // The handler drops the target in the middle of the frame, so the callback that normally
    // follows in that frame must be left out.
    Run("CBaseObject.OnStartTakeHealth = function(self, a) events = events .. 'Start ' forgetTarget() end");
    Begin(&target);
    EXPECT_EQ(FrameEvents(20.0), "NoGravity:0.80 Start ");
    EXPECT_EQ(drain->target.GetTarget(), nullptr);
    EXPECT_EQ(drain->phase, 1) << "the drain goes on without it";
    // The pick-up mark at 20.4 s has passed, but neither that event nor the callback may come
    // without a target.
    EXPECT_EQ(FrameEvents(20.5), "");
    host.drainKey = false;
    EXPECT_EQ(FrameEvents(21.2), "RequestCamera:takehealthend ");
}

TEST_F(TakeHealthControllerTest, ASavegameKeepsTheStageItsTimerAndTheTarget)
{
    Begin(&target);
    FrameEvents(20.0);
    // The pick-up is raised before saving, so the flag is 1 in the running drain and the 0 found
    // after loading is no leftover.
    FrameEvents(20.45);
    std::vector<uint8_t> bytes = Save(*drain);
    EXPECT_EQ(specialmovementfixture::LeInt(specialmovementfixture::ChunkPayload(bytes, "$dol"), 0), 9);
    // Wipes the stage, the timer and the target, so that what is checked below was restored from
    // the bytes.
    drain->Reset();
    LoadControllerChunksJoiningLinks(*drain, bytes);
    EXPECT_EQ(drain->phase, 1);
    EXPECT_EQ(drain->phaseStart, CGameTime(21.0));
    EXPECT_EQ(drain->target.GetTarget(), &target);
    EXPECT_EQ(drain->pickupTime, CGameTime::ZERO) << "not saved";
    EXPECT_EQ(drain->pickupRaised, 0);
}
