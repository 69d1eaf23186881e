// The weapon actions' own state, and a player character's set of them: made at the game
// start, kept sorted by id and found by bisection.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"

#include <algorithm>

// ---- Hide ------------------------------------------------------------------------------------

void CHideWeaponAction::Start() {}

void CHideWeaponAction::Update(int32_t) {}

void CHideWeaponAction::Serialize(int32_t mode)
{
    CWeaponAction::Serialize(mode);
}

// ---- Draw ------------------------------------------------------------------------------------

void CDrawWeaponAction::Exit()
{
    WeaponToDraw.Detach();
}

void CDrawWeaponAction::Start() {}

void CDrawWeaponAction::Update(int32_t) {}

void CDrawWeaponAction::Serialize(int32_t mode)
{
    CWeaponAction::Serialize(mode);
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
}

void CReloadAction::Start() {}

void CReloadAction::Update(int32_t) {}

void CReloadAction::Serialize(int32_t mode)
{
    CWeaponAction::Serialize(mode);
}

// ---- The set of actions ----------------------------------------------------------------------

void CBaseCharacterObject::CreateWeaponActions()
{
    if (!IsOnPlayerCharactersList)
        return;
    // A second game start without a stop in between makes the set afresh.
    CurrentWeaponAction = nullptr;
    WeaponActions.clear();
    WeaponActions.push_back(std::make_unique<CFreeAction>(this));
    WeaponActions.push_back(std::make_unique<CShootAction>(this));
    WeaponActions.push_back(std::make_unique<CReloadAction>(this));
    WeaponActions.push_back(std::make_unique<CDrawWeaponAction>(this));
    WeaponActions.push_back(std::make_unique<CHideWeaponAction>(this));
    WeaponActions.push_back(std::make_unique<CThrowAction>(this));
    WeaponActions.push_back(std::make_unique<CThrowLowAction>(this));
    WeaponActions.push_back(std::make_unique<CGhostRunHitAction>(this));
    WeaponActions.push_back(std::make_unique<CHitAction>(this));
    std::stable_sort(WeaponActions.begin(), WeaponActions.end(),
                     [](const std::unique_ptr<CWeaponAction>& a, const std::unique_ptr<CWeaponAction>& b)
                     { return a->ActionId < b->ActionId; });
    CurrentWeaponAction = FindWeaponAction(0);
}

CWeaponAction* CBaseCharacterObject::FindWeaponAction(int32_t id) const
{
    const auto at = std::lower_bound(WeaponActions.begin(), WeaponActions.end(), id,
                                     [](const std::unique_ptr<CWeaponAction>& action, int32_t wanted)
                                     { return action->ActionId < wanted; });
    return at != WeaponActions.end() && (*at)->ActionId == id ? at->get() : nullptr;
}
