// The wall cover: the visit's first frame (the helper object, the entry pose and the entry
// turn), the frame driver, the slide along the wall with its end test, the low-wall and
// lost-wall test, leaving by a step or a roll, the camera requests, placing an object
// against the wall and the saved record.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/Console.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemObject.h"
#include "mesh/MeshTemplate.h"
#include "movement/MovementRecord.h"
#include "movement/PhysicsJoint.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/Camera.h"
#include "scene/LOSData.h"
#include "scene/ManagerBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PlayerCameraHost.h"
#include "scene/TemplateManager.h"
#include "script/LuaSystem.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"

#include <algorithm>
#include <cmath>

namespace wallwalkcontroller
{
using specialmovement::Now;
using specialmovement::OwnerYaw;

// Units a second along the wall.
constexpr float kSlideSpeed = 12.0f;
// Serves as zero for vector components, for the duration of a leave and for the time of an
// animation event.
constexpr float kNearZero = 1e-6f;
// The helper object marks the wall for the visit.
constexpr const char* kHelperTemplate = "PlayerWallHelper";
// The height to the helper counts from this far above the feet, and a change of its sign
// of at least kHeightChange holds for kHeightChangeHold seconds.
constexpr float kHelperHeightOffset = 5.0f;
constexpr float kHeightChange = 0.1f;
constexpr float kHeightChangeHold = 0.2f;
// The slide probe: two units out from the wall, a capsule 1.2 times the owner's size.
constexpr float kProbeOut = 2.0f;
// Bit 0 is clear, so TestCapsuleAhead takes the template's standing sizes for this probe.
constexpr int32_t kProbeModeBits = 26;
constexpr float kProbeScale = 1.2f;
constexpr int32_t kCapsuleExtraBits = 0x800;
// The extra value the slide probe hands the world's capsule test.
constexpr float kCapsuleExtra = 0.22f;
constexpr float kUnitsPerTile = 5.0f;
constexpr float kCapsuleShrink = 0.9f;
// The wall behind the character must stand within this radius of the slide's next point.
constexpr int32_t kNearWallRadius = 10;
// Lines of sight ahead: this long; the second, for a wall lower than the small-wall
// height, this high.
constexpr float kLookAhead = 10.0f;
constexpr float kLowLineHeight = 5.0f;
// Script numbers of the owner and their defaults.
constexpr float kDefaultSmallWallHeight = 10.0f;
constexpr float kDefaultWallOutLength = 3.0f;
constexpr float kDefaultNearVector = -0.4f;
// Where an object is put against the wall, in the owner's frame, standing and crouched.
const CVector3 kDropOffsetStanding(5.0f, 11.14f, 3.24f);
const CVector3 kDropOffsetCrouched(5.5f, 7.2f, 3.24f);
// The weapon fades out over this long while an object is placed.
constexpr float kWeaponFadeSeconds = 0.1f;
constexpr float kTargetterShowValue = 0.2f;

// Line-of-sight answers.
constexpr int32_t kLOSWorld = 1;
constexpr int32_t kLOSObject = 3;

// The three kind tests overlap: 7 is leftward and backward, 8 is rightward and backward.
// HandleInput leaves the wall on both of these, as it does on plain backward, 2.
bool IsLeftward(int32_t kind)
{
    return kind == 3 || kind == 5 || kind == 7;
}

bool IsRightward(int32_t kind)
{
    return kind == 4 || kind == 6 || kind == 8;
}

bool IsBackward(int32_t kind)
{
    return kind == 2 || kind == 7 || kind == 8;
}

// Lean shots and throws without cover, which a leave does not interrupt.
bool IsUncoveredShootingPose(int32_t pose)
{
    return (pose >= 112 && pose <= 117) || (pose >= 127 && pose <= 132) || (pose >= 165 && pose <= 176) ||
           (pose >= 181 && pose <= 183);
}

// A range test, so the number of each placing pose must lie between these two. HandleInput uses it
// to choose between UpdatePlaceObject and UpdateAnimation.
bool IsPlacePose(int32_t pose)
{
    return pose >= CWallWalkController::kPlaceWalkLeft && pose <= CWallWalkController::kPlaceSneakRight;
}

// Falls back both when the owner has no such number and when the number is NaN or infinite, so the
// positions computed from it stay finite. Callers ask their watch again after the lookup.
float ScriptNumber(CBaseObject* owner, const char* name, float fallback)
{
    float value = fallback;
    if (!gLua.GetObjectNumber(owner, name, value) || !std::isfinite(value))
        return fallback;
    return value;
}

bool NearZero(const CVector3& v)
{
    return std::fabs(v.x) <= kNearZero && std::fabs(v.y) <= kNearZero && std::fabs(v.z) <= kNearZero;
}

// A near-zero vector comes back unchanged, which avoids the division by zero but means the result
// need not have length 1.
CVector3 Normalised(const CVector3& v)
{
    if (NearZero(v))
        return v;
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return CVector3(v.x / length, v.y / length, v.z / length);
}

// Turns about the y axis and leaves the height alone. Forward (0, 0, -1) with heading 90 becomes
// (-1, 0, 0).
CVector3 TurnedByHeading(const CVector3& v, float headingDegrees)
{
    const float a = headingDegrees * kDegreesToRadians;
    return CVector3(v.x * std::cos(a) + v.z * std::sin(a), v.y, -v.x * std::sin(a) + v.z * std::cos(a));
}

float CameraHeading()
{
    return gCurrentCamera != nullptr ? gCurrentCamera->camRotation.y : 0.0f;
}

// The horizontal direction the player looks along: forward (-z) turned by the camera's
// heading, as the input directions are.
CVector3 ViewDirection()
{
    return TurnedByHeading(CVector3(0.0f, 0.0f, -1.0f), CameraHeading());
}

// The share of the span that has passed, held within 0..1: from 2 to 4 with now at 3 gives 0.5. A
// span of no length counts as finished and gives 1, so a pose of length 0 puts the entry turn at
// its end at once.
float Fraction(const CGameTime& now, const CGameTime& from, const CGameTime& to)
{
    const double span = to.TimeDifference(from);
    if (span <= 1e-9)
        return 1.0f;
    return std::clamp(static_cast<float>(now.TimeDifference(from) / span), 0.0f, 1.0f);
}

// ZERO stands for "no time". UpdatePlaceObject relies on it to know that the drop is already
// behind it.
bool IsSet(const CGameTime& time)
{
    return time != CGameTime::ZERO;
}

// Target 1 is used when placing begins and 0 when it ends, so the value is how far the weapon is
// faded out. A character without a current weapon is left alone.
void FadeWeapon(CBaseCharacterObject* owner, float target)
{
    if (CWeaponObject* weapon = owner->GetCurrentWeapon())
        weapon->BlendObject(kWeaponFadeSeconds, target, 0, 0xFFFFFFFFu);
}

// The 208 bytes of "mvM1".
template <typename Io, typename Wall> void VisitWallRecord(const Io& io, Wall& w)
{
    // The offsets are the layout of the saved record: a field that moves makes existing saves read
    // wrongly. Bytes 15, 22, 23, 29 to 31, 57 to 59, 97 to 99 and 195 are not assigned. The last
    // vector fills 196 to 207. The two stances are not in here; Serialize stores them as records
    // of their own.
    io.Int(0, w.wallReserved0);
    io.Float(4, w.leaveDuration);
    io.Float(8, w.leaveHeading);
    io.Byte(12, w.rollOut);
    io.Byte(13, w.stanceChanged);
    io.Byte(14, w.refreshPose);
    io.Int(16, w.wallSide);
    io.Byte(20, w.forcedPose);
    io.Byte(21, w.targetterShown);
    io.Int(24, w.cameraState);
    io.Byte(28, w.coverMode);
    io.Float(32, w.cornerDistanceA);
    io.Float(36, w.cornerDistanceB);
    io.Float(40, w.nearDistance);
    io.Vector(44, w.velocity);
    io.Byte(56, w.atWallEnd);
    io.Vector(60, w.wallDirection);
    io.Vector(72, w.wallNormal);
    io.Vector(84, w.wallRotation);
    io.Byte(96, w.firstUpdate);
    io.Int(100, w.wallReserved100);
    io.Time(104, w.wallReservedTime104);
    io.Time(112, w.wallReservedTime112);
    io.Time(120, w.aimHoldTime);
    io.Time(128, w.poseHoldTime);
    io.Time(136, w.returnTime);
    io.Time(144, w.shotSideTime);
    io.Time(152, w.heightChangeTime);
    io.Float(160, w.lastHeightDifference);
    io.Int(164, w.lastShotSide);
    io.Int(168, w.ownerAnimation);
    io.Int(172, w.wallReserved172);
    io.Time(176, w.poseEndTime);
    io.Float(184, w.headingFrom);
    io.Float(188, w.headingTo);
    io.Byte(192, w.reloadPending);
    io.Byte(193, w.wallReserved193);
    io.Byte(194, w.smallWall);
    io.Vector(196, w.rollDirection);
}

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// One bad component replaces the whole vector, so a repaired direction is not a mixture of saved
// and default parts.
CVector3 FiniteOr(const CVector3& value, const CVector3& fallback)
{
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) ? value : fallback;
}
} // namespace wallwalkcontroller

CWallWalkController::CWallWalkController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_WALL_WALK, "wallwalk")
{
    canLeave = 0;
    locksOnEnter = 1;
    // The call names this class outright: during construction a virtual call would not reach a
    // derived class anyway. It comes last because it sets canLeave to 1 again.
    CWallWalkController::Reset();
}

CWallWalkController::~CWallWalkController() = default;

// Makes the controller ready for a new visit: phase 0 with firstUpdate set sends the next
// HandleInput into EnterWall. The wall's direction, normal, rotation and distances are not
// assigned here; they come through their setters. Since a switch of controllers ends up here too,
// FinishLeaving copies what it still needs beforehand.
void CWallWalkController::Reset()
{
    CMovementController::Reset();
    velocity = CVector3(0.0f, 0.0f, 0.0f);
    phase = 0;
    canLeave = 1;
    firstUpdate = 1;
    phaseStart = CGameTime::ZERO;
    phaseEnd = CGameTime::ZERO;
    wallReservedTime104 = CGameTime::ZERO;
    wallReservedTime112 = CGameTime::ZERO;
    aimHoldTime = CGameTime::ZERO;
    poseHoldTime = CGameTime::ZERO;
    returnTime = CGameTime::ZERO;
    shotSideTime = CGameTime::ZERO;
    poseEndTime = CGameTime::ZERO;
    lastShotSide = -1;
    coverMode = 0;
    // No camera request uses -10, so the first one of a visit differs from the stored state and
    // goes out.
    cameraState = -10;
    reloadPending = 0;
    wallReserved193 = 0;
    atWallEnd = 0;
    wallSide = 0;
    wallObject.Detach();
    rollOut = 0;
    rollDirection = CVector3(0.0f, 0.0f, -1.0f);
    targetterShown = 1;
    leaveHeading = 0.0f;
    leaveDuration = 0.0f;
    stanceChanged = 0;
    ReleaseWallHelper();
}

void CWallWalkController::ReleaseWallHelper()
{
    heldJoint.reset();
    // The handle is detached before the object is deleted, so nothing that runs during the
    // deletion finds the helper through this controller. Calling this without a helper is
    // harmless.
    CBaseObject* helper = wallHelper.GetTarget();
    wallHelper.Detach();
    if (helper != nullptr && gObjectManager != nullptr)
        gObjectManager->DeleteObject(helper);
}

void CWallWalkController::OnLeave()
{
    if (owner != nullptr)
        gLua.Play(owner, "SetIdleMimicry");
}

void CWallWalkController::OnEnter()
{
    if (owner != nullptr)
        gLua.PlayWithString(owner, "SetIdleMimicry", "Normal");
}

// The sign gives the direction along wallDirection: -12 for the leftward kinds, 12 for the
// rightward ones, and 0 for plain forward, backward or no key.
float CWallWalkController::GetMoveSpeed()
{
    if (wallwalkcontroller::IsLeftward(directionKind))
        return -wallwalkcontroller::kSlideSpeed;
    if (wallwalkcontroller::IsRightward(directionKind))
        return wallwalkcontroller::kSlideSpeed;
    return 0.0f;
}

// Fixes both ends of the entry turn. The start is the owner's yaw at the moment of this call, and
// Move turns the body from there to rotation.y while phase 0 lasts.
void CWallWalkController::SetWallRotation(const CVector3& rotation)
{
    wallRotation = rotation;
    headingFrom = wallwalkcontroller::OwnerYaw(owner);
    headingTo = rotation.y;
}

// The first two are the choices of GetCornerDistance, which scales how far ahead the slide probes.
// The third is added to the script's WallNearVector when Move looks for the wall behind the next
// step.
void CWallWalkController::SetWallDistances(float endA, float endB, float nearWall)
{
    cornerDistanceA = endA;
    cornerDistanceB = endB;
    nearDistance = nearWall;
}

void CWallWalkController::StepSpeedWheel(int32_t steps)
{
    if (owner == nullptr || !playercamera::IsFreeCamera())
        return;
    ChangeWallStance(steps);
}

// Reloading may start from the resting poses only: idle at the wall or idle in a left, right or
// upward lean.
bool CWallWalkController::CanReload()
{
    const int32_t pose = animationId;
    return pose == WallPose(kIdle) || pose == WallPose(kLeftLeanIdle) || pose == WallPose(kRightLeanIdle) ||
           pose == kLeanUpIdle;
}

// While the flag is set, TestWallHeight does not end the visit over a lost wall. The weapon action
// is told only when the flag changes, but each call that clears it asks for a fresh pose.
void CWallWalkController::SetReloadPending(bool pending)
{
    const uint8_t value = pending ? 1 : 0;
    if (value != reloadPending)
    {
        // Shooting may have ended with the reload's request.
        if (CWeaponAction* action = GetWeaponAction())
            action->NotifyFinishShooting(true);
    }
    reloadPending = value;
    if (value == 0)
        refreshPose = 1;
}

// Leaning out sideways, or resting in an upward lean, overrides the base class's factor with 0. In
// the other poses the base class decides.
float CWallWalkController::GetVisibilityFactor()
{
    const int32_t pose = animationId;
    if (pose == WallPose(kLeftLean) || pose == WallPose(kRightLean) || pose == WallPose(kLeftLeanIdle) ||
        pose == WallPose(kRightLeanIdle) || pose == kLeanUpIdle)
        return 0.0f;
    return CMovementController::GetVisibilityFactor();
}

// HandleInput keeps coverMode at 1 during these poses even after the cover key is let go.
bool CWallWalkController::IsCoverPose()
{
    return (animationId >= 133 && animationId <= 144) || (animationId >= 184 && animationId <= 186);
}

// At the wall's end any pose but the left lean idle gets the right-hand animation: standing gives
// 147 or 148, crouched 149 or 150. Away from the end a crouched upward lean has its own, 193. A
// stance that is neither standing nor crouched yields 0.
int32_t CWallWalkController::GetReloadAnimation() const
{
    const int32_t pose = animationId;
    if (stance == kStanding)
    {
        if (atWallEnd != 0)
            return pose == WallPose(kLeftLeanIdle) ? 147 : 148;
        return 145;
    }
    if (stance == kCrouched)
    {
        if (atWallEnd != 0)
            return pose == WallPose(kLeftLeanIdle) ? 149 : 150;
        return pose == kLeanUpIdle ? 193 : 146;
    }
    return 0;
}

// ---- The frame driver ----------------------------------------------------------------------

void CWallWalkController::EnterWall()
{
    using namespace wallwalkcontroller;
    // The script calls and object calls below can end this visit. After each of them the watch is
    // asked before a member is touched again; the same pattern runs through the rest of the
    // controller.
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    StopIdleTargeting(true, true);
    if (!watch.StillCurrent())
        return;
    character->SetTargettingMode("idlewall", 0.1f);
    if (!watch.StillCurrent())
        return;
    // The wall's marker object; without its template the visit goes on without one.
    if (gObjectManager != nullptr && gTemplateManager != nullptr &&
        gTemplateManager->FindTemplateByFileName(kHelperTemplate) != -1)
    {
        CBaseObject* helper =
            gObjectManager->CreateObject(kHelperTemplate, nullptr, character->GetWorldPosition());
        if (!watch.StillCurrent())
            return;
        if (helper != nullptr && helper != wallHelper.GetTarget())
            Retarget(wallHelper, helper);
    }
    // Coming from sneaking means the character wants to stay crouched. This is the wish only:
    // TestWallHeight turns it into the stance and overrides it at a small wall.
    wantedStance = previousId == MM_SNEAK ? kCrouched : kStanding;
    if (CWeaponAction* action = GetWeaponAction())
    {
        action->ChangeAction(AM_FREE, true);
        if (!watch.StillCurrent())
            return;
    }
    // The length of the entry pose is also the length of phase 0, so the body's turn in Move ends
    // together with the pose.
    const float length = UpdateAnimation();
    if (!watch.StillCurrent())
        return;
    const CGameTime now = Now();
    phaseStart = now;
    phaseEnd = now + length;
    canLeave = 0;
    // Cleared near the end, when the calls above have left the visit intact. From here on
    // HandleInput waits for phaseEnd instead of entering again.
    firstUpdate = 0;
    character->CallOnPlayerAction("Wall-in");
}

// Runs one frame of the visit through its phases: 0 enters, 1 stands or slides, 2 leaves. The wall
// test comes first, then the pose of the phase, then the requests to leave, and last the switch to
// the next controller. The answer is false only for a dead owner.
bool CWallWalkController::HandleInput(int32_t flags)
{
    using namespace wallwalkcontroller;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;

    // A character caught by a silent kill counts as dead from then on: it lets go.
    if (character->IsDead())
    {
        ReleaseWallHelper();
        return false;
    }

    const bool coverKey = (flags & MOVEMENT_INPUT_COVER) != 0;
    // With the cover key held, pose 112 still gives 0 because it is an uncovered shot. Pose 133
    // gives 1 even without the key.
    coverMode = (coverKey && !IsUncoveredShootingPose(animationId)) || IsCoverPose() ? 1 : 0;

    // At the wall's end the stance is kept, so a lean is not broken off by a change of wall
    // height. A wall lost during phase 0 or 2 changes nothing, since an unforced LeaveWall needs
    // phase 1.
    TestWallHeight(atWallEnd != 0);
    if (!watch.StillCurrent())
        return true;

    // Once the character is leaving, the base class no longer gets the input.
    if (phase != 2)
    {
        CMovementController::HandleInput(flags);
        if (!watch.StillCurrent())
            return true;
    }

    if (phase == 0)
    {
        if (firstUpdate != 0)
        {
            EnterWall();
            if (!watch.StillCurrent())
                return true;
        }
        else if (Now() >= phaseEnd)
            phase = 1;
    }
    else if (phase == 1)
    {
        // A placing pose runs on its own two times, the drop and the end, which UpdatePlaceObject
        // watches.
        if (IsPlacePose(animationId))
            UpdatePlaceObject();
        else
            UpdateAnimation();
        if (!watch.StillCurrent())
            return true;
    }

    // The key may stay down for many frames; after the first one phase is 2 and LeaveWall returns
    // at once.
    if (IsBackward(directionKind))
    {
        LeaveWall(false);
        if (!watch.StillCurrent())
            return true;
    }

    // The test for phase 1 also keeps a backward leave made just above from turning into a roll in
    // the same frame.
    if ((flags & MOVEMENT_INPUT_ROLL) != 0 && !playercamera::IsSpecialCameraMode() &&
        TestWeaponAction(AM_FREE) && phase == 1 && !IsUncoveredShootingPose(animationId))
    {
        // Rolling away from the wall, opposite to where the player looks.
        rollOut = 1;
        const CVector3 view = ViewDirection();
        // With camera heading and yaw both 0 the view is (0, 0, -1) and the roll goes along (0, 0,
        // 1). rollOut and this direction must be set before LeaveWall, which reads rollOut for the
        // distance.
        rollDirection = TurnedByHeading(CVector3(-view.x, -view.y, -view.z), OwnerYaw(character));
        LeaveWall(false);
        if (!watch.StillCurrent())
            return true;
    }

    // A forced leave sets phaseEnd to now, so it finishes here in the nested HandleInput call.
    // FinishLeaving may reset this controller, so no member is read after it.
    if (phase == 2 && firstUpdate == 0 && Now() >= phaseEnd)
        FinishLeaving();
    return true;
}

// Ends the visit by handing the character to the next movement controller. Marker and helper are
// put right first, while this controller is still the current one.
void CWallWalkController::FinishLeaving()
{
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    if (targetterShown == 0)
    {
        targetterShown = 1;
        gLua.PlayWithNumber(character, "ShowTargetter", 0.0f);
        if (!watch.StillCurrent())
            return;
    }
    ReleaseWallHelper();
    if (!watch.StillCurrent())
        return;
    // The switch resets this controller: what it hands on is taken first.
    const CVector3 direction = rollDirection;
    const bool intoRoll = rollOut != 0;
    // A crouched character leaves sneaking, even if it came walking and a small wall made it
    // crouch. A standing one goes back to what it did before, except that sneaking becomes
    // walking, because it stood up at the wall.
    int32_t target = MM_ROLL;
    if (!intoRoll)
        target = stance == kCrouched ? MM_SNEAK : (previousId == MM_SNEAK ? MM_WALK : previousId);
    CMovementController* next = ChangeMovementController(target, true);
    if (!watch.Intact())
        return;
    // The direction is handed over only if the roll really is the character's current controller;
    // the switch itself may have led on to another one.
    if (next != nullptr && intoRoll && character->CurrentMovementController == next)
    {
        if (auto* roll = dynamic_cast<CRollController*>(next))
            roll->SetRollDirection(direction);
        return;
    }
    if (next == nullptr && watch.StillCurrent())
    {
        // Staying would leave the character in the leaving phase for good.
        ConsolePrint(COLOR_YELLOW, "%s: cannot switch to movement controller %d after the wall",
                     character->Name, target);
        ReturnToBasicMovement();
    }
}

// ---- Leaving -------------------------------------------------------------------------------

void CWallWalkController::LeaveWall(bool force)
{
    using namespace wallwalkcontroller;
    if (owner == nullptr)
        return;
    // Without force a leave starts from phase 1 alone and does not cut off an uncovered shot or
    // throw. With force both conditions are passed over.
    if (!force && (phase != 1 || IsUncoveredShootingPose(animationId)))
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    character->SetAimMirrored(false);
    character->SetTargettingMode("", 0.1f);
    if (!watch.StillCurrent())
        return;
    // The start of the turn away from the wall, which Move carries on towards the camera's
    // heading.
    leaveHeading = OwnerYaw(character);
    if (character->Contact.HasContact())
        character->Contact.Usable = false;
    // A forced leave ends the visit now, even before its first frame ran.
    if (force)
        firstUpdate = 0;
    // The phase changes before UpdateAnimation, so that call already runs in the leaving phase and
    // its answer becomes the length of the leave.
    phase = 2;
    float length = UpdateAnimation();
    if (!watch.StillCurrent())
        return;
    // Length 0 puts phaseEnd at now, which lets the HandleInput call at the end of this method
    // complete the visit immediately.
    if (force)
        length = 0.0f;
    const CGameTime now = Now();
    phaseStart = now;
    phaseEnd = now + length;
    velocity = CVector3(0.0f, 0.0f, 0.0f);
    character->CallOnPlayerAction("Wall-out");
    if (!watch.StillCurrent())
        return;
    // The roll's length falls back to the step's length: with only WallOutLength set to 4, a roll
    // also covers 4 units; with neither set, both cover 3.
    float distance = ScriptNumber(character, "WallOutLength", kDefaultWallOutLength);
    if (rollOut != 0)
        distance = ScriptNumber(character, "WallOutRollLength", distance);
    if (!watch.StillCurrent())
        return;
    // The character faces the wall, the direction in which TestWallHeight looks, so subtracting
    // the facing moves it away. Start and length equal those of the phase, so the move and the
    // phase end together.
    gMovementPhysicsState.BeginTimedMove(
        character->GetWorldPosition() - character->GetGlobalDirVector() * distance, now, length);
    leaveDuration = length;
    if (force)
        HandleInput(0);
}

// ---- The wall in front ---------------------------------------------------------------------

void CWallWalkController::TestWallHeight(bool keepStance)
{
    using namespace wallwalkcontroller;
    // Recomputed on each call. Only an object whose template says so makes the wall small; world
    // geometry met at this height counts as a full wall.
    smallWall = 0;
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const float height = ScriptNumber(character, "WallSmallWallHeight", kDefaultSmallWallHeight);
    if (!watch.StillCurrent())
        return;
    const CVector3 position = character->GetWorldPosition();
    const CVector3 facing = character->GetGlobalDirVector();
    const CVector3 from = position + CVector3(0.0f, height, 0.0f);
    if (lineRecord == nullptr)
        lineRecord = std::make_unique<LOSData>();
    // One line record is kept for the controller and refilled by the second, lower trace, so the
    // answer of the first must have been used by then.
    LOSData& line = *lineRecord;
    gPhysicsWorld.TestLOS(line, from, from + facing * kLookAhead, 0, character, nullptr);
    if (line.Type == kLOSWorld)
    {
        // The wall reaches above the small-wall height.
    }
    else if (line.Type == kLOSObject && line.Target != nullptr)
    {
        // An object whose template is not a mesh template counts as a full wall.
        const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(line.Target->GetTemplate());
        smallWall = meshTemplate != nullptr && meshTemplate->Is_SmallWall != 0 ? 1 : 0;
    }
    else
    {
        const CVector3 low = position + CVector3(0.0f, kLowLineHeight, 0.0f);
        gPhysicsWorld.TestLOS(line, low, low + facing * kLookAhead, 0, character, nullptr);
        // No wall in front any more: the visit ends, unless a reload waits for a pose.
        if (!gPhysicsWorld.TestLineBlocked(line) && reloadPending == 0)
        {
            LeaveWall(false);
            if (!watch.StillCurrent())
                return;
        }
    }
    if (!keepStance)
    {
        // A small wall forces crouching without touching wantedStance, so the character stands up
        // again by itself when the wall becomes high enough.
        const int32_t next = smallWall != 0 ? kCrouched : wantedStance;
        if (next != stance)
        {
            stance = next;
            refreshPose = 1;
        }
    }
}

// ---- The slide -----------------------------------------------------------------------------

float CWallWalkController::GetCornerDistance() const
{
    // Chooses between the two corner distances by the corner of the wall's box nearest to the
    // owner. Without a wall object the first distance serves.
    CBaseObject* wall = wallObject.GetTarget();
    if (wall == nullptr || owner == nullptr)
        return cornerDistanceA;
    // In the wall's own coordinates the box is aligned with the axes, however the wall is turned
    // in the world.
    const CVector3 local = wall->renderMatrix.InverseMatrix().Mult(owner->GetWorldPosition());
    CBoundingBox box;
    wall->GetMyBoundingBox(box);
    // Corners by number: 0 is min x and min z, 1 is min x and max z, 2 is max x and min z, 3 is
    // max x and max z. Height plays no part, and of two equally near corners the lower number
    // wins.
    const float xs[4] = {box.min.x, box.min.x, box.max.x, box.max.x};
    const float zs[4] = {box.min.z, box.max.z, box.min.z, box.max.z};
    int32_t nearest = 0;
    float best = 0.0f;
    for (int32_t corner = 0; corner < 4; ++corner)
    {
        const float dx = local.x - xs[corner];
        const float dz = local.z - zs[corner];
        const float distance = std::sqrt(dx * dx + dz * dz);
        if (corner == 0 || distance < best)
        {
            best = distance;
            nearest = corner;
        }
    }
    // Corner 0 gives the first distance and corner 3 the second, whatever the side. Corners 1 and
    // 2 depend on wallSide: with side 0, corner 2 gives the first distance and corner 1 the
    // second; with any other side it is the reverse.
    if (nearest == 0 || (nearest == 2 && wallSide == 0) || (nearest == 1 && wallSide != 0))
        return cornerDistanceA;
    return cornerDistanceB;
}

bool CWallWalkController::TestCapsuleAhead(const CVector3& point, int32_t modeBits, float scale) const
{
    using namespace wallwalkcontroller;
    if (owner == nullptr)
        return false;
    const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate();
    // Bit 0 of the mode chooses the crouched sizes of the template; the owner's stance is not
    // asked.
    const bool crouched = (modeBits & 1) != 0;
    float radiusTiles = 3.0f;
    float heightTiles = 4.0f;
    if (characterTemplate != nullptr)
    {
        radiusTiles = crouched ? characterTemplate->Crouch_XZ_tiles : characterTemplate->XZ_tiles;
        heightTiles = crouched ? characterTemplate->Crouch_Y_tiles : characterTemplate->Y_tiles;
    }
    // At scale 1.2 the factor is 5 * 1.2 * 0.9 = 5.4, so the default 3 by 4 tiles become a radius
    // of 16.2 and a height of 21.6.
    const float factor = kUnitsPerTile * scale * kCapsuleShrink;
    CCollisionQuery query;
    // The capsule starts close to the owner and would otherwise report the owner itself.
    query.AddIgnoredObject(owner);
    return gPhysicsWorld.TestCapsule(point, radiusTiles * factor, heightTiles * factor, kCapsuleExtra,
                                     modeBits | kCapsuleExtraBits, 0, query);
}

// The desired movement is not used: the slide follows from the direction keys and the wall's
// direction. Phases 0 and 2 only turn the body. Phase 1 moves it once nothing stands ahead, the
// wall goes on behind the next step, no reload runs and the pose allows it.
void CWallWalkController::Move(const CVector3& desired)
{
    using namespace wallwalkcontroller;
    (void)desired;
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    const CGameTime now = Now();
    const CVector3 position = character->GetWorldPosition();
    // A tenth of a second's slide, 1.2 units either way. With a corner distance of 10 the probe
    // below looks 12 units along the wall. Without a sideways key the step is zero and both tests
    // look at the present place.
    const CVector3 step = wallDirection * (GetMoveSpeed() * 0.1f);
    const CVector3 ahead = position + step * GetCornerDistance();
    atWallEnd = 0;

    if (CBaseObject* helper = wallHelper.GetTarget())
    {
        // Row 3 of the matrix holds the position, so this is the helper's height above a point 5
        // units over the feet. While entering, a helper above that point counts as level.
        float difference = helper->renderMatrix.m[3][1] - position.y - kHelperHeightOffset;
        if (phase == 0 && difference > 0.0f)
            difference = 0.0f;
        // Only a change of sign counts, and small values are ignored so that the answer does not
        // flicker around zero. After 0.5, a value of -0.3 starts the hold, -0.05 is too small, and
        // 0.8 has the same sign.
        if (std::fabs(difference) >= kHeightChange && (difference < 0.0f) != (lastHeightDifference < 0.0f))
        {
            heightChangeTime = now + kHeightChangeHold;
            lastHeightDifference = difference;
        }
    }

    if (phase == 0)
    {
        const float heading =
            interpolateRotation(headingFrom, headingTo, Fraction(now, phaseStart, phaseEnd));
        gMovementPhysicsState.SetBodyRotation(CVector3(0.0f, heading, 0.0f));
        return;
    }
    if (phase == 2)
    {
        if (leaveDuration > kNearZero)
        {
            // The share of the leave still to come, falling from 1 to 0; at 0 the body has the
            // camera's heading. Each frame starts from the heading reached last, so the turn runs
            // ahead of a straight one: from 90 towards 0, shares of 0.9 and 0.8 give 81 and then
            // 64.8.
            const float left = static_cast<float>(phaseEnd.TimeDifference(now)) / leaveDuration;
            leaveHeading = interpolateRotation(CameraHeading(), leaveHeading, std::clamp(left, 0.0f, 1.0f));
            gMovementPhysicsState.SetBodyRotation(CVector3(0.0f, leaveHeading, 0.0f));
        }
        return;
    }

    const CVector3 normal = Normalised(wallNormal);
    const CVector3 probe = ahead + normal * kProbeOut - velocity * 10.0f;
    if (TestCapsuleAhead(probe, kProbeModeBits, kProbeScale))
    {
        // Something ahead: the character stands at the wall's end.
        gMovementPhysicsState.MoveHeldByOffset(CVector3(0.0f, 0.0f, 0.0f), true, true);
        // Read by the next frame's TestWallHeight call, which then keeps the stance, and by
        // GetReloadAnimation. It is set afresh on each Move.
        atWallEnd = 1;
        return;
    }
    // With the default -0.4 and a near distance of 1.5 the tested point lies 1.1 units from the
    // next position, against the normal and so towards the wall.
    const float nearWall = ScriptNumber(character, "WallNearVector", kDefaultNearVector) + nearDistance;
    const CVector3 behind = position + step - normal * nearWall;
    const bool wallBehind = gObjectManager != nullptr
                                ? SceneFreeSpaceMap().IsPointBlocked(behind, character, kNearWallRadius)
                                : gPhysicsWorld.TestPointBlocked(behind, character, kNearWallRadius);
    if (!wallBehind)
    {
        // The wall ends behind the next step: no further.
        gMovementPhysicsState.MoveHeldByOffset(CVector3(0.0f, 0.0f, 0.0f), false, true);
        return;
    }
    if (TestWeaponAction(AM_RELOAD))
        return;
    const int32_t pose = animationId;
    // The character slides in the entry, slide and idle poses. Coming back from a lean it must
    // wait until returnTime, so that the body does not glide along while still leaning.
    bool moves = pose == WallPose(kIn) || pose == WallPose(kSlideLeftward) ||
                 pose == WallPose(kSlideRightward) || pose == WallPose(kIdle);
    if (!moves && (pose == WallPose(kLeftLeanReturn) || pose == WallPose(kRightLeanReturn)) &&
        now >= returnTime)
    {
        returnTime = CGameTime::ZERO;
        moves = true;
    }
    // The step is a tenth of a second's way, so ten times the step is the full speed of 12.
    if (moves)
        gMovementPhysicsState.MoveHeldByOffset(step * 10.0f, true, true);
}

// ---- Cameras -------------------------------------------------------------------------------

void CWallWalkController::RequestWallCamera()
{
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    gLua.Play(character, "StopGoogleObject");
    if (!watch.Intact())
        return;
    const bool crouched = stance == kCrouched;
    // The numbers tell the wall cameras apart, and a crouched one is its standing partner plus 10:
    // 0 and 10 at the wall, -1 and 9 leaning left, 1 and 11 leaning right. Upward leaning has the
    // single number 2.
    const int32_t state = crouched ? 10 : 0;
    if (cameraState != state)
    {
        // Stored before the script runs, so a camera is requested once per change and not on each
        // frame.
        cameraState = state;
        gLua.PlayWithString(character, "RequestCamera", crouched ? "Wall_Sneak" : "Wall_Walk");
        if (!watch.Intact())
            return;
    }
    // Hidden once and remembered. The lean cameras show the marker again, and FinishLeaving does
    // so if it is still hidden at the end.
    if (targetterShown != 0)
    {
        targetterShown = 0;
        gLua.Play(character, "HideTargetter");
    }
}

namespace wallwalkcontroller
{
// A lean camera once, and the aiming marker shown.
void RequestLeanCamera(CWallWalkController& wall, int32_t state, const char* name)
{
    CBaseCharacterObject* character = wall.owner;
    if (character == nullptr)
        return;
    const CControllerWatch watch(wall);
    if (wall.cameraState != state)
    {
        wall.cameraState = state;
        gLua.PlayWithString(character, "RequestCamera", name);
        if (!watch.Intact())
            return;
    }
    if (wall.targetterShown == 0)
    {
        wall.targetterShown = 1;
        gLua.PlayWithNumber(character, "ShowTargetter", kTargetterShowValue);
    }
}
} // namespace wallwalkcontroller

void CWallWalkController::RequestLeanLeftCamera()
{
    const bool crouched = stance == kCrouched;
    wallwalkcontroller::RequestLeanCamera(*this, crouched ? 9 : -1,
                                          crouched ? "Wall_Lean_Left_Sneak" : "Wall_Lean_Left");
}

void CWallWalkController::RequestLeanRightCamera()
{
    const bool crouched = stance == kCrouched;
    wallwalkcontroller::RequestLeanCamera(*this, crouched ? 11 : 1,
                                          crouched ? "Wall_Lean_Right_Sneak" : "Wall_Lean_Right");
}

void CWallWalkController::RequestLeanUpCamera()
{
    wallwalkcontroller::RequestLeanCamera(*this, 2, "Wall_LeanUp");
}

// ---- Placing an object against the wall ----------------------------------------------------

Matrix CWallWalkController::FacingSurfaceMatrix(const CVector3& point, const CVector3& normal)
{
    using namespace wallwalkcontroller;
    // Builds a right-angled frame whose z row points into the surface and puts it at the point.
    // For the normal (0, 0, 1) the rows are side (-1, 0, 0), up (0, 1, 0) and forward (0, 0, -1).
    Matrix out = Matrix::IDENTITY;
    const CVector3 forward = Normalised(CVector3(-normal.x, -normal.y, -normal.z));
    // On a floor or ceiling the normal is parallel to the y axis and the cross product would
    // vanish, so the x axis takes over as the reference.
    const CVector3 reference =
        std::fabs(normal.y) >= 0.999999f ? CVector3(1.0f, 0.0f, 0.0f) : CVector3(0.0f, 1.0f, 0.0f);
    const CVector3 side = Normalised(Cross(reference, forward));
    const CVector3 up = Normalised(Cross(forward, side));
    const CVector3 rows[3] = {side, up, forward};
    for (int32_t r = 0; r < 3; ++r)
    {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
    }
    out.m[3][0] = point.x;
    out.m[3][1] = point.y;
    out.m[3][2] = point.z;
    return out;
}

// Tries the owner's +x side first, then the mirrored side, and answers 1 or 2 for the side where a
// line along the facing meets something. BeginPlaceObject chooses pose and camera by that answer;
// UpdatePlaceObject needs only the matrix.
int32_t CWallWalkController::ComputeDropMatrix(Matrix& out) const
{
    using namespace wallwalkcontroller;
    out = Matrix::IDENTITY;
    if (owner == nullptr)
        return 2;
    const CVector3 offset = stance == kCrouched ? kDropOffsetCrouched : kDropOffsetStanding;
    const CVector3 facing = owner->GetGlobalDirVector();
    CVector3 point;
    for (int32_t side = 1; side <= 2; ++side)
    {
        const CVector3 local(side == 1 ? offset.x : -offset.x, offset.y, offset.z);
        point = owner->renderMatrix.Mult(local);
        LOSData hit;
        gPhysicsWorld.TestLOS(hit, point, point + facing * kLookAhead, 0, owner, nullptr);
        if (hit.Type != 0)
        {
            out = FacingSurfaceMatrix(point, hit.Normal);
            return side;
        }
    }
    // With no surface on either side, point still holds the second side's place. The matrix keeps
    // the identity rotation there, and the answer is 2 to match.
    out.m[3][0] = point.x;
    out.m[3][1] = point.y;
    out.m[3][2] = point.z;
    return 2;
}

// Starts the placing pose and sets its two times; from the next frame HandleInput sends phase 1 to
// UpdatePlaceObject for as long as the pose lasts. The object is held by a handle, so it may
// vanish before the drop.
void CWallWalkController::BeginPlaceObject(CBaseObject* object)
{
    using namespace wallwalkcontroller;
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    Retarget(placedObject, object);
    Matrix drop;
    const int32_t side = ComputeDropMatrix(drop);
    const bool crouched = stance == kCrouched;
    int32_t pose = crouched ? kPlaceSneakLeft : kPlaceWalkLeft;
    if (side == 2)
        pose = crouched ? kPlaceSneakRight : kPlaceWalkRight;
    const float length = PlayWallPose(CBaseCharacterObject::kLowerBodyMask, pose, 2, -1.0f, -1);
    if (!watch.StillCurrent())
        return;
    // Without a "!PLACE" event the object drops at the pose's end.
    float placeAt = GetAnimationEventTime("!PLACE", pose);
    if (placeAt <= kNearZero)
        placeAt = length;
    const CGameTime now = Now();
    // During placing phaseStart means the moment of the drop. It is held within the pose: with a
    // length of 2, an event at 0.8 drops after 0.8, and an event at 3 would drop after 2.
    phaseStart = now + std::min(placeAt, length);
    phaseEnd = now + length;
    // No wall or lean camera uses 99, so whichever is asked for after the placing differs from it
    // and is requested again.
    cameraState = 99;
    gLua.PlayWithString(character, "RequestCamera",
                        side == 1 ? "WallPlaceObjectLeft" : "WallPlaceObjectRight");
    if (!watch.StillCurrent())
        return;
    FadeWeapon(character, 1.0f);
}

bool CWallWalkController::UpdatePlaceObject()
{
    using namespace wallwalkcontroller;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const CGameTime now = Now();
    if (IsSet(phaseStart) && now >= phaseStart)
    {
        // Cleared before the calls below, so the drop happens once even if one of them comes back
        // here. The end of the pose also waits for this.
        phaseStart = CGameTime::ZERO;
        CBaseObject* object = placedObject.GetTarget();
        auto* item = dynamic_cast<CItemObject*>(object);
        // If the object is gone or is no item, the drop is passed over and the pose still runs to
        // its end.
        if (item != nullptr && (item->GetType() & TYPE_ITEM) != 0)
        {
            Matrix drop;
            // Computed anew, from where the character stands at the moment of the drop, and before
            // the drop's script can change anything.
            ComputeDropMatrix(drop);
            // Dropping the item or the script handler may delete it. This handle then loses its
            // target, which is tested before the raw pointer is used again.
            CObjectPointer held;
            held.Attach(item);
            character->DropItemInPlace(item);
            if (!watch.StillCurrent() || held.GetTarget() == nullptr)
                return true;
            gLua.PlayWithObject(character, "DropPlaceableObject", item);
            if (!watch.StillCurrent() || held.GetTarget() == nullptr)
                return true;
            item->SetOffscreenFreezing(false);
            // The item is placed right beside the character, so their collision is switched off
            // before it is moved there. Without velocity and dynamics it then stays on the wall
            // instead of falling.
            item->EnableCollisionWithObject(character, false);
            item->SetGlobalLocation(drop);
            item->SetPhysicsVelocityVector(CVector3(0.0f, 0.0f, 0.0f), false);
            item->PhysicsEnableDynamics(false, false);
        }
    }
    // If the drop time equals the pose's end, the drop and the return to idle happen in the same
    // call.
    if (!IsSet(phaseStart) && now >= phaseEnd)
    {
        // Raised around this one call only, so later poses are chosen in the usual way.
        forcedPose = 1;
        PlayWallPose(CBaseCharacterObject::kLowerBodyMask, WallPose(kIdle), 3, -1.0f, -1);
        forcedPose = 0;
        if (!watch.StillCurrent())
            return true;
        // Brings back the weapon that BeginPlaceObject faded out.
        FadeWeapon(character, 0.0f);
    }
    return true;
}

// ---- The saved record ----------------------------------------------------------------------

void CWallWalkController::Serialize()
{
    using namespace wallwalkcontroller;
    // The sequence of records must be the same for writing and reading, since both go through this
    // one method.
    CMovementController::Serialize();
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    const bool record = ProcessRecord<kRecordSize>(
        "mvM1", *this, [](const auto& io, auto& wall) { VisitWallRecord(io, wall); });
    gChunkSaver.SerializeObjectHandle("Sphr", wallHelper);
    gChunkSaver.SerializeObjectHandle("Plac", placedObject);
    // Tells the reading side whether a joint's data follows, so the joint can be made before it is
    // asked to read itself. A value other than 1 drops the joint.
    uint8_t hasJoint = heldJoint != nullptr ? 1 : 0;
    ProcessRecord<1>("hjnt", hasJoint, [](const auto& io, auto& flag) { io.Byte(0, flag); });
    if (reading)
    {
        if (hasJoint == 1 && heldJoint == nullptr)
        {
            heldJoint = std::make_unique<CWallJoint>();
            heldJoint->Initialise();
        }
        else if (hasJoint != 1)
            heldJoint.reset();
    }
    if (heldJoint != nullptr)
        heldJoint->Serialize(reading ? 1 : 0);
    // "MMod" is the wanted stance and "FMod" the stance in force; both are needed, because a small
    // wall makes them differ.
    ProcessRecord<4>("MMod", wantedStance, [](const auto& io, auto& value) { io.Int(0, value); });
    ProcessRecord<4>("FMod", stance, [](const auto& io, auto& value) { io.Int(0, value); });
    if (!reading)
        return;
    // Damaged values fall back to what a fresh visit would hold.
    bool repaired = false;
    // The rest of the controller knows two stances; with a third, GetReloadAnimation would answer
    // 0.
    for (int32_t* value : {&stance, &wantedStance})
    {
        if (*value != kStanding && *value != kCrouched)
        {
            *value = kStanding;
            repaired = true;
        }
    }
    if (lastShotSide != 1 && lastShotSide != 2 && lastShotSide != -1)
    {
        lastShotSide = -1;
        repaired = true;
    }
    // The values are copied and tested before they are replaced below; afterwards all of them are
    // finite and the damage could not be reported.
    const float floats[] = {leaveDuration, leaveHeading,         cornerDistanceA, cornerDistanceB,
                            nearDistance,  lastHeightDifference, headingFrom,     headingTo};
    for (float value : floats)
        repaired = repaired || !std::isfinite(value);
    leaveDuration = FiniteOr(leaveDuration, 0.0f);
    leaveHeading = FiniteOr(leaveHeading, 0.0f);
    cornerDistanceA = FiniteOr(cornerDistanceA, 10.0f);
    cornerDistanceB = FiniteOr(cornerDistanceB, 10.0f);
    nearDistance = FiniteOr(nearDistance, 1.5f);
    lastHeightDifference = FiniteOr(lastHeightDifference, 0.0f);
    headingFrom = FiniteOr(headingFrom, 0.0f);
    headingTo = FiniteOr(headingTo, 0.0f);
    const CVector3 zero(0.0f, 0.0f, 0.0f);
    for (CVector3* vector : {&velocity, &wallDirection, &wallNormal, &wallRotation})
    {
        const CVector3 fixed = FiniteOr(*vector, zero);
        // The comparison also catches NaN, because NaN differs from any number, including the zero
        // that took its place.
        repaired = repaired || fixed.x != vector->x || fixed.y != vector->y || fixed.z != vector->z;
        *vector = fixed;
    }
    // Falls back to the same forward direction that Reset gives, not to zero, so a roll still has
    // somewhere to go.
    const CVector3 fixedRoll = FiniteOr(rollDirection, CVector3(0.0f, 0.0f, -1.0f));
    repaired = repaired || fixedRoll.x != rollDirection.x || fixedRoll.y != rollDirection.y ||
               fixedRoll.z != rollDirection.z;
    rollDirection = fixedRoll;
    // Logged only when ProcessRecord reported the main record as processed; the repairs themselves
    // are made either way.
    if (repaired && record)
        ConsolePrint(COLOR_RED, "Error - wall controller of %s: damaged saved values replaced by defaults\n",
                     owner != nullptr ? owner->Name : "?");
}
