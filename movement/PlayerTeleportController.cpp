// The player-teleport kind: a switch to it lasts one frame; it also carries the timed script
// sequence of a player teleport (start, teleport, end).
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "movement/MovementRecord.h"
#include "script/LuaSystem.h"

namespace
{
// The waits of the sequence when the character names none.
constexpr float kDefaultTeleportSeconds = 1.0f;
constexpr float kTeleportIdleAimBlend = 0.1f;

// The 29 bytes of "mvM1": the reserved bytes, then the idle-aim flag.
template <typename Io, typename Controller> void VisitTeleportRecord(const Io& io, Controller& c)
{
    // Bytes 0 to 27 go through as they are and the flag takes byte 28, so the layout stays at 29
    // bytes. Moving either one changes the saved format.
    for (int32_t at = 0; at < 28; ++at)
        io.Byte(at, c.reserved[at]);
    io.Byte(28, c.restoreIdleTargeting);
}

float TeleportScriptSeconds(CBaseCharacterObject* owner, const char* member)
{
    // Preset before the lookup, so a lookup that leaves it untouched yields a wait of 1 second.
    float seconds = kDefaultTeleportSeconds;
    gLua.GetObjectNumber(owner, member, seconds);
    return seconds;
}
} // namespace

CPlayerTeleportController::CPlayerTeleportController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_PLAYERTELEPORT, "PlayerTeleport")
{
    CPlayerTeleportController::Reset();
}

void CPlayerTeleportController::Reset()
{
    CMovementController::Reset();
    phase = 0;
    // A reset between TeleportStart and Finish drops the note that idle targeting was on, and
    // Finish then leaves it off.
    restoreIdleTargeting = 0;
}

void CPlayerTeleportController::Move(const CVector3& desired)
{
    (void)desired;
    gMovementPhysicsState.SetVelocity(CVector3(0.0f, 0.0f, 0.0f));
}

bool CPlayerTeleportController::HandleInput(int32_t flags)
{
    (void)flags;
    // The switch back comes on the first call, whatever the input. It may replace this controller,
    // so nothing after it touches members.
    ReturnToBasicMovement();
    return true;
}

void CPlayerTeleportController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>("mvM1", *this,
                               [](const auto& io, auto& controller) { VisitTeleportRecord(io, controller); });
}

// The sequence runs TeleportStart (phase 1), CheckStartDone (2), Teleport (3), CheckTeleportDone
// (4), TeleportEnd (5), Finish. None of these methods tests the phase, so the caller must keep the
// order.
void CPlayerTeleportController::TeleportStart()
{
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    if (IsIdleTargetingOn())
    {
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return;
        // Set only if idle targeting was on at the start, so Finish does not switch it on for a
        // character that was not using it.
        restoreIdleTargeting = 1;
    }
    gLua.Play(character, "TeleportPlayer_TeleportStart");
    if (!watch.Intact())
        return;
    phaseEnd = gGlobalTimer.GetGameTime() + TeleportScriptSeconds(character, "TeleportStartTimeEvent");
    phase = 1;
}

void CPlayerTeleportController::CheckStartDone()
{
    // The comparison is strict. With a start at 10.0 and the default wait, phaseEnd is 11.0: a
    // call at exactly 11.0 leaves phase 1, the next later one gives 2.
    if (gGlobalTimer.GetGameTime() > phaseEnd)
        phase = 2;
}

void CPlayerTeleportController::Teleport()
{
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    // Replaces the start deadline before the script runs. CheckTeleportDone and Finish both
    // measure against this value, as TeleportEnd sets no deadline of its own.
    phaseEnd = gGlobalTimer.GetGameTime() + TeleportScriptSeconds(character, "TeleportEndTimeEvent");
    const CControllerWatch watch(*this);
    gLua.Play(character, "TeleportPlayer_Teleport");
    if (watch.Intact())
        phase = 3;
}

void CPlayerTeleportController::CheckTeleportDone()
{
    if (gGlobalTimer.GetGameTime() > phaseEnd)
        phase = 4;
}

void CPlayerTeleportController::TeleportEnd()
{
    if (owner == nullptr)
        return;
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    gLua.Play(character, "TeleportPlayer_TeleportEnd");
    if (watch.Intact())
        phase = 5;
}

void CPlayerTeleportController::Finish()
{
    // Does nothing until the deadline has passed, so it can be called repeatedly.
    if (owner == nullptr || !(gGlobalTimer.GetGameTime() > phaseEnd))
        return;
    const CControllerWatch watch(*this);
    if (restoreIdleTargeting != 0)
    {
        MarkIdleTargeting(kTeleportIdleAimBlend);
        if (!watch.Intact())
            return;
    }
    ReturnToBasicMovement();
}
