// CWeaponAction: switching between a character's weapon actions, the reaction to the
// player's action input, the steps every action shares and the common chunks "ac_C" and
// "mmod".
#include "characters/weapons/WeaponAction.h"

#include "characters/BaseCharacterObject.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/FixedChunk.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "scene/PlayerCameraHost.h"
#include "script/LuaSystem.h"

#include <cstdio>

namespace
{
// Places in "ac_C".
constexpr int32_t kInterruptibleAt = 9;
constexpr int32_t kStartTimeAt = 12;
constexpr int32_t kEndTimeAt = 20;
constexpr int32_t kEventTimeAt = 28;
constexpr int32_t kBlocksMovementAt = 37;
// "mmod" names no previous action.
constexpr int32_t kNoAction = -1;
// The flag records of the actions are small.
constexpr int32_t kLargestFlagRecord = 16;

void PutTime(uint8_t* at, const CGameTime& time)
{
    PutLe64(at, static_cast<uint64_t>(time.GetTicks()));
}

CGameTime GetTime(const uint8_t* at)
{
    return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(at)));
}

// The telekinesis, the target selection and the ghost run use the action keys themselves:
// under them the input goes to the controller, and the hands do not change. True when the
// controller took the input.
bool PassToControllerInput(CMovementController& controller, int32_t input)
{
    switch (controller.id)
    {
    case MM_SELECTARGET:
        if (auto* selection = dynamic_cast<CSelectTargetController*>(&controller))
            selection->SelectTargetAction(input);
        return true;
    case MM_TELEPORT:
        // The first key asks the scripts for the object under the targetter; the second
        // key is read by the telekinesis itself each frame.
        if (auto* teleport = dynamic_cast<CTeleportController*>(&controller))
            teleport->RequestTeleportedObject(input);
        return true;
    case MM_GHOSTRUN:
        // The ghost run allows only "megahit" (the action key) and "free".
        if (auto* ghostRun = dynamic_cast<CGhostRunController*>(&controller))
            ghostRun->SelectGhostRunWeaponAction(input);
        return true;
    default:
        return false;
    }
}
} // namespace

// ---- Switching ---------------------------------------------------------------------------------

void CWeaponAction::ChangeAction(int32_t id, bool force)
{
    // Leaving an action may raise script events, and a handler may delete the owner (and
    // with it every action) or rebuild its actions: the owner is held by a self-clearing
    // link and the actions are found again after each step that can run a script.
    CBaseCharacterObject* owner = Owner;
    CObjectPointer alive;
    alive.Attach(owner);
    CWeaponAction* old = owner->CurrentWeaponAction;
    const int32_t oldId = old != nullptr ? old->ActionId : -1;
    // The block controller holds the hands still: every request becomes the free action.
    if (owner->TestMovementCtrl(MM_BLOCK))
    {
        id = AM_FREE;
        force = true;
    }
    if (Interruptible || force)
    {
        CWeaponAction* found = owner->FindWeaponAction(id);
        if (found != nullptr && found != owner->CurrentWeaponAction)
        {
            Exit();
            if (alive.GetTarget() == nullptr)
                return;
            owner->CurrentWeaponAction = owner->FindWeaponAction(id);
        }
    }
    // An action deleted while the change ran is no previous action.
    if (old != nullptr && owner->FindWeaponAction(oldId) != old)
        old = nullptr;
    CWeaponAction* current = owner->CurrentWeaponAction;
    if (current != nullptr)
        current->PreviousAction = old;
    // The shoot action reports the end of its shooting once the request is settled.
    if (old != nullptr)
        old->AfterChange(current);
}

void CWeaponAction::HandleInput(int32_t input)
{
    CBaseCharacterObject* owner = Owner;
    CMovementController* controller = owner->CurrentMovementController;
    if (controller == nullptr)
        return;
    if (!controller->AcceptsWeaponInput() || !playercamera::IsFreeCamera())
    {
        ChangeAction(AM_FREE, true);
        return;
    }
    if (PassToControllerInput(*controller, input))
        return;
    switch (input)
    {
    case ACTION_NONE:
        ChangeAction(AM_FREE, false);
        break;
    case ACTION_ACTION:
    case ACTION_SECONDACTION:
        if (controller->id == MM_BLOCK)
            ChangeAction(AM_FREE, true);
        else
            gLua.PlayWithFlag(owner, "SelectShootMode", input == ACTION_ACTION);
        break;
    case ACTION_RELOAD:
        ChangeAction(AM_RELOAD, false);
        break;
    case ACTION_DRAW_WEAPON:
    {
        CObjectPointer alive;
        alive.Attach(owner);
        ChangeAction(AM_DRAW_WEAPON, false);
        // The upper body lets go of what it plays, also when the draw was not entered; the
        // node's children keep theirs.
        if (alive.GetTarget() != nullptr)
            owner->ReleaseAllAnimations(owner->GetChannelNodeName(1), false);
        break;
    }
    case ACTION_HIDE_WEAPON:
        ChangeAction(AM_HIDE_WEAPON, false);
        break;
    default:
        // Pick-up, block, use and drop are not the weapon actions' business.
        break;
    }
}

void CWeaponAction::NotifyFinishShooting(bool allowed)
{
    CMovementController* controller = Controller();
    if (controller != nullptr && controller->HandlesShootingEnd())
        return;
    if (allowed && !Owner->TestMovementCtrl(MM_WALL_WALK))
        gLua.Play(Owner, "OnFinishShooting");
}

// ---- Steps the actions share -------------------------------------------------------------------

CGameTime CWeaponAction::Now()
{
    return gFrameClock.CurrentFrameTime;
}

CMovementController* CWeaponAction::Controller() const
{
    return Owner->CurrentMovementController;
}

void CWeaponAction::BlockInventory(bool block)
{
    if (CMovementController* controller = Controller())
        controller->BlockInventory(block);
    else
        gLua.Play(Owner, block ? "BlockInventory" : "UnBlockInventory");
}

float CWeaponAction::PlayKind(int32_t mask, int32_t kind, uint32_t flags, int32_t set)
{
    return Owner->PlayAnimationKind(mask, kind, flags, gNoneNameId, set, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
}

void CWeaponAction::ReturnToFree()
{
    // The ending action may always be left, whatever it asked of the switch meanwhile.
    Interruptible = true;
    const CWeaponActionGuard guard(this);
    HandleInput(ACTION_NONE);
    if (guard.StillCurrent())
        Exit();
}

// ---- The common chunks -------------------------------------------------------------------------

bool CWeaponAction::SerializeRecord(const char* tag, uint8_t* record, int32_t size) const
{
    char owner[64];
    std::snprintf(owner, sizeof(owner), "weapon action %s", Name);
    return SerializeFixedChunk(gChunkSaver, tag, record, size, owner);
}

void CWeaponAction::SerializeFlagRecord(int32_t mode, const char* tag, int32_t size, int32_t at,
                                        bool& flag) const
{
    uint8_t record[kLargestFlagRecord] = {};
    if (size > kLargestFlagRecord || at >= size)
        return;
    record[at] = flag ? 1 : 0;
    if (SerializeRecord(tag, record, size) && mode == ChunkSaver::MODE_READ)
        flag = record[at] != 0;
}

void CWeaponAction::Serialize(int32_t mode)
{
    SerializeCommon(mode);
}

bool CWeaponAction::SerializeCommon(int32_t mode)
{
    if (gChunkSaver.GetMode() != mode || (mode != ChunkSaver::MODE_WRITE && mode != ChunkSaver::MODE_READ))
    {
        ConsolePrint(COLOR_RED,
                     "Error - weapon action %s: serialize mode %d does not match the chunk file (%d)\n", Name,
                     mode, gChunkSaver.GetMode());
        return false;
    }
    const bool reading = mode == ChunkSaver::MODE_READ;

    // The reserved bytes are written as zero; reading ignores them.
    uint8_t common[kCommonRecordSize] = {};
    common[kInterruptibleAt] = Interruptible ? 1 : 0;
    PutTime(common + kStartTimeAt, StartTime);
    PutTime(common + kEndTimeAt, EndTime);
    PutTime(common + kEventTimeAt, EventTime);
    common[kBlocksMovementAt] = BlocksMovement ? 1 : 0;
    if (SerializeRecord("ac_C", common, kCommonRecordSize) && reading)
    {
        Interruptible = common[kInterruptibleAt] != 0;
        StartTime = GetTime(common + kStartTimeAt);
        EndTime = GetTime(common + kEndTimeAt);
        EventTime = GetTime(common + kEventTimeAt);
        BlocksMovement = common[kBlocksMovementAt] != 0;
    }

    // The previous action by id: the actions are made afresh at every start, so a pointer
    // cannot be kept.
    uint8_t previous[4];
    PutLeI32(previous, PreviousAction != nullptr ? PreviousAction->ActionId : kNoAction);
    if (SerializeRecord("mmod", previous, 4) && reading)
    {
        const int32_t id = GetLeI32(previous);
        PreviousAction = id == kNoAction ? nullptr : Owner->FindWeaponAction(id);
        if (id != kNoAction && PreviousAction == nullptr)
            ConsolePrint(COLOR_RED,
                         "Error - weapon action %s: previous action %d is not one of the character's; none\n",
                         Name, id);
    }
    return true;
}

// ---- The guard ---------------------------------------------------------------------------------

CBaseObject* CWeaponActionGuard::OwnerObject() const
{
    return m_owner;
}

bool CWeaponActionGuard::ActionAlive() const
{
    return OwnerAlive() && m_owner->FindWeaponAction(m_id) == m_action;
}

bool CWeaponActionGuard::StillCurrent() const
{
    return ActionAlive() && m_owner->CurrentWeaponAction == m_action;
}
