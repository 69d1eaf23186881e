// CWeaponAction: the base of a player character's weapon actions (free, hide and draw the
// weapon, shoot, reload, throw, throw low, hit and mega hit). The character owns one of each,
// sorted by id, and one of them is current; the player's action input reaches the current one.
#pragma once

#include "core/GameTime.h"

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

    // Leaves or resets the action; the base makes it interruptible again.
    virtual void Exit() { Interruptible = true; }
    // Begins the action's sequence; nothing in the base.
    virtual void Start() {}
    // The per-frame step with the frame's action input code; nothing in the base.
    virtual void Update(int32_t input) { (void)input; }
    // Writes (mode 0) or reads (mode 1) the action's chunks in the current chunk file: the
    // base writes "ac_C" and "mmod"; actions with more state add theirs after. A chunk of
    // the wrong size is skipped with one log line and the action keeps what it had.
    virtual void Serialize(int32_t mode);
    // Called on the action that was current before a change request once the request is
    // settled, with the action now current (possibly itself): the shoot action reports the
    // end of its shooting there. Nothing in the base.
    virtual void AfterChange(CWeaponAction* current) { (void)current; }

    // Makes the owner's action of that id current when this one may be left (or force).
    // Under the block controller every request becomes the free action, forced.
    void ChangeAction(int32_t id, bool force);
    bool IsAction(int32_t id) const { return ActionId == id; }
    int32_t GetActionId() const { return ActionId; }
    // The common reaction to an action input code (ACTION_*). Only a controller that takes
    // weapon input, under the free camera, lets the input choose; otherwise the owner is
    // forced back to the free action (nothing without a controller).
    void HandleInput(int32_t input);
    // "OnFinishShooting" on the owner when allowed, unless its controller handles the end
    // of shooting itself or is the wall controller.
    void NotifyFinishShooting(bool allowed);
    // The draw action's weapon to draw; nothing for the other actions.
    virtual void SetWeaponToDraw(CWeaponObject* weapon) { (void)weapon; }
    virtual CWeaponObject* GetWeaponToDraw() const { return nullptr; }

    CBaseCharacterObject* Owner = nullptr;
    int32_t ActionId = 0;
    // The action that was current before this one became current (itself when a change
    // request kept it).
    CWeaponAction* PreviousAction = nullptr;
    // While clear, ChangeAction leaves the action only when forced.
    bool Interruptible = true;
    // The sequence's marks; zero time means that the mark is not set.
    CGameTime StartTime = CGameTime::ZERO;
    CGameTime EndTime = CGameTime::ZERO;
    CGameTime EventTime = CGameTime::ZERO;
    // While set on the current action, the player's movement input does not reach the
    // movement controller.
    bool BlocksMovement = false;
    // The action's name, a static string.
    const char* Name = "";
};
