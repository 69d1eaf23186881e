// Run, walk and sneak: one frame rule with each kind's constants (collision mode, noise
// range, jump kind, the order of the jump and roll requests, where the ladder may be asked
// for, the directional animation kinds and the idle kind).
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/NamePool.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "scene/PlayerCameraHost.h"

namespace
{
constexpr int32_t kBasicDirectionKeys =
    MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT | MOVEMENT_INPUT_RIGHT;
// Walking noise: a repeated one that is not louder only tells the character itself.
constexpr int32_t kWalkingNoiseKind = 0;
// The basic kinds loop their animation and keep a channel that already plays the kind.
constexpr uint32_t kBasicAnimationFlags = 3;
// Animation kinds: the first of the eight directional ones per kind, and the idle ones.
constexpr int32_t kRunForwardKind = 9;
constexpr int32_t kWalkForwardKind = 1;
constexpr int32_t kSneakForwardKind = 73;
constexpr int32_t kSneakIdleKind = 72;
constexpr int32_t kThrowIdleKind = 55;
constexpr int32_t kThrowLowStartKind = 57;
constexpr int32_t kThrowLowIdleKind = 58;
constexpr int32_t kThrowLowEndKind = 59;

// What tells run, walk and sneak apart.
struct BasicKindRules
{
    int32_t collisionMode;
    float CBaseCharacterTemplate::*noiseRange;
    int32_t jumpId;
    // Sneak asks for the roll before the jump, the others the jump first.
    bool rollBeforeJump;
    // Sneak asks for the ladder only while standing.
    bool ladderOnGroundOnly;
    // Run reports the player action "run" when the direction changes.
    bool reportsRunAction;
};

constexpr BasicKindRules kRunRules{2, &CBaseCharacterTemplate::Run_noise_range, MM_JUMP, false, false, true};
constexpr BasicKindRules kWalkRules{
    2, &CBaseCharacterTemplate::Walk_noise_range, MM_JUMP_WALK, false, false, false};
constexpr BasicKindRules kSneakRules{
    1, &CBaseCharacterTemplate::Crouch_noise_range, MM_JUMP_WALK, true, true, false};

// The weapon action that lets the character roll; a character without weapon actions has
// nothing in its hands to hold it back.
bool HasFreeHands(const CBaseCharacterObject& character)
{
    return character.CurrentWeaponAction == nullptr || character.TestActionCtrl(AM_FREE);
}

// The shared state's owner stands on the ground.
bool SharedOwnerOnGround()
{
    const CBaseCharacterObject* stateOwner = gMovementPhysicsState.owner;
    return stateOwner != nullptr && stateOwner->IsOnGround();
}

// The frame of a basic kind. Answers whether the character runs the move step next.
bool HandleBasicInput(CMovementController& self, int32_t flags, const BasicKindRules& rules)
{
    CBaseCharacterObject* character = self.owner;
    if (character == nullptr)
        return false;
    gMovementPhysicsState.SetCollisionMode(rules.collisionMode, -1.0f, -1.0f);

    // The noise and the switches below raise script events whose handlers may delete the
    // character, and this controller with it: after each one the frame goes on only while
    // both are there.
    const CControllerWatch watch(self);
    const auto gone = [&] { return !watch.Intact(); };
    // What follows a switch needs only the character.
    CObjectPointer alive;
    alive.Attach(character);

    if ((flags & kBasicDirectionKeys) != 0)
    {
        const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
        const float range = characterTemplate != nullptr ? characterTemplate->*rules.noiseRange : 0.0f;
        character->GenerateNoise(kWalkingNoiseKind, character->GetWorldPosition(),
                                 range * self.noiseMultiplier, false);
        if (gone())
            return false;
    }

    const bool specialCamera = playercamera::IsSpecialCameraMode();
    const bool onGround = SharedOwnerOnGround();
    const auto requestRoll = [&]
    {
        if ((flags & MOVEMENT_INPUT_ROLL) != 0 && !specialCamera && HasFreeHands(*character))
            self.ChangeMovementController(MM_ROLL, false);
    };
    if (onGround && rules.rollBeforeJump)
    {
        requestRoll();
        if (gone())
            return false;
    }
    if (onGround && (flags & MOVEMENT_INPUT_JUMP) != 0 && !specialCamera)
    {
        self.ChangeMovementController(rules.jumpId, false);
        if (alive.GetTarget() != nullptr)
            character->CallOnPlayerAction("Jump");
        return false;
    }
    if (onGround && !rules.rollBeforeJump)
    {
        // After the roll the frame still runs on this controller.
        requestRoll();
        if (gone())
            return false;
    }

    const int32_t ladderKeys = MOVEMENT_INPUT_USE | MOVEMENT_INPUT_FORWARD;
    if ((flags & ladderKeys) == ladderKeys && !specialCamera && (onGround || !rules.ladderOnGroundOnly))
    {
        self.ChangeMovementController(MM_CLIMB, false);
        if (alive.GetTarget() == nullptr)
            return false;
        if (auto* ladder = character->GetCurrentControllerAs<CLadderController>(MM_CLIMB))
            ladder->SetLadderObject(character->Contact.Object.GetTarget());
        return false;
    }

    const int32_t before = self.directionKind;
    self.UpdateDirection(flags);
    if (rules.reportsRunAction && self.directionKind != before && self.directionKind != 0)
    {
        character->CallOnPlayerAction("run");
        if (gone())
            return false;
    }
    self.UpdateAnimation();
    return true;
}

// Plays the kind on the lower body and keeps the idle aiming pose up to date; the length.
float PlayBasicAnimation(CMovementController& self, int32_t kind)
{
    CBaseCharacterObject* character = self.owner;
    self.animationId = kind;
    const float length =
        character->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, kind, kBasicAnimationFlags,
                                     gNoneNameId, -1, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
    // With the free weapon action: the idle aiming pose while the weapon asks for it.
    self.UpdateIdleTargeting();
    return length;
}

float BasicMoveSpeed(const CMovementController& self)
{
    return self.owner != nullptr ? self.owner->LowerBodyAnimSpeed : 0.0f;
}
} // namespace

// ---- Run --------------------------------------------------------------------------------

CRunController::CRunController(CBaseCharacterObject* owner) : CMovementController(owner, MM_RUN, "run")
{
    slowerId = MM_WALK;
    kindMarker = 1;
}

float CRunController::GetMoveSpeed()
{
    return BasicMoveSpeed(*this);
}

bool CRunController::HandleInput(int32_t flags)
{
    return HandleBasicInput(*this, flags, kRunRules);
}

float CRunController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    return PlayBasicAnimation(*this, directionKind != 0 ? kRunForwardKind + directionKind - 1
                                                        : GetIdleAnimationId());
}

// ---- Walk -------------------------------------------------------------------------------

CWalkController::CWalkController(CBaseCharacterObject* owner) : CMovementController(owner, MM_WALK, "walk")
{
    fasterId = MM_RUN;
    slowerId = MM_SNEAK;
    kindMarker = 1;
}

float CWalkController::GetMoveSpeed()
{
    return BasicMoveSpeed(*this);
}

bool CWalkController::HandleInput(int32_t flags)
{
    return HandleBasicInput(*this, flags, kWalkRules);
}

float CWalkController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    return PlayBasicAnimation(*this, directionKind != 0 ? kWalkForwardKind + directionKind - 1
                                                        : GetIdleAnimationId());
}

// ---- Sneak ------------------------------------------------------------------------------

CSneakController::CSneakController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SNEAK, "sneak")
{
    fasterId = MM_WALK;
    kindMarker = 1;
}

float CSneakController::GetMoveSpeed()
{
    return BasicMoveSpeed(*this);
}

bool CSneakController::HandleInput(int32_t flags)
{
    return HandleBasicInput(*this, flags, kSneakRules);
}

float CSneakController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    if (directionKind != 0)
        return PlayBasicAnimation(*this, kSneakForwardKind + directionKind - 1);
    // Standing crouched keeps a throw pose whatever the weapon action says.
    const int32_t upper = owner->ChannelAnimKind[0];
    const int32_t lower = owner->ChannelAnimKind[1];
    int32_t idle = kSneakIdleKind;
    if (upper == kThrowIdleKind || upper == kThrowLowIdleKind)
        idle = upper;
    else if (lower >= kThrowLowStartKind && lower <= kThrowLowEndKind)
        idle = lower;
    return PlayBasicAnimation(*this, idle);
}
