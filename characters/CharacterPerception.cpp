// NPC perception and the per-frame AI step: the action advance, the scan for the player,
// corpses and noticeable objects with peeking sides, hearing, and the aim falling back.
//
// Every decision is the NPC script's: the engine only reports what the NPC sees and hears.
// The handlers may delete anything, the NPC itself too, so each report is followed by a
// check of the NPC and the scan walks what it gathered through self-clearing links.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "movement/MovementController.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace characterperception
{
// The aim falls back to straight ahead this long after the last aim request.
constexpr double kAimHoldSeconds = 0.1;
// The straight-ahead aim and the yaw limits it is given with.
constexpr float kRestMinYaw = -70.0f;
constexpr float kRestMaxYaw = 70.0f;
// Each scan interval is stretched by up to this share at random, so NPCs do not scan in step.
constexpr float kScanSpread = 0.3f;
// The peek point's height offset when the Globals group is missing (its default).
constexpr float kDefaultArmDownDisplacement = -2.0f;
// The animation kind of idle targeting on the upper body, and how it starts: looped,
// blended and kept in step with the weapon's attack.
constexpr int32_t kIdleTargetingKind = 60;
constexpr uint32_t kIdleTargetingFlags = 0x12881;
// Sides a scan probes a player from: straight, then each side of its lean.
constexpr int8_t kPeekSides = 3;

// The fewest ticks whose seconds (ticks / frequency, as TimeDifference gives them) reach
// kAimHoldSeconds at the given positive, finite counter frequency; the seconds only grow
// with the ticks.
int64_t FirstTickOfAimHold(double frequency)
{
    const auto reaches = [frequency](int64_t ticks) { return double(ticks) / frequency >= kAimHoldSeconds; };
    int64_t ticks = static_cast<int64_t>(std::ceil(kAimHoldSeconds * frequency));
    while (!reaches(ticks))
        ++ticks;
    while (reaches(ticks - 1))
        --ticks;
    return ticks;
}

// Whether the aim was last asked for at least kAimHoldSeconds before `now`, as
// now.TimeDifference(aim) >= kAimHoldSeconds answers it, but compared in ticks against the
// hold time's first tick, worked out again only when the counter frequency changes: the
// step divides nothing.
struct AimHold
{
    double frequency = 0.0;
    int64_t ticks = 0;
};
AimHold gAimHold;

inline bool AimHeldLongEnough(const CGameTime& now, const CGameTime& aim)
{
    if (gCounterFrequency != gAimHold.frequency)
    {
        if (!(gCounterFrequency > 0.0) || !std::isfinite(gCounterFrequency))
            return now.TimeDifference(aim) >= kAimHoldSeconds;
        gAimHold.ticks = FirstTickOfAimHold(gCounterFrequency);
        gAimHold.frequency = gCounterFrequency;
    }
    const int64_t elapsed =
        static_cast<int64_t>(static_cast<uint64_t>(now.GetTicks()) - static_cast<uint64_t>(aim.GetTicks()));
    return elapsed >= gAimHold.ticks;
}

// Script events of the senses are raised only while a script host runs.
bool ScriptsRunning()
{
    return gLua.GetState() != nullptr && gLua.IsRunning();
}

// The character behind an object of the character type, else null.
CBaseCharacterObject* AsCharacter(CBaseObject* object)
{
    if (object == nullptr || (object->GetType() & TYPE_BASE_CHARACTER) == 0)
        return nullptr;
    return AsBaseCharacter(static_cast<CSceneCharacter*>(object));
}
} // namespace characterperception

using namespace characterperception;

void CBaseCharacterObject::UpdateNPC()
{
    // The action's events and the scan's reports run scripts that may delete the NPC or
    // kill it; each step holds the NPC while its scripts run and answers whether it still
    // exists, so an NPC with nothing due joins no link chain. A dead NPC takes no further
    // part in the step.
    if (Dead != 0)
        return;
    if (!UpdateNPCAction() || Dead != 0)
        return;
    // Most frames no scan is due; UpdatePerception asks the same again.
    if (NextVisibilityCheckTime < gFrameClock.CurrentFrameTime && (!UpdatePerception() || Dead != 0))
        return;

    const CGameTime now = gFrameClock.CurrentFrameTime;
    if (AimHeldLongEnough(now, TargettingState.AimTime))
        SetAimMode(2, CVector3(0.0f, 0.0f, 0.0f), kRestMinYaw, kRestMaxYaw);

    // When the legs started a movement animation, the upper body follows the weapon: it
    // holds the idle-targeting pose while the weapon still aims, else lets go of it.
    if ((CharacterFlags & kMovementAnimationStarted) == 0)
        return;
    CharacterFlags &= static_cast<uint8_t>(~kMovementAnimationStarted);
    CWeaponObject* weapon = GetCurrentWeapon();
    const char* node = GetChannelNodeName(kUpperBodyMask);
    if (weapon != nullptr && weapon->IdleTargetingActive())
    {
        const int32_t slot = PickAnimation(kIdleTargetingKind, -1);
        if (slot >= 0)
            StartAnimation(slot, node, now, kIdleTargetingFlags, 1.0f, weapon->GetTimeSinceAttack(), -1.0f,
                           1.0f, 0, 0.0f);
        return;
    }
    StopAnimationByKey(PickAnimation(kIdleTargetingKind, -1), node, -1.0f);
}

bool CBaseCharacterObject::UpdatePerception()
{
    const CGameTime now = gFrameClock.CurrentFrameTime;
    if (!(NextVisibilityCheckTime < now))
        return true;

    const int8_t rememberedSide = PeekSide;
    PeekSide = NextPeekSide;

    const float range = GetActionRange(2);
    // The gathered objects are held by links: a handler may delete any of them.
    CObjectSnapshot gathered;
    {
        std::vector<CBaseObject*> found;
        CollectNearbyObjects(0, range, found);
        gathered.Reserve(found.size());
        for (CBaseObject* object : found)
            gathered.Add(object);
    }

    CObjectPointer self;
    self.Attach(this);
    // The scan judges everything from where the NPC looked when it began.
    const CSightView view = GetSightView();
    bool seen = false;
    for (int32_t i = 0; i < gathered.GetCount(); ++i)
    {
        CBaseObject* object = gathered.Get(static_cast<size_t>(i));
        if (object == nullptr)
            continue;
        CBaseCharacterObject* character = AsCharacter(object);
        if (character != nullptr && character->IsOnPlayerCharactersList)
        {
            if (!character->CanBeNoticed())
                continue;
            bool glass = false;
            float distance = 0.0f;
            CBaseObject* smoke = nullptr;
            if (!IsInSight(view, character, true, GetPeekOffset(character), &glass, &distance, &smoke))
                continue;
            seen = true;
            if (ScriptsRunning())
            {
                gLua.PushObject(character);
                gLua.PushNumber(glass ? 1.0 : 0.0);
                gLua.PushNumber(distance);
                gLua.PushNumber(range > 0.0f ? distance / range : 0.0f);
                int32_t count = 4;
                if (smoke != nullptr)
                {
                    gLua.PushObject(smoke);
                    ++count;
                }
                gLua.CallObjectWithArgs(count, this, "OnPlayerSeen");
            }
        }
        else if (character != nullptr)
        {
            // Living NPCs are no news; a noticeable corpse is.
            if (!character->IsNoticeable() || character->Dead == 0 ||
                !IsInSight(view, character, true, CVector3(0.0f, 0.0f, 0.0f)))
                continue;
            seen = true;
            gLua.PlayWithObject(this, "OnCorpseSeen", character);
        }
        else
        {
            if (!object->IsNoticeable() || !IsInSight(view, object, true, CVector3(0.0f, 0.0f, 0.0f)))
                continue;
            seen = true;
            gLua.PlayWithObject(this, "OnObjectSeen", object);
        }
        if (self.GetTarget() == nullptr)
            return false;
        // A handler that killed the NPC ends what it sees.
        if (Dead != 0)
            break;
    }

    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float interval = characterTemplate != nullptr ? characterTemplate->Visibility_check_interval : 0.0f;
    const float r = static_cast<float>(platform::CrtRand());
    NextVisibilityCheckTime = now + interval * (1.0f + r * kScanSpread / 32767.0f);

    if (seen)
    {
        // The side that succeeded stays for the attack's aim; the next scan looks straight.
        NextPeekSide = 0;
        return true;
    }
    PeekSide = rememberedSide;
    NextPeekSide = static_cast<int8_t>((NextPeekSide + 1) % kPeekSides);
    return true;
}

void CBaseCharacterObject::HearNoise(int32_t kind, const CVector3& point, float radius, float weight,
                                     CBaseObject* source, bool loudest)
{
    if (Dead != 0 || !ScriptsRunning())
        return;
    gLua.PushNumber(kind);
    gLua.PushVectorCopy(point);
    gLua.PushNumber(radius);
    gLua.PushNumber(weight);
    gLua.PushNumber(loudest ? 1.0 : 0.0);
    int32_t count = 5;
    if (source != nullptr)
    {
        gLua.PushObject(source);
        ++count;
    }
    gLua.CallObjectWithArgs(count, this, "OnNoiseHeard");
}

CVector3 CBaseCharacterObject::GetPeekOffset(CBaseObject* target) const
{
    const CBaseCharacterObject* character = AsCharacter(target);
    if (character == nullptr || (PeekSide != 1 && PeekSide != 2))
        return CVector3(0.0f, 0.0f, 0.0f);
    const CMovementController* controller = character->CurrentMovementController;
    const float lean = controller != nullptr ? controller->GetLeanOffset() : 0.0f;
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const float down =
        globals != nullptr ? globals->Visibility_arm_down_displacement : kDefaultArmDownDisplacement;
    return CVector3(PeekSide == 1 ? lean : -lean, down, 0.0f);
}
