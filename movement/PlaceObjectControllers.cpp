// Placing a carried item high against an obstacle or low at the feet: the place animation
// with the input locked, the inventory blocked and the weapon faded out, the drop at the
// animation's "!PLACE" event, the return to the basic movement at its end, and the saved
// record. A switch away before the end gives the input, the inventory and the weapon back.
#include "movement/MovementKinds.h"

#include "characters/PlayerInputHost.h"
#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "mesh/ItemObject.h"
#include "mesh/animation/AnimationChannel.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/LOSData.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>

namespace placeobjectcontrollers
{
using specialmovement::Now;

// The place animation is released at its end; legs that still play the same place
// animation keep it (0x2) instead of starting it over.
constexpr uint32_t kKeepSameKind = 0x2;
constexpr uint32_t kPlaceFlags = ANIM_AUTO_RELEASE | kKeepSameKind;
constexpr float kWeaponFadeSeconds = 0.1f;
constexpr float kLookAhead = 10.0f;
constexpr float kNoEvent = 1e-6f;

void FadeWeapon(CBaseCharacterObject* owner, float target)
{
    if (CWeaponObject* weapon = owner->GetCurrentWeapon())
        weapon->BlendObject(kWeaponFadeSeconds, target, 0, 0xFFFFFFFFu);
}

// The 84 bytes of "mvM1".
template <typename Io, typename Place> void VisitPlaceRecord(const Io& io, Place& p)
{
    io.Int(0, p.placeReserved0);
    io.Int(4, p.placePose);
    io.Time(8, p.dropTime);
    io.Int(16, p.placeReserved16);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            io.Float(20 + (r * 4 + c) * 4, p.placementMatrix.m[r][c]);
}
} // namespace placeobjectcontrollers

CPlaceObjectController::CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId,
                                               const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
    fasterId = 0;
    slowerId = 0;
    CPlaceObjectController::Reset();
}

CPlaceObjectController::~CPlaceObjectController()
{
    if (inputLockHeld != 0)
        playerinput::SetPlayerInputLocked(false);
}

void CPlaceObjectController::Reset()
{
    CMovementController::Reset();
    ReleaseInputLock();
    placedObject.Detach();
    placeReserved16 = 0;
    phase = 0;
    dropTime = CGameTime::ZERO;
    placePose = IsLowPlacement() ? kWalkLow : kWalkHigh;
}

void CPlaceObjectController::OnLeave()
{
    ReleaseInputLock();
}

void CPlaceObjectController::ReleaseInputLock()
{
    if (inputLockHeld == 0)
        return;
    inputLockHeld = 0;
    playerinput::SetPlayerInputLocked(false);
    if (owner == nullptr)
        return;
    placeobjectcontrollers::FadeWeapon(owner, 0.0f);
    BlockInventory(false);
}

void CPlaceObjectController::Move(const CVector3& desired)
{
    (void)desired;
    gMovementPhysicsState.SetVelocity(CVector3(0.0f, 0.0f, 0.0f));
}

float CPlaceObjectController::UpdateAnimation()
{
    const bool low = IsLowPlacement();
    placePose = previousId == MM_SNEAK ? (low ? kSneakLow : kSneakHigh) : (low ? kWalkLow : kWalkHigh);
    animationId = placePose;
    if (owner == nullptr)
        return 0.0f;
    return owner->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, placePose,
                                    placeobjectcontrollers::kPlaceFlags, gNoneNameId, -1, nullptr, 0.0f, 1.0f,
                                    -1.0f, -1.0f);
}

bool CPlaceObjectController::HandleInput(int32_t flags)
{
    using namespace placeobjectcontrollers;
    (void)flags;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;

    if (phase == 0)
    {
        StopIdleTargeting(true, true);
        if (!watch.StillCurrent())
            return true;
        // Held from here: a switch away in the handlers below gives it all back.
        inputLockHeld = 1;
        BlockInventory(true);
        if (!watch.StillCurrent())
            return true;
        playerinput::SetPlayerInputLocked(true);
        FadeWeapon(character, 1.0f);
        const float length = UpdateAnimation();
        float placeAt = GetAnimationEventTime("!PLACE", placePose);
        if (placeAt <= kNoEvent)
            placeAt = length;
        const CGameTime now = Now();
        phaseStart = now;
        dropTime = now + std::min(placeAt, length);
        phaseEnd = now + length;
        phase = 1;
    }
    if (phase == 1 && Now() >= dropTime)
    {
        phase = 2;
        DropObject();
        if (!watch.StillCurrent())
            return true;
    }
    if (phase == 2 && Now() >= phaseEnd)
    {
        FadeWeapon(character, 0.0f);
        inputLockHeld = 0;
        playerinput::SetPlayerInputLocked(false);
        BlockInventory(false);
        if (!watch.StillCurrent())
            return true;
        ReturnToBasicMovement();
    }
    return true;
}

Matrix CPlaceObjectController::ComputePlacement() const
{
    Matrix placement = Matrix::IDENTITY;
    if (owner == nullptr)
        return placement;
    // The root bone sits at the character's origin.
    const CVector3 point(owner->renderMatrix.m[3][0], owner->renderMatrix.m[3][1],
                         owner->renderMatrix.m[3][2]);
    placement.m[3][0] = point.x;
    placement.m[3][1] = point.y;
    placement.m[3][2] = point.z;
    if (IsLowPlacement())
        return placement;
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, point,
                          point + owner->GetGlobalDirVector() * placeobjectcontrollers::kLookAhead, 0, owner,
                          nullptr);
    if (hit.Type != 0)
        placement = CWallWalkController::FacingSurfaceMatrix(point, hit.Normal);
    return placement;
}

void CPlaceObjectController::DropObject()
{
    using namespace placeobjectcontrollers;
    CBaseObject* object = placedObject.GetTarget();
    auto* item = dynamic_cast<CItemObject*>(object);
    // Only items are put down; the animation and the lock run their course either way.
    if (owner == nullptr || item == nullptr || (item->GetType() & TYPE_ITEM) == 0)
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    CObjectPointer held;
    held.Attach(item);
    placementMatrix = ComputePlacement();
    character->DropItemInPlace(item);
    if (!watch.StillCurrent() || held.GetTarget() == nullptr)
        return;
    gLua.PlayWithObject(character, "DropPlaceableObject", item);
    if (!watch.StillCurrent() || held.GetTarget() == nullptr)
        return;
    item->SetOffscreenFreezing(false);
    item->EnableCollisionWithObject(character, false);
    item->SetGlobalLocation(placementMatrix);
    item->SetPhysicsVelocityVector(CVector3(0.0f, 0.0f, 0.0f), false);
    item->PhysicsEnableDynamics(false, false);
}

void CPlaceObjectController::Serialize()
{
    CMovementController::Serialize();
    const bool record = ProcessRecord<kRecordSize>("mvM1", *this,
                                                   [](const auto& io, auto& place)
                                                   { placeobjectcontrollers::VisitPlaceRecord(io, place); });
    gChunkSaver.SerializeObjectHandle("$Obj", placedObject);
    if (!record || gChunkSaver.GetMode() != ChunkSaver::MODE_READ)
        return;
    // A placing under way holds the input lock the game control saved with itself.
    inputLockHeld = phase >= 1 ? 1 : 0;
    const bool low = IsLowPlacement();
    const bool known = low ? (placePose == kWalkLow || placePose == kSneakLow)
                           : (placePose == kWalkHigh || placePose == kSneakHigh);
    if (!known)
    {
        ConsolePrint(COLOR_RED, "Error - %s controller of %s: saved place animation %d replaced by %d\n",
                     name, owner != nullptr ? owner->Name : "?", placePose, low ? kWalkLow : kWalkHigh);
        placePose = low ? kWalkLow : kWalkHigh;
    }
}
