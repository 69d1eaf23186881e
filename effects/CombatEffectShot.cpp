// CCombatEffect::ProcessShot: the line of sight of the shot, the hit roll, the hit record and
// its delivery to the struck object, the "AT" and "HT" lists, the noises, the weapon's
// "OnHitObject" and the bullet. Every script call may delete the attacker, the weapon, the
// struck object or this effect: each is read again through its link afterwards.
#include "effects/CombatEffect.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/RandomStreams.h"
#include "effects/CombatWeapon.h"
#include "effects/EffectElement.h"
#include "mesh/SceneCharacter.h"
#include "scene/BaseObject.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"
#include "world/SceneWorld.h"

#include <cmath>

namespace
{
// The line-of-sight flags of a shot.
constexpr int32_t kShotLOSFlags = 0x2006;
// LOSData types: nothing in the way, static geometry, an object.
constexpr int32_t kLOSNothing = 0;
constexpr int32_t kLOSObject = 3;
// Noise kinds of an attack: the shot where it is fired, the impact where it lands.
constexpr int32_t kNoiseShot = 1;
constexpr int32_t kNoiseImpact = 2;

// A frame whose third row is `axis` at `point`: row 0 = normalise(axis x a), row 1 =
// normalise(row 0 x axis), with a the world's up unless the axis is (nearly) vertical, then
// the horizontal part of the shot's direction, or z when that is vertical too.
Matrix FrameAround(const CVector3& axis, const CVector3& direction, const CVector3& point)
{
    CVector3 helper(0.0f, 1.0f, 0.0f);
    if (!(std::fabs(axis.y) < 0.9999f))
        helper = std::fabs(direction.y) < 0.9999f ? CVector3(direction.x, 0.0f, direction.z)
                                                  : CVector3(0.0f, 0.0f, 1.0f);
    const CVector3 side = axis.cross(helper).normalized();
    const CVector3 up = side.cross(axis).normalized();
    Matrix frame = Matrix::IDENTITY;
    frame[0] = Vector(side.x, side.y, side.z, 0.0f);
    frame[1] = Vector(up.x, up.y, up.z, 0.0f);
    frame[2] = Vector(axis.x, axis.y, axis.z, 0.0f);
    frame[3] = Vector(point.x, point.y, point.z, 1.0f);
    return frame;
}

CVector3 PositionOf(const CBaseObject& object)
{
    return CVector3(object.renderMatrix.m[3][0], object.renderMatrix.m[3][1], object.renderMatrix.m[3][2]);
}

// The current precise hit while the struck object's OnHit runs; the previous one (a hit
// delivered from inside another) comes back afterwards.
class CurrentHitScope
{
public:
    explicit CurrentHitScope(const CPreciseHit* hit) : m_previous(gCurrentPreciseHit)
    {
        gCurrentPreciseHit = hit;
    }
    ~CurrentHitScope() { gCurrentPreciseHit = m_previous; }
    CurrentHitScope(const CurrentHitScope&) = delete;
    CurrentHitScope& operator=(const CurrentHitScope&) = delete;

private:
    const CPreciseHit* m_previous;
};

} // namespace

void CCombatEffect::ForgetDeletedHitObject(const CObjectPointer& lineOfSightTarget)
{
    // The struck object is the line of sight's target (or none): once the link is clear
    // neither may point anywhere.
    if (lineOfSightTarget.GetTarget() != nullptr)
        return;
    Hit.HitObject = nullptr;
    LineOfSight.Target = nullptr;
}

void CCombatEffect::ProcessShot()
{
    CBaseObject* source = GetSource();
    if (source == nullptr)
        return;
    CEffectLink self(this);
    float chance = 100.0f;

    // ---- The line of sight.
    if (!HasLineOfSightResult)
    {
        CVector3 start = StartPoint;
        const CVector3 end = StartPoint + Direction;
        if ((source->GetType() & TYPE_BASE_CHARACTER) != 0)
        {
            // A character shoots from where it looks: the shot starts at the foot of the
            // perpendicular from its eyes onto the shot line.
            CVector3 eyes;
            source->GetLOSStart(eyes);
            const CVector3 along = Direction.normalized();
            start = StartPoint + along * (eyes - StartPoint).dot(along);
        }
        LineOfSight = LOSData();
        if (gObjectManager != nullptr)
            SceneFreeSpaceMap().IsLOSWithData(start, end, LineOfSight, source, kShotLOSFlags);
        HasLineOfSightResult = true;
        if (source->IsPlayerCharacter())
        {
            ICombatWeapon* weapon = GetCombatWeapon();
            if (weapon != nullptr && weapon->HasAmmo(false) && !weapon->GetCloseCombatModeFlag())
                chance = weapon->GetCurrentAccuracy(start.distance(LineOfSight.Point));
        }
    }

    // ---- The hit record.
    const int32_t type = LineOfSight.Type;
    if (type != kLOSNothing)
    {
        Material = LineOfSight.Material;
        Hit.Hit = true;
        Hit.HitObject = LineOfSight.Target;
        Hit.HitPoint = LineOfSight.Point;
        const CVector3 direction = Direction.normalized();
        Hit.Direction = direction;
        Hit.TriangleFlags = LineOfSight.TriangleFlags;
        Hit.GlassOnTheWay = LineOfSight.GlassOnTheWay;
        Hit.WallPathOnTheWay = LineOfSight.WallPathOnTheWay;
        Hit.HitNormalMatrix = FrameAround(LineOfSight.Normal, direction, Hit.HitPoint);
        Hit.HitMatrix = FrameAround(-direction, direction, Hit.HitPoint);
        TargetPoint = Hit.HitPoint;
    }

    // ---- The roll: a chance in percent, so 100 always hits and 0 never does.
    bool rolled = false;
    bool rollHit = true;
    if (type == kLOSObject)
    {
        const float roll = RandomRoll(1.0f, 100);
        rolled = true;
        rollHit = roll <= chance;
        ConsolePrint(COLOR_WHITE, "Current accuracy: %f, hit: %d (%f)\n", static_cast<double>(chance),
                     rollHit ? 1 : 0, static_cast<double>(roll));
    }

    // The line of sight's target is held from here on: what the lists start may delete it
    // too. It is the struck object when an object was hit.
    CObjectPointer struck;
    struck.Attach(LineOfSight.Target);
    const bool objectHit = type == kLOSObject;
    if (!StartAttackLists(EFFECT_EVENT_AT))
        return;
    ForgetDeletedHitObject(struck);
    bool hit = type != kLOSNothing && rollHit;
    Hit.Hit = hit;

    // ---- Delivery to the struck object (none while a cutscene plays).
    if (objectHit && struck.GetTarget() != nullptr && !gamerun::IsCutsceneActive())
    {
        if (gObjectManager != nullptr)
            gObjectManager->SetLuaReturnFlag(true);
        {
            const CurrentHitScope current(&Hit);
            ICombatWeapon* weapon = GetCombatWeapon();
            struck.GetTarget()->OnHit(&Hit, GetSource(), GetWeapon(), weapon ? weapon->GetHitValue() : 0,
                                      hit);
        }
        if (self.Get() == nullptr)
            return;
        ForgetDeletedHitObject(struck);
        // The struck object clears the flag to refuse the hit.
        if (gObjectManager != nullptr && gObjectManager->luaReturnFlag == 0)
            hit = false;
        Hit.Hit = hit;
        if (rolled && !rollHit)
        {
            if (CBaseObject* attacker = GetSource())
            {
                attacker->OnAttackRollMiss(struck.GetTarget());
                if (self.Get() == nullptr)
                    return;
                ForgetDeletedHitObject(struck);
            }
        }
    }

    if (hit && !StartAttackLists(EFFECT_EVENT_HT))
        return;
    ForgetDeletedHitObject(struck);

    // ---- Noise of the player's shots: where it is fired, and where it lands unless it lands
    // in a character.
    source = GetSource();
    if (source != nullptr && source->IsPlayerCharacter())
    {
        source->GenerateNoise(kNoiseShot, PositionOf(*source), AttackNoiseRange, false);
        if (self.Get() == nullptr)
            return;
        CBaseObject* landed = objectHit ? struck.GetTarget() : nullptr;
        source = GetSource();
        if (source != nullptr && type != kLOSNothing &&
            (landed == nullptr || (landed->GetType() & TYPE_BASE_CHARACTER) == 0))
        {
            source->GenerateNoise(kNoiseImpact, Hit.HitPoint, ExplosionNoiseRange, false);
            if (self.Get() == nullptr)
                return;
        }
        ForgetDeletedHitObject(struck);
    }

    // ---- The weapon's script and its bullet.
    if (CBaseObject* weaponObject = GetWeapon())
    {
        gLua.PushVectorCopy(TargetPoint);
        gLua.PushVectorCopy(LineOfSight.Normal);
        int32_t count = 2;
        if (CloseCombat)
        {
            gLua.PushNumber(1.0);
            ++count;
        }
        if (CBaseObject* landed = objectHit ? struck.GetTarget() : nullptr)
        {
            gLua.PushObject(landed);
            ++count;
        }
        gLua.CallObjectWithArgs(count, weaponObject, "OnHitObject");
        if (self.Get() == nullptr)
            return;
        ForgetDeletedHitObject(struck);
        ICombatWeapon* weapon = GetCombatWeapon();
        if (weapon != nullptr && !weapon->IsScriptedAttack())
        {
            int32_t bullets = 1;
            weapon->ConsumeBullets(bullets, GetSource());
            if (self.Get() == nullptr)
                return;
            ForgetDeletedHitObject(struck);
        }
    }

    source = GetSource();
    if (source != nullptr && source->IsPlayerCharacter())
    {
        if (auto* character = dynamic_cast<CSceneCharacter*>(source))
            character->ReloadAfterEmptyShot();
    }
}
