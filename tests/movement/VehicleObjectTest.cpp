// The vehicle object: controller kinds within the mask and the AI control's life, the
// control record, the template's speed limits, the physics configuration calls and hooks
// with their events and console lines, and the flag alignment test.
#include "VehicleTestFixture.h"

#include "../render/RecordingEngineCore.h"

#include "core/Matrix.h"
#include "files/GameDebugFeel.h"
#include "movement/VehicleKinds.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/PhysicsDoll.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// A doll whose bodies are built, as a physics layer would leave it.
class BuiltVehicleDoll : public CPhysicsDoll
{
public:
    using CPhysicsDoll::CPhysicsDoll;
    // A plain doll is reported as not used. This non-zero count is what makes the vehicle take the
    // doll as built and go on to its scripts and checks.
    int32_t GetActiveBodiesCount() const override { return 4; }
};
// An AI control that notes the steps it is asked for.
class RecordingAIControl : public CVehicleAIControl
{
public:
    using CVehicleAIControl::CVehicleAIControl;
    // std::to_string writes six decimals, so a step of 0.25 is noted as "none 0.250000,". The
    // other two steps note only their names, as their length is not checked.
    void StepNoPhysics(float step) override { steps += "none " + std::to_string(step) + ","; }
    void StepPartialPhysics(float) override { steps += "partial,"; }
    void StepFullPhysics(float) override { steps += "full,"; }
    std::string steps;
};

// Replaces the factory method, so that choosing the AI kind creates a recorder in place of the
// normal control. The rest of the vehicle behaves as usual.
class RecordingVehicle : public CVehicleObject
{
public:
    // The unchecked cast is valid because MakeAIControl below creates nothing but recorders.
    // Without an AI control it gives null.
    RecordingAIControl* Recorder() const { return static_cast<RecordingAIControl*>(GetAIControl()); }

protected:
    std::unique_ptr<CVehicleAIControl> MakeAIControl() override
    {
        return std::make_unique<RecordingAIControl>(this);
    }
};
// Counts the vertices of every object the pool ends.
class VehicleDebugLineSink : public IMeshDataPoolSink
{
public:
    // The count adds up over objects and over draws, so a test has to zero it between two
    // measurements.
    void OnObject(const MeshDataPoolObject& object) override { vertices += object.vertexCount; }
    int32_t vertices = 0;
};
} // namespace

using VehicleObjectTest = VehicleTestFixture;

// Walks one vehicle through a table of calls. The state carries over from row to row, so rows
// cannot be reordered or removed on their own.
TEST_F(VehicleObjectTest, ControllerKindsFollowTheMask)
{
    CVehicleObject* vehicle = MakeVehicle();
    EXPECT_NE(vehicle->GetType() & TYPE_VEHICLE, 0u) << "the game control finds vehicles by this bit";
    EXPECT_STREQ(vehicle->GetClassName(), "CVehicleObject");
    EXPECT_EQ(vehicle->drivenAxisCount, 1);

    // Each step: the call, its answer, then the kind, the mask and whether an AI control exists.
    enum Call
    {
        AI,
        NULL_KIND,
        PLAYER,
        PLAYER_CONTROLLED,
        LEAVE,
        GRANT_AI,
        GRANT_PLAYER_EXCLUSIVE,
        GRANT_AI_EXCLUSIVE,
        GRANT_PLAYER,
        BAD_KIND,
    };
    // The mask is 1 for the player, 2 for AI and 3 for both. A grant changes only what may be
    // chosen next: when the player gets exclusive rights under AI, the mask becomes 1 but the kind
    // stays 2 and the AI control lives on. Asking for AI is then refused, and the control goes
    // only when the player takes over.
    const struct
    {
        Call call;
        bool answer;
        int32_t kind;
        int32_t mask;
        bool aiControl;
    } steps[] = {
        {AI, false, 0, 0, false},      {PLAYER_CONTROLLED, false, 0, 0, false},
        {GRANT_AI, true, 0, 2, false}, {AI, true, 2, 2, true},
        {AI, true, 2, 2, true},        {NULL_KIND, true, 0, 2, false},
        {AI, true, 2, 2, true},        {GRANT_PLAYER_EXCLUSIVE, true, 2, 1, true},
        {AI, false, 2, 1, true},       {PLAYER_CONTROLLED, true, 1, 1, false},
        {LEAVE, true, 0, 1, false},    {GRANT_AI_EXCLUSIVE, true, 0, 2, false},
        {PLAYER, false, 0, 2, false},  {GRANT_PLAYER, true, 0, 3, false},
        {PLAYER, true, 1, 3, false},   {BAD_KIND, false, 1, 3, false},
    };
    int32_t index = 0;
    for (const auto& s : steps)
    {
        // The grants return nothing, so their rows list true to match this starting value.
        bool answer = true;
        switch (s.call)
        {
        case AI:
            answer = vehicle->SetControler(VEHICLE_CONTROLLER_AI);
            break;
        case NULL_KIND:
            answer = vehicle->SetControler(VEHICLE_CONTROLLER_NULL);
            break;
        case PLAYER:
            answer = vehicle->SetControler(VEHICLE_CONTROLLER_PLAYER);
            break;
        case PLAYER_CONTROLLED:
            // Taking the wheel obeys the mask like any other choice: the second row asks for it
            // with mask 0 and is refused.
            answer = vehicle->SetPlayerControlled(true);
            break;
        case LEAVE:
            answer = vehicle->SetPlayerControlled(false);
            break;
        case GRANT_AI:
            vehicle->GrantAIControl(false);
            break;
        case GRANT_PLAYER_EXCLUSIVE:
            vehicle->GrantPlayerControl(true);
            break;
        case GRANT_AI_EXCLUSIVE:
            vehicle->GrantAIControl(true);
            break;
        case GRANT_PLAYER:
            vehicle->GrantPlayerControl(false);
            break;
        case BAD_KIND:
            // 7 is no controller kind. It is refused and the player's kind 1 from the row before
            // stays in force.
            answer = vehicle->SetControler(7);
            break;
        }
        EXPECT_EQ(answer, s.answer) << "step " << index;
        EXPECT_EQ(vehicle->controllerKind, s.kind) << "step " << index;
        EXPECT_EQ(vehicle->controllerMask, s.mask) << "step " << index;
        EXPECT_EQ(vehicle->GetAIControl() != nullptr, s.aiControl) << "step " << index;
        if (s.aiControl)
        {
            // The control keeps a pointer back to its vehicle, which has to be this one after
            // every change that leaves a control in place.
            EXPECT_EQ(vehicle->GetAIControl()->GetVehicle(), vehicle);
        }
        ++index;
    }
    // The last rows leave the player in control, with no AI control to supply a velocity, so the
    // velocity reads 0.
    EXPECT_TRUE(vehicle->IsUnderPlayerControl());
    EXPECT_EQ(vehicle->GetVehicleVelocity(), 0.0f);
}

// Checks the control record first with direct input, then through the motor call that scales
// steering by the template, and last on a vehicle that has no template.
TEST_F(VehicleObjectTest, ControlRecordAndSpeedLimits)
{
    CVehicleObject* vehicle = MakeVehicle();
    vehicle->SetControlInput(-0.5f, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ(vehicle->controlInput[0], -0.5f);
    EXPECT_EQ(vehicle->controlInput[1], 0.25f);
    EXPECT_EQ(vehicle->controlInput[2], 1.0f);
    EXPECT_EQ(vehicle->controlInput[3], 1.0f);

    // Steering is clamped to Sterring_max (45) and divided by it; the second axis is 0.
    const struct
    {
        float angle;
        float steering;
    } angles[] = {{90.0f, 1.0f}, {-135.0f, -1.0f}, {22.5f, 0.5f}, {0.0f, 0.0f}};
    for (const auto& a : angles)
    {
        // The angle is limited first and divided after: 90 becomes 45 and gives 1, -135 becomes
        // -45 and gives -1, and 22.5 gives 0.5. These quotients are exact in a float, so plain
        // equality holds.
        vehicle->SetMotors2(a.angle, 0.75f, 0.5f);
        EXPECT_EQ(vehicle->controlInput[0], a.steering) << a.angle;
        EXPECT_EQ(vehicle->controlInput[1], 0.0f);
        EXPECT_EQ(vehicle->controlInput[2], 0.75f);
        EXPECT_EQ(vehicle->controlInput[3], 0.5f);
    }
    EXPECT_EQ(vehicle->GetVehicleSteering(), 0.0f) << "the physics step's measure stays 0";
    vehicleTemplate->Sterring_max = 0.0f;
    vehicle->SetMotors2(10.0f, 0.0f, 0.0f);
    // A range of 0 would mean dividing by zero, so the steering is set to 0 whatever the angle.
    EXPECT_EQ(vehicle->controlInput[0], 0.0f) << "no steering range: straight on";

    vehicleTemplate->Vehicle_forward_max = 80.0f;
    vehicleTemplate->Vehicle_backward_max = 12.0f;
    EXPECT_EQ(vehicle->GetMaxVelocity(), 80.0f);
    // Only the sign of the argument counts: 3 gives the full forward limit, as the default does,
    // and -1 gives the backward limit as a positive number.
    EXPECT_EQ(vehicle->GetMaxVelocity(3), 80.0f);
    EXPECT_EQ(vehicle->GetMaxVelocity(-1), 12.0f);
    CVehicleObject bare;
    // Without a template there are no limits to read, so both the top speed and the steering come
    // out as 0.
    EXPECT_EQ(bare.GetMaxVelocity(), 0.0f);
    bare.SetMotors2(10.0f, 1.0f, 1.0f);
    EXPECT_EQ(bare.controlInput[0], 0.0f);

    globals.Vehicle_shadow_texture_size = 512;
    EXPECT_EQ(vehicle->GetShadowTextureSize(), 512);
}

// Takes the configuration through its stages: no doll, a doll without bodies, built bodies with
// nothing configured, and bodies with axes set by hand. Each stage is told from the others by its
// console lines.
TEST_F(VehicleObjectTest, PhysicsConfigurationWithoutBodies)
{
    CVehicleObject* vehicle = MakeVehicle("Truck");
    for (int32_t index = -1; index <= 3; ++index)
    {
        // The range starts at -1, so an index below the first axis has to be refused rather than
        // used on the array.
        EXPECT_FALSE(vehicle->ConfigureAxis(index, index == 0, "a", "b", "c", "d")) << index;
        EXPECT_FALSE(vehicle->AxisHasContact(index)) << index;
    }
    // The call answered false, yet its steering flag was stored. Only the configured flag tells
    // whether an axis can be used.
    EXPECT_TRUE(vehicle->axes[0].steeringAxis);
    EXPECT_FALSE(vehicle->axes[0].configured);
    // The name is only stored here. It is looked up during configuration and comes back in
    // brackets in the message below.
    EXPECT_TRUE(vehicle->ConfigureChassisBone("bigroot"));
    EXPECT_FALSE(vehicle->ConfigureSteeringWheel("wheel", "rim"));

    // Without a doll nothing is said; a doll without bodies is not used.
    vehicle->ConfigureVehiclePhysics();
    EXPECT_TRUE(console.TakeLines().empty());
    vehicle->physicsDoll = new CPhysicsDoll(vehicle);
    vehicle->ConfigureVehiclePhysics();
    std::vector<ConsoleLine> lines = console.TakeLines();
    // A fatal check, because the next statement reads the first line and must not index an empty
    // list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_WHITE, "Vehicle Truck: don't use doll."}));
    EXPECT_EQ(TakeEvents(), "");

    // Built bodies: the scripts configure the vehicle, then the chassis and axes are checked.
    delete vehicle->physicsDoll;
    // The doll is held by a plain pointer, so the old one is deleted by hand before this one takes
    // its place.
    vehicle->physicsDoll = new BuiltVehicleDoll(vehicle);
    vehicle->ConfigureVehiclePhysics();
    EXPECT_EQ(TakeEvents(), "InitVehiclePhysics,");
    lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    // The scripts run first, to give them the chance to configure. Only then is the chassis
    // reported, and after it the axes.
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_RED, "Vehicle Truck: couldn't find chassis [bigroot] in doll"}));
    EXPECT_EQ(lines[1], (ConsoleLine{COLOR_RED, "Vehicle Truck: axis ARE NOT CONFIGURED"}));

    // As a physics layer would have configured them: two steering axes, one driven.
    vehicle->chassis[0] = 9;
    // Axes 0 and 1 steer and axis 2 does not. One steering axis is the limit, so two are reported,
    // and one axis is left to count as driven.
    for (int32_t i = 0; i < 3; ++i)
    {
        vehicle->axes[i].configured = true;
        vehicle->axes[i].steeringAxis = i < 2;
        vehicle->axes[i].contact = true;
    }
    vehicle->ConfigureVehiclePhysics();
    lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_RED, "Vehicle Truck: too many sterring axis: 2"}));
    EXPECT_EQ(vehicle->drivenAxisCount, 1);
    EXPECT_TRUE(vehicle->AxisHasContact(2));
    vehicle->axes[1].steeringAxis = false;
    vehicle->ConfigureVehiclePhysics();
    // The driven count is worked out again on every configuration: with only axis 0 steering, axes
    // 1 and 2 make 2. The earlier 1 equals the starting value, so this is the check that shows it.
    EXPECT_EQ(vehicle->drivenAxisCount, 2);
    EXPECT_FALSE(vehicle->ConfigureAxis(1, false, "", "", "", "")) << "an axis configured stays";

    vehicle->InvalidateVehiclePhysics();
    EXPECT_EQ(vehicle->chassis[0], 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(vehicle->axes[i].configured || vehicle->axes[i].contact ||
                     vehicle->axes[i].steeringAxis);
    // The last two configurations with built bodies raised their script event again. It is taken
    // here so that it does not stay queued.
    TakeEvents();
}

// The calls build on each other: the events are off, then one hook at a time is switched on, then
// the doll and the player are added.
TEST_F(VehicleObjectTest, PhysicsHooksRaiseTheirEventsOnlyWhenAsked)
{
    CVehicleObject* vehicle = MakeVehicle();
    vehicle->PhysicsSetupMotors();
    vehicle->PhysicsUpdateCallback();
    EXPECT_EQ(TakeEvents(), "") << "no script call per step by default";

    // The first number switches the motor event and the second the update event. Anything but zero
    // means on, so -2 works like 1, and each call replaces both settings.
    vehicle->EnableVehiclePhysicsCallback(1.0f, 0.0f);
    vehicle->PhysicsSetupMotors();
    vehicle->PhysicsUpdateCallback();
    EXPECT_EQ(TakeEvents(), "PhysicsSetupMotors,");
    vehicle->EnableVehiclePhysicsCallback(0.0f, -2.0f);
    vehicle->PhysicsSetupMotors();
    vehicle->PhysicsUpdateCallback();
    EXPECT_EQ(TakeEvents(), "PhysicsUpdateCallback,");

    // With built bodies the record is cleared unless the player drives.
    vehicle->physicsDoll = new BuiltVehicleDoll(vehicle);
    vehicle->SetControlInput(1.0f, 1.0f, 1.0f, 1.0f);
    vehicle->PhysicsSetupMotors();
    // Nobody drives at this point, so the input set just before is wiped and the motors get
    // nothing left over from a former driver.
    EXPECT_EQ(vehicle->controlInput[2], 0.0f);
    // The right has to be granted first, because a new vehicle's mask is 0 and would refuse the
    // player.
    vehicle->GrantPlayerControl(true);
    vehicle->SetPlayerControlled(true);
    vehicle->SetControlInput(1.0f, 1.0f, 1.0f, 1.0f);
    vehicle->PhysicsSetupMotors();
    EXPECT_EQ(vehicle->controlInput[2], 1.0f);

    // The brake state is reported on changes only, with the new state (1 on, nil off).
    vehicle->RaiseBrakeOn();
    vehicle->RaiseBrakeOn();
    vehicle->RaiseBrakeOff();
    vehicle->RaiseBrakeOff();
    // Four calls make two changes and so two events. The second of each pair finds the state
    // already set and stays silent.
    EXPECT_EQ(TakeEvents(), "BreakStateChangedCallback=1,BreakStateChangedCallback,");
}

// A handler may delete the very vehicle whose hook is running, so the hook has to notice this
// before it goes on using the object.
TEST_F(VehicleObjectTest, AScriptDeletingTheVehicleStopsTheHook)
{
    // A vehicle the scene owns, deleted by its own handler.
    auto* doomed = new CVehicleObject();
    // The script passes this id back to destroy, which looks the vehicle up by it.
    doomed->SetID(300);
    doomed->MakeDefaultName(vehicleTemplate.get());
    // The handler is defined on the CBaseObject table, so the vehicle is given that script class
    // for its event to reach it.
    CTextProperty::AssignText(doomed->LUA_class, "CBaseObject");
    root.AddChild(doomed);
    // A lambda without captures converts to the plain function pointer Lua expects. It returns 0
    // because it pushes no results.
    lua_register(L(), "destroy",
                 [](lua_State* state) -> int
                 {
                     CBaseObject* object =
                         gObjectManager->FindObjectByID(static_cast<int32_t>(lua_tointeger(state, 1)));
                     if (object)
                     {
                         // The vehicle leaves its parent before it is deleted, so that root does
                         // not keep a child that no longer exists.
                         object->belongsTo->RemoveChild(object);
                         delete object;
                     }
                     return 0;
                 });
    // The event is noted before destroy is called, as the vehicle behind self is gone afterwards.
    Run("function CBaseObject:PhysicsUpdateCallback() events = events .. 'gone,' destroy(self.id) end");
    doomed->EnableVehiclePhysicsCallback(0.0f, 1.0f);
    // Under AI the physics update also has an AI step to run, which gives the hook more of the
    // vehicle to touch than the script call alone.
    doomed->GrantAIControl(true);
    doomed->SetControler(VEHICLE_CONTROLLER_AI);
    // The watching pointer empties itself when its target dies. After the callback it is the only
    // way to ask about the vehicle, since doomed would then point to freed memory.
    CObjectPointer watch;
    watch.Attach(doomed);
    doomed->PhysicsUpdateCallback();
    EXPECT_EQ(TakeEvents(), "gone,");
    EXPECT_EQ(watch.GetTarget(), nullptr) << "deleted by the handler, and not touched after it";
}

// The test compares the cosine of the angle between the vehicle's heading and the path's direction
// with a lower limit. With no direction to compare, the answer is yes.
TEST_F(VehicleObjectTest, AlignmentToAFlagFollowsThePath)
{
    CVehicleObject* vehicle = MakeVehicle();
    EXPECT_TRUE(vehicle->IsAlignedToFlag(nullptr));

    auto* lone = new CFlagObject();
    lone->SetID(200);
    root.AddChild(lone);
    EXPECT_TRUE(vehicle->IsAlignedToFlag(lone)) << "a flag without neighbours gives no direction";

    // A path along +z: flags at z 0 and z 10.
    auto* path = new CPathObject();
    path->SetID(201);
    root.AddChild(path);
    auto* first = new CFlagObject();
    first->SetID(202);
    path->AddChild(first);
    first->SetPosition(0.0f, 0.0f, 0.0f);
    auto* last = new CFlagObject();
    last->SetID(203);
    path->AddChild(last);
    last->SetPosition(0.0f, 0.0f, 10.0f);

    // The path runs along +z, which is the heading at yaw 0. At 50 degrees the cosine is 0.64 and
    // passes 0.5; at 70 it is 0.34, which fails 0.5 but passes 0.3. The last flag has no next one
    // and still gives +z. At 90 the cosine is about 0, so the limits lie just either side of it to
    // allow for rounding.
    const struct
    {
        float yaw;
        CFlagObject* flag;
        float minCosine;
        bool aligned;
    } cases[] = {
        {0.0f, first, 0.5f, true},   {180.0f, first, 0.5f, false}, {50.0f, first, 0.5f, true},
        {70.0f, first, 0.5f, false}, {70.0f, first, 0.3f, true},   {0.0f, last, 0.5f, true},
        {180.0f, last, -1.0f, true}, {90.0f, last, -0.01f, true},  {90.0f, last, 0.01f, false},
    };
    for (const auto& c : cases)
    {
        // The place is the same in every case and off the path, so the answers can differ only
        // through yaw, flag and limit.
        Place(*vehicle, CVector3(5.0f, 0.0f, 5.0f), c.yaw);
        EXPECT_EQ(vehicle->IsAlignedToFlag(c.flag, c.minCosine), c.aligned)
            << "yaw " << c.yaw << " flag " << c.flag->GetID() << " cos " << c.minCosine;
    }
    EXPECT_TRUE(vehicle->CanBeTeleportedTo(CVector3(1.0f, 2.0f, 3.0f)));

    // Each object is taken out of root before it is deleted, so root is not left with a pointer to
    // it.
    root.RemoveChild(path);
    delete path;
    root.RemoveChild(lone);
    delete lone;
}

// Checks the mode through ProcessAIControl first, then through the two physics hooks, which read
// the same mode in different ways.
TEST_F(VehicleObjectTest, TheAIControlStepsInItsMode)
{
    RecordingVehicle* vehicle = MakeVehicle<RecordingVehicle>();
    vehicle->SetAIMode(VEHICLE_AI_MODE_NO_PHYSICS);
    vehicle->ProcessAIControl(0.5f);
    // The mode lives in the AI control, so without one there is nowhere to keep it, and it reads
    // back as NOP.
    EXPECT_EQ(vehicle->GetAIMode(), VEHICLE_AI_MODE_NOP) << "no AI control: nothing";

    vehicle->GrantAIControl(true);
    ASSERT_TRUE(vehicle->SetControler(VEHICLE_CONTROLLER_AI));
    RecordingAIControl* control = vehicle->Recorder();
    EXPECT_EQ(control->GetMode(), VEHICLE_AI_MODE_NOP) << "a new control";
    // Under AI the vehicle's velocity is the one its control reports. With no control it is 0, as
    // the end of the test shows.
    EXPECT_EQ(vehicle->GetVehicleVelocity(), control->GetAIModeVehicleVelocity());

    // The physics clock is global, so it is set to a known start in case an earlier test moved it.
    gPhysicsWorld.ResetStepTime(CGameTime(0.0));
    const struct
    {
        int32_t mode;
        const char* steps;
    } modes[] = {{VEHICLE_AI_MODE_NOP, ""},
                 {VEHICLE_AI_MODE_FULL_PHYSICS, "full,"},
                 {VEHICLE_AI_MODE_PARTIAL_PHYSICS, "partial,"},
                 {VEHICLE_AI_MODE_NO_PHYSICS, "none 0.250000,"}};
    for (const auto& m : modes)
    {
        // The recorder appends, so it is emptied before each mode. The no-physics mode comes last
        // because the update below relies on it being in force.
        control->steps.clear();
        vehicle->SetAIMode(m.mode);
        EXPECT_EQ(vehicle->GetAIMode(), m.mode);
        vehicle->ProcessAIControl(0.25f);
        EXPECT_EQ(control->steps, m.steps) << "mode " << m.mode;
    }

    // The physics update runs the mode's step in AI kind only; the motors keep the record in
    // full physics.
    control->steps.clear();
    vehicle->PhysicsUpdateCallback();
    // The callback takes no step argument, so only the start of the note is compared and the
    // length is left open.
    EXPECT_EQ(control->steps.rfind("none ", 0), 0u);
    vehicle->physicsDoll = new BuiltVehicleDoll(vehicle);
    vehicle->SetControlInput(1.0f, 1.0f, 1.0f, 1.0f);
    vehicle->SetAIMode(VEHICLE_AI_MODE_FULL_PHYSICS);
    vehicle->PhysicsSetupMotors();
    EXPECT_EQ(vehicle->controlInput[0], 1.0f);
    vehicle->SetAIMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    vehicle->PhysicsSetupMotors();
    // Partial physics wipes the record that full physics left alone a moment earlier, so the mode
    // decides whether the motors see the input.
    EXPECT_EQ(vehicle->controlInput[0], 0.0f);

    ASSERT_TRUE(vehicle->SetControler(VEHICLE_CONTROLLER_NULL));
    EXPECT_EQ(vehicle->GetAIControl(), nullptr);
    // Choosing the null kind destroyed the control, so the local pointer is cleared to keep it
    // from being used by mistake.
    control = nullptr;
    vehicle->ProcessAIControl(0.25f);
    EXPECT_EQ(vehicle->GetVehicleVelocity(), 0.0f);
}

// Counts the vertices that reach the pool's sink, two for each line drawn, in place of looking at
// a picture.
TEST_F(VehicleObjectTest, TheDebugPassDrawsTheAIDestinationAndTheHelicoptersLines)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    ASSERT_TRUE(gMeshDataPool.Configure(8192, 64));
    VehicleDebugLineSink sink;
    // The pool keeps the address of a local object, so the sink has to be taken away again before
    // the test ends.
    gMeshDataPool.SetSink(&sink);

    CVehicleObject* car = MakeVehicle();
    car->DrawAIDebugLines();
    EXPECT_EQ(sink.vertices, 0) << "no AI control, nothing to show";
    car->GrantAIControl(true);
    car->SetControler(VEHICLE_CONTROLLER_AI);
    car->DrawAIDebugLines();
    // Four lines of two vertices make 8.
    EXPECT_EQ(sink.vertices, 8) << "the destination and three axes";

    CHelicopterObject* helicopter = MakeVehicle<CHelicopterObject>();
    helicopter->GrantAIControl(true);
    helicopter->SetControler(VEHICLE_CONTROLLER_AI);
    sink.vertices = 0;
    helicopter->DrawAIDebugLines();
    EXPECT_EQ(sink.vertices, 8) << "vehicleType 0 draws as a car";
    // The sink adds up across draws, so without this the total would include the 8 vertices drawn
    // before.
    sink.vertices = 0;
    helicopter->SetVehicleType(1);
    helicopter->DrawAIDebugLines();
    // The four extra lines add 8 to the car's 8. The type number and not the class decides this,
    // as the same helicopter drew only 8 with type 0.
    EXPECT_EQ(sink.vertices, 16) << "and the helicopter's four lines";

    gMeshDataPool.SetSink(nullptr);
    gMeshDataPool.Release();
}
