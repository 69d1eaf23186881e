// CVehicleDrive: a vehicle's gearbox (neutral, up to four forward gears and reverse) with
// its automatic shifting, and CVehicleEngine, whose rpm follows a wanted rpm at a limited
// rate and whose torque comes from a three-point curve. Both take their numbers from the
// vehicle template when the drive is made.
#pragma once

#include <cstdint>
#include <memory>

class CVehicleTemplate;
class CVehicleDrive;

// One record of the gear table.
struct CVehicleGear
{
    float ratio = 1.0f;
    // Vehicle speeds at which the gear turns the engine at Max_RPM, at Min_RPM, and at the
    // automatic gearbox's rpm barrier (below it the gearbox shifts down).
    float speedAtMaxRpm = 12345.0f;
    float speedAtMinRpm = -12345.0f;
    float downshiftSpeed = -12345.0f;
};

class CVehicleEngine
{
public:
    struct TorquePoint
    {
        int32_t rpm = 0;
        float torque = 0.0f;
    };

    // The curve, rpm and inertia from the template; `drive` is the drive holding the engine.
    void Init(const CVehicleTemplate& vehicleTemplate, CVehicleDrive* drive);
    // Moves the rpm toward wantedRpm (clamped to the curve's range) by at most
    // rpmInertia x the physics step length (truncated), then recomputes the torque.
    void Step(int32_t wantedRpm);
    void StepBy(int32_t wantedRpm, float timeStep);
    // The torque of the curve's segment holding the current rpm.
    void UpdateTorque();
    // The engine's chunk "ERPM"; a read rpm is taken as the wanted rpm of one step.
    void Serialize();

    int32_t GetMinRPM() const { return torqueCurve[0].rpm; }
    int32_t GetMaxRPM() const { return torqueCurve[2].rpm; }

    // (Min_RPM, Min_RPM_torque), (RPM_with_max_torque, Max_torque), (Max_RPM, Max_RPM_torque).
    TorquePoint torqueCurve[3];
    int32_t rpm = 0;
    float torque = 0.0f;
    CVehicleDrive* driveLink = nullptr;
    int32_t lastRpmChange = 0;
    // The largest rpm change per second.
    int32_t rpmInertia = 0;
};

class CVehicleDrive
{
public:
    static constexpr int32_t kMaxForwardGears = 4;
    static constexpr int32_t kGearRecords = 6;
    static constexpr int32_t kNeutral = 0;

    // Whether the template describes a drive the table and the torque curve can hold:
    // Gears_number 1 to 4 and strictly increasing rpm points. A refused template is logged in
    // red, naming the template and the value.
    static bool IsUsableTemplate(const CVehicleTemplate& vehicleTemplate, const char* templateName);
    // A drive from the template, or null for a template IsUsableTemplate refuses.
    static std::unique_ptr<CVehicleDrive> Create(const CVehicleTemplate& vehicleTemplate,
                                                 const char* templateName);

    // Expects a template IsUsableTemplate accepts.
    explicit CVehicleDrive(const CVehicleTemplate& vehicleTemplate);
    CVehicleDrive(const CVehicleDrive&) = delete;
    CVehicleDrive& operator=(const CVehicleDrive&) = delete;

    // From reverse to neutral; otherwise one gear up below the top gear.
    void GearUp();
    // From neutral to reverse; from a forward gear one down; reverse stays.
    void GearDown();
    void SetGear(int32_t index);
    // Negative speed: reverse; otherwise the last of gears 1 .. N-1 whose speed band holds
    // the speed; no match keeps the gear.
    void PickGearForSpeed(float speed);
    // One step of the automatic gearbox (nothing while it is off). Throttle above 0 drives
    // forward, below 0 backward.
    void AutomaticShift(CVehicleEngine& driveEngine, float throttle, float speed);
    void AutomaticShiftBy(CVehicleEngine& driveEngine, float throttle, float speed, float timeStep);

    int32_t ReverseGear() const { return gearCount + 1; }
    bool IsReverse() const { return currentGear == ReverseGear(); }
    // 'R', 'N' or the gear's digit.
    int32_t GetGearSymbol() const;

    // "GBno", "GBau", then the engine's "ERPM".
    void Serialize();
    // "GBno" and "GBau" only.
    void SerializeGearbox();

    bool automatic = true;
    // 0 neutral, 1..gearCount forward, gearCount + 1 reverse.
    CVehicleGear gears[kGearRecords];
    int32_t currentGear = kNeutral;
    int32_t gearCount = 1;
    float downshiftTimer = 0.0f;
    float upshiftTimer = 0.0f;
    int32_t shiftDownRpm = 0;
    int32_t shiftUpRpm = 0;
    float reactionTime = 0.0f;
    float forwardToNeutralRpm = 0.0f;
    float backwardToNeutralRpm = 0.0f;
    float fromNeutralRpm = 0.0f;
    CVehicleEngine engine;
};
