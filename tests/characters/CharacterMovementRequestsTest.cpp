// The movement modes and special-mode requests of a player character: the queries by the
// current controller, the switches scripts ask for and what the controllers are handed,
// the player block and its release, and handlers that delete the character mid-switch.
#include "PlayerRequestFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// Each test starts from a running player with idle hands whose script class notes the calls it
// gets. Calls() returns the notes and empties them, so every check sees only what happened since
// the one before.
class CharacterMovementRequestsTest : public PlayerRequestFixture
{
protected:
    void SetUp() override
    {
        PlayerRequestFixture::SetUp();
        // Has to come before the handlers are defined, because they are written into the CMover
        // table that the scene brings along.
        MakeScene("CMover");
        // Each handler notes its name and argument in `calls`; the handler named by doom
        // deletes the object doomId.
        Run("calls = '' doom = '' "
            "for _, name in ipairs({'OnPlayerAction', 'OnEnergyAbsorbeBegin', 'OnFinishShooting', "
            "'RequestPipeJump', 'SelectTarget_EndSelectPoint', 'ChangeMovementController'}) do "
            "CMover[name] = function(self, v) calls = calls .. name .. ' ' .. tostring(v) .. ';' "
            "if doom == name then destroy(doomId) end end end");
        // The expectations of the tests assume this start. If it does not hold, stopping here
        // points at the set-up and not at the requests.
        ASSERT_TRUE(m_player->TestMovementCtrl(MM_RUN));
        ASSERT_TRUE(m_player->TestActionCtrl(AM_FREE));
        // Throws away the notes that the start itself left behind, so that the first check of a
        // test begins with an empty record.
        Calls();
    }
};

TEST_F(CharacterMovementRequestsTest, TheQueriesFollowTheCurrentControllersId)
{
    // Puts a probe controller under each of these ids, so the loop can make them current without
    // the real behaviour of such a mode.
    AddProbe(MM_TUNEL_JUMP_IN);
    AddProbe(MM_TUNEL_JUMP_OUT);
    AddProbe(MM_SNEAK_TUNEL);
    struct Case
    {
        int32_t id;
        bool special, wall, moving, blocked, tunnel, lean, ghost, teleport;
    };
    // Only run, walk and sneak count as not special. Teleporting is barred during the silent kill,
    // the block and the two modes of placing an object, and allowed in the other rows, the wall
    // and the tunnels included.
    const Case cases[] = {
        {MM_RUN, false, false, false, false, false, false, false, true},
        {MM_WALK, false, false, false, false, false, false, false, true},
        {MM_SNEAK, false, false, false, false, false, false, false, true},
        {MM_JUMP, true, false, false, false, false, false, false, true},
        {MM_SILENTKILL, true, false, false, false, false, false, false, false},
        {MM_WALL_WALK, true, true, false, false, false, false, false, true},
        {MM_NULL, true, false, false, false, false, false, false, true},
        {MM_BLOCK, true, false, false, true, false, false, false, false},
        {MM_TOPOINT, true, false, true, false, false, false, false, true},
        {MM_TUNEL_JUMP_IN, true, false, false, false, true, false, false, true},
        {MM_TUNEL_JUMP_OUT, true, false, false, false, true, false, false, true},
        {MM_SNEAK_TUNEL, true, false, false, false, true, false, false, true},
        {MM_LEAN, true, false, false, false, false, true, false, true},
        {MM_GHOSTRUN, true, false, false, false, false, false, true, true},
        {MM_PLACEOBJECT, true, false, false, false, false, false, false, false},
        {MM_PLACEOBJECTLOW, true, false, false, false, false, false, false, false},
        {MM_TELEPORT, true, false, false, false, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        Use(c.id);
        EXPECT_EQ(m_player->GetActualMovementMode(), c.id);
        EXPECT_EQ(m_player->IsSpecialControllerMode(), c.special) << c.id;
        EXPECT_EQ(m_player->PlayerIsInWall(), c.wall) << c.id;
        EXPECT_EQ(m_player->IsPlayerMoving(), c.moving) << c.id;
        EXPECT_EQ(m_player->IsPlayerBlocked(), c.blocked) << c.id;
        EXPECT_EQ(m_player->IsPlayerInTunnel(), c.tunnel) << c.id;
        EXPECT_EQ(m_player->IsPlayerLeanOut(), c.lean) << c.id;
        EXPECT_EQ(m_player->isInGhostRunMode(), c.ghost) << c.id;
        EXPECT_EQ(m_player->CanTeleportPlayer(), c.teleport) << c.id;
        // Comes last in the round because it may act and not just answer: on a wall it takes the
        // player off and changes the current controller. It reports true even where
        // CanTeleportPlayer said no.
        EXPECT_TRUE(m_player->OnTeleportPlayer()) << c.id;
    }

    // The noticeable and cover-fire answers are the controller's.
    ProbeController* hidden = AddProbe(MM_ROLL);
    // Turned off so that the answer can only have come from this controller; without one the
    // player counts as noticeable.
    hidden->noticeable = false;
    Use(MM_ROLL);
    EXPECT_FALSE(m_player->CanBeNoticed());
    EXPECT_FALSE(m_player->IsCoverFireMode());

    // Without a controller: mode 0 (never read through a missing controller), nothing
    // special, teleporting allowed, noticeable, no cover fire.
    m_player->CurrentMovementController = nullptr;
    EXPECT_EQ(m_player->GetActualMovementMode(), 0);
    EXPECT_FALSE(m_player->IsSpecialControllerMode());
    EXPECT_TRUE(m_player->CanTeleportPlayer());
    EXPECT_TRUE(m_player->CanBeNoticed());
    EXPECT_FALSE(m_player->IsCoverFireMode());
    EXPECT_TRUE(m_player->OnTeleportPlayer());
    EXPECT_FALSE(m_player->IsPlayerInTunnel());
}

TEST_F(CharacterMovementRequestsTest, TheActionTestNamesTheCurrentWeaponAction)
{
    // Each action is crossed with the same run of numbers, -1 among them, which shows a plain
    // comparison of ids: one number matches and the others do not.
    for (int32_t id = AM_FREE; id <= AM_MEGAHIT; ++id)
    {
        m_player->CurrentWeaponAction = m_player->FindWeaponAction(id);
        for (int32_t asked = -1; asked <= 9; ++asked)
            EXPECT_EQ(m_player->TestActionCtrl(asked), asked == id) << id << " " << asked;
    }
    // Having no action is not the same as being free, so even the idle action is denied.
    m_player->CurrentWeaponAction = nullptr;
    EXPECT_FALSE(m_player->TestActionCtrl(AM_FREE));
}

TEST_F(CharacterMovementRequestsTest, TheEnergyAbsorbeModeIsANumberInTheScriptTable)
{
    EXPECT_FALSE(m_player->isInEnergyAbsorbeMode());
    // The mode has no field of its own on the character; it is read from the script table at each
    // question. That is why writing the table is enough to change the answer.
    Run("CMover.EnergyAbsorbe = 'yes'");
    EXPECT_FALSE(m_player->isInEnergyAbsorbeMode()) << "a text that reads as no number";
    Run("CMover.EnergyAbsorbe = 0");
    EXPECT_TRUE(m_player->isInEnergyAbsorbeMode()) << "any number, even 0";

    m_player->StartEnergyAbsorbeMode();
    EXPECT_EQ(Calls(), "OnEnergyAbsorbeBegin nil;");
    // Neither this stop nor the start without a controller reaches one of the noted handlers, so a
    // single empty record answers for both.
    m_player->StopEnergyAbsorbeMode();
    m_player->CurrentMovementController = nullptr;
    m_player->StartEnergyAbsorbeMode();
    EXPECT_EQ(Calls(), "") << "only with a current controller";
}

TEST_F(CharacterMovementRequestsTest, TheModeRequestsSwitchThroughTheCurrentController)
{
    struct Case
    {
        const char* what;
        int32_t from;
        // A plain function pointer. The lambdas in the table capture nothing and therefore convert
        // to it, which lets each row make a different call on the same player.
        void (*request)(CBaseCharacterObject&);
        int32_t expected;
    };
    // In ChangeMovementMode the first flag forces the switch and the second allows basic kinds
    // only. With the second set, 10 becomes a sneak instead of the wall walk, forced or not, while
    // 5 is basic already and stays the walk. AdvanceMovementMode moves one step along sneak, walk,
    // run.
    const Case cases[] = {
        {"run", MM_SNEAK, [](CBaseCharacterObject& c) { c.RequestRunMode(); }, MM_RUN},
        {"walk", MM_RUN, [](CBaseCharacterObject& c) { c.RequestWalkMode(); }, MM_WALK},
        {"sneak", MM_RUN, [](CBaseCharacterObject& c) { c.RequestSneakMode(); }, MM_SNEAK},
        {"run out of a jump (forced)", MM_JUMP, [](CBaseCharacterObject& c) { c.RequestRunMode(); }, MM_RUN},
        {"wall as basic only", MM_RUN, [](CBaseCharacterObject& c) { c.ChangeMovementMode(10, false, true); },
         MM_SNEAK},
        {"wall as basic only, forced", MM_WALK,
         [](CBaseCharacterObject& c) { c.ChangeMovementMode(10, true, true); }, MM_SNEAK},
        {"walk as basic only", MM_RUN, [](CBaseCharacterObject& c) { c.ChangeMovementMode(5, false, true); },
         MM_WALK},
        {"wall", MM_RUN, [](CBaseCharacterObject& c) { c.ChangeMovementMode(10, true, false); },
         MM_WALL_WALK},
        {"no unforced way out of a jump", MM_JUMP,
         [](CBaseCharacterObject& c) { c.ChangeMovementMode(5, false, false); }, MM_JUMP},
        {"ghost run", MM_WALK, [](CBaseCharacterObject& c) { c.StartGhostRunMode(); }, MM_GHOSTRUN},
        {"ghost run not out of a jump", MM_JUMP, [](CBaseCharacterObject& c) { c.StartGhostRunMode(); },
         MM_JUMP},
        {"faster", MM_WALK, [](CBaseCharacterObject& c) { c.AdvanceMovementMode(1); }, MM_RUN},
        {"slower", MM_WALK, [](CBaseCharacterObject& c) { c.AdvanceMovementMode(-1); }, MM_SNEAK},
    };
    for (const Case& c : cases)
    {
        // Puts the starting controller into the state it has just after being entered: a kind that
        // locks on entry may not be left, any other may. This makes the rows out of a jump refuse,
        // except for the run request, which forces its way.
        Use(c.from)->canLeave = Controller<CMovementController>(c.from)->locksOnEnter != 0 ? 0 : 1;
        c.request(*m_player);
        EXPECT_EQ(m_player->GetActualMovementMode(), c.expected) << c.what;
    }

    // Nothing switches without a current controller.
    m_player->CurrentMovementController = nullptr;
    // The same requests again. Each must notice the missing controller before using it, and none
    // may put a new one in its place.
    for (const Case& c : cases)
    {
        c.request(*m_player);
        EXPECT_EQ(m_player->CurrentMovementController, nullptr) << c.what;
    }
}

TEST_F(CharacterMovementRequestsTest, TheGhostRunEndsInTheBasicKindItCameFrom)
{
    struct Case
    {
        int32_t previous;
        int32_t expected;
    };
    // A basic kind is returned to as it was. Anything else, such as the lean or no earlier kind at
    // all, ends in the sneak.
    const Case cases[] = {
        {MM_RUN, MM_RUN}, {MM_WALK, MM_WALK}, {MM_SNEAK, MM_SNEAK}, {MM_LEAN, MM_SNEAK}, {0, MM_SNEAK}};
    for (const Case& c : cases)
    {
        // Written after Use has made the ghost run current, so that the row's own value is the one
        // the stop reads.
        Use(MM_GHOSTRUN)->previousId = c.previous;
        m_player->StopGhostRunMode();
        EXPECT_EQ(m_player->GetActualMovementMode(), c.expected) << c.previous;
    }
    Use(MM_WALK);
    m_player->StopGhostRunMode();
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_WALK) << "only the ghost run is stopped";
}

TEST_F(CharacterMovementRequestsTest, TheSneakVariantIsSetOnlyWhenSneakingStarted)
{
    auto* sneak = Controller<CSneakController>(MM_SNEAK);
    // The next request comes while the player is already sneaking and still sets the variant back
    // to 0. What counts is that the sneak is current after the request, not that it was newly
    // entered.
    m_player->RequestSneakMode(true);
    EXPECT_EQ(sneak->variant, 1);
    m_player->RequestSneakMode(false);
    EXPECT_EQ(sneak->variant, 0);

    // Set by hand to the opposite of what the refused request carries. Had the 0 been handed over
    // in spite of the lock, it would show.
    sneak->variant = 1;
    Use(MM_BLOCK)->switchLocked = 1;
    m_player->RequestSneakMode(false);
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_BLOCK) << "a locked block refuses";
    EXPECT_EQ(sneak->variant, 1) << "a refused switch hands nothing over";
    Use(MM_BLOCK)->switchLocked = 0;
}

TEST_F(CharacterMovementRequestsTest, TheNoiseMultiplierReachesTheControllerOfTheIdCurrentOrNot)
{
    // The player is running at this point, so the value must go to the controller found by its id
    // and not to the current one.
    m_player->SetMovementModeNoiseMultiplier(MM_SNEAK, 0.25f);
    EXPECT_EQ(Controller<CMovementController>(MM_SNEAK)->GetNoiseMultiplier(), 0.25f);
    m_player->SetMovementModeNoiseMultiplier(MM_SNEAK);
    EXPECT_EQ(Controller<CMovementController>(MM_SNEAK)->GetNoiseMultiplier(), 1.0f) << "the default";

    // No controller exists under these numbers, and the call has to do nothing. A fallback to the
    // current controller would leave a 3 on the run, so every controller is looked at after each
    // number.
    for (int32_t missing : {0, 7, 14, 30, 99, -1})
    {
        m_player->SetMovementModeNoiseMultiplier(missing, 3.0f);
        for (const auto& controller : m_player->MovementControllers)
            EXPECT_EQ(controller->GetNoiseMultiplier(), 1.0f) << missing << " reached " << controller->id;
    }
}

TEST_F(CharacterMovementRequestsTest, MovingToAPointHandsTheMoverItsTargetAndCallback)
{
    auto* mover = Controller<CMoveToPointController>(MM_TOPOINT);
    // The two ids have different parts: the first is the kind used on the way, the second the mode
    // taken up on arrival. The script function is named by text and handed over along with them.
    m_player->PlayerMoveToPoint(CVector3(1.0f, 2.0f, 3.0f), MM_SNEAK, MM_WALK, "OnArrived");
    ASSERT_TRUE(m_player->IsPlayerMoving());
    EXPECT_EQ(mover->target.x, 1.0f);
    EXPECT_EQ(mover->target.z, 3.0f);
    EXPECT_EQ(mover->modeId, MM_SNEAK);
    EXPECT_EQ(mover->arrivedId, MM_WALK);
    EXPECT_STREQ(mover->GetArrivalCallback(), "OnArrived");

    // The defaults: mode 0, then the player block; an empty name is no callback.
    m_player->PlayerMoveToPoint(CVector3(4.0f, 0.0f, 0.0f), 0, 12, "");
    EXPECT_EQ(mover->modeId, 0);
    EXPECT_EQ(mover->arrivedId, MM_BLOCK);
    EXPECT_EQ(mover->GetArrivalCallback(), nullptr);
    // Asked while the player is still on the way to the last point. The mover takes the new target
    // at once, and the omitted arguments replace the old ones instead of leaving them in place.
    m_player->PlayerMoveToPoint(CVector3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(mover->target.x, 5.0f);
    EXPECT_EQ(mover->arrivedId, MM_BLOCK);
    EXPECT_EQ(mover->GetArrivalCallback(), nullptr);
}

TEST_F(CharacterMovementRequestsTest, ThePlayerBlockReturnsToWhereItStarted)
{
    ProbeController* tunnel = AddProbe(MM_SNEAK_TUNEL);
    ProbeController* lean = AddProbe(MM_LEAN);
    struct Case
    {
        const char* what;
        int32_t from;
        int32_t previous;
        int32_t back;
        int32_t leaves;
    };
    // A block goes back to the kind it interrupted, the tunnel crawl included. A lean is not
    // resumed: its way back is the kind it was entered from, or the walk if there was none. It is
    // left twice, once before the switch and once by the switch itself, where the tunnel crawl is
    // left once.
    const Case cases[] = {
        {"run", MM_RUN, 0, MM_RUN, 0},
        {"sneak", MM_SNEAK, MM_RUN, MM_SNEAK, 0},
        {"tunnel crawl", MM_SNEAK_TUNEL, MM_RUN, MM_SNEAK_TUNEL, 1},
        {"lean entered from walk", MM_LEAN, MM_WALK, MM_WALK, 2},
        {"lean entered from nothing", MM_LEAN, 0, MM_WALK, 2},
    };
    for (const Case& c : cases)
    {
        tunnel->leaves = 0;
        lean->leaves = 0;
        // The earlier kind matters only for the lean. In the other rows it differs from the
        // expected way back, which shows that it is not used there.
        Use(c.from)->previousId = c.previous;
        m_player->PlayerBlock(true);
        ASSERT_TRUE(m_player->IsPlayerBlocked()) << c.what;
        auto* block = Controller<CPlayerBlockController>(MM_BLOCK);
        EXPECT_EQ(block->switchLocked, 1) << c.what;
        EXPECT_EQ(block->followId, c.back) << c.what;
        // The argument of PlayerBlock ends up in this flag. The later call with false must not
        // change it, since the player is blocked already.
        EXPECT_EQ(block->freeLook, 1) << c.what;
        // Any other leave than the switch's own means the kind was left first.
        const ProbeController* probe = c.from == MM_LEAN ? lean : c.from == MM_SNEAK_TUNEL ? tunnel : nullptr;
        if (probe != nullptr)
        {
            EXPECT_EQ(probe->leaves, c.leaves) << c.what;
        }

        // Blocked again: nothing changes, not even the flag.
        m_player->PlayerBlock(false);
        EXPECT_EQ(block->followId, c.back) << c.what;
        EXPECT_EQ(block->freeLook, 1) << c.what;
        // Switches are refused while locked; the block remembers the refused id as the way
        // back.
        m_player->RequestRunMode();
        EXPECT_TRUE(m_player->IsPlayerBlocked()) << c.what;
        // A refused request is not lost: it becomes the place the player goes to when the block
        // ends. Without putting back the old value below, each row would end in the run.
        EXPECT_EQ(block->followId, MM_RUN) << c.what;
        block->followId = c.back;

        // The release lifts the lock and then switches to the remembered kind. The lock has to go
        // first, because a locked block refuses every switch.
        m_player->PlayerUnBlock();
        EXPECT_EQ(m_player->GetActualMovementMode(), c.back) << c.what;
        EXPECT_EQ(block->switchLocked, 0) << c.what;
        m_player->PlayerUnBlock();
        EXPECT_EQ(m_player->GetActualMovementMode(), c.back) << c.what << ": only a block is released";
    }
}

TEST_F(CharacterMovementRequestsTest, BlockingWhileShootingEndsTheShooting)
{
    // Set directly, without the shooting having been started, so the note about its end can only
    // come from the block.
    m_player->CurrentWeaponAction = m_player->FindWeaponAction(AM_ATTACK);
    m_player->PlayerBlock(false);
    EXPECT_TRUE(m_player->IsPlayerBlocked());
    // Position 0 means that this is the very first note: the shooting ends before the switch of
    // the controller reports itself.
    EXPECT_EQ(Calls().find("OnFinishShooting nil;"), 0u);
    EXPECT_EQ(Controller<CPlayerBlockController>(MM_BLOCK)->freeLook, 0);

    m_player->PlayerUnBlock();
    m_player->CurrentWeaponAction = m_player->FindWeaponAction(AM_RELOAD);
    // Drops the notes of the block and its release, so the search that follows looks only at the
    // second block.
    Calls();
    m_player->PlayerBlock(false);
    EXPECT_EQ(Calls().find("OnFinishShooting"), std::string::npos) << "only a shooting action";
}

TEST_F(CharacterMovementRequestsTest, HandlersThatDeleteThePlayerMidSwitchEndTheRequest)
{
    struct Case
    {
        const char* what;
        int32_t from;
        void (*request)(CBaseCharacterObject&);
    };
    // Each request still has work to do after the switch, such as handing over a target or a flag.
    // In the last two rows the player is also its own victim, so both objects disappear in the
    // middle of the call.
    const Case cases[] = {
        {"sneak", MM_RUN, [](CBaseCharacterObject& c) { c.RequestSneakMode(true); }},
        {"block", MM_RUN, [](CBaseCharacterObject& c) { c.PlayerBlock(true); }},
        {"unblock", MM_BLOCK, [](CBaseCharacterObject& c) { c.PlayerUnBlock(); }},
        {"move to a point", MM_RUN,
         [](CBaseCharacterObject& c) { c.PlayerMoveToPoint(CVector3(1, 0, 0), 1, 5, "f"); }},
        {"take health", MM_RUN, [](CBaseCharacterObject& c) { c.TakeHealthFromCharacter(&c); }},
        {"silent kill", MM_RUN, [](CBaseCharacterObject& c) { c.SilentKillNPC(&c, 1, 2); }},
    };
    for (const Case& c : cases)
    {
        // A new player for each row, because the one before was deleted by its own handler.
        m_player = MakePlayer();
        // Taken while the player exists. After the request the pointer is stale and only the id
        // can be used to ask whether the object is gone.
        const int32_t id = m_player->id;
        Use(c.from);
        // The release needs a locked block with a way back, or there would be no switch during
        // which the handler could run.
        if (c.from == MM_BLOCK)
            Controller<CPlayerBlockController>(MM_BLOCK)->Lock(MM_WALK);
        // Armed only after the starting mode is set, since the handler runs at any change of
        // controller and would delete the player too early.
        Run("doom = 'ChangeMovementController' doomId = " + std::to_string(id));
        c.request(*m_player);
        EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr) << c.what;
        // Disarmed before the next player is made, whose own first switches would otherwise set
        // off the handler.
        Run("doom = ''");
    }
}

TEST_F(CharacterMovementRequestsTest, TheLeanKeepsAPositiveBlendTime)
{
    auto* lean = Controller<CLeanController>(MM_LEAN);
    struct Case
    {
        float c;
        float stored;
    };
    // Zero and negative times become 0.01, while 0.005 is kept although it is smaller. The rule
    // replaces values that are not positive; it is not a lower limit of 0.01.
    const Case cases[] = {{-1.0f, 0.01f}, {0.0f, 0.01f}, {0.005f, 0.005f}, {0.5f, 0.5f}};
    Use(MM_LEAN);
    for (const Case& c : cases)
    {
        m_player->SetLeanParams(2.0f, 3.0f, c.c);
        EXPECT_EQ(lean->leanOffset, 2.0f);
        EXPECT_EQ(lean->leanAngle, 3.0f);
        EXPECT_EQ(lean->cameraBlendTime, c.stored) << c.c;
    }
    Use(MM_RUN);
    // Three new values are passed while running, and the offset set during the lean stays at 2.
    m_player->SetLeanParams(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(lean->leanOffset, 2.0f) << "only while leaning";
}

TEST_F(CharacterMovementRequestsTest, JumpParametersAndThePipeJumpRequest)
{
    for (int32_t id : {MM_JUMP, MM_JUMP_WALK})
    {
        Use(id);
        // The speed differs with each id, so the second round cannot pass on what the first one
        // stored. The angle is given from the ground and kept from the vertical: 90 - 30 = 60.
        m_player->FillJumpParameters(float(id) * 10.0f, 9.81f, 30.0f);
        EXPECT_EQ(gMovementPhysicsState.jumpVelocityScalar, float(id) * 10.0f);
        EXPECT_EQ(gMovementPhysicsState.jumpGravity, 9.81f);
        EXPECT_EQ(gMovementPhysicsState.jumpAngleFromVertical, 60.0f);
    }
    Use(MM_RUN);
    m_player->FillJumpParameters(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(gMovementPhysicsState.jumpGravity, 9.81f) << "only under a jump";

    m_player->SetPipeJumpRequest(true);
    EXPECT_EQ(gMovementPhysicsState.pipeJumpRequest, 1);
    // With a pipe jump requested, even a forced jump does not change the controller. The request
    // goes to the script handler instead, and the player keeps running until the script acts.
    m_player->ChangeMovementMode(MM_JUMP, true, false);
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_RUN);
    EXPECT_EQ(Calls(), "RequestPipeJump nil;");
    m_player->SetPipeJumpRequest(false);
    EXPECT_EQ(gMovementPhysicsState.pipeJumpRequest, 0);

    m_player->CurrentMovementController = nullptr;
    m_player->SetPipeJumpRequest(true);
    EXPECT_EQ(gMovementPhysicsState.pipeJumpRequest, 0) << "only with a current controller";
}

TEST_F(CharacterMovementRequestsTest, SilentKillTakesOnlyACharacterAsItsVictim)
{
    CBaseCharacterObject* victim = MakeCharacter(AddCharacterTemplate(301, "victim_int", false));
    auto* crate = new CBaseObject();
    gObjectManager->rootObject->AddChild(crate);
    // Makes sure the crate really is no character; otherwise the null victim below would prove
    // nothing.
    ASSERT_EQ(crate->GetType() & TYPE_BASE_CHARACTER, 0u);
    auto* kill = Controller<CSilentKillController>(MM_SILENTKILL);

    m_player->SilentKillNPC(crate, 1, 2.0f);
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_SILENTKILL) << "the switch happens anyway";
    EXPECT_EQ(kill->victim.GetTarget(), nullptr);

    Use(MM_RUN);
    // The victim is dead as soon as the call returns, so the death does not wait for the
    // controller to run.
    m_player->SilentKillNPC(victim, 3, 250.0f);
    EXPECT_EQ(kill->victim.GetTarget(), victim);
    EXPECT_EQ(kill->killMode, 3);
    EXPECT_EQ(kill->killValue, 250.0f);
    EXPECT_TRUE(victim->IsDead());

    CBaseCharacterObject* other = MakeCharacter(static_cast<CBaseCharacterTemplate*>(victim->GetTemplate()));
    // With the switch locked nothing after it may happen: the other character stays alive, and the
    // controller still holds the victim of the last kill.
    Use(MM_BLOCK)->switchLocked = 1;
    m_player->SilentKillNPC(other);
    EXPECT_FALSE(other->IsDead()) << "a refused switch kills nobody";
    EXPECT_EQ(kill->victim.GetTarget(), victim);
    Use(MM_BLOCK)->switchLocked = 0;
}

TEST_F(CharacterMovementRequestsTest, ScriptsKillSilentlyWithTheirModeAndValue)
{
    CBaseCharacterObject* victim = MakeCharacter(AddCharacterTemplate(303, "quiet_int", false));
    auto* kill = Controller<CSilentKillController>(MM_SILENTKILL);
    lua_State* L = gLua.GetState();
    // The scripts reach both characters through globals, so each row can be a line of script just
    // as a scene would write it.
    PushScriptObject(L, m_player);
    lua_setglobal(L, "hero");
    PushScriptObject(L, victim);
    lua_setglobal(L, "victim");
    struct Case
    {
        const char* call;
        int32_t mode;
        float value;
    };
    // The mode becomes an integer as every script number bound to one does: truncated,
    // saturated through 64 bits and cut to 32, NaN 0.
    const Case cases[] = {
        {"hero:SilentKillNPC(victim)", 0, 10.0f},
        {"hero:SilentKillNPC(victim, 2)", 2, 500.0f},
        {"hero:SilentKillNPC(victim, 4, 250)", 4, 250.0f},
        {"hero:SilentKillNPC(victim, -7.9, 1)", -7, 1.0f},
        {"hero:SilentKillNPC(victim, 0/0, 1)", 0, 1.0f},
        {"hero:SilentKillNPC(victim, 1e300, 1)", -1, 1.0f},
    };
    for (const Case& c : cases)
    {
        Use(MM_RUN);
        // A number that no row expects, so the rows with mode 0 show that the mode was written and
        // not just left at zero.
        kill->killMode = 99;
        Run(c.call);
        EXPECT_EQ(m_player->GetActualMovementMode(), MM_SILENTKILL) << c.call;
        EXPECT_EQ(kill->victim.GetTarget(), victim) << c.call;
        EXPECT_EQ(kill->killMode, c.mode) << c.call;
        EXPECT_EQ(kill->killValue, c.value) << c.call;
    }
}

TEST_F(CharacterMovementRequestsTest, TakingHealthNeedsAVictimABasicKindAndIdleHands)
{
    CBaseCharacterObject* victim = MakeCharacter(AddCharacterTemplate(302, "donor_int", false));
    auto* drain = Controller<CTakeHealthController>(MM_TAKEHEALTH);
    struct Case
    {
        const char* what;
        bool withVictim;
        int32_t from;
        int32_t action;
        bool drains;
    };
    // The first three rows each break one condition and keep the others, so a refusal can be
    // traced to its cause. The last two meet them all.
    const Case cases[] = {
        {"no victim", false, MM_RUN, AM_FREE, false}, {"wall", true, MM_WALL_WALK, AM_FREE, false},
        {"shooting", true, MM_RUN, AM_ATTACK, false}, {"walk", true, MM_WALK, AM_FREE, true},
        {"sneak", true, MM_SNEAK, AM_FREE, true},
    };
    for (const Case& c : cases)
    {
        // Lets go of any earlier victim, so that after a refused request the target can be
        // expected to be null.
        drain->SetTarget(nullptr);
        Use(c.from);
        m_player->CurrentWeaponAction = m_player->FindWeaponAction(c.action);
        m_player->TakeHealthFromCharacter(c.withVictim ? victim : nullptr);
        EXPECT_EQ(m_player->TestMovementCtrl(MM_TAKEHEALTH), c.drains) << c.what;
        EXPECT_EQ(drain->target.GetTarget(), c.drains ? victim : nullptr) << c.what;
    }

    // The end: phase 2 with its time cleared and the value 1, once.
    drain->phase = 1;
    drain->phaseStart = CGameTime(5.0);
    m_player->StopTakingHealth();
    EXPECT_EQ(drain->phase, 2);
    EXPECT_EQ(drain->phaseStart, CGameTime::ZERO);
    EXPECT_EQ(drain->exitWithAnimation, 1);
    // Cleared by hand while the drain is in phase 2 already. If the second stop ran through the
    // ending again, the 1 would be back.
    drain->exitWithAnimation = 0;
    m_player->StopTakingHealth();
    EXPECT_EQ(drain->exitWithAnimation, 0) << "already ending";
    drain->phase = 0;
    Use(MM_RUN);
    m_player->StopTakingHealth();
    EXPECT_EQ(drain->phase, 0) << "only under the drain";
}

TEST_F(CharacterMovementRequestsTest, StoppingTheCurrentControllerLeavesTheWallOrEndsTheTelekinesis)
{
    // The wall walk is left for the kind it was entered from. The second round uses the run
    // instead, which shows that this is no fixed choice.
    Use(MM_WALL_WALK)->previousId = MM_WALK;
    m_player->StopActualMovementController();
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_WALK) << "off the wall at once";

    Use(MM_WALL_WALK)->previousId = MM_RUN;
    // A teleport must not carry the player along in a wall walk, so this call leaves the wall in
    // the same way as the stop.
    EXPECT_TRUE(m_player->OnTeleportPlayer());
    EXPECT_EQ(m_player->GetActualMovementMode(), MM_RUN);

    auto* teleport = Controller<CTeleportController>(MM_TELEPORT);
    Use(MM_TELEPORT)->phase = 1;
    // Unlike the wall, this mode is not left at once. The stop only moves it on to phase 2, and
    // the controller stays current to finish the ending itself.
    m_player->StopActualMovementController();
    EXPECT_EQ(teleport->phase, 2);
    EXPECT_TRUE(m_player->TestMovementCtrl(MM_TELEPORT));

    auto* selection = Controller<CSelectTargetController>(MM_SELECTARGET);
    Use(MM_RUN);
    m_player->ForceEndSelectTeleportPoints();
    EXPECT_EQ(selection->selectState, 0) << "only while selecting";
    Use(MM_SELECTARGET);
    // Drops the notes made by entering the selection, so that the one expected below belongs to
    // its forced end.
    Calls();
    m_player->ForceEndSelectTeleportPoints();
    EXPECT_EQ(selection->selectState, 5);
    EXPECT_EQ(Calls(), "SelectTarget_EndSelectPoint nil;");
}

TEST_F(CharacterMovementRequestsTest, ThePlayerActionReachesTheScriptsByName)
{
    m_player->CallOnPlayerAction("jump");
    // A missing name leaves no note at all, while the empty one is passed on as an empty text.
    // That is why two notes are expected from three calls, the second with nothing after its
    // space.
    m_player->CallOnPlayerAction(nullptr);
    m_player->CallOnPlayerAction("");
    EXPECT_EQ(Calls(), "OnPlayerAction jump;OnPlayerAction ;");
}
