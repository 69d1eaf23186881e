// The movement controller base: the switch between a character's controllers, the calls
// into the owner, the common persistence, and the shared movement state block.
#include "movement/MovementController.h"

#include "characters/BaseCharacterObject.h"
#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/PhysicsDoll.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"
#include "world/LOSData.h"
#include "world/PhysicsWorld.h"

#include <cstring>

CMovementPhysicsState gMovementPhysicsState;

namespace
{
MovementCameraModeHook gCameraModeHook = nullptr;
// The idle aiming pose is on (one player character).
bool gIdleTargetingOn = false;
// The input flags of the previous frame, cleared when controllers are made.
int32_t gLastInputFlags = 0;
// What the last move step kept for the physics body.
float gLastMoveSpeed = 0.0f;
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
} // namespace

void SetMovementCameraModeHook(MovementCameraModeHook hook)
{
    gCameraModeHook = hook;
}

int32_t GetMovementCameraMode()
{
    return gCameraModeHook ? gCameraModeHook() : MOVEMENT_CAMERA_FREE;
}

// ---- CMovementPhysicsState ---------------------------------------------------------------

void CMovementPhysicsState::Reset()
{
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
    if (owner == character)
        owner = nullptr;
}

void CMovementPhysicsState::SetCollisionMode(int32_t mode, float width, float height)
{
    if (mode == collisionMode)
        return;
    collisionMode = mode;
    if (owner == nullptr)
        return;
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
    moveDelta = CVector3(0.0f, target.y - moveFrom.y, 0.0f);
    moveStart = start;
    moveEnd = start + duration;
}

void CMovementPhysicsState::StartContactTimer(float seconds)
{
    contactTime = gGlobalTimer.GetGameTime() + seconds;
    contactFlag = 1;
}

void CMovementPhysicsState::SetJumpParameters(float velocity, float gravity, float startAngle)
{
    jumpVelocityScalar = velocity;
    jumpGravity = gravity;
    jumpAngleFromVertical = 90.0f - startAngle;
}

void CMovementPhysicsState::PhysicsStep(float stepTime)
{
    (void)stepTime;
    ++stepCount;
    if (bodyMode != 2 || owner == nullptr || owner->physicsDoll == nullptr)
        return;
    CPhysicsDoll* body = owner->physicsDoll;
    body->SetPosition(owner->FallStart.x, owner->FallStart.y, owner->FallStart.z);
    body->SetVelocity(0.0f, 0.0f, 0.0f);
}

namespace
{
// Offsets of the saved block's fields.
void PutTime(uint8_t* at, const CGameTime& time)
{
    PutLe64(at, static_cast<uint64_t>(time.GetTicks()));
}

CGameTime GetTime(const uint8_t* at)
{
    return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(at)));
}
} // namespace

void CMovementPhysicsState::Encode(uint8_t out[kSavedSize]) const
{
    std::memset(out, 0, kSavedSize);
    PutLeI32(out + 0, reserved0);
    PutLeI32(out + 4, collisionMode);
    PutLeVector3(out + 8, moveTarget);
    PutLeVector3(out + 20, moveFrom);
    PutLeVector3(out + 32, moveDelta);
    PutLeI32(out + 44, reserved44);
    PutTime(out + 48, moveEnd);
    PutTime(out + 56, moveStart);
    PutTime(out + 64, contactTime);
    PutTime(out + 72, shortTimer);
    out[80] = contactFlag;
    PutLeI32(out + 84, moveCounter);
    PutLeVector3(out + 88, takeoffVertical);
    PutLeVector3(out + 100, takeoffHorizontal);
    PutLeFloat(out + 112, jumpGravity);
    PutLeI32(out + 116, reserved116);
    PutTime(out + 120, jumpStart);
    PutLeI32(out + 128, reserved128);
    PutLeVector3(out + 132, fallStart);
    PutLeVector3(out + 144, takeoffVelocity);
    PutLeVector3(out + 156, jumpVelocity);
    PutLeFloat(out + 168, jumpLanded);
    PutLeFloat(out + 172, jumpAngleFromVertical);
    PutLeVector3(out + 176, reserved176);
    PutLeFloat(out + 188, jumpVelocityScalar);
    PutLeI32(out + 192, reserved192[0]);
    PutLeI32(out + 196, reserved192[1]);
    PutLeVector3(out + 200, jumpAxis);
    PutLeVector3(out + 212, reserved212);
    PutLeI32(out + 224, bodyMode);
    PutLeVector3(out + 228, reserved228[0]);
    PutLeVector3(out + 240, reserved228[1]);
    out[252] = pipeJumpRequest;
    out[253] = rampRestartFlag;
}

void CMovementPhysicsState::Decode(const uint8_t in[kSavedSize])
{
    reserved0 = GetLeI32(in + 0);
    collisionMode = GetLeI32(in + 4);
    moveTarget = GetLeVector3(in + 8);
    moveFrom = GetLeVector3(in + 20);
    moveDelta = GetLeVector3(in + 32);
    reserved44 = GetLeI32(in + 44);
    moveEnd = GetTime(in + 48);
    moveStart = GetTime(in + 56);
    contactTime = GetTime(in + 64);
    shortTimer = GetTime(in + 72);
    contactFlag = in[80];
    moveCounter = GetLeI32(in + 84);
    takeoffVertical = GetLeVector3(in + 88);
    takeoffHorizontal = GetLeVector3(in + 100);
    jumpGravity = GetLeFloat(in + 112);
    reserved116 = GetLeI32(in + 116);
    jumpStart = GetTime(in + 120);
    reserved128 = GetLeI32(in + 128);
    fallStart = GetLeVector3(in + 132);
    takeoffVelocity = GetLeVector3(in + 144);
    jumpVelocity = GetLeVector3(in + 156);
    jumpLanded = GetLeFloat(in + 168);
    jumpAngleFromVertical = GetLeFloat(in + 172);
    reserved176 = GetLeVector3(in + 176);
    jumpVelocityScalar = GetLeFloat(in + 188);
    reserved192[0] = GetLeI32(in + 192);
    reserved192[1] = GetLeI32(in + 196);
    jumpAxis = GetLeVector3(in + 200);
    reserved212 = GetLeVector3(in + 212);
    bodyMode = GetLeI32(in + 224);
    reserved228[0] = GetLeVector3(in + 228);
    reserved228[1] = GetLeVector3(in + 240);
    pipeJumpRequest = in[252];
    rampRestartFlag = in[253];
}

void CMovementPhysicsState::Serialize()
{
    uint8_t block[kSavedSize];
    Encode(block);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "$phs", kSavedSize, block);
    if (gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
        Decode(block);
    // Whatever was saved, the next collision-mode request is applied again.
    collisionMode = -1;
}

// ---- CMovementController -----------------------------------------------------------------

CMovementController::CMovementController(CBaseCharacterObject* controllerOwner, int32_t kindId,
                                         const char* kindName)
    : owner(controllerOwner), name(kindName), id(kindId)
{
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
    const CBaseCharacterObject* stateOwner = gMovementPhysicsState.owner;
    if (stateOwner != nullptr && (stateOwner->MotionFlags & CBaseCharacterObject::kOnGround) != 0 &&
        speedFader.GetValue() > 0.999999f)
        gMovementPhysicsState.rampRestartFlag = 0;
}

void CMovementController::OnLanded()
{
    if (owner == nullptr)
        return;
    const float height = gMovementPhysicsState.fallStart.y - owner->GetWorldPosition().y;
    if (height > kHitGroundHeight && gMovementPhysicsState.contactFlag != 0)
        owner->RaiseHitGround(height);
}

void CMovementController::BeginFallTracking()
{
    if (owner == nullptr)
        return;
    const CVector3 position = owner->GetWorldPosition();
    gMovementPhysicsState.fallStart = position;
    if (gMovementPhysicsState.owner != nullptr)
        gMovementPhysicsState.owner->FallStart = position;
}

CMovementController* CMovementController::ChangeMovementController(int32_t newId, bool force)
{
    if (owner == nullptr)
        return nullptr;
    CMovementController* next = nullptr;
    bool refused = switchLocked != 0 || (canLeave == 0 && !force);
    if (!refused)
    {
        // In the first-person camera only the basic kinds can be switched to.
        if (GetMovementCameraMode() == MOVEMENT_CAMERA_FPS && !IsBasicMovementId(newId))
            return nullptr;
        next = owner->FindMovementController(newId);
        if ((newId == MM_JUMP || newId == MM_JUMP_WALK) && gMovementPhysicsState.pipeJumpRequest != 0)
        {
            gLua.Play(owner, "RequestPipeJump");
            return nullptr;
        }
        refused = next == nullptr || next->IsActivationBlocked();
    }
    if (refused)
    {
        if (switchLocked != 0)
            OnSwitchRefused(newId);
        return nullptr;
    }

    // A script handler may delete the character, or its controllers with a game stop:
    // after each event the switch goes on only while both are still there.
    CObjectPointer alive;
    alive.Attach(owner);
    CBaseCharacterObject* character = owner;
    const int32_t oldId = id;
    const int32_t newKind = next->id;
    const char* newName = next->name;
    const auto stillThere = [&]
    { return alive.GetTarget() != nullptr && character->FindMovementController(newKind) == next; };

    OnLeave();
    const CWeightFader ramp = speedFader;
    Reset();
    if (next->locksOnEnter != 0)
        next->canLeave = 0;
    next->directionKind = directionKind;
    activeFlag = 0;
    character->CurrentMovementController = next;
    if (next->requestCamera != 0)
    {
        gLua.PlayWithString(character, "RequestCamera", newName);
        if (!stillThere())
            return nullptr;
    }
    gLua.PlayWithString(character, "ChangeMovementController", newName);
    if (!stillThere())
        return nullptr;
    next->previousId = oldId;
    // Between the basic kinds only slowing down from run to walk is no "run" action.
    if (IsBasicMovementId(newKind) && IsBasicMovementId(oldId) && !(oldId == MM_RUN && newKind == MM_WALK))
    {
        gLua.PlayWithString(character, "OnPlayerAction", "run");
        if (!stillThere())
            return nullptr;
    }
    next->OnEnter();
    next->speedFader = ramp;
    return next;
}

CMovementController* CMovementController::ReturnToBasicMovement()
{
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
    const bool held = flags != 0 && (flags & gLastInputFlags) != 0;
    if (held)
    {
        // A press during the fall-off waits until the ramp stands at 0.
        if (speedFader.GetValue() < 1e-6f && speedFader.kind != FADE_EASE_IN)
            speedFader.Start(now, 1.0f, kRampUpSeconds, FADE_EASE_IN);
    }
    else if (speedFader.kind != FADE_EASE_OUT)
        speedFader.Start(now, 0.0f, kRampDownSeconds, FADE_EASE_OUT);
    speedFader.Update(now);
    gLastInputFlags = flags;
}

bool CMovementController::HandleInput(int32_t flags)
{
    const int32_t before = directionKind;
    UpdateDirection(flags);
    if (owner != nullptr && directionKind != before && directionKind != 0)
    {
        if (id == MM_RUN)
            gLua.PlayWithString(owner, "OnPlayerAction", "run");
        else if (id == MM_GHOSTRUN)
            gLua.PlayWithString(owner, "OnPlayerAction", "ghostrun");
    }
    return true;
}

void CMovementController::Move(const CVector3& desired)
{
    (void)desired;
    const float speed = GetMoveSpeed();
    if (speedFader.kind == FADE_EASE_OUT)
        return;
    gLastMoveSpeed = speed;
    if (owner != nullptr)
        gLastMoveHeading = owner->LowerBodyAnimDirection;
}

int32_t CMovementController::GetPreviousIdOf(int32_t kind) const
{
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
    if (owner == nullptr || GetMovementCameraMode() != MOVEMENT_CAMERA_FREE)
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
    if (steps == -1)
    {
        if (slowerId == 0)
            return;
        const int32_t target = slowerId;
        if (ChangeMovementController(target, false) != nullptr && target == MM_SNEAK)
            StopIdleTargeting(true, true);
        return;
    }
    if (steps == 1)
    {
        if (fasterId == 0)
            return;
        if (id == MM_SNEAK)
            StopIdleTargeting(true, true);
        ChangeMovementController(fasterId, false);
        return;
    }
    StopIdleTargeting(true, true);
    if (steps > 1 || steps < -1)
    {
        // Along the chain, up to `steps` controllers, to the last one met.
        const bool faster = steps > 1;
        int32_t target = 0;
        const CMovementController* at = this;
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
    gIdleTargetingOn = true;
    gLua.Play(owner, "MarkIdleTargeting");
    owner->SetTargettingMode(id == MM_SNEAK ? "shootsneak" : "shoot", blend);
}

void CMovementController::StopIdleTargeting(bool stopChannels, bool notify)
{
    (void)stopChannels;
    if (!gIdleTargetingOn || owner == nullptr)
        return;
    gIdleTargetingOn = false;
    owner->SetTargettingMode("idle", 0.1f);
    if (notify)
        gLua.Play(owner, "StopIdleTargeting");
}

bool CMovementController::IsObstacleAhead() const
{
    if (owner == nullptr)
        return false;
    Matrix marker;
    owner->GetMountPosition(marker, kObstacleProbeMarker, true);
    const CVector3 from(marker.m[3][0], marker.m[3][1], marker.m[3][2]);
    const CVector3 to = from + owner->GetGlobalDirVector() * kObstacleProbeLength;
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, from, to, 0, owner, nullptr);
    if (hit.Type == kLOSWorld)
        return true;
    if (hit.Type != kLOSObject || hit.Target == nullptr)
        return false;
    const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(hit.Target->GetTemplate());
    return meshTemplate != nullptr && meshTemplate->IsImmovable();
}

void CMovementController::EncodeCommon(uint8_t out[kSavedSize]) const
{
    std::memset(out, 0, kSavedSize);
    out[0] = reserved0;
    out[1] = switchLocked;
    PutLeI32(out + 4, fasterId);
    PutLeI32(out + 8, slowerId);
    out[12] = canLeave;
    out[13] = enabledFlag;
    PutTime(out + 16, stateTime);
    PutLeI32(out + 24, locksOnEnter);
    PutLeI32(out + 28, reserved28);
    PutTime(out + 32, phaseStart);
    PutTime(out + 40, phaseEnd);
    PutLeI32(out + 48, phase);
    PutLeI32(out + 52, kindMarker);
    PutLeI32(out + 56, animationId);
    PutLeI32(out + 60, directionKind);
    PutLeI32(out + 64, reserved64);
    PutLeVector3(out + 68, desiredMove);
    out[80] = headingHold;
    PutLeFloat(out + 84, noiseMultiplier);
    out[88] = activeFlag;
    PutLeI32(out + 92, subState);
}

void CMovementController::DecodeCommon(const uint8_t in[kSavedSize])
{
    reserved0 = in[0];
    switchLocked = in[1];
    fasterId = GetLeI32(in + 4);
    slowerId = GetLeI32(in + 8);
    canLeave = in[12];
    enabledFlag = in[13];
    stateTime = GetTime(in + 16);
    locksOnEnter = GetLeI32(in + 24);
    reserved28 = GetLeI32(in + 28);
    phaseStart = GetTime(in + 32);
    phaseEnd = GetTime(in + 40);
    phase = GetLeI32(in + 48);
    kindMarker = GetLeI32(in + 52);
    animationId = GetLeI32(in + 56);
    directionKind = GetLeI32(in + 60);
    reserved64 = GetLeI32(in + 64);
    desiredMove = GetLeVector3(in + 68);
    headingHold = in[80];
    noiseMultiplier = GetLeFloat(in + 84);
    activeFlag = in[88];
    subState = GetLeI32(in + 92);
}

void CMovementController::Serialize()
{
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    uint8_t record[kSavedSize];
    EncodeCommon(record);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "mv_C", kSavedSize, record);
    if (reading)
        DecodeCommon(record);
    uint8_t previous[4];
    PutLeI32(previous, previousId);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "Prev", 4, previous);
    if (reading)
        previousId = GetLeI32(previous);
    gMovementPhysicsState.Serialize();
}
