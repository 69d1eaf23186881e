// CWeaponAction: the base of a player character's weapon actions (free, hide and draw the
// weapon, shoot, reload, throw, throw low, hit and mega hit). The character owns one of each,
// sorted by id, and one of them is current; the player's action input reaches the current one.
#pragma once

#include "core/GameTime.h"
#include "scene/ObjectLink.h"

#include <cstdint>

class CBaseCharacterObject;
class CMovementController;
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

    // Bytes of the saved common record "ac_C".
    static constexpr int32_t kCommonRecordSize = 38;

protected:
    // The game time the actions' marks are measured in.
    static CGameTime Now();
    // A mark is set when it is not zero time.
    static bool IsSet(const CGameTime& mark) { return mark.GetTicks() != 0; }
    // An unset mark counts as reached, like one that lies in the past.
    static bool Reached(const CGameTime& mark) { return !IsSet(mark) || Now() >= mark; }
    static bool SetAndReached(const CGameTime& mark) { return IsSet(mark) && Now() >= mark; }
    CMovementController* Controller() const;
    // "BlockInventory" (true) or "UnBlockInventory" (false) on the owner, through its
    // movement controller when it has one. May run scripts.
    void BlockInventory(bool block);
    // An animation kind on the owner's channels of the mask, from the start, at speed 1,
    // with the slot's own blend times; set -1 is the current weapon's animation set. The
    // length in seconds, 0 when nothing played.
    float PlayKind(int32_t mask, int32_t kind, uint32_t flags, int32_t set = -1);
    // The end of a sequence: back to the free action through the input reaction. The
    // action's Exit runs once, by the change or, when nothing takes over (no controller),
    // here. May run scripts: the action may be gone afterwards.
    void ReturnToFree();
    // One fixed-size chunk of the action in the chunk file's direction: a chunk of another
    // size is skipped with one logged line and the record keeps its bytes. True when the
    // record was written or read whole.
    bool SerializeRecord(const char* tag, uint8_t* record, int32_t size) const;
    // A record of size bytes that holds one flag byte at a place, the rest written as zero.
    void SerializeFlagRecord(int32_t mode, const char* tag, int32_t size, int32_t at, bool& flag) const;
    // "ac_C" and "mmod" in the direction the mode names (0 write, 1 read); false (logged)
    // when the chunk file is not open in that direction, and the action's own chunks are
    // then left alone too.
    bool SerializeCommon(int32_t mode);

public:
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

// Holds an action's owner across a step that may run scripts and tells afterwards whether
// the action still exists: a handler may delete the owner (and with it every action) or
// make the owner's actions afresh. Nothing of the action is read once it may be gone.
class CWeaponActionGuard
{
public:
    explicit CWeaponActionGuard(const CWeaponAction* action)
        : m_action(action), m_owner(action->Owner), m_id(action->ActionId)
    {
        m_alive.Attach(OwnerObject());
    }
    CWeaponActionGuard(const CWeaponActionGuard&) = delete;
    CWeaponActionGuard& operator=(const CWeaponActionGuard&) = delete;

    bool OwnerAlive() const { return m_alive.GetTarget() != nullptr; }
    // The owner lives and still has this very action.
    bool ActionAlive() const;
    // ActionAlive, and the action is the owner's current one.
    bool StillCurrent() const;

private:
    CBaseObject* OwnerObject() const;

    const CWeaponAction* m_action;
    CBaseCharacterObject* m_owner;
    int32_t m_id;
    CObjectPointer m_alive;
};
