// The AI controls of vehicles. While the AI drives a vehicle the vehicle owns one; the
// scripts choose its mode, destination, speed and turn rate, let it follow a path of flags
// and run its step through the vehicle. CVehicleAIControl's steps are empty; the car's
// no-physics step carries the car to its destination, and the helicopter's control keeps
// the rotor and flight settings of its own.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CFlagObject;
class CVehicleObject;

// Modes of an AI control (the script constants VEHICLE_AI_*).
constexpr int32_t VEHICLE_AI_MODE_NOP = 0;
constexpr int32_t VEHICLE_AI_MODE_FULL_PHYSICS = 1;
constexpr int32_t VEHICLE_AI_MODE_PARTIAL_PHYSICS = 2;
constexpr int32_t VEHICLE_AI_MODE_NO_PHYSICS = 3;

class CVehicleAIControl
{
public:
    explicit CVehicleAIControl(CVehicleObject* vehicle);
    // Scripts may still hold the control: their values are cleared, never left pointing here.
    virtual ~CVehicleAIControl();
    CVehicleAIControl(const CVehicleAIControl&) = delete;
    CVehicleAIControl& operator=(const CVehicleAIControl&) = delete;

    // "blk1" (reserved .. airParamsB, 72 bytes) and "AIMo" (the mode, applied as SetMode)
    // in the chunk file's direction; a chunk of another size is skipped (logged).
    virtual void Serialize();
    virtual void StepNoPhysics(float) {}
    virtual void StepPartialPhysics(float) {}
    virtual void StepFullPhysics(float) {}

    // The class the scripts see the control as.
    const char* GetClassName() const { return scriptClassName; }
    CVehicleObject* GetVehicle() const { return vehicle; }

    // Nothing when unchanged; entering mode 2 clears the partial-physics speed.
    void SetMode(int32_t newMode);
    int32_t GetMode() const { return mode; }
    // The partial-physics speed in mode 2, else the speed.
    float GetSpeed() const;
    float GetAIModeVehicleVelocity() const { return 0.0f; }
    void SetDestination(const CVector3& point) { destination = point; }
    void SetSpeed(float value) { speed = value; }
    void SetRotSpeed(float value) { rotSpeed = value; }
    void SetEngineMaxForce(float value) { engineMaxForce = value; }
    void SetMinDistanceToFlag(float value) { minDistanceToFlag = value; }
    void SetParams(const CVector3& point, float newSpeed, float newRotSpeed);
    void SetAirVehicleParams(const CVector3& a, const CVector3& b);
    // The flag to follow from now on: the next flag once this one is reached, passed or
    // farther than the next; between one and two minimum distances the destination slides
    // from the flag toward the next one. A flag without a next flag (or none) answers itself.
    CFlagObject* UpdateDestination(CFlagObject* flag);

    // ---- Saved as "blk1", in this order.
    int32_t reserved = 0;
    CVector3 destination{0.0f, 0.0f, 0.0f};
    int32_t reserved2[3] = {0, 0, 0};
    float speed = 0.0f;
    // Written by nothing but the clearing on entering mode 2; read by GetSpeed and the
    // wheel spin.
    float partialSpeed = 0.0f;
    float rotSpeed = 360.0f;
    float minDistanceToFlag = 50.0f;
    float engineMaxForce = 0.0f;
    CVector3 airParamsA{0.0f, 0.0f, 0.0f};
    CVector3 airParamsB{0.0f, 0.0f, 0.0f};
    // ---- end of "blk1".
    // Saved as "AIMo".
    int32_t mode = VEHICLE_AI_MODE_NOP;
    CVehicleObject* vehicle;

protected:
    CVehicleAIControl(CVehicleObject* owner, const char* className);

private:
    const char* scriptClassName;
};

// The car's control: mode 3 carries the car toward its destination at ten times its speed
// per second, facing it.
class CCarAIControl : public CVehicleAIControl
{
public:
    explicit CCarAIControl(CVehicleObject* owner) : CVehicleAIControl(owner, "CCarAIControl") {}
    void StepNoPhysics(float step) override;
};

// The quad's control: every step empty, like the base's; scripts see it as the base class.
class CQuadVehicleAIControl : public CVehicleAIControl
{
public:
    using CVehicleAIControl::CVehicleAIControl;
};

class CHelicopterAIControl : public CVehicleAIControl
{
public:
    explicit CHelicopterAIControl(CVehicleObject* owner);

    // The base chunks, then "hbl1" (reserved3 .. directional4, 128 bytes).
    void Serialize() override;

    // The second vector is not used.
    void ConfigureRotorsPos(const CVector3& position, const CVector3& unused);
    void SetVerticalControl(float first, float second, float third, float fourth);
    void SetHorizontalControl(float first, float second, float third);
    void SetDirectionalControl(float first, float second, float third, float fourth);
    void SetTargetDirPos(const CVector3& point) { targetDirPos = point; }
    // Degrees in, radians stored.
    void SetMaxRotorAngle(float x, float y, float z);
    // Clamped to 0..1.
    void SetSideVelDamping(float value);

    // ---- Saved as "hbl1", in this order.
    int32_t reserved3 = 0;
    // Set by no operation; the debug drawing reads it.
    CVector3 rotorForce{0.0f, 0.0f, 0.0f};
    CVector3 rotorPosition{0.0f, 0.0f, 0.0f};
    float maxRotorAngle[3];
    // Set by no operation; the debug drawing draws it along the vehicle's x axis.
    float lateralValue = 0.0f;
    float sideVelDamping = 0.0f;
    CVector3 targetDirPos{0.0f, 0.0f, 0.0f};
    int32_t reserved5[6] = {0, 0, 0, 0, 0, 0};
    float vertical3 = 0.0f;
    float vertical4 = 0.0f;
    float vertical1 = 0.0f;
    float vertical2 = 0.0f;
    float horizontal2 = 0.0f;
    float horizontal3 = 0.0f;
    float horizontal1 = 0.0f;
    float directional2 = 0.0f;
    float directional3 = 0.0f;
    float directional1 = 0.0f;
    float directional4 = 1.0f;
    // ---- end of "hbl1".
};
