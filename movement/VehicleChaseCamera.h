// The chase camera of the player's vehicle: one global state (only one vehicle is driven by
// the player at a time) whose target and position points follow points fixed to the vehicle
// through damped springs, the speed-driven field-of-view effect a vehicle owns, and the
// camera spring record with which scripts blend the springs for a while and then freeze
// the camera.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"

#include <cstdint>

class CVehicleObject;
class CVehicleTemplate;

struct CVehicleChaseCamera
{
    // Indices of the point triples.
    static constexpr int32_t kCurrent = 0;
    static constexpr int32_t kDesired = 1;
    static constexpr int32_t kPreviousDesired = 2;

    // Every point of a triple set alike; the yaw and its previous value 0.
    void Seed(const CVector3& position, const CVector3& target);

    CVector3 target[3] = {};
    CVector3 position[3] = {};
    float yaw = 0.0f;
    float previousYaw = 0.0f;
    // Seconds the vehicle has lain tipped over, and whether "DeadTimeCallback" was raised.
    float tippedTimer = 0.0f;
    bool deadTimeRaised = false;
};

extern CVehicleChaseCamera gVehicleChaseCamera;

// One step of a damped spring pulling `current` toward `desired`; `previousDesired` is where
// the desired point was a step before. Within 1e-6 of the desired point the point moves by
// the tiny difference instead of snapping onto it.
CVector3 DampedSpringStep(const CVector3& current, const CVector3& desired, const CVector3& previousDesired,
                          float step, float springConst, float damping, float springLength);
float DampedSpringStep1D(float current, float desired, float previousDesired, float step, float springConst,
                         float damping, float springLength);

// Moves `position` out of obstacles between it and `target`: five probes around the world y
// axis ask the physics world for hits; the nearest weighted hit pulls the position in.
void ProbeCameraObstacles(const CVector3& target, CVector3& position, CVehicleObject* vehicle);

// The field-of-view effect of a vehicle: the field of view widens toward Camera_FovEffect
// while the vehicle is fast and falls back when it slows.
class CVehicleFovEffect
{
public:
    CVehicleFovEffect(CVehicleObject* owner, const CVehicleTemplate* ownerTemplate);

    // Off, power 0, both times now and the three field-of-view values Camera_Fov.
    void Reset();
    // Blends the target field of view by the attack or release time, springs the current
    // one toward it and derives the power and the camera position's delta.
    void Update();
    // Off from now; raises "OnVehicleFovEffectStop" on the vehicle and answers whether the
    // vehicle outlived the handler.
    bool Stop();

    CVehicleObject* vehicle = nullptr;
    const CVehicleTemplate* vehicleTemplate = nullptr;
    CGameTime startTime;
    CGameTime lastTime;
    float previousTargetFov = 0.0f;
    float targetFov = 0.0f;
    float currentFov = 0.0f;
    CVector3 positionDelta = {};
    // Camera_FovEffect - Camera_Fov.
    float fovRange = 0.0f;
    bool on = false;
    // 0..1: how far the field of view has widened.
    float power = 0.0f;
};

// What EnableCameraSpringEffect stores: the constants the chase camera's springs blend
// toward, over `duration` seconds from `startTime` (the physics world's step time), after
// which the camera stops following.
struct CVehicleCameraSpring
{
    float springConst = 0.0f;
    float springLength = 0.0f;
    float damping = 0.0f;
    float duration = 1.0f;
    CGameTime startTime;
};
