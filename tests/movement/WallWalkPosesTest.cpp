// The wall poses as tables of input against pose sequence: leaning out at the wall's end and
// back, shots from the lean and over a low wall (with and without cover), the side window,
// the throws, the stance switch, reloading, and a running pose that a new request does not
// cut short.
#include "WallCoverFixture.h"

#include "mesh/animation/AnimationChannel.h"

namespace wallwalkposestest
{
// One frame of the pose machine: the time, the direction kind and the wall-end flag, and the
// pose current afterwards.
struct PoseStep
{
    // Seconds on the fixture's clock, given to SetNow before the update. Rows must run forward in
    // time, since the holds and pose ends set by one row are compared with the time of the next.
    double at;
    // 0 means no input. Away from the wall's end 3 and 5 slide with pose 101 and 4 with 102; at
    // the end 3 leans into 105, and 4 does so into 122 when crouched.
    int32_t direction;
    uint8_t wallEnd;
    int32_t pose;
};

// A shot asked for by the shoot action: the time, the current pose and direction, and the
// shot pose answered (0: none).
struct ShotStep
{
    double at;
    int32_t pose;
    int32_t direction;
    // 0 also stands for a refused shot, in which case the started flag is expected to be false.
    int32_t shot;
};
} // namespace wallwalkposestest

class WallWalkPosesTest : public WallCoverFixture
{
protected:
    // Feeds the rows through one wall object without resetting it, so pose, holds and flags carry
    // over from row to row and from one call to the next. The inputs are written straight into the
    // fields, because UpdateAnimation reads them from there.
    void RunSteps(const std::vector<wallwalkposestest::PoseStep>& steps)
    {
        for (const auto& step : steps)
        {
            SetNow(step.at);
            wall->directionKind = step.direction;
            wall->atWallEnd = step.wallEnd;
            wall->UpdateAnimation();
            // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the printed
            // time tells which row failed.
            EXPECT_EQ(wall->animationId, step.pose) << "at " << step.at;
        }
    }

    // The shoot action's step: ask, and play the answer on the legs as the action does.
    int32_t Shoot(bool& started)
    {
        // GetShootAnimation only picks the pose and reports through started. The caller has to
        // play it, which is why the shot poses also turn up in Poses(). On 0 nothing is played and
        // the legs keep their pose.
        const int32_t shot = wall->GetShootAnimation(started);
        if (shot != 0)
            character.PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, shot, 0, gNoneNameId, -1,
                                        nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
        return shot;
    }

    // Gives an empty string when no aiming was recorded, so a refused shot can be compared with ""
    // like any other case.
    std::string LastAiming() const { return character.aiming.empty() ? "" : character.aiming.back(); }
};

TEST_F(WallWalkPosesTest, HoldingLeftwardAtTheWallsEndLeansOutRightAndReleasingReturns)
{
    OnWallWith(107);
    RunSteps({
        {10.0, 3, 1, 105}, // Wall-Lean-Right
        {10.2, 3, 1, 105}, // the lean plays on
        {10.6, 3, 1, 109}, // Wall-Lean-Right-Idle
        {10.8, 3, 1, 109},
        {10.9, 0, 0, 106}, // released: Wall-Lean-Right-Return at once
        {11.1, 0, 0, 106},
        {11.5, 0, 0, 107}, // Wall-Idle
    });
    // Seven rows give only four starts: a row that finds its pose still running must not start it
    // again.
    EXPECT_EQ(Poses(), (std::vector<int32_t>{105, 109, 106, 107}));
    const std::string events = Events();
    EXPECT_NE(events.find("OnPlayerAction:Lean-in"), std::string::npos) << events;
    EXPECT_NE(events.find("RequestCamera:Wall_Lean_Left ShowTargetter:0.2"), std::string::npos) << events;
    EXPECT_NE(events.find("OnPlayerAction:Lean-out"), std::string::npos) << events;
    EXPECT_NE(events.find("RequestCamera:Wall_Walk"), std::string::npos)
        << "the wall camera after the return";
    EXPECT_EQ(wall->cameraState, 0);
}

TEST_F(WallWalkPosesTest, HoldingRightwardAtTheWallsEndLeansOutLeftCrouched)
{
    OnWallWith(126, Wall::kCrouched);
    // The direction changes from 4 to 6 during the lean and the left lean still goes on into its
    // idle 110, so both kinds hold the same side.
    RunSteps({
        {10.0, 4, 1, 122}, // Wall-Crouch-Lean-Left
        {10.6, 6, 1, 110}, // Wall-Lean-Left-Idle-Crounch
        {10.8, 0, 0, 123}, // Wall-Crouch-Left-Return
        {11.4, 0, 0, 126},
    });
    EXPECT_NE(Events().find("RequestCamera:Wall_Lean_Right_Sneak"), std::string::npos);
}

TEST_F(WallWalkPosesTest, ShotsFromTheLeanGoInRepeatAndCloseWhenTheAimRunsOut)
{
    // This time feeds the aim hold: with 1.0 here the hold is expected to end 1.5 s after a shot,
    // while the pose hold ends after 0.5 s.
    characterTemplate.Wall_Idle_Targeting_Time = 1.0f;
    OnWallWith(109);
    wall->directionKind = 3;
    wall->atWallEnd = 1;
    bool started = false;
    EXPECT_EQ(Shoot(started), 112) << "Wall-Lean-Right-Shoot-In";
    EXPECT_TRUE(started);
    EXPECT_EQ(LastAiming(), "wallshootright");
    EXPECT_EQ(Events(), "OnPlayerAction:Lean-in ");
    EXPECT_NEAR(wall->aimHoldTime.TimeDifference(Now()), 1.5, 1e-6);
    EXPECT_NEAR(wall->poseHoldTime.TimeDifference(Now()), 0.5, 1e-6);

    RunSteps({{10.2, 3, 1, 112}});
    // The first shot's pose hold is over by now but its aim hold runs to 11.5, so the answer is
    // the repeat shot 114 and not another shoot-in 112.
    SetNow(10.6);
    EXPECT_EQ(Shoot(started), 114) << "Wall-Lean-Right-Shoot within the aim hold";
    EXPECT_TRUE(started);
    // A 1.5 s aim hold counted from the second shot at 10.6 ends at 12.1. So 11.0 still shows the
    // shot, and 12.2 shows the closing pose 113.
    RunSteps({{11.0, 3, 1, 114}, {12.2, 3, 1, 113}});
    EXPECT_EQ(Poses(), (std::vector<int32_t>{112, 114, 113}));
    EXPECT_NE(Events().find("OnPlayerAction:Lean-out OnFinishShooting:nil "), std::string::npos);
    // The direction and the wall end are still held, so the closing pose leads back to the lean
    // idle 109 and not to the return 106.
    RunSteps({{12.8, 3, 1, 109}});
}

TEST_F(WallWalkPosesTest, ShotsAlternatingSidesWithinASecondAreNotStarted)
{
    using wallwalkposestest::ShotStep;
    // The order of the rows matters, because the wall remembers the side of the last shot. The
    // change to the left at 10.2 opens the window, 10.4 falls 0.2 s into it, and 11.5 comes 1.3 s
    // after it opened.
    const ShotStep steps[] = {
        {10.0, 109, 3, 112}, // right: the first side
        {10.2, 108, 4, 115}, // left: a change, which opens the window
        {10.4, 109, 3, 0},   // right again within 1 s: refused
        {11.5, 109, 3, 112}, // after the window
        {11.6, 107, 3, 0},   // not leaning: no wall shot
        {11.7, 109, 2, 0},   // back input: none
    };
    OnWallWith(109);
    for (const ShotStep& step : steps)
    {
        SetNow(step.at);
        wall->animationId = step.pose;
        wall->directionKind = step.direction;
        // Without an aim hold each row is judged as a first shot. Otherwise a shot soon after
        // another could answer with the repeat form, such as 114 in place of 112.
        wall->aimHoldTime = CGameTime::ZERO;
        bool started = false;
        EXPECT_EQ(wall->GetShootAnimation(started), step.shot) << step.at;
        EXPECT_EQ(started, step.shot != 0) << step.at;
    }
}

TEST_F(WallWalkPosesTest, LeanUpShotsNeedTheCrouchAndTheCoverKeyChoosesTheCoverForms)
{
    struct Case
    {
        const char* what;
        int32_t pose;
        int32_t stance;
        uint8_t cover;
        int32_t shot;
        const char* aiming;
    };
    const Case cases[] = {
        {"lean up standing", 187, Wall::kStanding, 0, 0, ""},
        {"lean up crouched", 187, Wall::kCrouched, 0, 181, "wallshootup"},
        {"lean up with cover", 187, Wall::kCrouched, 1, 184, "wallshootupcover"},
        {"right lean with cover", 109, Wall::kStanding, 1, 141, "wallshootrightcover"},
        {"left lean with cover", 108, Wall::kStanding, 1, 135, "wallshootleftcover"},
        {"crouched right lean", 111, Wall::kCrouched, 0, 127, "wallshootright"},
        {"crouched left lean with cover", 110, Wall::kCrouched, 1, 136, "wallshootleftcover"},
    };
    double now = 10.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OnWallWith(c.pose, c.stance);
        // The first case runs at 15.0 and the others 5 s apart, well beyond the one second in
        // which a change of side is refused.
        SetNow(now += 5.0);
        wall->coverMode = c.cover;
        // Forward serves the right, left and upward leans alike, so one direction fits the whole
        // table; back input (2) would refuse the shot.
        wall->directionKind = 1;
        // The table switches between sides, so the remembered side is cleared to keep the
        // side-change rule out of these cases.
        wall->lastShotSide = -1;
        // Without this, the refused case could report the aiming of an earlier shot.
        character.aiming.clear();
        // Starts as true so that the refused case proves the call itself clears the flag.
        bool started = true;
        EXPECT_EQ(wall->GetShootAnimation(started), c.shot);
        EXPECT_EQ(started, c.shot != 0);
        EXPECT_EQ(LastAiming(), c.aiming);
        wall->LeaveWall(true);
    }
}

TEST_F(WallWalkPosesTest, BehindALowWallForwardLeansUpAndReleasingComesBack)
{
    OnWallWith(126, Wall::kCrouched);
    // The low wall is set by hand. The wall-end flag stays 0 in the rows below, so the lean up
    // depends on forward input and the low wall, not on the wall's end.
    wall->smallWall = 1;
    RunSteps({
        {10.0, 1, 0, 188}, // Wall-Sneak-LeanUp-Idle-In
        {10.2, 1, 0, 188},
        {10.6, 1, 0, 187}, // Wall-Sneak-LeanUp-Idle
        {10.8, 1, 0, 187},
        {10.9, 0, 0, 189}, // Wall-Sneak-LeanUp-Idle-Out, forced
        {11.5, 0, 0, 126}, // Wall-Crouch-Idle
    });
    EXPECT_EQ(Poses(), (std::vector<int32_t>{188, 187, 189, 126}));
    const std::string events = Events();
    EXPECT_NE(events.find("RequestCamera:Wall_LeanUp"), std::string::npos) << events;
    EXPECT_NE(events.find("OnPlayerAction:Lean-out"), std::string::npos) << events;
}

TEST_F(WallWalkPosesTest, SlidingPlaysTheSlideOfTheSideAndStopsToTheIdle)
{
    OnWallWith(107);
    // Direction 5 continues the slide begun by 3, so 101 is started once, while 4 replaces it
    // after only 0.1 s.
    RunSteps({
        {10.0, 3, 0, 101}, // Wall-Right
        {10.1, 5, 0, 101},
        {10.2, 4, 0, 102}, // Wall-Left: a slide is not waited for
        {10.3, 0, 0, 107},
    });
    EXPECT_EQ(Poses(), (std::vector<int32_t>{101, 102, 107}));
}

TEST_F(WallWalkPosesTest, NoPoseChangesWhileAReloadRunsAndAPendingReloadWaitsForTheIdle)
{
    OnWallWith(107);
    CWeaponAction reload{&character, AM_RELOAD, "reload"};
    // Points at a local object, so it must be set back before the test ends; the second half also
    // needs the reload to be over.
    character.CurrentWeaponAction = &reload;
    RunSteps({{10.0, 3, 0, 107}, {10.1, 3, 1, 107}});
    EXPECT_TRUE(Poses().empty());
    character.CurrentWeaponAction = &freeAction;

    // A pending reload holds the slide: the direction counts as none away from the end.
    wall->reloadPending = 1;
    RunSteps({{10.2, 3, 0, 107}});
    // RunSteps wrote 3 here, so the 0 shows that UpdateAnimation itself dropped the direction;
    // that is why pose 107 stayed instead of the slide 101.
    EXPECT_EQ(wall->directionKind, 0);
    EXPECT_TRUE(wall->CanReload());
    // A slide pose is not an idle, so the pending reload has to keep waiting.
    wall->animationId = 101;
    EXPECT_FALSE(wall->CanReload());
}

TEST_F(WallWalkPosesTest, ARunningPoseIsNotCutShortUnlessForcedOrMarkedForRefresh)
{
    OnWallWith(106);
    // An end time in the future is what makes pose 106 count as still running.
    wall->poseEndTime = Now() + 0.5;
    // The return value tells the outcome: 0 when the request is turned down, above 0 when the pose
    // was started.
    EXPECT_FLOAT_EQ(wall->PlayWallPose(CBaseCharacterObject::kLowerBodyMask, 107, 0, -1.0f, -1), 0.0f);
    EXPECT_EQ(wall->animationId, 106);
    wall->refreshPose = 1;
    EXPECT_FLOAT_EQ(wall->PlayWallPose(CBaseCharacterObject::kLowerBodyMask, 107, 0, -1.0f, -1), 1.0f);
    EXPECT_EQ(wall->animationId, 107);
    // The refresh mark works for one request only and is used up by the pose it lets through.
    EXPECT_EQ(wall->refreshPose, 0);

    OnWallWith(106);
    wall->poseEndTime = Now() + 0.5;
    wall->forcedPose = 1;
    EXPECT_FLOAT_EQ(wall->PlayWallPose(CBaseCharacterObject::kLowerBodyMask, 104, 0, -1.0f, -1), 0.5f);
    EXPECT_EQ(wall->animationId, 104);
    // The idle loops; a pose already playing is not started again.
    wall->forcedPose = 0;
    // Moves the clock past the end of 104, so that 107 can start with neither the forced flag nor
    // the refresh mark.
    SetNow(11.0);
    // Called only to empty the record of started poses, so that the counts below cover just the
    // two requests that follow.
    Poses();
    wall->PlayWallPose(CBaseCharacterObject::kLowerBodyMask, 107, 0, -1.0f, -1);
    // Must be an ASSERT, because the next line reads the first entry.
    ASSERT_EQ(character.started.size(), 1u);
    EXPECT_NE(character.started[0].flags & ANIM_LOOPED, 0u);
    wall->PlayWallPose(CBaseCharacterObject::kLowerBodyMask, 107, 0, -1.0f, -1);
    EXPECT_EQ(character.started.size(), 1u);
}

TEST_F(WallWalkPosesTest, ThrowsFollowTheLeanSideAndTheLeanUp)
{
    struct Case
    {
        int32_t pose;
        int32_t stance;
        int32_t throwPhase;
        int32_t answer;
    };
    // Each phase starts from the pose the one before it answered: on the right 109 gives 166, then
    // 168, then 170. The lean-in 105 already counts as leaning, the plain idle 107 does not, and
    // phase 3 has no pose.
    const Case cases[] = {
        {109, Wall::kStanding, 0, 166}, {105, Wall::kStanding, 0, 166}, {108, Wall::kStanding, 0, 165},
        {187, Wall::kCrouched, 0, 190}, {107, Wall::kStanding, 0, 0},   {166, Wall::kStanding, 1, 168},
        {165, Wall::kStanding, 1, 167}, {190, Wall::kCrouched, 1, 191}, {168, Wall::kStanding, 2, 170},
        {167, Wall::kStanding, 2, 169}, {191, Wall::kCrouched, 2, 192}, {111, Wall::kCrouched, 0, 172},
        {173, Wall::kCrouched, 2, 175}, {109, Wall::kStanding, 3, 0},
    };
    for (const Case& c : cases)
    {
        OnWallWith(c.pose, c.stance);
        // Set to true beforehand, so the check below shows that the call clears it even when it
        // answers 0.
        bool flag = true;
        EXPECT_EQ(wall->GetThrowAnimation(c.throwPhase, flag), c.answer) << c.pose << "/" << c.throwPhase;
        EXPECT_FALSE(flag);
        if (c.answer != 0)
        {
            EXPECT_NEAR(wall->poseHoldTime.TimeDifference(Now()), 0.5, 1e-6) << c.pose;
        }
        wall->LeaveWall(true);
    }
}

TEST_F(WallWalkPosesTest, TheSpeedWheelSwitchesTheStanceExceptDuringShotsAndBehindLowWalls)
{
    OnWallWith(107);
    // -1 asks for the crouch and 1 for standing up. The stance changes within the call itself, and
    // the forced flag lets the next update go to the crouched idle 126.
    wall->ChangeWallStance(-1);
    EXPECT_EQ(wall->wantedStance, Wall::kCrouched);
    EXPECT_EQ(wall->stance, Wall::kCrouched);
    EXPECT_EQ(wall->stanceChanged, 1);
    EXPECT_EQ(wall->forcedPose, 1);
    RunSteps({{10.1, 0, 0, 126}});

    // Cleared by hand, so that a 0 after the next call proves the refused switch did not set it.
    wall->stanceChanged = 0;
    wall->animationId = 129;
    wall->ChangeWallStance(1);
    EXPECT_EQ(wall->wantedStance, Wall::kCrouched) << "not during a shot";
    EXPECT_EQ(wall->stanceChanged, 0);

    // Behind a low wall standing up is refused.
    CMeshTemplate lowWall(71, "low_wall", nullptr);
    lowWall.Is_SmallWall = 1;
    CBaseObject wallObject;
    wallObject.objectTemplate = &lowWall;
    world.lowWallObject = &wallObject;
    // Back to the crouched idle, so that only the low wall, and no shot pose, can be the reason
    // for the refusal.
    wall->animationId = 126;
    wall->ChangeWallStance(1);
    EXPECT_EQ(wall->wantedStance, Wall::kCrouched);
    EXPECT_EQ(wall->stance, Wall::kCrouched);
    EXPECT_EQ(wall->stanceChanged, 0);
    // The world outlives the local wall object, so the pointer is taken back before that object is
    // destroyed.
    world.lowWallObject = nullptr;
    wallObject.objectTemplate = nullptr;
}

TEST_F(WallWalkPosesTest, ReloadPosesVisibilityAndCoverPosesFollowThePose)
{
    struct Case
    {
        int32_t pose;
        int32_t stance;
        uint8_t wallEnd;
        int32_t reload;
        bool hidden;
        bool cover;
        bool shooting;
    };
    // A side lean gets its own reload only at the wall's end: 109 there gives 148, while 105 away
    // from it falls back to the standing 145. The lean up gives 193 without the end flag. The lean
    // idles count as shooting poses although no shot runs, and shot 114 is not hidden.
    const Case cases[] = {
        {107, Wall::kStanding, 0, 145, false, false, false},
        {108, Wall::kStanding, 1, 147, true, false, true},
        {109, Wall::kStanding, 1, 148, true, false, true},
        {126, Wall::kCrouched, 0, 146, false, false, false},
        {187, Wall::kCrouched, 0, 193, true, false, true},
        {110, Wall::kCrouched, 1, 149, true, false, true},
        {111, Wall::kCrouched, 1, 150, true, false, true},
        {105, Wall::kStanding, 0, 145, true, false, false},
        {139, Wall::kStanding, 0, 145, false, true, false},
        {185, Wall::kCrouched, 0, 146, false, true, false},
        {114, Wall::kStanding, 1, 148, false, false, true},
    };
    for (const Case& c : cases)
    {
        OnWallWith(c.pose, c.stance);
        wall->atWallEnd = c.wallEnd;
        // No update runs in this loop, so the answers come straight from the pose, stance and
        // wall-end flag set above.
        EXPECT_EQ(wall->GetReloadAnimation(), c.reload) << c.pose;
        EXPECT_EQ(wall->GetVisibilityFactor() == 0.0f, c.hidden) << c.pose;
        EXPECT_EQ(wall->IsCoverPose(), c.cover) << c.pose;
        EXPECT_EQ(wall->IsShootingPose(), c.shooting) << c.pose;
        wall->LeaveWall(true);
    }
}
