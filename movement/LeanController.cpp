// The lean: while the cover key is held the owner leans out left, right or up from where it
// stands and shoots from there. The poses follow the held direction one step a frame (in,
// idle, out), a shot holds the pose for its length + 0.3 s, and the camera follows by
// requests or, in the special camera mode, by a sine-eased blend of the special camera.
#include "movement/MovementKinds.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/PlayerCameraHost.h"
#include "script/LuaSystem.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace leancontroller
{
// Animation kinds of the poses.
constexpr int32_t kIdle = 0;
constexpr int32_t kTurnL = 17;
constexpr int32_t kTurnR = 18;
constexpr int32_t kAttackRun = 52;
constexpr int32_t kAttackSneak = 53;
constexpr int32_t kSneakIdle = 72;
constexpr int32_t kSneakTurnL = 81;
constexpr int32_t kSneakTurnR = 82;
constexpr int32_t kLeanUp = 151;
constexpr int32_t kLeftIdle = 152;
constexpr int32_t kLeftIn = 153;
constexpr int32_t kLeftOut = 154;
constexpr int32_t kRightIdle = 155;
constexpr int32_t kRightIn = 156;
constexpr int32_t kRightOut = 157;
constexpr int32_t kLeftFire = 158;
constexpr int32_t kLeftFireIn = 159;
constexpr int32_t kLeftFireOut = 160;
constexpr int32_t kRightFire = 161;
constexpr int32_t kRightFireIn = 162;
constexpr int32_t kRightFireOut = 163;
constexpr int32_t kLeanUpFire = 164;

constexpr int32_t kReloadAction = 4;
// The pose outlasts the shot by this much, so a shot asked for within that time counts as a repeat
// and skips the swing into the firing pose.
constexpr float kShotHoldExtra = 0.3f;
// The room a lean needs: a capsule 10 units up, three reaches to the side.
constexpr float kSpaceRaise = 10.0f;
// Multiplies leanReach, so the tested spot lies well beyond the owner's own body.
constexpr float kSpaceReaches = 3.0f;
constexpr float kSpaceSize = 5.0f * 1.2f;
constexpr int32_t kSpaceMask = 10;
constexpr float kSpaceExtra = 0.22f;
// A looping pose keeps playing when it is asked for again (loop, keep the same kind).
constexpr uint32_t kLoopFlag = 3;

// The 80 bytes of "mvM1".
template <typename Io, typename Lean> void VisitLeanRecord(const Io& io, Lean& l)
{
    // The numbers are byte positions in the saved record, not member offsets. Byte 31 and bytes 65
    // to 67 stay unused so that the next 4-byte value is aligned. Moving an entry changes the
    // meaning of records already saved.
    io.Int(0, l.leanReserved0);
    io.Int(4, l.leanReserved4);
    io.Time(8, l.poseEndTime);
    io.Time(16, l.shotHoldTime);
    io.Int(24, l.leanPose);
    io.Byte(28, l.reloadPending);
    io.Byte(29, l.paramsRequested);
    io.Byte(30, l.keyHeld);
    io.Int(32, l.cameraSide);
    io.Int(36, l.leanReserved36);
    io.Time(40, l.cameraBlendStart);
    io.Float(48, l.cameraStartAngle);
    io.Vector(52, l.cameraStartOffset);
    io.Byte(64, l.cameraAtRest);
    io.Float(68, l.leanOffset);
    io.Float(72, l.leanAngle);
    io.Float(76, l.cameraBlendTime);
}

bool IsLeftKind(int32_t kind)
{
    // Left is odd and right is even from 3 up. Kind 1 is the lean up, and kind 2 belongs to
    // neither side and is handled like no direction at all.
    return kind == 3 || kind == 5 || kind == 7;
}

bool IsRightKind(int32_t kind)
{
    return kind == 4 || kind == 6 || kind == 8;
}

// The "-Out" pose that closes a lean or a lean shot; 0 for any other pose.
int32_t ClosingPose(int32_t pose)
{
    // The lean up and its shot have no closing pose, so they end in 0 and the owner drops straight
    // back to the base pose. The "-Out" poses give 0 too, which ends the chain. Callers test for 0
    // before using the answer, because 0 is also the value of kIdle.
    switch (pose)
    {
    case kLeftIdle:
    case kLeftIn:
        return kLeftOut;
    case kRightIdle:
    case kRightIn:
        return kRightOut;
    case kLeftFire:
    case kLeftFireIn:
        return kLeftFireOut;
    case kRightFire:
    case kRightFireIn:
        return kRightFireOut;
    default:
        return 0;
    }
}

// The next pose towards a lean to one side: `in`, `idle` and `out` of that side, the
// other side's idle, in and out.
int32_t TowardsSide(int32_t pose, int32_t basePose, int32_t in, int32_t idle, int32_t fireOut,
                    int32_t otherIdle, int32_t otherIn, int32_t otherOut)
{
    // One step is taken for each call. With a left lean asked for from the right idle (155), the
    // answers are 157 (right out), 153 (left in), 152 (left idle), and then 152 for as long as the
    // direction is held.
    if (pose == kLeanUp || pose == basePose)
        return in;
    if (pose == idle)
        return idle;
    // A finished shot returns to the side's idle directly. Without the fireOut test the owner
    // would lean in a second time after each shot.
    if (pose == in || pose == fireOut)
        return idle;
    if (pose == otherIdle || pose == otherIn)
        return otherOut;
    // A shot closes with the "-Out" of its own side, whichever side is wanted next: 158 gives 160,
    // then 152 for a left lean or 156 for a right one.
    if (pose == kLeftFire || pose == kLeftFireIn || pose == kRightFire || pose == kRightFireIn)
        return ClosingPose(pose);
    // Reached by the "-Out" poses, by the upward shot and by the -1 that Reset leaves: all of them
    // start the lean from its beginning.
    return in;
}
} // namespace leancontroller

CLeanController::CLeanController(CBaseCharacterObject* owner) : CMovementController(owner, MM_LEAN, "lean")
{
    CLeanController::Reset();
}

void CLeanController::Reset()
{
    CMovementController::Reset();
    locksOnEnter = 0;
    phase = 0;
    canLeave = 1;
    poseEndTime = CGameTime::ZERO;
    shotHoldTime = CGameTime::ZERO;
    cameraBlendStart = CGameTime::ZERO;
    // Matches no pose, so HandleInput cannot take a fresh lean for one that is back in its base
    // pose and leave at once.
    leanPose = -1;
    reloadPending = 0;
    // Cleared together with the three lean parameters below going back to their defaults, so the
    // script is asked for its values again in the next lean.
    paramsRequested = 0;
    keyHeld = 0;
    cameraAtRest = 0;
    cameraSide = kCameraNormal;
    cameraStartAngle = 0.0f;
    cameraStartOffset = CVector3(0.0f, 0.0f, 0.0f);
    leanOffset = -5.0f;
    leanAngle = 4.0f;
    cameraBlendTime = 0.25f;
}

void CLeanController::SetLeanParams(float offset, float angle, float blendTime)
{
    // The values last until the next Reset. A blend time of zero or less is allowed and makes the
    // special camera jump to its target.
    leanOffset = offset;
    leanAngle = angle;
    cameraBlendTime = blendTime;
}

int32_t CLeanController::GetBasePose() const
{
    // A pending reload forces the sneaking idle even when the owner came from walking, so the base
    // pose can change in the middle of a lean. Compare leanPose with a fresh call, not with a
    // stored result.
    return previousId == MM_SNEAK || reloadPending != 0 ? leancontroller::kSneakIdle : leancontroller::kIdle;
}

void CLeanController::Move(const CVector3& desired)
{
    (void)desired;
    gMovementPhysicsState.SetVelocity(CVector3(0.0f, 0.0f, 0.0f));
}

bool CLeanController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    // Script calls, targeting and weapon actions can switch the movement controller, so the watch
    // is asked after each of them before members are touched again.
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    if (paramsRequested == 0 && playercamera::GetSpecialCameraModeParam())
    {
        // Set before the call, so the script is asked once for each lean even if the call changes
        // nothing or leads back here.
        paramsRequested = 1;
        gLua.Play(character, "GetGoogleLeanParams");
        if (!watch.StillCurrent())
            return true;
    }
    CMovementController::HandleInput(flags);
    keyHeld = 1;
    if ((flags & MOVEMENT_INPUT_COVER) == 0)
    {
        StopIdleTargeting(true, true);
        if (!watch.StillCurrent())
            return true;
        // Cleared first so that a 1 below can only come from this frame's NormalCamera. With the
        // special camera that happens when the blend has run its full time, otherwise as soon as
        // the pose is not the lean up.
        cameraAtRest = 0;
        NormalCamera();
        if (!watch.StillCurrent())
            return true;
        // UpdateAnimation reads this as "no direction wanted" and starts closing the lean.
        keyHeld = 0;
        // Both the pose and the camera must be back before the owner may leave. If the key is
        // released in the left idle (152), the frames play 154 to its end, then the base pose, and
        // a later call gets in here.
        if (leanPose == GetBasePose() && cameraAtRest != 0)
        {
            // Kept in a local because it is needed again after the switch, and Reset clears the
            // member.
            const bool reload = reloadPending != 0;
            gLua.PlayWithString(character, "RequestCamera",
                                previousId == MM_SNEAK || reload ? "sneak" : "walk");
            if (!watch.StillCurrent())
                return true;
            ReturnToBasicMovement();
            // The controller has just given up its place on purpose, so StillCurrent would be the
            // wrong question here.
            if (!watch.Intact())
                return true;
            if (reload)
            {
                // The basic kind now owns the weapon: the reload it held back starts.
                if (character->CurrentWeaponAction != nullptr)
                    ChangeWeaponAction(leancontroller::kReloadAction, true);
                if (!watch.Intact())
                    return true;
            }
            Reset();
            return true;
        }
    }
    // Runs with the key released as well, since the closing poses still have to be stepped
    // through.
    UpdateAnimation();
    return true;
}

bool CLeanController::TestLeanSpace(bool shooting)
{
    (void)shooting;
    using namespace leancontroller;
    // Only the side leans need room. The lean up and the upright stance pass without a physics
    // test.
    if (!IsLeftKind(directionKind) && !IsRightKind(directionKind))
        return true;
    if (owner == nullptr)
        return false;
    const float side = IsRightKind(directionKind) ? -1.0f : 1.0f;
    // At yaw 0 the vector below is (1, 0, 0), and a right lean turns it round through the negative
    // side.
    const float yaw = specialmovement::OwnerYaw(owner) * kDegreesToRadians;
    // Perpendicular to the heading, on the owner's left for a positive side.
    const CVector3 across(std::cos(yaw), 0.0f, -std::sin(yaw));
    const float reach = side * leanReach * kSpaceReaches;
    const CVector3 at = owner->GetWorldPosition();
    const CVector3 point(at.x + across.x * reach, at.y + kSpaceRaise, at.z + across.z * reach);
    CCollisionQuery query;
    // The capsule touching something means there is no room there.
    return !gPhysicsWorld.TestCapsule(point, kSpaceSize, kSpaceSize, kSpaceExtra, kSpaceMask, 0, query);
}

float CLeanController::UpdateAnimation()
{
    using namespace leancontroller;
    animationId = -1;
    // Dropping the direction closes a lean gently instead of cutting it off. The room is tested
    // again on every call, so a lean under way also ends when its space is taken.
    if (reloadPending != 0 || keyHeld == 0 || !TestLeanSpace(false))
        directionKind = 0;
    // An owner that came from sneaking has no lean up; the request counts as no direction.
    if (directionKind == 1 && previousId != MM_SNEAK)
        directionKind = 0;
    const int32_t base = GetBasePose();
    int32_t next = base;
    const int32_t closing = ClosingPose(leanPose);
    if (directionKind == 0 || directionKind == 2)
    {
        if (closing != 0)
            next = closing;
        else
        {
            // The reload waits until the owner is upright again, so it never starts in a leaning
            // or closing pose.
            if (leanPose == base && reloadPending != 0)
            {
                const CControllerWatch watch(*this);
                ChangeWeaponAction(kReloadAction, true);
                if (!watch.StillCurrent())
                    return 0.0f;
            }
            next = base;
        }
    }
    else if (directionKind == 1)
        next = closing != 0 ? closing : kLeanUp;
    else if (IsLeftKind(directionKind))
        next = TowardsSide(leanPose, base, kLeftIn, kLeftIdle, kLeftFireOut, kRightIdle, kRightIn, kRightOut);
    else
        next = TowardsSide(leanPose, base, kRightIn, kRightIdle, kRightFireOut, kLeftIdle, kLeftIn, kLeftOut);
    animationId = next;
    // The pose's camera request reaches the scripts.
    const CControllerWatch watch(*this);
    const float length = PlayLeanPose(next);
    // A length of 0 means that the current pose was kept, and targeting is then left alone.
    if (length > 0.0f && watch.Intact())
        UpdateIdleTargeting();
    return length;
}

float CLeanController::PlayLeanPose(int32_t pose)
{
    using namespace leancontroller;
    using specialmovement::Now;
    if (owner == nullptr)
        return 0.0f;
    const CGameTime now = Now();
    // A running shot keeps its pose against any request. ZERO means no shot since the last Reset.
    if (shotHoldTime != CGameTime::ZERO && shotHoldTime > now)
        return 0.0f;
    const int32_t base = GetBasePose();
    // The in, out and firing poses must play to their end, while the base pose, the lean up and
    // both idles may be replaced at any time. A refused pose is not queued: UpdateAnimation works
    // it out again at the next call.
    if (poseEndTime > now && leanPose != base && leanPose != kLeanUp && leanPose != kLeftIdle &&
        leanPose != kRightIdle)
        return 0.0f;
    // The pose loops when the animation the owner picks for it does.
    uint32_t flags = 0;
    const int32_t slotIndex = owner->PickAnimation(pose, -1);
    const CMeshTemplate* meshTemplate = owner->GetMeshTemplate();
    if (meshTemplate != nullptr && slotIndex >= 0 && slotIndex < meshTemplate->GetAnimationSlots().GetCount())
    {
        const CAnimationSlot* slot = meshTemplate->GetAnimationSlots()[slotIndex];
        if (slot != nullptr && slot->looped != 0)
            flags = kLoopFlag;
    }
    float length = PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, pose, flags);
    leanPose = pose;
    // With no direction held, the end of a shot lasts only up to its "!STOP" event, after which
    // the base pose may follow.
    if ((pose == kLeftFireOut || pose == kRightFireOut) && directionKind == 0)
        length = GetAnimationEventTime("!STOP", pose);
    poseEndTime = now + length;
    const bool turning = previousId == MM_SNEAK ? pose == kSneakTurnL || pose == kSneakTurnR
                                                : pose == kTurnL || pose == kTurnR;
    headingHold = pose == base || turning ? 0 : 1;
    switch (pose)
    {
    case kLeftIdle:
    case kLeftIn:
    case kLeftFire:
    case kLeftFireIn:
        SideCamera(kCameraLeft);
        break;
    case kRightIdle:
    case kRightIn:
    case kRightFire:
    case kRightFireIn:
        SideCamera(kCameraRight);
        break;
    case kLeftFireOut:
    case kRightFireOut:
        // While a direction is still held the side's idle comes next, so moving the camera back
        // here would make it swing away and return.
        if (directionKind == 0)
            NormalCamera();
        break;
    default:
        NormalCamera();
        break;
    }
    return length;
}

void CLeanController::NormalCamera()
{
    if (owner == nullptr)
        return;
    if (playercamera::GetSpecialCameraModeParam())
    {
        BlendSpecialCamera(kCameraNormal);
        return;
    }
    // cameraAtRest stays untouched in this branch, which keeps HandleInput from leaving while the
    // owner is still leaning up.
    if (leanPose == leancontroller::kLeanUp)
    {
        if (cameraSide != kCameraUp)
        {
            cameraSide = kCameraUp;
            gLua.PlayWithString(owner, "RequestCamera", "sneak_up");
        }
        return;
    }
    cameraAtRest = 1;
    if (cameraSide != kCameraNormal)
    {
        cameraSide = kCameraNormal;
        gLua.PlayWithString(owner, "RequestCamera",
                            previousId == MM_SNEAK || reloadPending != 0 ? "sneak" : "walk");
    }
}

void CLeanController::SideCamera(int32_t side)
{
    if (owner == nullptr)
        return;
    if (playercamera::GetSpecialCameraModeParam())
    {
        BlendSpecialCamera(side);
        return;
    }
    // Called again with each pose of the side, so the script hears only about a change.
    if (cameraSide == side)
        return;
    cameraSide = side;
    gLua.PlayWithString(owner, "RequestCamera", side == kCameraLeft ? "sneak_left" : "sneak_right");
}

void CLeanController::BlendSpecialCamera(int32_t side)
{
    using specialmovement::Now;
    // Back to normal waits while a direction is held.
    if (side == kCameraNormal && directionKind != 0)
        return;
    const CGameTime now = Now();
    // The lean up keeps the camera where the normal one is.
    const int32_t current = cameraSide == kCameraUp ? kCameraNormal : cameraSide;
    if (side != current)
    {
        if (side == kCameraNormal)
            ConsolePrint(0, "Normal camera\n");
        // Restarts the clock of the blend; later calls with the same side continue from this time.
        cameraBlendStart = now;
        cameraSide = side;
    }
    else
        cameraStartAngle = playercamera::GetSpecialCameraAngle();
    // The test also keeps a zero blend time out of the division.
    float t = cameraBlendTime > 0.0f
                  ? static_cast<float>(now.TimeDifference(cameraBlendStart)) / cameraBlendTime
                  : 1.0f;
    if (t >= 1.0f)
    {
        t = 1.0f;
        // Tells HandleInput that the camera no longer holds up the end of the lean.
        if (side == kCameraNormal)
            cameraAtRest = 1;
    }
    t = std::max(t, 0.0f);
    // Maps 0..1 onto a sine from -90 to 90 degrees, slow at both ends: t = 0.25 gives about 0.15,
    // 0.5 gives 0.5 and 1 gives 1.
    const float w = (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
    const float targetAngle = side == kCameraLeft ? leanAngle : side == kCameraRight ? -leanAngle : 0.0f;
    // The two sides mirror each other. With the defaults of -5 and 4, left aims at x = 5 and angle
    // 4, right at x = -5 and angle -4.
    const float targetX = side == kCameraLeft ? -leanOffset : side == kCameraRight ? leanOffset : 0.0f;
    playercamera::SetSpecialCameraAngle(cameraStartAngle + w * (targetAngle - cameraStartAngle));
    const CVector3 target(targetX, 0.0f, 0.0f);
    playercamera::AccumulateSpecialCameraOffset(
        CVector3(cameraStartOffset.x + w * (target.x - cameraStartOffset.x),
                 cameraStartOffset.y + w * (target.y - cameraStartOffset.y),
                 cameraStartOffset.z + w * (target.z - cameraStartOffset.z)));
}

int32_t CLeanController::GetLeanShootAnimation(bool& started)
{
    using namespace leancontroller;
    // Nothing is played here: the answer is the animation kind for the shot, and 0 with `started`
    // false means that no shot is possible now.
    started = false;
    if (reloadPending != 0 || !TestLeanSpace(true))
        return 0;
    const CGameTime now = specialmovement::Now();
    const int32_t attack = previousId == MM_SNEAK ? kAttackSneak : kAttackRun;
    int32_t answer = 0;
    // From the right idle (155) the first shot gives 162, and further ones within the hold give
    // 161. Once the hold has run out, 161 matches no branch below and shots are refused until
    // UpdateAnimation has gone through 163 back to 155.
    if (shotHoldTime != CGameTime::ZERO && shotHoldTime > now)
    {
        // A shot sequence runs: only its repeats.
        switch (leanPose)
        {
        case kRightFire:
        case kRightFireIn:
            answer = kRightFire;
            break;
        case kLeftFire:
        case kLeftFireIn:
            answer = kLeftFire;
            break;
        case kLeanUp:
        case kLeanUpFire:
            answer = kLeanUpFire;
            break;
        default:
            answer = leanPose == attack ? attack : 0;
            break;
        }
    }
    else if (leanPose == kRightIdle)
        answer = kRightFireIn;
    else if (leanPose == kLeftIdle)
        answer = kLeftFireIn;
    else if (leanPose == GetBasePose())
        answer = attack;
    else if (leanPose == kLeanUp)
        answer = kLeanUpFire;
    if (answer == 0 || owner == nullptr)
        return 0;
    started = true;
    const float length = owner->GetAnimationTimeByUniid(answer);
    leanPose = answer;
    poseEndTime = now + length;
    // Each accepted shot renews the hold. A 0.5 s animation ends the pose at now + 0.5 and the
    // hold at now + 0.8.
    shotHoldTime = now + length + kShotHoldExtra;
    return answer;
}

void CLeanController::Serialize()
{
    // The base class's data comes first in the stream, so reading must keep this order too.
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>(
        "mvM1", *this, [](const auto& io, auto& lean) { leancontroller::VisitLeanRecord(io, lean); },
        "lean controller");
}
