// Tunnels, throwing, placing and attack requests: the script methods that start the player
// character's actions, each turned into a weapon-action change or a controller switch, and
// the queries scripts ask before they offer such an action. Weapon-action changes and
// switches may run script handlers that delete the character, the weapon or the object
// handed in: what is used afterwards is held by self-clearing links and checked.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace
{
// The shoot action's attack flags (its ShotFlags).
constexpr int32_t kAttackPrimary = 0x1;
constexpr int32_t kAttackSecondary = 0x2;
constexpr int32_t kAttackRepeat = 0x8;
// Below this "NA_Range" a weapon has no range without ammunition.
constexpr float kSmallestNoAmmoRange = 1e-6f;

// The wall poses in which a query allows its action, for the standing and the crouched
// stance (any stance but crouched counts as standing).
struct WallPoses
{
    std::initializer_list<int32_t> standing;
    std::initializer_list<int32_t> crouched;
};
const WallPoses kThrowPoses{{109, 105, 108, 103, 187}, {111, 124, 110, 122, 187}};
const WallPoses kCameraPoses{{109, 108, 187}, {111, 110, 187}};
const WallPoses kPlacePoses{{107}, {126}};

bool InWallPose(const CWallWalkController& wall, const WallPoses& poses)
{
    const std::initializer_list<int32_t>& allowed =
        wall.GetStance() == CWallWalkController::kCrouched ? poses.crouched : poses.standing;
    return std::find(allowed.begin(), allowed.end(), wall.GetPoseAnimation()) != allowed.end();
}

// The entry and exit of a tunnel: how far in front of it the crawl starts, and how far
// out along its axes it ends.
constexpr float kTunnelLongEntryDistance = 10.0f;
constexpr float kTunnelExitSide = 3.0f;
constexpr float kTunnelLongExitBack = 8.37f;
constexpr float kTunnelExitBack = 3.0f;
constexpr float kUnitsPerTile = 5.0f;

// The smallest extent of the tunnel template's box; 0 (logged) without one.
float TunnelClearWidth(CBaseObject& tunnel)
{
    CBaseTemplate* tunnelTemplate = tunnel.GetTemplate();
    const CMeshGeometry* geometry = tunnelTemplate != nullptr ? tunnelTemplate->GetMeshData() : nullptr;
    if (geometry == nullptr || !geometry->GetBoundingBox().IsValid())
    {
        ConsolePrint(COLOR_RED, "Error - tunnel %s: its template has no bounding box; clear width 0\n",
                     tunnel.Name);
        return 0.0f;
    }
    const CBoundingBox& box = geometry->GetBoundingBox();
    return std::min({box.SizeX(), box.SizeY(), box.SizeZ()});
}

CVector3 MatrixRow(const Matrix& matrix, int32_t row)
{
    return CVector3(matrix.m[row][0], matrix.m[row][1], matrix.m[row][2]);
}
} // namespace

// ---- Attacks and throws ------------------------------------------------------------------

void CBaseCharacterObject::RequestHitAttack(int32_t kind)
{
    if (CurrentWeaponAction == nullptr)
        return;
    CObjectPointer self;
    self.Attach(this);
    CurrentWeaponAction->ChangeAction(AM_HIT, false);
    if (self.GetTarget() != nullptr && TestActionCtrl(AM_HIT))
        gLua.PlayWithFlag(this, "OnStartingHitAttack", kind == 1);
}

void CBaseCharacterObject::RequestNormalAttack(int32_t kind)
{
    if (CurrentWeaponAction == nullptr)
        return;
    const bool wasShooting = CurrentWeaponAction->IsAction(AM_ATTACK);
    if (!CurrentWeaponAction->Interruptible)
        return;
    CObjectPointer self;
    self.Attach(this);
    CurrentWeaponAction->ChangeAction(AM_ATTACK, false);
    if (self.GetTarget() == nullptr || !TestActionCtrl(AM_ATTACK))
        return;
    const CWeaponObject* weapon = GetCurrentWeapon();
    const CWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    int32_t flags =
        wasShooting && weaponTemplate != nullptr && weaponTemplate->Autorepeat != 0 ? kAttackRepeat : 0;
    flags |= kind == 1 ? kAttackPrimary : kAttackSecondary;
    if (auto* shoot = dynamic_cast<CShootAction*>(CurrentWeaponAction))
        shoot->ShotFlags = flags;
    gLua.PlayWithFlag(this, "OnStartingAttack", kind == 1);
    // A secondary attack that starts afresh loads first; its sound starts with it.
    if (self.GetTarget() != nullptr && kind != 1 && (flags & kAttackRepeat) == 0)
        gLua.Play(this, "StartLoadSound");
}

void CBaseCharacterObject::RequestThrowObject()
{
    if (CurrentMovementController != nullptr && CurrentWeaponAction != nullptr)
        CurrentWeaponAction->ChangeAction(AM_THROW, false);
}

void CBaseCharacterObject::ThrowObject(CBaseObject* object, bool low)
{
    if (object == nullptr || CurrentWeaponAction == nullptr || TestActionCtrl(AM_THROW) ||
        TestActionCtrl(AM_THROWLOW))
        return;
    const int32_t throwId = low ? AM_THROWLOW : AM_THROW;
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer thrown;
    thrown.Attach(object);
    CurrentWeaponAction->ChangeAction(throwId, false);
    if (self.GetTarget() == nullptr || thrown.GetTarget() == nullptr || !TestActionCtrl(throwId))
        return;
    if (auto* action = dynamic_cast<CThrowAction*>(CurrentWeaponAction))
        action->SetThrownObject(object);
}

bool CBaseCharacterObject::AllowThrowObject() const
{
    if (!TestActionCtrl(AM_FREE) || CurrentMovementController == nullptr)
        return false;
    if (CurrentMovementController->IsBasicMovement())
        return true;
    const auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK);
    return wall != nullptr && InWallPose(*wall, kThrowPoses);
}

bool CBaseCharacterObject::CanSwitchToGoogleCamera() const
{
    if (!TestActionCtrl(AM_FREE))
        return false;
    if (CurrentMovementController == nullptr || CurrentMovementController->IsBasicMovement())
        return true;
    const auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK);
    return wall != nullptr && InWallPose(*wall, kCameraPoses);
}

// ---- Placing -------------------------------------------------------------------------------

bool CBaseCharacterObject::CanPlaceObject() const
{
    if (!TestActionCtrl(AM_FREE))
        return false;
    if (CurrentMovementController == nullptr || CurrentMovementController->IsBasicMovement() ||
        TestMovementCtrl(MM_FENCE))
        return true;
    const auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK);
    return wall != nullptr && InWallPose(*wall, kPlacePoses);
}

bool CBaseCharacterObject::PlaceObject(CBaseObject* object)
{
    if (object == nullptr || !TestActionCtrl(AM_FREE) || CurrentMovementController == nullptr)
        return false;
    // The wall and the fence controllers place the object themselves; scripts hear false.
    if (auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK))
    {
        wall->BeginPlaceObject(object);
        return false;
    }
    if (auto* fence = GetCurrentControllerAs<CFenceController>(MM_FENCE))
    {
        fence->PlaceOnFence(object);
        return false;
    }
    if (!CurrentMovementController->IsBasicMovement())
        return false;
    const int32_t placeId = CurrentMovementController->IsObstacleAhead() ? MM_PLACEOBJECT : MM_PLACEOBJECTLOW;
    CObjectPointer placed;
    placed.Attach(object);
    auto* placer = dynamic_cast<CPlaceObjectController*>(SwitchMovementController(placeId, false));
    if (placer == nullptr || placed.GetTarget() == nullptr)
        return false;
    placer->SetObjectToPlace(object);
    return true;
}

// ---- Tunnels -------------------------------------------------------------------------------

void CBaseCharacterObject::TunnelOperate(CBaseObject* tunnel, const char* variant)
{
    if (tunnel == nullptr)
    {
        ConsolePrint(COLOR_RED, "Error - character %s: TunnelOperate without a tunnel\n", Name);
        return;
    }
    // A character without controllers cannot crawl.
    if (CurrentMovementController == nullptr)
        return;
    const bool longVariant = variant != nullptr;
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer held;
    held.Attach(tunnel);
    const float height = GetWorldPosition().y;

    if (TestMovementCtrl(MM_SNEAK_TUNEL))
    {
        // Out: beside the tunnel's far end, along its own axes.
        const Matrix& frame = tunnel->locationMatrix;
        CVector3 exitPoint = MatrixRow(frame, 3) + MatrixRow(frame, 0) * kTunnelExitSide -
                             MatrixRow(frame, 2) * (longVariant ? kTunnelLongExitBack : kTunnelExitBack);
        exitPoint.y = height;
        PlayerMoveToPoint(exitPoint, MM_SNEAK_TUNEL, MM_TUNEL_JUMP_OUT, nullptr);
        if (self.GetTarget() == nullptr)
            return;
        if (auto* mover = GetCurrentControllerAs<CMoveToPointController>(MM_TOPOINT))
            mover->SetTunnel(held.GetTarget(), longVariant);
        gLua.PlayWithObject(this, "TunnelJumpOutBegin", held.GetTarget());
        return;
    }

    // In: in front of the tunnel, far enough for the crawl to start clear of it.
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float widthTiles = characterTemplate != nullptr ? characterTemplate->XZ_tiles : CollisionWidthTiles;
    const float distance = longVariant ? kTunnelLongEntryDistance
                                       : kUnitsPerTile * widthTiles - 2.0f * TunnelClearWidth(*tunnel);
    CVector3 entry = MatrixRow(tunnel->locationMatrix, 3) + tunnel->GetGlobalDirVector() * distance;
    entry.y = height;
    PlayerMoveToPoint(entry, CurrentMovementController->id, MM_TUNEL_JUMP_IN, nullptr);
    if (self.GetTarget() == nullptr)
        return;
    SetCurrentWeapon(nullptr);
    if (self.GetTarget() == nullptr)
        return;
    if (auto* mover = GetCurrentControllerAs<CMoveToPointController>(MM_TOPOINT))
        mover->SetTunnel(held.GetTarget(), longVariant);
    gLua.PlayWithObject(this, "TunnelJumpInBegin", held.GetTarget());
}

// ---- Weapons -------------------------------------------------------------------------------

void CBaseCharacterObject::ReloadWeapon(const char* animationName, bool flag)
{
    if (IsOnPlayerCharactersList == 0)
    {
        NPCReload(animationName, flag);
        return;
    }
    if (CurrentWeaponAction != nullptr)
        CurrentWeaponAction->ChangeAction(AM_RELOAD, false);
}

float CBaseCharacterObject::GetPlayerWeaponNoAmmoRangeUsage(CBaseObject* target)
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    const CWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    // A damaged "NA_Range" (infinite or not a number) is no range: the answer stays a number.
    if (target == nullptr || weaponTemplate == nullptr || !std::isfinite(weaponTemplate->NA_Range) ||
        weaponTemplate->NA_Range < kSmallestNoAmmoRange)
        return FLT_MAX;
    const CVector3 own = MatrixRow(locationMatrix, 3);
    const CVector3 other = MatrixRow(target->locationMatrix, 3);
    return (other - own).length() / weaponTemplate->NA_Range;
}

void CBaseCharacterObject::ReloadAfterEmptyShot()
{
    CWeaponObject* weapon = GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    // Only the shot that has just run the module out reloads: the kind it leaves stays after
    // a reload that found no spare module, and a blow, which empties nothing, runs to its
    // end whatever the weapon remembers.
    const bool emptied = weapon->ModuleJustEmptied;
    weapon->ModuleJustEmptied = false;
    if (!emptied || weapon->NextReloadTemplate == nullptr || CurrentWeaponAction == nullptr ||
        TestActionCtrl(AM_HIT) || TestActionCtrl(AM_MEGAHIT))
        return;
    if (auto* shoot = dynamic_cast<CShootAction*>(CurrentWeaponAction))
        shoot->ShotFlags &= ~kAttackRepeat;
    CObjectPointer self;
    self.Attach(this);
    CurrentWeaponAction->Exit();
    if (self.GetTarget() != nullptr && CurrentWeaponAction != nullptr)
        CurrentWeaponAction->ChangeAction(AM_RELOAD, false);
}
