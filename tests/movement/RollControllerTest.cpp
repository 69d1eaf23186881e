// The roll: its direction (none, the held keys turned by the heading, or the caller's), the
// animation of each direction kind, the event times without events, the return to the
// basic kind it came from, the speeds by direction and the saved record.
#include "SpecialMovementFixture.h"

#include "mesh/BaseCharacterTemplate.h"

// Puts a CRollController among walk, sneak and wall-walk controllers and runs it through the
// switch into MM_ROLL followed by HandleInput calls at times set by hand. The first HandleInput
// settles the direction, plays the animation and raises the start events; a later one past the
// animation's end hands control back. Results are read from the controller's fields, from the
// animation kinds the character recorded and from the text of raised events. StartFrom empties
// both logs, so a test sees just what the roll adds after it was entered.
class RollControllerTest : public SpecialMovementFixture
{
protected:
    void SetUp() override
    {
        SpecialMovementFixture::SetUp();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        roll = character.Add<CRollController>();
        wall = character.Add<CWallWalkController>();
        character.CurrentMovementController = walk;
        // Kind 83 lasts 0.9 s, from which the first test works out its end and correction times,
        // and 84 lasts 0.8 s. The one-second steps of the other tests outlast both.
        character.lengths = {{83, 0.9f}, {84, 0.8f}};
    }

    // Walk switches to the roll, as the roll key does.
    void StartFrom(CMovementController* from)
    {
        // The controller that is current at the switch decides where the roll ends, so it is set
        // before asking for the change.
        character.CurrentMovementController = from;
        ASSERT_EQ(from->ChangeMovementController(MM_ROLL, false), roll);
        character.played.clear();
        Events();
    }

    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CRollController* roll = nullptr;
    CWallWalkController* wall = nullptr;
};

TEST_F(RollControllerTest, WithNoDirectionTheRollGoesAlongMinusZPlayingRollFAndReturnsWhenItEnds)
{
    StartFrom(walk);
    EXPECT_EQ(roll->canLeave, 0) << "entering locks the roll";
    // The first call after entering starts the roll; with flags 0 and no direction from the caller
    // it falls back to (0, 0, -1).
    EXPECT_TRUE(roll->HandleInput(0));
    EXPECT_FLOAT_EQ(roll->rollDirection.x, 0.0f);
    EXPECT_FLOAT_EQ(roll->rollDirection.z, -1.0f);
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{83}) << "Roll-F";
    EXPECT_EQ(character.played[0].mask, CBaseCharacterObject::kLowerBodyMask);
    // The number passed to OnStartRoll is the input flags, 0 here because no key is held.
    EXPECT_EQ(Events(), "BlockInventory:nil OnStartRoll:0 OnPlayerAction:Roll ");
    EXPECT_EQ(roll->phase, 1);
    EXPECT_EQ(roll->pending, 0);
    EXPECT_EQ(roll->started, 1);
    // Without events: stop at the end, the heading correction from 0.1 s before it.
    const CGameTime start = Now();
    EXPECT_NEAR(roll->phaseEnd.TimeDifference(start), 0.9, 1e-6);
    EXPECT_NEAR(roll->stopEventTime.TimeDifference(start), 0.9, 1e-6);
    EXPECT_EQ(roll->startEventTime, start);
    EXPECT_NEAR(roll->correctEventTime.TimeDifference(start), 0.8, 1e-6);

    // These two clock values rely on the fixture's starting time: start + 0.9 s must fall after
    // 10.5 and no later than 10.95.
    SetNow(10.5);
    roll->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, roll);
    EXPECT_EQ(character.PlayedKinds().size(), 1u) << "started once";
    SetNow(10.95);
    roll->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:walk ChangeMovementController:walk ");
    // The same controller object serves the next roll, so leaving has to put back the state that
    // lets a new one start; the loop over the key cases depends on it.
    EXPECT_EQ(roll->pending, 1) << "reset";
    EXPECT_EQ(roll->started, 0);
    EXPECT_EQ(roll->phase, 0);
    EXPECT_EQ(roll->canLeave, 1);
}

TEST_F(RollControllerTest, TheHeldKeysTurnedByTheHeadingGiveTheDirectionAndTheAnimation)
{
    struct Case
    {
        // Bit 0x1 is forward, 0x2 back, 0x4 left and 0x8 right, and diagonals combine two of them.
        int32_t flags;
        int32_t animation;
        // Diagonals are plain sums and are not scaled to length one: 0x5 is forward (1, 0, 0) plus
        // left (0, 0, -1), giving (1, 0, -1).
        CVector3 direction;
    };
    // Facing +x (yaw 90): forward is +x, left (local +x) is -z.
    const Case cases[] = {
        {0x1, 83, CVector3(1.0f, 0.0f, 0.0f)},   {0x2, 84, CVector3(-1.0f, 0.0f, 0.0f)},
        {0x4, 85, CVector3(0.0f, 0.0f, -1.0f)},  {0x8, 86, CVector3(0.0f, 0.0f, 1.0f)},
        {0x5, 88, CVector3(1.0f, 0.0f, -1.0f)},  {0x9, 87, CVector3(1.0f, 0.0f, 1.0f)},
        {0x6, 90, CVector3(-1.0f, 0.0f, -1.0f)}, {0xA, 89, CVector3(-1.0f, 0.0f, 1.0f)},
    };
    character.Place(CVector3(0.0f, 0.0f, 0.0f), 90.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        StartFrom(walk);
        character.MovementInputFlags = c.flags;
        roll->HandleInput(c.flags);
        // A tolerance is used because turning by 90 degrees in floats need not leave exact zeros.
        EXPECT_NEAR(roll->rollDirection.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(roll->rollDirection.z, c.direction.z, 1e-5f);
        EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{c.animation});
        EXPECT_EQ(Events(),
                  "BlockInventory:nil OnStartRoll:" + std::to_string(c.flags) + " OnPlayerAction:Roll ");
        // One second is longer than the roll, so the next call ends it and the following case
        // starts from walk again.
        SetNow(Now().tonumber() + 1.0);
        roll->HandleInput(c.flags);
        ASSERT_EQ(character.CurrentMovementController, walk);
    }
}

TEST_F(RollControllerTest, TheCallersDirectionWinsAndNoKeysTakeTheLastFramesFlags)
{
    StartFrom(walk);
    roll->SetRollDirection(CVector3(0.6f, 0.0f, 0.8f));
    character.MovementInputFlags = 0x1;
    // The roll takes this 0x2, not the 0x1 set on the character above, and 0x2 is the flag that
    // gives animation 84 in the table of the previous test.
    walk->UpdateDirection(0x2);
    roll->HandleInput(0);
    EXPECT_FLOAT_EQ(roll->rollDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(roll->rollDirection.z, 0.8f);
    EXPECT_EQ(roll->inputFlags, 0x2) << "the last frame's flags";
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{84}) << "the animation follows the flags";
}

TEST_F(RollControllerTest, FromAnotherKindTheRollEndsInSneakAndTheFirstPersonCameraRefusesIt)
{
    // The wall walk is not a basic kind to go back to, so the roll ends in sneak instead.
    StartFrom(wall);
    roll->HandleInput(0);
    SetNow(11.0);
    roll->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, sneak);

    EXPECT_FALSE(roll->IsActivationBlocked());
    game.firstPersonCamera = true;
    EXPECT_TRUE(roll->IsActivationBlocked());
    // Forcing the change with true does not get past the first person camera.
    EXPECT_EQ(sneak->ChangeMovementController(MM_ROLL, true), nullptr);
    game.firstPersonCamera = false;
}

TEST_F(RollControllerTest, TheSpeedIsTheTemplatesRollSpeedOfTheDirection)
{
    CBaseCharacterTemplate hero(91, "hero", nullptr);
    hero.Roll_F_speed = 11.0f;
    hero.Roll_LR_speed = 12.0f;
    hero.Roll_FLR_speed = 13.0f;
    hero.Roll_B_speed = 14.0f;
    character.objectTemplate = &hero;
    // Indexed by directionKind: 3 and 4 share the LR speed, 5 and 6 the FLR speed, and 7 and 8 use
    // the same B speed as 2. Kind 0 has no speed even with a template.
    const float speeds[9] = {0.0f, 11.0f, 14.0f, 12.0f, 12.0f, 13.0f, 13.0f, 14.0f, 14.0f};
    for (int32_t kind = 0; kind < 9; ++kind)
    {
        roll->directionKind = kind;
        EXPECT_FLOAT_EQ(roll->GetMoveSpeed(), speeds[kind]) << kind;
    }
    // Besides giving the null case, this drops the pointer to the local hero before hero goes out
    // of scope.
    character.objectTemplate = nullptr;
    EXPECT_FLOAT_EQ(roll->GetMoveSpeed(), 0.0f) << "no template";
}

TEST_F(RollControllerTest, TheRollRecordIs72BytesAtItsOffsetsAndLoadsBack)
{
    roll->hasExplicitDirection = 1;
    roll->explicitDirection = CVector3(1.0f, 2.0f, 3.0f);
    roll->startHeading = 45.0f;
    roll->started = 1;
    roll->rollDirection = CVector3(0.0f, 0.0f, -1.0f);
    roll->speedMagnitude = 7.5f;
    // Three different times show up any swap in the record, which stores them as stop, start,
    // correct and not in the order they happen.
    roll->stopEventTime = CGameTime(1.0);
    roll->startEventTime = CGameTime(2.0);
    roll->correctEventTime = CGameTime(3.0);
    roll->pending = 0;
    roll->inputFlags = 0x9;
    std::vector<uint8_t> bytes = Save(*roll);
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(record.size(), 72u);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(record[2] | record[3], 0) << "padding";
    EXPECT_FLOAT_EQ(LeFloat(record, 4), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 12), 3.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 16), 45.0f);
    EXPECT_EQ(record[20], 1);
    EXPECT_EQ(record[21] | record[22] | record[23], 0) << "padding";
    // The roll direction fills bytes 24 to 35 as three floats, so its z, the one component that is
    // not zero, lies at 24 + 8 = 32.
    EXPECT_FLOAT_EQ(LeFloat(record, 32), -1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 36), 7.5f);
    EXPECT_EQ(LeTicks(record, 40), CGameTime(1.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 48), CGameTime(2.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 56), CGameTime(3.0).GetTicks());
    EXPECT_EQ(record[64], 0);
    EXPECT_EQ(record[65] | record[66] | record[67], 0) << "padding";
    EXPECT_EQ(LeInt(record, 68), 0x9);

    Character other;
    auto* loaded = other.Add<CRollController>();
    Load(*loaded, bytes);
    EXPECT_EQ(loaded->hasExplicitDirection, 1);
    EXPECT_FLOAT_EQ(loaded->explicitDirection.y, 2.0f);
    EXPECT_EQ(loaded->started, 1);
    EXPECT_FLOAT_EQ(loaded->speedMagnitude, 7.5f);
    EXPECT_EQ(loaded->correctEventTime, CGameTime(3.0));
    EXPECT_EQ(loaded->pending, 0);
    EXPECT_EQ(loaded->inputFlags, 0x9);
}
