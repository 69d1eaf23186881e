// The movement controller base: the switch between a character's controllers, the calls
// into the owner, the common persistence, and the shared movement state block.
#include "movement/MovementController.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementRecord.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scene/PlayerCameraHost.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <cmath>

// Turns a frame's input flags into a direction kind and a 0 to 1 speed ramp, and hands a character
// from one controller to another while script handlers run in between. HandleInput feeds
// UpdateDirection, which drives the ramp and remembers the flags; Move then keeps the speed and
// heading that the static getters give out. The controllers share this block and the file-level
// values below, so making a controller for one character resets the block for whoever held it
// before. The block acts through its owner pointer: in body mode 2 PhysicsStep pins the body at
// the owner's FallStart until ReleaseBody or a reset. A switch has to start on the current
// controller, and its callers must cope with null and with a deleted character.
CMovementPhysicsState gMovementPhysicsState;

namespace
{
// The idle aiming pose is on (one player character).
bool gIdleTargetingOn = false;
// The input flags of the previous frame, cleared when controllers are made.
int32_t gLastInputFlags = 0;
// What the last move step kept for the physics body.
float gLastMoveSpeed = 0.0f;
// In degrees; RotateByHeading converts it. Making new controllers clears the input flags but not
// this value or the speed above, so both last until the next Move that is not in the fall-off.
float gLastMoveHeading = 0.0f;
constexpr int32_t kDirectionKeys =
    MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT | MOVEMENT_INPUT_RIGHT;
// The speed ramp: up over 0.2 s easing in, down over 0.1 s easing out.
constexpr float kRampUpSeconds = 0.2f;
constexpr float kRampDownSeconds = 0.1f;

// The Globals group's default, for runs without the group.
constexpr float kDefaultVisibilitySpread = 6.0f;
// A fall counts from this height on.
constexpr float kHitGroundHeight = 30.0f;
// How far the obstacle probe looks, from which marker.
constexpr float kObstacleProbeLength = 10.0f;
constexpr int32_t kObstacleProbeMarker = 5;
constexpr int32_t kLOSWorld = 1;
constexpr int32_t kLOSObject = 3;
// Components this close to zero count as zero.
constexpr float kBaseNearZero = 1e-6f;
// The idle aiming pose: standing and sneaking kinds, its play flags, and how fast the
// aim is taken up again while the weapon still aims.
constexpr int32_t kBaseIdleAimKind = 60;
constexpr int32_t kBaseSneakIdleAimKind = 61;
constexpr uint32_t kBaseIdleAimFlags = 0x42A81;
constexpr float kBaseIdleAimBlend = 0.1f;
// The throw kinds the idle answers follow: "Throw-Start" .. "ThrowLow-End", and the two idle
// kinds of the upper body.
constexpr int32_t kBaseFirstThrowKind = 54;
constexpr int32_t kBaseLastThrowKind = 59;
constexpr int32_t kBaseThrowIdleKind = 55;
constexpr int32_t kBaseThrowLowIdleKind = 58;
// The short timer of the shared state.
constexpr float kBaseShortTimerSeconds = 0.1f;
} // namespace

// ---- CMovementPhysicsState ---------------------------------------------------------------

void CMovementPhysicsState::Reset()
{
    // The assignment below wipes the whole block, owner and stepCount included, so the two
    // surviving values are carried across in locals. The owner is null afterwards, which is why
    // the constructor calls TakeOver after Reset and not before it.
    const int32_t keptReserved = reserved0;
    const uint8_t keptRampRestart = rampRestartFlag;
    *this = CMovementPhysicsState();
    reserved0 = keptReserved;
    rampRestartFlag = keptRampRestart;
}

void CMovementPhysicsState::TakeOver(CBaseCharacterObject* character)
{
    owner = character;
}

void CMovementPhysicsState::Forget(const CBaseCharacterObject* character)
{
    // The comparison matters when another character's controllers were made in the meantime: the
    // old character's destructors must not take the block away from its new owner.
    if (owner == character)
        owner = nullptr;
}

void CMovementPhysicsState::SetCollisionMode(int32_t mode, float width, float height)
{
    // Only the mode is compared, so a second call with the same mode and other explicit sizes
    // changes nothing.
    if (mode == collisionMode)
        return;
    collisionMode = mode;
    if (owner == nullptr)
        return;
    // Pass both sizes or neither: a single value of 0 or more makes both be written as they came,
    // including a -1 left at its default.
    if (width >= 0.0f || height >= 0.0f)
    {
        owner->CollisionHeightTiles = height;
        owner->CollisionWidthTiles = width;
        return;
    }
    const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate();
    if (characterTemplate == nullptr)
        return;
    switch (mode)
    {
    case 1:
        owner->CollisionHeightTiles = characterTemplate->Crouch_Y_tiles;
        owner->CollisionWidthTiles = characterTemplate->Crouch_XZ_tiles;
        break;
    case 32:
        owner->CollisionHeightTiles = characterTemplate->Y_tiles;
        owner->CollisionWidthTiles = 1.0f;
        break;
    default:
        owner->CollisionHeightTiles = characterTemplate->Y_tiles;
        owner->CollisionWidthTiles = characterTemplate->XZ_tiles;
        break;
    }
}

void CMovementPhysicsState::BeginTimedMove(const CVector3& target, const CGameTime& start, float duration)
{
    if (owner == nullptr || !owner->IsPlayerCharacter())
        return;
    owner->MotionFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kStopped);
    owner->BodyTargetVelocity = CVector3(0.0f, 0.0f, 0.0f);
    moveCounter = 0;
    moveFrom = owner->GetWorldPosition();
    moveTarget = target;
    // Only the height difference is kept. From (10, 5, 0) to (40, 25, 0) the delta is (0, 20, 0);
    // the horizontal way has to be taken from moveFrom and moveTarget.
    moveDelta = CVector3(0.0f, target.y - moveFrom.y, 0.0f);
    moveStart = start;
    moveEnd = start + duration;
}

void CMovementPhysicsState::StartContactTimer(float seconds)
{
    // Running out does not clear the flag. IsCarried compares the time as well, but OnLanded tests
    // the flag alone and so still sees a contact whose time has passed.
    contactTime = gGlobalTimer.GetGameTime() + seconds;
    contactFlag = 1;
}

void CMovementPhysicsState::SetJumpParameters(float velocity, float gravity, float startAngle)
{
    jumpVelocityScalar = velocity;
    jumpGravity = gravity;
    // BeginJump tilts the up vector, so the angle is turned round here: a start 60 degrees above
    // the horizontal is stored as 30 degrees from the vertical. These values must be set before
    // BeginJump, which reads the angle and the speed.
    jumpAngleFromVertical = 90.0f - startAngle;
}

void CMovementPhysicsState::BeginJump(const CVector3& direction)
{
    CVector3 n(direction.x, 0.0f, direction.z);
    if (std::fabs(n.x) > kBaseNearZero || std::fabs(n.z) > kBaseNearZero)
    {
        const float length = std::sqrt(n.x * n.x + n.z * n.z);
        n = CVector3(n.x / length, 0.0f, n.z / length);
    }
    // The axis the up vector turns about towards n.
    CVector3 axis(-n.z, 0.0f, n.x);
    // Without a horizontal direction there is nothing to tilt towards. Turning the up vector about
    // itself leaves it as it is, so the jump goes straight up at full speed whatever the angle.
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
        axis = CVector3(0.0f, 1.0f, 0.0f);
    jumpAxis = axis;
    const float a = jumpAngleFromVertical * kDegreesToRadians;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float t = 1.0f - c;
    // This is the up vector turned about the axis by the angle a. With 30 degrees from the
    // vertical, speed 100 and direction (0, 0, -1), the axis is (1, 0, 0) and the result is (0,
    // 86.6, -50): upwards and towards the direction.
    const CVector3 velocity = CVector3(t * axis.x * axis.y + s * axis.z, t * axis.y * axis.y + c,
                                       t * axis.y * axis.z - s * axis.x) *
                              jumpVelocityScalar;
    takeoffVelocity = velocity;
    takeoffVertical = CVector3(0.0f, velocity.y, 0.0f);
    takeoffHorizontal = CVector3(velocity.x, 0.0f, velocity.z);
    jumpStart = gGlobalTimer.GetGameTime();
    jumpLanded = 0.0f;
}

void CMovementPhysicsState::StartShortTimer()
{
    shortTimer = gGlobalTimer.GetGameTime() + kBaseShortTimerSeconds;
}

void CMovementPhysicsState::SetHeldPosition(const CVector3& position)
{
    // The position lives in two places that must agree: PhysicsStep and MoveHeldByOffset work from
    // the owner's copy, OnLanded measures the fall from the block's copy.
    if (owner != nullptr)
        owner->FallStart = position;
    fallStart = position;
}

void CMovementPhysicsState::MoveHeldBy(const CVector3& velocity, float scale)
{
    MoveHeldByOffset(velocity * scale, true, true);
}

CVector3 CMovementPhysicsState::MoveHeldByOffset(const CVector3& offset, bool scaleByFrame, bool stopVelocity)
{
    bodyMode = 2;
    moveCounter = 0;
    if (owner == nullptr)
        return fallStart;
    owner->BodyTargetVelocity = CVector3(0.0f, 0.0f, 0.0f);
    owner->MotionFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kStopped);
    // With scaleByFrame the offset is a speed per second: 20 units in a frame of 0.05 s move the
    // body by 1 unit. Without it the offset is applied whole.
    const float seconds = scaleByFrame ? gFrameClock.CurrentFrameElapsedTime : 1.0f;
    const CVector3 position = owner->FallStart + offset * seconds;
    if (CPhysicsDoll* body = owner->physicsDoll)
    {
        body->SetPosition(position.x, position.y, position.z);
        if (stopVelocity)
            body->SetVelocity(0.0f, 0.0f, 0.0f);
        body->Wake();
    }
    // The next call and PhysicsStep start from this value and not from where the simulation has
    // the body, so successive moves add up exactly. It advances even when the owner has no physics
    // body.
    owner->FallStart = position;
    fallStart = owner->GetWorldPosition();
    return position;
}

void CMovementPhysicsState::ReleaseBody()
{
    bodyMode = 0;
    if (owner != nullptr)
        owner->MotionFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kStopped);
}

CPhysicsDoll* CMovementPhysicsState::GetBody() const
{
    // The body accessors below go through here, so without an owner or a body the getters answer
    // zero and the setters do nothing. A caller that must tell a body at the origin from no body
    // has to ask GetBody itself.
    return owner != nullptr ? owner->physicsDoll : nullptr;
}

CVector3 CMovementPhysicsState::GetBodyPosition() const
{
    const CPhysicsDoll* body = GetBody();
    return body != nullptr ? body->GetPosition() : CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 CMovementPhysicsState::GetBodyVelocity() const
{
    const CPhysicsDoll* body = GetBody();
    return body != nullptr ? body->GetVelocity() : CVector3(0.0f, 0.0f, 0.0f);
}

float CMovementPhysicsState::GetBodyMass() const
{
    const CPhysicsDoll* body = GetBody();
    return body != nullptr ? body->GetMass() : 0.0f;
}

bool CMovementPhysicsState::IsBodyOnGround() const
{
    return owner != nullptr && owner->IsOnGround();
}

void CMovementPhysicsState::SetBodyPosition(const CVector3& position) const
{
    if (CPhysicsDoll* body = GetBody())
        body->SetPosition(position.x, position.y, position.z);
}

void CMovementPhysicsState::SetBodyVelocity(const CVector3& velocity) const
{
    if (CPhysicsDoll* body = GetBody())
        body->SetVelocity(velocity.x, velocity.y, velocity.z);
}

void CMovementPhysicsState::SetBodyRotation(const CVector3& rotation) const
{
    if (CPhysicsDoll* body = GetBody())
        body->SetRotation(rotation, false);
}

void CMovementPhysicsState::AddBodyForce(const CVector3& force) const
{
    if (CPhysicsDoll* body = GetBody())
        body->AddForce(force);
}

void CMovementPhysicsState::PhysicsStep(float stepTime)
{
    (void)stepTime;
    // Counted before the early return, so the number grows in every body mode and without an owner
    // too.
    ++stepCount;
    if (bodyMode != 2 || owner == nullptr || owner->physicsDoll == nullptr)
        return;
    CPhysicsDoll* body = owner->physicsDoll;
    // Repeated on each step, because whatever moved the body since the last one would otherwise
    // carry it away from the held position.
    body->SetPosition(owner->FallStart.x, owner->FallStart.y, owner->FallStart.z);
    body->SetVelocity(0.0f, 0.0f, 0.0f);
}

namespace
{
// The 254 bytes of "$phs" (State is the block, const or not with the direction).
template <typename Io, typename State> void VisitSavedState(const Io& io, State& s)
{
    // The numbers are byte offsets in the saved record, and the same list serves loading and
    // saving. Moving an entry or changing its width makes existing saves unreadable. A vector
    // takes 12 bytes and a time 8; the bytes 81 to 83 after contactFlag are a gap, and the last
    // byte at 253 closes the 254.
    io.Int(0, s.reserved0);
    io.Int(4, s.collisionMode);
    io.Vector(8, s.moveTarget);
    io.Vector(20, s.moveFrom);
    io.Vector(32, s.moveDelta);
    io.Int(44, s.reserved44);
    io.Time(48, s.moveEnd);
    io.Time(56, s.moveStart);
    io.Time(64, s.contactTime);
    io.Time(72, s.shortTimer);
    io.Byte(80, s.contactFlag);
    io.Int(84, s.moveCounter);
    io.Vector(88, s.takeoffVertical);
    io.Vector(100, s.takeoffHorizontal);
    io.Float(112, s.jumpGravity);
    io.Int(116, s.reserved116);
    io.Time(120, s.jumpStart);
    io.Int(128, s.reserved128);
    io.Vector(132, s.fallStart);
    io.Vector(144, s.takeoffVelocity);
    io.Vector(156, s.jumpVelocity);
    io.Float(168, s.jumpLanded);
    io.Float(172, s.jumpAngleFromVertical);
    io.Vector(176, s.reserved176);
    io.Float(188, s.jumpVelocityScalar);
    io.Int(192, s.reserved192[0]);
    io.Int(196, s.reserved192[1]);
    io.Vector(200, s.jumpAxis);
    io.Vector(212, s.reserved212);
    io.Int(224, s.bodyMode);
    io.Vector(228, s.reserved228[0]);
    io.Vector(240, s.reserved228[1]);
    io.Byte(252, s.pipeJumpRequest);
    io.Byte(253, s.rampRestartFlag);
}

// The 96 bytes of "mv_C".
template <typename Io, typename Controller> void VisitSavedCommon(const Io& io, Controller& c)
{
    // Offsets are fixed here as well: the single bytes at 0, 12, 80 and 88 are followed by gaps up
    // to the next multiple of four, and the last int at 92 ends at byte 96, which is kSavedSize.
    // The speed ramp is not part of the record.
    io.Byte(0, c.reserved0);
    io.Byte(1, c.switchLocked);
    io.Int(4, c.fasterId);
    io.Int(8, c.slowerId);
    io.Byte(12, c.canLeave);
    io.Byte(13, c.enabledFlag);
    io.Time(16, c.stateTime);
    io.Int(24, c.locksOnEnter);
    io.Int(28, c.reserved28);
    io.Time(32, c.phaseStart);
    io.Time(40, c.phaseEnd);
    io.Int(48, c.phase);
    io.Int(52, c.kindMarker);
    io.Int(56, c.animationId);
    io.Int(60, c.directionKind);
    io.Int(64, c.reserved64);
    io.Vector(68, c.desiredMove);
    io.Byte(80, c.headingHold);
    io.Float(84, c.noiseMultiplier);
    io.Byte(88, c.activeFlag);
    io.Int(92, c.subState);
}

} // namespace

void CMovementPhysicsState::Serialize()
{
    // SetCollisionMode skips a mode equal to the stored one, so a loaded value could keep the
    // owner's collision size from being set again. The -1 below prevents that, and it is written
    // after saving too, since both directions pass through here.
    ProcessRecord<kSavedSize>("$phs", *this, [](const auto& io, auto& state) { VisitSavedState(io, state); });
    // Whatever was saved, the next collision-mode request is applied again.
    collisionMode = -1;
}

// ---- CMovementController -----------------------------------------------------------------

CMovementController::CMovementController(CBaseCharacterObject* controllerOwner, int32_t kindId,
                                         const char* kindName)
    : owner(controllerOwner), name(kindName), id(kindId)
{
    // Each controller made wipes the shared block again, so anything stored in the block between
    // two constructions is lost. Set up movement state only after a character's last controller
    // exists.
    speedFader.SetValue(0.0f);
    gMovementPhysicsState.Reset();
    gMovementPhysicsState.TakeOver(controllerOwner);
    gLastInputFlags = 0;
    gIdleTargetingOn = false;
}

CMovementController::~CMovementController()
{
    // The block must not point at a character that is going away with its controllers.
    if (owner != nullptr)
        gMovementPhysicsState.Forget(owner);
}

void CMovementController::Reset()
{
    speedFader = CWeightFader();
    subState = 0;
}

float CMovementController::GetVisibilityFactor()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Visibility_spread : kDefaultVisibilitySpread;
}

void CMovementController::StopMovement()
{
    // The block's owner is asked here, not this controller's own. The byte is cleared only with
    // the owner on the ground and the ramp practically at 1; stopping halfway up the ramp leaves
    // it alone.
    const CBaseCharacterObject* stateOwner = gMovementPhysicsState.owner;
    if (stateOwner != nullptr && (stateOwner->MotionFlags & CBaseCharacterObject::kOnGround) != 0 &&
        speedFader.GetValue() > 0.999999f)
        gMovementPhysicsState.rampRestartFlag = 0;
}

void CMovementController::OnLanded()
{
    if (owner == nullptr)
        return;
    // Positive when the landing is below the start: from y 100 down to y 60 gives 40 and is
    // reported, while exactly 30 is not, and landing higher up gives a negative height.
    const float height = gMovementPhysicsState.fallStart.y - owner->GetWorldPosition().y;
    if (height > kHitGroundHeight && gMovementPhysicsState.contactFlag != 0)
        owner->RaiseHitGround(height);
}

void CMovementController::BeginFallTracking()
{
    if (owner == nullptr)
        return;
    const CVector3 position = owner->GetWorldPosition();
    // As in SetHeldPosition, the block's and the owner's copies are moved together, so that a
    // later hold starts from the same point the fall is measured from.
    gMovementPhysicsState.fallStart = position;
    if (gMovementPhysicsState.owner != nullptr)
        gMovementPhysicsState.owner->FallStart = position;
}

CMovementController* CMovementController::ChangeMovementController(int32_t newId, bool force)
{
    if (owner == nullptr)
        return nullptr;
    CMovementController* next = nullptr;
    // Force overrides canLeave but not switchLocked; a locked controller refuses even a forced
    // switch.
    bool refused = switchLocked != 0 || (canLeave == 0 && !force);
    if (!refused)
    {
        // In the first-person camera only the basic kinds can be switched to.
        if (playercamera::IsFirstPersonCamera() && !IsBasicMovementId(newId))
            return nullptr;
        next = owner->FindMovementController(newId);
        // The request stays set here, so each further try to jump raises the event again until
        // something else clears it. The old controller stays current and has not been told that it
        // is left.
        if ((newId == MM_JUMP || newId == MM_JUMP_WALK) && gMovementPhysicsState.pipeJumpRequest != 0)
        {
            gLua.Play(owner, "RequestPipeJump");
            return nullptr;
        }
        refused = next == nullptr || next->IsActivationBlocked();
    }
    if (refused)
    {
        // Only a refusal by the lock is passed on; a missing or blocked target, or a controller
        // that may not be left, is refused silently.
        if (switchLocked != 0)
            OnSwitchRefused(newId);
        return nullptr;
    }

    // Leaving, entering and the switch's events reach the scripts, whose handlers may delete
    // the character (its controllers go with it) or only its controllers (a game stop): after
    // each the switch goes on only while both controllers are there, and answers null
    // otherwise.
    const CControllerWatch leaving(*this);
    const CControllerWatch entering(*next);
    const auto bothThere = [&] { return leaving.Intact() && entering.Intact(); };
    CBaseCharacterObject* character = owner;
    const int32_t oldId = id;
    const int32_t newKind = next->id;
    const char* newName = next->name;

    OnLeave();
    if (!bothThere())
        return nullptr;
    // Copied before Reset puts a fresh fader in place. Handing it to the next controller lets a
    // change from walk to run keep its speed instead of starting from 0 again.
    const CWeightFader ramp = speedFader;
    // The wall kind's reset deletes its helper object, whose deletion handlers run.
    Reset();
    if (!bothThere())
        return nullptr;
    // From here on only a forced switch gets out, until something sets canLeave back to 1.
    if (next->locksOnEnter != 0)
        next->canLeave = 0;
    next->directionKind = directionKind;
    activeFlag = 0;
    // Made current before the events go out, so their handlers already find the new controller on
    // the character, although its OnEnter has not run yet.
    character->CurrentMovementController = next;
    if (next->requestCamera != 0)
    {
        gLua.PlayWithString(character, "RequestCamera", newName);
        if (!bothThere())
            return nullptr;
    }
    gLua.PlayWithString(character, "ChangeMovementController", newName);
    if (!bothThere())
        return nullptr;
    // Set after the two events above, whose handlers still see the older id, and before OnEnter,
    // which may read where the character came from.
    next->previousId = oldId;
    // Between the basic kinds only slowing down from run to walk is no "run" action.
    if (IsBasicMovementId(newKind) && IsBasicMovementId(oldId) && !(oldId == MM_RUN && newKind == MM_WALK))
    {
        gLua.PlayWithString(character, "OnPlayerAction", "run");
        if (!bothThere())
            return nullptr;
    }
    next->OnEnter();
    // The old controller is no longer needed, so only the new one is checked. The ramp is written
    // after OnEnter and replaces whatever OnEnter did to the fader.
    if (!entering.Intact())
        return nullptr;
    next->speedFader = ramp;
    // Still existing does not mean still current: a handler run by OnEnter may have switched
    // again. A caller that depends on it has to test, as EnterFall does.
    return next;
}

CMovementController* CMovementController::ReturnToBasicMovement()
{
    // A previousId that was never set is 0, which is no basic kind, so the character goes to
    // sneak. A locked controller still refuses, and the answer is then null.
    return ChangeMovementController(IsBasicMovementId(previousId) ? previousId : MM_SNEAK, true);
}

float CMovementController::GetLastMoveSpeed()
{
    return gLastMoveSpeed;
}

float CMovementController::GetLastMoveHeading()
{
    return gLastMoveHeading;
}

int32_t CMovementController::GetLastInputFlags()
{
    return gLastInputFlags;
}

void CMovementController::UpdateDirection(int32_t flags)
{
    const bool forward = (flags & MOVEMENT_INPUT_FORWARD) != 0;
    const bool back = (flags & MOVEMENT_INPUT_BACK) != 0;
    const bool left = (flags & MOVEMENT_INPUT_LEFT) != 0;
    const bool right = (flags & MOVEMENT_INPUT_RIGHT) != 0;
    // Each later test overrides the earlier ones (forward, back and left give 5).
    int32_t kind = 0;
    if (forward)
        kind = 1;
    if (back)
        kind = 2;
    if (left)
        kind = 3;
    if (right)
        kind = 4;
    // The diagonals come after the single keys, the forward ones last. Forward with back gives 2
    // and left with right gives 4, but forward, back and right together pass through 8 and end at
    // 6.
    if (back && left)
        kind = 7;
    if (back && right)
        kind = 8;
    if (forward && right)
        kind = 6;
    if (forward && left)
        kind = 5;
    directionKind = kind;

    const CGameTime now = gGlobalTimer.GetGameTime();
    // A press counts from its second frame on: with last flags 0 and now 0x1 nothing is shared,
    // and on the next frame 0x1 is. Going from 0x1 to 0x9 keeps the hold, while going from 0x1
    // straight to 0x8 breaks it for one frame and starts the fall-off.
    const bool held = flags != 0 && (flags & gLastInputFlags) != 0;
    if (held)
    {
        // A press during the fall-off waits until the ramp stands at 0.
        if (speedFader.GetValue() < 1e-6f && speedFader.kind != FADE_EASE_IN)
            speedFader.Start(now, 1.0f, kRampUpSeconds, FADE_EASE_IN);
    }
    else if (speedFader.kind != FADE_EASE_OUT)
        speedFader.Start(now, 0.0f, kRampDownSeconds, FADE_EASE_OUT);
    // Both Start calls above are guarded by the fade kind, so a ramp that is under way is not
    // begun anew with each frame's time.
    speedFader.Update(now);
    // Stored last, because the hold test above needs the previous frame's flags. A second call in
    // the same frame would compare the flags with themselves and take a fresh press for a held
    // one.
    gLastInputFlags = flags;
}

bool CMovementController::HandleInput(int32_t flags)
{
    const int32_t before = directionKind;
    UpdateDirection(flags);
    // Releasing the keys gives kind 0 and reports nothing, while a change from forward to
    // forward-right reports again. The handler may delete this controller, so no member may be
    // read after the event.
    if (owner != nullptr && directionKind != before && directionKind != 0)
    {
        if (id == MM_RUN)
            gLua.PlayWithString(owner, "OnPlayerAction", "run");
        else if (id == MM_GHOSTRUN)
            gLua.PlayWithString(owner, "OnPlayerAction", "ghostrun");
    }
    return true;
}

void CMovementController::GetInputDirection(CVector3& out, int32_t flags)
{
    // This has to come before the bit tests, since -1 has every bit set and would read as all keys
    // pressed.
    if (flags == -1)
        flags = gLastInputFlags;
    CVector3 v(0.0f, 0.0f, 0.0f);
    if ((flags & MOVEMENT_INPUT_FORWARD) != 0)
        v.z = -1.0f;
    if ((flags & MOVEMENT_INPUT_BACK) != 0)
        v.z = 1.0f;
    if ((flags & MOVEMENT_INPUT_LEFT) != 0)
        v.x = -1.0f;
    if ((flags & MOVEMENT_INPUT_RIGHT) != 0)
        v.x = 1.0f;
    // Scaling to length 1 keeps diagonals from being faster: forward and right turn (1, 0, -1)
    // into (0.707, 0, -0.707). Without keys the vector stays zero and the division by zero is
    // avoided.
    if (std::fabs(v.x) > kBaseNearZero || std::fabs(v.y) > kBaseNearZero || std::fabs(v.z) > kBaseNearZero)
    {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = CVector3(v.x / length, v.y / length, v.z / length);
    }
    const float heading = gCurrentCamera != nullptr ? gCurrentCamera->camRotation.y : 0.0f;
    const float a = heading * kDegreesToRadians;
    // With a camera heading of 90 degrees, forward (0, 0, -1) becomes (-1, 0, 0). Without a camera
    // the heading is 0 and the keys follow the world axes.
    out = CVector3(v.x * std::cos(a) + v.z * std::sin(a), v.y, -v.x * std::sin(a) + v.z * std::cos(a));
}

void CMovementController::RotateByHeading(CVector3& out, const CVector3& in)
{
    // The same turn as in GetInputDirection, but by the kept lower-body heading instead of the
    // camera's; the height passes through unchanged.
    const float a = gLastMoveHeading * kDegreesToRadians;
    out = CVector3(in.x * std::cos(a) + in.z * std::sin(a), in.y, -in.x * std::sin(a) + in.z * std::cos(a));
}

void CMovementController::Move(const CVector3& desired)
{
    (void)desired;
    // Asked for even in frames whose speed is then dropped, so an override of GetMoveSpeed runs on
    // each call of this base step.
    const float speed = GetMoveSpeed();
    if (speedFader.kind == FADE_EASE_OUT)
        return;
    gLastMoveSpeed = speed;
    if (owner != nullptr)
        gLastMoveHeading = owner->LowerBodyAnimDirection;
}

int32_t CMovementController::GetPreviousIdOf(int32_t kind) const
{
    // The fallback differs from the two getters below: run is a kind to go back to, while their 0
    // means that there is no neighbour.
    const CMovementController* controller = owner ? owner->FindMovementController(kind) : nullptr;
    return controller ? controller->previousId : MM_RUN;
}

int32_t CMovementController::GetFasterIdOf(int32_t kind) const
{
    const CMovementController* controller = owner ? owner->FindMovementController(kind) : nullptr;
    return controller ? controller->fasterId : 0;
}

int32_t CMovementController::GetSlowerIdOf(int32_t kind) const
{
    const CMovementController* controller = owner ? owner->FindMovementController(kind) : nullptr;
    return controller ? controller->slowerId : 0;
}

void CMovementController::StepSpeedWheel(int32_t steps)
{
    if (owner == nullptr || !playercamera::IsFreeCamera())
        return;
    switch (id)
    {
    case MM_JUMP:
    case MM_JUMP_WALK:
    {
        // Only where the jump returns to changes.
        const int32_t neighbour = steps == -1  ? GetSlowerIdOf(previousId)
                                  : steps == 1 ? GetFasterIdOf(previousId)
                                               : 0;
        if (neighbour != 0)
            previousId = neighbour;
        return;
    }
    case MM_WALL_WALK:
    case MM_TELEPORT:
    case MM_PIPES:
    case MM_BLOCK:
    case MM_PLACEOBJECT:
        return;
    default:
        break;
    }
    // Ending the idle aim raises "StopIdleTargeting", and the switch raises its events: a
    // handler may delete the character or its controllers, and the wheel then stops.
    if (steps == -1)
    {
        if (slowerId == 0)
            return;
        // Copied because the switch may delete this controller, and the id is still compared
        // afterwards. A non-null answer also shows that the new controller survived.
        const int32_t target = slowerId;
        CMovementController* slower = ChangeMovementController(target, false);
        if (slower != nullptr && target == MM_SNEAK)
            slower->StopIdleTargeting(true, true);
        return;
    }
    const CControllerWatch watch(*this);
    if (steps == 1)
    {
        if (fasterId == 0)
            return;
        // Leaving sneak ends the idle aim before the switch, while entering sneak above ends it
        // after the switch and only if that succeeded.
        if (id == MM_SNEAK)
        {
            StopIdleTargeting(true, true);
            if (!watch.Intact())
                return;
        }
        ChangeMovementController(fasterId, false);
        return;
    }
    // Reached with 0 or with more than one step either way, so a call with 0 steps ends the idle
    // aim and does nothing else.
    StopIdleTargeting(true, true);
    if (!watch.Intact())
        return;
    if (steps > 1 || steps < -1)
    {
        // Along the chain, up to `steps` controllers, to the last one met.
        const bool faster = steps > 1;
        int32_t target = 0;
        const CMovementController* at = this;
        // Only ids are followed here; the kinds in between are not entered. If just two faster
        // kinds follow this one, 3 steps stop at the second, and a single switch goes there. An id
        // without a controller ends the walk and the switch then refuses it.
        for (int32_t i = 0; i < (faster ? steps : -steps) && at != nullptr; ++i)
        {
            const int32_t nextId = faster ? at->fasterId : at->slowerId;
            if (nextId == 0)
                break;
            target = nextId;
            at = owner->FindMovementController(nextId);
        }
        if (target != 0)
            ChangeMovementController(target, false);
    }
}

bool CControllerWatch::StillCurrent() const
{
    // Intact must be tested first: m_character is a plain pointer that nothing clears, and it may
    // only be followed while the linked controller shows that the character still exists.
    return Intact() && m_character->CurrentMovementController == m_controller.Get();
}

void CMovementController::BlockInventory(bool block)
{
    if (owner != nullptr)
        gLua.Play(owner, block ? "BlockInventory" : "UnBlockInventory");
}

bool CMovementController::IsIdleTargetingOn()
{
    return gIdleTargetingOn;
}

void CMovementController::MarkIdleTargeting(float blend)
{
    if (gIdleTargetingOn || owner == nullptr)
        return;
    // Set before the event, so a handler that leads back here returns at once instead of starting
    // the pose twice.
    gIdleTargetingOn = true;
    // The handler may delete the owner, and this controller with it.
    CBaseCharacterObject* character = owner;
    // Taken now because the handler may delete this controller while the character lives on. After
    // the event only locals are used, no members.
    const bool sneaking = id == MM_SNEAK;
    CObjectPointer alive;
    alive.Attach(character);
    gLua.Play(character, "MarkIdleTargeting");
    if (alive.GetTarget() == nullptr)
        return;
    // The other stance's aiming pose lets go, this stance's one starts on the upper body.
    const char* node = character->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask);
    const int32_t stopSlot =
        character->PickAnimation(sneaking ? kBaseIdleAimKind : kBaseSneakIdleAimKind, -1);
    if (stopSlot >= 0)
        character->StopAnimationByKey(stopSlot, node, -1.0f);
    character->SetTargettingMode(sneaking ? "shootsneak" : "shoot", blend);
    if (alive.GetTarget() == nullptr)
        return;
    const int32_t startSlot =
        character->PickAnimation(sneaking ? kBaseSneakIdleAimKind : kBaseIdleAimKind, -1);
    if (startSlot >= 0)
        character->StartAnimation(startSlot, node, gGlobalTimer.GetGameTime(), kBaseIdleAimFlags, 1.0f, blend,
                                  -1.0f, 1.0f);
}

void CMovementController::StopIdleTargeting(bool stopChannels, bool notify)
{
    if (!gIdleTargetingOn || owner == nullptr)
        return;
    // Cleared before the calls below, so that a handler which comes back here finds the pose
    // already ended.
    gIdleTargetingOn = false;
    CBaseCharacterObject* character = owner;
    // Both stances' poses are stopped, because the character may have changed between standing and
    // sneaking since the pose began.
    if (stopChannels)
    {
        const char* node = character->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask);
        for (int32_t kind : {kBaseIdleAimKind, kBaseSneakIdleAimKind})
        {
            const int32_t slot = character->PickAnimation(kind, -1);
            if (slot >= 0)
                character->StopAnimationByKey(slot, node, -1.0f);
        }
    }
    CObjectPointer alive;
    alive.Attach(character);
    character->SetTargettingMode("idle", kBaseIdleAimBlend);
    // The event comes last, and its handler may delete the owner and this controller. Callers that
    // go on afterwards need a watch, as StepSpeedWheel has.
    if (notify && alive.GetTarget() != nullptr)
        gLua.Play(character, "StopIdleTargeting");
}

bool CMovementController::UpdateIdleTargeting()
{
    // Can be called every frame, since marking and stopping both return early when the flag
    // already fits. Under another weapon action it answers false without ending a pose that is on.
    if (owner == nullptr || !owner->TestActionCtrl(AM_FREE))
        return false;
    const CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (weapon != nullptr && weapon->IdleTargetingActive())
    {
        MarkIdleTargeting(kBaseIdleAimBlend);
        return true;
    }
    StopIdleTargeting(true, true);
    return false;
}

int32_t CMovementController::GetIdleAnimationId() const
{
    if (owner == nullptr || !(owner->TestActionCtrl(AM_THROW) || owner->TestActionCtrl(AM_THROWLOW)))
        return 0;
    // The lower body counts with the whole throw range, the upper body only with its two idle
    // kinds. A lower kind of 56 is returned as it is; with the lower body outside the range, an
    // upper 58 gives 58 but an upper 56 gives 0.
    const int32_t lower = owner->ChannelAnimKind[1];
    if (lower >= kBaseFirstThrowKind && lower <= kBaseLastThrowKind)
        return lower;
    const int32_t upper = owner->ChannelAnimKind[0];
    return upper == kBaseThrowIdleKind || upper == kBaseThrowLowIdleKind ? upper : 0;
}

void CMovementController::ChangeWeaponAction(int32_t actionId, bool force)
{
    if (CWeaponAction* action = GetWeaponAction())
        action->ChangeAction(actionId, force);
}

bool CMovementController::TestWeaponAction(int32_t actionId) const
{
    return owner != nullptr && owner->TestActionCtrl(actionId);
}

CWeaponAction* CMovementController::GetWeaponAction() const
{
    return owner != nullptr ? owner->CurrentWeaponAction : nullptr;
}

float CMovementController::GetAnimationEventTime(const char* eventName, int32_t animationKind) const
{
    if (owner == nullptr || eventName == nullptr || owner->GetMeshTemplate() == nullptr)
        return 0.0f;
    const int32_t slot = owner->PickAnimation(animationKind, -1);
    return slot >= 0 ? owner->GetEventTimeInSlot(slot, eventName) : 0.0f;
}

float CMovementController::GetCameraEventTime(int32_t animationKind) const
{
    return GetAnimationEventTime("!CAMERA", animationKind);
}

float CMovementController::GetAnimationMoveSpeed(int32_t animationKind) const
{
    const CMeshTemplate* meshTemplate = owner != nullptr ? owner->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr)
        return 0.0f;
    const int32_t slotIndex = owner->PickAnimation(animationKind, -1);
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    if (slotIndex < 0 || slotIndex >= slots.GetCount() || slots[slotIndex] == nullptr)
        return 0.0f;
    const CAnimationSlot* slot = slots[slotIndex];
    // The slot's velocity is divided by the clip length, so it counts as the distance covered by
    // the whole clip: 3 units in 1.5 s give 2 units per second. The length test avoids dividing by
    // zero.
    return slot->time > 1e-6f ? slot->velocity / slot->time : 0.0f;
}

float CMovementController::PlayActionAnimation(int32_t mask, int32_t animationKind, uint32_t flags) const
{
    if (owner == nullptr)
        return 0.0f;
    return owner->PlayAnimationKind(mask, animationKind, flags, gNoneNameId, -1, nullptr, 0.0f, 1.0f, -1.0f,
                                    -1.0f);
}

CMovementController* CMovementController::EnterFall(const char* loopName, const char* endName)
{
    if (owner == nullptr)
        return nullptr;
    // Worked out before the switch, which may delete this controller. Afterwards the fall's own
    // previousId would name this kind rather than the basic one to return to.
    const int32_t returnId = IsBasicMovementId(previousId) ? previousId : MM_SNEAK;
    CBaseCharacterObject* character = owner;
    CObjectPointer alive;
    alive.Attach(character);
    ChangeMovementController(MM_FALL, true);
    // The outcome is tested instead of the switch's answer: the switch may have been refused, or a
    // handler may have moved on to another kind. If the fall is current by now, it is prepared
    // either way.
    if (alive.GetTarget() == nullptr || !character->TestMovementCtrl(MM_FALL))
        return nullptr;
    CMovementController* fall = character->CurrentMovementController;
    fall->PrepareFall(loopName, endName, returnId);
    return fall;
}

bool CMovementController::IsObstacleAhead() const
{
    if (owner == nullptr)
        return false;
    Matrix marker;
    owner->GetMountPosition(marker, kObstacleProbeMarker, true);
    // The fourth row of the marker's matrix holds its position.
    const CVector3 from(marker.m[3][0], marker.m[3][1], marker.m[3][2]);
    const CVector3 to = from + owner->GetGlobalDirVector() * kObstacleProbeLength;
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, from, to, 0, owner, nullptr);
    if (hit.Type == kLOSWorld)
        return true;
    if (hit.Type != kLOSObject || hit.Target == nullptr)
        return false;
    // A null or different kind of template makes the cast null, and the object then does not count
    // as an obstacle. Objects that can be moved do not count either.
    const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(hit.Target->GetTemplate());
    return meshTemplate != nullptr && meshTemplate->IsImmovable();
}

void CMovementController::Serialize()
{
    // The records are handled in a fixed order, the same for loading and saving, and kinds add
    // theirs behind them. The shared block goes along with each controller that is serialized.
    ProcessRecord<kSavedSize>("mv_C", *this,
                              [](const auto& io, auto& controller) { VisitSavedCommon(io, controller); });
    // The id has a record of its own, as it is not among the 96 bytes above. If it were not
    // restored, ReturnToBasicMovement on a newly made controller would choose sneak after loading.
    ProcessRecord<4>("Prev", *this,
                     [](const auto& io, auto& controller) { io.Int(0, controller.previousId); });
    gMovementPhysicsState.Serialize();
}
