// CShootAction: the player character's fire requests with the current weapon: the wait for
// the weapon, the loading while a fire key is held, the attack animation and the shot at its
// "!ATTACK" event, autorepeat, and the hand-over to reloading or to the close-combat hit.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/PlayerInputHost.h"
#include "characters/WeaponObject.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "scene/PlayerCameraHost.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>

namespace
{
// ShotFlags bits.
constexpr int32_t kShotPrimaryFire = 0x1;
constexpr int32_t kShotSecondaryFire = 0x2;
constexpr int32_t kShotLoading = 0x4;
constexpr int32_t kShotAutorepeatContinuation = 0x8;

// The attack animations and how they play.
constexpr int32_t kShootAttackKind = 52;
constexpr int32_t kShootSneakAttackKind = 53;
constexpr uint32_t kShootAttackFlags = 256;
// Lower-body kinds under which the legs take the attack animation too (the idle stances).
constexpr int32_t kShootLegsIdleKind = 0;
constexpr int32_t kShootLegsSneakIdleKind = 72;
// Blend of the controller's idle aiming while the action waits or loads.
constexpr float kShootIdleTargetingBlend = 0.1f;
// A loading time this short counts as none.
constexpr float kShootNoLoadTime = 1e-6f;
// How far a shot reaches when the weapon has no template.
constexpr float kShotRangeWithoutTemplate = 20.0f;

// "acCC": the action's own record.
constexpr int32_t kShootRecordSize = 31;
constexpr int32_t kShootFlagsAt = 4;
constexpr int32_t kShootAttackPendingAt = 8;
constexpr int32_t kShootLoadEndTimeAt = 20;
constexpr int32_t kShootLoadedAt = 28;
constexpr int32_t kShootLoadingAt = 30;

const CWeaponTemplate* ShootingWeaponTemplate(const CWeaponObject* weapon)
{
    return weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
}

bool ShootsAutorepeat(const CWeaponObject* weapon)
{
    const CWeaponTemplate* weaponTemplate = ShootingWeaponTemplate(weapon);
    return weaponTemplate != nullptr && weaponTemplate->Autorepeat != 0;
}

} // namespace

void CShootAction::Exit()
{
    CWeaponAction::Exit();
    Loaded = false;
    SpareObject.Detach();
    EventTime = CGameTime::ZERO;
    EndTime = CGameTime::ZERO;
    LoadEndTime = CGameTime::ZERO;
}

void CShootAction::Start()
{
    Fired = false;
    Interruptible = false;
    AttackPending = false;
    CBaseCharacterObject* owner = Owner;
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    if (!weapon->HasAmmo(false))
    {
        Exit();
        // At a wall or leaning out the character cannot strike instead.
        if (owner->TestMovementCtrl(MM_WALL_WALK) || owner->TestMovementCtrl(MM_LEAN))
            HandleInput(ACTION_NONE);
        else
            ChangeAction(AM_HIT, true);
        return;
    }
    const CWeaponTemplate* weaponTemplate = weapon->GetWeaponTemplate();
    if (weaponTemplate == nullptr || weaponTemplate->Allow_shooting_without_target == 0)
        return;
    const CWeaponActionGuard hold(this);
    const bool begun = BeginShot();
    if (!hold.ActionAlive())
        return;
    AttackPending = begun;
    if (AttackPending)
        gLua.Play(owner, "OnAttack");
}

bool CShootAction::BeginShot()
{
    CBaseCharacterObject* owner = Owner;
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (weapon == nullptr || !weapon->ReadyToShoot())
        return false;

    int32_t kind = kShootAttackKind;
    int32_t mask = CBaseCharacterObject::kUpperBodyMask;
    uint32_t flags = kShootAttackFlags;
    CMovementController* controller = Controller();
    const int32_t controllerId = controller != nullptr ? controller->id : -1;
    const int32_t shot = (ShotFlags & kShotSecondaryFire) != 0 ? 1 : 0;
    bool chosen = true;
    if (controllerId == MM_SNEAK)
        kind = kShootSneakAttackKind;
    else if (controllerId == MM_WALL_WALK)
    {
        // At a wall the pose's own shot plays, on the lower-body channel.
        if (auto* wall = dynamic_cast<CWallWalkController*>(controller))
            kind = wall->GetAttackAnimation(shot, chosen);
        mask = CBaseCharacterObject::kLowerBodyMask;
        flags = 0;
    }
    else if (controllerId == MM_LEAN)
    {
        if (auto* lean = dynamic_cast<CLeanController*>(controller))
            kind = lean->GetLeanShootAnimation(chosen);
    }
    if (!chosen)
        return false;

    const bool specialMode = owner->IsSpecialControllerMode();
    if (controller != nullptr && (!specialMode || controllerId == MM_JUMP || controllerId == MM_JUMP_WALK))
    {
        // The aiming pose tells the scripts ("MarkIdleTargeting").
        const CWeaponActionGuard hold(this);
        controller->MarkIdleTargeting(0.0f);
        if (!hold.ActionAlive() || owner->GetCurrentWeapon() == nullptr)
            return false;
    }

    const CGameTime now = Now();
    float length = PlayKind(mask, kind, flags);
    const int32_t channel = (mask & CBaseCharacterObject::kUpperBodyMask) != 0 ? 0 : 1;
    int32_t slot = owner->ChannelAnimSlot[channel];
    if (slot < 0)
        slot = owner->PickAnimation(kind, -1);
    // A standing character's legs shoot along with the arms, so the pose stays one piece.
    const int32_t legsKind = owner->ChannelAnimKind[1];
    if ((mask & CBaseCharacterObject::kLowerBodyMask) == 0 && controller != nullptr &&
        controllerId != MM_WALL_WALK && controllerId != MM_FALL &&
        (legsKind == kShootLegsIdleKind || legsKind == kShootLegsSneakIdleKind))
        owner->StartAnimation(slot, "BodyDown", now, flags, 1.0f, -1.0f, -1.0f, 1.0f);
    const float attackAt = owner->GetEventTimeInSlot(slot, "!ATTACK");
    length = std::max(length, attackAt);
    EventTime = now + attackAt;
    EndTime = now + length;
    return true;
}

void CShootAction::Update(int32_t input)
{
    CBaseCharacterObject* owner = Owner;
    const CWeaponActionGuard hold(this);
    const CGameTime now = Now();

    // Shooting is never close combat.
    owner->SetCloseCombatMode(false);

    // Nothing to shoot with.
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (owner->IsDead() || weapon == nullptr)
    {
        ReturnToFree();
        return;
    }

    // Empty: reload when a module is at hand, else strike (or only tell the scripts).
    if (!weapon->HasAmmo(false))
    {
        Fired = false;
        const bool spare = (weapon->NextReloadTemplate != nullptr &&
                            weapon->ReloadAmmo(nullptr, weapon->NextReloadTemplate, true)) ||
                           weapon->ReloadAmmo(weapon->GetAmmoString(), nullptr, true);
        if (!hold.StillCurrent())
            return;
        Exit();
        if (spare)
        {
            ChangeAction(AM_RELOAD, false);
            return;
        }
        const CWeaponTemplate* weaponTemplate = ShootingWeaponTemplate(owner->GetCurrentWeapon());
        if (weaponTemplate != nullptr && weaponTemplate->Visible_only_when_ammo_available != 0)
        {
            gLua.Play(owner, "OnOutOfAmmo");
            if (!hold.StillCurrent())
                return;
        }
        if (!owner->TestMovementCtrl(MM_WALL_WALK))
            ChangeAction(AM_HIT, true);
        return;
    }

    // Loading while the fire key is held.
    if (!Loaded && !UpdateLoading(now))
        return;

    // The shot at the animation's event.
    if (SetAndReached(EventTime) && AttackPending)
    {
        // Cleared first: a handler that steps the action again must not fire twice.
        AttackPending = false;
        FireShot();
        if (!hold.StillCurrent())
            return;
        gLua.PlayWithNumber(owner, "OnAttackPerformed", (ShotFlags & kShotSecondaryFire) != 0 ? 1.0f : 0.0f);
        if (!hold.StillCurrent())
            return;
        Fired = true;
        if (PreviousAction != this)
        {
            gLua.Play(owner, "OnBeginShooting");
            if (!hold.StillCurrent())
                return;
        }
    }

    // The animation is over.
    if (SetAndReached(EndTime))
    {
        Exit();
        HandleInput(input);
        return;
    }
    if (IsSet(EventTime) || !Reached(EndTime))
        return;

    // Between shots: another one, waiting, or back to free.
    CMovementController* controller = Controller();
    if (controller != nullptr && !owner->IsSpecialControllerMode())
    {
        controller->MarkIdleTargeting(kShootIdleTargetingBlend);
        if (!hold.StillCurrent())
            return;
    }
    const bool another = ContinueShooting();
    if (!hold.StillCurrent())
        return;
    if (another && owner->GetCurrentWeapon() != nullptr)
    {
        Start();
        if (!hold.StillCurrent())
            return;
        if (!AttackPending)
        {
            // No shot began. At a wall or leaning out the sequence ends as not fired; and
            // a weapon that may not shoot without a target would otherwise hold the hands
            // here for good, the action being uninterruptible until it exits.
            if (owner->TestMovementCtrl(MM_WALL_WALK) || owner->TestMovementCtrl(MM_LEAN))
                Fired = false;
            ReturnToFree();
            return;
        }
    }
    weapon = owner->GetCurrentWeapon();
    if (weapon == nullptr || !weapon->ReadyToShoot())
    {
        ReturnToFree();
    }
}

bool CShootAction::UpdateLoading(const CGameTime& now)
{
    CBaseCharacterObject* owner = Owner;
    const CWeaponTemplate* weaponTemplate = ShootingWeaponTemplate(owner->GetCurrentWeapon());
    const float loadTime = weaponTemplate != nullptr ? weaponTemplate->Load_time : 0.0f;
    if (!IsSet(LoadEndTime))
    {
        if (loadTime <= kShootNoLoadTime || (ShotFlags & kShotAutorepeatContinuation) != 0)
        {
            Loaded = true;
            return true;
        }
        Loading = true;
        LoadEndTime = now + loadTime;
        ShotFlags |= kShotLoading;
    }
    const CWeaponActionGuard hold(this);
    if (now < LoadEndTime)
    {
        const bool primary = playerinput::IsWeaponKeyDown(WEAPON_KEY_PRIMARY_FIRE);
        const bool secondary = playerinput::IsWeaponKeyDown(WEAPON_KEY_SECONDARY_FIRE);
        bool held = false;
        if ((ShotFlags & kShotSecondaryFire) != 0)
            held = secondary && !primary;
        else if ((ShotFlags & kShotPrimaryFire) != 0)
            held = primary && !secondary;
        if (!held)
        {
            ReturnToFree();
            return false;
        }
        const float remaining = static_cast<float>(now.Difference(LoadEndTime));
        const float left = loadTime > kShootNoLoadTime ? std::clamp(remaining / loadTime, 0.0f, 1.0f) : 0.0f;
        gLua.PlayWithNumber(owner, "SetSpecialHandEffectValue", 1.0f - left);
        if (!hold.StillCurrent())
            return false;
        if (!owner->IsSpecialControllerMode())
        {
            if (CWeaponObject* weapon = owner->GetCurrentWeapon())
                weapon->MarkIdleTargeting();
            if (CMovementController* controller = Controller())
                controller->MarkIdleTargeting(kShootIdleTargetingBlend);
            if (!hold.StillCurrent())
                return false;
        }
        return true;
    }
    Loaded = true;
    gLua.Play(owner, "OnWeaponLoaded");
    return hold.StillCurrent() && owner->GetCurrentWeapon() != nullptr;
}

bool CShootAction::ContinueShooting()
{
    if ((ShotFlags & kShotLoading) == 0 || Fired)
        return true;
    CBaseCharacterObject* owner = Owner;
    const bool primary = playerinput::IsWeaponKeyDown(WEAPON_KEY_PRIMARY_FIRE);
    const bool secondary = playerinput::IsWeaponKeyDown(WEAPON_KEY_SECONDARY_FIRE);
    const bool autorepeat = ShootsAutorepeat(owner->GetCurrentWeapon());
    if (primary && secondary && !autorepeat)
    {
        // Both keys at once call the loading off.
        Exit();
        Fired = false;
        HandleInput(ACTION_ACTION);
        return false;
    }
    // At a wall in a pose that cannot shoot, the secondary key holds an autorepeat weapon.
    const CMovementController* controller = Controller();
    const bool wallHold =
        controller != nullptr && controller->id == MM_WALL_WALK && !controller->IsShootingPose() && secondary;
    if ((ShotFlags & kShotSecondaryFire) != 0 && Loaded)
    {
        if (autorepeat ? !wallHold : !secondary)
            return true;
    }
    if ((ShotFlags & kShotPrimaryFire) == 0 || !Loaded)
        return false;
    if (autorepeat && !wallHold)
        return true;
    // A loaded shot leaves when the key is let go.
    return !primary;
}

void CShootAction::AimShot(CVector3& start, CVector3& direction)
{
    CBaseCharacterObject* owner = Owner;
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    CVector3 nearPoint;
    CVector3 farPoint;
    const bool cursor = playertargetter::GetCursorRay(0.0f, 0.0f, nearPoint, farPoint);
    if (cursor && playercamera::IsFirstPersonCamera())
    {
        // Through the player's eyes the cursor ray itself is the shot.
        start = nearPoint;
        direction = (farPoint - nearPoint).normalize();
        return;
    }

    const CWeaponTemplate* weaponTemplate = ShootingWeaponTemplate(weapon);
    float range = kShotRangeWithoutTemplate;
    if (weaponTemplate != nullptr)
        range = weapon->HasAmmo(false) ? weaponTemplate->Range : weaponTemplate->NA_Range;

    CVector3 eye;
    owner->GetLOSStart(eye);
    CVector3 rayStart = eye;
    CVector3 rayDirection = owner->GetGlobalDirVector();
    if (cursor)
    {
        rayStart = nearPoint;
        rayDirection = farPoint - nearPoint;
    }
    // Without a game or a camera there is no cursor: the eye's ray along the character's
    // facing stands in for it (not logged, since every shot of a headless run takes it).
    rayDirection.normalize();
    // The point of the ray nearest the eye, never behind the ray's start, carried on by
    // the range; what the line from the ray's start meets on the way is aimed at instead.
    const float along = std::max(0.0f, (eye - rayStart).dot(rayDirection));
    CVector3 aimPoint = rayStart + rayDirection * (along + range);
    // Without a provider the world meets nothing; a line-of-sight record is not free to let
    // go of (the script host forgets it), so it is made only when something can answer.
    if (gPhysicsWorld.HasLOSProvider())
    {
        LOSData hit;
        if (gPhysicsWorld.TestLOS(hit, rayStart, aimPoint, 0, owner, nullptr).Type != 0)
            aimPoint = hit.Point;
    }

    Matrix barrel = Matrix::IDENTITY;
    if (weapon != nullptr)
        weapon->GunitoBarrello(barrel);
    start = weapon != nullptr ? CVector3(barrel[3]) : eye;
    direction = (aimPoint - start).normalize();
}

void CShootAction::FireShot()
{
    CWeaponObject* weapon = Owner->GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    CVector3 start;
    CVector3 direction;
    AimShot(start, direction);
    weapon->PerformAttack(start, direction);
}

void CShootAction::AfterChange(CWeaponAction* current)
{
    CBaseCharacterObject* owner = Owner;
    const bool secondary = (ShotFlags & kShotSecondaryFire) != 0;
    if (current == this)
    {
        // Still shooting: a secondary shot of a single-shot weapon drops its hand effect.
        if (secondary && !ShootsAutorepeat(owner->GetCurrentWeapon()))
            gLua.PlayWithNumber(owner, "ResetSpecialHandEffectValue", 2.0f);
        return;
    }
    const CWeaponActionGuard hold(this);
    const bool fired = Fired;
    gLua.PlayWithNumber(owner, "ResetSpecialHandEffectValue", secondary && fired && Loading ? 0.0f : 2.0f);
    if (!hold.ActionAlive())
        return;
    NotifyFinishShooting(fired);
    if (hold.ActionAlive())
        Fired = false;
}

void CShootAction::Serialize(int32_t mode)
{
    if (!SerializeCommon(mode))
        return;
    uint8_t record[kShootRecordSize] = {};
    PutLeI32(record + kShootFlagsAt, ShotFlags);
    record[kShootAttackPendingAt] = AttackPending ? 1 : 0;
    PutLe64(record + kShootLoadEndTimeAt, static_cast<uint64_t>(LoadEndTime.GetTicks()));
    record[kShootLoadedAt] = Loaded ? 1 : 0;
    record[kShootLoadingAt] = Loading ? 1 : 0;
    if (SerializeRecord("acCC", record, kShootRecordSize) && mode == ChunkSaver::MODE_READ)
    {
        ShotFlags = GetLeI32(record + kShootFlagsAt);
        AttackPending = record[kShootAttackPendingAt] != 0;
        LoadEndTime.SetTicks(static_cast<int64_t>(GetLe64(record + kShootLoadEndTimeAt)));
        Loaded = record[kShootLoadedAt] != 0;
        Loading = record[kShootLoadingAt] != 0;
    }
    gChunkSaver.SerializeObjectHandle("$obj", SpareObject);
}
