// CCombatEffect: one attack in flight, kept on the object manager's CombatEffects list
// until its last element has finished. Its fire step starts the shot's effect lists, tests
// the line of sight, rolls the hit, tells the struck object (OnHit) and the weapon's script
// ("OnHitObject"), makes the attack's noises and takes the bullet; then it carries the
// elements those lists made and deletes itself once none is left.
//
// Scripts run from the fire step may delete the attacker, the target, the weapon, the
// struck object and even every effect (a level switch): the objects are held by links that
// clear themselves, and the effect watches itself through a CEffectLink, the same kind of
// link (scene/ObjectLink.h).
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "scene/LOSData.h"
#include "scene/ObjectLink.h"
#include "scene/PreciseHit.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class CBaseObject;
class CEffectElement;
class ICombatWeapon;

class CCombatEffect : public CLinkTarget
{
public:
    // Fire states: made by the attack, then fired by its first step.
    static constexpr int32_t kMade = 0;
    static constexpr int32_t kFired = 2;

    CCombatEffect() = default;
    CCombatEffect(const CCombatEffect&) = delete;
    CCombatEffect& operator=(const CCombatEffect&) = delete;

    // ---- Virtual operations, in slot order --------------------------------------------------
    // Destroys every element, leaves the manager's CombatEffects list, then (as a link
    // target) clears every CEffectLink watching the effect.
    virtual ~CCombatEffect();
    // The object is the attacker, the target, the weapon, the line of sight's target or the
    // struck object.
    virtual bool IsAssociatedWith(const CBaseObject* object) const;
    // Every element lets go of the object, then every role it holds is cleared.
    virtual void DropAssociation(CBaseObject* object);
    // The renderer's effect pass: the running drawable elements in the view frustum.
    virtual void Draw(int32_t pass);
    // Attacker, target and struck object equal to oldObject become newObject.
    virtual void ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject);
    // Every element whose end event is eventId ends now.
    virtual void SendEvent(int32_t eventId);

    // ---- The attack -------------------------------------------------------------------------
    // Once per frame: a made effect starts its lists of code 4, processes its shot, tells its
    // elements of the attack and is fired; a fired one without elements deletes itself (the
    // caller must not touch it afterwards).
    void FireStep();
    // Tests the line of sight, rolls and delivers the hit, starts the "AT" and "HT" lists,
    // makes noise and takes the bullet. Nothing without an attacker.
    void ProcessShot();
    // Updates every element at now plus the element time offset, then destroys the
    // finished ones.
    void Update();
    // Every element finishes now.
    void StopAllElements();
    // The line of sight stopped at static geometry.
    bool HasStaticHit() const { return LineOfSight.Type == 2; }
    CBaseObject* GetLineOfSightTarget() const { return LineOfSight.Target; }

    // Who made the attack with what, and at whom (any may be null); the links clear
    // themselves when their object is deleted.
    void SetParticipants(CBaseObject* source, CBaseObject* target, CBaseObject* weapon);
    CBaseObject* GetSource() const { return m_source.GetTarget(); }
    CBaseObject* GetTargetObject() const { return m_target.GetTarget(); }
    CBaseObject* GetWeapon() const { return m_weapon.GetTarget(); }
    // The weapon's side of the attack; null when there is no weapon (or it was deleted).
    ICombatWeapon* GetCombatWeapon() const;
    // Where the attack starts and the way it goes; the direction's length is its reach.
    void SetSourceAndDirection(const CVector3& start, const CVector3& direction);
    // A line of sight already tested for the attack (the shot then tests none).
    void SetLineOfSightResult(const LOSData& result);

    // The id the CombatEffects lookup compares; -1 when the effect has none.
    int32_t id = -1;

    // ---- The record -------------------------------------------------------------------------
    int32_t FireState = kMade;
    CGameTime StartTime;
    float Damage = 0.0f;
    bool CloseCombat = false;
    // The line of sight (empty: type 0, no material, no target); HasLineOfSightResult says
    // whether one was given with the attack.
    LOSData LineOfSight;
    bool HasLineOfSightResult = false;
    // The hit record: hit flag, struck object, point, direction, both matrices, triangle and
    // glass flags; the current precise hit while the struck object's OnHit runs.
    CPreciseHit Hit;
    // The struck surface's material index (-1: none), the selector of the effect lists.
    int32_t Material = -1;
    CVector3 StartPoint{0.0f, 0.0f, 0.0f};
    // Its length is the weapon's range.
    CVector3 Direction{0.0f, 0.0f, 0.0f};
    CVector3 TargetPoint{0.0f, 0.0f, 0.0f};
    // Special effects started at a location keep a copy of it (elements without a source
    // stand there).
    std::unique_ptr<Matrix> LocationMatrix;

    uint8_t IsOnCombatEffectsList = 0;
    CCombatEffect* CombatEffects_prev = nullptr;
    CCombatEffect* CombatEffects_next = nullptr;

    CGameTime UpdateTime;
    // Seconds added to the time the elements are updated at.
    float ElementTimeOffset = 0.0f;
    // The elements the effect carries (owned; each leaves through its Destroy).
    std::vector<CEffectElement*> Elements;
    float AttackNoiseRange = 0.0f;
    float ExplosionNoiseRange = 0.0f;

protected:
    // Starts the list on the effect with the material as selector; false when a matching
    // "no-commons" item asks to leave the common lists out.
    bool StartList(int32_t code, const char* text, const CGameTime* start, CBaseObject* conditionObject);
    // Destroys the finished elements, or all of them. False when the effect was deleted by
    // what an element's end ran.
    bool DestroyFinishedElements();
    void DestroyAllElements();

private:
    // The ammunition's list, the weapon's list, then (unless one of them said "no-commons")
    // the game's "Combat_effects" with the weapon as condition object. False when the effect
    // was deleted by what the lists started.
    bool StartAttackLists(int32_t code);
    // Lets go of the struck object when the link to the line of sight's target shows that it
    // was deleted while a script ran.
    void ForgetDeletedHitObject(const CObjectPointer& lineOfSightTarget);

    CObjectPointer m_source;
    CObjectPointer m_target;
    CObjectPointer m_weapon;
    ICombatWeapon* m_combatWeapon = nullptr;
};

// A link to an effect that clears itself when the effect is deleted: held across every call
// that may run scripts.
class CEffectLink : public TLinkPointer<CCombatEffect>
{
public:
    CEffectLink() = default;
    using TLinkPointer<CCombatEffect>::TLinkPointer;
};

// Visits the members of an effect list as it was when the walk started, front to back, each
// while it is still alive and a member: a visit may delete any effect (a fire step deletes
// its own, a script may delete them all). Effects that join during the walk wait for the
// next one. head() answers the first member, next(effect) its successor and onList(effect)
// whether it is a member.
template <typename Head, typename Next, typename OnList, typename Visit>
void WalkEffectList(Head head, Next next, OnList onList, Visit visit)
{
    using Effect = std::remove_pointer_t<decltype(head())>;
    size_t count = 0;
    for (Effect* effect = head(); effect; effect = next(effect))
        ++count;
    if (count == 0)
        return;
    const std::unique_ptr<CEffectLink[]> members(new CEffectLink[count]);
    size_t at = 0;
    for (Effect* effect = head(); effect; effect = next(effect))
        members[at++].Attach(effect);
    for (size_t i = 0; i < count; ++i)
    {
        auto* effect = static_cast<Effect*>(members[i].Get());
        if (effect != nullptr && onList(effect))
            visit(effect);
    }
}
