// CCombatEffect: one attack in flight, kept on the object manager's CombatEffects list while
// it runs. It holds what the attack was made with (the weapon, the attacker and its target,
// where it starts, where it points and how far it reaches, its damage and noise ranges) and
// the per-frame hooks the manager calls: the fire step marks it fired, and once fired with
// nothing left to carry it deletes itself.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "world/LOSData.h"
#include "world/PreciseHit.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CEffectElement;

class CCombatEffect
{
public:
    // Fire states: made by the attack, then fired by its first step.
    static constexpr int32_t kMade = 0;
    static constexpr int32_t kFired = 2;

    CCombatEffect() = default;
    // A running effect leaves the manager's CombatEffects list.
    virtual ~CCombatEffect();
    CCombatEffect(const CCombatEffect&) = delete;
    CCombatEffect& operator=(const CCombatEffect&) = delete;

    // The per-frame update: the update time becomes now.
    virtual void Update();
    // The per-frame fire step, after every effect has updated: a made effect is fired; a
    // fired one with nothing left to carry leaves the list and is deleted (so the caller
    // must not touch it afterwards).
    virtual void Step();
    virtual void Render() {}
    virtual void StopAllElements() {}
    // Whether the effect refers to the object (as its attacker, target, weapon or the target
    // of its line of sight), and letting go of it.
    virtual bool IsAssociatedWith(const CBaseObject* object) const;
    virtual void DropAssociation(const CBaseObject* object);

    // Who made the attack with what, and at whom (any may be null); the links clear
    // themselves when their object is deleted.
    void SetParticipants(CBaseObject* source, CBaseObject* target, CBaseObject* weapon);
    CBaseObject* GetSource() const { return m_source.GetTarget(); }
    CBaseObject* GetTargetObject() const { return m_target.GetTarget(); }
    CBaseObject* GetWeapon() const { return m_weapon.GetTarget(); }
    // Where the attack starts and the way it goes; the direction's length is its reach.
    void SetSourceAndDirection(const CVector3& start, const CVector3& direction);
    // A line of sight already tested for the attack (the fire step then tests none).
    void SetLineOfSightResult(const LOSData& result);

    // The id the CombatEffects lookup compares; -1 when the effect has none.
    int32_t id = -1;

    // ---- The attack ------------------------------------------------------------------------
    int32_t FireState = kMade;
    CGameTime StartTime;
    CGameTime UpdateTime;
    float Damage = 0.0f;
    bool CloseCombat = false;
    float AttackNoiseRange = 0.0f;
    float ExplosionNoiseRange = 0.0f;
    CVector3 StartPoint{0.0f, 0.0f, 0.0f};
    CVector3 Direction{0.0f, 0.0f, 0.0f};
    CVector3 TargetPoint{0.0f, 0.0f, 0.0f};
    // The line of sight given with the attack (empty: type 0, no material, no target);
    // HasLineOfSightResult says whether one was given.
    LOSData LineOfSight;
    bool HasLineOfSightResult = false;

    // The hit record: hit flag, hit object, point, direction, both matrices, triangle and
    // glass flags (the record special effects copy while the target's OnHit runs).
    CPreciseHit Hit;
    // The struck surface's material index (-1: none), the selector of the effect lists.
    int32_t Material = -1;
    // Special effects started at a location keep a copy of it (elements without a source
    // stand there).
    std::unique_ptr<Matrix> LocationMatrix;
    // Seconds added to the time the elements are updated at.
    float ElementTimeOffset = 0.0f;
    // The elements the effect carries (owned).
    std::vector<CEffectElement*> Elements;

    uint8_t IsOnCombatEffectsList = 0;
    CCombatEffect* CombatEffects_prev = nullptr;
    CCombatEffect* CombatEffects_next = nullptr;

private:
    CObjectPointer m_source;
    CObjectPointer m_target;
    CObjectPointer m_weapon;
};
