// The nine weapon actions of a player character, by id: free (0), hide_weapon (1),
// draw_weapon (2), shoot (3), reload (4), throw (5), throwlow (6), hit (7) and megahit (8),
// with the state each keeps between the frames of its sequence.
//
// Where the code lives:
//   WeaponAction.cpp   switching, the reaction to action input, the common chunks
//   WeaponActions.cpp  the set of actions; free, reload, draw and hide
//   ShootAction.cpp    shoot
//   ThrowAction.cpp    throw and throw low
//   HitAction.cpp      hit and the ghost-run hit
#pragma once

#include "characters/weapons/WeaponAction.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"

class CBaseObject;
class CVector3;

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

    // Also forgets a holster that was cut short, so the next request starts afresh.
    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    // "ac_C", "mmod", then "acCC" (12 bytes: byte 1 Started).
    void Serialize(int32_t mode) override;

    static constexpr int32_t kRecordSize = 12;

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

    // Forgets the queued weapon. A draw cut short before the weapon changed also gives
    // back what it took: the inventory is unblocked and the held weapon shown again.
    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    // "ac_C", "mmod", then "acCC" (8 bytes: byte 1 Started) and "CuWe" (the weapon's id).
    void Serialize(int32_t mode) override;
    void SetWeaponToDraw(CWeaponObject* weapon) override;
    // Null when none is queued or the queued one was deleted.
    CWeaponObject* GetWeaponToDraw() const override;

    static constexpr int32_t kRecordSize = 8;

    bool Started = false;
    // Clears itself when the weapon is deleted.
    CObjectPointer WeaponToDraw;
};

// Fires the current weapon.
class CShootAction : public CWeaponAction
{
public:
    explicit CShootAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 3, "shoot") {}

    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    void Serialize(int32_t mode) override;
    void AfterChange(CWeaponAction* current) override;
    // Plays the attack animation and sets the marks of the shot; false when the weapon is
    // not ready or the controller has no attack animation.
    bool BeginShot();
    // Whether the fire keys and the loading ask for another shot.
    bool ContinueShooting();
    // Fires along the camera ray through the cursor.
    void FireShot();
    // Where a shot starts and where it points: from the barrel towards the cursor ray's
    // point nearest the eye, carried on by the range; under the first-person camera the
    // cursor ray itself; without a cursor ray, along the owner's facing.
    void AimShot(CVector3& start, CVector3& direction);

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

private:
    // The loading of a weapon with a Load_time while the fire key is held; false when the
    // step must end here (the action was left or the owner is gone).
    bool UpdateLoading(const CGameTime& now);
};

// Loads the current weapon with a fresh ammunition module.
class CReloadAction : public CWeaponAction
{
public:
    explicit CReloadAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 4, "reload") {}

    // Unblocks the inventory and forgets the permission.
    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    // "ac_C", "mmod", then "acCC" (10 bytes: 4-7 Stage, 8 CanReload, 9 ReleaseHold).
    void Serialize(int32_t mode) override;

    static constexpr int32_t kRecordSize = 10;

    // 0 idle, 1 reloading.
    int32_t Stage = 0;
    bool CanReload = false;
    // Cleared while the movement controller holds the reload back.
    bool ReleaseHold = true;

private:
    // Whether the weapon needs another module: not when the loaded one is full or the
    // holder has no other bullets of its kind.
    static bool ReloadNeeded(const CWeaponObject& weapon);
    // Whether the holder carries a module the weapon could load now.
    static bool HasModuleToLoad(CWeaponObject& weapon, bool otherKind);
    // Loads the reload's module: of the kind the weapon last emptied, else a fresh one of
    // the loaded kind in place of the partly used one, else any that fits.
    static void LoadFreshModule(CWeaponObject& weapon);
    // A reload the controller holds back is let go.
    void ReleaseControllerHold();
    // Starts the reload animation of the controller's posture; its length.
    float PlayReloadAnimation();
};

// Throws an object: prepare, hold while the throw key is down, release.
class CThrowAction : public CWeaponAction
{
public:
    explicit CThrowAction(CBaseCharacterObject* actionOwner) : CThrowAction(actionOwner, 5, "throw") {}

    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    void Serialize(int32_t mode) override;
    // The object to throw (before or after the switch to the action).
    void SetThrownObject(CBaseObject* object);
    // The release animation and the marks of the throw.
    void Release();
    // The throw itself: the velocity and the "ThrowExit" handler.
    void ThrowExit();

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
    // What the last throw handed to the thrown object's velocity setters (the setters keep
    // nothing, so this is where the throw can be seen).
    CVector3 ThrowVelocity{0.0f, 0.0f, 0.0f};
    CVector3 ThrowSpin{0.0f, 0.0f, 0.0f};

protected:
    CThrowAction(CBaseCharacterObject* actionOwner, int32_t actionId, const char* actionName)
        : CWeaponAction(actionOwner, actionId, actionName)
    {
    }

    // The three phases, in the order they play.
    enum Phase : int32_t
    {
        kPrepare = 0,
        kHold = 1,
        kRelease = 2,
    };

private:
    // Plays the phase's animation on the owner; its length (0 when nothing played). The
    // channel mask the animation took is returned in mask.
    float PlayPhase(Phase phase, int32_t& mask);
    // The velocity of the throw from the camera or the target selection, before the low
    // throw's flattening.
    CVector3 AimedVelocity(const CBaseObject& thrown) const;
};

// The low throw: its own animations and a force that grows with the time the key was held.
class CThrowLowAction : public CThrowAction
{
public:
    explicit CThrowLowAction(CBaseCharacterObject* actionOwner) : CThrowAction(actionOwner, 6, "throwlow") {}

    // Sets the low kinds and force factor, then steps as the high throw.
    void Update(int32_t input) override;
};

// One close-combat blow with the current weapon.
class CHitAction : public CWeaponAction
{
public:
    explicit CHitAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 7, "hit") {}

    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    // Strikes at the target (manual targeting) or along the facing.
    void DoHit();
    // The character the blow goes to: the selected or targeted object (see HitAction.cpp).
    CBaseCharacterObject* FindHitTarget(bool includeDead, float maxDistance) const;
};

// The ghost-run blow, whose animation the scripts play.
class CGhostRunHitAction : public CWeaponAction
{
public:
    explicit CGhostRunHitAction(CBaseCharacterObject* actionOwner) : CWeaponAction(actionOwner, 8, "megahit")
    {
    }

    void Exit() override;
    void Start() override;
    void Update(int32_t input) override;
    // Strikes along the cursor ray (manual targeting) or along the facing.
    void DoGhostHit();
};
