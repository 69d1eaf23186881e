// The energy absorb: one input frame after entering, the previous controller is back and the
// three events came in order; a handler that switches away or deletes the controllers; the
// start animation an outside caller asks for.
#include "MovementKindFixture.h"

namespace energyabsorbtest
{
// A function registered with Lua is a plain function and can't capture the fixture, so the
// character reaches it through this pointer. It is set in SetUp and cleared in TearDown.
CBaseCharacterObject* gOwner = nullptr;

// The owner's controllers go, as when a game stop deletes them.
int DropControllers(lua_State*)
{
    if (gOwner != nullptr)
    {
        // The current pointer goes first, so it never points into the list that is emptied next.
        gOwner->CurrentMovementController = nullptr;
        gOwner->MovementControllers.clear();
    }
    // Tells Lua that the call returns no values.
    return 0;
}
} // namespace energyabsorbtest

// SetUp installs script handlers that write each event name into the same text the switch events
// go to, so one string shows the order of both.
class EnergyAbsorbControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        AddSlot("Stand", 1.0f);
        startSlot = AddSlot("EnergyAbsorbeStart", 0.7f);
        // Kind 9 lasts 0.5 s; the last test recognises the move animation by exactly these two
        // numbers.
        AddKind(9, "Run-F", 0.5f);
        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        absorb = character.Add<CEnergyAbsorbeController>();
        // The handlers go on CBaseObject, where the character finds them; a test can replace one
        // of them to act in the middle of a frame.
        Run("for _, n in ipairs({'OnEnergyAbsorbeBegin', 'OnEnergyAbsorbeEndStartPhase', 'OnEnergyAbsorbeEnd'}) do "
            "CBaseObject[n] = function(self, a) events = events .. n .. ' ' end end");
        lua_register(L(), "dropControllers", &energyabsorbtest::DropControllers);
        energyabsorbtest::gOwner = &character;
    }

    void TearDown() override
    {
        // Cleared before the base class takes the rest down, so a late script call finds null and
        // does nothing.
        energyabsorbtest::gOwner = nullptr;
        MovementKindFixture::TearDown();
    }

    int32_t startSlot = -1;
    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CEnergyAbsorbeController* absorb = nullptr;
};

// Entering raises the begin event at once; the next frame raises both end events and only then
// switches back. Three different starting kinds show that the way back is remembered, not fixed.
TEST_F(EnergyAbsorbControllerTest, OneInputFrameAfterEnteringThePreviousControllerIsBackAndTheEventsCameInOrder)
{
    for (CMovementController* from : std::initializer_list<CMovementController*>{walk, sneak, run})
    {
        character.CurrentMovementController = from;
        ASSERT_EQ(from->ChangeMovementController(MM_ENERGYABSORBE, false), absorb);
        EXPECT_EQ(Events(), std::string("RequestCamera:EnergyAbsorbe ChangeMovementController:EnergyAbsorbe "
                                        "OnEnergyAbsorbeBegin "));
        // A single frame without input is enough to run through the remaining phases.
        EXPECT_TRUE(Frame(0));
        EXPECT_EQ(character.CurrentMovementController, from) << from->name;
        EXPECT_EQ(Events(), std::string("OnEnergyAbsorbeEndStartPhase OnEnergyAbsorbeEnd RequestCamera:") +
                                from->name + " ChangeMovementController:" + from->name + " ")
            << from->name;
        EXPECT_EQ(gMovementPhysicsState.collisionMode, 2);
    }
    EXPECT_FLOAT_EQ(absorb->GetMoveSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(absorb->speedFactor, 1.5f);
}

TEST_F(EnergyAbsorbControllerTest, AHandlerThatDeletesTheControllersEndsTheFrameThere)
{
    // Replaces the handler from SetUp. The text is added before the controllers are dropped, so it
    // proves that the handler ran.
    Run("CBaseObject.OnEnergyAbsorbeEndStartPhase = function(self) events = events .. 'EndStart ' "
        "dropControllers() end");
    character.CurrentMovementController = walk;
    ASSERT_EQ(walk->ChangeMovementController(MM_ENERGYABSORBE, false), absorb);
    Events();
    // The controller list is emptied while this call is still running, so the test reads none of
    // the fixture's controller pointers afterwards.
    character.CurrentMovementController->HandleInput(0);
    EXPECT_EQ(Events(), "EndStart ") << "no switch once the controllers are gone";
    EXPECT_EQ(character.CurrentMovementController, nullptr);
}

TEST_F(EnergyAbsorbControllerTest, TheAnimationByPhaseForAnOutsideCaller)
{
    // No switch has been made here, so the previous kind and later the phase are written by hand.
    absorb->previousId = MM_WALK;
    EXPECT_FLOAT_EQ(absorb->UpdateAnimation(), 0.7f);
    EXPECT_EQ(absorb->animationId, startSlot);
    ASSERT_FALSE(character.started.empty());
    EXPECT_EQ(character.started.back().flags, 0x100u);
    // From phase 0 to 1 the result changes from the start slot's 0.7 s to the 0.5 s of kind 9, the
    // move animation for direction 1.
    absorb->phase = 1;
    absorb->directionKind = 1;
    EXPECT_FLOAT_EQ(absorb->UpdateAnimation(), 0.5f);
    EXPECT_EQ(absorb->animationId, 9);
    EXPECT_TRUE(absorb->HasMoveAnimation());
    absorb->phase = 3;
    EXPECT_FLOAT_EQ(absorb->UpdateAnimation(), 0.0f);
}
