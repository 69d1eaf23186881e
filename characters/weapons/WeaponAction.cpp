// CWeaponAction: switching between a character's weapon actions and the reaction to the
// player's action input.
#include "characters/weapons/WeaponAction.h"

#include "characters/BaseCharacterObject.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/GameHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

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
    if (old != nullptr)
        old->AfterChange(current);
}

void CWeaponAction::HandleInput(int32_t input)
{
    CBaseCharacterObject* owner = Owner;
    CMovementController* controller = owner->CurrentMovementController;
    if (controller == nullptr)
        return;
    if (!controller->AcceptsWeaponInput() || !gamehost::IsFreeCamera())
    {
        ChangeAction(AM_FREE, true);
        return;
    }
    // The telekinesis, the target selection and the ghost run use the action keys
    // themselves; the hands do not change under them.
    switch (controller->id)
    {
    case MM_SELECTARGET:
        if (auto* selection = dynamic_cast<CSelectTargetController*>(controller))
            selection->SelectTargetAction(input);
        return;
    case MM_TELEPORT:
    case MM_GHOSTRUN:
        return;
    default:
        break;
    }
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
    (void)allowed;
}

void CWeaponAction::Serialize(int32_t mode)
{
    (void)mode;
}
