// The life drain: "Life_drain_start", then the looping "Life_drain_idle" while the key is
// held, then the exit with "Life_drain_end" (asked by the scripts) or after
// "TakeHealthExitTime" (the key let go), and back to the basic movement. The scripts hear
// every stage with the target; they may delete the owner or the target in any of them.
#include "movement/MovementKinds.h"

#include "characters/PlayerInputHost.h"
#include "files/ChunkSaver.h"
#include "movement/SpecialMovementSupport.h"
#include "script/LuaSystem.h"

namespace takehealthcontroller
{
constexpr const char* kStartAnimation = "Life_drain_start";
constexpr const char* kIdleAnimation = "Life_drain_idle";
constexpr const char* kEndAnimation = "Life_drain_end";
constexpr uint32_t kStartFlags = 0;
constexpr uint32_t kIdleFlags = 0x801;
constexpr uint32_t kEndFlags = 0x100;
constexpr float kDefaultNoGravityMult = 0.8f;
constexpr float kDefaultExitTime = 0.3f;
constexpr float kAimBlend = 0.1f;

// The fallback is written back after a failed read, so whatever the call left in value does not
// count.
float ScriptNumber(CBaseObject* object, const char* name, float fallback)
{
    float value = fallback;
    if (object != nullptr && !gLua.GetObjectNumber(object, name, value))
        value = fallback;
    return value;
}
} // namespace takehealthcontroller

CTakeHealthController::CTakeHealthController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_TAKEHEALTH, "takehealth")
{
    CTakeHealthController::Reset();
}

// Phase 0 with a zero phaseStart is the state in which HandleInput runs the start. A zero
// pickupTime means the pickup event is not armed.
void CTakeHealthController::Reset()
{
    CMovementController::Reset();
    Retarget(target, nullptr);
    phase = 0;
    phaseStart = CGameTime::ZERO;
    pickupTime = CGameTime::ZERO;
    pickupRaised = 0;
    takeHealthReserved = 0;
    exitWithAnimation = 0;
}

// Only records the request; the phase 2 block of HandleInput does the work. A request during phase
// 2 or 3 is ignored, so an exit under way keeps its chosen form.
void CTakeHealthController::RequestEnd(bool withAnimation)
{
    if (phase >= 2)
        return;
    phase = 2;
    phaseStart = CGameTime::ZERO;
    exitWithAnimation = withAnimation ? 1 : 0;
}

void CTakeHealthController::Move(const CVector3& desired)
{
    (void)desired;
    CMovementController::Move(CVector3(0.0f, 0.0f, 0.0f));
}

// The phase selects the animation, so callers must call this before they advance the phase.
float CTakeHealthController::UpdateAnimation()
{
    using namespace takehealthcontroller;
    if (owner == nullptr)
        return 0.0f;
    const char* name = nullptr;
    uint32_t flags = 0;
    switch (phase)
    {
    case 0:
        name = kStartAnimation;
        flags = kStartFlags;
        break;
    case 1:
        name = kIdleAnimation;
        flags = kIdleFlags;
        break;
    case 2:
        name = kEndAnimation;
        flags = kEndFlags;
        break;
    default:
        return 0.0f;
    }
    const int32_t slot = owner->FindAnimationByName(name, false);
    if (slot < 0)
        return 0.0f;
    const CGameTime now = specialmovement::Now();
    // Armed once, from the start animation. An "!START" at 0.5 s gives now + 0.5. If the animation
    // is missing, the function has already returned, pickupTime stays zero and the pickup script
    // is not raised.
    if (phase == 0 && pickupTime == CGameTime::ZERO)
        pickupTime = now + owner->GetEventTimeInSlot(slot, "!START");
    // The animation is started by slot, not by kind; left alone, the two channels would still name
    // the kind that played before.
    owner->ChannelAnimKind[0] = -1;
    owner->ChannelAnimKind[1] = -1;
    return owner->StartAnimationBySlot(slot, now, flags, gNoneNameId, CBaseCharacterObject::kLowerBodyMask, 0,
                                       1.0f, 0.0f, -1.0f, -1.0f);
}

// Phase 0 starts, 1 drains, 2 is an exit asked for and 3 waits for its end. The blocks run in that
// order and one call may pass through several. Letting the key go in phase 1 goes through 2 to 3
// in the same call, then leaves on the first frame after the default 0.3 s.
bool CTakeHealthController::HandleInput(int32_t flags)
{
    using namespace takehealthcontroller;
    using specialmovement::Now;
    CMovementController::HandleInput(flags);
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    gLua.Play(character, "OnTakeHealthUpdate");
    if (!watch.StillCurrent())
        return true;

    // If the key is already up on the first frame, the start block is skipped and the exit follows
    // directly.
    if (!playerinput::IsWeaponKeyDown(WEAPON_KEY_TAKE_HEALTH) && phase < 2)
    {
        phase = 2;
        phaseStart = CGameTime::ZERO;
        exitWithAnimation = 0;
    }

    if (phase == 0 && phaseStart == CGameTime::ZERO)
    {
        if (!specialmovement::DropAimForStart(*this, watch, kAimBlend))
            return true;
        if (CBaseObject* doll = target.GetTarget())
        {
            gLua.PlayWithNumber(doll, "NoGravity",
                                ScriptNumber(character, "NoGravityMult", kDefaultNoGravityMult));
            if (!watch.StillCurrent())
                return true;
            // The "NoGravity" script may have deleted the target, so the link is read again.
            if (CBaseObject* still = target.GetTarget())
            {
                still->EnableLUAPhysicsUpdateCallback(true);
                gLua.PlayWithObject(character, "OnStartTakeHealth", still);
                if (!watch.StillCurrent())
                    return true;
            }
        }
        // Called while phase is still 0, which selects the start animation and arms pickupTime.
        // Despite its name, phaseStart then holds the time this animation ends.
        const float length = UpdateAnimation();
        phaseStart = Now() + length;
        phase = 1;
    }

    if (phase == 1 && Now() > phaseStart)
        UpdateAnimation();

    // Not tied to a phase, so the pickup can still be raised during the exit. It is marked as
    // raised even when the target is gone, and is not tried again.
    if (pickupTime != CGameTime::ZERO && Now() > pickupTime && pickupRaised == 0)
    {
        pickupRaised = 1;
        if (CBaseObject* doll = target.GetTarget())
        {
            gLua.PlayWithObject(character, "OnTakeHealtPickupDoll", doll);
            if (!watch.StillCurrent())
                return true;
        }
    }

    if (phase == 1 && target.GetTarget() != nullptr)
    {
        gLua.PlayWithObject(character, "OnTakeHealthCallback", target.GetTarget());
        if (!watch.StillCurrent())
            return true;
        // The callback above runs on each frame of phase 1, but draining waits until the start
        // animation is over.
        if (Now() > phaseStart && target.GetTarget() != nullptr)
        {
            gLua.PlayWithObject(character, "OnTakeHealthDrainResources", target.GetTarget());
            if (!watch.StillCurrent())
                return true;
        }
    }

    if (phase == 2)
    {
        float exit = ScriptNumber(character, "TakeHealthExitTime", kDefaultExitTime);
        // Must run while phase is 2 to get the end animation. Its length replaces the script's
        // exit time; a missing animation gives 0, so the exit ends as soon as the clock moves on.
        if (exitWithAnimation != 0)
            exit = UpdateAnimation();
        phaseStart = Now() + exit;
        phase = 3;
        gLua.PlayWithString(character, "RequestCamera", "takehealthend");
        if (!watch.StillCurrent())
            return true;
        if (CBaseObject* doll = target.GetTarget())
        {
            gLua.PlayWithObject(character, "OnTakeHealthDropDoll", doll);
            if (!watch.StillCurrent())
                return true;
        }
    }

    if (phase == 3 && Now() > phaseStart)
    {
        character->SetTargettingMode("idle", kAimBlend);
        if (!watch.StillCurrent())
            return true;
        if (CBaseObject* doll = target.GetTarget())
        {
            // The link is emptied before the last script, so the controller has already let go of
            // the target when "OnEndTakeHealth" runs.
            Retarget(target, nullptr);
            gLua.PlayWithObject(character, "OnEndTakeHealth", doll);
            if (!watch.StillCurrent())
                return true;
        }
        ReturnToBasicMovement();
    }
    return true;
}

void CTakeHealthController::Serialize()
{
    CMovementController::Serialize();
    // The id is not kept, so a target that did not come back is not logged; HandleInput simply
    // works with an empty link.
    gChunkSaver.SerializeObjectHandle("$dol", target);
}
