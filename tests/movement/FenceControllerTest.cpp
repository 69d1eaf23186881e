// The fence climb and the jump off it: the scripted entry's angle test, the entry
// animations, climbing in eight directions with the joint, the way down blocked and the
// step off, the way out at the top chosen by the fence's marker, the jump key, placing an
// object on the fence, and both kinds' saved records byte by byte.
#include "MovementKindFixture.h"
#include "SpecialMovementFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "files/PropertyDescriptor.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "movement/PhysicsJoint.h"
#include "scene/Camera.h"
#include "scene/LOSData.h"
#include "scene/PhysicsDoll.h"

#include <cmath>

namespace fencecontrollertest
{
// A mesh object under the scene root, facing the yaw (degrees).
std::unique_ptr<CMeshObject> MakeFenceThing(CBaseObject& root, int32_t id, float yawDegrees,
                                            const CVector3& at)
{
    // The caller owns the object, but the root's list points to it as well, so it has to be taken
    // out with Unlink before it is destroyed.
    auto thing = std::make_unique<CMeshObject>();
    thing->SetID(id);
    std::snprintf(thing->Name, sizeof(thing->Name), "Fence%d", id);
    thing->belongsTo = &root;
    // Appends to the root's child list. The old tail is read for the back link and for its next
    // pointer, so objlast may only move to the new object at the end.
    thing->prev = root.objlast;
    if (root.objlast)
        root.objlast->next = thing.get();
    else
        root.objfirst = thing.get();
    root.objlast = thing.get();
    // The third matrix row is the facing (sin, 0, cos): yaw 0 looks along +z, yaw 180 along -z,
    // back at a character standing at the origin.
    const float a = yawDegrees * kPi / 180.0f;
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    // Both matrices, the rotation and the position describe the same place, so it doesn't matter
    // which of them the code under test reads.
    thing->renderMatrix = m;
    thing->locationMatrix = m;
    thing->Rotation = Vector(0.0f, yawDegrees, 0.0f, 1.0f);
    thing->Position = Vector(at.x, at.y, at.z, 1.0f);
    return thing;
}
} // namespace fencecontrollertest

// Tests go through Enter or Climb, which make a real switch to the fence and run its first frames,
// and then set the clock, the input and the world's answers. HandleInput picks animations and
// phases; Move asks the world what is in the way.
class FenceControllerTest : public SpecialMovementFixture
{
protected:
    void SetUp() override
    {
        SpecialMovementFixture::SetUp();
        // Each handler notes its name and argument as one word of the shared event text, for
        // example "CameraChangeSide:0.5 ".
        Run("for _, n in ipairs({'SetFenceUpCamera', 'FenceOutNormalCamera', 'CameraChangeSide', "
            "'DropPlaceableObject'}) do CBaseObject[n] = (function(name) return function(self, a) "
            "events = events .. name .. ':' .. tostring(a) .. ' ' end end)(n) end");
        sneak = character.Add<CSneakController>();
        walk = character.Add<CWalkController>();
        jump = character.Add<CJumpRunController>();
        fenceJump = character.Add<CFenceJumpController>();
        fall = character.Add<CFallController>();
        fence = character.Add<CFenceController>();
        character.CurrentMovementController = sneak;
        // Lengths by animation kind for the entries and the ways out. The expected phase ends
        // below are the current time plus one of these.
        character.lengths = {{212, 0.5f},  {213, 0.75f}, {214, 0.25f},
                             {215, 0.75f}, {216, 0.75f}, {217, 0.5f}};
        AddToPlayerCharactersList(manager, &character);
    }

    void TearDown() override
    {
        RemoveFromPlayerCharactersList(manager, &character);
        // Several tests point this at a body on their own stack, which no longer exists by now, so
        // it is cleared before the base class takes the character down.
        character.physicsDoll = nullptr;
        SpecialMovementFixture::TearDown();
    }

    // Switched to the fence from `from` (as the entry does) and through its first frame.
    void Enter(int32_t from = MM_SNEAK)
    {
        // The kind has to be one already added to the character; otherwise the lookup gives null
        // and the helper stops here.
        CMovementController* start = character.FindMovementController(from);
        ASSERT_NE(start, nullptr);
        character.CurrentMovementController = start;
        ASSERT_EQ(start->ChangeMovementController(MM_FENCE, true), fence);
        Events();
        // A half turn from 0 to 180 degrees. The end heading of 180 is what the side change later
        // adds its own half turn to.
        fence->SetTurnAngles(0.0f, 180.0f);
        // The first frame plays the entry animation and sets when it ends.
        EXPECT_TRUE(fence->HandleInput(0));
    }

    // On the fence, the entry over: climbing in phase 1.
    void Climb()
    {
        Enter();
        // The entry from sneak lasts 0.5 s, so one second later it is over. Tests after Climb
        // therefore start at a later time than they were set up with and use Now() for their own
        // times.
        SetNow(Now().tonumber() + 1.0);
        ASSERT_TRUE(fence->HandleInput(0));
        ASSERT_EQ(fence->phase, 1);
        // The frame above has already chosen animations, so the record is emptied and a test sees
        // only what it causes itself.
        character.played.clear();
        Events();
    }

    CSneakController* sneak = nullptr;
    CWalkController* walk = nullptr;
    CJumpRunController* jump = nullptr;
    CFenceJumpController* fenceJump = nullptr;
    CFallController* fall = nullptr;
    CFenceController* fence = nullptr;
};

// A refusal must leave no trace: no switch and no camera event. An accepted entry also has to mark
// the climb as upwards, which shows in the animation of the next frame.
TEST_F(FenceControllerTest, TheScriptedEntryNeedsTheFenceHeadOnAndEntersUpwards)
{
    struct Case
    {
        const char* name;
        float fenceYaw;
        bool accepted;
    };
    // The character faces yaw 0; the angle between the two facings is the fence's yaw.
    const Case cases[] = {
        {"head-on, dot -1", 180.0f, true},
        {"106 degrees", 106.0f, true},
        {"100 degrees", 100.0f, false},
        {"same facing", 0.0f, false},
    };
    // The weapon actions are made once for all cases and taken away again at the end of the test.
    character.CreateWeaponActions();
    for (const Case& c : cases)
    {
        auto fenceObject =
            fencecontrollertest::MakeFenceThing(root, 30, c.fenceYaw, CVector3(0.0f, 0.0f, 10.0f));
        character.CurrentMovementController = sneak;
        // Unlocked by hand before each case, so only the angle can refuse the switch.
        sneak->switchLocked = 0;
        Events();
        // The cosine of the yaw is the dot product of the two facings: 180 degrees gives -1, 106
        // gives about -0.28 and is still accepted, 100 gives about -0.17 and is refused. The limit
        // lies between the last two.
        EXPECT_EQ(character.ForceSpecialMovementMode(MM_FENCE, fenceObject.get()), c.accepted) << c.name;
        EXPECT_EQ(character.CurrentMovementController,
                  c.accepted ? static_cast<CMovementController*>(fence) : sneak)
            << c.name << ": no switch";
        const std::string events = Events();
        EXPECT_EQ(events.find("SetFenceUpCamera") != std::string::npos, c.accepted) << c.name << events;
        if (c.accepted)
        {
            EXPECT_EQ(fence->entryMode, 1) << c.name;
            // The climber ends up facing the fence, so its heading is the fence's yaw plus half a
            // turn, 286 for a yaw of 106. The sum isn't wrapped into 0 to 360.
            EXPECT_NEAR(fence->endHeading, c.fenceYaw + 180.0f, 1e-3f) << c.name;
            character.played.clear();
            fence->HandleInput(0);
            ASSERT_FALSE(character.played.empty()) << c.name;
            EXPECT_EQ(character.played[0].kind, 213) << c.name << ": Fence-In-Up";
            // Leaves the fence again, so the next case begins with a fresh climb.
            fence->ChangeMovementController(MM_SNEAK, true);
        }
        // Taken out of the root's list before the pointer's scope ends, or the list would keep a
        // deleted object.
        Unlink(fenceObject.get());
    }
    character.WeaponActions.clear();
    // Cleared along with the list, so it doesn't go on pointing at an action that was in it.
    character.CurrentWeaponAction = nullptr;
}

// The entry depends on the kind the climb was entered from and on the upwards mark. Both jumps
// share kind 214.
TEST_F(FenceControllerTest, TheFirstFramePlaysTheEntryOfTheWayTheClimbBegan)
{
    struct Case
    {
        const char* name;
        int32_t from;
        bool markedUp;
        int32_t kind;
        float length;
    };
    const Case cases[] = {
        {"from sneak, below", MM_SNEAK, false, 212, 0.5f},
        {"scripted, upwards", MM_SNEAK, true, 213, 0.75f},
        {"from the running jump", MM_JUMP, false, 214, 0.25f},
        {"from the walking jump", MM_JUMP_WALK, false, 214, 0.25f},
    };
    // SetUp adds only the running jump, and the last case looks up the walking one.
    character.Add<CJumpWalkController>();
    for (const Case& c : cases)
    {
        CMovementController* start = character.FindMovementController(c.from);
        character.CurrentMovementController = start;
        ASSERT_EQ(start->ChangeMovementController(MM_FENCE, true), fence) << c.name;
        // Has to come after the switch and before the first frame, since that frame picks the
        // animation.
        if (c.markedUp)
            fence->MarkEntryUp();
        character.played.clear();
        character.aiming.clear();
        Events();
        EXPECT_TRUE(fence->HandleInput(0)) << c.name;
        ASSERT_EQ(character.played.size(), 1u) << c.name;
        EXPECT_EQ(character.played[0].kind, c.kind) << c.name;
        EXPECT_EQ(character.played[0].mask, CBaseCharacterObject::kLowerBodyMask) << c.name;
        EXPECT_EQ(character.played[0].flags, 2u) << c.name;
        EXPECT_EQ(fence->phase, 1) << c.name;
        // With kind 212 the entry ends 0.5 s after this frame.
        EXPECT_EQ(fence->phaseEnd, Now() + c.length) << c.name;
        // The climbing phase is already set, but its start lies in the future, at the end of the
        // entry animation.
        EXPECT_EQ(fence->phaseStart, fence->phaseEnd) << c.name;
        EXPECT_EQ(fence->entryTime, Now()) << c.name;
        EXPECT_EQ(character.aiming, std::vector<std::string>{"/0.10"}) << c.name;
        // Position 0 means that locking the inventory is the very first event of the frame.
        EXPECT_EQ(Events().find("BlockInventory:nil"), 0u) << c.name;
        fence->ChangeMovementController(MM_SNEAK, true);
        EXPECT_EQ(fence->GetJoint(), nullptr) << c.name << ": the switch away deletes the joint";
    }
}

namespace fencecontrollertest
{
// A body that keeps the last rotation it was given.
class FenceTurningBody : public CPhysicsDoll
{
public:
    void SetRotation(const CVector3& rotation, bool) override { turnedTo = rotation; }
    // The y of -1 is no heading used in the test, so it shows a body that was never turned.
    CVector3 turnedTo{0.0f, -1.0f, 0.0f};
};
} // namespace fencecontrollertest

// Two things follow the entry's clock: the heading is blended while it runs, and the joint is made
// only when it is over.
TEST_F(FenceControllerTest, TheHeadingTurnsOntoTheFenceDuringTheEntry)
{
    fencecontrollertest::FenceTurningBody body;
    character.physicsDoll = &body;
    Enter();
    // The entry lasts 0.5 s from 10.0.
    fence->SetTurnAngles(20.0f, 200.0f);
    // Half of the 0.5 s has passed, so the heading is 20 + 0.5 * (200 - 20) = 110.
    SetNow(10.25);
    fence->Move(CVector3());
    EXPECT_NEAR(body.turnedTo.y, 110.0f, 1e-3f) << "half way through the entry, half the turn";
    EXPECT_EQ(fence->GetJoint(), nullptr) << "no joint while the entry plays";
    SetNow(10.5);
    fence->HandleInput(0);
    EXPECT_NE(fence->GetJoint(), nullptr) << "the joint holds the climber once the entry is over";
    CFenceJoint* joint = fence->GetJoint();
    // A second frame at the same time must not replace the joint, so the pointer is compared and
    // not just tested for null.
    fence->HandleInput(0);
    EXPECT_EQ(fence->GetJoint(), joint) << "created only when none exists";
}

// Covers standing still, the four directions and the four diagonals, each with its animation and
// its vector.
TEST_F(FenceControllerTest, EachDirectionPlaysItsClimbingAnimationAndMoveVector)
{
    struct Case
    {
        int32_t flags;
        int32_t kind;
        CVector3 vector;
    };
    using F = int32_t;
    // With the character facing +z, left is +x and right is -x. The diagonals aren't scaled to
    // length 1, so climbing slantwise keeps the full step on both axes.
    const Case cases[] = {
        {0, 203, {0, 0, 0}},
        {MOVEMENT_INPUT_FORWARD, 204, {0, 1, 0}},
        {MOVEMENT_INPUT_BACK, 205, {0, -1, 0}},
        {MOVEMENT_INPUT_LEFT, 206, {1, 0, 0}},
        {MOVEMENT_INPUT_RIGHT, 207, {-1, 0, 0}},
        {F(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT), 208, {1, 1, 0}},
        {F(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_RIGHT), 209, {-1, 1, 0}},
        {F(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT), 210, {1, -1, 0}},
        {F(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_RIGHT), 211, {-1, -1, 0}},
    };
    Climb();
    for (const Case& c : cases)
    {
        // Two seconds later the animation of the case before has run out, so this frame has to
        // choose a new one.
        SetNow(Now().tonumber() + 2.0);
        character.played.clear();
        EXPECT_TRUE(fence->HandleInput(c.flags)) << c.flags;
        ASSERT_EQ(character.played.size(), 1u) << c.flags;
        EXPECT_EQ(character.played[0].kind, c.kind) << c.flags;
        EXPECT_EQ(character.played[0].flags, 3u) << c.flags << ": looped";
        EXPECT_EQ(fence->lastMoveKind, fence->directionKind) << c.flags;
        EXPECT_NEAR(fence->moveVector.x, c.vector.x, 1e-5f) << c.flags;
        EXPECT_NEAR(fence->moveVector.y, c.vector.y, 1e-5f) << c.flags;
        EXPECT_NEAR(fence->moveVector.z, c.vector.z, 1e-5f) << c.flags;
        EXPECT_FLOAT_EQ(fence->GetMoveSpeed(), c.flags != 0 ? 1.0f : 0.0f) << c.flags;
        // While the animation runs nothing is chosen again.
        character.played.clear();
        // The clock hasn't moved since the call above, so the animation is still running and
        // nothing new may start.
        EXPECT_TRUE(fence->HandleInput(c.flags));
        EXPECT_TRUE(character.played.empty()) << c.flags;
    }
    // Sideways turns with the owner's heading: facing 90 degrees, left is -z.
    character.Place(CVector3(0.0f, 0.0f, 0.0f), 90.0f);
    // Direction 3 is left. Its vector (1, 0, 0) turned by 90 degrees about y becomes (0, 0, -1).
    fence->directionKind = 3;
    const CVector3 turned = fence->GetFenceMoveVector();
    EXPECT_NEAR(turned.x, 0.0f, 1e-5f);
    EXPECT_NEAR(turned.z, -1.0f, 1e-5f);
}

// Three frames walk through the wait: the first finds the way blocked and sets a deadline, the
// second comes before it, and the third comes after it and starts the step off.
TEST_F(FenceControllerTest, HoldingBackWithTheWayDownBlockedStepsOffAndReturnsToSneak)
{
    CPhysicsDoll body;
    character.physicsDoll = &body;
    Climb();
    // One second is longer than the 0.15 s of the first three frames, so the climbing animation
    // doesn't end in between.
    character.lengths[205] = 1.0f;
    // No free-way provider: the way down is never known to be free.
    ASSERT_TRUE(fence->HandleInput(MOVEMENT_INPUT_BACK));
    fence->Move(CVector3());
    // Despite its name the field holds a time 0.1 s ahead, the moment from which the step off is
    // allowed.
    EXPECT_EQ(fence->blockedSince, Now() + 0.1f);
    EXPECT_EQ(fence->moveVector.y, 0.0f) << "the climb down stops";
    SetNow(Now().tonumber() + 0.05);
    fence->HandleInput(MOVEMENT_INPUT_BACK);
    fence->Move(CVector3());
    EXPECT_EQ(fence->phase, 1) << "within the grace time";

    // Now 0.15 s after the first blocked Move and so past the deadline of 0.1 s.
    SetNow(Now().tonumber() + 0.1);
    character.played.clear();
    // Kept because the clock moves on below while the end of the phase and the push are counted
    // from this frame.
    const CGameTime stepAt = Now();
    fence->HandleInput(MOVEMENT_INPUT_BACK);
    EXPECT_EQ(fence->phase, 2);
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{215}) << "Fence-Out-Down";
    EXPECT_EQ(fence->phaseEnd, stepAt + 0.75f);
    // The step off starts 0.5 s later and lasts 0.3 s, 5 units back from the fence.
    EXPECT_EQ(gMovementPhysicsState.moveStart, stepAt + 0.5f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, stepAt + 0.5f + 0.3f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, -5.0f, 1e-4f) << "the character faces +z";
    Events();

    // The step off ends with its animation of 0.75 s, and that frame switches to sneak.
    SetNow(stepAt.tonumber() + 0.75);
    character.aiming.clear();
    fence->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, sneak);
    EXPECT_EQ(character.aiming, std::vector<std::string>{"idle/0.10"});
    EXPECT_NE(Events().find("UnBlockInventory:nil"), std::string::npos);
    EXPECT_EQ(fence->GetJoint(), nullptr);
}

// The opposite of the test before: the same input with a free way down sets no deadline and leaves
// the downward movement alone.
TEST_F(FenceControllerTest, AFreeWayDownKeepsClimbing)
{
    CPhysicsDoll body;
    character.physicsDoll = &body;
    std::vector<int32_t> flagsSeen;
    // Every question is answered with a free way. The list only counts the calls, so the last
    // check proves that the world was really asked.
    gPhysicsWorld.SetFreeWayProvider(
        [&](const CVector3&, const CVector3&, float, float, const CCollisionQuery&)
        {
            flagsSeen.push_back(0);
            return true;
        });
    Climb();
    SetNow(Now().tonumber() + 2.0);
    fence->HandleInput(MOVEMENT_INPUT_BACK);
    fence->Move(CVector3());
    EXPECT_EQ(fence->blockedSince, CGameTime::ZERO);
    EXPECT_NE(fence->moveVector.y, 0.0f);
    EXPECT_FALSE(flagsSeen.empty());
}

// The answer means the reverse of what it does on the way down: something in the way beside the
// climber is more fence to hold on to, and a free way is its end.
TEST_F(FenceControllerTest, SidewaysStopsWhereTheFenceEnds)
{
    CPhysicsDoll body;
    character.physicsDoll = &body;
    struct Case
    {
        const char* name;
        bool wayFree;
        bool stops;
    };
    const Case cases[] = {{"the fence goes on", false, false},
                          {"free way beside: the fence ends", true, true}};
    for (const Case& c : cases)
    {
        // Set again in each case because the answer is read from the case the lambda refers to.
        gPhysicsWorld.SetFreeWayProvider([&](const CVector3&, const CVector3&, float, float,
                                             const CCollisionQuery&) { return c.wayFree; });
        Climb();
        SetNow(Now().tonumber() + 2.0);
        fence->HandleInput(MOVEMENT_INPUT_LEFT);
        // Emptied after HandleInput has started the sideways animation, so only the idle that Move
        // starts at the fence's end is left to find.
        character.played.clear();
        fence->Move(CVector3());
        EXPECT_EQ(fence->moveVector.x == 0.0f, c.stops) << c.name;
        EXPECT_EQ(character.PlayedKinds() == std::vector<int32_t>{203}, c.stops) << c.name << ": Fence-Idle";
        fence->ChangeMovementController(MM_SNEAK, true);
    }
}

// Move finds the top while climbing up, looks for something overhead and then for the fence's
// marker, whose class picks the way out. In all four cases the climb up stops; without a fitting
// marker or with a roof the climber stays where it is.
TEST_F(FenceControllerTest, AtTheTopTheFencesMarkerChoosesTheWayOut)
{
    CPhysicsDoll body;
    character.physicsDoll = &body;
    CMeshTemplate markerTemplate(90, "fence_marker", nullptr);
    markerTemplate.Is_Fence = 1;
    auto marker = fencecontrollertest::MakeFenceThing(root, 31, 180.0f, CVector3(0.0f, 10.0f, 10.0f));
    // Lends the marker a template that counts as a fence; it is a local of this test.
    marker->objectTemplate = &markerTemplate;
    struct Case
    {
        const char* name;
        const char* markerClass;
        bool roofOverhead;
        int32_t outMode;
        bool camera;
    };
    const Case cases[] = {
        {"change side", "FenceOutChangeSide", false, 2, false},
        {"out on top", "FenceOutNormal", false, 1, true},
        {"no marker class", "Other", false, 0, false},
        {"something overhead", "FenceOutNormal", true, 0, false},
    };
    for (const Case& c : cases)
    {
        // One marker serves all cases and only its class text is exchanged.
        CTextProperty::AssignText(marker->CurrentClass, c.markerClass);
        gPhysicsWorld.SetFreeWayProvider(
            [](const CVector3&, const CVector3&, float, float, const CCollisionQuery&) { return true; });
        // Answers two kinds of question and tells them apart by height: a line rising more than 1
        // unit is the look overhead, the others look for the fence.
        gPhysicsWorld.SetLOSProvider(
            [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* a,
                CBaseObject*, const CDynArray<void*>*)
            {
                EXPECT_EQ(flags, 25);
                EXPECT_EQ(a, &character) << "the character is ignored";
                const bool upwards = std::fabs(to.y - from.y) > 1.0f;
                // The look upwards hits only in the roof case. Every other line hits, since the
                // marker is there in all cases.
                if (upwards ? c.roofOverhead : true)
                {
                    result.Type = 1;
                    // The roof is a hit without an object; the other lines return the marker,
                    // whose class is then read.
                    result.Target = upwards ? nullptr : marker.get();
                }
            });
        Climb();
        SetNow(Now().tonumber() + 2.0);
        fence->HandleInput(MOVEMENT_INPUT_FORWARD);
        // Drops what HandleInput raised, so the camera event below can only come from Move.
        Events();
        fence->Move(CVector3());
        EXPECT_EQ(fence->outMode, c.outMode) << c.name;
        EXPECT_EQ(fence->moveVector.y, 0.0f) << c.name << ": the climb up stops";
        EXPECT_EQ(Events().find("FenceOutNormalCamera") != std::string::npos, c.camera) << c.name;
        if (c.outMode != 0)
        {
            // The jump key is ignored while a way out runs.
            EXPECT_TRUE(fence->HandleInput(MOVEMENT_INPUT_JUMP)) << c.name;
            EXPECT_EQ(character.CurrentMovementController, fence) << c.name;
        }
        fence->ChangeMovementController(MM_SNEAK, true);
    }
    Unlink(marker.get());
    // The marker lets go of the local template before either of them is destroyed.
    marker->objectTemplate = nullptr;
}

// The way out is one animation with one slide: the first frame starts both and removes the joint,
// and the frame at the end goes back to sneak.
TEST_F(FenceControllerTest, ClimbingOutOnTopEndsTheClimbAfterItsAnimation)
{
    Climb();
    // Set by hand in place of the marker search, so this test needs neither a body nor a world.
    fence->outMode = 1;
    SetNow(Now().tonumber() + 2.0);
    const CGameTime start = Now();
    fence->HandleInput(0);
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{216}) << "Fence-Out-Up";
    EXPECT_EQ(gMovementPhysicsState.collisionMode, 4);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, start + 0.75f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 2.5f, 1e-4f) << "2.5 units over the top";
    EXPECT_EQ(fence->GetJoint(), nullptr);
    // Kind 216 lasts 0.75 s, so this is the first moment at which the way out is over.
    SetNow(start.tonumber() + 0.75);
    fence->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, sneak) << "phase 2 ends at once: the way out is over";
}

// Unlike the other ways out this one stays on the fence: the climber slides through to the far
// side, turns round and goes on in idle.
TEST_F(FenceControllerTest, ChangingSideTurnsTheClimberRoundOnTheOtherSide)
{
    Climb();
    fence->outMode = 2;
    SetNow(Now().tonumber() + 2.0);
    const CGameTime start = Now();
    fence->HandleInput(0);
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{217}) << "Fence-ChangeSide";
    // The camera gets the length of the animation, 0.5 s, so both can finish together.
    EXPECT_EQ(Events(), "CameraChangeSide:0.5 ");
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 1.2f, 1e-4f) << "SideLength over";
    SetNow(start.tonumber() + 0.5);
    character.played.clear();
    fence->HandleInput(0);
    EXPECT_EQ(fence->outMode, 0);
    // The 180 degrees from Enter plus half a turn, again not wrapped back to 0.
    EXPECT_FLOAT_EQ(fence->endHeading, 360.0f);
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{203}) << "Fence-Idle on the other side";
    EXPECT_EQ(character.CurrentMovementController, fence);
}

TEST_F(FenceControllerTest, TheJumpKeyJumpsOffIntoTheFenceJump)
{
    Climb();
    // Makes sure that there is a joint to lose; otherwise the null at the end would prove nothing.
    ASSERT_NE(fence->GetJoint(), nullptr);
    // This frame has left the fence, and the call returns false where a climbing frame returns
    // true.
    EXPECT_FALSE(fence->HandleInput(MOVEMENT_INPUT_JUMP));
    EXPECT_EQ(character.CurrentMovementController, fenceJump);
    EXPECT_EQ(gMovementPhysicsState.collisionMode, 5);
    // Not MM_FENCE, though the switch came from there. The jump leads into the fall, which returns
    // to this id, and it must not end on the fence again.
    EXPECT_EQ(fenceJump->previousId, MM_SNEAK) << "the fence's own previous controller";
    EXPECT_EQ(fence->GetJoint(), nullptr);
}

// The placing has two times: at the first the object leaves the hand, at the second the link to it
// is dropped. Between them the object is already in the world but still known.
TEST_F(FenceControllerTest, AnObjectPlacedOnTheFenceIsLetGoAtTheEventAndForgottenAtTheEnd)
{
    character.lengths[202] = 0.75f;
    Climb();
    auto box = MakeObject(40, "Box");
    fence->PlaceOnFence(box.get());
    // The second call plays the animation again, but the object stays the same one and is still
    // dropped only once.
    fence->PlaceOnFence(box.get());
    EXPECT_EQ(fence->placedObject.GetTarget(), box.get());
    EXPECT_EQ(character.PlayedKinds(), (std::vector<int32_t>{202, 202})) << "PlaceObject-Fence";
    EXPECT_EQ(fence->placeEnd, Now() + 0.75f);
    // Without a "!PLACE" event the object leaves the hand at once, placed in front of the
    // character.
    fence->HandleInput(0);
    EXPECT_NE(Events().find("DropPlaceableObject:"), std::string::npos);
    // Zero stands for no drop pending, which keeps the later frames from dropping it again.
    EXPECT_EQ(fence->placeTime, CGameTime::ZERO);
    const CVector3 placed(box->Position.x, box->Position.y, box->Position.z);
    EXPECT_NEAR(placed.x, -4.8f, 1e-3f);
    EXPECT_NEAR(placed.y, 17.0f, 1e-3f);
    EXPECT_NEAR(placed.z, 3.24f, 1e-3f);
    EXPECT_EQ(fence->placedObject.GetTarget(), box.get()) << "kept until the placing ends";
    // The 0.75 s of kind 202 have passed, so the placing itself ends here.
    SetNow(Now().tonumber() + 0.75);
    fence->HandleInput(0);
    EXPECT_EQ(fence->placedObject.GetTarget(), nullptr);
    EXPECT_EQ(Events().find("DropPlaceableObject"), std::string::npos) << "dropped once";
    Unlink(box.get());
}

// The object may vanish between the drop and the end of the placing. The link then turns to null
// by itself, and the frame that ends the placing has to cope with that.
TEST_F(FenceControllerTest, APlacedObjectDeletedByTheDropHandlerEndsThePlacingSafely)
{
    Climb();
    auto box = MakeObject(41, "Box");
    // Replaces the handler from SetUp with a counter, read back later as the text "1".
    Run("function CBaseObject:DropPlaceableObject(o) dropped = (dropped or 0) + 1 end");
    fence->PlaceOnFence(box.get());
    fence->HandleInput(0);
    EXPECT_EQ(GlobalText("dropped"), "1");
    EXPECT_EQ(fence->placeTime, CGameTime::ZERO);
    // Out of the scene's list first, then deleted, so the list never holds a dead object.
    Unlink(box.get());
    box.reset();
    EXPECT_EQ(fence->placedObject.GetTarget(), nullptr) << "the link cleared itself";
    // Well after the end of the placing: the frame still counts as handled and drops nothing more.
    SetNow(Now().tonumber() + 2.0);
    EXPECT_TRUE(fence->HandleInput(0));
    EXPECT_EQ(GlobalText("dropped"), "1");
}

// Each field gets its own value, so two fields swapped in the record would be noticed. The second
// half loads a record back and continues the climb from it.
TEST_F(FenceControllerTest, SavedInMidClimbTheRecordComesBackAndTheJointOnTheNextFrame)
{
    Climb();
    fence->reserved = 7;
    fence->lastMoveVector = CVector3(1.0f, 2.0f, 3.0f);
    fence->lastMoveKind = 5;
    fence->animationEnd = CGameTime(11.0);
    fence->moveVector = CVector3(-1.0f, 0.5f, 0.25f);
    fence->endRequest = 1;
    fence->blockedSince = CGameTime(12.0);
    fence->entryTime = CGameTime(10.0);
    fence->stopping = 1;
    fence->startHeading = 30.0f;
    fence->endHeading = 210.0f;
    fence->outMode = 2;
    fence->entryMode = 3;
    fence->entryPoint = CVector3(4.0f, 5.0f, 6.0f);
    fence->placeTime = CGameTime(13.0);
    fence->placeEnd = CGameTime(14.0);
    fence->upTimer = CGameTime(15.0);
    std::vector<uint8_t> bytes = Save(*fence);

    using namespace specialmovementfixture;
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    // Numbers take 4 bytes and times 8. The last time starts at 108, which makes 116 in all.
    ASSERT_EQ(record.size(), 116u);
    EXPECT_EQ(LeInt(record, 0), 7);
    EXPECT_FLOAT_EQ(LeFloat(record, 4), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 8), 2.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 12), 3.0f);
    EXPECT_EQ(LeInt(record, 16), 5);
    EXPECT_EQ(LeTicks(record, 20), CGameTime(11.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(record, 28), -1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 32), 0.5f);
    EXPECT_FLOAT_EQ(LeFloat(record, 36), 0.25f);
    EXPECT_EQ(LeInt(record, 40), 1);
    EXPECT_EQ(LeTicks(record, 44), CGameTime(12.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 52), CGameTime(10.0).GetTicks());
    EXPECT_EQ(record[60], 1);
    // The flag takes one byte and the next float starts at 64. Joining the three bytes between
    // them with OR gives 0 only if each one is 0.
    EXPECT_EQ(record[61] | record[62] | record[63], 0) << "padding";
    EXPECT_FLOAT_EQ(LeFloat(record, 64), 30.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 68), 210.0f);
    EXPECT_EQ(LeInt(record, 72), 2);
    EXPECT_EQ(LeInt(record, 76), 3);
    EXPECT_FLOAT_EQ(LeFloat(record, 80), 4.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 84), 5.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 88), 6.0f);
    EXPECT_EQ(LeTicks(record, 92), CGameTime(13.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 100), CGameTime(14.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 108), CGameTime(15.0).GetTicks());

    // A fresh climb (as a loaded game makes it) climbing again from the record.
    fence->outMode = 0;
    // A way out, a slide or a request to end would lead the next frame away from plain climbing,
    // so they are cleared before the record is written again.
    fence->upTimer = CGameTime::ZERO;
    fence->stopping = 0;
    fence->endRequest = 0;
    bytes = Save(*fence);
    // Leaving the fence removes the joint, so a joint found after loading can only be a new one.
    fence->ChangeMovementController(MM_SNEAK, true);
    ASSERT_EQ(fence->GetJoint(), nullptr);
    Load(*fence, bytes);
    EXPECT_EQ(fence->phase, 1);
    EXPECT_EQ(fence->lastMoveKind, 5);
    EXPECT_EQ(fence->entryMode, 3);
    EXPECT_FLOAT_EQ(fence->endHeading, 210.0f);
    EXPECT_EQ(fence->placeEnd, CGameTime(14.0));
    EXPECT_EQ(fence->GetJoint(), nullptr) << "the joint is not saved";
    // The switch above left sneak current, and loading a controller's chunks doesn't make it
    // current.
    character.CurrentMovementController = fence;
    fence->HandleInput(0);
    EXPECT_NE(fence->GetJoint(), nullptr) << "made again on the next climbing frame";
}

// A record of the wrong size is dropped as a whole instead of being read as far as it goes.
TEST_F(FenceControllerTest, AShortOrMissingRecordLeavesTheFieldsAndIsLogged)
{
    Climb();
    fence->outMode = 0;
    // Neither the default nor anything in the short record, which is all zeros, so an overwritten
    // field would show.
    fence->endHeading = 123.0f;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // 20 bytes where the full record has 116.
    uint8_t shortRecord[20] = {};
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "mvM1", sizeof(shortRecord), shortRecord);
    ASSERT_TRUE(gChunkSaver.Close());
    console.TakeLines();
    Load(*fence, bytes);
    EXPECT_FLOAT_EQ(fence->endHeading, 123.0f);
    EXPECT_GT(ScriptConsole::Count(console.TakeLines(), "fence controller"), 0);
}

// ---- The jump off the fence ------------------------------------------------------------------

class FenceJumpControllerTest : public MovementKindFixture
{
protected:
    // The camera belongs to the fixture while the current one is a global, so the old pointer is
    // kept and put back in TearDown.
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        AddSlot("Stand", 1.0f);
        sneak = character.Add<CSneakController>();
        walk = character.Add<CWalkController>();
        fenceJump = character.Add<CFenceJumpController>();
        fall = character.Add<CFallController>();
        fence = character.Add<CFenceController>();
        m_savedCamera = gCurrentCamera;
        gCurrentCamera = &camera;
        // The heading the jump turns to; the tests expect it to go from 0 to 90.
        camera.camRotation.y = 90.0f;
        AddToPlayerCharactersList(manager, &character);
    }

    void TearDown() override
    {
        // Put back first, since the fixture's camera is gone once the test object is destroyed.
        gCurrentCamera = m_savedCamera;
        RemoveFromPlayerCharactersList(manager, &character);
        MovementKindFixture::TearDown();
    }

    // The fence's jump key, climbing after `previous`.
    void JumpOff(int32_t previous)
    {
        // Sets up a climb whose entry ended at 1.0, long before the test clock of 10, instead of
        // running the frames that lead there.
        character.CurrentMovementController = fence;
        fence->previousId = previous;
        fence->phase = 1;
        fence->phaseStart = fence->phaseEnd = CGameTime(1.0);
        fence->entryTime = CGameTime(1.0);
        // The climbing animation never runs out, so this frame chooses no new one and only the
        // jump key has an effect.
        fence->animationEnd = CGameTime::MAX_TIME;
        EXPECT_FALSE(fence->HandleInput(MOVEMENT_INPUT_JUMP));
        ASSERT_EQ(character.CurrentMovementController, fenceJump);
        Events();
    }

    CCamera camera;
    CSneakController* sneak = nullptr;
    CWalkController* walk = nullptr;
    CFenceJumpController* fenceJump = nullptr;
    CFallController* fall = nullptr;
    CFenceController* fence = nullptr;

private:
    CCamera* m_savedCamera = nullptr;
};

// The heading stands still until the event and then turns. The push away has a clock of its own
// and doesn't depend on the event.
TEST_F(FenceJumpControllerTest, TheHeadingTurnsTowardsTheCameraFromTheStartEventOn)
{
    // 1 s long, "!START" at 0.4 s.
    AddKind(218, "Fence-Jump-Out", 1.0f, 1.0f, "!START", 0.4f);
    JumpOff(MM_SNEAK);
    const CGameTime now = gGlobalTimer.GetGameTime();
    EXPECT_TRUE(fenceJump->HandleInput(0));
    EXPECT_EQ(LastLowerSlotName(), "Fence-Jump-Out");
    EXPECT_EQ(fenceJump->phase, 1);
    // The jump starts at 10.0, so the event falls on 10.4, the push runs from 10.5 to 11.0 and the
    // turn from 10.4 to 11.0.
    EXPECT_EQ(fenceJump->startEventTime, now + 0.4f);
    // The push away starts halfway and lasts the second half.
    EXPECT_EQ(gMovementPhysicsState.moveStart, now + 0.5f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, now + 1.0f);
    // Against the facing, because the character looks at the fence when it jumps.
    const CVector3 away = character.GetWorldPosition() - character.GetGlobalDirVector() * 5.0f;
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, away.x, 1e-3f) << "pushed 5 units away from the fence";
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, away.z, 1e-3f);

    SetNow(10.4);
    fenceJump->Move(CVector3());
    EXPECT_NEAR(fenceJump->heading, 0.0f, 1e-3f) << "t = 1 at the event: unchanged";
    SetNow(10.99);
    // Only a loose bound is checked between the two ends, so the exact shape of the turn is left
    // open.
    fenceJump->Move(CVector3());
    EXPECT_GT(fenceJump->heading, 45.0f) << "near the end the camera's heading";
    SetNow(11.0);
    fenceJump->Move(CVector3());
    EXPECT_NEAR(fenceJump->heading, 90.0f, 1e-3f);
}

TEST_F(FenceJumpControllerTest, WithoutAStartEventTheTurnRunsOverTheWholeJump)
{
    AddKind(218, "Fence-Jump-Out", 1.0f);
    JumpOff(MM_SNEAK);
    fenceJump->HandleInput(0);
    EXPECT_EQ(fenceJump->startEventTime, fenceJump->phaseStart);
    fenceJump->Move(CVector3());
    EXPECT_NEAR(fenceJump->heading, 0.0f, 1e-3f) << "t = 1 at the start";
    SetNow(10.5);
    fenceJump->Move(CVector3());
    // Halfway through the jump the heading has left 0 and not yet reached 90; the test asks for no
    // more.
    EXPECT_GT(fenceJump->heading, 0.5f);
    EXPECT_LT(fenceJump->heading, 89.5f);
}

// Follows the whole chain: fence, jump, fall, and the mode the fall will return to. As in the
// fall's own test the climb turns into sneak.
TEST_F(FenceJumpControllerTest, TheJumpEndsInTheFallWhichReturnsToTheFencesPreviousController)
{
    struct Case
    {
        int32_t previous;
        int32_t followUp;
    };
    const Case cases[] = {{MM_SNEAK, MM_SNEAK}, {MM_WALK, MM_WALK}, {MM_CLIMB, MM_SNEAK}};
    AddKind(218, "Fence-Jump-Out", 0.5f);
    for (const Case& c : cases)
    {
        // Each case starts at the same time again, so the jump of 0.5 s ends at 10.5 in all of
        // them.
        SetNow(10.0);
        // On the ground before the jump, so the flag found cleared at the end must have been
        // cleared on the way into the fall.
        SetOnGround(true);
        JumpOff(c.previous);
        fenceJump->HandleInput(0);
        EXPECT_EQ(Events(), "") << c.previous;
        SetNow(10.5);
        // The order matters: Move sees that the time is up and sets phase 2, and the HandleInput
        // after it acts on that and enters the fall.
        fenceJump->Move(CVector3());
        EXPECT_EQ(fenceJump->phase, 2) << c.previous;
        fenceJump->HandleInput(0);
        EXPECT_EQ(character.CurrentMovementController, fall) << c.previous;
        EXPECT_EQ(fall->followId, c.followUp) << c.previous;
        EXPECT_FALSE(character.IsOnGround()) << c.previous << ": the landing is cleared";
        // The jump has been reset on leaving, so the next case finds it as new.
        EXPECT_EQ(fenceJump->ready, 1) << c.previous;
        EXPECT_FLOAT_EQ(fenceJump->heading, 0.0f) << c.previous;
        // Leaves the fall for sneak, so the next case doesn't start from the middle of it.
        fall->ChangeMovementController(MM_SNEAK, true);
    }
}

// Both records carry the same tag, so only their order tells them apart: the base kind's comes
// first.
TEST_F(FenceJumpControllerTest, BothRecordsComeBackInOrder)
{
    AddKind(218, "Fence-Jump-Out", 1.0f, 1.0f, "!START", 0.4f);
    JumpOff(MM_SNEAK);
    fenceJump->HandleInput(0);
    fenceJump->heading = 77.0f;
    fenceJump->fenceReserved = 3;
    std::vector<uint8_t> bytes = Save(*fenceJump);

    // The ladder jump's 32 bytes, then this kind's 8.
    const auto first = std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4);
    ASSERT_NE(first, bytes.end());
    const std::vector<uint8_t> ladderRecord = specialmovementfixture::ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(ladderRecord.size(), 32u);
    // Starts after the first record's 8 bytes of tag and length and its 32 bytes of payload, so
    // the search for the same tag finds the second one.
    const std::vector<uint8_t> rest(first + 8 + 32, bytes.end());
    const std::vector<uint8_t> fenceRecord = specialmovementfixture::ChunkPayload(rest, "mvM1");
    // An int and a float of 4 bytes each.
    ASSERT_EQ(fenceRecord.size(), 8u);
    EXPECT_EQ(specialmovementfixture::LeInt(fenceRecord, 0), 3);
    EXPECT_FLOAT_EQ(specialmovementfixture::LeFloat(fenceRecord, 4), 77.0f);
    EXPECT_EQ(specialmovementfixture::LeTicks(ladderRecord, 16), fenceJump->startEventTime.GetTicks());

    CFenceJumpController loaded(&character);
    Load(loaded, bytes);
    EXPECT_FLOAT_EQ(loaded.heading, 77.0f);
    EXPECT_EQ(loaded.fenceReserved, 3);
    EXPECT_EQ(loaded.startEventTime, fenceJump->startEventTime);
    EXPECT_EQ(loaded.ready, 0);
    EXPECT_EQ(loaded.phase, 1);
}

// Two parts: a teleport that lacks what it needs leaves the character untouched, and the upward
// entry works all the same, because its slide to the entry point doesn't depend on the teleport.
TEST_F(FenceControllerTest, WithoutABeingBoneOrAMixerTheTeleportToItDoesNothing)
{
    character.Place(CVector3(3.0f, 4.0f, 5.0f), 30.0f);
    const Matrix before = character.renderMatrix;
    console.TakeLines();
    fence->TeleportToBeingPosition(CVector3(1.0f, 2.0f, 3.0f), true);
    // Compares the matrices byte by byte, so even the smallest change would be found.
    EXPECT_EQ(std::memcmp(&before, &character.renderMatrix, sizeof(Matrix)), 0);
    // Doing nothing is the normal case here and isn't logged.
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "TeleportToBeingPosition"), 0);
    // The upward entry still slides to its entry point once its animation is over.
    Enter();
    // Marked after the first frame, so the animation stays the 0.5 s one from below and only what
    // follows the entry changes.
    fence->MarkEntryUp();
    fence->SetEntryPoint(CVector3(0.0f, 0.0f, 4.0f));
    // The entry that began at 10.0 is just over. Instead of making the joint this frame starts a
    // slide of 0.2 s.
    SetNow(10.5);
    EXPECT_TRUE(fence->HandleInput(0));
    // The mark is used up here, so the slide can't start a second time.
    EXPECT_EQ(fence->entryMode, 0);
    EXPECT_EQ(fence->upTimer, Now() + 0.2f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, Now() + 0.2f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 4.0f, 1e-4f);
    EXPECT_EQ(fence->GetJoint(), nullptr) << "the joint waits for the slide";
    // Later than the end of the slide at 10.7, so the timer is cleared and the joint made in the
    // same frame.
    SetNow(10.75);
    fence->HandleInput(0);
    EXPECT_EQ(fence->upTimer, CGameTime::ZERO);
    EXPECT_NE(fence->GetJoint(), nullptr);
}
