// The jumps: a whole jump from take-off to the return, the template values and animations
// of each direction group, the take-off frame computed once, the flight that waits for the
// ground, and the "mvM1" record.
#include "MovementKindFixture.h"

#include "core/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Drives the walking and the running jump controller through whole jumps on a clock the tests set,
// and compares the animations started, the script events, gMovementPhysicsState and the saved
// bytes with worked-out values. SetUp supplies the animations, template values and controllers,
// then Enter() makes a jump current and empties the event log. SetNow() and Frame() advance it
// from there, singly or through FlyUntilDone(). The clock has to be set before the frame that
// reads it, and the first frame after an entry starts the take-off. gMovementPhysicsState is
// global, so values of one jump are still there when the next begins.
class JumpControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // Take-off 0.52 s with "!JUMP" at 40 % (0.208 s), flight 0.33 s, landing 0.41 s.
        const char* directions[] = {"Up", "F", "B", "L", "R"};
        for (int32_t group = 0; group < 5; ++group)
        {
            // Kinds come in threes: start, middle, end. Group 2 ("B") gets the walking kinds 28 to
            // 30 and the running kinds 40 to 42. Walking fills 22 to 36 and running 37 to 48.
            // Straight up has no running set, so the running numbers begin at group 1, hence the
            // group - 1 below.
            const int32_t walkKind = 22 + 3 * group;
            const std::string walkName = std::string("Jump-") + directions[group];
            AddKind(walkKind, (walkName + "-Start").c_str(), 0.52f, 1.0f, "!JUMP", 0.4f);
            AddKind(walkKind + 1, (walkName + "-Middle").c_str(), 0.33f);
            AddKind(walkKind + 2, (walkName + "-End").c_str(), 0.41f);
            if (group == 0)
                continue;
            const int32_t runKind = 37 + 3 * (group - 1);
            const std::string runName = std::string("Jump-Run-") + directions[group];
            AddKind(runKind, (runName + "-Start").c_str(), 0.52f, 1.0f, "!JUMP", 0.4f);
            AddKind(runKind + 1, (runName + "-Middle").c_str(), 0.33f);
            AddKind(runKind + 2, (runName + "-End").c_str(), 0.41f);
        }
        CBaseCharacterTemplate& t = characterTemplate;
        // No two groups share a speed, velocity, angle or gravity, so a value taken from the wrong
        // group fails the comparison and can't pass by chance. For the running jump straight up
        // only an air speed is set.
        t.Jump_noise_range = 12.0f;
        t.Jump_UP_speed = 1.0f, t.Jump_F_speed = 2.0f, t.Jump_B_speed = 3.0f, t.Jump_LR_speed = 4.0f;
        t.Jump_run_UP_speed = 5.0f, t.Jump_run_F_speed = 6.0f, t.Jump_run_B_speed = 7.0f;
        t.Jump_run_LR_speed = 8.0f;
        t.Jump_Up_velocity = 11.0f, t.Jump_Up_start_angle = 80.0f, t.Jump_Up_gravity = 9.0f;
        t.Jump_F_velocity = 12.0f, t.Jump_F_start_angle = 45.0f, t.Jump_F_gravity = 9.1f;
        t.Jump_B_velocity = 13.0f, t.Jump_B_start_angle = -30.0f, t.Jump_B_gravity = 9.2f;
        t.Jump_LR_velocity = 14.0f, t.Jump_LR_start_angle = 60.0f, t.Jump_LR_gravity = 9.3f;
        t.Jump_run_F_velocity = 15.0f, t.Jump_run_F_start_angle = 40.0f, t.Jump_run_F_gravity = 9.4f;
        t.Jump_run_B_velocity = 16.0f, t.Jump_run_B_start_angle = -20.0f, t.Jump_run_B_gravity = 9.5f;
        t.Jump_run_LR_velocity = 17.0f, t.Jump_run_LR_start_angle = 50.0f, t.Jump_run_LR_gravity = 9.6f;

        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        jumpRun = character.Add<CJumpRunController>();
        jumpWalk = character.Add<CJumpWalkController>();
    }

    // The jump entered from the controller of that id, by a forced switch.
    CJumpWalkController* Enter(CJumpWalkController* jump, int32_t fromId)
    {
        // SetUp adds no controller for MM_CLIMB or MM_ROLL, so the lookup may give null. The run
        // controller then stands in as the one to switch from.
        CMovementController* from = character.FindMovementController(fromId);
        character.CurrentMovementController = from != nullptr ? from : run;
        character.CurrentMovementController->ChangeMovementController(jump->id, true);
        // Written after the switch so that the id the test asked for holds, even when the run
        // controller stood in for it. This id decides where the jump returns to.
        jump->previousId = fromId;
        // The legs play nothing, so every start of the jump is seen.
        character.ChannelAnimKind[1] = -1;
        // Reading the log also empties it, which keeps the events of the switch itself out of the
        // test's later comparison.
        Events();
        return jump;
    }

    // Frames 0.05 s apart from now on, until the jump is no longer current or the time
    // runs out; the time it ended at (-1 when it did not).
    double FlyUntilDone(CJumpWalkController* jump, int32_t flags, double from, double seconds)
    {
        // The time is worked out from the frame number and not added up, so rounding errors don't
        // pile up: from, from + 0.05, from + 0.10 and so on. With seconds = 5.0 at most 100 frames
        // run.
        for (int32_t frame = 0; frame * 0.05 < seconds; ++frame)
        {
            const double t = from + frame * 0.05;
            SetNow(t);
            Frame(flags);
            if (character.CurrentMovementController != jump)
                return t;
        }
        return -1.0;
    }

    std::vector<std::string> StartedNames() const
    {
        // A start without a slot is listed as "-" and not skipped, so the list keeps one entry per
        // start and an unexpected one still breaks a comparison. The cast takes off the const that
        // this const method puts on characterTemplate.
        std::vector<std::string> names;
        for (const auto& s : character.started)
            names.push_back(s.slot >= 0 ? const_cast<CBaseCharacterTemplate&>(characterTemplate)
                                              .GetAnimationSlots()[s.slot]
                                              ->GetName()
                                        : "-");
        return names;
    }

    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CJumpRunController* jumpRun = nullptr;
    CJumpWalkController* jumpWalk = nullptr;
};

TEST_F(JumpControllerTest, AWholeJumpReturnsToTheBasicKindItCameFromOrToSneak)
{
    // With the ground bit set throughout, the flight lasts just as long as its animation. Without
    // it the jump would stay in the flight and FlyUntilDone() would give -1.
    SetOnGround(true);
    struct Case
    {
        int32_t from;
        int32_t returnsTo;
    };
    const Case cases[] = {{MM_WALK, MM_WALK},
                          {MM_RUN, MM_RUN},
                          {MM_SNEAK, MM_SNEAK},
                          {MM_CLIMB, MM_SNEAK},
                          {MM_ROLL, MM_SNEAK}};
    double now = 20.0;
    for (const Case& c : cases)
    {
        CJumpWalkController* jump = Enter(jumpWalk, c.from);
        character.started.clear();
        const double ended = FlyUntilDone(jump, MOVEMENT_INPUT_FORWARD, now, 5.0);
        // A jump that never ended gives -1 and stops the test here, since the checks below need
        // the controller that followed it.
        ASSERT_GT(ended, 0.0) << c.from;
        EXPECT_EQ(character.GetActualMovementMode(), c.returnsTo) << c.from;
        EXPECT_EQ(StartedNames(), (std::vector<std::string>{"Jump-F-Start", "Jump-F-Middle", "Jump-F-End"}))
            << c.from;
        // Take-off, flight and landing, each ending on the first frame after its length:
        // 0.55, 0.55 + 0.35, 0.9 + 0.45.
        EXPECT_NEAR(ended - now, 1.35, 1e-6) << c.from;
        EXPECT_EQ(jump->ready, 1) << c.from;
        EXPECT_EQ(jump->canLeave, 1) << c.from;
        const std::string back = character.CurrentMovementController->name;
        // One request for the jump parameters in the whole jump, with direction kind 1 for
        // forward. At the end the camera is requested before the controller changes, both with the
        // name of the controller returned to.
        EXPECT_EQ(Events(),
                  "GetJumpParameters:1 RequestCamera:" + back + " ChangeMovementController:" + back + " ")
            << c.from;
        now += 10.0;
    }
}

TEST_F(JumpControllerTest, DirectionGroupsChooseTheTemplateValuesAndTheAnimations)
{
    SetOnGround(true);
    struct Case
    {
        bool running;
        int32_t flags;
        const char* takeoff;
        float airSpeed;
        float velocity;
        float startAngle;
        float gravity;
    };
    const int32_t F = MOVEMENT_INPUT_FORWARD, B = MOVEMENT_INPUT_BACK, L = MOVEMENT_INPUT_LEFT,
                  R = MOVEMENT_INPUT_RIGHT;
    // The values and the animation are chosen separately. Back decides the values even with a side
    // key, while the side key decides the animation: B | R plays "Jump-R-Start" with the back
    // values 3, 13, -30 and 9.2. A side key beats forward in both: F | L gives the "L" animation
    // and the LR values.
    const Case cases[] = {
        {false, 0, "Jump-Up-Start", 1.0f, 11.0f, 80.0f, 9.0f},
        {false, F, "Jump-F-Start", 2.0f, 12.0f, 45.0f, 9.1f},
        {false, B, "Jump-B-Start", 3.0f, 13.0f, -30.0f, 9.2f},
        {false, F | L, "Jump-L-Start", 4.0f, 14.0f, 60.0f, 9.3f},
        {false, B | R, "Jump-R-Start", 3.0f, 13.0f, -30.0f, 9.2f},
        {false, B | L, "Jump-L-Start", 3.0f, 13.0f, -30.0f, 9.2f},
        {false, R, "Jump-R-Start", 4.0f, 14.0f, 60.0f, 9.3f},
        // The running jump straight up takes the walking jump's take-off and animations but
        // its own air speed.
        {true, 0, "Jump-Up-Start", 5.0f, 11.0f, 80.0f, 9.0f},
        {true, F, "Jump-Run-F-Start", 6.0f, 15.0f, 40.0f, 9.4f},
        {true, B | R, "Jump-Run-R-Start", 7.0f, 16.0f, -20.0f, 9.5f},
        {true, F | L, "Jump-Run-L-Start", 8.0f, 17.0f, 50.0f, 9.6f},
    };
    double now = 20.0;
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.running ? "run " : "walk ") + std::to_string(c.flags);
        CJumpWalkController* jump =
            Enter(c.running ? static_cast<CJumpWalkController*>(jumpRun) : jumpWalk, MM_WALK);
        character.started.clear();
        // Cleared so that the velocity left by the case before can't satisfy the check after the
        // take-off frame.
        gMovementPhysicsState.jumpVelocityScalar = 0.0f;
        SetNow(now);
        Frame(c.flags);
        ASSERT_FALSE(character.started.empty()) << what;
        EXPECT_EQ(StartedNames().front(), c.takeoff) << what;
        EXPECT_EQ(character.started.front().flags, 2u) << what;
        EXPECT_FLOAT_EQ(jump->GetMoveSpeed(), c.airSpeed) << what;
        // The take-off frame on the first frame after the "!JUMP" event.
        SetNow(now + 0.25);
        // 0.25 s lies after the event at 0.208 s and before the end of the take-off animation at
        // 0.52 s, so the parameters are taken while the start animation still runs.
        Frame(c.flags);
        EXPECT_EQ(jump->paramsPending, 0) << what;
        EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpVelocityScalar, c.velocity) << what;
        // The template measures the angle from the horizontal, the physics state from the
        // vertical. A start angle of 80 becomes 10, and the backward -30 becomes 120, which is
        // past the horizontal.
        EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpAngleFromVertical, 90.0f - c.startAngle) << what;
        EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpGravity, c.gravity) << what;
        const CVector3 v = gMovementPhysicsState.takeoffVelocity;
        // Only the length is compared, because the direction differs from case to case. However
        // the velocity is split over the axes, it must add up to the template's scalar, for
        // example 12 for the walking jump forward.
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.velocity, 1e-3f) << what;
        EXPECT_EQ(Events(), std::string(c.running ? "GetJumpRunParameters:" : "GetJumpParameters:") +
                                std::to_string(jump->directionKind) + " ")
            << what;
        // The jump is still in its take-off here and would refuse an unforced switch. Forcing it
        // resets the jump, so the next case starts from the beginning even when it uses the same
        // controller.
        jump->ChangeMovementController(MM_WALK, true);
        now += 10.0;
    }
}

TEST_F(JumpControllerTest, TheTakeoffFrameIsComputedOnceAndTheFlightWaitsForTheGround)
{
    // Off the ground from the start: the take-off runs by its own times and does not need the
    // ground bit, only the end of the flight does.
    SetOnGround(false);
    CJumpWalkController* jump = Enter(jumpWalk, MM_WALK);
    SetNow(20.0);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(jump->canLeave, 0);
    EXPECT_EQ(jump->ready, 0);
    EXPECT_EQ(jump->phase, 1);
    EXPECT_NEAR(jump->takeoffTime.TimeDifference(CGameTime(20.0)), 0.208, 1e-5) << "the \"!JUMP\" event";
    EXPECT_NEAR(jump->phaseEnd.TimeDifference(CGameTime(20.0)), 0.52, 1e-5);
    // Before the "!JUMP" time the take-off waits.
    SetNow(20.2);
    // 20.2 is 0.008 s short of the event at 20.208, so this call must leave the parameters
    // pending.
    jump->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(jump->paramsPending, 1);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpLanded, 1.0f);

    // The first of these times is the first one past 20.208, so it is the take-off frame and
    // becomes jumpStart. The last, 20.5, is 0.25 s after it, beyond the 0.2 s for landing, yet
    // still before the take-off animation ends at 20.52.
    for (const double t : {20.25, 20.3, 20.35, 20.4, 20.45, 20.5})
    {
        SetNow(t);
        jump->Move(CVector3(0.0f, 0.0f, 0.0f));
    }
    EXPECT_EQ(Events(), "GetJumpParameters:1 ") << "one take-off frame however often Move runs";
    EXPECT_NEAR(gMovementPhysicsState.jumpStart.TimeDifference(CGameTime(20.25)), 0.0, 1e-5);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpLanded, 1.0f) << "counted as landed 0.2 s after the take-off";

    // The flight starts with the jump's noise and then waits for the on-ground bit.
    character.noises.clear();
    // 20.55 is past the end of the take-off, so the first frame starts the flight. The frames then
    // run on to 30.5, far beyond the 0.33 s of the flight animation, and the jump must still be
    // current. The single noise checked below shows that it is made once and not on each waiting
    // frame.
    EXPECT_EQ(FlyUntilDone(jump, MOVEMENT_INPUT_FORWARD, 20.55, 10.0), -1.0);
    EXPECT_EQ(jump->phase, 2);
    EXPECT_EQ(StartedNames().back(), "Jump-F-Middle");
    EXPECT_EQ(character.noises, std::vector<float>{12.0f});

    SetOnGround(true);
    SetNow(30.6);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(StartedNames().back(), "Jump-F-End");
    // The landing has the phase number 0, the same as a jump that was reset, so the phase alone
    // does not tell the two apart. Here the running end animation and phaseEnd do: 30.6 + 0.41 =
    // 31.01, which the frame at 31.02 has passed.
    EXPECT_EQ(jump->phase, 0);
    EXPECT_NEAR(jump->phaseEnd.TimeDifference(CGameTime(30.6)), 0.41, 1e-5);
    SetNow(31.02);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpVelocity.x, 0.0f);
}

TEST_F(JumpControllerTest, AForcedSwitchAwayResetsTheJumpSoTheNextEntryStartsANewOne)
{
    SetOnGround(false);
    CJumpWalkController* jump = Enter(jumpWalk, MM_WALK);
    SetNow(20.0);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(jump->ChangeMovementController(MM_WALK, false), nullptr) << "a jump runs to its end";
    // Set by hand to something other than zero, so that the check after the switch shows the reset
    // clearing it.
    jump->jumpDirection = CVector3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(jump->ChangeMovementController(MM_WALK, true), walk);
    EXPECT_EQ(jump->phase, 0);
    EXPECT_EQ(jump->ready, 1);
    EXPECT_FLOAT_EQ(jump->jumpDirection.x, 0.0f);

    Enter(jumpWalk, MM_WALK);
    character.started.clear();
    SetNow(25.0);
    Frame(0);
    // Had the old phase survived, this frame would have gone on with the forward jump. The new
    // start without a direction key and the new phaseStart show that nothing was carried over.
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Jump-Up-Start"});
    EXPECT_NEAR(jump->phaseStart.TimeDifference(CGameTime(25.0)), 0.0, 1e-5);
}

TEST_F(JumpControllerTest, TheJumpRecordIsWrittenFieldByFieldAndReadBack)
{
    EXPECT_FLOAT_EQ(jumpWalk->bodyJumpC, 0.0f);
    EXPECT_FLOAT_EQ(jumpRun->bodyJumpC, 0.5f);
    EXPECT_EQ(jumpRun->requestCamera, 0);
    EXPECT_EQ(jumpRun->locksOnEnter, 1);
    // The fields get values that differ from those of a new controller, such as ready 0 in place
    // of 1, so a field missing from the record shows up after loading. The eight bytes of the tick
    // count all differ, which makes a wrong byte order visible.
    jumpRun->reservedJump = 0x5A;
    jumpRun->paramsPending = 1;
    jumpRun->takeoffTime = CGameTime::FromTicks(0x0102030405060708LL);
    jumpRun->jumpDirection = CVector3(0.25f, -1.5f, 3.0f);
    jumpRun->ready = 0;
    jumpRun->bodyJumpA = 7.0f;
    jumpRun->bodyJumpB = 8.0f;
    jumpRun->bodyJumpC = 0.75f;
    std::vector<uint8_t> bytes = Save(*jumpRun);

    // The 44 bytes start as zeros, so the gaps at 2 to 7 and 29 to 31 are compared as well and
    // must be written as zero. The gaps put the 64-bit time on offset 8 and the floats on
    // multiples of 4.
    uint8_t expected[44] = {};
    expected[0] = 0x5A;
    expected[1] = 1;
    PutLe64(expected + 8, 0x0102030405060708ULL);
    PutLeFloat(expected + 16, 0.25f);
    PutLeFloat(expected + 20, -1.5f);
    PutLeFloat(expected + 24, 3.0f);
    expected[28] = 0;
    PutLeFloat(expected + 32, 7.0f);
    PutLeFloat(expected + 36, 8.0f);
    PutLeFloat(expected + 40, 0.75f);
    const char tag[] = "mvM1";
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(at, bytes.end());
    // The tag takes 4 bytes and the length another 4, so the fields begin at at + 8. The buffer
    // has to hold all 52 bytes before the copy below may read them.
    ASSERT_GE(bytes.end() - at, 8 + 44);
    EXPECT_EQ(GetLeI32(&*(at + 4)), 44);
    EXPECT_EQ(std::vector<uint8_t>(at + 8, at + 8 + 44), std::vector<uint8_t>(expected, expected + 44));

    CJumpRunController loaded(&character);
    Load(loaded, bytes);
    EXPECT_EQ(loaded.reservedJump, 0x5A);
    EXPECT_EQ(loaded.paramsPending, 1);
    EXPECT_EQ(loaded.takeoffTime, jumpRun->takeoffTime);
    EXPECT_FLOAT_EQ(loaded.jumpDirection.z, 3.0f);
    EXPECT_EQ(loaded.ready, 0);
    EXPECT_FLOAT_EQ(loaded.bodyJumpA, 7.0f);
    EXPECT_FLOAT_EQ(loaded.bodyJumpC, 0.75f);

    // A short record is refused and changes nothing.
    std::vector<uint8_t> shortened = bytes;
    const auto shortAt = std::search(shortened.begin(), shortened.end(), tag, tag + 4);
    // Only the length in the header changes, from 44 to 40, and the bytes behind it stay. The
    // values expected below are those of a new controller.
    PutLeI32(&*(shortAt + 4), 40);
    CJumpRunController untouched(&character);
    Load(untouched, shortened);
    EXPECT_EQ(untouched.ready, 1);
    EXPECT_FLOAT_EQ(untouched.bodyJumpA, 10.0f);
    EXPECT_EQ(untouched.takeoffTime, CGameTime::ZERO);
}
