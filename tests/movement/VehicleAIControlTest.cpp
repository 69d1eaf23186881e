// The vehicle AI controls: modes and the speed they report, the car's no-physics step,
// following a path of flags, the helicopter's settings and the saved records "blk1", "AIMo"
// and "hbl1", byte for byte, with damaged chunks refused.
#include "script/ScriptHostFixture.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "movement/VehicleAIControl.h"
#include "movement/VehicleKinds.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vehicleaicontroltest
{

// A chunk as the chunk file writes it: tag, little-endian size, payload.
void AppendControlChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload)
{
    // Exactly four characters are copied, without the closing zero of the string.
    out.insert(out.end(), tag, tag + 4);
    uint8_t size[4];
    // The size counts the payload alone, not the 8 bytes of tag and size before it. A payload of
    // 72 bytes thus takes 80 in the stream.
    PutLeI32(size, static_cast<int32_t>(payload.size()));
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Overwrites four bytes in place and does not grow the vector, so the buffer must already reach at
// least to at + 4.
void PutControlFloat(std::vector<uint8_t>& out, size_t at, float value)
{
    PutLeFloat(out.data() + at, value);
}

void PutControlInt(std::vector<uint8_t>& out, size_t at, int32_t value)
{
    PutLeI32(out.data() + at, value);
}

// Serialize works in both directions, and the mode gChunkSaver was opened in decides which. The
// saver is global, so it has to be closed before the bytes are used or another stream is opened.
std::vector<uint8_t> SaveControl(CVehicleAIControl& control)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    control.Serialize();
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// Returns nothing because ASSERT_TRUE needs a void function; SaveControl returns a value and uses
// EXPECT_TRUE instead. What a load achieved is read from the control afterwards.
void LoadControl(CVehicleAIControl& control, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    control.Serialize();
    gChunkSaver.Close();
}
} // namespace vehicleaicontroltest

using namespace vehicleaicontroltest;

// Adds paths of flags to a scene whose root lies at the origin. The paths belong to the fixture,
// while vehicles are locals of the tests. A test that hangs a car under the root must take it out
// again before the car goes out of scope.
class VehicleAIControlTest : public ScriptHostFixture
{
protected:
    // World points read as the tests write them: the scene root at the origin.
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        root.SetPosition(0.0f, 0.0f, 0.0f);
    }

    void TearDown() override
    {
        // Runs while the root still exists, since the base class is torn down last. The list holds
        // the paths only; the flags hang below them.
        while (!m_owned.empty())
        {
            delete m_owned.back();
            m_owned.pop_back();
        }
        ScriptHostFixture::TearDown();
    }

    // Flags along a path at the given points.
    std::vector<CFlagObject*> Path(std::initializer_list<CVector3> points)
    {
        // Each node gets its parent before its position, and root and path both stand at the
        // origin. A flag's given point is therefore its place in the world too.
        auto* path = new CPathObject();
        path->SetID(m_nextId++);
        root.AddChild(path);
        path->SetPosition(0.0f, 0.0f, 0.0f);
        m_owned.push_back(path);
        std::vector<CFlagObject*> flags;
        for (const CVector3& at : points)
        {
            auto* flag = new CFlagObject();
            flag->SetID(m_nextId++);
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
            flags.push_back(flag);
        }
        return flags;
    }

    std::vector<CBaseObject*> m_owned;
    // Paths and flags draw from one counter, so no two of them in a test share an id: a path gets
    // 100 and its flags 101 and 102.
    int32_t m_nextId = 100;
};

// The control keeps two speeds. GetSpeed answers with partialSpeed in mode 2 and with speed in the
// other modes, so switching modes changes the answer without losing the speed that was set.
TEST_F(VehicleAIControlTest, ModesChooseTheSpeedReported)
{
    CVehicleObject vehicle;
    CVehicleAIControl control(&vehicle);
    // These are the values of a new control. Other tests build on them, such as the following of
    // flags, which relies on the distance of 50.
    EXPECT_EQ(control.GetMode(), VEHICLE_AI_MODE_NOP);
    EXPECT_EQ(control.GetSpeed(), 0.0f);
    EXPECT_EQ(control.rotSpeed, 360.0f);
    EXPECT_EQ(control.minDistanceToFlag, 50.0f);
    EXPECT_EQ(control.GetAIModeVehicleVelocity(), 0.0f);
    EXPECT_STREQ(control.GetClassName(), "CVehicleAIControl");

    control.SetMode(VEHICLE_AI_MODE_NOP);
    EXPECT_EQ(control.GetMode(), VEHICLE_AI_MODE_NOP);
    control.SetSpeed(5.0f);
    control.SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    EXPECT_EQ(control.GetSpeed(), 0.0f) << "mode 2 reports the partial speed";
    control.SetMode(VEHICLE_AI_MODE_NO_PHYSICS);
    // The 5 set before was kept aside while mode 2 was on and is reported again now.
    EXPECT_EQ(control.GetSpeed(), 5.0f);

    // Setting the current mode changes nothing: the partial speed survives it.
    control.SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    control.partialSpeed = 4.0f;
    control.SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    EXPECT_EQ(control.GetSpeed(), 4.0f);
    // Entering mode 2 anew clears it.
    control.SetMode(VEHICLE_AI_MODE_FULL_PHYSICS);
    control.SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    EXPECT_EQ(control.GetSpeed(), 0.0f);

    control.SetParams(CVector3(1.0f, 2.0f, 3.0f), 7.0f, 90.0f);
    EXPECT_EQ(control.destination.z, 3.0f);
    EXPECT_EQ(control.speed, 7.0f);
    EXPECT_EQ(control.rotSpeed, 90.0f);
    control.SetAirVehicleParams(CVector3(1.0f, 0.0f, 0.0f), CVector3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(control.airParamsA.x, 1.0f);
    EXPECT_EQ(control.airParamsB.y, 2.0f);
}

// CreateAIControl chooses the control class by the kind of vehicle and stores the control in it,
// so the getters find it afterwards and the test deletes nothing.
TEST_F(VehicleAIControlTest, ControlsOfEachClassAndTheirScriptNames)
{
    CCarObject car;
    CHelicopterObject helicopter;
    CQuadVehicleObject quad;
    CScooterObject scooter;
    EXPECT_STREQ(car.CreateAIControl()->GetClassName(), "CCarAIControl");
    EXPECT_NE(car.GetCarAIControl(), nullptr);
    EXPECT_STREQ(helicopter.CreateAIControl()->GetClassName(), "CHelicopterAIControl");
    EXPECT_NE(helicopter.GetHelicopterAIControl(), nullptr);
    // The quad's own class has no script name: scripts see the base class.
    CVehicleAIControl* quadControl = quad.CreateAIControl();
    // The script name cannot tell this class from its base, so the C++ type is checked instead.
    EXPECT_NE(dynamic_cast<CQuadVehicleAIControl*>(quadControl), nullptr);
    EXPECT_STREQ(quadControl->GetClassName(), "CVehicleAIControl");
    EXPECT_STREQ(scooter.CreateAIControl()->GetClassName(), "CVehicleAIControl");
    EXPECT_EQ(car.GetAIControl()->GetVehicle(), &car);
}

// One step moves the car by the whole speed, whatever time is passed in: with speed 2 and 0.1 s it
// advances 2 units, not 0.2. A step that would go past the destination ends on it.
TEST_F(VehicleAIControlTest, CarStepsTowardItsDestinationAndStopsOnIt)
{
    CCarObject car;
    root.AddChild(&car);
    car.Teleport(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    CVehicleAIControl* control = car.CreateAIControl();
    control->SetMode(VEHICLE_AI_MODE_NO_PHYSICS);
    control->SetSpeed(2.0f);
    control->SetDestination(CVector3(0.0f, 0.0f, 10.0f));
    // Five steps of 2 cover the 10 units, and the sixth shows that a car that has arrived stays
    // where it is.
    const float expected[] = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 10.0f};
    for (float z : expected)
    {
        control->StepNoPhysics(0.1f);
        CVector3 at;
        car.GetPositionCopy(at);
        EXPECT_NEAR(at.z, z, 1e-4f);
        EXPECT_EQ(at.x, 0.0f);
    }
    CVector3 at;
    car.GetPositionCopy(at);
    EXPECT_EQ(at.z, 10.0f) << "the last step lands exactly on the destination";

    // The car turns to face its destination: +x is a yaw of 90, -x of -90.
    struct Case
    {
        CVector3 destination;
        float yaw;
    };
    // The car is put back at z = 10 before each case, so the first two destinations lie exactly to
    // its sides. The last lies straight above, which gives no direction on the ground, and the yaw
    // stays 0.
    const Case cases[] = {{CVector3(100.0f, 0.0f, 10.0f), 90.0f},
                          {CVector3(-100.0f, 0.0f, 10.0f), -90.0f},
                          {CVector3(0.0f, 0.0f, 100.0f), 0.0f},
                          {CVector3(0.0f, 50.0f, 10.0f), 0.0f}};
    for (const Case& c : cases)
    {
        car.Teleport(CVector3(0.0f, 0.0f, 10.0f), CVector3(0.0f, 0.0f, 0.0f));
        control->SetDestination(c.destination);
        control->StepNoPhysics(0.1f);
        CVector3 rotation;
        car.GetRotationCopy(rotation);
        // The rotation reads back in 0..360.
        EXPECT_NEAR(std::fmod(rotation.y + 360.0f, 360.0f), std::fmod(c.yaw + 360.0f, 360.0f), 1e-3f)
            << c.destination.x << "," << c.destination.y;
    }
    root.RemoveChild(&car);

    // The base control's steps move nothing.
    CVehicleObject plain;
    plain.Teleport(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    // The same calls that moved the car leave this vehicle in place, so the movement comes from
    // the car's own control class.
    CVehicleAIControl still(&plain);
    still.SetSpeed(2.0f);
    still.SetDestination(CVector3(0.0f, 0.0f, 10.0f));
    still.StepNoPhysics(0.1f);
    CVector3 plainAt;
    plain.GetPositionCopy(plainAt);
    EXPECT_EQ(plainAt.z, 0.0f);
}

// With the default distance of 50 there are three zones. Nearer than 50, or with the flag behind,
// the next flag is answered. Between 50 and 100 the flag stays and the destination slides towards
// the next. From 100 on nothing changes.
TEST_F(VehicleAIControlTest, UpdateDestinationFollowsTheFlags)
{
    const std::vector<CFlagObject*> flags =
        Path({CVector3(0.0f, 0.0f, 100.0f), CVector3(0.0f, 0.0f, 200.0f)});
    CCarObject car;
    root.AddChild(&car);
    CVehicleAIControl* control = car.CreateAIControl();
    // A point that no mix of the two flags can give, so an untouched destination can be told from
    // a computed one. Each case sets it again.
    control->SetDestination(CVector3(-1.0f, -1.0f, -1.0f));

    struct Case
    {
        float z;          // where the car stands, facing +z
        bool answersNext; // the next flag is followed from now on
        bool moves;       // the destination slides between the flags
        float destinationZ;
    };
    // At z = 40 the flag is 60 away, and the destination becomes 80 + 40 = 120, a fifth of the way
    // from the first flag to the second. At z = 0 the distance is exactly 100, which no longer
    // belongs to the sliding zone.
    const Case cases[] = {
        {40.0f, false, true, 0.8f * 100.0f + 0.2f * 200.0f}, // 60 before the flag
        {0.0f, false, false, 0.0f},                          // 100 before: at twice the distance
        {-100.0f, false, false, 0.0f},                       // far before
        {70.0f, true, false, 0.0f},                          // 30 before: reached
        {150.0f, true, false, 0.0f},                         // passed
    };
    for (const Case& c : cases)
    {
        control->SetDestination(CVector3(-1.0f, -1.0f, -1.0f));
        car.Teleport(CVector3(0.0f, 0.0f, c.z), CVector3(0.0f, 0.0f, 0.0f));
        CFlagObject* answer = control->UpdateDestination(flags[0]);
        EXPECT_EQ(answer, c.answersNext ? flags[1] : flags[0]) << c.z;
        if (c.moves)
            EXPECT_NEAR(control->destination.z, c.destinationZ, 1e-3f) << c.z;
        else
            EXPECT_EQ(control->destination.z, -1.0f) << c.z;
    }

    // Facing away from a flag 60 units off: not ahead, so the next one.
    car.Teleport(CVector3(0.0f, 0.0f, 40.0f), CVector3(0.0f, 180.0f, 0.0f));
    // Also 60 away, as in the first case, but turned round: the facing decides here and not the
    // distance.
    EXPECT_EQ(control->UpdateDestination(flags[0]), flags[1]);
    // The last flag and no flag answer themselves.
    EXPECT_EQ(control->UpdateDestination(flags[1]), flags[1]);
    EXPECT_EQ(control->UpdateDestination(nullptr), nullptr);
    // The car is a local object and has to leave the root before it is destroyed.
    root.RemoveChild(&car);
}

TEST_F(VehicleAIControlTest, HelicopterSettingsAreStoredInTheirSlots)
{
    CHelicopterObject helicopter;
    CHelicopterAIControl control(&helicopter);
    for (float angle : control.maxRotorAngle)
        EXPECT_FLOAT_EQ(angle, kPi / 2.0f);
    EXPECT_EQ(control.directional4, 1.0f);

    // Angles come in as degrees and are stored as radians, so 45 becomes a quarter of pi.
    control.SetMaxRotorAngle(90.0f, 45.0f, 0.0f);
    EXPECT_FLOAT_EQ(control.maxRotorAngle[0], kPi / 2.0f);
    EXPECT_FLOAT_EQ(control.maxRotorAngle[1], kPi / 4.0f);
    EXPECT_EQ(control.maxRotorAngle[2], 0.0f);

    struct Case
    {
        float given;
        float stored;
    };
    // The damping is held within 0..1: 1.5 becomes 1 and -2 becomes 0. NaN needs its own case,
    // since it compares false with both bounds; it is stored as 0.
    const Case dampings[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {3.0f, 1.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
    for (const Case& c : dampings)
    {
        control.SetSideVelDamping(c.given);
        EXPECT_EQ(control.sideVelDamping, c.stored) << c.given;
    }

    // Every argument has a different number, so two swapped slots would show.
    control.SetVerticalControl(1.0f, 2.0f, 3.0f, 4.0f);
    control.SetHorizontalControl(5.0f, 6.0f, 7.0f);
    control.SetDirectionalControl(8.0f, 9.0f, 10.0f, 11.0f);
    EXPECT_EQ(control.vertical1, 1.0f);
    EXPECT_EQ(control.vertical4, 4.0f);
    EXPECT_EQ(control.horizontal1, 5.0f);
    EXPECT_EQ(control.horizontal3, 7.0f);
    EXPECT_EQ(control.directional1, 8.0f);
    EXPECT_EQ(control.directional4, 11.0f);
    control.ConfigureRotorsPos(CVector3(1.0f, 2.0f, 3.0f), CVector3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(control.rotorPosition.y, 2.0f);
    control.SetTargetDirPos(CVector3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(control.targetDirPos.z, 5.0f);
}

// Compares the saved stream with one built by hand, then loads it and saves again. A changed
// offset, order or size in the records breaks this test, and with it the reading of existing
// saves.
TEST_F(VehicleAIControlTest, ChunksHoldTheirFieldsByteForByte)
{
    CHelicopterObject helicopter;
    CHelicopterAIControl control(&helicopter);
    control.SetDestination(CVector3(1.0f, 2.0f, 3.0f));
    control.SetSpeed(4.0f);
    control.SetRotSpeed(5.0f);
    control.SetMinDistanceToFlag(6.0f);
    control.SetEngineMaxForce(7.0f);
    control.SetAirVehicleParams(CVector3(8.0f, 9.0f, 10.0f), CVector3(11.0f, 12.0f, 13.0f));
    control.SetMode(VEHICLE_AI_MODE_NO_PHYSICS);
    control.ConfigureRotorsPos(CVector3(14.0f, 15.0f, 16.0f), CVector3());
    // Zero angles leave zero bytes in the record, so they need no entry in the table of expected
    // floats.
    control.SetMaxRotorAngle(0.0f, 0.0f, 0.0f);
    control.SetSideVelDamping(0.5f);
    control.SetTargetDirPos(CVector3(17.0f, 18.0f, 19.0f));
    control.SetVerticalControl(21.0f, 22.0f, 23.0f, 24.0f);
    control.SetHorizontalControl(31.0f, 32.0f, 33.0f);
    control.SetDirectionalControl(41.0f, 42.0f, 43.0f, 44.0f);

    std::vector<uint8_t> block(72, 0);
    // Each pair is a byte offset and the float expected there; the values are the numbers given to
    // the setters above. Bytes that no pair covers must be zero.
    const float blockFloats[][2] = {{4, 1},  {8, 2},  {12, 3},  {28, 4},  {36, 5},  {40, 6}, {44, 7},
                                    {48, 8}, {52, 9}, {56, 10}, {60, 11}, {64, 12}, {68, 13}};
    for (const auto& f : blockFloats)
        PutControlFloat(block, size_t(f[0]), f[1]);
    std::vector<uint8_t> mode(4, 0);
    PutControlInt(mode, 0, 3);
    std::vector<uint8_t> heli(128, 0);
    // The control values are not saved in the order of their arguments. The vertical ones lie as
    // 3, 4, 1, 2 from byte 84, the horizontal ones as 2, 3, 1 from 100 and the directional ones as
    // 2, 3, 1, 4 from 112.
    const float heliFloats[][2] = {{16, 14},  {20, 15},  {24, 16},  {44, 0.5f}, {48, 17},  {52, 18},
                                   {56, 19},  {84, 23},  {88, 24},  {92, 21},   {96, 22},  {100, 32},
                                   {104, 33}, {108, 31}, {112, 42}, {116, 43},  {120, 41}, {124, 44}};
    for (const auto& f : heliFloats)
        PutControlFloat(heli, size_t(f[0]), f[1]);
    std::vector<uint8_t> expected;
    AppendControlChunk(expected, "blk1", block);
    AppendControlChunk(expected, "AIMo", mode);
    AppendControlChunk(expected, "hbl1", heli);

    std::vector<uint8_t> bytes = SaveControl(control);
    EXPECT_EQ(bytes, expected);

    CHelicopterAIControl loaded(&helicopter);
    // A leftover that the load must replace: the partial speed is part of the saved block, so a
    // surviving 9 would make the second save differ.
    loaded.partialSpeed = 9.0f;
    LoadControl(loaded, bytes);
    EXPECT_EQ(loaded.destination.y, 2.0f);
    EXPECT_EQ(loaded.engineMaxForce, 7.0f);
    EXPECT_EQ(loaded.airParamsB.z, 13.0f);
    EXPECT_EQ(loaded.GetMode(), VEHICLE_AI_MODE_NO_PHYSICS);
    EXPECT_EQ(loaded.rotorPosition.z, 16.0f);
    EXPECT_EQ(loaded.maxRotorAngle[1], 0.0f);
    EXPECT_EQ(loaded.vertical3, 23.0f);
    EXPECT_EQ(loaded.directional4, 44.0f);
    EXPECT_EQ(SaveControl(loaded), expected) << "what was read writes the same bytes";
}

// The block is read before the mode. It brings back a partial speed of 6, and entering mode 2 then
// clears it, just as SetMode does; the ordinary speed of 3 is left alone.
TEST_F(VehicleAIControlTest, ReadingModeTwoClearsThePartialSpeedTheBlockRestored)
{
    CVehicleObject vehicle;
    CVehicleAIControl control(&vehicle);
    control.partialSpeed = 6.0f;
    control.SetSpeed(3.0f);
    std::vector<uint8_t> bytes = SaveControl(control);
    // Turns the saved mode into 2 directly in the bytes. The offset skips the first chunk's header
    // of 8 and its payload of 72, then the second header of 8, and lands on the mode at byte 88.
    PutLeI32(bytes.data() + 8 + 72 + 8, VEHICLE_AI_MODE_PARTIAL_PHYSICS);

    CVehicleAIControl loaded(&vehicle);
    LoadControl(loaded, bytes);
    EXPECT_EQ(loaded.GetMode(), VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    EXPECT_EQ(loaded.partialSpeed, 0.0f);
    EXPECT_EQ(loaded.speed, 3.0f);
}

// A chunk with a wrong size or an impossible value must leave the control as it was and put a line
// in the console. An empty stream is no damage: it changes nothing and logs nothing.
TEST_F(VehicleAIControlTest, DamagedChunksAreRefusedAndLogged)
{
    CVehicleObject vehicle;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    std::vector<uint8_t> shortBlock;
    // 40 bytes where 72 belong. Four bytes of 0xFF read as a float are NaN, so even a partly
    // accepted block would fail the checks on speed and distance.
    AppendControlChunk(shortBlock, "blk1", std::vector<uint8_t>(40, 0xFF));
    std::vector<uint8_t> badMode;
    std::vector<uint8_t> seven(4, 0);
    // The modes run from 0 to 3, so 7 has the right size and a wrong value.
    PutControlInt(seven, 0, 7);
    AppendControlChunk(badMode, "AIMo", seven);
    std::vector<uint8_t> longMode;
    AppendControlChunk(longMode, "AIMo", std::vector<uint8_t>(9, 1));
    Case cases[] = {{"short block", shortBlock, "blk1"},
                    {"mode out of range", badMode, "bad saved mode 7"},
                    {"long mode", longMode, "AIMo"},
                    {"nothing", {}, nullptr}};
    for (Case& c : cases)
    {
        console.TakeLines();
        CVehicleAIControl control(&vehicle);
        // Not the mode a new control starts with, so a refusal that fell back to the default would
        // be noticed.
        control.SetMode(VEHICLE_AI_MODE_FULL_PHYSICS);
        LoadControl(control, c.bytes);
        EXPECT_EQ(control.GetMode(), VEHICLE_AI_MODE_FULL_PHYSICS) << c.name;
        EXPECT_EQ(control.speed, 0.0f) << c.name;
        EXPECT_EQ(control.minDistanceToFlag, 50.0f) << c.name;
        const std::vector<ConsoleLine> lines = console.TakeLines();
        if (c.logged == nullptr)
        {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        bool found = false;
        for (const ConsoleLine& line : lines)
            found = found || line.text.find(c.logged) != std::string::npos;
        EXPECT_TRUE(found) << c.name;
    }
}

// ProcessAIControl passes the step on according to the control's mode. Without a control, setting
// a mode and running a step do nothing, and neither creates one.
TEST_F(VehicleAIControlTest, TheVehicleRunsTheStepOfTheControlsMode)
{
    CCarObject car;
    root.AddChild(&car);
    car.Teleport(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(car.GetAIMode(), VEHICLE_AI_MODE_NOP) << "no control";
    car.SetAIMode(VEHICLE_AI_MODE_NO_PHYSICS);
    car.ProcessAIControl(0.1f);
    EXPECT_EQ(car.GetAIControl(), nullptr);

    // After these two calls the car has a control; until then GetAIControl gave null.
    car.GrantAIControl(false);
    ASSERT_TRUE(car.SetControler(VEHICLE_CONTROLLER_AI));
    CVehicleAIControl* control = car.GetAIControl();
    ASSERT_NE(control, nullptr);
    control->SetSpeed(2.0f);
    control->SetDestination(CVector3(0.0f, 0.0f, 7.0f));
    // Modes 0, 1 and 2 carry the car nowhere; mode 3 two units a step, then onto the point.
    struct Case
    {
        int32_t mode;
        float z;
    };
    // The cases run one after another on the same car, which is not put back between them. The
    // first three leave it at 0, then come 2, 4 and 6. The next step has just one unit left and
    // ends on 7, and the last one stays there.
    const Case cases[] = {{VEHICLE_AI_MODE_NOP, 0.0f},
                          {VEHICLE_AI_MODE_FULL_PHYSICS, 0.0f},
                          {VEHICLE_AI_MODE_PARTIAL_PHYSICS, 0.0f},
                          {VEHICLE_AI_MODE_NO_PHYSICS, 2.0f},
                          {VEHICLE_AI_MODE_NO_PHYSICS, 4.0f},
                          {VEHICLE_AI_MODE_NO_PHYSICS, 6.0f},
                          {VEHICLE_AI_MODE_NO_PHYSICS, 7.0f},
                          {VEHICLE_AI_MODE_NO_PHYSICS, 7.0f}};
    for (const Case& c : cases)
    {
        car.SetAIMode(c.mode);
        EXPECT_EQ(car.GetAIMode(), c.mode);
        car.ProcessAIControl(0.1f);
        CVector3 at;
        car.GetPositionCopy(at);
        EXPECT_NEAR(at.z, c.z, 1e-4f) << c.mode;
    }
    CVector3 at;
    car.GetPositionCopy(at);
    EXPECT_EQ(at.z, 7.0f);
    root.RemoveChild(&car);
}
