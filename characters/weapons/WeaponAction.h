// CWeaponAction: the base of a player character's weapon actions (free, hide and draw the
// weapon, shoot, reload, throw, throw low, hit and mega hit). The character owns one of each
// and one of them is current.
#pragma once

#include <cstdint>

class CBaseCharacterObject;

class CWeaponAction
{
public:
    CWeaponAction(CBaseCharacterObject* actionOwner, int32_t actionId, const char* actionName)
        : owner(actionOwner), name(actionName), id(actionId)
    {
    }
    virtual ~CWeaponAction() = default;
    CWeaponAction(const CWeaponAction&) = delete;
    CWeaponAction& operator=(const CWeaponAction&) = delete;

    CBaseCharacterObject* owner = nullptr;
    // The action's name, a static string.
    const char* name = "";
    int32_t id = 0;
};
