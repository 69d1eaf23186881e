// The weapon actions' own state, and a player character's set of them: made at the game
// start, kept sorted by id and found by bisection. The free, hide, draw and reload
// sequences live here.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Animation kinds of the character template's mappings.
constexpr int32_t kDrawKind = 49;
constexpr int32_t kHolsterKind = 50;
constexpr int32_t kReloadKind = 62;
constexpr int32_t kCrouchedReloadKind = 63;
// Where a character's upper and lower body play.
constexpr int32_t kUpperBody = CBaseCharacterObject::kUpperBodyMask;
constexpr int32_t kLowerBody = CBaseCharacterObject::kLowerBodyMask;
// Blends reach every kind of object.
constexpr uint32_t kAllTypes = 0xFFFFFFFFu;
// The weapons' blend when the owner's script sets none.
constexpr float kDefaultWeaponBlendTime = 0.1f;
// Places in the "acCC" records.
constexpr int32_t kStartedAt = 1;
constexpr int32_t kStageAt = 4;
constexpr int32_t kCanReloadAt = 8;
constexpr int32_t kReleaseHoldAt = 9;

// The seconds the weapons blend over while one is drawn: the owner's script number
// "WeaponBlendTime", 0.1 when it has none or one that is no time.
float WeaponBlendTime(CBaseCharacterObject* owner)
{
    float seconds = kDefaultWeaponBlendTime;
    if (!gLua.GetObjectNumber(owner, "WeaponBlendTime", seconds))
        return kDefaultWeaponBlendTime;
    if (!std::isfinite(seconds) || seconds < 0.0f)
    {
        ConsolePrint(COLOR_RED, "Error - %s: WeaponBlendTime %f is no time; %.1f used\n", owner->Name,
                     double(seconds), double(kDefaultWeaponBlendTime));
        return kDefaultWeaponBlendTime;
    }
    return seconds;
}

// The owner's current weapon seen again at once (a draw that fades it out ended early).
void ShowHeldWeapon(CBaseCharacterObject* owner)
{
    if (CWeaponObject* held = owner->GetCurrentWeapon())
        held->BlendObject(0.0f, 0.0f, 0, kAllTypes);
}
} // namespace

// ---- Hide ------------------------------------------------------------------------------------

void CHideWeaponAction::Exit()
{
    CWeaponAction::Exit();
    Started = false;
}

void CHideWeaponAction::Start()
{
    StartTime = Now();
    if (Owner->GetCurrentWeapon() == nullptr)
    {
        ReturnToFree();
        return;
    }
    const float length = PlayKind(kUpperBody, kHolsterKind, 0);
    EventTime = Now() + length;
    EndTime = EventTime;
}

void CHideWeaponAction::Update(int32_t)
{
    const CWeaponActionGuard guard(this);
    if (!Started)
    {
        Started = true;
        Start();
        if (!guard.StillCurrent())
            return;
    }
    if (SetAndReached(EventTime))
    {
        // The weapon goes to the backpack when the hand reaches it.
        Owner->SetCurrentWeapon(nullptr, false);
        if (!guard.StillCurrent())
            return;
        EventTime = CGameTime::ZERO;
    }
    if (!IsSet(EventTime) && Reached(EndTime))
    {
        Started = false;
        ReturnToFree();
    }
}

void CHideWeaponAction::Serialize(int32_t mode)
{
    if (!SerializeCommon(mode))
        return;
    SerializeFlagRecord(mode, "acCC", kRecordSize, kStartedAt, Started);
}

// ---- Draw ------------------------------------------------------------------------------------

void CDrawWeaponAction::Exit()
{
    // Cut short between the start and the weapon change: the inventory was blocked and
    // the held weapon is fading out.
    const bool cutShort = Started && IsSet(EventTime);
    CWeaponAction::Exit();
    Started = false;
    WeaponToDraw.Detach();
    if (!cutShort)
        return;
    EventTime = CGameTime::ZERO;
    ShowHeldWeapon(Owner);
    BlockInventory(false);
}

void CDrawWeaponAction::Start()
{
    if (GetWeaponToDraw() == nullptr)
    {
        Started = false;
        ReturnToFree();
        return;
    }
    const CWeaponActionGuard guard(this);
    BlockInventory(true);
    if (CMovementController* controller = guard.StillCurrent() ? Controller() : nullptr)
        controller->StopIdleTargeting(true, true);
    if (!guard.StillCurrent())
        return;
    CWeaponObject* weapon = GetWeaponToDraw();
    if (weapon == nullptr)
    {
        // A handler took the weapon away: the draw ends as if none had been queued.
        BlockInventory(false);
        if (guard.StillCurrent())
        {
            Started = false;
            ReturnToFree();
        }
        return;
    }
    const CWeaponTemplate* weaponTemplate = weapon->GetWeaponTemplate();
    const float length =
        PlayKind(kUpperBody, kDrawKind, 0, weaponTemplate != nullptr ? weaponTemplate->Category : 0);
    // The weapons blend over their own time; a longer blend holds the change back.
    const float blend = WeaponBlendTime(Owner);
    if (CWeaponObject* held = Owner->GetCurrentWeapon())
        held->BlendObject(blend, 1.0f, 0, kAllTypes);
    EventTime = Now() + std::max(length, blend);
    EndTime = EventTime;
    Started = true;
}

void CDrawWeaponAction::Update(int32_t)
{
    // A saved draw may name an object that is no weapon: nothing is drawn then.
    if (WeaponToDraw.GetTarget() != nullptr && GetWeaponToDraw() == nullptr)
    {
        ConsolePrint(COLOR_RED, "Error - %s: the weapon to draw, %s, is no weapon; none drawn\n", Owner->Name,
                     WeaponToDraw.GetTarget()->Name);
        WeaponToDraw.Detach();
    }
    const CWeaponActionGuard guard(this);
    if (!Started)
    {
        Start();
        if (!guard.StillCurrent() || !Started)
            return;
    }
    if (SetAndReached(EventTime))
    {
        if (CWeaponObject* weapon = GetWeaponToDraw())
        {
            Owner->SetCurrentWeapon(weapon, false);
            if (!guard.StillCurrent())
                return;
        }
        else
        {
            // The queued weapon went away meanwhile: the held one stays and is seen again.
            ShowHeldWeapon(Owner);
        }
        Owner->ChannelAnimKind[1] = -1;
        if (CWeaponObject* drawn = GetWeaponToDraw())
        {
            drawn->BlendObject(0.0f, 1.0f, 0, kAllTypes);
            drawn->BlendObject(WeaponBlendTime(Owner), 0.0f, 0, kAllTypes);
        }
        EventTime = CGameTime::ZERO;
        BlockInventory(false);
        if (!guard.StillCurrent())
            return;
    }
    if (!IsSet(EventTime) && Reached(EndTime))
    {
        Started = false;
        ReturnToFree();
    }
}

void CDrawWeaponAction::Serialize(int32_t mode)
{
    if (!SerializeCommon(mode))
        return;
    SerializeFlagRecord(mode, "acCC", kRecordSize, kStartedAt, Started);
    // Read back, the id becomes the weapon once the savegame has made every object; one
    // of another kind is refused when the draw goes on.
    gChunkSaver.SerializeObjectHandle("CuWe", WeaponToDraw);
}

void CDrawWeaponAction::SetWeaponToDraw(CWeaponObject* weapon)
{
    WeaponToDraw.Detach();
    WeaponToDraw.Attach(weapon);
}

CWeaponObject* CDrawWeaponAction::GetWeaponToDraw() const
{
    return dynamic_cast<CWeaponObject*>(WeaponToDraw.GetTarget());
}

// ---- Reload ----------------------------------------------------------------------------------

void CReloadAction::Exit()
{
    CWeaponAction::Exit();
    // A reload cut short starts from the beginning when asked for again.
    Stage = 0;
    CanReload = false;
    ReleaseHold = true;
    BlockInventory(false);
}

bool CReloadAction::ReloadNeeded(const CWeaponObject& weapon)
{
    const CWeaponModuleObject* loaded = weapon.GetCurrentAmmo();
    if (loaded == nullptr)
        return true;
    if (loaded->CurrentBullets >= loaded->GetModuleSize())
        return false;
    return weapon.CountHolderBullets(loaded->GetModuleTemplate()) != loaded->CurrentBullets;
}

bool CReloadAction::HasModuleToLoad(CWeaponObject& weapon, bool otherKind)
{
    if (otherKind)
        return weapon.ReloadAmmo(weapon.GetAmmoString(), nullptr, true, true);
    if (weapon.NextReloadTemplate != nullptr &&
        weapon.ReloadAmmo(nullptr, weapon.NextReloadTemplate, true, false))
        return true;
    return weapon.ReloadAmmo(weapon.GetAmmoString(), nullptr, true, false);
}

void CReloadAction::LoadFreshModule(CWeaponObject& weapon)
{
    const CWeaponModuleTemplate* next = weapon.NextReloadTemplate;
    if (next != nullptr && weapon.ReloadAmmo(nullptr, next, true, false))
    {
        weapon.ReloadAmmo(nullptr, next, false, false);
        return;
    }
    if (CWeaponModuleObject* loaded = weapon.GetCurrentAmmo())
    {
        // A clip is changed whole: the partly used one goes, a full one of its kind comes.
        const CWeaponModuleTemplate* kind = loaded->GetModuleTemplate();
        CObjectPointer alive;
        alive.Attach(&weapon);
        gObjectManager->DeleteObject(loaded);
        if (alive.GetTarget() == nullptr)
            return;
        if (kind != nullptr && weapon.ReloadAmmo(nullptr, kind, false, false))
            return;
    }
    weapon.ReloadAmmo(weapon.GetAmmoString(), nullptr, false, false);
}

void CReloadAction::ReleaseControllerHold()
{
    CMovementController* controller = Controller();
    if (controller != nullptr && controller->IsReloadPending())
        controller->SetReloadPending(false);
}

float CReloadAction::PlayReloadAnimation()
{
    if (Owner->TestMovementCtrl(MM_WALL_WALK))
    {
        // The wall poses have their own reload on the legs' channel; a pose without one
        // plays nothing.
        const auto* wall = dynamic_cast<const CWallWalkController*>(Controller());
        const int32_t kind = wall != nullptr ? wall->GetReloadAnimation() : 0;
        return kind > 0 ? PlayKind(kLowerBody, kind, 0) : 0.0f;
    }
    const bool crouched = Owner->TestMovementCtrl(MM_SNEAK) || Owner->TestMovementCtrl(MM_LEAN);
    return PlayKind(kUpperBody, crouched ? kCrouchedReloadKind : kReloadKind, 0);
}

void CReloadAction::Start()
{
    CWeaponObject* weapon = Owner->GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    CanReload = true;
    ReleaseHold = true;
    if (CMovementController* controller = Controller())
    {
        CanReload = controller->CanReload();
        if (!CanReload)
        {
            // The controller keeps the request until its posture allows it.
            controller->SetReloadPending(true);
            ReleaseHold = false;
        }
    }
    if (CanReload)
    {
        CanReload = HasModuleToLoad(*weapon, Stage == 1);
        if (!CanReload)
            ReleaseControllerHold();
    }
    if (CanReload)
    {
        Interruptible = false;
        const CWeaponActionGuard guard(this);
        BlockInventory(true);
        if (!guard.StillCurrent())
            return;
        const float length = PlayReloadAnimation();
        Stage = 1;
        EndTime = Now() + length;
        // The reload animation has just started on the channel: only the aiming stops.
        if (CMovementController* controller = Controller())
            controller->StopIdleTargeting(false, true);
        return;
    }

    CanReload = false;
    Stage = 0;
    // Nothing to load: a weapon that is shown only with ammunition tells the scripts, unless
    // the controller merely held the reload back.
    const CWeaponTemplate* weaponTemplate = weapon->GetWeaponTemplate();
    const bool outOfAmmo =
        ReleaseHold && weaponTemplate != nullptr && weaponTemplate->Visible_only_when_ammo_available != 0;
    CBaseCharacterObject* owner = Owner;
    const CWeaponActionGuard guard(this);
    ReturnToFree();
    if (outOfAmmo && guard.OwnerAlive())
        gLua.Play(owner, "OnOutOfAmmo");
}

void CReloadAction::Update(int32_t)
{
    CBaseCharacterObject* owner = Owner;
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (weapon == nullptr)
    {
        Stage = 0;
        CanReload = false;
        ReturnToFree();
        return;
    }
    const bool needed = ReloadNeeded(*weapon);
    const CWeaponActionGuard guard(this);
    if (Stage == 0)
    {
        if (!needed || owner->IsDead())
        {
            if (ReleaseHold)
                ReleaseControllerHold();
            CanReload = false;
            ReturnToFree();
            return;
        }
        Start();
        // A reload that did not start has already gone back to the free action.
        if (!guard.StillCurrent() || !CanReload)
            return;
    }
    if (!Reached(EndTime))
        return;

    // The start's handlers may have taken the weapon away.
    weapon = owner->GetCurrentWeapon();
    if (needed && CanReload && weapon != nullptr)
    {
        LoadFreshModule(*weapon);
        if (!guard.StillCurrent())
            return;
        if (ReleaseHold)
            ReleaseControllerHold();
    }
    Stage = 0;
    CanReload = false;
    gLua.Play(owner, "SwitchToNonDevilWeapon");
    if (guard.StillCurrent())
        ReturnToFree();
}

void CReloadAction::Serialize(int32_t mode)
{
    if (!SerializeCommon(mode))
        return;
    uint8_t record[kRecordSize] = {};
    PutLeI32(record + kStageAt, Stage);
    record[kCanReloadAt] = CanReload ? 1 : 0;
    record[kReleaseHoldAt] = ReleaseHold ? 1 : 0;
    if (!SerializeRecord("acCC", record, kRecordSize) || mode != ChunkSaver::MODE_READ)
        return;
    const int32_t stage = GetLeI32(record + kStageAt);
    if (stage < 0 || stage > 1)
    {
        // Not a stage of the reload: it starts again from the beginning.
        ConsolePrint(COLOR_RED, "Error - %s: reload stage %d is not 0 or 1; the reload starts again\n",
                     Owner->Name, stage);
        Stage = 0;
        CanReload = false;
        ReleaseHold = true;
        return;
    }
    Stage = stage;
    CanReload = record[kCanReloadAt] != 0;
    ReleaseHold = record[kReleaseHoldAt] != 0;
}

// ---- The set of actions ----------------------------------------------------------------------

void CBaseCharacterObject::CreateWeaponActions()
{
    if (!IsOnPlayerCharactersList)
        return;
    // A second game start without a stop in between makes the set afresh. The new set is
    // made while the old one still exists, so no new action takes the address of an old
    // one: a change that a handler interrupted by remaking the set tells its old action is
    // gone by comparing addresses.
    std::vector<std::unique_ptr<CWeaponAction>> made;
    made.push_back(std::make_unique<CFreeAction>(this));
    made.push_back(std::make_unique<CShootAction>(this));
    made.push_back(std::make_unique<CReloadAction>(this));
    made.push_back(std::make_unique<CDrawWeaponAction>(this));
    made.push_back(std::make_unique<CHideWeaponAction>(this));
    made.push_back(std::make_unique<CThrowAction>(this));
    made.push_back(std::make_unique<CThrowLowAction>(this));
    made.push_back(std::make_unique<CGhostRunHitAction>(this));
    made.push_back(std::make_unique<CHitAction>(this));
    std::stable_sort(made.begin(), made.end(),
                     [](const std::unique_ptr<CWeaponAction>& a, const std::unique_ptr<CWeaponAction>& b)
                     { return a->ActionId < b->ActionId; });
    WeaponActions.swap(made);
    CurrentWeaponAction = FindWeaponAction(0);
}

CWeaponAction* CBaseCharacterObject::FindWeaponAction(int32_t id) const
{
    const auto at = std::lower_bound(WeaponActions.begin(), WeaponActions.end(), id,
                                     [](const std::unique_ptr<CWeaponAction>& action, int32_t wanted)
                                     { return action->ActionId < wanted; });
    return at != WeaponActions.end() && (*at)->ActionId == id ? at->get() : nullptr;
}
