// The vehicle drive: the gear table built from the template, manual and automatic shifting,
// the engine's rate-limited rpm and torque curve, and the drive's chunks.
#include "movement/VehicleDrive.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/VehicleTemplate.h"
#include "scene/FixedChunk.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Turns a vehicle template into a gear table and an engine model, then advances both in time
// steps. Create checks the template before the constructor fills the table and starts the engine
// at its lowest rpm. AutomaticShiftBy reads rpm, throttle and speed to change the gear, while the
// engine's StepBy moves the rpm and refreshes the torque; neither calls the other. currentGear
// indexes the gear table, so it has to stay between 0 and ReverseGear(). Serialize covers the
// gear, the automatic flag and the rpm, not the table or the curve.
constexpr const char* kVehicleDriveOwner = "vehicle drive";

// The vehicle speed at which a gear of `ratio` turns the engine at `rpm`.
float GearSpeedAtRpm(float wheelRadius, int32_t rpm, float differentialRatio, float ratio)
{
    // Revolutions per minute become radians per second through 2 pi / 60, and both ratios slow the
    // wheel. Radius 0.5, 3000 rpm, differential 4 and ratio 2 give about 19.6. A ratio of 0 has no
    // such speed.
    return wheelRadius * (2.0f * static_cast<float>(rpm) * kPi) / (differentialRatio * 60.0f) / ratio;
}

// Pins to the limits instead of wrapping; the difference of two int32 values may not fit.
int32_t ClampRpmToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
} // namespace

// --- Engine ------------------------------------------------------------------------------

void CVehicleEngine::Init(const CVehicleTemplate& t, CVehicleDrive* drive)
{
    torqueCurve[0] = {t.Min_RPM, t.Min_RPM_torque};
    torqueCurve[1] = {t.RPM_with_max_torque, t.Max_torque};
    torqueCurve[2] = {t.Max_RPM, t.Max_RPM_torque};
    rpm = t.Min_RPM;
    lastRpmChange = 0;
    rpmInertia = t.Engine_rpm_inertia;
    driveLink = drive;
    // Needs the curve and the rpm in place; at the lowest rpm it yields Min_RPM_torque.
    UpdateTorque();
}

void CVehicleEngine::UpdateTorque()
{
    // With points (1000, 100), (3000, 200) and (6000, 150), rpm 2000 gives 150 and rpm 4500 gives
    // 175.
    const TorquePoint& a = rpm <= torqueCurve[1].rpm ? torqueCurve[0] : torqueCurve[1];
    const TorquePoint& b = rpm <= torqueCurve[1].rpm ? torqueCurve[1] : torqueCurve[2];
    // In 64 bits: a saved rpm far outside the curve must not overflow the difference.
    const float span = static_cast<float>(static_cast<int64_t>(b.rpm) - a.rpm);
    // A drive is only made with strictly increasing rpm points; an engine set up on its own
    // from a flat curve keeps the torque of the segment's start.
    const float t = span != 0.0f ? static_cast<float>(static_cast<int64_t>(rpm) - a.rpm) / span : 0.0f;
    // t is not limited to 0..1, so an rpm outside the curve extends the nearest segment's line.
    torque = (1.0f - t) * a.torque + t * b.torque;
}

void CVehicleEngine::Step(int32_t wantedRpm)
{
    StepBy(wantedRpm, CPhysicsWorld::GetTimeStep());
}

void CVehicleEngine::StepBy(int32_t wantedRpm, float timeStep)
{
    // The product is truncated in double precision: a step of 0.01 (a float just below it)
    // with an inertia of 1000 allows 9 rpm, not 10.
    const int64_t maxChange =
        static_cast<int64_t>(static_cast<double>(rpmInertia) * static_cast<double>(timeStep));
    // The inner min keeps the lower bound from exceeding the upper one, which std::clamp requires.
    const int32_t clamped = std::clamp(wantedRpm, std::min(GetMinRPM(), GetMaxRPM()), GetMaxRPM());
    // With rpm 2000, a wanted 7000, a maximum of 6000 and a maxChange of 50 the rpm becomes 2050.
    // A maxChange truncated to 0 leaves it where it is.
    int64_t change = static_cast<int64_t>(clamped) - rpm;
    if (change > maxChange)
        change = maxChange;
    else if (change < -maxChange)
        change = -maxChange;
    const int32_t before = rpm;
    rpm = ClampRpmToInt32(static_cast<int64_t>(rpm) + change);
    lastRpmChange = ClampRpmToInt32(static_cast<int64_t>(rpm) - before);
    UpdateTorque();
}

void CVehicleEngine::Serialize()
{
    uint8_t bytes[4];
    // The buffer carries the current rpm for writing; when reading, the chunk's value replaces it.
    // A failed chunk leaves the engine unchanged.
    PutLeI32(bytes, rpm);
    if (!SerializeFixedChunk(gChunkSaver, "ERPM", bytes, 4, kVehicleDriveOwner))
        return;
    if (gChunkSaver.GetMode() != ChunkSaver::MODE_READ)
        return;
    // The saved rpm is taken as it stands and then stepped toward itself: inside the curve's
    // range nothing moves and the torque is recomputed; beyond it the rpm comes back by at
    // most one step's change.
    rpm = GetLeI32(bytes);
    Step(rpm);
}

// --- Drive -------------------------------------------------------------------------------

bool CVehicleDrive::IsUsableTemplate(const CVehicleTemplate& t, const char* templateName)
{
    const char* name = templateName != nullptr ? templateName : "";
    // Reverse sits right after the last forward gear, so four gears fill the six records and a
    // fifth would put reverse past the end.
    if (t.Gears_number < 1 || t.Gears_number > kMaxForwardGears)
    {
        ConsolePrint(COLOR_RED, "Vehicle template %s: Gears_number %d is outside 1..%d; no drive\n", name,
                     t.Gears_number, kMaxForwardGears);
        return false;
    }
    if (!(t.Min_RPM < t.RPM_with_max_torque && t.RPM_with_max_torque < t.Max_RPM))
    {
        ConsolePrint(COLOR_RED,
                     "Vehicle template %s: rpm points %d, %d, %d (Min_RPM, RPM_with_max_torque, Max_RPM) "
                     "do not increase; no drive\n",
                     name, t.Min_RPM, t.RPM_with_max_torque, t.Max_RPM);
        return false;
    }
    return true;
}

std::unique_ptr<CVehicleDrive> CVehicleDrive::Create(const CVehicleTemplate& t, const char* templateName)
{
    // The constructor clamps the gear count but does not look at the order of the rpm points, so
    // the check belongs here.
    if (!IsUsableTemplate(t, templateName))
        return nullptr;
    return std::make_unique<CVehicleDrive>(t);
}

CVehicleDrive::CVehicleDrive(const CVehicleTemplate& t)
{
    automatic = true;
    gearCount = std::clamp(t.Gears_number, 1, kMaxForwardGears);
    // Forward_ratio weighs the two radii: 0.4 with a backward radius of 0.5 and a forward one of
    // 0.4 gives 0.46.
    const float wheelRadius =
        (1.0f - t.Forward_ratio) * t.Backward_wheel_radius + t.Forward_ratio * t.Forward_wheel_radius;

    gears[0].ratio = 0.0f;
    gears[1].ratio = t.Gear_1;
    gears[2].ratio = t.Gear_2;
    gears[3].ratio = t.Gear_3;
    gears[4].ratio = t.Gear_4;
    // Has to come after the forward ratios: with two gears ReverseGear() is 3, and this replaces
    // the unused Gear_3.
    gears[ReverseGear()].ratio = t.Gear_reverse;

    // Neutral and reverse keep the default speeds of CVehicleGear; neutral's downshiftSpeed of
    // -12345 is later compared in AutomaticShiftBy.
    for (int32_t i = 1; i <= gearCount; ++i)
    {
        CVehicleGear& gear = gears[i];
        gear.speedAtMaxRpm = GearSpeedAtRpm(wheelRadius, t.Max_RPM, t.Differential_ratio, gear.ratio);
        gear.speedAtMinRpm = GearSpeedAtRpm(wheelRadius, t.Min_RPM, t.Differential_ratio, gear.ratio);
        gear.downshiftSpeed = wheelRadius * (2.0f * static_cast<float>(t.AutomaticGear_rpm_barrier) * kPi) /
                              (t.Differential_ratio * gear.ratio * 60.0f);
    }
    // First gear gives way to neutral only once the vehicle stands or rolls back.
    gears[1].downshiftSpeed = 0.0f;

    currentGear = kNeutral;
    downshiftTimer = 0.0f;
    upshiftTimer = 0.0f;
    shiftDownRpm = t.AutomaticGear_min_RPM;
    shiftUpRpm = t.AutomaticGear_max_RPM;
    reactionTime = t.AutomaticGear_reaction_time;
    forwardToNeutralRpm = static_cast<float>(t.AutomaticGear_min_RPM_forward2N);
    backwardToNeutralRpm = static_cast<float>(t.AutomaticGear_min_RPM_backward2N);
    fromNeutralRpm = static_cast<float>(t.AutomaticGear_min_RPM_from_N);
    engine.Init(t, this);
}

void CVehicleDrive::GearUp()
{
    // Reverse has the highest index, so the gear count test alone would never let it out.
    if (IsReverse())
        currentGear = kNeutral;
    else if (currentGear < gearCount)
        ++currentGear;
}

void CVehicleDrive::GearDown()
{
    // Counting down from reverse would land in the top forward gear, hence the separate test for
    // it.
    if (currentGear == kNeutral)
        currentGear = ReverseGear();
    else if (!IsReverse())
        --currentGear;
}

void CVehicleDrive::SetGear(int32_t index)
{
    // The index is taken as given; callers must keep it within 0..ReverseGear().
    currentGear = index;
}

void CVehicleDrive::PickGearForSpeed(float speed)
{
    if (speed < 0.0f)
    {
        currentGear = ReverseGear();
        return;
    }
    for (int32_t i = 1; i < gearCount; ++i)
    {
        // Where bands overlap the higher gear wins: with bands 0..10 and 6..18 and at least three
        // gears, speed 8 picks gear 2.
        if (gears[i].downshiftSpeed <= speed && speed <= gears[i].speedAtMaxRpm)
            currentGear = i;
    }
}

void CVehicleDrive::AutomaticShift(CVehicleEngine& driveEngine, float throttle, float speed)
{
    AutomaticShiftBy(driveEngine, throttle, speed, CPhysicsWorld::GetTimeStep());
}

void CVehicleDrive::AutomaticShiftBy(CVehicleEngine& driveEngine, float throttle, float speed, float timeStep)
{
    if (!automatic)
        return;
    const int32_t entryGear = currentGear;
    float low = static_cast<float>(shiftDownRpm);
    float high = static_cast<float>(shiftUpRpm);
    float reaction = reactionTime;
    // These choices need the throttle's original sign, so they come before the flip for reverse.
    // Leaving neutral has its own rpm and a quarter of the reaction time: 1 second becomes 0.25.
    // First gear and reverse get their own limits once the throttle no longer drives their way.
    if (currentGear == kNeutral && throttle != 0.0f)
    {
        high = static_cast<float>(static_cast<int32_t>(fromNeutralRpm));
        reaction = reactionTime * 0.25f;
    }
    else if (currentGear == 1 && throttle <= 0.0f)
    {
        low = forwardToNeutralRpm;
    }
    else if (IsReverse() && throttle >= 0.0f)
    {
        low = backwardToNeutralRpm;
    }
    // In reverse, pressing backward drives the vehicle on.
    if (IsReverse())
        throttle = -throttle;

    const float engineRpm = static_cast<float>(driveEngine.rpm);
    // A timer grows only while its condition holds; one failing step sets it back to 0. With a
    // reaction time of 0.25 and steps of 0.125 the shift comes on the third step, as the
    // comparison is strict.
    downshiftTimer = (throttle <= 0.0f && engineRpm <= low) ? downshiftTimer + timeStep : 0.0f;
    upshiftTimer = (throttle >= 0.0f && engineRpm >= high) ? upshiftTimer + timeStep : 0.0f;

    if (downshiftTimer > reaction)
    {
        if (IsReverse())
            currentGear = kNeutral;
        else if (currentGear == kNeutral)
        {
            // Leaving neutral for reverse needs the throttle pressed backward; at 0 the gear stays
            // neutral.
            if (throttle < 0.0f)
                currentGear = ReverseGear();
        }
        else
            --currentGear;
    }
    // The range test keeps reverse and the top gear from counting up.
    if (upshiftTimer > reaction && currentGear >= kNeutral && currentGear < gearCount)
        ++currentGear;

    // Speed acts without waiting for a timer, and on the gear just chosen above. Neutral's limit
    // of -12345 keeps ordinary speeds from triggering it there.
    if (!IsReverse() && speed <= gears[currentGear].downshiftSpeed)
    {
        if (currentGear == kNeutral)
            currentGear = ReverseGear();
        else
            --currentGear;
    }
    // A new gear has to wait the full reaction time again. The comparison is with the gear at
    // entry, so a shift undone within the step leaves the timers running.
    if (currentGear != entryGear)
    {
        downshiftTimer = 0.0f;
        upshiftTimer = 0.0f;
    }
}

int32_t CVehicleDrive::GetGearSymbol() const
{
    if (IsReverse())
        return 'R';
    if (currentGear == kNeutral)
        return 'N';
    // One digit is enough for at most four forward gears: gear 3 gives '3'.
    return '0' + currentGear;
}

void CVehicleDrive::SerializeGearbox()
{
    uint8_t gearBytes[4];
    PutLeI32(gearBytes, currentGear);
    if (SerializeFixedChunk(gChunkSaver, "GBno", gearBytes, 4, kVehicleDriveOwner) &&
        gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
    {
        const int32_t saved = GetLeI32(gearBytes);
        // The upper limit follows this vehicle's gear count: three forward gears accept 0 to 4.
        if (saved >= kNeutral && saved <= ReverseGear())
            currentGear = saved;
        else
            ConsolePrint(COLOR_RED, "Error - %s: saved gear %d is outside 0..%d; gear kept\n",
                         kVehicleDriveOwner, saved, ReverseGear());
    }

    // Handled even when the gear chunk failed or was refused.
    uint8_t automaticByte = automatic ? 1 : 0;
    if (SerializeFixedChunk(gChunkSaver, "GBau", &automaticByte, 1, kVehicleDriveOwner) &&
        gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
    {
        if (automaticByte <= 1)
            automatic = automaticByte != 0;
        else
            ConsolePrint(COLOR_RED, "Error - %s: saved automatic flag %d is not 0 or 1; flag kept\n",
                         kVehicleDriveOwner, automaticByte);
    }
}

void CVehicleDrive::Serialize()
{
    SerializeGearbox();
    engine.Serialize();
}
