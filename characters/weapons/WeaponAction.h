// CWeaponAction: the base of a player character's weapon actions (free, hide and draw the
// weapon, shoot, reload, throw, throw low, hit and mega hit). The character owns one of each,
// sorted by id, and one of them is current.
#pragma once

#include <cstdint>

class CBaseCharacterObject;
class CWeaponObject;

class CWeaponAction
{
public:
    CWeaponAction(CBaseCharacterObject* actionOwner, int32_t actionId, const char* actionName)
        : Owner(actionOwner), ActionId(actionId), Name(actionName)
    {
    }
    virtual ~CWeaponAction() = default;
    CWeaponAction(const CWeaponAction&) = delete;
    CWeaponAction& operator=(const CWeaponAction&) = delete;

    // Makes the owner's action of that id current when this one may be left (or force).
    void ChangeAction(int32_t id, bool force);
    bool IsAction(int32_t id) const { return ActionId == id; }
    int32_t GetActionId() const { return ActionId; }
    // The common reaction to an action input code (ACTION_*).
    void HandleInput(int32_t input);
    // The draw action's weapon to draw; nothing for the other actions.
    virtual void SetWeaponToDraw(CWeaponObject* weapon) { (void)weapon; }
    virtual CWeaponObject* GetWeaponToDraw() const { return nullptr; }

    CBaseCharacterObject* Owner = nullptr;
    int32_t ActionId = 0;
    CWeaponAction* PreviousAction = nullptr;
    // While clear, ChangeAction leaves the action only when forced.
    bool Interruptible = true;
    // The action's name, a static string.
    const char* Name = "";
};
