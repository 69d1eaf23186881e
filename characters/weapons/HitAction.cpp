// CHitAction and CGhostRunHitAction: one close-combat blow with the current weapon. The
// owner is in close combat while the blow lasts; the weapon strikes at the animation's
// "!ATTACK" moment and the scripts hear of it. The ghost-run blow's animation is the
// scripts' own: they tell its length and strike time through the owner's script numbers.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/Console.h"
#include "mesh/animation/AnimationChannel.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/FrameClock.h"
#include "scene/ObjectsBindings.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
// The hit animations' kind in the character template's mapping table.
constexpr int32_t kHitAnimationKind = 71;
// The blow plays once and lets go of the body by itself at its end.
constexpr uint32_t kHitAnimationFlags = ANIM_AUTO_RELEASE;
// The lower-body kinds under which an upper-body blow takes the legs along: the idle kinds.
constexpr int32_t kIdleKind = 0;
constexpr int32_t kIdleKindAlternate = 72;
// The strike comes at least this long before the animation ends, so that it always falls
// inside the sequence.
constexpr float kStrikeBeforeEnd = 0.01f;
// The targetter's mode in which the player aims by hand.
constexpr int32_t kManualTargeting = 1;
// Under manual targeting only a character nearer than this is struck at before the
// targeted one.
constexpr float kHitTargetDistance = 20.0f;

// Weapon animation sets whose blow takes the whole body: the player cannot walk meanwhile.
bool BlowTakesTheLegs(int32_t animationSet)
{
    return animationSet == 2 || animationSet == 4 || animationSet == 6 || animationSet == 8 ||
           animationSet == 10;
}

// "BlockInventory" or "UnBlockInventory" through the owner's movement controller; nothing
// without one.
void BlockOwnerInventory(CBaseCharacterObject* owner, bool block)
{
    if (CMovementController* controller = owner->CurrentMovementController)
        controller->BlockInventory(block);
}

// A number of the owner's script table; 0 when it is missing. A value that is no finite
// number is a script fault: logged, and 0 is used.
float OwnerScriptNumber(CBaseCharacterObject* owner, const char* member)
{
    float value = 0.0f;
    if (!gLua.GetObjectNumber(owner, member, value))
        return 0.0f;
    if (!std::isfinite(value))
    {
        ConsolePrint(COLOR_RED, "Error - %s: script number %s is not a finite number; 0 used\n", owner->Name,
                     member);
        return 0.0f;
    }
    return value;
}

// The current weapon's blow: under manual targeting from where aimByHand puts it (nothing
// when it finds no aim), under automatic targeting from the barrel along the facing.
// Without a current weapon nothing is struck.
template <typename Aim> void StrikeWithCurrentWeapon(CBaseCharacterObject* owner, Aim aimByHand)
{
    CWeaponObject* weapon = owner->GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    CVector3 start;
    CVector3 direction;
    if (playertargetter::GetTargetterMode() == kManualTargeting)
    {
        if (!aimByHand(start, direction))
            return;
    }
    else
    {
        Matrix barrel;
        owner->GunitoBarrello(barrel);
        start = CVector3(barrel.m[3][0], barrel.m[3][1], barrel.m[3][2]);
        direction = owner->GetGlobalDirVector();
    }
    weapon->PerformAttack(start, direction);
}

void ClearMarks(CWeaponAction& action)
{
    action.StartTime = CGameTime::ZERO;
    action.EndTime = CGameTime::ZERO;
    action.EventTime = CGameTime::ZERO;
}

// A blow takes the inventory and puts its owner into close combat from its start (its end
// mark set) to its end. Whichever way it stops, at its end or left before it, this gives
// both back, and the legs. The marks are cleared first: for a handler that steps or leaves
// the action again the blow is over. "UnBlockInventory" may delete the owner with its
// actions or switch to another action; what is given back after it is given back only to
// what is still there.
void GiveBackBlow(CWeaponAction& action)
{
    CBaseCharacterObject* owner = action.Owner;
    const CWeaponActionGuard hold(&action);
    ClearMarks(action);
    BlockOwnerInventory(owner, false);
    if (!hold.OwnerAlive())
        return;
    owner->SetCloseCombatMode(false);
    if (hold.ActionAlive())
        action.BlocksMovement = false;
}

// The frame step both blows share. Strike runs at the strike time, then strikeEvent is
// raised; at the end the hands are given back. The plain hit also forgets the channels'
// kinds and lets the scripts put the weapon away (fullEnd).
template <typename Strike>
void StepBlow(CWeaponAction& action, Strike strike, const char* strikeEvent, bool fullEnd)
{
    CBaseCharacterObject* owner = action.Owner;
    // The handlers may delete the owner (and its actions with it), make its actions afresh
    // or switch to another action: the blow goes on only while it is the owner's current
    // action.
    const CWeaponActionGuard hold(&action);
    owner->SetCloseCombatMode(true);
    if (action.EndTime == CGameTime::ZERO)
    {
        BlockOwnerInventory(owner, true);
        if (!hold.StillCurrent())
            return;
        action.Start();
        if (!hold.StillCurrent())
            return;
    }
    const CGameTime now = gFrameClock.CurrentFrameTime;
    if (action.EventTime != CGameTime::ZERO && now >= action.EventTime)
    {
        // Cleared first: a handler that steps the action again does not strike twice.
        action.EventTime = CGameTime::ZERO;
        strike();
        if (!hold.StillCurrent())
            return;
        gLua.Play(owner, strikeEvent);
        if (!hold.StillCurrent())
            return;
    }
    if (action.EndTime == CGameTime::ZERO || now < action.EndTime)
        return;
    if (fullEnd)
    {
        for (int32_t channel = 0; channel < 2; ++channel)
        {
            owner->ChannelAnimSlot[channel] = -1;
            owner->ChannelAnimKind[channel] = -1;
            owner->ChannelWords[channel] = 0;
        }
    }
    GiveBackBlow(action);
    if (!hold.StillCurrent())
        return;
    if (fullEnd)
    {
        gLua.Play(owner, "SwitchToNonDevilWeapon");
        if (!hold.StillCurrent())
            return;
    }
    action.HandleInput(ACTION_NONE);
}

// Leaving a blow: one between its start and its end gives back what it took.
void ExitBlow(CWeaponAction& action)
{
    if (action.EndTime != CGameTime::ZERO)
        GiveBackBlow(action);
    else
        ClearMarks(action);
}
} // namespace

// ---- Hit ----------------------------------------------------------------------------------------

void CHitAction::Exit()
{
    CWeaponAction::Exit();
    ExitBlow(*this);
}

void CHitAction::Start()
{
    CBaseCharacterObject* owner = Owner;
    if (CMovementController* controller = owner->CurrentMovementController)
    {
        const CWeaponActionGuard hold(this);
        controller->StopIdleTargeting(true, true);
        if (!hold.StillCurrent())
            return;
    }
    const int32_t animationSet = owner->GetWeaponAnimationSet();
    BlocksMovement = BlowTakesTheLegs(animationSet);
    const int32_t mask =
        BlocksMovement ? CBaseCharacterObject::kLowerBodyMask : CBaseCharacterObject::kUpperBodyMask;
    const int32_t slot = owner->PickAnimation(kHitAnimationKind, animationSet);
    const CGameTime now = gFrameClock.CurrentFrameTime;
    float length = 0.0f;
    float strikeAt = 0.0f;
    if (slot >= 0)
    {
        // Standing still, the legs swing with an upper-body blow.
        const int32_t lowerKind = owner->ChannelAnimKind[1];
        if (mask == CBaseCharacterObject::kUpperBodyMask && !owner->TestMovementCtrl(MM_WALL_WALK) &&
            (lowerKind == kIdleKind || lowerKind == kIdleKindAlternate))
            owner->StartAnimation(slot, owner->GetChannelNodeName(CBaseCharacterObject::kLowerBodyMask), now,
                                  kHitAnimationFlags, 1.0f, -1.0f, -1.0f, 1.0f);
        length =
            owner->StartAnimationBySlot(slot, now, kHitAnimationFlags, 0, mask, 0, 1.0f, 0.0f, -1.0f, -1.0f);
        strikeAt = length < kStrikeBeforeEnd ? 0.0f
                                             : std::clamp(owner->GetEventTimeInSlot(slot, "!ATTACK"), 0.0f,
                                                          length - kStrikeBeforeEnd);
    }
    EndTime = now + length;
    EventTime = now + strikeAt;
}

void CHitAction::Update(int32_t)
{
    StepBlow(
        *this, [this] { DoHit(); }, "OnHitEnemyAction", true);
}

void CHitAction::DoHit()
{
    CBaseCharacterObject* owner = Owner;
    StrikeWithCurrentWeapon(owner,
                            [this, owner](CVector3& start, CVector3& direction)
                            {
                                CBaseCharacterObject* target = FindHitTarget(false, kHitTargetDistance);
                                if (target == nullptr)
                                    return false;
                                owner->GetPositionCopy(start);
                                CVector3 aim;
                                target->GetTargeterPoint(aim, 0, 0);
                                // Along the ground: the blow does not tilt towards a taller or
                                // shorter target.
                                direction = CVector3(aim.x - start.x, 0.0f, aim.z - start.z);
                                direction.normalize();
                                return true;
                            });
}

CBaseCharacterObject* CHitAction::FindHitTarget(bool includeDead, float maxDistance) const
{
    const auto character = [includeDead](CBaseObject* object) -> CBaseCharacterObject*
    {
        auto* found = dynamic_cast<CBaseCharacterObject*>(object);
        return found != nullptr && (includeDead || !found->IsDead()) ? found : nullptr;
    };
    // A near selected character comes first, then the targeted one at any distance, then
    // the selected one however far.
    CBaseCharacterObject* selected = character(playertargetter::GetTargetterSelectedObject());
    if (selected != nullptr && playertargetter::GetTargetterDistanceToTargettedPoint(Owner) < maxDistance)
        return selected;
    if (CBaseCharacterObject* targeted = character(playertargetter::GetTargetterTargettedObject()))
        return targeted;
    return selected;
}

// ---- Ghost-run hit ------------------------------------------------------------------------------

void CGhostRunHitAction::Exit()
{
    CWeaponAction::Exit();
    ExitBlow(*this);
}

void CGhostRunHitAction::Start()
{
    CBaseCharacterObject* owner = Owner;
    const CWeaponActionGuard hold(this);
    // The scripts play the blow and leave its length and strike time in the owner's table.
    gLua.Play(owner, "StartGhostRunHitAction");
    if (!hold.StillCurrent())
        return;
    const float length = OwnerScriptNumber(owner, "LastStartedAnimationTime");
    const float strikeAt = OwnerScriptNumber(owner, "LastStartedAnimationEventTime");
    const CGameTime now = gFrameClock.CurrentFrameTime;
    EndTime = now + length;
    EventTime = now + strikeAt;
}

void CGhostRunHitAction::Update(int32_t)
{
    StepBlow(
        *this, [this] { DoGhostHit(); }, "OnGhostRunAction", false);
}

void CGhostRunHitAction::DoGhostHit()
{
    CBaseCharacterObject* owner = Owner;
    StrikeWithCurrentWeapon(owner,
                            [owner](CVector3& start, CVector3& direction)
                            {
                                // The scripts aim the ghost blow off the cursor by their offsets.
                                const float offsetX = OwnerScriptNumber(owner, "GhostTargetterPositionX");
                                const float offsetY = OwnerScriptNumber(owner, "GhostTargetterPositionY");
                                CVector3 far;
                                if (!playertargetter::GetCursorRay(offsetX, offsetY, start, far))
                                    return false;
                                direction = far - start;
                                direction.normalize();
                                return true;
                            });
}
