// The wall cover: the entry (stance, pose, camera, helper object), where a visit ends (run,
// walk, sneak or a roll), leaving by the back keys, the slide speed and its probes, the low
// wall, the lost wall, the forced leave before the first frame, placing an object against
// the wall, and the saved record field by field.
#include "WallCoverFixture.h"
#include "tests/files/ChunkBytes.h"

#include "mesh/ItemObject.h"
#include "mesh/MeshTemplate.h"

#include <cmath>

namespace wallwalkcontrollertest
{
using chunkbytes::LeFloat;
using chunkbytes::LeInt;
using chunkbytes::LeTicks;
using chunkbytes::Payload;

// Gives the offset of the first place where the four tag bytes occur, or npos. The tag is followed
// by a four-byte size, so callers add 4 to reach the size and 8 to reach the payload. The search
// goes over the raw bytes without following the chunks, and a caller that indexes with the result
// needs the tag to be there.
size_t TagAt(const std::vector<uint8_t>& bytes, const char* tag)
{
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
}
} // namespace wallwalkcontrollertest

// A visit runs through phase 0 (entering), 1 (on the wall) and 2 (leaving). EnterFrom plays the
// real entry and leaves the visit in phase 0, while OnWallWith jumps to phase 1 with a chosen
// pose. The tests then move the clock with SetNow and run a frame with Frame, as time alone
// changes nothing. Poses and Events empty their logs when read, so an expectation covers what
// happened since the previous read.
class WallWalkControllerTest : public WallCoverFixture
{
};

TEST_F(WallWalkControllerTest, AVisitAfterSneakStartsCrouchedAndEndsInSneak)
{
    // The entry makes the helper object from this template, so it has to be registered before
    // EnterFrom.
    AddHelperTemplate();
    Place(CVector3(10.0f, 0.0f, 20.0f), 0.0f);
    EnterFrom(sneak);
    EXPECT_EQ(Poses(), std::vector<int32_t>{118}) << "Wall-In-Crouch";
    EXPECT_EQ(wall->wantedStance, Wall::kCrouched);
    EXPECT_EQ(wall->canLeave, 0);
    EXPECT_EQ(wall->firstUpdate, 0);
    ASSERT_NE(wall->wallHelper.GetTarget(), nullptr) << "the helper object of the visit";
    EXPECT_EQ(Events(), "RequestCamera:wallwalk ChangeMovementController:wallwalk SetIdleMimicry:Normal "
                        "OnPlayerAction:Wall-in ");
    // The entry lasts as long as its clip, and the fixture gives clip 118 half a second.
    EXPECT_NEAR(wall->phaseEnd.TimeDifference(wall->phaseStart), 0.5, 1e-6);

    // The entry began at 10.0 and ends at 10.5. The first frame after that only moves to phase 1;
    // the crouched idle and its camera request come with the second.
    SetNow(10.6);
    Frame(0);
    EXPECT_EQ(wall->phase, 1);
    Frame(0);
    EXPECT_EQ(Poses(), std::vector<int32_t>{126}) << "Wall-Crouch-Idle";
    EXPECT_EQ(Events(), "StopGoogleObject:nil RequestCamera:Wall_Sneak HideTargetter:nil ");

    Frame(MOVEMENT_INPUT_BACK);
    EXPECT_EQ(wall->phase, 2);
    EXPECT_EQ(Poses(), std::vector<int32_t>{119}) << "Wall-Out-Crouch";
    EXPECT_EQ(Events(), "OnPlayerAction:Wall-out ");
    // The helper stays for the whole way out and is deleted when the next controller takes over.
    CBaseObject* helper = wall->wallHelper.GetTarget();
    EXPECT_NE(helper, nullptr);
    // The Out pose started at 10.6 and lasts 0.5 s, so it is over at 11.1.
    SetNow(11.2);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, sneak);
    EXPECT_EQ(wall->wallHelper.GetTarget(), nullptr) << "deleted at the end";
    EXPECT_EQ(Events(),
              "ShowTargetter:0 SetIdleMimicry:nil RequestCamera:sneak ChangeMovementController:sneak ");
}

TEST_F(WallWalkControllerTest, WhereAVisitEndsDependsOnTheKindItCameFromAndTheStance)
{
    struct Case
    {
        const char* what;
        int32_t from;
        int32_t wheel;
        int32_t endsIn;
    };
    // The stance at the end decides first: crouched gives sneak whatever came before. When
    // standing, a visit from run returns to run, and one from walk or sneak ends in walk.
    const Case cases[] = {
        {"from run, standing", MM_RUN, 0, MM_RUN},
        {"from walk, standing", MM_WALK, 0, MM_WALK},
        {"from walk, crouched by the wheel", MM_WALK, -1, MM_SNEAK},
        {"from sneak, crouched", MM_SNEAK, 0, MM_SNEAK},
        {"from sneak, stood up by the wheel", MM_SNEAK, 1, MM_WALK},
    };
    // One character goes through all the cases, so the clock must keep rising: a case takes two
    // seconds, and the second one starts at 12.
    double now = 10.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetNow(now);
        // EnterFrom sets the current controller itself, so a case does not depend on where the one
        // before it ended.
        EnterFrom(character.FindMovementController(c.from));
        SetNow(now += 1.0);
        // Two frames: the first ends the entry, the second is the first one spent on the wall.
        Frame(0);
        Frame(0);
        ASSERT_EQ(wall->phase, 1);
        if (c.wheel != 0)
            wall->StepSpeedWheel(c.wheel);
        Frame(0);
        Frame(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT);
        ASSERT_EQ(wall->phase, 2) << "back-left leaves";
        SetNow(now += 1.0);
        Frame(0);
        EXPECT_EQ(character.CurrentMovementController->id, c.endsIn);
    }
}

TEST_F(WallWalkControllerTest, TheBackKeysLeaveExceptDuringAnUncoveredShotOrThrow)
{
    struct Case
    {
        int32_t flags;
        int32_t pose;
        bool leaves;
    };
    // With the same key, the pose decides: 112, 117, 170 and 182 hold the character at the wall,
    // 107 and 139 let it go. The forward key row shows that pose 107 does not leave by itself.
    const Case cases[] = {
        {MOVEMENT_INPUT_BACK, 107, true},
        {MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT, 107, true},
        {MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_RIGHT, 107, true},
        {MOVEMENT_INPUT_FORWARD, 107, false},
        {MOVEMENT_INPUT_BACK, 112, false},
        {MOVEMENT_INPUT_BACK, 117, false},
        {MOVEMENT_INPUT_BACK, 170, false},
        {MOVEMENT_INPUT_BACK, 182, false},
        {MOVEMENT_INPUT_BACK, 139, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pose);
        OnWallWith(c.pose, c.pose == 182 ? Wall::kCrouched : Wall::kStanding);
        // OnWallWith leaves the pose's end at zero. Moving it five seconds ahead keeps the pose
        // running during the frame, so the key meets that pose and not the idle after it.
        wall->poseEndTime = Now() + 5.0;
        Frame(c.flags);
        // A leave whose Out pose waits for the running pose takes no time at all.
        const bool left = wall->phase == 2 || character.CurrentMovementController != wall;
        EXPECT_EQ(left, c.leaves) << c.flags;
        // Cases that stayed, and those still playing the Out pose, are ended by force, so that the
        // next case starts away from the wall.
        if (character.CurrentMovementController == wall)
            wall->LeaveWall(true);
        ASSERT_NE(character.CurrentMovementController, wall);
    }
}

TEST_F(WallWalkControllerTest, TheRollKeyLeavesIntoARollAwayFromTheView)
{
    EnterFrom(walk);
    Frame(MOVEMENT_INPUT_ROLL);
    // If the key were remembered here, the roll would start by itself once phase 1 is reached.
    EXPECT_EQ(wall->rollOut, 0) << "entering: no roll, and none kept for later";
    SetNow(11.0);
    Frame(0);
    Frame(0);
    ASSERT_EQ(wall->phase, 1);

    lockHost.specialCamera = true;
    Frame(MOVEMENT_INPUT_ROLL);
    EXPECT_EQ(wall->phase, 1) << "not in the special camera mode";
    lockHost.specialCamera = false;

    // A local action the character points to for a single frame; the free action is put back
    // before the reload goes out of scope.
    CWeaponAction reload{&character, AM_RELOAD, "reload"};
    character.CurrentWeaponAction = &reload;
    Frame(MOVEMENT_INPUT_ROLL);
    EXPECT_EQ(wall->phase, 1) << "only with the free weapon action";
    character.CurrentWeaponAction = &freeAction;

    // The same key as in the three tries above, now in phase 1 with the normal camera and the free
    // action, shows that those conditions were what held it back.
    Frame(MOVEMENT_INPUT_ROLL);
    EXPECT_EQ(wall->phase, 2);
    EXPECT_EQ(wall->rollOut, 1);
    // The way out began at 11.0 and takes the Out clip's 0.5 s; the roll starts when it ends.
    SetNow(12.0);
    Frame(0);
    ASSERT_EQ(character.CurrentMovementController, roll);
    EXPECT_EQ(roll->hasExplicitDirection, 1);
    // The camera looks along -z: the roll goes along +z.
    EXPECT_NEAR(roll->explicitDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(roll->explicitDirection.z, 1.0f, 1e-5f);
}

TEST_F(WallWalkControllerTest, TheSlideIsTwelveUnitsASecondAlongTheWallBySide)
{
    // Indexed by directionKind: 0 to 2 stand still, and from 3 on the odd kinds slide against the
    // wall direction and the even ones along it.
    const float speeds[9] = {0.0f, 0.0f, 0.0f, -12.0f, 12.0f, -12.0f, 12.0f, -12.0f, 12.0f};
    for (int32_t kind = 0; kind < 9; ++kind)
    {
        wall->directionKind = kind;
        EXPECT_FLOAT_EQ(wall->GetMoveSpeed(), speeds[kind]) << kind;
    }
}

TEST_F(WallWalkControllerTest, TheSlideProbesTheWallsEndAndTheWallBehind)
{
    characterTemplate.XZ_tiles = 2.0f;
    characterTemplate.Y_tiles = 4.0f;
    OnWallWith(107);
    wall->wallDirection = CVector3(1.0f, 0.0f, 0.0f);
    // The length of 3 is deliberate. The probe must stand 2 units out, so the normal has to be
    // brought to length 1 first; used as it is, it would give 6.
    wall->wallNormal = CVector3(0.0f, 0.0f, 3.0f);
    wall->cornerDistanceA = 10.0f;
    wall->nearDistance = 1.5f;
    // Kind 4 slides at +12, which puts the probes on the +x side.
    wall->directionKind = 4;

    const CVector3 at = character.GetWorldPosition();
    // The velocity passed in is zero, so the probe positions can come only from the slide speed
    // and the wall's direction.
    wall->Move(CVector3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(world.capsulePoints.size(), 1u);
    // Ahead: 12 x 0.1 x the corner distance along the wall; two units out along the normal.
    EXPECT_NEAR(world.capsulePoints[0].x - at.x, 12.0f, 1e-3f);
    EXPECT_NEAR(world.capsulePoints[0].z - at.z, 2.0f, 1e-3f);
    // Radius and height come from the template's tile counts: 2 tiles give 10.8 and 4 tiles give
    // 21.6.
    EXPECT_NEAR(world.capsuleSizes[0], 2.0f * 5.0f * 1.2f * 0.9f, 1e-4f);
    EXPECT_NEAR(world.capsuleSizes[1], 4.0f * 5.0f * 1.2f * 0.9f, 1e-4f);
    EXPECT_EQ(world.capsuleMasks[0], 26 | 0x800);
    ASSERT_FALSE(world.capsuleExtras.empty());
    EXPECT_FLOAT_EQ(world.capsuleExtras[0], 0.22f) << "the probe's extra value";
    ASSERT_EQ(world.pointsAsked.size(), 1u);
    // The wall behind the next step: near distance plus WallNearVector (-0.4) against the normal.
    EXPECT_NEAR(world.pointsAsked[0].x - at.x, 1.2f, 1e-3f);
    EXPECT_NEAR(world.pointsAsked[0].z - at.z, -1.1f, 1e-3f);
    EXPECT_EQ(world.pointMasks[0], 10);
    EXPECT_EQ(wall->atWallEnd, 0);

    world.obstacleAhead = true;
    wall->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(wall->atWallEnd, 1) << "something ahead: the wall's end";
    // The point probe is skipped once the capsule has touched something, so the count stays at the
    // 1 from the first call.
    EXPECT_EQ(world.pointsAsked.size(), 1u) << "no further probe";
}

TEST_F(WallWalkControllerTest, ALowWallForcesCrouchingExceptAtTheWallsEnd)
{
    CMeshTemplate lowWall(70, "low_wall", nullptr);
    lowWall.Is_SmallWall = 1;
    CBaseObject wallObject;
    wallObject.objectTemplate = &lowWall;
    // The world double gives this object only to lines starting at height 8 or more, so finding it
    // also shows that the height test looks from at least that high.
    world.lowWallObject = &wallObject;

    OnWallWith(107);
    wall->TestWallHeight(false);
    EXPECT_EQ(wall->smallWall, 1);
    EXPECT_EQ(wall->stance, Wall::kCrouched) << "crouched though standing was chosen";
    // The player's choice is kept apart from the stance in use, so a low wall can force crouching
    // without losing the wish to stand.
    EXPECT_EQ(wall->wantedStance, Wall::kStanding);
    // The stance changed outside the player's input, so the pose has to be chosen anew to match
    // it.
    EXPECT_EQ(wall->refreshPose, 1);

    // Set back by hand, so that the call for the wall's end starts from standing and would show a
    // forced crouch.
    wall->stance = Wall::kStanding;
    wall->TestWallHeight(true);
    EXPECT_EQ(wall->stance, Wall::kStanding) << "at the wall's end the stance stays";

    // The line still hits the same object; only the template's flag has changed, and that alone
    // decides what counts as low.
    lowWall.Is_SmallWall = 0;
    wall->TestWallHeight(false);
    EXPECT_EQ(wall->smallWall, 0);
    EXPECT_EQ(wall->stance, Wall::kStanding);
    // The template is a local of this test, so the object lets go of it before either is
    // destroyed.
    wallObject.objectTemplate = nullptr;
}

TEST_F(WallWalkControllerTest, WithNoWallAheadTheVisitLeavesOnItsFirstOnWallFrameUnlessAReloadIsPending)
{
    world.wallAhead = false;
    EnterFrom(walk);
    EXPECT_EQ(wall->phase, 0) << "entering is not left";
    SetNow(11.0);
    Frame(0);
    ASSERT_EQ(wall->phase, 1);
    // A pending reload outranks the lost wall. Clearing it below, with nothing else changed, lets
    // the next frame leave.
    wall->reloadPending = 1;
    Frame(0);
    EXPECT_EQ(wall->phase, 1) << "a pending reload keeps the visit";
    wall->reloadPending = 0;
    Frame(0);
    EXPECT_EQ(wall->phase, 2);
    // The list still holds the poses started since the entry, because nothing has read it yet, so
    // the last one is taken.
    EXPECT_EQ(Poses().back(), 100) << "Wall-Out";
}

TEST_F(WallWalkControllerTest, AForcedLeaveEndsTheVisitInTheSameCallEvenBeforeItsFirstFrame)
{
    // Before the first input frame (the visit's entry has not run).
    character.CurrentMovementController = run;
    // EnterFrom is not used here because it also runs the first frame, and this part needs
    // firstUpdate still at 1.
    ASSERT_EQ(run->ChangeMovementController(MM_WALL_WALK, true), wall);
    ASSERT_EQ(wall->firstUpdate, 1);
    wall->LeaveWall(true);
    EXPECT_EQ(character.CurrentMovementController, run);
    EXPECT_EQ(wall->phase, 0) << "reset for the next visit";
    EXPECT_EQ(wall->firstUpdate, 1);

    // In the middle of a visit, through the character's script method.
    EnterFrom(run);
    SetNow(11.0);
    Frame(0);
    Frame(0);
    ASSERT_EQ(wall->phase, 1);
    // Discards the events of the entry, so the text compared below holds just those of the forced
    // leave.
    Events();
    character.StopActualMovementController();
    EXPECT_EQ(character.CurrentMovementController, run);
    // The start of the leave and its end arrive in one string, without a frame or a clock step
    // between them.
    EXPECT_EQ(Events(), "OnPlayerAction:Wall-out ShowTargetter:0 SetIdleMimicry:nil RequestCamera:run "
                        "ChangeMovementController:run ");
    EXPECT_NEAR(wall->leaveDuration, 0.0f, 1e-9f) << "reset; the forced leave lasted 0 s";
}

TEST_F(WallWalkControllerTest, AnUnforcedLeaveLastsTheOutPose)
{
    EnterFrom(walk);
    SetNow(11.0);
    Frame(0);
    Frame(0);
    // Changed after the entry and before the back key: the length is read when the leave starts,
    // not when the visit does.
    SetPoseLength(100, 0.7f);
    Frame(MOVEMENT_INPUT_BACK);
    ASSERT_EQ(wall->phase, 2);
    EXPECT_NEAR(wall->leaveDuration, 0.7f, 1e-6f) << "the Wall-Out pose's length";
    EXPECT_NEAR(wall->phaseEnd.TimeDifference(Now()), 0.7, 1e-6);
    // The leave runs from 11.0 to 11.7. At 11.5 the forward key neither cancels nor shortens it,
    // and at 11.8 it is over.
    SetNow(11.5);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(character.CurrentMovementController, wall) << "still leaving";
    SetNow(11.8);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk);
}

TEST_F(WallWalkControllerTest, WithoutTheHelperTemplateTheVisitRunsWithoutHelper)
{
    EnterFrom(walk);
    EXPECT_EQ(wall->wallHelper.GetTarget(), nullptr);
    SetNow(11.0);
    Frame(0);
    Frame(0);
    // Entry, slide and leave all run with the helper pointer empty, so each of those steps has to
    // cope without one.
    wall->Move(CVector3(0.0f, 0.0f, 0.0f));
    Frame(MOVEMENT_INPUT_BACK);
    SetNow(12.0);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk);
}

TEST_F(WallWalkControllerTest, ACharacterCaughtByASilentKillLetsGo)
{
    AddHelperTemplate();
    EnterFrom(walk);
    ASSERT_NE(wall->wallHelper.GetTarget(), nullptr);
    character.Dead = 1;
    // False tells the caller that the controller took no input. The helper goes in the same call,
    // with no way out played.
    EXPECT_FALSE(wall->HandleInput(0));
    EXPECT_EQ(wall->wallHelper.GetTarget(), nullptr);
    character.Dead = 0;
}

TEST_F(WallWalkControllerTest, PlacingDropsTheItemAtThePlaceEventAndReturnsToTheIdle)
{
    // The clip lasts 1 s with its event at 0.4 s. Starting at 10.0, the drop is due at 10.4 and
    // the pose ends at 11.0.
    AddPose(198, 1.0f, "!PLACE", 0.4f);
    OnWallWith(107);
    auto* item = new CItemObject();
    root.AddChild(item);
    // Follows the item without owning it, so the test can tell whether the item still exists after
    // the drop and delete it only then.
    CObjectPointer held;
    held.Attach(item);

    Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
    wall->BeginPlaceObject(item);
    EXPECT_EQ(Poses(), std::vector<int32_t>{198}) << "PlaceObject-Wall-Walk-L: the wall is hit on the right";
    EXPECT_EQ(wall->cameraState, 99);
    EXPECT_EQ(Events(), "RequestCamera:WallPlaceObjectLeft ");
    // While an object is being placed, phaseStart holds the moment of the drop and phaseEnd the
    // end of the pose.
    EXPECT_NEAR(wall->phaseStart.TimeDifference(Now()), 0.4, 1e-5);
    EXPECT_NEAR(wall->phaseEnd.TimeDifference(Now()), 1.0, 1e-5);

    SetNow(10.3);
    Frame(0);
    EXPECT_EQ(Events(), "") << "not yet";
    SetNow(10.45);
    Frame(0);
    EXPECT_EQ(Events(), "DropPlaceableObject:true ");
    ASSERT_NE(held.GetTarget(), nullptr);
    // The item faces the wall (normal +z): its third row points along -z.
    EXPECT_NEAR(item->renderMatrix.m[2][2], -1.0f, 1e-5f);
    // The drop does not start a new pose; the place pose plays on to its end, and the idle
    // follows.
    EXPECT_EQ(Poses(), std::vector<int32_t>{});
    SetNow(11.1);
    Frame(0);
    EXPECT_EQ(Poses(), std::vector<int32_t>{107}) << "back to Wall-Idle";
    EXPECT_EQ(wall->animationId, 107);
    if (held.GetTarget() != nullptr)
        manager.DeleteObject(item);
}

TEST_F(WallWalkControllerTest, WithoutAPlaceEventTheItemDropsAtThePosesEnd)
{
    OnWallWith(126, Wall::kCrouched);
    auto* item = new CItemObject();
    root.AddChild(item);
    CObjectPointer held;
    held.Attach(item);
    // The wall is hidden just for the choice of side. It has to be back before the next frame, or
    // the visit would treat the wall as lost and leave.
    world.wallAhead = false;
    wall->BeginPlaceObject(item);
    world.wallAhead = true;
    EXPECT_EQ(Poses(), std::vector<int32_t>{201}) << "PlaceObject-Wall-Sneak-R: no wall on either side";
    EXPECT_EQ(Events(), "RequestCamera:WallPlaceObjectRight ");
    // Without an event the drop time falls on the pose's end, here 10.5: nothing happens at 10.4,
    // and the frame at 10.55 does both the drop and the return to the idle.
    EXPECT_EQ(wall->phaseStart, wall->phaseEnd) << "the drop at the end";
    SetNow(10.4);
    Frame(0);
    EXPECT_EQ(Events(), "");
    SetNow(10.55);
    Frame(0);
    // Only the first 25 characters, the drop itself, are compared, because the return to the idle
    // may add events in the same frame.
    EXPECT_EQ(Events().substr(0, 25), "DropPlaceableObject:true ");
    EXPECT_EQ(Poses(), std::vector<int32_t>{126}) << "back to Wall-Crouch-Idle in the same frame";
    if (held.GetTarget() != nullptr)
        manager.DeleteObject(item);
}

TEST_F(WallWalkControllerTest, TheDropMatrixTriesTheMirroredSideAndFacesTheSurface)
{
    Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
    Matrix drop;
    // The result names the side: 1 for the right, 2 for the mirrored one. As the double reports a
    // wall to every line, the right side wins at once.
    EXPECT_EQ(wall->ComputeDropMatrix(drop), 1);
    const CVector3 right = character.renderMatrix.Mult(CVector3(5.0f, 11.14f, 3.24f));
    EXPECT_NEAR(drop.m[3][0], right.x, 1e-5f);
    EXPECT_NEAR(drop.m[3][1], right.y, 1e-5f);

    world.wallAhead = false;
    // With no hit on either side the answer is still 2: the mirrored position is used, with no
    // turn towards a surface.
    EXPECT_EQ(wall->ComputeDropMatrix(drop), 2);
    const CVector3 mirrored = character.renderMatrix.Mult(CVector3(-5.0f, 11.14f, 3.24f));
    EXPECT_NEAR(drop.m[3][0], mirrored.x, 1e-5f);
    EXPECT_NEAR(drop.m[0][0], 1.0f, 1e-6f) << "identity without a hit";

    // A floor-like normal takes the x axis as reference.
    const Matrix up = Wall::FacingSurfaceMatrix(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 1.0f, 0.0f));
    // The third row points against the normal, into the surface, as it does for the item placed at
    // the wall.
    EXPECT_NEAR(up.m[2][1], -1.0f, 1e-6f);
    // With the y axis as reference, this normal would give a cross product of zero length, and
    // normalizing that would fill the rows with values that are not finite.
    EXPECT_TRUE(std::isfinite(up.m[0][0]) && std::isfinite(up.m[1][0]));
    const float cross = up.m[0][0] * up.m[1][0] + up.m[0][1] * up.m[1][1] + up.m[0][2] * up.m[1][2];
    EXPECT_NEAR(cross, 0.0f, 1e-6f) << "orthogonal rows";
}

TEST_F(WallWalkControllerTest, EnteringAndLeavingSetTheIdleMimicry)
{
    character.CurrentMovementController = walk;
    walk->ChangeMovementController(MM_WALL_WALK, true);
    EXPECT_NE(Events().find("SetIdleMimicry:Normal"), std::string::npos);
    wall->ChangeMovementController(MM_WALK, true);
    EXPECT_NE(Events().find("SetIdleMimicry:nil"), std::string::npos);
}

TEST_F(WallWalkControllerTest, TheWallRecordIs208BytesAtItsOffsetsAndLoadsBack)
{
    using namespace wallwalkcontrollertest;
    OnWallWith(109);
    // Four different bytes, so the check at offset 0 also proves the little-endian order.
    wall->wallReserved0 = 0x01020304;
    wall->leaveDuration = 0.75f;
    wall->leaveHeading = 33.0f;
    wall->rollOut = 1;
    wall->stanceChanged = 1;
    wall->refreshPose = 1;
    wall->wallSide = 3;
    wall->forcedPose = 1;
    wall->targetterShown = 0;
    wall->cameraState = 11;
    wall->coverMode = 1;
    wall->cornerDistanceA = 4.5f;
    wall->cornerDistanceB = 6.5f;
    wall->nearDistance = 2.5f;
    wall->velocity = CVector3(1.0f, 2.0f, 3.0f);
    wall->atWallEnd = 1;
    wall->wallDirection = CVector3(0.0f, 0.0f, 1.0f);
    wall->wallNormal = CVector3(-2.0f, 0.0f, 0.0f);
    wall->wallRotation = CVector3(0.0f, 90.0f, 0.0f);
    wall->firstUpdate = 0;
    wall->wallReserved100 = 7;
    wall->aimHoldTime = CGameTime(12.0);
    wall->poseHoldTime = CGameTime(13.0);
    wall->returnTime = CGameTime(14.0);
    wall->shotSideTime = CGameTime(15.0);
    wall->heightChangeTime = CGameTime(16.0);
    wall->lastHeightDifference = -1.25f;
    wall->lastShotSide = 2;
    wall->ownerAnimation = 109;
    wall->poseEndTime = CGameTime(17.0);
    wall->headingFrom = 10.0f;
    wall->headingTo = 190.0f;
    wall->reloadPending = 1;
    wall->smallWall = 1;
    wall->rollDirection = CVector3(0.5f, 0.0f, -0.5f);
    // The two stances differ, so a swap of the wanted and the current one would show in the chunks
    // and after loading.
    wall->wantedStance = Wall::kStanding;
    wall->stance = Wall::kCrouched;

    std::vector<uint8_t> bytes = Save(*wall);
    const std::vector<uint8_t> r = Payload(bytes, "mvM1");
    ASSERT_EQ(r.size(), 208u);
    EXPECT_EQ(LeInt(r, 0), 0x01020304);
    EXPECT_FLOAT_EQ(LeFloat(r, 4), 0.75f);
    EXPECT_FLOAT_EQ(LeFloat(r, 8), 33.0f);
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(r[13], 1);
    EXPECT_EQ(r[14], 1);
    // The three flags fill bytes 12 to 14. The next int starts at 16, a multiple of four, and the
    // byte between is written as 0.
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(LeInt(r, 16), 3);
    EXPECT_EQ(r[20], 1);
    EXPECT_EQ(r[21], 0);
    EXPECT_EQ(LeInt(r, 24), 11);
    EXPECT_EQ(r[28], 1);
    EXPECT_FLOAT_EQ(LeFloat(r, 32), 4.5f);
    EXPECT_FLOAT_EQ(LeFloat(r, 36), 6.5f);
    EXPECT_FLOAT_EQ(LeFloat(r, 40), 2.5f);
    EXPECT_FLOAT_EQ(LeFloat(r, 44), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 52), 3.0f);
    EXPECT_EQ(r[56], 1);
    // A vector takes 12 bytes: the direction starts at 60 and has its z at 68, the normal starts
    // at 72, and the rotation starts at 84 with its y at 88.
    EXPECT_FLOAT_EQ(LeFloat(r, 68), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 72), -2.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 88), 90.0f);
    EXPECT_EQ(r[96], 0);
    EXPECT_EQ(LeInt(r, 100), 7);
    // The times are 8-byte tick counts. The first two were not given a value above and are saved
    // as 0.
    EXPECT_EQ(LeTicks(r, 104), 0);
    EXPECT_EQ(LeTicks(r, 112), 0);
    EXPECT_EQ(LeTicks(r, 120), CGameTime(12.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 128), CGameTime(13.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 136), CGameTime(14.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 144), CGameTime(15.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 152), CGameTime(16.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(r, 160), -1.25f);
    EXPECT_EQ(LeInt(r, 164), 2);
    EXPECT_EQ(LeInt(r, 168), 109);
    // The int at 168 ends at 172, but an 8-byte time starts at a multiple of eight, so four bytes
    // are skipped.
    EXPECT_EQ(LeTicks(r, 176), CGameTime(17.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(r, 184), 10.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 188), 190.0f);
    EXPECT_EQ(r[192], 1);
    EXPECT_EQ(r[194], 1);
    EXPECT_FLOAT_EQ(LeFloat(r, 196), 0.5f);
    // The last float ends at 208, the size of the record.
    EXPECT_FLOAT_EQ(LeFloat(r, 204), -0.5f);
    // The chunks after the record, in order.
    const size_t record = TagAt(bytes, "mvM1");
    const size_t helper = TagAt(bytes, "Sphr");
    const size_t placed = TagAt(bytes, "Plac");
    const size_t joint = TagAt(bytes, "hjnt");
    const size_t wanted = TagAt(bytes, "MMod");
    const size_t played = TagAt(bytes, "FMod");
    // Checking the last tag is enough: npos is the largest value, so an earlier tag that was not
    // found would fail the order comparison below.
    ASSERT_NE(played, std::string::npos);
    EXPECT_TRUE(record < helper && helper < placed && placed < joint && joint < wanted && wanted < played);
    EXPECT_EQ(Payload(bytes, "hjnt"), std::vector<uint8_t>{0});
    EXPECT_EQ(LeInt(Payload(bytes, "MMod"), 0), Wall::kStanding);
    EXPECT_EQ(LeInt(Payload(bytes, "FMod"), 0), Wall::kCrouched);

    // A fresh controller, so the values checked below can come only from the saved bytes.
    CWallWalkController loaded(&character);
    Load(loaded, bytes);
    EXPECT_FLOAT_EQ(loaded.leaveDuration, 0.75f);
    EXPECT_EQ(loaded.cameraState, 11);
    EXPECT_EQ(loaded.wallSide, 3);
    EXPECT_EQ(loaded.aimHoldTime, CGameTime(12.0));
    EXPECT_EQ(loaded.lastShotSide, 2);
    EXPECT_EQ(loaded.stance, Wall::kCrouched);
    EXPECT_EQ(loaded.wantedStance, Wall::kStanding);
    EXPECT_FLOAT_EQ(loaded.rollDirection.x, 0.5f);
    EXPECT_EQ(loaded.heldJoint, nullptr);
}

TEST_F(WallWalkControllerTest, ASavedJointComesBackAndDamagedValuesFallBack)
{
    using namespace wallwalkcontrollertest;
    std::vector<uint8_t> bytes = Save(*wall);
    // "hjnt" says a joint existed; the stance chunk holds nonsense.
    bytes[TagAt(bytes, "hjnt") + 8] = 1;
    const size_t stanceAt = TagAt(bytes, "FMod") + 8;
    // Overwrites the lowest byte of the stance, which then reads as 42, a value that is neither
    // standing nor crouched.
    bytes[stanceAt] = 42;
    const size_t record = TagAt(bytes, "mvM1") + 8;
    const float nan = std::nanf("");
    // Offset 32 is cornerDistanceA. A NaN fails every ordered comparison, so a plain test for too
    // small or too large would let it through.
    std::memcpy(&bytes[record + 32], &nan, 4);
    CWallWalkController loaded(&character);
    console.TakeLines();
    Load(loaded, bytes);
    EXPECT_NE(loaded.heldJoint, nullptr) << "made by loading";
    EXPECT_EQ(loaded.stance, Wall::kStanding);
    EXPECT_FLOAT_EQ(loaded.cornerDistanceA, 10.0f);
    // Two values were damaged, the stance and the distance, yet one console line is expected.
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "damaged saved values"), 1);

    // A record of the wrong size changes nothing.
    std::vector<uint8_t> shortBytes = Save(*wall);
    const size_t sizeAt = TagAt(shortBytes, "mvM1") + 4;
    // The low byte of the size: 208 becomes 100, while the payload itself keeps its length.
    shortBytes[sizeAt] = 100;
    CWallWalkController other(&character);
    // A mark set before loading; if any of the refused record were applied, the saved camera state
    // would replace it.
    other.cameraState = 5;
    Load(other, shortBytes);
    EXPECT_EQ(other.cameraState, 5);
}
