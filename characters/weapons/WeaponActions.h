// The nine weapon actions of a player character, by id: free (0), hide_weapon (1),
// draw_weapon (2), shoot (3), reload (4), throw (5), throwlow (6), hit (7) and megahit (8),
// with the state each keeps between the frames of its sequence.
#pragma once

#include "characters/weapons/WeaponAction.h"
#include "scene/ObjectLink.h"

// Nothing in hand to do: the player's action input chooses the next action.
class CFreeAction : public CWeaponAction
{
public:
    explicit CFreeAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 0, "free") {}

    void Update(int32_t input) override { HandleInput(input); }
};

// Puts the current weapon away.
class CHideWeaponAction : public CWeaponAction
{
public:
    explicit CHideWeaponAction(CBaseCharacterObject* actionOwner)
        : CWeaponAction(actionOwner, 1, "hide_weapon")
    {
    }

    bool Started = false;
};

// Takes out the weapon queued by the owner's deferred weapon change.
class CDrawWeaponAction : public CWeaponAction
{
public:
    explicit CDrawWeaponAction(CBaseCharacterObject* actionOwner)
        : CWeaponAction(actionOwner, 2, "draw_weapon")
    {
    }

    // Forgets the queued weapon.
    void Exit() override { WeaponToDraw.Detach(); }
    void SetWeaponToDraw(CWeaponObject* weapon) override;
    // Null when none is queued or the queued one was deleted.
    CWeaponObject* GetWeaponToDraw() const override;

    bool Started = false;
    // Clears itself when the weapon is deleted.
    CObjectPointer WeaponToDraw;
};

// Fires the current weapon.
class CShootAction : public CWeaponAction
{
public:
    explicit CShootAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 3, "shoot") {}

    // Bit 0 primary fire, bit 1 secondary fire, bit 2 loading, bit 3 autorepeat continuation.
    int32_t ShotFlags = 0;
    // A shot was begun and fires at EventTime.
    bool AttackPending = false;
    CGameTime LoadEndTime = CGameTime::ZERO;
    // The weapon is loaded (or needs no loading).
    bool Loaded = false;
    // A loading time was started.
    bool Loading = false;
    // At least one shot was fired in this sequence.
    bool Fired = false;
    // Saved with the action; never pointed anywhere.
    CObjectPointer SpareObject;
};

// Loads the current weapon with a fresh ammunition module.
class CReloadAction : public CWeaponAction
{
public:
    explicit CReloadAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 4, "reload") {}

    // 0 idle, 1 reloading.
    int32_t Stage = 0;
    bool CanReload = false;
    // Cleared while the movement controller holds the reload back.
    bool ReleaseHold = true;
};

// Throws an object: prepare, hold while the throw key is down, release.
class CThrowAction : public CWeaponAction
{
public:
    explicit CThrowAction(CBaseCharacterObject* actionOwner) : CThrowAction(actionOwner, 5, "throw") {}

    // Animation kinds of the three phases.
    int32_t PrepareAnimation = 54;
    int32_t ReleaseAnimation = 56;
    int32_t HoldAnimation = 55;
    // 1 for the high throw; any other value marks the low throw.
    float ForceFactor = 1.0f;
    // The owner's controller id when the throw started, or the posture (5 walking,
    // 6 sneaking) last seen during the hold.
    int32_t ControllerKind = 5;
    // Clears itself when the object is deleted.
    CObjectPointer ThrownObject;
    // 0 prepare, 1 hold, 2 release, 3 finish.
    int32_t Stage = 0;
    // The start of the hold plus 10 seconds.
    CGameTime HoldDeadline = CGameTime::ZERO;

protected:
    CThrowAction(CBaseCharacterObject* actionOwner, int32_t actionId, const char* actionName)
        : CWeaponAction(actionOwner, actionId, actionName)
    {
    }
};

// The low throw: its own animations and a force that grows with the time the key was held.
class CThrowLowAction : public CThrowAction
{
public:
    explicit CThrowLowAction(CBaseCharacterObject* actionOwner) : CThrowAction(actionOwner, 6, "throwlow") {}
};

// One close-combat blow with the current weapon.
class CHitAction : public CWeaponAction
{
public:
    explicit CHitAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 7, "hit") {}
};

// The ghost-run blow, whose animation the scripts play.
class CGhostRunHitAction : public CWeaponAction
{
public:
    explicit CGhostRunHitAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 8, "megahit")
    {
    }
};
