// The roll: set up on the first frame (direction from the caller or the held keys), one
// directional roll animation with the inventory blocked, the body turned back towards the
// start heading over the animation's end, then back to run, walk or sneak.
#include "movement/MovementKinds.h"

#include "mesh/BaseCharacterTemplate.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/Camera.h"
#include "scene/ManagerBindings.h"
#include "scene/PhysicsDoll.h"
#include "scene/PlayerCameraHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>

namespace rollcontroller
{
// Roll animation kinds by direction kind 0..8.
constexpr int32_t kRollKinds[9] = {83, 83, 84, 85, 86, 88, 87, 90, 89};
// The heading correction ends this long before the animation when it has no "!CORRECT".
constexpr float kCorrectLead = 0.1f;

// The 72 bytes of "mvM1".
template <typename Io, typename Roll> void VisitRollRecord(const Io& io, Roll& r)
{
    // Single bytes are followed by gaps up to the next multiple of four: 2 to 3, 21 to 23 and 65
    // to 67 are not visited. The last int fills 68 to 71, which gives the 72 bytes.
    io.Byte(0, r.rollReserved0);
    io.Byte(1, r.hasExplicitDirection);
    io.Vector(4, r.explicitDirection);
    io.Float(16, r.startHeading);
    io.Byte(20, r.started);
    io.Vector(24, r.rollDirection);
    io.Float(36, r.speedMagnitude);
    io.Time(40, r.stopEventTime);
    io.Time(48, r.startEventTime);
    io.Time(56, r.correctEventTime);
    io.Byte(64, r.pending);
    io.Int(68, r.inputFlags);
}

float CameraHeading()
{
    // Without a camera the heading counts as 0 degrees.
    return gCurrentCamera != nullptr ? gCurrentCamera->camRotation.y : 0.0f;
}
} // namespace rollcontroller

CRollController::CRollController(CBaseCharacterObject* owner) : CMovementController(owner, MM_ROLL, "roll")
{
    locksOnEnter = 1;
    kindMarker = 1;
    fasterId = 0;
    slowerId = 0;
    CRollController::Reset();
}

void CRollController::Reset()
{
    CMovementController::Reset();
    // pending at 1 together with started at 0 arms the set-up block of HandleInput, so each reset
    // prepares a new roll.
    pending = 1;
    canLeave = 1;
    phase = 0;
    hasExplicitDirection = 0;
    explicitDirection = CVector3(0.0f, 0.0f, 0.0f);
    startHeading = 0.0f;
    started = 0;
    rollDirection = CVector3(0.0f, 0.0f, 0.0f);
    stopEventTime = CGameTime::ZERO;
    startEventTime = CGameTime::ZERO;
    correctEventTime = CGameTime::ZERO;
    inputFlags = 0;
}

// Call this after Reset, which clears the direction, and before the first HandleInput, which reads
// it once. The vector is used as a world direction, without the turn applied to held keys.
void CRollController::SetRollDirection(const CVector3& direction)
{
    explicitDirection = direction;
    hasExplicitDirection = 1;
}

bool CRollController::IsActivationBlocked()
{
    return playercamera::IsFirstPersonCamera();
}

// Kinds 7 and 8 share the speed of kind 2. Kind 0, an unknown kind or a missing template gives 0.
float CRollController::GetMoveSpeed()
{
    const CBaseCharacterTemplate* characterTemplate = owner ? owner->GetCharacterTemplate() : nullptr;
    if (characterTemplate == nullptr)
        return 0.0f;
    switch (directionKind)
    {
    case 1:
        return characterTemplate->Roll_F_speed;
    case 3:
    case 4:
        return characterTemplate->Roll_LR_speed;
    case 5:
    case 6:
        return characterTemplate->Roll_FLR_speed;
    case 2:
    case 7:
    case 8:
        return characterTemplate->Roll_B_speed;
    default:
        return 0.0f;
    }
}

float CRollController::UpdateAnimation()
{
    // A kind outside 0 to 8 uses entry 0, the same animation as kind 1. The table is not in rising
    // order: kind 5 plays 88 and kind 6 plays 87.
    const int32_t direction = directionKind >= 0 && directionKind <= 8 ? directionKind : 0;
    animationId = rollcontroller::kRollKinds[direction];
    return specialmovement::PlayKind(owner, CBaseCharacterObject::kLowerBodyMask, animationId, 0);
}

// Set-up, animation start and finish are separate steps that can follow one another within a
// single call. After each call that may switch controllers, the watch is tested before members are
// used again.
bool CRollController::HandleInput(int32_t flags)
{
    using specialmovement::Now;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;

    if (started == 0 && pending != 0)
    {
        BlockInventory(true);
        if (!watch.Intact())
            return true;
        // Flags passed in win; zero falls back to the last input flags.
        inputFlags = flags != 0 ? flags : GetLastInputFlags();
        CVector3 direction = explicitDirection;
        if (hasExplicitDirection == 0)
        {
            // The keys held now, turned from the character's frame into the world.
            const int32_t held = character->MovementInputFlags;
            // Later tests overwrite earlier ones: back beats forward and right beats left when
            // both are held. Two axes together give (1, 0, 1), which is not scaled to length 1.
            CVector3 local(0.0f, 0.0f, 0.0f);
            if (held & MOVEMENT_INPUT_FORWARD)
                local.z = 1.0f;
            if (held & MOVEMENT_INPUT_BACK)
                local.z = -1.0f;
            if (held & MOVEMENT_INPUT_LEFT)
                local.x = 1.0f;
            if (held & MOVEMENT_INPUT_RIGHT)
                local.x = -1.0f;
            // A turn about the vertical axis. At a yaw of 90 degrees, forward (0, 0, 1) becomes
            // (1, 0, 0).
            const float a = specialmovement::OwnerYaw(character) * kDegreesToRadians;
            direction = CVector3(local.x * std::cos(a) + local.z * std::sin(a), local.y,
                                 -local.x * std::sin(a) + local.z * std::cos(a));
        }
        // No keys, or an explicit zero vector, gives world -z, whatever way the character faces.
        if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f)
            direction = CVector3(0.0f, 0.0f, -1.0f);
        rollDirection = direction;
        speedMagnitude = std::fabs(character->LowerBodyAnimSpeed);
        // Set before the script runs, so a nested call made from there would not repeat the
        // set-up.
        started = 1;
        gLua.PlayWithNumber(character, "OnStartRoll", static_cast<float>(inputFlags));
        if (!watch.Intact())
            return true;
    }

    // Gets the flags stored at set-up, not this call's argument, so keys pressed during the roll
    // do not enter here.
    UpdateDirection(inputFlags);

    if (phase == 0 && pending != 0)
    {
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        // The two end steps below require pending to be 0, so they cannot run before this point.
        pending = 0;
        if (started != 0)
        {
            // Stays 0 during the roll until Reset sets it to 1 again.
            canLeave = 0;
            const float length = UpdateAnimation();
            // Read again because the roll animation has now been started; this replaces the value
            // from set-up.
            speedMagnitude = std::fabs(character->LowerBodyAnimSpeed);
            const CGameTime now = Now();
            phaseStart = now;
            phaseEnd = now + length;
            // A missing "!STOP" counts as the end of the animation. "!START" has no such fallback,
            // so a time of 0 means the roll's first moment.
            float stop = GetAnimationEventTime("!STOP", animationId);
            if (stop < 1e-6f)
                stop = length;
            const float start = GetAnimationEventTime("!START", animationId);
            float correct = GetAnimationEventTime("!CORRECT", animationId);
            if (correct < 1e-6f)
                correct = length - rollcontroller::kCorrectLead;
            // Keeps at least 0.1 seconds between the correction and the end, the span Move divides
            // by. With a length of 1.0, no event or one at 0.95 gives 0.9, while one at 0.5 stays.
            correct = std::min(correct, length - rollcontroller::kCorrectLead);
            correctEventTime = phaseStart + correct;
            startHeading = specialmovement::OwnerYaw(character);
            stopEventTime = phaseStart + stop;
            startEventTime = phaseStart + start;
            phase = 1;
            character->CallOnPlayerAction("Roll");
            if (!watch.Intact())
                return true;
        }
    }

    // Phase 2 is handled just below in the same call, so the finish does not wait another frame.
    if (phase == 1 && pending == 0 && Now() >= phaseEnd)
        phase = 2;

    if (phase == 2 && pending == 0)
    {
        BlockInventory(false);
        if (!watch.Intact())
            return true;
        // A previous kind that is not a basic movement is not resumed; sneak takes its place.
        ChangeMovementController(IsBasicMovementId(previousId) ? previousId : MM_SNEAK, true);
        if (!watch.Intact())
            return true;
        // Reached only if the watch still holds after the change. It clears the finished roll, so
        // phase 2 is not handled again.
        Reset();
    }
    return true;
}

void CRollController::Move(const CVector3& desired)
{
    (void)desired;
    if (owner == nullptr)
        return;
    CPhysicsDoll* body = owner->physicsDoll;
    const CGameTime now = specialmovement::Now();
    const double span = phaseEnd.TimeDifference(correctEventTime);
    // Before a roll both times are zero, so the span is 0 and the division below is skipped.
    if (now > correctEventTime && span > 1e-6)
    {
        const float t =
            std::clamp(static_cast<float>(now.TimeDifference(correctEventTime) / span), 0.0f, 1.0f);
        // Eases in and out: t of 0, 0.5 and 1 gives 0, 0.5 and 1, but t of 0.25 gives only about
        // 0.15.
        const float s = (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
        const float heading = interpolateRotation(rollcontroller::CameraHeading(), startHeading, s);
        if (body != nullptr)
            body->SetRotation(CVector3(0.0f, heading, 0.0f), true);
    }
    if (body != nullptr)
        body->SetRotation(CVector3(0.0f, specialmovement::OwnerYaw(owner), 0.0f), true);
}

void CRollController::StopMovement()
{
    CMovementController::StopMovement();
    // Takes the character from the shared physics state, not from this controller's owner, and
    // checks it separately.
    CBaseCharacterObject* player = gMovementPhysicsState.owner;
    if (player == nullptr || player->physicsDoll == nullptr)
        return;
    const CBaseCharacterTemplate* characterTemplate = player->GetCharacterTemplate();
    const float push = characterTemplate != nullptr ? characterTemplate->Roll_Distance_To_Object : 0.0f;
    // The force points straight down. Without a template it is zero, but the call is still made.
    player->physicsDoll->AddForce(CVector3(0.0f, -push, 0.0f));
}

void CRollController::Serialize()
{
    // The base part comes before "mvM1"; loading must follow the same order as saving.
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>("mvM1", *this,
                               [](const auto& io, auto& roll) { rollcontroller::VisitRollRecord(io, roll); });
}
