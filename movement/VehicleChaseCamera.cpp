// The player's chase camera: the global points, the damped springs that move them, the
// obstacle probes, the field-of-view effect, and the vehicle's camera operations (seeding,
// reset, the per-step update with its tipped-over lift and the camera spring blend).
#include "movement/VehicleChaseCamera.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "files/GlobalFeel.h"
#include "mesh/VehicleTemplate.h"
#include "movement/VehicleObject.h"
#include "scene/LOSData.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

// Keeps one shared camera state that trails the player's vehicle. StartPlayerCamera or ResetCamera
// seeds it, then UpdatePlayerCamera advances it step by step: it picks vehicle-space points, lets
// the field-of-view effect and the tipped-over lift shift them, carries them to world space, pulls
// the position in front of obstacles and moves the current points by damped springs. The
// GetChaseCamera getters only read the result. Script events are raised in the middle of the step,
// and a false answer ends it before the points move. The field-of-view effect runs on the global
// game timer, the camera spring on the physics step time.
CVehicleChaseCamera gVehicleChaseCamera;

namespace
{
// Near-zero limit for distances, the field-of-view range and the yaw limit; it keeps divisions by
// a length or range away from 0.
constexpr float kChaseCameraEpsilon = 1e-6f;
// The field of view's own spring.
constexpr float kFovEffectSpringConst = 7.0f;
// A rest length above 0 means the field of view settles this far from its target: with a target of
// 70, climbing from 60, it approaches 69.5.
constexpr float kFovEffectSpringLength = 0.5f;
constexpr float kFovEffectDamping = 1.0f;
// Below this world y of its up axis a vehicle lies tipped over.
constexpr float kVehicleTippedUpY = 0.5f;
// Settings of the Globals group while none is loaded.
constexpr float kDefaultVehicleFallenMaxTime = 5.0f;
constexpr float kDefaultVehicleFallenMaxUpHeight = 5.0f;

CVector3 TemplatePoint(const float (&v)[4])
{
    return CVector3(v[0], v[1], v[2]);
}

// A point (a row vector) carried by a matrix with its translation in the fourth row.
CVector3 CarryByMatrix(const CVector3& point, const Matrix& m)
{
    // The translation row is added in full, so this suits points; a direction would be shifted by
    // the vehicle's position.
    return CVector3(point.x * m.m[0][0] + point.y * m.m[1][0] + point.z * m.m[2][0] + m.m[3][0],
                    point.x * m.m[0][1] + point.y * m.m[1][1] + point.z * m.m[2][1] + m.m[3][1],
                    point.x * m.m[0][2] + point.y * m.m[1][2] + point.z * m.m[2][2] + m.m[3][2]);
}

float BlendSpringValue(float a, float b, float t)
{
    return a + (b - a) * t;
}

// The offset turned about the world y axis by `radians`.
CVector3 TurnAboutWorldY(const CVector3& v, float radians)
{
    // Height and distance from the axis are kept: (0, 2, 10) turned by 90 degrees gives (10, 2,
    // 0).
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return CVector3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

double ChaseSecondsSince(const CGameTime& start, const CGameTime& now)
{
    return now.TimeDifference(start);
}
} // namespace

// The desired entries matter for the first step: UpdatePlayerCamera copies kDesired into
// kPreviousDesired, and an old value there would feed a false jump into the damping. The
// tipped-over timer and flag are not touched; ResetCamera clears them itself.
void CVehicleChaseCamera::Seed(const CVector3& newPosition, const CVector3& newTarget)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        target[i] = newTarget;
        position[i] = newPosition;
    }
    yaw = 0.0f;
    previousYaw = 0.0f;
}

CVector3 DampedSpringStep(const CVector3& current, const CVector3& desired, const CVector3& previousDesired,
                          float step, float springConst, float damping, float springLength)
{
    const CVector3 d = current - desired;
    const float length = std::sqrt(d.dot(d));
    if (length <= kChaseCameraEpsilon)
        return current + d;
    const CVector3 n = d * (1.0f / length);
    // The damping term projects the desired point's last move onto that line. When the desired
    // point runs away from the current one, the term is positive for a positive damping and
    // weakens the pull.
    const float s =
        n.dot((previousDesired - desired) * step) * damping + (springLength - length) * springConst;
    return current + n * (step * s);
}

float DampedSpringStep1D(float current, float desired, float previousDesired, float step, float springConst,
                         float damping, float springLength)
{
    const float d = current - desired;
    const float length = std::fabs(d);
    if (length <= kChaseCameraEpsilon)
        return current + d;
    // The sign takes the place of the unit vector; the rest matches DampedSpringStep.
    const float n = d > 0.0f ? 1.0f : -1.0f;
    const float s =
        n * (step * (previousDesired - desired)) * damping + (springLength - length) * springConst;
    return current + step * s * n;
}

void ProbeCameraObstacles(const CVector3& target, CVector3& position, CVehicleObject* vehicle)
{
    const CVector3 offset = position - target;
    const float offsetSquared = offset.dot(offset);
    // With camera and target in one place there is no line to probe, and the scaling at the end
    // would divide by 0.
    if (offsetSquared <= kChaseCameraEpsilon * kChaseCameraEpsilon)
        return;
    float best = offsetSquared;
    bool found = false;
    CVector3 bestNormal(0.0f, 0.0f, 0.0f);
    for (int32_t i = -2; i <= 2; ++i)
    {
        // The middle probe counts in full, those 5 degrees off by 2/3 and those 10 degrees off by
        // 1/3. With the camera 9 units away and a hit 3 units from the target, an outer probe
        // yields 9 - 6 / 3 = 7, the middle one 3.
        const float weight = static_cast<float>(3 - std::abs(i)) / 3.0f;
        const CVector3 end =
            target + TurnAboutWorldY(offset, static_cast<float>(i) * 5.0f * kDegreesToRadians);
        LOSData hit;
        gPhysicsWorld.TestLOS(hit, target, end, 0, vehicle, nullptr);
        if (hit.Type == 0)
            continue;
        const CVector3 point = end + (hit.Point - end) * weight;
        const CVector3 fromTarget = point - target;
        const float squared = fromTarget.dot(fromTarget);
        if (squared < best)
        {
            best = squared;
            bestNormal = hit.Normal;
            found = true;
        }
    }
    // The camera stays on its own line to the target whichever probe won, at three quarters of the
    // winning distance, and is then set 2 units along the surface normal. A best distance of 3
    // puts it 2.25 units out plus that push.
    if (found && best < offsetSquared)
        position = target + offset * (0.75f * std::sqrt(best) / std::sqrt(offsetSquared)) + bestNormal * 2.0f;
}

// --- Field-of-view effect ------------------------------------------------------------------

CVehicleFovEffect::CVehicleFovEffect(CVehicleObject* owner, const CVehicleTemplate* ownerTemplate)
    : vehicle(owner), vehicleTemplate(ownerTemplate)
{
    Reset();
}

void CVehicleFovEffect::Reset()
{
    // Without a template the values fall to 0, and Update does nothing until UpdatePlayerCamera
    // hands one over.
    const float baseFov = vehicleTemplate ? vehicleTemplate->Camera_Fov : 0.0f;
    on = false;
    power = 0.0f;
    startTime = gGlobalTimer.GetGameTime();
    lastTime = startTime;
    previousTargetFov = baseFov;
    targetFov = baseFov;
    currentFov = baseFov;
    positionDelta = CVector3(0.0f, 0.0f, 0.0f);
    fovRange = vehicleTemplate ? vehicleTemplate->Camera_FovEffect - vehicleTemplate->Camera_Fov : 0.0f;
}

void CVehicleFovEffect::Update()
{
    const CVehicleTemplate* t = vehicleTemplate;
    if (t == nullptr)
        return;
    const CGameTime now = gGlobalTimer.GetGameTime();
    // The time step comes from the game timer, not from UpdatePlayerCamera's step, so lastTime has
    // to advance with each measurement.
    const float dt = static_cast<float>(ChaseSecondsSince(lastTime, now));
    lastTime = now;
    const float elapsed = static_cast<float>(ChaseSecondsSince(startTime, now));

    // A zero attack or release time switches at once.
    const auto fraction = [elapsed](float duration)
    { return duration > 0.0f ? std::min(elapsed / duration, 1.0f) : 1.0f; };
    // A blend of 0 means Camera_Fov, 1 means Camera_FovEffect. Half a second into a 2 second
    // attack gives 0.25; half a second into a 2 second release gives 0.75.
    const float blend =
        on ? fraction(t->Camera_FovEffect_AttackTime) : 1.0f - fraction(t->Camera_FovEffect_ReleaseTime);
    // Saved before targetFov changes, since the spring's damping needs the move between the two.
    previousTargetFov = targetFov;
    targetFov = (1.0f - blend) * t->Camera_Fov + blend * t->Camera_FovEffect;
    currentFov = DampedSpringStep1D(currentFov, targetFov, previousTargetFov, dt, kFovEffectSpringConst,
                                    kFovEffectDamping, kFovEffectSpringLength);
    fovRange = t->Camera_FovEffect - t->Camera_Fov;
    // Dividing by the signed range also suits an effect that narrows the view. From 60 to 70, a
    // currentFov of 65 gives 0.5. The clamp covers a spring that strays outside the range.
    power = std::fabs(fovRange) <= kChaseCameraEpsilon
                ? 1.0f
                : std::clamp((currentFov - t->Camera_Fov) / fovRange, 0.0f, 1.0f);
    positionDelta = TemplatePoint(t->Camera_FovEffect_PosDelta) * power;
}

bool CVehicleFovEffect::Stop()
{
    on = false;
    startTime = gGlobalTimer.GetGameTime();
    // The event comes last because its handler may end the vehicle and this effect with it; no
    // member is read afterwards.
    return vehicle == nullptr || vehicle->RaiseVehicleEvent("OnVehicleFovEffectStop");
}

// --- The vehicle's camera operations -----------------------------------------------------

void CVehicleObject::StartPlayerCamera(const CVector3& position, const CVector3& target)
{
    // The camera state is global, so a vehicle not driven by the player must not overwrite it.
    if (controllerKind != VEHICLE_CONTROLLER_PLAYER)
        return;
    gVehicleChaseCamera.Seed(position, target);
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    // The effect object exists only for a Camera_FovEffect above 0. An existing one is reused, so
    // a restart from one of its own events does not destroy it while the effect stays wanted.
    if (vehicleTemplate != nullptr && vehicleTemplate->Camera_FovEffect > kChaseCameraEpsilon)
    {
        if (fovEffect)
        {
            fovEffect->vehicleTemplate = vehicleTemplate;
            fovEffect->Reset();
        }
        else
            fovEffect = std::make_unique<CVehicleFovEffect>(this, vehicleTemplate);
    }
    else
        fovEffect.reset();
}

void CVehicleObject::ResetCamera()
{
    if (controllerKind != VEHICLE_CONTROLLER_PLAYER)
        return;
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    CVector3 position(0.0f, 0.0f, 0.0f);
    CVector3 target(0.0f, 0.0f, 0.0f);
    if (vehicleTemplate != nullptr)
    {
        position = TemplatePoint(vehicleTemplate->View0_position);
        target = TemplatePoint(vehicleTemplate->View0_target);
    }
    // Uses view 0 whatever cameraView holds, and jumps there without spring travel. Without a
    // template both points land on the vehicle's origin. A cameraSpring record stays, so its blend
    // or freeze goes on.
    gVehicleChaseCamera.Seed(CarryByMatrix(position, renderMatrix), CarryByMatrix(target, renderMatrix));
    gVehicleChaseCamera.tippedTimer = 0.0f;
    gVehicleChaseCamera.deadTimeRaised = false;
    cameraYaw = 0.0f;
    if (fovEffect)
        fovEffect->Reset();
}

CVector3 CVehicleObject::GetChaseCameraTarget() const
{
    // The state is shared: this answers for whichever vehicle last wrote the camera.
    return gVehicleChaseCamera.target[CVehicleChaseCamera::kCurrent];
}

CVector3 CVehicleObject::GetChaseCameraPosition() const
{
    return gVehicleChaseCamera.position[CVehicleChaseCamera::kCurrent];
}

float CVehicleObject::GetChaseCameraFov() const
{
    if (fovEffect)
        return fovEffect->currentFov;
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    return vehicleTemplate ? vehicleTemplate->Camera_Fov : 0.0f;
}

void CVehicleObject::EnableCameraSpringEffect(float springConst, float damping, float springLength,
                                              float duration)
{
    if (!cameraSpring)
    {
        cameraSpring = std::make_unique<CVehicleCameraSpring>();
        cameraSpring->startTime = gGlobalTimer.GetGameTime();
    }
    cameraSpring->springConst = springConst;
    cameraSpring->damping = damping;
    cameraSpring->springLength = springLength;
    cameraSpring->duration = duration;
    // UpdatePlayerCamera measures against the same physics clock, so the start has to come from
    // it. A repeated call restarts the blend and, with a positive duration, releases a frozen
    // camera.
    cameraSpring->startTime = gPhysicsWorld.GetLastStepTime();
}

void CVehicleObject::UpdatePlayerCamera(float step)
{
    const CVehicleTemplate* t = GetVehicleTemplate();
    if (t == nullptr)
        return;
    CVehicleChaseCamera& camera = gVehicleChaseCamera;

    CVector3 localTarget(0.0f, 0.0f, 0.0f);
    CVector3 localPosition(0.0f, 0.0f, 0.0f);
    // In other views both points stay at the vehicle's origin.
    if (cameraView == 0)
    {
        localTarget = TemplatePoint(t->View0_target);
        localPosition = TemplatePoint(t->View0_position);
    }

    // The camera spring's blend; once its duration has passed the camera stops following.
    bool frozen = false;
    float springBlend = 0.0f;
    if (cameraSpring)
    {
        const float elapsed =
            static_cast<float>(ChaseSecondsSince(cameraSpring->startTime, gPhysicsWorld.GetLastStepTime()));
        // A duration of 4 gives a blend of 0.25 after 1 second and freezes the camera at 4. A
        // duration of 0 freezes at once with the full blend.
        frozen = !(elapsed < cameraSpring->duration);
        springBlend = cameraSpring->duration > 0.0f ? std::min(elapsed / cameraSpring->duration, 1.0f) : 1.0f;
    }

    if (fovEffect)
        fovEffect->vehicleTemplate = t;
    if (!frozen && fovEffect)
    {
        // The effect turns on as this value rises, so a high velocityFactor means no effect. With
        // a factor of 0.25 and a threshold of 0.5, 0.75 turns it on; a value equal to the
        // threshold changes nothing.
        const float slowness = 1.0f - velocityFactor;
        if (!fovEffect->on && slowness > t->Camera_FovEffect_VelFactor)
        {
            fovEffect->on = true;
            // Set before the event, because a false answer ends the step without touching the
            // vehicle again.
            fovEffect->startTime = gGlobalTimer.GetGameTime();
            if (!RaiseVehicleEvent("OnVehicleFovEffectStart"))
                return;
        }
        else if (fovEffect->on && slowness < t->Camera_FovEffect_VelFactor)
        {
            if (!fovEffect->Stop())
                return;
        }
        // A handler may have restarted the camera without the effect.
        if (fovEffect)
        {
            fovEffect->Update();
            // Added in vehicle space, so the shift turns with the vehicle.
            localPosition = localPosition + fovEffect->positionDelta;
        }
    }

    // Tipped over: the camera is lifted and, after Vehicle_fallen_max_time, the scripts told once.
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    // For an up axis of unit length m[1][1] is the cosine of the tilt, so the limit is passed at
    // 60 degrees. This branch also runs while the camera is frozen.
    if (renderMatrix.m[1][1] < kVehicleTippedUpY)
    {
        const float maxUp =
            globals ? globals->Vehicle_fallen_max_up_height : kDefaultVehicleFallenMaxUpHeight;
        const float maxTime = globals ? globals->Vehicle_fallen_max_time : kDefaultVehicleFallenMaxTime;
        const float vehicleY = renderMatrix.m[3][1];
        CVector3 world = CarryByMatrix(localPosition, renderMatrix);
        // With a limit of 5, rise starts at 1 / 5 = 0.2 and reaches 1 after 4 seconds tipped over.
        // A limit of 0 or less skips the ramp.
        const float rise = maxUp > 0.0f ? std::min(camera.tippedTimer + 1.0f, maxUp) / maxUp : 1.0f;
        const float lifted = vehicleY + (localPosition.y + vehicleY) * rise;
        world.y = std::max(world.y, lifted);
        // Back to vehicle space, because the common path below applies renderMatrix again. The two
        // matrices must be inverses of each other for the lift to survive the round trip.
        localPosition = CarryByMatrix(world, inverseRenderMatrix);
        camera.tippedTimer += step;
        if (camera.tippedTimer > maxTime && !camera.deadTimeRaised)
        {
            // Set ahead of the event so that one fall raises it once; coming upright rearms it.
            camera.deadTimeRaised = true;
            if (!RaiseVehicleEvent("DeadTimeCallback"))
                return;
        }
    }
    else
    {
        camera.tippedTimer = 0.0f;
        camera.deadTimeRaised = false;
    }

    // A frozen camera desires the place it already has, which leaves the springs nothing to pull.
    // The obstacle probes still run and can move the desired position inward.
    CVector3 desiredTarget = camera.target[CVehicleChaseCamera::kCurrent];
    CVector3 desiredPosition = camera.position[CVehicleChaseCamera::kCurrent];
    if (!frozen)
    {
        desiredTarget = CarryByMatrix(localTarget, renderMatrix);
        desiredPosition = CarryByMatrix(localPosition, renderMatrix);
    }
    ProbeCameraObstacles(desiredTarget, desiredPosition, this);

    // The older entry is filled first; the other order would make both equal and remove the
    // damping.
    camera.target[CVehicleChaseCamera::kPreviousDesired] = camera.target[CVehicleChaseCamera::kDesired];
    camera.target[CVehicleChaseCamera::kDesired] = desiredTarget;
    camera.position[CVehicleChaseCamera::kPreviousDesired] = camera.position[CVehicleChaseCamera::kDesired];
    camera.position[CVehicleChaseCamera::kDesired] = desiredPosition;

    // The position spring stiffens with speed; a camera spring record blends both springs
    // toward its own constants.
    float positionConst =
        BlendSpringValue(t->CameraSpeed_Pos_Spring_Const, t->Camera_Pos_Spring_Const, velocityFactor);
    // A velocityFactor of 1 selects the Camera_ value, 0 the CameraSpeed_ one: with 8 for speed, 4
    // for plain and a factor of 0.25 the result is 7.
    float positionDamping =
        BlendSpringValue(t->CameraSpeed_Pos_Damping_Const, t->Camera_Pos_Damping_Const, velocityFactor);
    float positionLength =
        BlendSpringValue(t->CameraSpeed_Pos_Spring_Length, t->Camera_Pos_Spring_Length, velocityFactor);
    float targetConst = t->Camera_Tgt_Spring_Const;
    float targetDamping = t->Camera_Tgt_Damping_Const;
    float targetLength = t->Camera_Tgt_Spring_Length;
    if (cameraSpring)
    {
        // Applied on top of the speed blend; at a blend of 1 both springs run on the record's
        // constants alone.
        positionConst = BlendSpringValue(positionConst, cameraSpring->springConst, springBlend);
        positionDamping = BlendSpringValue(positionDamping, cameraSpring->damping, springBlend);
        positionLength = BlendSpringValue(positionLength, cameraSpring->springLength, springBlend);
        targetConst = BlendSpringValue(targetConst, cameraSpring->springConst, springBlend);
        targetDamping = BlendSpringValue(targetDamping, cameraSpring->damping, springBlend);
        targetLength = BlendSpringValue(targetLength, cameraSpring->springLength, springBlend);
    }
    camera.target[CVehicleChaseCamera::kCurrent] = DampedSpringStep(
        camera.target[CVehicleChaseCamera::kCurrent], desiredTarget,
        camera.target[CVehicleChaseCamera::kPreviousDesired], step, targetConst, targetDamping, targetLength);
    camera.position[CVehicleChaseCamera::kCurrent] =
        DampedSpringStep(camera.position[CVehicleChaseCamera::kCurrent], desiredPosition,
                         camera.position[CVehicleChaseCamera::kPreviousDesired], step, positionConst,
                         positionDamping, positionLength);

    if (t->Max_camera_yaw > kChaseCameraEpsilon && physicsDoll != nullptr)
    {
        // The doll reports no angular velocity of its chassis, so the wanted yaw is 0.
        const float chassisTurn = 0.0f;
        const float wantedYaw = t->Max_camera_yaw * chassisTurn * (1.0f - velocityFactor);
        camera.yaw =
            DampedSpringStep1D(camera.yaw, wantedYaw, camera.previousYaw, step, t->Camera_yaw_Spring_Const,
                               t->Camera_yaw_Damping_Const, t->Camera_yaw_Spring_Length);
        // Holds the wanted yaw, not the reached one, because the spring expects the former desired
        // value.
        camera.previousYaw = wantedYaw;
        cameraYaw = camera.yaw;
    }
    else
        cameraYaw = 0.0f;
}
