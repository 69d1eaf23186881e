// The fence climb (id 23): the entry animation with the turn onto the fence, the slide to
// the entry point after an upward entry, climbing in eight directions with the joint that
// holds the body to the fence, the way out on top, over to the other side or down
// backwards, the jump off, and an object placed on the fence.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationMixer.h"
#include "movement/MovementRecord.h"
#include "movement/PhysicsJoint.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/LOSData.h"
#include "scene/ManagerBindings.h"
#include "script/LuaSystem.h"
#include "world/CollisionFilters.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
// Animation kinds of the climb.
constexpr int32_t kPlaceOnFenceKind = 202;
constexpr int32_t kFenceIdleKind = 203;
// 203..211: idle, then the eight directions in direction-kind order.
constexpr int32_t kFenceInDownKind = 212;
constexpr int32_t kFenceInUpKind = 213;
constexpr int32_t kFenceInJumpKind = 214;
constexpr int32_t kFenceOutDownKind = 215;
constexpr int32_t kFenceOutUpKind = 216;
constexpr int32_t kFenceChangeSideKind = 217;
// Play flags: 2 keeps a channel that already plays the kind; 1 more loops it.
constexpr uint32_t kFenceOnceFlags = 2;
constexpr uint32_t kFenceLoopFlags = 3;

// Turns a height in tiles into world units; half of it gives the vertical offset after an upward
// entry.
constexpr float kFenceUnitsPerTile = 5.0f;
// A component that moves by this much chooses the animation afresh.
constexpr float kFenceMoveVectorTolerance = 0.01f;
constexpr float kFenceBlendSeconds = 0.1f;
constexpr float kFenceUpSlideSeconds = 0.2f;
// The grace time of a blocked way down, and the step off backwards.
constexpr float kFenceBlockedGraceSeconds = 0.1f;
constexpr float kFenceStepOffDistance = 5.0f;
constexpr float kFenceStepOffDelay = 0.5f;
constexpr float kFenceStepOffSeconds = 0.3f;
constexpr float kFenceClimbOutForward = 2.5f;
constexpr float kFenceChangeSideExtra = 4.0f;
// Collision modes: the fence's own, standing one tile wide, and the fall.
constexpr int32_t kFenceCollisionMode = 4;
constexpr int32_t kFenceClimbCollisionMode = 32;
constexpr int32_t kFenceFallCollisionMode = 5;
// The world queries of the climb.
constexpr float kFenceProbeRaise = 2.5f;
constexpr float kFenceDownProbeBack = 5.0f;
constexpr float kFenceDownProbeDrop = 5.0f;
constexpr float kFenceDownProbeRadius = 2.5f;
constexpr float kFenceSideProbeNear = 5.0f;
constexpr float kFenceSideProbeFar = 10.0f;
constexpr float kFenceProbeRadius = 5.0f;
constexpr float kFenceProbeHeight = 20.0f;
constexpr int32_t kFenceSideProbeFlags = 640;
constexpr int32_t kFenceTopProbeFlags = 512;
constexpr float kFenceHeadroomBack = 5.0f;
constexpr float kFenceHeadroomRaise = 10.0f;
constexpr float kFenceHeadroomLength = 15.0f;
constexpr float kFenceTopProbeForward = 10.0f;
constexpr float kFenceMarkerProbeRaise = 10.0f;
constexpr float kFenceMarkerProbeLength = 20.0f;
constexpr int32_t kFenceLOSFlags = 25;
// Where the placed object is let go, in the character's space.
const CVector3 kFencePlaceOffset(-4.8f, 17.0f, 3.24f);
constexpr uint32_t kFenceAllTypes = 0xFFFFFFFFu;

// Script numbers and their defaults.
constexpr float kFenceDefaultUpDirectionZ = -3.0f;
constexpr float kFenceDefaultChangeSideHeight = 22.0f;
constexpr float kFenceDefaultSideLength = 1.2f;
constexpr float kFenceUpDirectionYBase = -4.0f;

// Compares exactly, because zero is a marker here: the code assigns literal zeros for "no
// movement" and "choose the animation afresh".
bool FenceIsZeroVector(const CVector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// One component off by 0.01 or more is enough. For a sideways move even a turn from 0 to 1 degree
// counts, as z changes by about 0.017.
bool FenceDiffersFrom(const CVector3& a, const CVector3& b)
{
    return std::fabs(a.x - b.x) >= kFenceMoveVectorTolerance ||
           std::fabs(a.y - b.y) >= kFenceMoveVectorTolerance ||
           std::fabs(a.z - b.z) >= kFenceMoveVectorTolerance;
}

// The fallback also covers a null object and a value that is infinite or not a number, so callers
// can put the result straight into positions.
float FenceScriptNumber(CBaseObject* object, const char* name, float fallback)
{
    float value = fallback;
    if (object == nullptr || !gLua.GetObjectNumber(object, name, value) || !std::isfinite(value))
        return fallback;
    return value;
}

// The template's height wins; the character's own collision height only stands in when there is no
// template.
float FenceStandingTiles(const CBaseCharacterObject* character)
{
    const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
    return characterTemplate != nullptr ? characterTemplate->Y_tiles : character->CollisionHeightTiles;
}

// These are the direction kinds whose entry in the kUp table of GetFenceMoveVector is -1: straight
// down and the two downward diagonals.
bool FenceIsClimbingDown(int32_t kind)
{
    return kind == 2 || kind == 7 || kind == 8;
}

// The counterpart with +1 in kUp: straight up and the two upward diagonals.
bool FenceIsClimbingUp(int32_t kind)
{
    return kind == 1 || kind == 5 || kind == 6;
}

void FenceFadeWeapon(CBaseCharacterObject* character, float target)
{
    if (CWeaponObject* weapon = character->GetCurrentWeapon())
        weapon->BlendObject(kFenceBlendSeconds, target, 0, kFenceAllTypes);
}
} // namespace

CFenceController::CFenceController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_FENCE, "fence")
{
}

// The controller owns the joint through a raw pointer, so it must go with it.
CFenceController::~CFenceController()
{
    DeleteJoint();
}

// Both angles are in degrees. Call this after Reset, which zeroes them. The end heading outlives
// the turn: it also gives the joint its axis, and ChangeSide adds half a turn to it.
void CFenceController::SetTurnAngles(float start, float end)
{
    startHeading = start;
    endHeading = end;
}

// Mode 0 is climbing, 1 the way out on top and 2 the change of side. Only mode 1 starts the camera
// script here; the change of side has its own, played with the animation length.
void CFenceController::SetOutMode(int32_t mode)
{
    outMode = mode;
    if (mode == 1 && owner != nullptr)
        gLua.Play(owner, "FenceOutNormalCamera");
}

float CFenceController::GetMoveSpeed()
{
    return directionKind >= 1 && directionKind <= 8 ? 1.0f : 0.0f;
}

// Phase 0 together with a zero phaseEnd is what HandleInput takes as "not entered yet", so after
// this the next input starts the entry. The joint is freed too, since its axis belongs to the old
// heading.
void CFenceController::Reset()
{
    CMovementController::Reset();
    phase = 0;
    phaseStart = CGameTime::ZERO;
    phaseEnd = CGameTime::ZERO;
    lastMoveVector = CVector3(0.0f, 0.0f, 0.0f);
    moveVector = CVector3(0.0f, 0.0f, 0.0f);
    lastMoveKind = 0;
    animationEnd = CGameTime::ZERO;
    endRequest = 0;
    blockedSince = CGameTime::ZERO;
    entryTime = CGameTime::ZERO;
    stopping = 0;
    startHeading = 0.0f;
    endHeading = 0.0f;
    outMode = 0;
    entryMode = 0;
    entryPoint = CVector3(0.0f, 0.0f, 0.0f);
    placeTime = CGameTime::ZERO;
    placeEnd = CGameTime::ZERO;
    upTimer = CGameTime::ZERO;
    placedObject.Detach();
    DeleteJoint();
}

// The tables are indexed by direction kind and give the sideways and upward share; the sideways
// share is then turned by the owner's yaw. Kind 5 at yaw 0 gives (1, 1, 0), and kind 3 at yaw 90
// gives about (0, 0, -1). Diagonals are not normalised, so their length is about 1.41.
CVector3 CFenceController::GetFenceMoveVector()
{
    static constexpr float kSide[9] = {0, 0, 0, 1, -1, 1, -1, 1, -1};
    static constexpr float kUp[9] = {0, 1, -1, 0, 0, 1, 1, -1, -1};
    if (directionKind < 0 || directionKind > 8)
        return CVector3(0.0f, 0.0f, 0.0f);
    const float speed = GetMoveSpeed();
    const float h = specialmovement::OwnerYaw(owner) * kDegreesToRadians;
    const float side = kSide[directionKind];
    return CVector3(side * std::cos(h) * speed, kUp[directionKind] * speed, -side * std::sin(h) * speed);
}

// Returns the length of the animation it starts, or 0 when it starts none. Until animationEnd it
// does nothing at all, so a new direction shows only once the running animation's length is over,
// unless someone sets animationEnd to zero first.
float CFenceController::UpdateAnimation()
{
    const CGameTime now = specialmovement::Now();
    if (now < animationEnd)
        return 0.0f;
    animationId = kFenceIdleKind;
    moveVector = GetFenceMoveVector();
    float length = 0.0f;
    if (FenceIsZeroVector(lastMoveVector) || FenceDiffersFrom(moveVector, lastMoveVector))
    {
        int32_t kind = 0;
        uint32_t flags = kFenceOnceFlags;
        // Entry mode 3 comes from a jump and 0 is the plain entry; what remains takes the upward
        // entry. HandleInput must therefore settle entryMode before it calls this in phase 0.
        if (phase == 0)
            kind = entryMode == 3 ? kFenceInJumpKind : entryMode == 0 ? kFenceInDownKind : kFenceInUpKind;
        else if (phase == 1)
        {
            // The direction kind is the offset from idle: 0 stays at 203, 5 gives 208 and 8 gives
            // 211. A kind outside 0 to 8 falls back to idle instead of reaching the entry
            // animations.
            kind = directionKind >= 0 && directionKind <= 8 ? kFenceIdleKind + directionKind : kFenceIdleKind;
            flags = kFenceLoopFlags;
        }
        else if (phase == 2)
            kind = kFenceOutDownKind;
        if (kind != 0)
        {
            animationId = kind;
            length = PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kind, flags);
            animationEnd = now + length;
        }
    }
    // Kept only when the hold above has run out, so it names the direction the current animation
    // was chosen for. CanMoveOnFence picks its probes by it.
    lastMoveKind = directionKind;
    return length;
}

// HandleInput calls this on each update of the climb, so an existing joint is left as it is. A new
// heading reaches the axis only through DeleteJoint and a fresh joint, which is how ChangeSide
// gets its joint for the other side.
void CFenceController::CreateJoint()
{
    if (joint != nullptr)
        return;
    joint = new CFenceJoint();
    joint->Initialise();
    joint->SetLimits(0, 0);
    const float e = endHeading * kDegreesToRadians;
    joint->SetAxis(CVector3(std::cos(e), 0.0f, std::sin(e)));
    joint->Activate();
}

// May be called without a joint. Clearing the pointer matters, because CreateJoint takes a
// non-null one as still in use.
void CFenceController::DeleteJoint()
{
    delete joint;
    joint = nullptr;
}

// Runs the climb as a sequence: phase 0 starts the entry, phase 1 covers the entry and the climb,
// phase 2 the way out. It returns false only on the jump off. Calls that can run scripts may end
// this controller, so watch.Intact() is asked after them before members are used again.
bool CFenceController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const CGameTime now = specialmovement::Now();

    if (phase == 0 && phaseEnd == CGameTime::ZERO)
    {
        BlockInventory(true);
        if (!watch.Intact())
            return true;
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        character->SetTargettingMode("", kFenceBlendSeconds);
        if (!watch.Intact())
            return true;
        // Move measures the turn onto the fence from this moment to phaseStart.
        entryTime = now;
        if (IsJumpMovementId(previousId))
            entryMode = 3;
        // Must run while phase is still 0, since that selects an entry animation; in phase 1 it
        // would pick a climbing one. With a length of 1.2 seconds, phaseStart and phaseEnd both
        // lie 1.2 seconds ahead.
        const float length = UpdateAnimation();
        phaseStart = now + length;
        phaseEnd = phaseStart;
        phase = 1;
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        FenceFadeWeapon(character, 1.0f);
    }

    // The slide to the entry point is over. The joint is made only now, as it would otherwise hold
    // the body during the slide.
    if (upTimer != CGameTime::ZERO && now >= upTimer)
    {
        upTimer = CGameTime::ZERO;
        CreateJoint();
    }

    // While the slide runs, neither climbing nor the jump key is handled.
    if (upTimer == CGameTime::ZERO)
    {
        if (phase == 1 && now >= phaseStart)
        {
            if (entryMode == 1)
            {
                // The upward entry is over: the body goes where the animation left the
                // character, then slides to the entry point on the fence.
                entryMode = 0;
                TeleportToBeingPosition(CVector3(0.0f, 0.0f, 0.0f), false);
                if (!watch.Intact())
                    return true;
                // With the direction cleared, the UpdateAnimation below chooses idle, whatever key
                // was held during the entry.
                directionKind = 0;
                // The default drops the body by 4 units plus half the standing height: for 4 tiles
                // that is -4 - 4 * 5 * 0.5 = -14. The script names are spelled this way in the
                // lookup, so they must stay as they are.
                const float upY = FenceScriptNumber(character, "FenceUpDirecttionY",
                                                    kFenceUpDirectionYBase - FenceStandingTiles(character) *
                                                                                 kFenceUnitsPerTile * 0.5f);
                const float upZ =
                    FenceScriptNumber(character, "FenceUpDirecttionZ", kFenceDefaultUpDirectionZ);
                if (!watch.Intact())
                    return true;
                // Read after the teleport above, so the offsets start from where the animation
                // ended. A negative upZ moves the character back against its facing, by 3 units as
                // default.
                const CVector3 placed = character->GetWorldPosition() +
                                        character->GetGlobalDirVector() * upZ + CVector3(0.0f, upY, 0.0f);
                character->SetPosition(placed);
                gMovementPhysicsState.BeginTimedMove(placed, now, 0.0f);
                character->ResetAnimations(nullptr);
                UpdateAnimation();
                upTimer = now + kFenceUpSlideSeconds;
                // Taking over the height just reached makes the slide purely horizontal, whatever
                // height the entry point had.
                entryPoint.y = placed.y;
                gMovementPhysicsState.BeginTimedMove(entryPoint, now, kFenceUpSlideSeconds);
                gMovementPhysicsState.SetBodyRotation(
                    CVector3(0.0f, specialmovement::OwnerYaw(character) - 180.0f, 0.0f));
                return true;
            }
            // On a way out, ClimbOutUp and ChangeSide have removed the joint; without this test it
            // would come back in the middle of their move.
            if (outMode == 0)
                CreateJoint();
        }

        // As long as an object is attached, the climb stands still. DropPlaceableObject detaches
        // it at the end of its animation, and the next update goes on climbing.
        if (placedObject.GetTarget() != nullptr)
        {
            DropPlaceableObject();
            if (!watch.Intact())
                return true;
        }
        else if (phase == 1 && now >= phaseEnd)
        {
            CMovementController::HandleInput(flags);
            if (!watch.Intact())
                return true;
            if (outMode == 1)
                ClimbOutUp();
            else if (outMode == 2)
            {
                ChangeSide();
                if (!watch.Intact())
                    return true;
            }
            else
            {
                gMovementPhysicsState.SetCollisionMode(kFenceClimbCollisionMode, -1.0f, -1.0f);
                // Remembered to notice the one update in which phase turns to 2; only then may the
                // running animation be cut short.
                const int32_t phaseBefore = phase;
                if (endRequest != 0)
                    phase = 2;
                // Despite its name, blockedSince holds a deadline, set by Move to 0.1 seconds
                // after the first blocked probe. Blocked at 10.0, the step off begins at the first
                // update from 10.1 on.
                if (blockedSince != CGameTime::ZERO && now >= blockedSince)
                {
                    // The way down is blocked: step off backwards (the ground offset of the
                    // shared movement state is 0, so the height stays).
                    phase = 2;
                    const CVector3 target = character->GetWorldPosition() -
                                            character->GetGlobalDirVector() * kFenceStepOffDistance;
                    // The body waits 0.5 seconds and then takes 0.3 seconds for 5 units, so it
                    // arrives 0.8 seconds from now.
                    gMovementPhysicsState.BeginTimedMove(target, now + kFenceStepOffDelay,
                                                         kFenceStepOffSeconds);
                }
                // The end of the climb breaks off the climbing animation for "Fence-Out-Down".
                if (phase == 2 && phaseBefore != 2)
                    animationEnd = CGameTime::ZERO;
                // In phase 2 the returned length sets phaseEnd. If nothing was started it is 0,
                // and the exit at the end of this method follows in the same update.
                const float length = UpdateAnimation();
                if (phase == 2)
                    phaseEnd = now + length;
            }
        }

        // Only outMode is asked, not the phase, so a jump is possible during the entry animation
        // too, but not while climbing out or changing sides.
        if ((flags & MOVEMENT_INPUT_JUMP) != 0 && outMode == 0)
        {
            DeleteJoint();
            ChangeMovementController(MM_FENCE_JUMP, true);
            if (watch.Intact() && character->CurrentMovementController != nullptr &&
                character->CurrentMovementController->id == MM_FENCE_JUMP)
            {
                gMovementPhysicsState.SetCollisionMode(kFenceFallCollisionMode, -1.0f, -1.0f);
                // The jump's own previous controller would be this one. Handing on the one from
                // before the fence makes the fall after the jump return there instead of to the
                // fence.
                character->CurrentMovementController->previousId = previousId;
            }
            return false;
        }
    }

    // Undoes what the entry set up: targeting mode, weapon fade and inventory block.
    // ReturnToBasicMovement comes last because it hands the character to another controller.
    if (phase == 2 && now >= phaseEnd)
    {
        character->SetTargettingMode("idle", kFenceBlendSeconds);
        if (!watch.Intact())
            return true;
        FenceFadeWeapon(character, 0.0f);
        BlockInventory(false);
        if (!watch.Intact())
            return true;
        DeleteJoint();
        ReturnToBasicMovement();
    }
    return true;
}

// The desired vector is not used; direction comes from moveVector. During the entry this only
// turns the body, afterwards it probes the surroundings and may stop the climb, start the grace
// time or, through CanMoveOnFence, choose a way out.
void CFenceController::Move(const CVector3& desired)
{
    (void)desired;
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    BeginFallTracking();
    const CGameTime now = specialmovement::Now();
    if (phase == 1 && now < phaseEnd)
    {
        // Entered at 10.0 with phaseStart at 11.2, an update at 10.6 gives t = 0.5. An entry
        // without length counts as fully turned, which also avoids dividing by zero.
        const double span = phaseStart.TimeDifference(entryTime);
        const float t =
            span > 0.0 ? std::min(1.0f, static_cast<float>(now.TimeDifference(entryTime) / span)) : 1.0f;
        gMovementPhysicsState.SetBodyRotation(
            CVector3(0.0f, interpolateRotation(startHeading, endHeading, t), 0.0f));
    }
    if (upTimer != CGameTime::ZERO)
        return;
    // During the two ways out a timed move carries the body, so the held position is renewed from
    // where the body has got to.
    if ((outMode == 2 && animationId == kFenceChangeSideKind) ||
        (outMode == 1 && animationId == kFenceOutUpKind))
        gMovementPhysicsState.SetHeldPosition(gMovementPhysicsState.GetBodyPosition());
    if (outMode != 0 || phase != 1 || !(now > phaseEnd) || gMovementPhysicsState.GetBody() == nullptr)
        return;

    gMovementPhysicsState.ReleaseBody();
    gMovementPhysicsState.SetHeldPosition(gMovementPhysicsState.GetBodyPosition());
    // A call from StopMovement skips this probe, so stopping neither starts nor clears the grace
    // time.
    if (stopping == 0)
    {
        if (FenceIsClimbingDown(directionKind))
        {
            // The probe runs behind the character, 5 units back, from 2.5 above its position to
            // 2.5 below: at height 10 from 12.5 down to 7.5.
            const CVector3 from = character->GetWorldPosition() + CVector3(0.0f, kFenceProbeRaise, 0.0f) -
                                  character->GetGlobalDirVector() * kFenceDownProbeBack;
            const CVector3 to = from - CVector3(0.0f, kFenceDownProbeDrop, 0.0f);
            if (character->IsFreeWay(from, to, 0, kFenceDownProbeRadius, kFenceProbeHeight, true))
                blockedSince = CGameTime::ZERO;
            else
            {
                // Set only on the first blocked update; renewing it each time would push the
                // deadline away for ever.
                if (blockedSince == CGameTime::ZERO)
                    blockedSince = now + kFenceBlockedGraceSeconds;
                moveVector = CVector3(0.0f, 0.0f, 0.0f);
            }
        }
        else
            blockedSince = CGameTime::ZERO;
    }
    // The call can do more than answer: it may zero moveVector and set outMode.
    if (!CanMoveOnFence())
    {
        animationId = kFenceIdleKind;
        // Lifts the hold of UpdateAnimation, so the next input can choose a direction at once
        // instead of waiting for the broken-off animation's length.
        animationEnd = CGameTime::ZERO;
        PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kFenceIdleKind, kFenceLoopFlags);
        // moveVector is zero after a refusal, so this leaves the zero that makes UpdateAnimation
        // choose afresh.
        lastMoveVector = moveVector;
    }
    else if (!FenceIsZeroVector(moveVector))
        lastMoveVector = CVector3(0.0f, 0.0f, 0.0f);
}

// Standing still is allowed without any probe. Each refusal zeroes moveVector, which Move relies
// on. Upward diagonals pass both the sideways and the upward tests, downward ones only the
// sideways test.
bool CFenceController::CanMoveOnFence()
{
    if (FenceIsZeroVector(moveVector) || owner == nullptr)
        return true;
    CBaseCharacterObject* character = owner;
    if (lastMoveKind != 1 && lastMoveKind != 2)
    {
        // Sideways: where the fence ends there is free way beside the character.
        CVector3 d(moveVector.x, 0.0f, moveVector.z);
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        if (length > 0.0f)
        {
            // Normalised so that the probe distances are true units: for a move along x, the
            // stretch from 5 to 10 units beside the body is tested, 2.5 units up.
            d = d * (1.0f / length);
            const CVector3 base =
                gMovementPhysicsState.GetBodyPosition() + CVector3(0.0f, kFenceProbeRaise, 0.0f);
            if (character->IsFreeWay(base + d * kFenceSideProbeNear, base + d * kFenceSideProbeFar,
                                     kFenceSideProbeFlags, kFenceProbeRadius, kFenceProbeHeight, true))
            {
                moveVector = CVector3(0.0f, 0.0f, 0.0f);
                return false;
            }
        }
    }
    if (FenceIsClimbingUp(lastMoveKind))
    {
        const CVector3 position = character->GetWorldPosition();
        const CVector3 forward = character->GetGlobalDirVector();
        const float changeSideHeight =
            FenceScriptNumber(character, "ChangeSideHeight", kFenceDefaultChangeSideHeight);
        // Looks for something overhead, from 5 units behind the character and 10 above it, up to
        // 25 above. A hit ends the upward move before the top is even tested.
        const CVector3 headFrom =
            position - forward * kFenceHeadroomBack + CVector3(0.0f, kFenceHeadroomRaise, 0.0f);
        LOSData head;
        gPhysicsWorld.TestLOS(head, headFrom, headFrom + CVector3(0.0f, kFenceHeadroomLength, 0.0f),
                              kFenceLOSFlags, character, nullptr);
        if (head.Type != 0)
        {
            moveVector = CVector3(0.0f, 0.0f, 0.0f);
            return false;
        }
        // With the default of 22, free way for 10 units forward at that height means that the
        // fence ends below it.
        const CVector3 top = position + CVector3(0.0f, changeSideHeight, 0.0f);
        if (character->IsFreeWay(top, top + forward * kFenceTopProbeForward, kFenceTopProbeFlags,
                                 kFenceProbeRadius, kFenceProbeHeight, true))
        {
            // The top is reached: the fence's marker tells the way out.
            moveVector = CVector3(0.0f, 0.0f, 0.0f);
            const CVector3 markerFrom = position + CVector3(0.0f, kFenceMarkerProbeRaise, 0.0f);
            LOSData marker;
            gPhysicsWorld.TestLOS(marker, markerFrom, markerFrom + forward * kFenceMarkerProbeLength,
                                  kFenceLOSFlags, character, nullptr);
            const CMeshTemplate* markerTemplate =
                marker.Target != nullptr ? MeshTemplateOf(marker.Target) : nullptr;
            if (markerTemplate != nullptr && markerTemplate->Is_Fence != 0)
            {
                // A marker with both classes changes sides, as this is tested first. With neither,
                // outMode stays 0 and the character merely stops at the top.
                if (marker.Target->TestClass("FenceOutChangeSide"))
                    outMode = 2;
                else if (marker.Target->TestClass("FenceOutNormal"))
                    SetOutMode(1);
            }
            return false;
        }
    }
    return true;
}

// Called on each update while outMode is 1. The animation id tells whether the first block has
// run, so animation and move start once.
void CFenceController::ClimbOutUp()
{
    CBaseCharacterObject* character = owner;
    const CGameTime now = specialmovement::Now();
    if (animationId != kFenceOutUpKind)
    {
        gMovementPhysicsState.SetCollisionMode(kFenceCollisionMode, -1.0f, -1.0f);
        animationId = kFenceOutUpKind;
        const float length =
            PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kFenceOutUpKind, kFenceOnceFlags);
        animationEnd = now + length;
        DeleteJoint();
        const CVector3 target =
            character->GetWorldPosition() + character->GetGlobalDirVector() * kFenceClimbOutForward;
        // The move lasts exactly as long as the animation, covering 2.5 units forward in that
        // time.
        gMovementPhysicsState.BeginTimedMove(target, now, length);
    }
    if (now >= animationEnd)
    {
        gMovementPhysicsState.SetCollisionMode(kFenceCollisionMode, -1.0f, -1.0f);
        TeleportToBeingPosition(CVector3(0.0f, 0.0f, 0.0f), false);
        // phaseEnd still holds the end of the entry, so HandleInput's exit follows in the same
        // update, without the "Fence-Out-Down" animation.
        phase = 2;
    }
}

// Works like ClimbOutUp with a start block and an end block, but returns to climbing instead of
// leaving: outMode goes back to 0 and phase stays 1.
void CFenceController::ChangeSide()
{
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    const CGameTime now = specialmovement::Now();
    if (animationId != kFenceChangeSideKind)
    {
        animationId = kFenceChangeSideKind;
        const float length =
            PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kFenceChangeSideKind, kFenceOnceFlags);
        animationEnd = now + length;
        gLua.PlayWithNumber(character, "CameraChangeSide", length);
        if (!watch.Intact())
            return;
        const float sideLength = FenceScriptNumber(character, "SideLength", kFenceDefaultSideLength);
        if (!watch.Intact())
            return;
        const CVector3 target = character->GetWorldPosition() + character->GetGlobalDirVector() * sideLength;
        gMovementPhysicsState.BeginTimedMove(target, now, length);
        DeleteJoint();
    }
    if (now >= animationEnd)
    {
        // Over the top: on the other side the character faces the fence again.
        endHeading += 180.0f;
        outMode = 0;
        // Moves on by 1.2 + 4 = 5.2 units with the defaults. The direction is read before the
        // teleport turns the character, so it still points over the fence.
        const float across =
            FenceScriptNumber(character, "SideLength", kFenceDefaultSideLength) + kFenceChangeSideExtra;
        if (!watch.Intact())
            return;
        const CVector3 target = character->GetWorldPosition() + character->GetGlobalDirVector() * across;
        character->Teleport(target, CVector3(0.0f, endHeading, 0.0f));
        if (!watch.Intact())
            return;
        character->ResetAnimations(nullptr);
        gMovementPhysicsState.SetHeldPosition(gMovementPhysicsState.GetBodyPosition());
        animationId = kFenceIdleKind;
        PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kFenceIdleKind, kFenceLoopFlags);
    }
}

// Runs a last Move with the stopping flag set, which leaves out the probe for the way down.
void CFenceController::StopMovement()
{
    stopping = 1;
    Move(CVector3(0.0f, 0.0f, 0.0f));
    stopping = 0;
}

// Puts the character where its animation has carried the being bone, taking over position and
// angles. Without a template, a being bone or a mixer nothing moves, and the callers carry on from
// the old position.
void CFenceController::TeleportToBeingPosition(const CVector3& offset, bool keepHeight)
{
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
    CAnimationMixer* mixer = character->GetAnimationMixer();
    if (characterTemplate == nullptr || characterTemplate->BeingBoneIndex < 0 || mixer == nullptr)
        return;
    character->Animate(false);
    // The being bone's world frame: its pose since the base pose, carried by the owner.
    const Matrix bone =
        character->renderMatrix * character->BeingMatrix * characterTemplate->BeingBindInverse;
    const CVector3 angles = specialmovement::FrameAngles(bone);
    // The offset is added after the bone's transformation, so it counts along the world axes, not
    // the character's.
    CVector3 position = specialmovement::Translation(bone) + offset;
    if (keepHeight)
        position.y = character->GetWorldPosition().y;
    character->Teleport(position, angles);
    mixer->SetNodeAnimationsState(character->GetChannelNodeName(CBaseCharacterObject::kLowerBodyMask),
                                  characterTemplate->BeingBoneIndex, keepHeight);
    ConsolePrint(COLOR_BLUE, "TeleportToBeingPosition\n");
}

// Starts the placing only; DropPlaceableObject does the rest by the two times set here. While the
// object is attached, HandleInput keeps the climb from choosing another animation.
void CFenceController::PlaceOnFence(CBaseObject* object)
{
    if (owner == nullptr || object == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    if (CWeaponObject* weapon = character->GetCurrentWeapon())
        character->ClearHandItem(weapon);
    Retarget(placedObject, object);
    animationId = kPlaceOnFenceKind;
    const float length =
        PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kPlaceOnFenceKind, kFenceOnceFlags);
    // The event can't come after the end of the animation. With "!PLACE" at 0.8 of 1.5 seconds,
    // the object is let go after 0.8 and the climb goes on after 1.5.
    const float place = std::min(GetAnimationEventTime("!PLACE", kPlaceOnFenceKind), length);
    const CGameTime now = specialmovement::Now();
    placeTime = now + place;
    placeEnd = now + length;
}

// Two independent times drive this: at placeTime the object is let go once, at placeEnd the link
// is dropped. In between the object stays attached, which holds the climb until the animation is
// over.
void CFenceController::DropPlaceableObject()
{
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    const CGameTime now = specialmovement::Now();
    if (placeTime != CGameTime::ZERO && now >= placeTime)
    {
        placeTime = CGameTime::ZERO;
        // A link of its own, so the steps below don't depend on placedObject while the drop and
        // the script run.
        CObjectPointer placed;
        placed.Attach(placedObject.GetTarget());
        Matrix at = Matrix::IDENTITY;
        at.m[3][0] = kFencePlaceOffset.x;
        at.m[3][1] = kFencePlaceOffset.y;
        at.m[3][2] = kFencePlaceOffset.z;
        // The offset goes through the character's frame as it is now, before the drop or the
        // script can move the character.
        const Matrix world = at * character->renderMatrix;
        if (auto* item = dynamic_cast<CItemObject*>(placed.GetTarget()))
        {
            character->DropItemInPlace(item);
            if (!watch.Intact())
                return;
        }
        if (placed.GetTarget() != nullptr)
            gLua.PlayWithObject(character, "DropPlaceableObject", placed.GetTarget());
        if (!watch.Intact())
            return;
        // The handler may have deleted the object: its link is empty then.
        if (CBaseObject* object = placed.GetTarget())
        {
            object->SetOffscreenFreezing(false);
            object->EnableCollisionWithObject(character, false);
            object->TeleportToMatrix(world, CVector3(0.0f, 0.0f, 0.0f));
            object->PhysicsEnableDynamics(false, false);
        }
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->UpdateCloseCombatMode();
    }
    if (placeEnd != CGameTime::ZERO && now >= placeEnd)
        placedObject.Detach();
}

// The numbers are byte offsets in a stored record, so fields must not move: a vector takes 12
// bytes, a time 8, and the byte at 60 is followed by a gap up to 64. The joint is not stored;
// HandleInput builds it again from endHeading once the climb runs.
void CFenceController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>(
        "mvM1", *this,
        [](const auto& io, auto& f)
        {
            io.Int(0, f.reserved);
            io.Vector(4, f.lastMoveVector);
            io.Int(16, f.lastMoveKind);
            io.Time(20, f.animationEnd);
            io.Vector(28, f.moveVector);
            io.Int(40, f.endRequest);
            io.Time(44, f.blockedSince);
            io.Time(52, f.entryTime);
            io.Byte(60, f.stopping);
            io.Float(64, f.startHeading);
            io.Float(68, f.endHeading);
            io.Int(72, f.outMode);
            io.Int(76, f.entryMode);
            io.Vector(80, f.entryPoint);
            io.Time(92, f.placeTime);
            io.Time(100, f.placeEnd);
            io.Time(108, f.upTimer);
        },
        "fence controller");
}
