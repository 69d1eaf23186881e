// The telekinesis: the start, the carrying animations by direction, the end; the carry
// distance measured once and clamped to 30..200, the wheel's steps, the carry target held
// at TeleportUpDistance above the camera point and the forces of the carry step; the
// request for an object and the second key; a deleted teleported object; and the saved
// chunks byte by byte, with a joint and with objects that are gone.
#include "MovementKindFixture.h"
#include "SavedLinkResolver.h"
#include "SpecialMovementFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "mesh/MeshObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "world/PhysicsWorld.h"

#include <cmath>

namespace telekinesistest
{
// The game's targetter ray, the object under it and the second action key.
class TelekinesisGameHost : public CharacterGameHost
{
public:
    // Only the second action key answers, with the value of secondKey. Every other key reads as
    // up, so a test can hold down this key and nothing else.
    bool IsWeaponKeyDown(int32_t key) const override { return key == WEAPON_KEY_SECOND_ACTION && secondKey; }
    CBaseObject* GetTargetterTargettedObject() const override { return targetted; }
    // The ray is reported as present even when both ends are the same point, so the case without a
    // direction gets as far as the controller's own calculation.
    bool GetTargetterRay(CVector3& start, CVector3& end) const override
    {
        start = rayStart;
        end = rayEnd;
        return true;
    }
    bool secondKey = false;
    CBaseObject* targetted = nullptr;
    CVector3 rayStart{0.0f, 0.0f, 0.0f};
    // The default ray points along +z. The tests use rays 5, 70.7 or 1 unit long with the same
    // carry distances, so its direction counts and its length does not.
    CVector3 rayEnd{0.0f, 0.0f, 100.0f};
};

// A body that notes the forces it gets; mass 2, moving at (1, 0, 0).
class RecordingBody : public CPhysicsDoll
{
public:
    using CPhysicsDoll::CPhysicsDoll;
    // The force is noted and not passed on to the base class, so one carry step does not change
    // what the next one starts from and the expected numbers stay simple.
    void AddForce(const CVector3& force) override { forces.push_back(force); }
    float GetMass() const override { return 2.0f; }
    // The sideways speed of 1 gives the carry step something to brake: a body already on target in
    // x still needs a force against its own motion.
    CVector3 GetVelocity() const override { return CVector3(1.0f, 0.0f, 0.0f); }
    std::vector<CVector3> forces;
};
} // namespace telekinesistest

// Puts a character with a walk and a telekinesis controller under a scene root and records the
// script calls they make. Two clocks matter: SetNow sets the time Frame works with, while
// gPhysicsWorld counts physics steps on its own. The distance measurement waits for the second
// clock, so a test that needs it must move both.
class TelekinesisControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        AddSlot("Stand", 1.0f);
        // The slot lengths set the phase times: a start frame at 20.0 gives a phase end at 20.5,
        // and the end animation runs 0.4 s after StopTeleport.
        AddSlot("Teleport_obj_start", 0.5f);
        AddSlot("Teleport_obj_end", 0.4f);
        const char* carry[] = {"Teleport-obj-Idle",      "Teleport-obj-sneak-f",   "Teleport-obj-sneak-f-l",
                               "Teleport-obj-sneak-f-r", "Teleport-obj-sneak-l",   "Teleport-obj-sneak-r",
                               "Teleport-obj-sneak-b",   "Teleport-obj-sneak-b-l", "Teleport-obj-sneak-b-r"};
        // The kind number is the index into the names, 224 being the idle and 232 back-right. The
        // order of the array is therefore part of the setup: swapping two names would tie a
        // direction to the wrong animation.
        for (int32_t kind = 224; kind <= 232; ++kind)
            AddKind(kind, carry[kind - 224], 1.0f);
        walk = character.Add<CWalkController>();
        teleport = character.Add<CTeleportController>();
        character.CurrentMovementController = walk;
        // The camera point is the character's position.
        character.renderMatrix = Matrix::IDENTITY;
        // Ten units up, so that the camera point is not the origin and a carry target computed
        // without adding it would fail the checks on y.
        character.renderMatrix.m[3][1] = 10.0f;
        root.AddChild(&character);
        // Read once, after the matrix is set. AddObject and the target checks measure from this
        // copy, so a test that moved the character would have to read it again.
        camera = character.GetCameraTargetPoint();
        InstallChunkObjectResolver();
        // Replaces the named script functions with recorders. Each appends its name, a colon, its
        // argument and a blank to events: numbers with two decimals, a missing argument as nil,
        // anything else as obj. A call without an argument thus shows as "BlockInventory:nil ".
        // The object it was called on is not recorded.
        Run("local function arg(a) if type(a) == 'number' then return string.format('%.2f', a) "
            "elseif a == nil then return 'nil' else return 'obj' end end "
            "for _, n in ipairs({'OnStartTeleportObject', 'OnStopTeleportObject', "
            "'OnDeleteTeleportedObject', "
            "'RequestTeleportedObject', 'TeleportObjectDevilKeyPressed', 'TeleportObjectDevilKeyReleased', "
            "'DestroyGizmoObject', 'BlockInventory', 'UnBlockInventory'}) do "
            "CBaseObject[n] = function(self, a) events = events .. n .. ':' .. arg(a) .. ' ' end end");
        // Starts the step count afresh, so that a controller entered now has seen no physics step
        // until StepPhysics runs.
        gPhysicsWorld.ResetStepTime(CGameTime(0.0));
    }

    void TearDown() override
    {
        // The order matters: the controller lets go of its objects while they still exist, then
        // the controllers go, then the objects are unlinked and destroyed. The character leaves
        // the scene root before the base fixture takes its own parts down.
        if (auto* current = character.FindMovementController(MM_TELEPORT))
            current->Reset();
        character.MovementControllers.clear();
        character.CurrentMovementController = nullptr;
        // A test may have unlinked an object itself, as the one with the missing savegame objects
        // does. Such an object has no parent any more and is skipped.
        for (auto& object : objects)
            if (object->belongsTo != nullptr)
                Unlink(object.get());
        objects.clear();
        Unlink(&character);
        gPhysicsWorld.Reset();
        MovementKindFixture::TearDown();
    }

    // An object under the scene root at the offset from the camera target point.
    CMeshObject* AddObject(int32_t id, const CVector3& offset)
    {
        const CVector3 at = camera + offset;
        auto object = std::make_unique<CMeshObject>();
        object->SetID(id);
        object->renderMatrix = Matrix::IDENTITY;
        object->renderMatrix.m[3][0] = at.x;
        object->renderMatrix.m[3][1] = at.y;
        object->renderMatrix.m[3][2] = at.z;
        root.AddChild(object.get());
        objects.push_back(std::move(object));
        // The fixture keeps the ownership, so the returned pointer stays good until TearDown
        // clears the list. The cast is needed because the list holds base class pointers.
        return static_cast<CMeshObject*>(objects.back().get());
    }

    // Forced into the telekinesis from walk; the start frame at 20 s, the carrying from 20.5 s.
    void Begin()
    {
        // The second argument forces the change. This only enters the controller; the frame at
        // 20.0 that follows starts the animation and sets the phase end.
        ASSERT_EQ(walk->ChangeMovementController(MM_TELEPORT, true), teleport);
        SetNow(20.0);
        Frame(0);
    }

    // A physics step has run since the controller's step number (0).
    static void StepPhysics() { gPhysicsWorld.StepTo(CGameTime(1.0)); }

    telekinesistest::TelekinesisGameHost host;
    CVector3 camera;
    std::vector<std::unique_ptr<CBaseObject>> objects;
    CWalkController* walk = nullptr;
    CTeleportController* teleport = nullptr;
};

// Follows one whole run on the clock: start until 20.5, carrying frames from 20.6 to 21.0, the end
// animation from there, then walk. Phase 1 covers both the start and the carrying, and phase 2 is
// the end.
TEST_F(TelekinesisControllerTest, TheStartTheCarryingByDirectionAndTheEndBackToWalk)
{
    Begin();
    EXPECT_EQ(teleport->phase, 1);
    EXPECT_EQ(teleport->phaseEnd, CGameTime(20.5));
    EXPECT_EQ(LastLowerSlotName(), "Teleport_obj_start");
    // Events hands over the text recorded so far and empties it. Each check therefore sees just
    // what happened since the last call, and a bare Events() throws earlier calls away.
    EXPECT_EQ(Events(), "RequestCamera:teleport ChangeMovementController:teleport BlockInventory:nil "
                        "OnStartTeleportObject:nil ");
    // At 20.4 the phase end of 20.5 is still ahead, so the forward key must not yet choose a
    // carrying animation.
    SetNow(20.4);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(LastLowerSlotName(), "Teleport_obj_start") << "the start plays out";
    const struct
    {
        int32_t flags;
        const char* animation;
    } cases[] = {
        {0, "Teleport-obj-Idle"},
        {MOVEMENT_INPUT_FORWARD, "Teleport-obj-sneak-f"},
        {MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT, "Teleport-obj-sneak-b-l"},
        {MOVEMENT_INPUT_RIGHT, "Teleport-obj-sneak-r"},
        {MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT, "Teleport-obj-sneak-f-l"},
    };
    // The first frame lies just past the phase end, and each case moves on by 0.1 s. After five
    // cases the last frame was at 21.0 and now stands at 21.1.
    double now = 20.6;
    for (const auto& c : cases)
    {
        SetNow(now);
        Frame(c.flags);
        EXPECT_EQ(LastLowerSlotName(), c.animation) << c.flags;
        now += 0.1;
    }
    Events();
    // Starts the end animation at once, without waiting for a frame, and tells the scripts in the
    // same call.
    teleport->StopTeleport();
    EXPECT_EQ(teleport->phase, 2);
    EXPECT_EQ(LastLowerSlotName(), "Teleport_obj_end");
    EXPECT_EQ(Events(), "OnStopTeleportObject:nil ");
    teleport->StopTeleport();
    EXPECT_EQ(Events(), "") << "only once, in the carrying phase";
    SetNow(now + 0.3);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, teleport);
    // This is 21.6, 0.6 s after the end animation began. Its 0.4 s are over, so the frame gives
    // the inventory back and then returns to walk, in that order.
    SetNow(now + 0.5);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:walk ChangeMovementController:walk ");
}

// The object's place counts only once physics has moved on since the telekinesis began. Until then
// distanceSet stays 0, even with the start animation over; afterwards the first frame measures,
// clamps and sets the flag, and later frames leave the value alone.
TEST_F(TelekinesisControllerTest, TheCarryDistanceIsMeasuredOnceAfterAPhysicsStepAndClamped)
{
    struct Case
    {
        float distance;
        float carry;
    };
    // One distance below the range, one inside it and one above: 10 is raised to 30, 50 is kept
    // and 500 is cut to 200.
    const Case cases[] = {{10.0f, 30.0f}, {50.0f, 50.0f}, {500.0f, 200.0f}};
    int32_t id = 40;
    double now = 20.0;
    for (const Case& c : cases)
    {
        CMeshObject* gizmo = AddObject(id++, CVector3(0.0f, 0.0f, c.distance));
        ASSERT_EQ(walk->ChangeMovementController(MM_TELEPORT, true), teleport);
        // The object is handed over before the first frame, so the missing physics step is all
        // that holds the measurement back at 0.6 s.
        teleport->SetGizmoObject(gizmo);
        SetNow(now);
        Frame(0);
        SetNow(now + 0.6);
        Frame(0);
        EXPECT_EQ(teleport->distanceSet, 0) << "no physics step since the start";
        StepPhysics();
        SetNow(now + 0.7);
        Frame(0);
        EXPECT_FLOAT_EQ(teleport->carryDistance, c.carry) << c.distance;
        EXPECT_EQ(teleport->distanceSet, 1);
        EXPECT_EQ(teleport->idleMovingOn, 1) << "the upper body's idle while holding";
        // 100 units lies inside the range and differs from all three expected values, so a second
        // measurement would show as 100 in each pass.
        gizmo->renderMatrix.m[3][2] = camera.z + 100.0f;
        SetNow(now + 0.8);
        Frame(0);
        EXPECT_FLOAT_EQ(teleport->carryDistance, c.carry) << "measured once";
        // Leaves the telekinesis so that the next pass enters it anew. The check for distanceSet
        // being 0 in that pass depends on the old measurement being forgotten.
        teleport->ChangeMovementController(MM_WALK, true);
        gPhysicsWorld.Reset();
        // Puts the physics clock back as well. Without this the next StepTo(1.0) would find the
        // world already at that time and make no step.
        gPhysicsWorld.ResetStepTime(CGameTime(0.0));
        now += 10.0;
    }
}

TEST_F(TelekinesisControllerTest, TheWheelMovesTheHeldObjectTenUnitsAStepWithinTheBounds)
{
    CMeshObject* gizmo = AddObject(40, CVector3(0.0f, 0.0f, 50.0f));
    Begin();
    teleport->AdjustCarryDistance(2);
    EXPECT_FLOAT_EQ(teleport->carryDistance, 0.0f) << "nothing without a held object";
    teleport->SetGizmoObject(gizmo);
    // Nothing moves the object, so each case counts from its real distance of 50 and not from the
    // last result: after 70, one step back gives 50 - 10 = 40, not 60. Three steps back give 20,
    // raised to 30, and twenty forward give 250, cut to 200.
    const struct
    {
        int32_t steps;
        float carry;
    } cases[] = {{2, 70.0f}, {-1, 40.0f}, {-3, 30.0f}, {20, 200.0f}};
    for (const auto& c : cases)
    {
        teleport->StepSpeedWheel(c.steps);
        EXPECT_FLOAT_EQ(teleport->carryDistance, c.carry) << c.steps;
    }
    EXPECT_EQ(character.CurrentMovementController, teleport) << "the wheel changes no controller";
    host.freeCamera = false;
    // Five steps back from 50 would end at the lower bound of 30, so an unchanged 200 shows that
    // the wheel was ignored.
    teleport->StepSpeedWheel(-5);
    EXPECT_FLOAT_EQ(teleport->carryDistance, 200.0f) << "only in the free camera";
}

// The height limit shortens the whole way along the ray rather than cutting y alone, so the object
// stays on the line the player aims along.
TEST_F(TelekinesisControllerTest, ATargetAboveTeleportUpDistanceIsHeldAtThatHeightOnTheRay)
{
    Begin();
    teleport->carryDistance = 100.0f;
    // Forward and up at 45 degrees: 70.7 up at the full distance, held at 20.
    host.rayStart = CVector3(0.0f, 0.0f, 0.0f);
    host.rayEnd = CVector3(0.0f, 50.0f, 50.0f);
    // The ray's unit direction is (0, 0.707, 0.707), and 100 units along it rise 70.7. With a
    // limit of 20 the way is scaled by 20 / 70.7, which brings z down to 20 too; cutting only y
    // would leave z at 70.7.
    CVector3 target = teleport->ComputeCarryTarget(20.0f);
    EXPECT_NEAR(target.y - camera.y, 20.0f, 1e-4f);
    EXPECT_NEAR(target.z - camera.z, 20.0f, 1e-4f);
    // Below the limit: the full distance along the ray.
    target = teleport->ComputeCarryTarget(80.0f);
    EXPECT_NEAR(target.y - camera.y, 70.7107f, 1e-3f);
    // Level: the full distance.
    host.rayEnd = CVector3(0.0f, 0.0f, 5.0f);
    // With no rise there is nothing to scale, and the carry distance of 100 is used in full
    // although the ray itself is only 5 long.
    target = teleport->ComputeCarryTarget(20.0f);
    EXPECT_NEAR(target.y - camera.y, 0.0f, 1e-4f);
    EXPECT_NEAR(target.z - camera.z, 100.0f, 1e-4f);
    // No direction: the camera point.
    host.rayEnd = host.rayStart;
    // A ray of length zero cannot be normalized. The result must be the camera point itself and
    // not a value from a division by zero.
    target = teleport->ComputeCarryTarget(20.0f);
    EXPECT_NEAR(target.z - camera.z, 0.0f, 1e-6f);
}

// StopMovement is the call that runs the carry step here. Per axis it turns the gap to the target
// into a wanted speed, and the force is mass times the difference between wanted and present
// speed, divided by 0.1.
TEST_F(TelekinesisControllerTest, TheCarryStepPushesTheBodyTowardsTheTargetWithinTheMaximumForce)
{
    CMeshObject* gizmo = AddObject(40, CVector3(0.0f, 0.0f, 60.0f));
    auto* body = new telekinesistest::RecordingBody(gizmo);
    gizmo->physicsDoll = body;
    Begin();
    teleport->SetGizmoObject(gizmo);
    teleport->StopMovement();
    EXPECT_TRUE(body->forces.empty()) << "not before the distance is measured";
    // Set by hand in place of the frames and the physics step that would measure the distance. The
    // target is then at 62 and the object at 60.
    teleport->distanceSet = 1;
    teleport->carryDistance = 62.0f;
    host.rayEnd = CVector3(0.0f, 0.0f, 1.0f);
    teleport->StopMovement();
    ASSERT_EQ(body->forces.size(), 1u);
    // x: at rest on target, moving at 1: 2 * (0 - 1) / 0.1; z: 2 units short, inside the
    // gap of 5: speed 2 * 40 / 5 = 16, force 2 * 16 / 0.1.
    EXPECT_NEAR(body->forces[0].x, -20.0f, 1e-3f);
    EXPECT_NEAR(body->forces[0].y, 0.0f, 1e-3f);
    EXPECT_NEAR(body->forces[0].z, 320.0f, 1e-2f);
    // Far away: full speed; then the script's maximum clamps the force.
    teleport->carryDistance = 200.0f;
    // The gap is now 140, far beyond 5, so the wanted speed no longer shrinks with it and stays at
    // 40. That gives 2 * 40 / 0.1 = 800.
    teleport->StopMovement();
    ASSERT_EQ(body->forces.size(), 2u);
    EXPECT_NEAR(body->forces[1].z, 2.0f * 40.0f / 0.1f, 1e-2f);
    // The limit works on each axis by itself: z falls from 800 to 100, while x keeps its -20.
    // Scaling the whole vector would have shrunk x as well.
    Run("CBaseObject.TeleportMaxForce = 100");
    teleport->StopMovement();
    ASSERT_EQ(body->forces.size(), 3u);
    EXPECT_NEAR(body->forces[2].z, 100.0f, 1e-3f);
    EXPECT_NEAR(body->forces[2].x, -20.0f, 1e-3f);
    Run("CBaseObject.TeleportMaxForce = nil");
}

// A request goes out only if the start is over, the key is the first one, nothing is held and
// something lies under the targetter. The steps break one condition at a time, with one good
// request in between.
TEST_F(TelekinesisControllerTest, TheFirstKeyAsksTheScriptsForTheObjectUnderTheTargetter)
{
    auto* under = AddObject(41, CVector3(0.0f, 0.0f, 40.0f));
    host.targetted = under;
    Begin();
    Events();
    teleport->RequestTeleportedObject(1);
    EXPECT_EQ(Events(), "") << "not during the start";
    // No frame is run after the clock moves, so the request itself must compare the time with the
    // phase end at 20.5.
    SetNow(20.6);
    teleport->RequestTeleportedObject(2);
    EXPECT_EQ(Events(), "") << "not the second key";
    teleport->RequestTeleportedObject(1);
    EXPECT_EQ(Events(), "RequestTeleportedObject:obj ");
    teleport->SetGizmoObject(under);
    teleport->RequestTeleportedObject(1);
    EXPECT_EQ(Events(), "") << "not while holding";
    // Lets the object go again, so that the empty targetter is the one reason left for the
    // silence.
    teleport->SetGizmoObject(nullptr);
    host.targetted = nullptr;
    teleport->RequestTeleportedObject(1);
    EXPECT_EQ(Events(), "") << "nothing under the targetter";
}

// The controller polls the second key in its frames. While it is down each frame reports a press
// with the teleported object; the first frame with it up reports one release, and secondKeyDown
// keeps that from repeating.
TEST_F(TelekinesisControllerTest, TheSecondKeyRepeatsWhileHeldAndIsReleasedOnlyWhenNotLoaded)
{
    CMeshObject* teleported = AddObject(41, CVector3(0.0f, 0.0f, 40.0f));
    Begin();
    teleport->SetTeleportedObject(teleported);
    Events();
    host.secondKey = true;
    for (double t : {20.6, 20.7})
    {
        SetNow(t);
        Frame(0);
    }
    EXPECT_EQ(Events(), "TeleportObjectDevilKeyPressed:obj TeleportObjectDevilKeyPressed:obj ");
    EXPECT_EQ(teleport->secondKeyDown, 1);
    host.secondKey = false;
    SetNow(20.8);
    Frame(0);
    SetNow(20.9);
    Frame(0);
    EXPECT_EQ(Events(), "TeleportObjectDevilKeyReleased:nil ") << "once";

    // A loaded explosion: the press is reported, the release is not.
    Run("CBaseObject.ExplosionLoaded = 1");
    host.secondKey = true;
    // Begins from the released state, so the press and the missing release both belong to the
    // loaded explosion.
    teleport->secondKeyDown = 0;
    SetNow(21.0);
    Frame(0);
    host.secondKey = false;
    SetNow(21.1);
    Frame(0);
    EXPECT_EQ(Events(), "TeleportObjectDevilKeyPressed:obj ");
    Run("CBaseObject.ExplosionLoaded = nil");
}

// The deletion is handled in two steps. The link is emptied at once and the event merely noted;
// the next frame drops the held object and calls the scripts, which keeps them from running in the
// middle of a deletion.
TEST_F(TelekinesisControllerTest, ADeletedTeleportedObjectLetsTheHeldObjectGoThenTellsTheScripts)
{
    CMeshObject* gizmo = AddObject(40, CVector3(0.0f, 0.0f, 50.0f));
    CMeshObject* teleported = AddObject(41, CVector3(0.0f, 0.0f, 60.0f));
    Begin();
    teleport->SetGizmoObject(gizmo);
    teleport->SetTeleportedObject(teleported);
    // Joint, measured distance and pressed key are set as they would be in mid-carry, so that the
    // frame has each of them to undo.
    teleport->joint = std::make_unique<CCarryJoint>();
    teleport->distanceSet = 1;
    teleport->secondKeyDown = 1;
    Events();
    // The object goes: its holders are told, as its deletion does.
    ReleaseLinkChain(teleported->linkTail);
    EXPECT_EQ(teleport->GetTeleportedObject(), nullptr);
    EXPECT_EQ(Events(), "") << "no script runs inside the deletion";
    SetNow(20.6);
    Frame(0);
    // The held object goes first and the scripts hear of the deletion second, so a script reacting
    // to it finds nothing carried any more.
    EXPECT_EQ(Events(), "DestroyGizmoObject:nil OnDeleteTeleportedObject:nil ");
    EXPECT_EQ(teleport->GetGizmoObject(), nullptr);
    EXPECT_EQ(teleport->joint, nullptr);
    EXPECT_EQ(teleport->distanceSet, 0);
    EXPECT_EQ(teleport->secondKeyDown, 0);
    SetNow(20.7);
    Frame(0);
    EXPECT_EQ(Events(), "") << "once";
}

TEST_F(TelekinesisControllerTest, TheChunksAreByteExactAndAJointComesBackFromThem)
{
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    CMeshObject* gizmo = AddObject(40, CVector3(0.0f, 0.0f, 50.0f));
    CMeshObject* teleported = AddObject(41, CVector3(0.0f, 0.0f, 60.0f));
    Begin();
    teleport->SetGizmoObject(gizmo);
    teleport->SetTeleportedObject(teleported);
    teleport->joint = std::make_unique<CCarryJoint>();
    teleport->carryDistance = 75.5f;
    teleport->secondKeyDown = 1;
    teleport->distanceSet = 1;
    // Four different bytes, so a wrong byte order or a shifted field cannot pass unseen.
    teleport->distanceStep = 0x01020304;
    teleport->idleMovingOn = 1;
    std::vector<uint8_t> bytes = Save(*teleport);
    // The joint itself is not stored, just one byte saying that there was one; loading builds a
    // new one from that.
    ASSERT_EQ(ChunkPayload(bytes, "hjnt"), std::vector<uint8_t>{1});
    EXPECT_EQ(LeInt(ChunkPayload(bytes, "tlpr"), 0), 41);
    EXPECT_EQ(LeInt(ChunkPayload(bytes, "gzmo"), 0), 40);
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    // The layout is fixed: the started flag at byte 1, the carry distance at 4 to 7, two flags at
    // 8 and 9, the step number at 12 to 15 and the idle flag at 16. The bytes between are padding
    // and must be zero.
    ASSERT_EQ(record.size(), 17u);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 1) << "started";
    EXPECT_EQ(record[2] | record[3], 0) << "padding";
    EXPECT_FLOAT_EQ(LeFloat(record, 4), 75.5f);
    EXPECT_EQ(record[8], 1);
    EXPECT_EQ(record[9], 1);
    EXPECT_EQ(record[10] | record[11], 0);
    EXPECT_EQ(LeInt(record, 12), 0x01020304);
    EXPECT_EQ(record[16], 1);
    // Gives the offset of a tag's first appearance in the raw bytes, which lets the following
    // checks pin the order of the chunks in the stream.
    const auto at = [&](const char* tag)
    { return std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin(); };
    EXPECT_LT(at("$phs"), at("hjnt"));
    EXPECT_LT(at("hjnt"), at("tlpr"));
    EXPECT_LT(at("tlpr"), at("gzmo"));
    EXPECT_LT(at("gzmo"), at("mvM1"));

    // Drops the joint first, so the one found after loading must have been made by the load.
    teleport->Reset();
    ASSERT_EQ(teleport->joint, nullptr);
    LoadControllerChunksJoiningLinks(*teleport, bytes);
    EXPECT_NE(teleport->joint, nullptr) << "made again for the saved joint";
    EXPECT_EQ(teleport->GetGizmoObject(), gizmo);
    EXPECT_EQ(teleport->GetTeleportedObject(), teleported);
    EXPECT_FLOAT_EQ(teleport->carryDistance, 75.5f);
    EXPECT_EQ(teleport->started, 1);
    // The loaded teleported link still tells the controller of a deletion.
    ReleaseLinkChain(teleported->linkTail);
    EXPECT_EQ(teleport->teleportedDeleted, 1);
}

// A saved object that cannot be found differs from one that was deleted: the links stay empty and
// the console gets one line for each, but the scripts are not told of a deletion.
TEST_F(TelekinesisControllerTest, ASavegameWhoseObjectsAreGoneRestoresEmptyLinksAndLogsThem)
{
    CMeshObject* gizmo = AddObject(40, CVector3(0.0f, 0.0f, 50.0f));
    CMeshObject* teleported = AddObject(41, CVector3(0.0f, 0.0f, 60.0f));
    Begin();
    teleport->SetGizmoObject(gizmo);
    teleport->SetTeleportedObject(teleported);
    std::vector<uint8_t> bytes = Save(*teleport);
    teleport->Reset();
    // The objects are taken out of the scene but stay alive in the fixture's list. The saved ids
    // 40 and 41 then lead to nothing under the root.
    Unlink(gizmo);
    Unlink(teleported);
    LoadControllerChunksJoiningLinks(*teleport, bytes);
    EXPECT_EQ(teleport->GetGizmoObject(), nullptr);
    EXPECT_EQ(teleport->GetTeleportedObject(), nullptr);
    character.CurrentMovementController = teleport;
    // Clears what loading itself may have written, so the lines counted below come from the first
    // frame after it.
    console.TakeLines();
    Events();
    SetNow(20.6);
    Frame(0);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "the saved teleported object (object 41) no longer exists"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "the saved carried object (object 40) no longer exists"), 1);
    EXPECT_EQ(Events(), "") << "nothing to carry, nothing deleted";
    SetNow(20.7);
    Frame(0);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "no longer exists"), 0);
}

// The way in is a weapon action of a registered player character. With free hands the first action
// key ends up in RequestTeleportedObject, under the same conditions as a direct call.
TEST_F(TelekinesisControllerTest, ThePlayersActionKeysReachTheTelekinesisThroughTheHands)
{
    auto* under = AddObject(41, CVector3(0.0f, 0.0f, 40.0f));
    host.targetted = under;
    AddToPlayerCharactersList(manager, &character);
    character.CreateWeaponActions();
    character.CurrentWeaponAction = character.FindWeaponAction(AM_FREE);
    ASSERT_NE(character.CurrentWeaponAction, nullptr);
    Begin();
    SetNow(20.6);
    Events();
    character.CurrentWeaponAction->HandleInput(ACTION_ACTION);
    EXPECT_EQ(Events(), "RequestTeleportedObject:obj ");
    // The second key does not travel this way: the controller reads it from the host in its
    // frames, so passing the action through the hands must call nothing.
    character.CurrentWeaponAction->HandleInput(ACTION_SECONDACTION);
    EXPECT_EQ(Events(), "") << "the second key is the telekinesis' own";
    EXPECT_EQ(character.CurrentWeaponAction, character.FindWeaponAction(AM_FREE)) << "the hands stay free";
    teleport->ChangeMovementController(MM_WALK, true);
    // Undoes the registration made at the start, so the manager's list does not keep a character
    // that TearDown takes apart.
    RemoveFromPlayerCharactersList(manager, &character);
}
