// The player's movement and action input, the special-contact bookkeeping (ladder, wall and
// fence contacts), the scripted entry into special modes and the landing report. Every step
// that can run a script handler (controller switches, the controllers' input, the wall and
// fence entries) is followed by a check that the character still exists.
#include "characters/BaseCharacterObject.h"

#include "characters/weapons/WeaponAction.h"
#include "core/GlobalTimer.h"
#include "mesh/BaseCharacterTemplate.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/DeferredScriptCalls.h"

#include <cmath>

namespace
{

// What the player's forward key asks of a ladder contact: a 90 degree field, 5 units of reach.
constexpr float kLadderInputAngle = 90.0f;
constexpr float kLadderInputReach = 5.0f;
// A scripted ladder entry without the ladder's own numbers.
constexpr float kDefaultLadderMaxAngle = 45.0f;
constexpr float kDefaultLadderMaxLength = 10.0f;
// A landing after a longer drop than this tells the scripts.
constexpr float kHitGroundDrop = 10.0f;
// The character template's defaults, for a character without one.
constexpr float kDefaultStandingTiles = 4.0f;
constexpr float kDefaultWallInDelay = 0.1f;

bool ForwardPressed(int32_t flags)
{
    return (flags & MOVEMENT_INPUT_FORWARD) != 0;
}

bool HasBasicController(const CBaseCharacterObject& character)
{
    return character.CurrentMovementController != nullptr &&
           character.CurrentMovementController->IsBasicMovement();
}

// Points the contact at another surface or object: what was known of the old one (its
// usable flag included) goes.
void RetargetContact(CLadderAndWallContact& contact, const CCollisionBody* surface, CBaseObject* object)
{
    contact.Object.Detach();
    contact.Usable = false;
    contact.Surface = surface;
    contact.Object.Attach(object);
}

// A registered object that differs from the referenced one replaces the record; the same
// object again keeps it, its usable flag included. Either way the contact time is now.
void RegisterContactObject(CLadderAndWallContact& contact, CBaseObject* object)
{
    if (object != contact.Object.GetTarget())
        RetargetContact(contact, nullptr, object);
    contact.Time = gGlobalTimer.GetGameTime();
}

} // namespace

float CBaseCharacterObject::GetStandingHeight() const
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float tiles = characterTemplate != nullptr ? characterTemplate->Y_tiles : kDefaultStandingTiles;
    return tiles * kUnitsPerTile;
}

void CBaseCharacterObject::RaiseHitGround(float height)
{
    gDeferredScriptCalls.CallObjectMethodInt(this, "OnHitGround", height);
}

void CBaseCharacterObject::ControlPlayerMovement(const CVector3& direction, float, float, int32_t flags)
{
    // Only a player character takes the player's input; the two angles are the camera's
    // and play no part here.
    if (!IsOnPlayerCharactersList)
        return;
    HandleMovementInput(direction, flags);
}

void CBaseCharacterObject::ControlPlayerAction(int32_t code)
{
    // The block action takes no other action input while it runs.
    if (TestMovementCtrl(MM_NULL))
        return;
    ActionInput = code;
    if (CurrentWeaponAction != nullptr)
        CurrentWeaponAction->Update(code);
}

void CBaseCharacterObject::HandleMovementInput(const CVector3& direction, int32_t flags)
{
    if (gamerun::IsLoading())
        return;
    CObjectPointer self;
    self.Attach(this);

    if (TestActionCtrl(AM_FREE) && Contact.HasContact() && Contact.Usable)
    {
        const bool forward = ForwardPressed(flags);
        if (Contact.IsLadder())
        {
            if (forward && LadderEntryTest(kLadderInputAngle, kLadderInputReach))
                flags |= kLadderReachableInput;
        }
        else if (Contact.IsWall())
        {
            // The wall-in time must lie strictly in the past: a contact of this very
            // moment waits one more tick.
            if (WallInTime != CGameTime::ZERO && forward && WallInTime < gGlobalTimer.GetGameTime() &&
                HasBasicController(*this) && Contact.HasContact() && Contact.IsWall())
                WallEntry(false);
        }
        else if (Contact.IsFence())
        {
            const bool mayClimb = HasBasicController(*this) ||
                                  (CurrentMovementController != nullptr &&
                                   CMovementController::IsJumpMovementId(CurrentMovementController->id));
            if (forward && mayClimb && Contact.HasContact() && Contact.IsFence())
                FenceEntry(false);
        }
        if (self.GetTarget() == nullptr)
            return;
    }

    CMovementController* controller = CurrentMovementController;
    if (controller == nullptr || CurrentWeaponAction == nullptr || physicsDoll == nullptr ||
        CurrentWeaponAction->BlocksMovement)
        return;
    MovementInputFlags = flags;
    controller->SetDesiredMove(direction);
    const bool moves = controller->HandleInput(flags);
    // The input handler may report a player action whose handler deletes the character
    // or switches its controller.
    if (moves && self.GetTarget() != nullptr && CurrentMovementController == controller)
        controller->Move(direction);
}

void CBaseCharacterObject::WallOperate()
{
    if (HasBasicController(*this) && Contact.HasContact() && Contact.IsWall())
        WallEntry(false);
}

bool CBaseCharacterObject::AcceptsContactSurface(const CCollisionBody* surface) const
{
    // Surfaces kept for the wall controller count only while it runs (or without any
    // controller).
    return surface == nullptr || (surface->flags & BODY_SPECIAL_FOR_CHARACTER) == 0 ||
           CurrentMovementController == nullptr || CurrentMovementController->id == MM_WALL_WALK;
}

void CBaseCharacterObject::SetContactPrimitive(const CCollisionBody* surface)
{
    if (surface != Contact.Surface)
        RetargetContact(Contact, surface, nullptr);
    Contact.Time = gGlobalTimer.GetGameTime();
    CheckSpecialContact();
}

void CBaseCharacterObject::SetContactObject(CBaseObject* object)
{
    RegisterContactObject(Contact, object);
    CheckSpecialContact();
}

void CBaseCharacterObject::CheckSpecialContact()
{
    if (!Contact.HasContact() || Contact.Usable || !TestActionCtrl(AM_FREE))
        return;
    bool usable = false;
    if (Contact.IsWall())
        usable = WallEntry(true);
    else if (Contact.IsLadder())
        usable = LadderEntryTest(kLadderInputAngle, kLadderInputReach);
    else if (Contact.IsFence())
        usable = FenceEntry(true);
    Contact.Usable = usable;
    WallInTime = CGameTime::ZERO;
    if (!usable)
        return;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    float delay = characterTemplate != nullptr ? characterTemplate->WallIn_Delay : kDefaultWallInDelay;
    // A damaged template value must not turn into an undefined tick count.
    if (!std::isfinite(delay))
        delay = 0.0f;
    WallInTime = gGlobalTimer.GetGameTime() + delay;
}

bool CBaseCharacterObject::ForceSpecialMovementMode(int32_t kind, CBaseObject* object)
{
    if (!TestActionCtrl(AM_FREE))
        return false;
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer given;
    given.Attach(object);

    switch (kind)
    {
    case MM_CLIMB:
    {
        if (CurrentMovementController != nullptr && !CurrentMovementController->IsBasicMovement())
            return false;
        RegisterContactObject(Contact, object);
        if (!Contact.IsLadder())
            return false;
        float maxAngle = kDefaultLadderMaxAngle;
        float maxLength = kDefaultLadderMaxLength;
        gLua.GetObjectNumber(object, "LadderMaxAngle", maxAngle);
        gLua.GetObjectNumber(object, "LadderMaxLength", maxLength);
        Contact.Usable = LadderEntryTest(maxAngle, maxLength);
        if (!Contact.Usable || CurrentMovementController == nullptr)
            return false;
        CurrentMovementController->ChangeMovementController(MM_CLIMB, true);
        if (self.GetTarget() == nullptr || !TestMovementCtrl(MM_CLIMB))
            return false;
        if (auto* ladder = dynamic_cast<CLadderController*>(CurrentMovementController))
            ladder->SetLadderObject(given.GetTarget());
        // The scripts take the ladder controller's state, not this answer.
        return false;
    }
    case MM_FENCE:
        return ForcedFenceEntry(object);
    case MM_TELEPORT:
    case MM_SELECTARGET:
    case MM_PIPES:
    {
        if (CurrentMovementController != nullptr && !CurrentMovementController->IsBasicMovement())
            return false;
        if (CurrentMovementController != nullptr)
            CurrentMovementController->ChangeMovementController(kind, true);
        // The teleport request counts as taken even when the switch was refused.
        if (kind == MM_TELEPORT)
            return true;
        if (self.GetTarget() == nullptr || !TestMovementCtrl(kind))
            return false;
        if (kind == MM_PIPES)
        {
            auto* pipes = dynamic_cast<CPipesController*>(CurrentMovementController);
            if (pipes == nullptr)
                return false;
            pipes->SetPipe(given.GetTarget());
        }
        return true;
    }
    default:
        return false;
    }
}

void CBaseCharacterObject::OnLanded()
{
    if (CurrentMovementController != nullptr)
    {
        CurrentMovementController->OnLanded();
        return;
    }
    if ((MotionFlags & kFalling) == 0)
        return;
    // FallStart is kept at the body's centre, half the standing height above the feet.
    const float drop = FallStart.y - (GetStandingHeight() * 0.5f + GetWorldPosition().y);
    if (drop > kHitGroundDrop)
        RaiseHitGround(drop);
}
