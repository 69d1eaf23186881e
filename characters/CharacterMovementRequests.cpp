// Movement modes and special-mode requests: the character-side face of the movement
// controllers that scripts and the weapon code use. Every switch goes through the current
// controller, so a character without one (an NPC) switches nothing; the handlers a switch
// raises may delete the character, so nothing of it is touched after one without a check.
#include "characters/BaseCharacterObject.h"

#include "characters/weapons/WeaponAction.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

namespace
{
// A lean's blend time must stay positive: zero or less is stored as this.
constexpr float kSmallestLeanBlend = 0.01f;
// The silent kill's value when a script names the victim alone.
constexpr float kVictimOnlyKillValue = 10.0f;

// The passage counts as a whole: jumping in, crawling and jumping out. PlayerBlock, by contrast,
// singles out the crawl alone.
bool IsTunnelMovementId(int32_t id)
{
    return id == MM_TUNEL_JUMP_IN || id == MM_TUNEL_JUMP_OUT || id == MM_SNEAK_TUNEL;
}
} // namespace

// ---- Look-ups and queries ------------------------------------------------------------------

bool CBaseCharacterObject::TestMovementCtrl(int32_t kind) const
{
    // Without a controller no kind matches, not even 0, although GetActualMovementMode reports 0
    // for such a character.
    return CurrentMovementController != nullptr && CurrentMovementController->id == kind;
}

bool CBaseCharacterObject::TestActionCtrl(int32_t id) const
{
    // The weapon action itself answers whether it counts as this id, where TestMovementCtrl
    // compares ids directly.
    return CurrentWeaponAction != nullptr && CurrentWeaponAction->IsAction(id);
}

int32_t CBaseCharacterObject::GetActualMovementMode() const
{
    return CurrentMovementController != nullptr ? CurrentMovementController->id : 0;
}

bool CBaseCharacterObject::IsSpecialControllerMode() const
{
    // This is not the plain opposite of basic movement: a character without a controller is in
    // neither, and gets false.
    return CurrentMovementController != nullptr && !CurrentMovementController->IsBasicMovement();
}

bool CBaseCharacterObject::PlayerIsInWall() const
{
    return TestMovementCtrl(MM_WALL_WALK);
}

bool CBaseCharacterObject::IsPlayerMoving() const
{
    return TestMovementCtrl(MM_TOPOINT);
}

bool CBaseCharacterObject::IsPlayerBlocked() const
{
    return TestMovementCtrl(MM_BLOCK);
}

bool CBaseCharacterObject::IsPlayerInTunnel() const
{
    return CurrentMovementController != nullptr && IsTunnelMovementId(CurrentMovementController->id);
}

bool CBaseCharacterObject::IsPlayerLeanOut() const
{
    return TestMovementCtrl(MM_LEAN);
}

bool CBaseCharacterObject::isInGhostRunMode() const
{
    return TestMovementCtrl(MM_GHOSTRUN);
}

bool CBaseCharacterObject::isInEnergyAbsorbeMode()
{
    float value = 0.0f;
    // The mode lives in a script number on the object, not in a movement controller. The value
    // read is dropped; only the call's own answer counts.
    return gLua.GetObjectNumber(this, "EnergyAbsorbe", value);
}

bool CBaseCharacterObject::CanTeleportPlayer() const
{
    // A list of exceptions: any kind outside these four passes, and so does a character without a
    // controller, since each test is then false.
    return !TestMovementCtrl(MM_PLACEOBJECT) && !TestMovementCtrl(MM_PLACEOBJECTLOW) &&
           !TestMovementCtrl(MM_SILENTKILL) && !TestMovementCtrl(MM_BLOCK);
}

bool CBaseCharacterObject::CanBeNoticed() const
{
    // The default without a controller is noticeable, while the cover test below defaults to
    // false.
    return CurrentMovementController == nullptr || CurrentMovementController->IsNoticeable();
}

bool CBaseCharacterObject::IsCoverFireMode() const
{
    return CurrentMovementController != nullptr && CurrentMovementController->IsCoverPose();
}

// ---- Switches ------------------------------------------------------------------------------

CMovementController* CBaseCharacterObject::SwitchMovementController(int32_t id, bool force)
{
    if (CurrentMovementController == nullptr)
        return nullptr;
    CObjectPointer self;
    self.Attach(this);
    CurrentMovementController->ChangeMovementController(id, force);
    // The link is checked first, because TestMovementCtrl reads a member of this object. The id is
    // then compared because a handler may already have moved on to another kind. A non-null result
    // therefore means that the requested kind is current; a null one may mean the character is
    // gone, so callers must not touch it.
    if (self.GetTarget() == nullptr || !TestMovementCtrl(id))
        return nullptr;
    return CurrentMovementController;
}

void CBaseCharacterObject::RequestRunMode()
{
    SwitchMovementController(MM_RUN, true);
}

void CBaseCharacterObject::RequestWalkMode()
{
    SwitchMovementController(MM_WALK, true);
}

void CBaseCharacterObject::RequestSneakMode(bool variant)
{
    // The cast passes a null result through, so the variant is set only once sneaking is really
    // current.
    if (auto* sneak = dynamic_cast<CSneakController*>(SwitchMovementController(MM_SNEAK, true)))
        sneak->SetVariant(variant);
}

void CBaseCharacterObject::ChangeMovementMode(int32_t mode, bool force, bool basicOnly)
{
    // A mode that is not basic is replaced by sneaking rather than ignored, and `force` then
    // applies to the replacement.
    if (basicOnly && !CMovementController::IsBasicMovementId(mode))
        mode = MM_SNEAK;
    SwitchMovementController(mode, force);
}

void CBaseCharacterObject::AdvanceMovementMode(int32_t step)
{
    if (CurrentMovementController != nullptr)
        CurrentMovementController->StepSpeedWheel(step);
}

void CBaseCharacterObject::SetMovementModeNoiseMultiplier(int32_t id, float multiplier)
{
    // The controller is looked up by id instead of taken from the current one, so the mode need
    // not be in use.
    if (CMovementController* controller = FindMovementController(id))
        controller->SetNoiseMultiplier(multiplier);
}

void CBaseCharacterObject::PlayerMoveToPoint(const CVector3& point, int32_t mode, int32_t followUp,
                                             const char* callback)
{
    // The callback is a script function name from scripts or game data, called as it is.
    if (auto* mover = dynamic_cast<CMoveToPointController*>(SwitchMovementController(MM_TOPOINT, true)))
    {
        // The controller is entered before it knows its point or callback; both are handed over
        // only if the switch held.
        mover->SetTarget(point, mode, followUp);
        mover->SetArrivalCallback(callback);
    }
}

void CBaseCharacterObject::PlayerBlock(bool flag)
{
    CMovementController* current = CurrentMovementController;
    // A second block is ignored, so the return kind and free look set by the first stay in place.
    if (current == nullptr || current->id == MM_BLOCK)
        return;
    CObjectPointer self;
    self.Attach(this);
    // From a basic kind or the tunnel crawl the block returns there; from any other kind to
    // where that one was entered from, after it has been left.
    int32_t returnId = current->id;
    if (!current->IsBasicMovement() && current->id != MM_SNEAK_TUNEL)
    {
        // Read before OnLeave, whose handlers may delete the character. For a special kind entered
        // from MM_WALK, returnId becomes MM_WALK.
        returnId = current->previousId;
        current->OnLeave();
        if (self.GetTarget() == nullptr)
            return;
    }
    if (TestActionCtrl(AM_ATTACK))
    {
        // The attack is ended while the old movement kind is still current, and its handlers make
        // a second check of the link necessary.
        CurrentWeaponAction->NotifyFinishShooting(true);
        if (self.GetTarget() == nullptr)
            return;
    }
    if (auto* block = dynamic_cast<CPlayerBlockController*>(SwitchMovementController(MM_BLOCK, true)))
    {
        block->Lock(returnId);
        block->SetFreeLook(flag);
    }
}

void CBaseCharacterObject::PlayerUnBlock()
{
    if (auto* block = GetCurrentControllerAs<CPlayerBlockController>(MM_BLOCK))
        block->Unblock();
}

void CBaseCharacterObject::StartGhostRunMode()
{
    // Unlike the run, walk and sneak requests, this switch is not forced.
    SwitchMovementController(MM_GHOSTRUN, false);
}

void CBaseCharacterObject::StopGhostRunMode()
{
    if (TestMovementCtrl(MM_GHOSTRUN))
        CurrentMovementController->ReturnToBasicMovement();
}

void CBaseCharacterObject::StartEnergyAbsorbeMode()
{
    // No controller is switched here: the script handler carries the mode, and the test merely
    // keeps out characters without a controller.
    if (CurrentMovementController != nullptr)
        gLua.Play(this, "OnEnergyAbsorbeBegin");
}

void CBaseCharacterObject::TakeHealthFromCharacter(CBaseCharacterObject* victim)
{
    // Draining starts only from a basic movement kind with the weapon action free, so a request
    // made during an attack or a special kind is dropped.
    if (victim == nullptr || CurrentMovementController == nullptr ||
        !CurrentMovementController->IsBasicMovement() || !TestActionCtrl(AM_FREE))
        return;
    // The switch's handlers may delete the victim.
    CObjectPointer held;
    held.Attach(victim);
    auto* drain = dynamic_cast<CTakeHealthController*>(SwitchMovementController(MM_TAKEHEALTH, false));
    // Only the victim needs a link here: a null `drain` already covers the loss of this character.
    if (drain != nullptr && held.GetTarget() != nullptr)
        drain->SetTarget(victim);
}

void CBaseCharacterObject::StopTakingHealth()
{
    if (auto* drain = GetCurrentControllerAs<CTakeHealthController>(MM_TAKEHEALTH))
        drain->RequestEnd(true);
}

void CBaseCharacterObject::SilentKillNPC(CBaseObject* victim, int32_t mode, float value)
{
    CObjectPointer held;
    // Only a character is linked. For anything else the link stays empty, which later keeps
    // SetVictim from being called.
    if (victim != nullptr && (victim->GetType() & TYPE_BASE_CHARACTER) != 0)
        held.Attach(victim);
    auto* kill = dynamic_cast<CSilentKillController*>(SwitchMovementController(MM_SILENTKILL, false));
    if (kill != nullptr && held.GetTarget() != nullptr)
        kill->SetVictim(held.GetTarget(), mode, value);
}

void CBaseCharacterObject::SilentKillNPC(CBaseObject* victim)
{
    SilentKillNPC(victim, 0, kVictimOnlyKillValue);
}

void CBaseCharacterObject::StopActualMovementController()
{
    // Only wall walking and teleporting are stopped; other kinds carry on. The else also keeps
    // this object from being read again after LeaveWall.
    if (auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK))
        wall->LeaveWall(true);
    else if (auto* teleport = GetCurrentControllerAs<CTeleportController>(MM_TELEPORT))
        teleport->StopTeleport();
}

bool CBaseCharacterObject::OnTeleportPlayer()
{
    if (auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK))
        wall->LeaveWall(true);
    // The answer does not depend on the movement kind; the kinds that rule out a teleport are
    // tested in CanTeleportPlayer.
    return true;
}

void CBaseCharacterObject::ForceEndSelectTeleportPoints()
{
    if (auto* selection = GetCurrentControllerAs<CSelectTargetController>(MM_SELECTARGET))
        selection->EndSelection();
}

void CBaseCharacterObject::SetPipeJumpRequest(bool request)
{
    // The request goes into state shared by all characters, so one without a controller must not
    // overwrite it.
    if (CurrentMovementController != nullptr)
        gMovementPhysicsState.pipeJumpRequest = request ? 1 : 0;
}

void CBaseCharacterObject::SetLeanParams(float a, float b, float c)
{
    // Values sent while not leaning are dropped, not kept for the next lean. For `c`, 0 and -2
    // both become 0.01, while 0.005 is already positive and passes unchanged.
    if (auto* lean = GetCurrentControllerAs<CLeanController>(MM_LEAN))
        lean->SetLeanParams(a, b, c <= 0.0f ? kSmallestLeanBlend : c);
}

void CBaseCharacterObject::FillJumpParameters(float velocity, float gravity, float angle)
{
    // The parameters are taken only during one of the two jump kinds, so they must be sent after
    // the jump has become current.
    if (!TestMovementCtrl(MM_JUMP) && !TestMovementCtrl(MM_JUMP_WALK))
        return;
    if (auto* jump = dynamic_cast<CJumpWalkController*>(CurrentMovementController))
        jump->SetJumpParameters(velocity, gravity, angle);
}

void CBaseCharacterObject::CallOnPlayerAction(const char* actionName)
{
    // No controller is needed here, so an NPC can raise the handler too; a null name raises
    // nothing.
    if (actionName != nullptr)
        gLua.PlayWithString(this, "OnPlayerAction", actionName);
}
