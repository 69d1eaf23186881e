// The player control's control side: the frame input turned into the player character's
// movement (camera-relative in the free and first-person modes), the facing yaw and the
// turning of the player, vehicles entered, left, steered, locked and forgotten when
// deleted, the control fields of the saved player-control blocks, and the script face of
// the input, vehicle and general functions.
#include "../script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "mesh/SceneCharacters.h"
#include "mesh/VehicleTemplate.h"
#include "movement/MovementController.h"
#include "movement/VehicleObject.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "script/BindingTestState.h"
#include "script/Bindings.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gamecontroltest
{
// A player character that writes down what the control hands it.
class RecordingCharacter : public CBaseCharacterObject
{
public:
    // One recorded call, with the arguments in the order the control passed them, so a test can
    // check the size of the list and each value afterwards.
    struct Movement
    {
        CVector3 direction;
        float first;
        float second;
        int32_t flags;
    };
    // Records before forwarding to the base class, so the character still reacts as usual while
    // the test sees the unchanged arguments.
    void ControlPlayerMovement(const CVector3& direction, float first, float second, int32_t flags) override
    {
        movements.push_back({direction, first, second, flags});
        CBaseCharacterObject::ControlPlayerMovement(direction, first, second, flags);
    }
    void ControlPlayerAction(int32_t code) override
    {
        actions.push_back(code);
        CBaseCharacterObject::ControlPlayerAction(code);
    }
    std::vector<Movement> movements;
    std::vector<int32_t> actions;
};

// A physics body that remembers the rotation it was given.
class RecordingDoll : public CPhysicsDoll
{
public:
    // Keeps the rotation and does not forward it, so the size of the list is the number of times
    // the control turned the body. The second argument is dropped.
    void SetRotation(const CVector3& rotation, bool) override { rotations.push_back(rotation); }
    std::vector<CVector3> rotations;
};

// Ids of the test's objects for the chunk file.
class TestResolver : public IChunkObjectResolver
{
public:
    // A null object becomes id -1. This is the one lookup that gives real answers here; the others
    // find nothing, because the loading test fills the references by hand.
    int32_t IdOfObject(const CBaseObject* object) const override { return object ? object->GetID() : -1; }
    CBaseObject* TargetOfHandle(const CObjectHandle&) const override { return nullptr; }
    const char* TemplateFileName(const CBaseTemplate*) const override { return ""; }
    CBaseTemplate* FindTemplate(const char*) const override { return nullptr; }
};

// Reads four bytes, lowest first, as a float. The bytes 00 00 C0 3F make 0x3FC00000, which is 1.5.
// Building the bits by shifts makes the result independent of the host's byte order and of the
// alignment of the address.
float GetFloatAt(const uint8_t* at)
{
    float value = 0.0f;
    const uint32_t bits =
        uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    // Copying the bits avoids reading an integer through a float pointer, which the language
    // leaves undefined.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t GetU32At(const uint8_t* at)
{
    // Each byte is widened before its shift; a plain byte would be promoted to a signed int, and
    // one of 0x80 or more would not fit after a shift by 24. Signed fields are cast by the caller.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
} // namespace gamecontroltest

using namespace gamecontroltest;

class GameControlTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        root.Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        root.locationMatrix = root.renderMatrix = Matrix::IDENTITY;
        // The globals are remembered before anything is replaced, since TearDown puts these same
        // values back for later tests.
        m_savedCamera = gCurrentCamera;
        m_savedDebugFeel = gEngineGlobals.GameDebugFeel;
        // The engine's resolver serves every later test's chunk files; the tests here may
        // install their own.
        m_savedResolver = ChunkSaver::GetObjectResolver();
        // Position, yaw and eye point hold different numbers, so a check can tell which one a
        // value came from: z is 20 for the position and 3 for the eye point.
        camera.camPosition = Vector(10.0f, 5.0f, 20.0f, 1.0f);
        camera.camRotation = Vector(0.0f, 30.0f, 0.0f, 1.0f);
        camera.eyePosition = CVector3(1.0f, 2.0f, 3.0f);
        // The global now points into the fixture, so it has to be put back before the fixture is
        // destroyed.
        gCurrentCamera = &camera;

        player.SetID(1);
        std::snprintf(player.Name, sizeof(player.Name), "%s", "Hero");
        Place(&player, 0.0f, 0.0f, 0.0f);
        AddToPlayerCharactersList(manager, &player);
        // The plain run controller lets the control turn the player. Tests about other controllers
        // replace the pointer on the player and leave this object alone.
        run = std::make_unique<CMovementController>(&player, MM_RUN, "run");
        player.CurrentMovementController = run.get();
    }

    void TearDown() override
    {
        // The controller is declared after the player and so is destroyed first. Clearing the
        // pointer keeps the player from holding a dead controller while it is destroyed itself.
        player.CurrentMovementController = nullptr;
        RemoveFromPlayerCharactersList(manager, &player);
        gCurrentCamera = m_savedCamera;
        gEngineGlobals.GameDebugFeel = m_savedDebugFeel;
        ChunkSaver::SetObjectResolver(m_savedResolver);
        ScriptHostFixture::TearDown();
    }

    // Links the object under the scene root at a world position.
    void Place(CBaseObject* object, float x, float y, float z)
    {
        // Appends at the tail of the root's child list, so children stand in the order they were
        // placed. The nearest-vehicle test depends on that order to settle equal distances.
        object->belongsTo = &root;
        object->prev = root.objlast;
        object->next = nullptr;
        (root.objlast ? root.objlast->next : root.objfirst) = object;
        root.objlast = object;
        // Just the render matrix gets the world position, in its fourth row; the object's Position
        // is not written.
        object->renderMatrix = Matrix::IDENTITY;
        object->renderMatrix.m[3][0] = x;
        object->renderMatrix.m[3][1] = y;
        object->renderMatrix.m[3][2] = z;
    }

    // The caller owns the vehicle, while the scene list holds a plain pointer to it. The height is
    // fixed at 0, so with the player at the origin the distance follows from x and z alone.
    std::unique_ptr<CVehicleObject> MakeVehicle(int32_t id, const char* name, float x, float z)
    {
        auto vehicle = std::make_unique<CVehicleObject>();
        vehicle->SetID(id);
        std::snprintf(vehicle->Name, sizeof(vehicle->Name), "%s", name);
        vehicle->GrantPlayerControl(false);
        Place(vehicle.get(), x, 0.0f, z);
        return vehicle;
    }

    GameCamera camera;
    RecordingCharacter player;
    std::unique_ptr<CMovementController> run;
    CGameControl control;
    // Gives the test's objects their own ids in chunk files.
    TestResolver resolver;

private:
    CCamera* m_savedCamera = nullptr;
    CGameDebugFeel* m_savedDebugFeel = nullptr;
    const IChunkObjectResolver* m_savedResolver = nullptr;
};

TEST_F(GameControlTest, FreeAndFirstPersonModesMoveAlongTheCamerasGroundForward)
{
    struct Case
    {
        int32_t mode;
        float x;
        float z;
        int32_t flags;
    };
    // The expected bits are 1 for negative z, 2 for positive z, 4 for negative x and 8 for
    // positive x, so the input (-1, -1) gives 1 | 4 = 5. The last row has no input at all and
    // still expects one movement call, with no direction bits.
    const Case cases[] = {
        {CAMERA_MODE_FREE, 0.0f, -1.0f, 1},     {CAMERA_MODE_FREE, -1.0f, -1.0f, 1 | 4},
        {CAMERA_MODE_FREE, 1.0f, -1.0f, 1 | 8}, {CAMERA_MODE_FREE, 0.0f, 1.0f, 2},
        {CAMERA_MODE_FPS, 0.0f, -1.0f, 1},      {CAMERA_MODE_FPS, 1.0f, 1.0f, 2 | 8},
        {CAMERA_MODE_FREE, 0.0f, 0.0f, 0},
    };
    player.SetRotation(0.0f, 40.0f, 0.0f);
    // With a yaw of 30 degrees the expected direction is about (-0.5, 0, -0.866) in each case,
    // whatever the input. The input shows up in the flags and does not bend the vector.
    const float yaw = 30.0f * kDegreesToRadians;
    for (const Case& c : cases)
    {
        player.movements.clear();
        control.SetCameraMode(c.mode);
        control.AddMoveInput(c.x, c.z);
        // The jump flag travels in the same word as the direction bits, so it is expected on top
        // of them. The action code takes the other route, through ControlPlayerAction.
        control.AddActionFlags(ACTION_FLAG_JUMP);
        control.SetActionCode(ACTION_RELOAD);
        control.ProcessPlayerControl();
        // Input stays in the control until it is cleared; without this call it would carry over
        // into the next case.
        control.ClearFrameInput();
        ASSERT_EQ(player.movements.size(), 1u);
        const RecordingCharacter::Movement& m = player.movements[0];
        EXPECT_EQ(m.flags, c.flags | int32_t(ACTION_FLAG_JUMP)) << c.x << "," << c.z;
        EXPECT_NEAR(m.direction.x, -std::sin(yaw), 1e-5f);
        EXPECT_EQ(m.direction.y, 0.0f);
        EXPECT_NEAR(m.direction.z, -std::cos(yaw), 1e-5f);
        // The numbers give 30 - 220 = -190, so the difference is passed on without being wrapped
        // into -180..180.
        EXPECT_NEAR(m.first, 30.0f - (40.0f + 180.0f), 1e-4f) << "camera yaw against the player's back";
        EXPECT_EQ(m.second, 0.0f);
        EXPECT_EQ(player.actions.back(), 4);
        // The run controller lets the control turn the player to the camera's facing.
        EXPECT_FLOAT_EQ(control.GetPlayerFacing(), 30.0f - 180.0f);
        // The control keeps its own facing at -150, while the object stores -150 + 360 = 210.
        // Comparing the two directly would fail here.
        EXPECT_FLOAT_EQ(player.Rotation.y, 210.0f) << "kept within 0..360 by the object";
        // The step has just turned the player to 210. Without going back to 40, the next case
        // would start from another yaw and its angle difference would no longer be -190.
        player.SetRotation(0.0f, 40.0f, 0.0f);
    }
}

TEST_F(GameControlTest, OtherModesPassTheInputWithTheCharactersOwnAngles)
{
    // The pitch of 10 is given on purpose: the check below expects 0 for the first angle, which
    // shows that it does not survive in a character's rotation.
    player.SetRotation(10.0f, 40.0f, 0.0f);
    control.SetCameraMode(3);
    control.AddMoveInput(1.0f, -1.0f);
    control.ProcessPlayerControl();
    ASSERT_EQ(player.movements.size(), 1u);
    const RecordingCharacter::Movement& m = player.movements[0];
    // In this mode the raw input is the direction itself, x to x and z to z, with no turn by the
    // camera's yaw of 30.
    EXPECT_EQ(m.direction.x, 1.0f);
    EXPECT_EQ(m.direction.z, -1.0f);
    // A character's rotation is its yaw alone.
    EXPECT_EQ(m.first, 0.0f);
    EXPECT_NEAR(m.second, 40.0f, 1e-4f);
    EXPECT_EQ(m.flags, 0) << "no direction bits outside the camera-relative modes";
    EXPECT_FLOAT_EQ(player.Rotation.y, 40.0f) << "the player is turned only in modes 0 and 15";
}

TEST_F(GameControlTest, ForcedFreeLookAndAMissingCameraDriveNothing)
{
    CGameDebugFeel debugFeel;
    // The flag stops movement and action calls, though the turning of the player still runs, as
    // the test of the self-turning controllers relies on.
    debugFeel.Force_freelook = 1;
    gEngineGlobals.GameDebugFeel = &debugFeel;
    control.AddMoveInput(0.0f, -1.0f);
    control.ProcessPlayerControl();
    EXPECT_TRUE(player.movements.empty());
    EXPECT_TRUE(player.actions.empty());

    debugFeel.Force_freelook = 0;
    gCurrentCamera = nullptr;
    // The first step may already have turned the player, so the yaw is set to a known 0. The move
    // input from above is still pending, so an empty list now is due to the missing camera and not
    // to missing input.
    player.Rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    control.ProcessPlayerControl();
    EXPECT_TRUE(player.movements.empty()) << "without a camera the step does nothing";
    EXPECT_FLOAT_EQ(player.Rotation.y, 0.0f);
}

TEST_F(GameControlTest, SelfTurningControllersKeepTheCharactersRotation)
{
    auto* doll = new RecordingDoll();
    player.physicsDoll = doll;
    // With a body the player camera would place the camera behind the player; the forced
    // free-flying camera keeps the yaw each case gives, so the facing shows where it came from.
    CGameDebugFeel debugFeel;
    debugFeel.Force_freelook = 1;
    gEngineGlobals.GameDebugFeel = &debugFeel;
    control.ProcessPlayerControl();
    ASSERT_EQ(doll->rotations.size(), 1u) << "the body is turned with the character";
    // The body receives the facing as the control holds it, 30 - 180 = -150, and not the 210 that
    // the character stores.
    EXPECT_FLOAT_EQ(doll->rotations[0].y, -150.0f);

    // Controller kinds under which the facing is still updated from the camera while the character
    // and its body are left unturned.
    const int32_t kinds[] = {4, 10, 13, 18, 8, 12, 14, 9, 15, 21, 23, 24, 28, 29, 22};
    for (int32_t kind : kinds)
    {
        CMovementController special(&player, kind, "special");
        player.CurrentMovementController = &special;
        player.Rotation = Vector(0.0f, 40.0f, 0.0f, 1.0f);
        // Using the kind as the camera yaw gives each case its own expected facing, -176 for kind
        // 4, so a value left from the case before cannot pass.
        camera.camRotation.y = float(kind);
        control.ProcessPlayerControl();
        EXPECT_FLOAT_EQ(control.GetPlayerFacing(), float(kind) - 180.0f)
            << "facing still follows, kind " << kind;
        EXPECT_FLOAT_EQ(player.Rotation.y, 40.0f) << "kind " << kind;
    }
    // Still the single rotation from the run controller: none of the kinds in the loop turned the
    // body.
    EXPECT_EQ(doll->rotations.size(), 1u);

    // A controller that holds its heading keeps the facing yaw as well.
    CMovementController lean(&player, 17, "lean");
    // The camera yaw is still 22 from the last kind, so a facing taken from the camera would be
    // -158. The held value of 12 stays instead, and the player is turned to it, unlike under the
    // kinds above.
    lean.headingHold = 1;
    player.CurrentMovementController = &lean;
    control.SetPlayerFacing(12.0f);
    control.ProcessPlayerControl();
    EXPECT_FLOAT_EQ(control.GetPlayerFacing(), 12.0f);
    EXPECT_FLOAT_EQ(player.Rotation.y, 12.0f);

    // Without a controller the facing follows but nobody is turned.
    player.CurrentMovementController = nullptr;
    player.Rotation = Vector(0.0f, 40.0f, 0.0f, 1.0f);
    control.ProcessPlayerControl();
    EXPECT_FLOAT_EQ(player.Rotation.y, 40.0f);
}

TEST_F(GameControlTest, TheFacingFollowsTheCameraThePlayerCameraPlaced)
{
    // The player camera runs before the facing rule: the facing comes from where the camera
    // stands after this frame's camera step, not from where it stood before.
    auto* doll = new RecordingDoll();
    player.physicsDoll = doll;
    // The player looks along 75 while the camera stands at 30, so the camera has somewhere to go
    // once the step places it for a player with a body.
    player.Rotation = Vector(0.0f, 75.0f, 0.0f, 1.0f);
    control.ProcessPlayerControl();
    ASSERT_EQ(doll->rotations.size(), 1u);
    // A guard for the check that follows: if the camera had stayed at 30, the old and the new yaw
    // would give the same facing and the order of the two steps would not be tested.
    EXPECT_NE(camera.camRotation.y, 30.0f) << "the player camera moved the camera";
    EXPECT_FLOAT_EQ(control.GetPlayerFacing(), camera.camRotation.y - 180.0f);
    EXPECT_FLOAT_EQ(player.Rotation.y, control.GetPlayerFacing());
    EXPECT_FLOAT_EQ(doll->rotations[0].y, control.GetPlayerFacing());
}

TEST_F(GameControlTest, EnteringAndLeavingAVehicle)
{
    // The gears live in the drive, which the vehicle makes from its template.
    CVehicleTemplate carTemplate(7, "Car", "(null)");
    carTemplate.SetDefaults();
    carTemplate.SetLoaded(true);
    carTemplate.Gears_number = 4;
    auto car = MakeVehicle(2, "Car", 30.0f, 0.0f);
    car->MakeDefaultName(&carTemplate);
    // Naming comes after the template is applied, so that the name is the plain one expected in
    // the console lines. The drive is made last, as the gear count has to be known by then.
    car->Rename("Car");
    car->CreateVehicleDrive(false);
    // The view is chosen on foot and handed to the vehicle on entry, where it is read back from
    // cameraView.
    control.SetVehicleView(3);
    control.SetPlayerVehicle(car.get());
    EXPECT_EQ(control.GetPlayerVehicle(), car.get());
    EXPECT_EQ(control.GetCameraMode(), CAMERA_MODE_VEHICLE);
    EXPECT_TRUE(car->IsUnderPlayerControl());
    EXPECT_EQ(car->cameraView, 3);
    EXPECT_EQ(car->GetChaseCameraPosition().z, 3.0f) << "seeded from the camera's eye point";
    EXPECT_EQ(car->GetChaseCameraTarget().z, 20.0f) << "and its position";
    std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    // Comparing the last line alone lets other lines come before it.
    EXPECT_EQ(lines.back(), (ConsoleLine{COLOR_WHITE, "Character Hero take control over vehicle Car."}));

    // While driving, the frame input steers the vehicle and no longer the character.
    control.AddMoveInput(-1.0f, -1.0f);
    control.ProcessPlayerControl();
    // Slot 0 is the steering and takes x, slot 2 is the throttle and takes z, and slot 3 is the
    // brake. Both inputs arrive with their sign unchanged.
    EXPECT_EQ(car->controlInput[0], -1.0f);
    EXPECT_EQ(car->controlInput[2], -1.0f);
    EXPECT_EQ(car->controlInput[3], 0.0f);
    EXPECT_TRUE(player.movements.empty());
    control.ClearFrameInput();

    // Two steps up in the new drive lead to the symbol '2'. The same symbol is expected again at
    // the end, after a shift made on foot.
    control.ShiftVehicleGear(1);
    control.ShiftVehicleGear(1);
    EXPECT_EQ(car->GetGearSymbol(), '2');

    // The second call leaves, whatever its argument.
    auto other = MakeVehicle(3, "Other", 5.0f, 0.0f);
    // While a vehicle is driven, the call means leave, so the other vehicle is not entered.
    // Changing from one vehicle to another takes two calls.
    control.SetPlayerVehicle(other.get());
    EXPECT_EQ(control.GetPlayerVehicle(), nullptr);
    EXPECT_FALSE(car->IsUnderPlayerControl());
    EXPECT_FALSE(other->IsUnderPlayerControl());
    EXPECT_EQ(control.GetCameraMode(), CAMERA_MODE_FREE);
    lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (ConsoleLine{COLOR_WHITE, "Character Hero lost control over vehicle Car,"}));
    control.ShiftVehicleGear(1);
    EXPECT_EQ(car->GetGearSymbol(), '2') << "no vehicle, no gear change";
}

TEST_F(GameControlTest, TheNearestEnterableVehicleIsTakenWhenNoneIsGiven)
{
    control.SetPlayerVehicle(nullptr);
    std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (ConsoleLine{COLOR_RED, "Can't find vehicle, to take control over it"}));
    EXPECT_EQ(control.GetCameraMode(), CAMERA_MODE_FREE);

    // Two vehicles fail for different reasons: one lies half a unit past the search range of 1000,
    // the other is 1 unit away but its mask admits AI control alone.
    auto far = MakeVehicle(2, "Far", 1000.5f, 0.0f);
    auto locked = MakeVehicle(3, "Locked", 1.0f, 0.0f);
    locked->controllerMask = VEHICLE_ALLOWS_AI;
    control.SetPlayerVehicle(nullptr);
    EXPECT_EQ(control.GetPlayerVehicle(), nullptr) << "beyond 1000 units, or not for the player";

    // Both vehicles are exactly 40 from the player, one along z and one along x. A later vehicle
    // at an equal distance replaces the earlier one, so the second wins.
    auto first = MakeVehicle(4, "First", 0.0f, 40.0f);
    auto second = MakeVehicle(5, "Second", 40.0f, 0.0f);
    EXPECT_EQ(CGameControl::FindNearestVehicle(&player, 50.0f), second.get())
        << "of equal distances the later";
    EXPECT_EQ(CGameControl::FindNearestVehicle(&player, 30.0f), nullptr);
    // This radius also takes in the vehicle at 1000.5, yet the nearer one at 40 is still the
    // answer.
    EXPECT_EQ(CGameControl::FindNearestVehicle(&player, 1001.0f), second.get());
    EXPECT_EQ(CGameControl::FindNearestVehicle(nullptr, 50.0f), nullptr);
    control.SetPlayerVehicle(nullptr);
    EXPECT_EQ(control.GetPlayerVehicle(), second.get());
    // Leaves while the vehicle still exists. The vehicles are locals and go before the fixture's
    // control, which would otherwise keep a dead pointer.
    control.SetPlayerVehicle(nullptr);
}

TEST_F(GameControlTest, LocksAndOverridesShapeTheVehiclesInput)
{
    auto car = MakeVehicle(2, "Car", 10.0f, 0.0f);
    // Set before entering, these values do not survive the entry: the steering lock below yields
    // 0, not 0.5.
    control.OverrideVehicleControl(0.5f, 0.25f, 0.75f);
    control.SetPlayerVehicle(car.get());

    control.AddMoveInput(1.0f, -1.0f);
    // The arguments lock steering, throttle and brake in that order. The vehicle's input is worked
    // out again at once from the pending frame input, without a call to ProcessPlayerControl; the
    // free throttle keeps its -1.
    control.LockVehicleControl(true, false, false);
    EXPECT_EQ(car->controlInput[0], 0.0f) << "the override value starts at 0";
    EXPECT_EQ(car->controlInput[2], -1.0f);
    // A new override also takes effect at once while the steering lock holds, so slot 0 goes from
    // 0 to 0.5.
    control.OverrideVehicleControl(0.5f, 0.25f, 0.75f);
    EXPECT_EQ(car->controlInput[0], 0.5f);

    // With its lock released, the steering returns to the player's input of 1, while the locked
    // throttle gives 0 instead of the input's -1.
    control.LockVehicleControl(false, true, false);
    EXPECT_EQ(car->controlInput[0], 1.0f);
    EXPECT_EQ(car->controlInput[2], 0.0f) << "the throttle is locked";
    EXPECT_EQ(car->controlInput[3], 0.0f);

    control.LockVehicleControl(false, true, true);
    EXPECT_EQ(car->controlInput[2], 0.0f);
    EXPECT_EQ(car->controlInput[3], 1.0f) << "a standing vehicle is held by the brake";

    // The hand-brake key brakes whatever the locks say.
    CGameFeel feel;
    feel.Hand_brake_key = 5;
    CGameFeel* savedFeel = gEngineGlobals.GameFeel;
    gEngineGlobals.GameFeel = &feel;
    // The key arrays belong to the game object that later tests share, so the latch is remembered
    // here and put back below.
    const uint8_t savedLatch = gGame.Input.GameKeyLatch[5];
    gGame.Input.GameKeyLatch[5] = 1;
    // The key is pressed through both its latch and its key state. Later the state alone is
    // cleared, and that is enough to release the brake.
    gGame.Input.KeyState[GameKeyScanCode(5)] = 0x80;
    control.LockVehicleControl(false, false, false);
    EXPECT_EQ(car->controlInput[3], 1.0f);
    gGame.Input.KeyState[GameKeyScanCode(5)] = 0;
    // The same call with no locks serves to work out the vehicle's input again after the key has
    // changed.
    control.LockVehicleControl(false, false, false);
    EXPECT_EQ(car->controlInput[3], 0.0f);
    gGame.Input.GameKeyLatch[5] = savedLatch;
    gEngineGlobals.GameFeel = savedFeel;

    // Entering again clears every lock.
    control.SetPlayerVehicle(nullptr);
    control.SetPlayerVehicle(car.get());
    // The move input added at the start was not cleared, so the throttle returns to -1 as soon as
    // the vehicle is entered again.
    EXPECT_EQ(car->controlInput[2], -1.0f);
    EXPECT_EQ(car->controlInput[3], 0.0f);
    control.SetPlayerVehicle(nullptr);
}

TEST_F(GameControlTest, DeletingTheDrivenVehicleReturnsToThePlayerCameraAtOnce)
{
    // The game's own control is used here, not the fixture's, because it is the one expected to
    // hear of deleted objects.
    CGameControl* shared = gGame.GetControl();
    ASSERT_NE(shared, nullptr);
    auto car = MakeVehicle(2, "Car", 10.0f, 0.0f);
    auto bystander = MakeVehicle(3, "Bystander", 12.0f, 0.0f);
    shared->SetPlayerVehicle(car.get());
    ASSERT_EQ(shared->GetCameraMode(), CAMERA_MODE_VEHICLE);

    bystander->OnDelete();
    EXPECT_EQ(shared->GetPlayerVehicle(), car.get()) << "another object's deletion changes nothing";

    // No control step runs between the deletion and the checks, so the vehicle has to be dropped
    // and the camera mode changed inside OnDelete itself.
    car->OnDelete();
    EXPECT_EQ(shared->GetPlayerVehicle(), nullptr);
    EXPECT_EQ(shared->GetCameraMode(), CAMERA_MODE_FREE);
    EXPECT_FALSE(car->IsUnderPlayerControl());
    // The shared control outlives this test, so its state is cleared for those that follow.
    shared->ResetControlState();
}

TEST_F(GameControlTest, ControlFieldsArePackedAtTheirOffsets)
{
    control.SetPlayerFacing(-123.5f);
    control.ForceObjectBlending = true;
    control.LockInput();
    control.SetMouseWheelValue(-2.0f);
    control.SetMouseSensitivityMultiplier(1.75f);
    control.SetSpecialCameraMode(true, true);
    control.SetDoubleTapDirection(8);
    control.SetVehicleView(-7);
    control.UseCameraModification(CCameraSettingsMod{0, 1.5f, 2.5f, 0});
    auto car = MakeVehicle(2, "Car", 10.0f, 0.0f);
    // The vehicle is entered before the locks and overrides are set, since entering clears them
    // and the bytes would then hold defaults.
    control.SetPlayerVehicle(car.get());
    control.LockVehicleControl(true, true, false);
    control.OverrideVehicleControl(0.5f, 0.25f, 0.75f);

    // Fields of the camera side must be left as they are.
    std::vector<uint8_t> block2(1016, 0xAA);
    std::vector<uint8_t> block3(40, 0xAA);
    control.PackControlFields(block2.data(), block3.data());
    EXPECT_FLOAT_EQ(GetFloatAt(&block2[24]), -123.5f);
    // Locked input is stored the other way round: both bytes are 0 while the lock is on, and
    // unpacking these zeros gives a locked control again.
    EXPECT_EQ(block2[16], 0);
    EXPECT_EQ(block2[17], 0);
    EXPECT_EQ(block2[48], 1);
    // The slots start at 96 + 12 = 108 and take 16 bytes each, so slot 2 begins at 140 and its
    // ActivateTime lies 4 further, at 144. The slot ends at 156, which is among the bytes checked
    // below as untouched.
    EXPECT_FLOAT_EQ(GetFloatAt(&block2[96 + 12 + 32 + 4]), 1.5f) << "the last modification slot";
    EXPECT_EQ(block2[937], 1);
    EXPECT_FLOAT_EQ(GetFloatAt(&block2[968]), -2.0f);
    EXPECT_FLOAT_EQ(GetFloatAt(&block2[972]), 1.75f);
    EXPECT_EQ(block2[984], 1);
    EXPECT_EQ(block2[985], 1);
    EXPECT_EQ(GetU32At(&block2[1008]), 8u);
    EXPECT_EQ(static_cast<int32_t>(GetU32At(&block3[4])), -7);
    EXPECT_EQ(block3[8], 1);
    EXPECT_EQ(block3[9], 1);
    EXPECT_EQ(block3[10], 0);
    EXPECT_FLOAT_EQ(GetFloatAt(&block3[28]), 0.5f);
    // The stored order differs from the argument order: the third override value lies at 32 and
    // the second at 36. Swapping them would break the reading of saved blocks.
    EXPECT_FLOAT_EQ(GetFloatAt(&block3[32]), 0.75f);
    EXPECT_FLOAT_EQ(GetFloatAt(&block3[36]), 0.25f);
    // Samples of bytes outside the control fields, several right at an edge, such as 95 before the
    // modification block and 936 before the flag at 937.
    const size_t cameraBytes2[] = {0, 56, 95, 156, 935, 936, 944, 1012, 1015};
    for (size_t at : cameraBytes2)
        EXPECT_EQ(block2[at], 0xAA) << "block 2 byte " << at;
    const size_t cameraBytes3[] = {0, 11, 12, 20, 24};
    for (size_t at : cameraBytes3)
        EXPECT_EQ(block3[at], 0xAA) << "block 3 byte " << at;

    CGameControl loaded;
    loaded.UnpackControlFields(block2.data(), block3.data());
    // The same filler is used again so that the untouched bytes compare equal. A field that is
    // packed but not unpacked, or read from another offset, then shows up as a difference between
    // the blocks.
    std::vector<uint8_t> again2(1016, 0xAA);
    std::vector<uint8_t> again3(40, 0xAA);
    loaded.PackControlFields(again2.data(), again3.data());
    EXPECT_EQ(again2, block2);
    EXPECT_EQ(again3, block3);
    EXPECT_FLOAT_EQ(loaded.GetPlayerFacing(), -123.5f);
    EXPECT_TRUE(loaded.ForceObjectBlending);
    EXPECT_TRUE(loaded.IsInputLocked());
    EXPECT_TRUE(loaded.IsSpecialCameraMode());
    EXPECT_EQ(loaded.GetVehicleView(), -7);
    EXPECT_EQ(loaded.GetMouseSensitivityMultiplier(), 1.75f);
    EXPECT_EQ(loaded.GetCameraModification().Slots[2].ActivateTime, 1.5f);
    control.SetPlayerVehicle(nullptr);
}

TEST_F(GameControlTest, ThePlayerVehicleIsSavedAsAnObjectReference)
{
    // Lets the writer store the id that the car was given, 7. TearDown puts the engine's resolver
    // back.
    ChunkSaver::SetObjectResolver(&resolver);
    auto car = MakeVehicle(7, "Car", 10.0f, 0.0f);
    control.SetPlayerVehicle(car.get());

    std::vector<uint8_t> bytes;
    ChunkSaver writer;
    ASSERT_TRUE(writer.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    control.SerializePlayerVehicle(writer);
    // The writer is closed before the bytes are read back by the cases below.
    ASSERT_TRUE(writer.Close());

    // Loading resolves the reference once the objects exist: a vehicle is taken, an object
    // of another class is not.
    const struct
    {
        CBaseObject* object;
        CVehicleObject* expected;
    } cases[] = {{car.get(), car.get()}, {&player, nullptr}, {nullptr, nullptr}};
    // Each case reads the same bytes into a new control, so the outcome depends solely on the
    // object that the saved id is resolved to.
    for (const auto& c : cases)
    {
        CGameControl loaded;
        ChunkSaver reader;
        ASSERT_TRUE(reader.OpenMemory(ChunkSaver::MODE_READ, bytes));
        reader.SetIdLimit(100);
        loaded.SerializePlayerVehicle(reader);
        // Reading leaves a request to be filled in later instead of a vehicle. The test then plays
        // the part of the loader and writes the object into the destination.
        ASSERT_EQ(reader.GetFixups().GetCount(), 1);
        EXPECT_EQ(reader.GetFixups()[0].id, 7);
        *static_cast<CBaseObject**>(reader.GetFixups()[0].destination) = c.object;
        reader.Close();
        // The destination takes a pointer to the base class, so the player character can be stored
        // there too; GetPlayerVehicle must still answer null for it.
        EXPECT_EQ(loaded.GetPlayerVehicle(), c.expected);
    }
    control.SetPlayerVehicle(nullptr);
}

TEST_F(GameControlTest, ResetClearsTheControlState)
{
    auto car = MakeVehicle(2, "Car", 10.0f, 0.0f);
    // Each item is first moved away from its default, otherwise the checks below would pass
    // without any clearing.
    control.SetPlayerVehicle(car.get());
    control.LockInput();
    control.SetSpecialCameraMode(true, false);
    control.ForceObjectBlending = true;
    control.SetDoubleTapDirection(4);
    control.SetMouseSensitivityMultiplier(3.0f);
    control.SetPlayerFacing(50.0f);
    control.AddMoveInput(1.0f, 1.0f);
    control.ResetControlState();
    EXPECT_EQ(control.GetPlayerVehicle(), nullptr);
    EXPECT_EQ(control.GetCameraMode(), CAMERA_MODE_FREE);
    EXPECT_FALSE(control.IsInputLocked());
    EXPECT_FALSE(control.IsSpecialCameraMode());
    EXPECT_FALSE(control.ForceObjectBlending);
    EXPECT_EQ(control.GetDoubleTapDirection(), 0u);
    // The multiplier goes back to 1, not to 0 like the angle and the input.
    EXPECT_EQ(control.GetMouseSensitivityMultiplier(), 1.0f);
    EXPECT_EQ(control.GetPlayerFacing(), 0.0f);
    EXPECT_EQ(control.GetMoveInput().x, 0.0f);
}

// --- Script face ------------------------------------------------------------------------------

class GameControlBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        // Scripts reach the control through gGame, so these tests work on that shared object and
        // have to clear it in TearDown.
        control = gGame.GetControl();
        ASSERT_NE(control, nullptr);
    }

    void TearDown() override
    {
        control->ResetControlState();
        BindingStateTest::TearDown();
    }

    // Text without a line break comes back whole, because the failed search gives npos and substr
    // then takes everything.
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    CGameControl* control = nullptr;
};

TEST_F(GameControlBindingsTest, FunctionsAndVariablesReachThePlayerControl)
{
    // The variable c is a Lua global, so the later scripts and expressions can use it; m is local
    // to this script.
    Run("c = gGame.Control\n"
        "c:SetMouseSensitivityMultiplier(2.5)\n"
        "c:SetMouseLookMode(1)\n"
        "c:LockInput()\n"
        "c:SetSpecialCameraMode(1)\n"
        "c:SetVehicleView(4)\n"
        "c:Zoom(3)\n"
        "c.ForceObjectBlending = 1\n"
        "local m = CCameraSettingsMod:instance(); m.ActivateTime = 2; m.DeactivateTime = 3\n"
        "c:UseCameraModification(m)");
    EXPECT_EQ(control->GetMouseSensitivityMultiplier(), 2.5f);
    EXPECT_TRUE(control->IsMouseLookMode());
    EXPECT_TRUE(control->IsInputLocked());
    EXPECT_TRUE(control->IsSpecialCameraMode());
    EXPECT_FALSE(control->GetSpecialCameraModeParam()) << "the parameter defaults to false";
    EXPECT_EQ(control->GetVehicleView(), 4);
    EXPECT_TRUE(control->ForceObjectBlending);
    EXPECT_EQ(control->GetCameraModification().Slots[2].ActivateTime, 2.0f);
    EXPECT_EQ(control->GetCameraModification().Slots[2].DeactivateTime, 3.0f);
    EXPECT_EQ(control->GetCameraModification().Slots[1].ActivateTime, 0.25f) << "only the last slot";

    struct Case
    {
        const char* expression;
        const char* value;
    };
    // The bindings hand a true value to Lua as 1 and a false one as nil, so tostring gives "1"
    // where C++ has true. The last row yields "true" because the comparison is made by Lua itself.
    const Case cases[] = {
        {"c:GetMouseSensitivityMultiplier()", "2.5"}, {"tostring(c:IsMouseLookMode())", "1"},
        {"tostring(c:IsSpecialCameraMode())", "1"},   {"tostring(c:IsSpecialCameraMode(nil))", "1"},
        {"tostring(c:IsSpecialCameraMode(1))", "1"},  {"tostring(c.ForceObjectBlending)", "1"},
        {"tostring(c:GetPlayerVehicle())", "nil"},    {"tostring(c.Targetter ~= nil)", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;

    // The mode and its parameter are set independently: nil switches the mode off while the second
    // argument still turns the parameter on.
    Run("c:UnlockInput(); c:SetSpecialCameraMode(nil, 1); c.ForceObjectBlending = nil; "
        "c:SetMouseLookMode(nil)");
    EXPECT_FALSE(control->IsInputLocked());
    EXPECT_FALSE(control->IsSpecialCameraMode());
    EXPECT_TRUE(control->GetSpecialCameraModeParam());
    EXPECT_FALSE(control->ForceObjectBlending);
    EXPECT_EQ(Eval("tostring(c:IsMouseLookMode())"), "nil");

    // Assigning the targetter to itself changes nothing and raises nothing.
    Run("c.Targetter = c.Targetter");

    // Without a vehicle and with nobody to look for one, nil finds nothing.
    Run("c:SetPlayerVehicle(nil)");
    EXPECT_EQ(control->GetPlayerVehicle(), nullptr);
    EXPECT_EQ(control->GetCameraMode(), CAMERA_MODE_FREE);
}

TEST_F(GameControlBindingsTest, ThePlayerVehicleGoesToTheScriptsUnderItsScriptClass)
{
    CVehicleObject car;
    std::snprintf(car.Name, sizeof(car.Name), "%s", "Car");
    // This text decides the type under which the object is handed to Lua, as the metatable lookup
    // below verifies.
    CTextProperty::AssignText(car.LUA_class, "CVehicleObject");
    car.GrantPlayerControl(true);
    control->SetPlayerVehicle(&car);
    const int top = lua_gettop(L);
    ASSERT_EQ(luaL_dostring(L, "return gGame.Control:GetPlayerVehicle()"), 0);
    EXPECT_EQ(tolua_tousertype(L, -1, nullptr), static_cast<void*>(&car));
    std::string typeName;
    // The registry maps a type's metatable to its name. The metatable on the stack serves as the
    // key, and lua_rawget replaces it with the name.
    if (lua_getmetatable(L, -1))
    {
        lua_rawget(L, LUA_REGISTRYINDEX);
        // An unregistered metatable gives null here; the empty text then fails the comparison
        // instead of building a string from a null pointer.
        typeName = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    }
    lua_settop(L, top);
    EXPECT_EQ(typeName, "CVehicleObject");

    // Vehicle calls from the scripts reach the driven vehicle; SetPlayerVehicle leaves it.
    Run("gGame.Control:LockVehicleControl(1, nil, nil); gGame.Control:OverrideVehicleControl(0.5, 0, 0)");
    EXPECT_EQ(car.controlInput[0], 0.5f);
    // The script passes the vehicle that is already driven, and the call still means leave.
    Run("gGame.Control:ResetVehicleCamera(); "
        "gGame.Control:SetPlayerVehicle(gGame.Control:GetPlayerVehicle())");
    EXPECT_EQ(control->GetPlayerVehicle(), nullptr);
    EXPECT_FALSE(car.IsUnderPlayerControl());
    // The car lives on this function's stack while the Lua state goes on, so the bindings drop the
    // object before it disappears.
    BindingForgetObject(L, &car);
}

TEST_F(GameControlBindingsTest, BadCallsAndAssignmentsRaiseErrors)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    // The rows cover wrong types, surplus arguments and missing ones. LockVehicleControl needs all
    // three arguments: nil counts as a value, as the call with two nils in the test above shows,
    // but leaving one out is an error.
    const Case cases[] = {
        {"gGame.Control:SetVehicleView('side')", "error in function 'SetVehicleView'."},
        {"gGame.Control:LockInput(1)", "error in function 'LockInput'."},
        {"gGame.Control:LockVehicleControl(1, 1)", "error in function 'LockVehicleControl'."},
        {"gGame.Control:OverrideVehicleControl(1, 2)", "error in function 'OverrideVehicleControl'."},
        {"gGame.Control:GetPlayerVehicle(1)", "error in function 'GetPlayerVehicle'."},
        {"gGame.Control:UseCameraModification(nil)", "error (nil passed as reference)"},
        {"gGame.Control:SetPlayerVehicle(gGame)", "error in function 'SetPlayerVehicle'."},
        {"gGame.Control.GetMouseSensitivityMultiplier(gGame)",
         "error in function 'GetMouseSensitivityMultiplier'."},
        {"gGame.Control.Targetter = 5", "invalid type in variable assignment."},
        {"gGame.Control.ForceObjectBlending = 'yes'", "invalid type in variable assignment."},
    };
    // The expected text may stand anywhere in the first line, so a prefix with the script's
    // position does no harm. The script runs again for the message just when the check fails.
    for (const Case& c : cases)
        EXPECT_NE(FirstLine(ErrorOf(c.script)).find(c.error), std::string::npos)
            << c.script << ": " << FirstLine(ErrorOf(c.script));
    // The rejected calls must not have changed the control on the way: the view is still 0 and the
    // input is not locked.
    EXPECT_EQ(control->GetVehicleView(), 0);
    EXPECT_FALSE(control->IsInputLocked());
}
