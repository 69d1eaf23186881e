// NPC actions: waiting, animation blockers, attacks with accuracy-dependent spread, drawing,
// reloading, simple and directional movement animations and aligning to spots.
//
// An NPC runs at most one timed action. The scripts decide; this code carries the decision
// out and reports the beginning and end of shooting and the end of an attack. Every report
// may delete the NPC, its target or its weapon: what is used after one is held through a
// self-clearing link and checked first.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/NamePool.h"
#include "files/GlobalFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponTemplate.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/ManagerBindings.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace characternpcactions
{
// The actions an NPC runs.
enum NPCActionKind : int32_t
{
    kActionNone = 0,
    kActionWait = 1,
    kActionAnimationBlocker = 2,
    kActionAttack = 3,
    kActionReload = 4,
    kActionSingleMovement = 5,
    kActionAlign = 6,
    kActionSimpleAnimation = 7,
    kActionDrawWeapon = 8,
};

// AlignFlags bits.
constexpr uint8_t kAlignVertical = 0x01;
constexpr uint8_t kAlignTurn = 0x02;
constexpr uint8_t kAlignEaseOut = 0x04;
// The offsets are relative to a reference object; when it is gone the NPC stays put rather
// than jump to the offsets around the world's origin.
constexpr uint8_t kAlignRelative = 0x08;

// "OnFinishShooting" follows this long after the shooting end time.
constexpr double kFinishShootingDelay = 0.2;
// The shooting end time lies this long after the last shot's attack end.
constexpr float kShootingWindow = 0.1f;
// Line-of-sight tests of the attack range are spaced by the base and a random share more.
constexpr float kAttackLOSBase = 0.1f;
constexpr float kAttackLOSSpread = 0.1f;
// The largest angle between the facing and a target in attack range.
constexpr float kAttackHalfAngle = 60.0f;
// Attack animation kinds: close combat and shooting.
constexpr int32_t kCloseCombatAttackKind = 71;
constexpr int32_t kShootAttackKind = 52;
// Drawing and putting away a weapon.
constexpr int32_t kDrawWeaponKind = 49;
constexpr int32_t kHolsterWeaponKind = 50;
// Reloading standing and flying.
constexpr int32_t kReloadKind = 62;
constexpr int32_t kFlyingReloadKind = 64;
constexpr int32_t kFlyingMode = 7;
// Flag word of a named reload animation.
constexpr uint32_t kNamedReloadFlags = 256;
// Durations and ranges at or below this are treated as none.
constexpr float kTiny = 1e-6f;
// The longest part of a name the directional suffix is joined to.
constexpr size_t kDirectionalNameLimit = 1014;
// Width of one direction sector of the directional animations, in degrees.
constexpr float kSectorDegrees = 22.5f;
// The spread of the accuracy without the Globals group (its defaults).
constexpr float kDefaultMinDispersion = 10.0f;
constexpr float kDefaultMaxDispersion = 2.0f;

CGameTime Now()
{
    return gFrameClock.CurrentFrameTime;
}

// A draw of the run-time generator in -1..1.
float RandomSigned()
{
    return 2.0f * static_cast<float>(platform::CrtRand()) / 32767.0f - 1.0f;
}

// Three independent draws, x first.
CVector3 RandomOffset()
{
    const float x = RandomSigned();
    const float y = RandomSigned();
    const float z = RandomSigned();
    return CVector3(x, y, z);
}

// The vector at unit length; the fallback when it has none.
CVector3 NormalizedOr(const CVector3& v, const CVector3& fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > kTiny))
        return fallback;
    return v * (1.0f / length);
}

// Where an object stands in the world.
CVector3 WorldPositionOf(const CBaseObject& object)
{
    return CVector3(object.renderMatrix.m[3][0], object.renderMatrix.m[3][1], object.renderMatrix.m[3][2]);
}

// A link moved to another target (a link must leave its old chain first).
void Relink(CObjectPointer& link, CBaseObject* target)
{
    link.Detach();
    link.Attach(target);
}

// Whether the NPC may start an action that waits for the weapon: no weapon, or one outside
// its delay after the last attack.
bool WeaponSettled(const CBaseCharacterObject& npc)
{
    const CWeaponObject* weapon = npc.GetCurrentWeapon();
    return weapon == nullptr || !weapon->InAttackDelay();
}

bool IdleOrBlocked(const CBaseCharacterObject& npc)
{
    return npc.NPCAction == kActionNone || npc.NPCAction == kActionAnimationBlocker;
}

bool HasName(const char* name)
{
    return name != nullptr && name[0] != '\0';
}

// A missing name names no animation (a null name would ask for the default one).
const char* NameOrEmpty(const char* name)
{
    return name != nullptr ? name : "";
}

// The animation an action plays: the named one when a name is given (with the flag word),
// else a random one of the kind in the set on the channels of the mask; its slot (-1 when
// unknown; for a kind the one the channel reports) and its length.
struct ActionAnimation
{
    int32_t slot = -1;
    float length = 0.0f;
};

ActionAnimation PlayActionAnimation(CBaseCharacterObject& npc, const char* name, uint32_t namedFlags,
                                    int32_t mask, int32_t kind, int32_t set)
{
    ActionAnimation played;
    if (HasName(name))
    {
        played.slot = npc.FindAnimationByName(name, false);
        played.length = npc.StartAnimationByName(name, namedFlags, 0, nullptr, 1.0f, 0.0f, -1.0f, -1.0f);
    }
    else
    {
        played.length =
            npc.PlayAnimationKind(mask, kind, 0, gNoneNameId, set, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
        played.slot = npc.ChannelAnimSlot[(mask & CBaseCharacterObject::kUpperBodyMask) != 0 ? 0 : 1];
    }
    played.length = std::max(played.length, 0.0f);
    return played;
}

// The barrel of the character's weapon: its point and forward axis ((1, 0, 0) when it has
// none).
struct Barrel
{
    explicit Barrel(CBaseCharacterObject& npc)
    {
        Matrix m = Matrix::IDENTITY;
        npc.GunitoBarrello(m);
        axis = NormalizedOr(CVector3(m.m[2][0], m.m[2][1], m.m[2][2]), CVector3(1.0f, 0.0f, 0.0f));
        point = CVector3(m.m[3][0], m.m[3][1], m.m[3][2]);
    }
    CVector3 point;
    CVector3 axis;
};

// A blind shot: along the barrel, scattered by the weapon's blind tangent.
CVector3 BlindDirection(const Barrel& barrel, const CWeaponObject& weapon)
{
    const CWeaponTemplate* weaponTemplate = weapon.GetWeaponTemplate();
    const float tangent = weaponTemplate != nullptr ? weaponTemplate->Blind_shooting_tangent : 0.0f;
    return NormalizedOr(barrel.axis + RandomOffset() * tangent, barrel.axis);
}

// The point an NPC aims at on a target: its targeter point, or, for the alternate aim, its
// line-of-sight end moved by the peek offset of the NPC's current side (in the target's own
// left, up and forward directions).
CVector3 AimPoint(CBaseCharacterObject& npc, CBaseObject& target, bool alternate)
{
    CVector3 point;
    if (!alternate)
    {
        target.GetTargeterPoint(point, 0, 0);
        return point;
    }
    target.GetLOSEnd(point);
    const CVector3 offset = npc.GetPeekOffset(&target);
    return point + target.GetGlobalLeftVector() * offset.x + CVector3(0.0f, offset.y, 0.0f) +
           target.GetGlobalDirVector() * offset.z;
}

// The attack range of a point; `blocked` tells whether a line of sight was tested and hit
// something.
bool PointInAttackRange(CBaseCharacterObject& npc, const CVector3& point, bool rangeOnly, CBaseObject* target,
                        bool& blocked)
{
    blocked = false;
    CWeaponObject* weapon = npc.GetCurrentWeapon();
    if (weapon == nullptr || point.distance(npc.GetWorldPosition()) > weapon->GetRange())
        return false;
    if (std::fabs(npc.GetRelativeAngle(point)) > kAttackHalfAngle)
        return false;
    if (rangeOnly)
        return true;

    const CGameTime now = Now();
    if (!(npc.NextAttackLOSTime < now))
        return false;
    const float r = static_cast<float>(platform::CrtRand());
    npc.NextAttackLOSTime = now + (kAttackLOSBase + r * kAttackLOSSpread / 32767.0f);

    // The line starts where the barrel's line passes closest to the eye.
    const CVector3 barrelPoint = npc.GetGunBarrelPosition();
    const CVector3 barrelDirection = npc.GetGunBarrelDirection();
    CVector3 eye;
    npc.GetLOSStart(eye);
    const CVector3 from = barrelPoint + barrelDirection * (eye - barrelPoint).dot(barrelDirection);
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, point, 0, &npc, target);
    blocked = result.Type != 0;
    return !blocked;
}

// When the shooting end time is set and more than 0.2 s past: it is cleared and
// "OnFinishShooting" raised. False when the handler deleted the NPC.
bool FinishShootingWhenDue(CBaseCharacterObject& npc)
{
    if (npc.ShootingEndTime == CGameTime::ZERO ||
        !(Now().TimeDifference(npc.ShootingEndTime) > kFinishShootingDelay))
        return true;
    npc.ShootingEndTime = CGameTime::ZERO;
    CObjectPointer self;
    self.Attach(&npc);
    gLua.Play(&npc, "OnFinishShooting");
    return self.GetTarget() != nullptr;
}

// After a shot: the shooting window runs to `end`; "OnBeginShooting" when it opens.
void MarkShooting(CBaseCharacterObject& npc, const CGameTime& end)
{
    const bool opening = npc.ShootingEndTime == CGameTime::ZERO;
    npc.ShootingEndTime = end;
    if (opening)
        gLua.Play(&npc, "OnBeginShooting");
}

// A script's number handed on as the animation layer's integer word (0 when it is none).
int32_t AnimationWord(float value)
{
    if (!std::isfinite(value) || value >= 2147483647.0f || value <= -2147483648.0f)
        return 0;
    return static_cast<int32_t>(value);
}
} // namespace characternpcactions

using namespace characternpcactions;

// ---- The action itself -------------------------------------------------------------------

void CBaseCharacterObject::SetNPCAction(int32_t action, float duration)
{
    if (!FinishShootingWhenDue(*this))
        return;
    const CGameTime now = Now();
    NPCActionDuration = duration;
    NPCAction = action;
    NPCActionStart = now;
    NPCActionEnd = now + duration;
    NPCActionEventTime = CGameTime::MAX_TIME;
    NPCActionObject.Detach();
    CharacterFlags &= static_cast<uint8_t>(~kHoldStillFlag);
}

bool CBaseCharacterObject::UpdateNPCAction()
{
    // An NPC with nothing due (most of them, most frames) runs no script before the
    // shooting check, so it goes there directly and holds no link at all.
    const CGameTime now = Now();
    const bool eventDue = NPCActionEventTime != CGameTime::MAX_TIME && NPCActionEventTime <= now;
    const bool endDue = NPCActionEnd != CGameTime::MAX_TIME && NPCActionEnd <= now;
    if (!eventDue && !endDue && NPCAction != kActionAlign)
        return FinishShootingWhenDue(*this);
    // Attached just before something that can run a script.
    CObjectPointer self;

    // The animation's event. It is spent before anything runs, so a handler that starts a
    // new action keeps that action's own event.
    if (eventDue)
    {
        NPCActionEventTime = CGameTime::MAX_TIME;
        self.Attach(this);
        if (NPCAction == kActionAttack)
        {
            FireAtTarget();
        }
        else if (NPCAction == kActionDrawWeapon)
        {
            auto* weapon = dynamic_cast<CWeaponObject*>(NPCActionObject.GetTarget());
            NPCActionObject.Detach();
            SetCurrentWeapon(weapon, false);
        }
        if (self.GetTarget() == nullptr)
            return false;
    }

    if (NPCAction == kActionAlign)
    {
        if (self.GetTarget() == nullptr)
            self.Attach(this);
        UpdateAlign();
        if (self.GetTarget() == nullptr)
            return false;
    }

    if (NPCActionEnd != CGameTime::MAX_TIME && NPCActionEnd <= Now())
    {
        const int32_t ended = NPCAction;
        NPCActionEnd = CGameTime::MAX_TIME;
        NPCAction = kActionNone;
        NPCActionObject.Detach();
        CharacterFlags &= static_cast<uint8_t>(~kHoldStillFlag);
        if (ended == kActionAttack)
        {
            if (self.GetTarget() == nullptr)
                self.Attach(this);
            gLua.Play(this, "OnAttackPerformed");
            if (self.GetTarget() == nullptr)
                return false;
        }
    }

    return FinishShootingWhenDue(*this);
}

void CBaseCharacterObject::BreakNPCAction()
{
    NPCAction = kActionNone;
    CharacterFlags &= static_cast<uint8_t>(~kHoldStillFlag);
    AnimationBlockerEnd = Now();
}

void CBaseCharacterObject::NPCWait(float seconds)
{
    SetNPCAction(kActionWait, seconds);
}

void CBaseCharacterObject::StartAnimationBlocker(float seconds)
{
    if (IdleOrBlocked(*this))
        SetNPCAction(kActionAnimationBlocker, seconds);
}

bool CBaseCharacterObject::ReadyToAttack() const
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    return NPCAction == kActionNone && weapon != nullptr && weapon->ReadyToShoot();
}

bool CBaseCharacterObject::ReadyForNewAction() const
{
    return IdleOrBlocked(*this) && WeaponSettled(*this);
}

void CBaseCharacterObject::NPCDie()
{
    if (ShootingEndTime == CGameTime::ZERO)
        return;
    ShootingEndTime = CGameTime::ZERO;
    gLua.Play(this, "OnFinishShooting");
}

// ---- Aiming and the scripts' questions ------------------------------------------------------

void CBaseCharacterObject::AimAtPoint(const CVector3& point, bool, float minYaw, float maxYaw)
{
    CVector3 from;
    GetTargeterPoint(from, 0, 0);
    if ((point - from).dot(GetGlobalDirVector()) > 0.0f)
        SetAimMode(1, point, minYaw, maxYaw);
}

void CBaseCharacterObject::AimAtObject(CBaseObject* object, bool flag, float minYaw, float maxYaw)
{
    if (object == nullptr)
        return;
    CVector3 point;
    object->GetTargeterPoint(point, 0, 0);
    AimAtPoint(point, flag, minYaw, maxYaw);
}

void CBaseCharacterObject::MarkIdleTargeting()
{
    if (CWeaponObject* weapon = GetCurrentWeapon())
        weapon->MarkIdleTargeting();
}

int32_t CBaseCharacterObject::NumOfBulletsToReload() const
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    const CWeaponModuleObject* module = weapon != nullptr ? weapon->GetCurrentAmmo() : nullptr;
    if (module == nullptr)
        return 0;
    // The bullets missing from a full module (a module not yet filled counts as empty).
    return std::max(module->GetModuleSize() - std::max(module->CurrentBullets, 0), 0);
}

float CBaseCharacterObject::WeaponRangeUsage(const CVector3& point) const
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    const float range = weapon != nullptr ? weapon->GetRange() : 0.0f;
    // No reach at all is as far as no weapon: nothing is in its range.
    if (!(range > kTiny))
        return FLT_MAX;
    return point.distance(GetWorldPosition()) / range;
}

float CBaseCharacterObject::WeaponRangeUsage(CBaseObject* object) const
{
    if (object == nullptr)
        return FLT_MAX;
    CVector3 point;
    object->GetTargeterPoint(point, 0, 0);
    return WeaponRangeUsage(point);
}

bool CBaseCharacterObject::InAttackRange(const CVector3& point, bool rangeOnly, CBaseObject* target)
{
    bool blocked = false;
    return PointInAttackRange(*this, point, rangeOnly, target, blocked);
}

bool CBaseCharacterObject::InAttackRange(CBaseObject* target, bool rangeOnly)
{
    if (target == nullptr)
        return false;
    const CVector3 point = AimPoint(*this, *target, UseAlternateAimPoint != 0);
    bool blocked = false;
    const bool inRange = PointInAttackRange(*this, point, rangeOnly, target, blocked);
    // A blocked line tries the other aim point next time.
    if (!inRange && blocked)
        UseAlternateAimPoint = UseAlternateAimPoint != 0 ? 0 : 1;
    return inRange;
}

// ---- Attacks ---------------------------------------------------------------------------------

bool CBaseCharacterObject::PerformAttack(CBaseObject* target, const char* animationName, bool flag)
{
    CWeaponObject* weapon = GetCurrentWeapon();
    if (NPCAction != kActionNone || weapon == nullptr || !weapon->ReadyToShoot())
        return false;
    const CGameTime now = Now();
    NextAttackLOSTime = now;

    const int32_t kind = IsCloseCombatMode() ? kCloseCombatAttackKind : kShootAttackKind;
    const ActionAnimation played =
        PlayActionAnimation(*this, animationName, 0, flag ? kLowerBodyMask : kUpperBodyMask, kind, -1);
    const int32_t slot = played.slot;
    float length = played.length;
    AttackEndTime = now + length;
    // The last bullet of a module: the action also waits out the delay before the reload.
    if (!IsCloseCombatMode())
    {
        const CWeaponModuleObject* module = weapon->GetCurrentAmmo();
        const CWeaponTemplate* weaponTemplate = weapon->GetWeaponTemplate();
        if (module != nullptr && module->CurrentBullets == 1 && weaponTemplate != nullptr)
            length += weaponTemplate->Delay_after_attack;
    }

    CObjectPointer self;
    self.Attach(this);
    CObjectPointer targetLink;
    targetLink.Attach(target);
    SetNPCAction(kActionAttack, length);
    if (self.GetTarget() == nullptr)
        return false;
    Relink(NPCActionObject, targetLink.GetTarget());
    if (flag)
        CharacterFlags |= kHoldStillFlag;
    if (slot >= 0)
        NPCActionEventTime = now + GetEventTimeInSlot(slot, "!ATTACK");
    return true;
}

void CBaseCharacterObject::FireAtTarget()
{
    CWeaponObject* weapon = GetCurrentWeapon();
    if (weapon == nullptr)
        return;
    const Barrel barrel(*this);
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer weaponLink;
    weaponLink.Attach(weapon);
    bool weaponCloseCombat = weapon->GetCloseCombatModeFlag();

    CVector3 direction = barrel.axis;
    if (CBaseObject* target = NPCActionObject.GetTarget())
    {
        if (IsCloseCombatMode())
        {
            // A blow at the target, then a blind one along the barrel.
            CVector3 from;
            GetLOSStart(from);
            CVector3 at;
            target->GetTargeterPoint(at, 0, 0);
            weapon->PerformAttack(from, NormalizedOr(at - from, barrel.axis));
            if (self.GetTarget() == nullptr || weaponLink.GetTarget() == nullptr)
                return;
            weaponCloseCombat = weapon->GetCloseCombatModeFlag();
            direction = BlindDirection(barrel, *weapon);
        }
        else
        {
            const CVector3 aim = AimPoint(*this, *target, UseAlternateAimPoint != 0);
            UseAlternateAimPoint = 0;
            const float accuracy = 0.01f * weapon->GetCurrentAccuracy(aim.distance(barrel.point));
            const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
            const float least = globals != nullptr ? globals->Min_accuracy_dispersion : kDefaultMinDispersion;
            const float most = globals != nullptr ? globals->Max_accuracy_dispersion : kDefaultMaxDispersion;
            const float spread = (1.0f - accuracy) * least + accuracy * most;
            direction = NormalizedOr(aim + RandomOffset() * spread - barrel.point, barrel.axis);
            if (!(direction.dot(barrel.axis) > weapon->GetMinValidBarrelDot()))
                direction = BlindDirection(barrel, *weapon);
        }
    }

    weapon->PerformAttack(barrel.point, direction);
    if (self.GetTarget() == nullptr)
        return;
    if (CWeaponObject* still = static_cast<CWeaponObject*>(weaponLink.GetTarget()))
        weaponCloseCombat = still->GetCloseCombatModeFlag();
    if (!weaponCloseCombat)
        MarkShooting(*this, AttackEndTime + kShootingWindow);
}

void CBaseCharacterObject::NPCInstantBlindAttack()
{
    CWeaponObject* weapon = GetCurrentWeapon();
    if (weapon == nullptr || !weapon->HasAmmo(true))
        return;
    const Barrel barrel(*this);
    CObjectPointer self;
    self.Attach(this);
    weapon->PerformAttack(barrel.point, BlindDirection(barrel, *weapon));
    if (self.GetTarget() != nullptr)
        MarkShooting(*this, Now() + kShootingWindow);
}

// ---- Drawing and reloading ------------------------------------------------------------------

bool CBaseCharacterObject::NPCDrawWeapon(CWeaponObject* weapon, const char* animation)
{
    if (!IdleOrBlocked(*this) || !WeaponSettled(*this))
        return false;
    const CGameTime now = Now();
    // Drawing plays in the set of the weapon drawn; putting away in the current one's.
    const ActionAnimation played =
        weapon != nullptr ? PlayActionAnimation(*this, animation, 0, kUpperBodyMask, kDrawWeaponKind,
                                                weapon->GetWeaponCategory())
                          : PlayActionAnimation(*this, animation, 0, kUpperBodyMask, kHolsterWeaponKind, -1);

    CObjectPointer self;
    self.Attach(this);
    CObjectPointer drawn;
    drawn.Attach(weapon);
    SetNPCAction(kActionDrawWeapon, played.length);
    if (self.GetTarget() == nullptr)
        return false;
    Relink(NPCActionObject, drawn.GetTarget());
    NPCActionEventTime = now + GetEventTimeInSlot(played.slot, "!WEAPON");
    return true;
}

bool CBaseCharacterObject::NPCReload(const char* animationName, bool)
{
    CWeaponObject* weapon = GetCurrentWeapon();
    if (NPCAction != kActionNone || weapon == nullptr)
        return false;
    // The kind that ran empty first, then any kind the weapon takes.
    const CWeaponModuleTemplate* emptied = weapon->NextReloadTemplate;
    const std::string letters(weapon->AmmoLetters());
    const bool loaded = (emptied != nullptr && weapon->ReloadAmmo(nullptr, emptied, false, false)) ||
                        weapon->ReloadAmmo(letters.c_str(), nullptr, false, false);
    if (!loaded)
        return false;

    const int32_t kind = MovementMode == kFlyingMode ? kFlyingReloadKind : kReloadKind;
    const ActionAnimation played =
        PlayActionAnimation(*this, animationName, kNamedReloadFlags, kUpperBodyMask, kind, -1);
    SetNPCAction(kActionReload, played.length);
    return true;
}

// ---- Animations -------------------------------------------------------------------------------

bool CBaseCharacterObject::NPCSimpleAnimation(const char* animationName, float a, float blend, float duration)
{
    if (!IdleOrBlocked(*this) || !WeaponSettled(*this))
        return false;
    float remaining = 0.0f;
    if (blend > 0.0f)
    {
        const float length = StartAnimationByName(NameOrEmpty(animationName), 0, AnimationWord(a), nullptr,
                                                  1.0f, 0.0f, blend, -1.0f);
        remaining = std::max(0.0f, length - blend);
    }
    else
    {
        remaining = std::max(0.0f, StartAnimationByName(NameOrEmpty(animationName), 0, AnimationWord(a),
                                                        nullptr, 1.0f, 0.0f, 0.0f, -1.0f));
    }
    SetNPCAction(kActionSimpleAnimation, duration > 0.0f ? duration : remaining);
    return true;
}

float CBaseCharacterObject::StartSingleMovementAnimation(const char* animationName)
{
    if (NPCAction != kActionNone)
        return 0.0f;
    const float length =
        StartAnimationByName(NameOrEmpty(animationName), 0, 0, nullptr, 1.0f, 0.0f, -1.0f, -1.0f);
    if (length > 0.0f)
    {
        CObjectPointer self;
        self.Attach(this);
        SetNPCAction(kActionSingleMovement, length);
        if (self.GetTarget() == nullptr)
            return length;
        const CGameTime end = Now() + length;
        if (end > AnimationBlockerEnd)
            AnimationBlockerEnd = end;
    }
    return length;
}

float CBaseCharacterObject::StartDirectionalSingleMovementAnimation(const char* animationName,
                                                                    const CVector3& point)
{
    // The sector of the point around the facing, counted away from straight ahead.
    const float g = std::trunc(-GetRelativeAngle(point) / kSectorDegrees);
    const int32_t sector = std::isfinite(g) ? static_cast<int32_t>(g) : 0;
    const char* suffix = "B";
    switch (sector)
    {
    case 0:
        suffix = "F";
        break;
    case 1:
    case 2:
        suffix = "FR";
        break;
    case 3:
    case 4:
        suffix = "R";
        break;
    case 5:
    case 6:
        suffix = "BR";
        break;
    case -1:
    case -2:
        suffix = "FL";
        break;
    case -3:
    case -4:
        suffix = "L";
        break;
    case -5:
    case -6:
        suffix = "BL";
        break;
    default:
        break;
    }
    std::string base = animationName != nullptr ? animationName : "";
    if (base.size() > kDirectionalNameLimit)
        base.resize(kDirectionalNameLimit);
    std::string name = base + "-" + suffix;
    if (!(GetAnimationTime(name.c_str()) > 0.0f))
        name = base + "_" + suffix;
    return StartSingleMovementAnimation(name.c_str());
}

// ---- Aligning to a spot -----------------------------------------------------------------------

bool CBaseCharacterObject::NPCSimpleAlign(const CVector3& point, float targetYaw, float duration,
                                          bool vertical, bool turn, bool easeOut, CBaseObject* reference)
{
    if (!IdleOrBlocked(*this) || !WeaponSettled(*this))
        return false;
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer referenceLink;
    referenceLink.Attach(reference);
    SetNPCAction(kActionAlign, duration);
    if (self.GetTarget() == nullptr)
        return false;
    reference = referenceLink.GetTarget();
    Relink(NPCActionObject, reference);
    const CVector3 origin = reference != nullptr ? WorldPositionOf(*reference) : CVector3(0.0f, 0.0f, 0.0f);
    AlignStartOffset = GetWorldPosition() - origin;
    AlignEndOffset = point - origin;
    CVector3 rotation;
    GetRotationCopy(rotation);
    AlignStartYaw = rotation.y;
    AlignTargetYaw = targetYaw;
    AlignFlags =
        static_cast<uint8_t>((vertical ? kAlignVertical : 0) | (turn ? kAlignTurn : 0) |
                             (easeOut ? kAlignEaseOut : 0) | (reference != nullptr ? kAlignRelative : 0));
    // Without time to move in, the character is at the spot at once.
    if (!(duration > kTiny))
        UpdateAlign();
    return true;
}

void CBaseCharacterObject::UpdateAlign()
{
    float f = 1.0f;
    if (NPCActionDuration > kTiny)
        f = std::clamp(static_cast<float>(Now().TimeDifference(NPCActionStart) / NPCActionDuration), 0.0f,
                       1.0f);
    if ((AlignFlags & kAlignEaseOut) != 0)
        f = std::sin(f * 0.5f * kPi);

    const CBaseObject* reference = NPCActionObject.GetTarget();
    if ((AlignFlags & kAlignRelative) != 0 && reference == nullptr)
        return;
    CVector3 position = AlignStartOffset * (1.0f - f) + AlignEndOffset * f;
    if (reference != nullptr)
        position = position + WorldPositionOf(*reference);
    const CVector3 here = GetWorldPosition();
    if ((AlignFlags & kAlignVertical) == 0)
        position.y = here.y;
    CVector3 rotation;
    GetRotationCopy(rotation);
    if ((AlignFlags & kAlignTurn) != 0)
        rotation = CVector3(0.0f, interpolateRotation(AlignStartYaw, AlignTargetYaw, f), 0.0f);
    Teleport3(position, rotation, true);
}
