// CWeaponObject: close-combat mode, pacing and bursts, accuracy, damage and the other attack
// values, and the attack itself.
#include "characters/WeaponObject.h"

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "effects/CombatEffect.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>

namespace
{

// A draw of the run-time generator scaled to 0..1; the tuning data mixes its minimum and
// maximum values with it.
float RandomUnit()
{
    return static_cast<float>(platform::CrtRand()) / 32767.0f;
}

// (1 - r) x maximum + r x minimum for one draw r.
float RandomBetween(float minimum, float maximum)
{
    // A draw of 0 gives the maximum and a draw of 1 the minimum: between 2 and 6, r = 0.25 gives
    // 0.75 x 6 + 0.25 x 2 = 5. Equal limits give that value whatever the draw.
    const float r = RandomUnit();
    return (1.0f - r) * maximum + r * minimum;
}

// Null both when nothing is loaded and when the loaded module has no module template; the attack
// values below treat the two cases alike.
const CWeaponModuleTemplate* LoadedModuleTemplate(const CWeaponObject& weapon)
{
    const CWeaponModuleObject* module = weapon.GetCurrentAmmo();
    return module != nullptr ? module->GetModuleTemplate() : nullptr;
}

// The player's weapon restarts the targetter's aim when it marks an attack or a new aim.
void RestartPlayerAim(const CWeaponObject& weapon)
{
    const CBaseCharacterObject* holder = weapon.GetHolder();
    // The targetter's aim state is not kept per weapon, so a shot by any other character must
    // leave it alone.
    if (holder != nullptr && holder->IsPlayerCharacter())
        playertargetter::ResetAimState();
}

} // namespace

// ---- Close combat -----------------------------------------------------------------------------

void CWeaponObject::UpdateCloseCombatMode()
{
    const CBaseCharacterObject* holder = GetHolder();
    // A weapon without a holder counts as out of close combat, so losing its holder also ends the
    // mode at the next call.
    const bool closeCombat = holder != nullptr && holder->IsCloseCombatMode();
    // Everything below runs only on a real change. Without this return, repeated calls would
    // redraw the burst and wipe the pacing marks each time.
    if (closeCombat == CloseCombat)
        return;
    CloseCombat = closeCombat;
    DrawBurstLength();
    ModifyClass(closeCombat ? "+CloseCombat" : "-CloseCombat");
    // The marks left by the other mode must not hold back the first attack in this one, so both go
    // back to the start of time.
    ShotTime = CGameTime::ZERO;
    AttackTime = CGameTime::ZERO;
}

// ---- Pacing and bursts ------------------------------------------------------------------------

bool CWeaponObject::ReadyToShoot() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return true;
    const float timeToUse = CloseCombat ? weaponTemplate->NA_Time_to_use : weaponTemplate->Time_to_use;
    // ShotTime may lie in the future, where the difference is negative and the weapon is not
    // ready. The time to use is added on top of the mark: with 0.5 s and a mark at 12.0, the
    // weapon is ready from 12.5.
    return gFrameClock.CurrentFrameTime.TimeDifference(ShotTime) >= timeToUse;
}

void CWeaponObject::MarkShot(float seconds, bool markAttack, bool force)
{
    const CGameTime now = gFrameClock.CurrentFrameTime;
    const CGameTime mark = now + seconds;
    // Unless forced, the mark only moves later, so an ordinary shot cannot cut short a pause
    // already set.
    if (force || mark > ShotTime)
        ShotTime = mark;

    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    // The order of the tests matters: the count drops only outside close combat and only while
    // above zero. A count of 3 goes to 2, then 1, and the third shot ends the burst. A count
    // already at 0 is never lowered, so no pause follows until a new length is drawn elsewhere.
    if (!CloseCombat && SeriesShotsLeft > 0 && --SeriesShotsLeft == 0 && weaponTemplate != nullptr)
    {
        // The burst is over: the next one waits out a pause.
        DrawBurstLength();
        // The pause runs from now, not from the mark set above, and the later of the two wins. At
        // 20.0 with a pause of 1.5 the mark becomes 21.5, but a mark already at 23.0 stays. This
        // holds for a forced mark too.
        const CGameTime resume =
            now + RandomBetween(weaponTemplate->Series_min_delay, weaponTemplate->Series_max_delay);
        if (resume > ShotTime)
            ShotTime = resume;
    }

    if (markAttack)
    {
        // AttackTime feeds the reload progress and the delay after an attack. IdleTargetingMark is
        // renewed with it, so the targetter's next mark continues this aim instead of restarting
        // it; the one restart is made here.
        AttackTime = now;
        IdleTargetingMark = now;
        RestartPlayerAim(*this);
    }
}

float CWeaponObject::GetReloadingProgress() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    // A time to use of zero or less counts as fully reloaded, which also keeps the division below
    // from a zero divisor.
    if (weaponTemplate == nullptr || weaponTemplate->Time_to_use <= 0.0f)
        return 1.0f;
    // Measured from the attack rather than from ShotTime, so a pause between bursts does not show
    // here. With a time to use of 2 s, an attack 0.5 s ago gives 0.25.
    const double progress =
        gFrameClock.CurrentFrameTime.TimeDifference(AttackTime) / weaponTemplate->Time_to_use;
    return static_cast<float>(std::clamp(progress, 0.0, 1.0));
}

bool CWeaponObject::InAttackDelay() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (CloseCombat || weaponTemplate == nullptr)
        return false;
    // The delay is over at the exact moment it has elapsed, as the comparison is strict.
    return gFrameClock.CurrentFrameTime.TimeDifference(AttackTime) < weaponTemplate->Delay_after_attack;
}

float CWeaponObject::GetTimeSinceAttack() const
{
    // An attack mark ahead of the clock answers 0 rather than a negative time.
    return static_cast<float>(std::max(gFrameClock.CurrentFrameTime.TimeDifference(AttackTime), 0.0));
}

void CWeaponObject::DrawBurstLength()
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
    {
        // Zero switches off the burst countdown in MarkShot.
        SeriesShotsLeft = 0;
        return;
    }
    const float length = RandomBetween(static_cast<float>(weaponTemplate->Series_min),
                                       static_cast<float>(weaponTemplate->Series_max));
    // Rounds to the nearest whole count. With limits 2 and 5, a draw of 0.5 gives 3.5 and so 4
    // shots. The two end counts come up about half as often as those between, since only half a
    // unit of the span rounds to each.
    SeriesShotsLeft = static_cast<int32_t>(std::floor(length + 0.5f));
}

bool CWeaponObject::IdleTargetingActive() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    // A zero mark means no aim has been made since the game start reset it; it must not be read as
    // an aim made at time zero.
    if (CloseCombat || weaponTemplate == nullptr || IdleTargetingMark == CGameTime::ZERO)
        return false;
    return gFrameClock.CurrentFrameTime.TimeDifference(IdleTargetingMark) <
           weaponTemplate->Idle_targeting_time;
}

void CWeaponObject::MarkIdleTargeting()
{
    // The targetter marks every frame it holds a target. Restarting the player's aim on each
    // of those marks would pin the aim at its start (its marker would never move and its
    // accuracy never grow), so only a mark that begins an aim restarts it: one made when the
    // previous mark is older than Idle_targeting_time. Close combat only hides the aim; it
    // does not end it.
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    const CGameTime now = gFrameClock.CurrentFrameTime;
    // This must be worked out before the mark is overwritten below, or every aim would look fresh.
    // With an idle time of 2 s, marks at 10.0, 11.0 and 12.5 belong to one aim, while one at 15.0
    // begins another.
    const bool aiming = weaponTemplate != nullptr && IdleTargetingMark != CGameTime::ZERO &&
                        now.TimeDifference(IdleTargetingMark) < weaponTemplate->Idle_targeting_time;
    IdleTargetingMark = now;
    if (!aiming)
        RestartPlayerAim(*this);
}

// ---- Accuracy and attack values ---------------------------------------------------------------

namespace
{

// Whether the holder's movement controller holds a pose it fires from cover in.
bool InCoverPose(const CWeaponObject& weapon)
{
    const CBaseCharacterObject* holder = weapon.GetHolder();
    return holder != nullptr && holder->IsCoverFireMode();
}

} // namespace

float CWeaponObject::GetMinimalAccuracy() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    if (CloseCombat)
        return weaponTemplate->NA_Minimal_accuracy;
    // The same choice of floor as in GetCurrentAccuracy; change the two together.
    return InCoverPose(*this) ? weaponTemplate->CoverFire_MinAccuracy : weaponTemplate->Minimal_accuracy;
}

float CWeaponObject::GetCurrentAccuracy(float distance) const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    // Close combat ignores the loaded module: accuracy falls in a straight line with distance down
    // to its own minimum.
    if (CloseCombat)
        return std::max(weaponTemplate->NA_Minimal_accuracy,
                        weaponTemplate->NA_Accuracy -
                            distance * weaponTemplate->NA_Accuracy_decrease_per_distance_unit);

    const bool cover = InCoverPose(*this);
    const float start = cover ? weaponTemplate->CoverFire_Accuracy : weaponTemplate->Accuracy;
    const float floor = cover ? weaponTemplate->CoverFire_MinAccuracy : weaponTemplate->Minimal_accuracy;
    float decrease = 0.0f;
    float multiplier = 1.0f;
    // The loss over distance comes in only with a loaded module. Without one, accuracy stays at
    // its starting value at any distance, in cover too. In cover the steeper of the two losses
    // applies.
    if (const CWeaponModuleObject* module = GetCurrentAmmo())
    {
        if (const CWeaponModuleTemplate* moduleTemplate = module->GetModuleTemplate())
            decrease = moduleTemplate->Accuracy_decrease_per_distance_unit;
        if (cover)
            decrease = std::max(decrease, weaponTemplate->CoverFire_Accuracy_Decrease);
        multiplier = module->AccuracyMultiplier;
    }
    const float value = start - decrease * distance;
    // The multiplier comes after the floor, so the result can be below it. Start 0.9, loss 0.01
    // and distance 50 give 0.4; a floor of 0.5 lifts that to 0.5, and a multiplier of 0.8 makes it
    // 0.4.
    return multiplier * (value > floor ? value : floor);
}

float CWeaponObject::GetDamage() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    if (CloseCombat)
        return weaponTemplate->NA_Damage;
    // A weapon that names no ammunition letters deals its own damage. Any other takes the damage
    // from the loaded module, so with none loaded it deals 0.
    if (weaponTemplate->Ammo_types[0] == '\0')
        return weaponTemplate->Damage_multiplier * weaponTemplate->Damage;
    const CWeaponModuleTemplate* moduleTemplate = LoadedModuleTemplate(*this);
    return moduleTemplate != nullptr ? weaponTemplate->Damage_multiplier * moduleTemplate->Damage : 0.0f;
}

float CWeaponObject::GetRange() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    return CloseCombat ? weaponTemplate->NA_Range : weaponTemplate->Range;
}

float CWeaponObject::GetAttackNoiseRange() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || CloseCombat)
        return 0.0f;
    const CWeaponModuleTemplate* moduleTemplate = LoadedModuleTemplate(*this);
    // Unlike damage, noise falls back to the weapon's own value when nothing is loaded.
    return moduleTemplate != nullptr ? moduleTemplate->Attack_noise_range
                                     : weaponTemplate->Attack_noise_range;
}

float CWeaponObject::GetExplosionNoiseRange() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || CloseCombat)
        return 0.0f;
    const CWeaponModuleTemplate* moduleTemplate = LoadedModuleTemplate(*this);
    if (moduleTemplate == nullptr)
        return weaponTemplate->Explosion_noise_range;
    // The multiplier scales only the module's range; the weapon's own fallback above is returned
    // unscaled. GetImpulse follows the same pattern.
    return moduleTemplate->Explosion_noise_range * weaponTemplate->Ammo_explosion_range_multiplier;
}

float CWeaponObject::GetImpulse() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    if (CloseCombat)
        return weaponTemplate->NA_Impulse;
    const CWeaponModuleTemplate* moduleTemplate = LoadedModuleTemplate(*this);
    if (moduleTemplate == nullptr)
        return weaponTemplate->ImpulseForce;
    return moduleTemplate->ImpulseForce * weaponTemplate->Ammo_impulse_multiplier;
}

float CWeaponObject::GetMinValidBarrelDot() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || CloseCombat)
        return 1.0f;
    return weaponTemplate->Min_valid_barrel_dot;
}

const char* CWeaponObject::GetShotEffectList() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || CloseCombat)
        return nullptr;
    return weaponTemplate->Effect_params;
}

// Null in close combat or without a module template, so callers must test the result.
const char* CWeaponObject::GetAmmoShotEffectList() const
{
    if (CloseCombat)
        return nullptr;
    const CWeaponModuleTemplate* moduleTemplate = LoadedModuleTemplate(*this);
    return moduleTemplate != nullptr ? moduleTemplate->Effect_params : nullptr;
}

int32_t CWeaponObject::GetWeaponCategory() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Category : 0;
}

int32_t CWeaponObject::GetWeaponMainCategory() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Main_category : 0;
}

// ---- The attack -------------------------------------------------------------------------------

void CWeaponObject::PerformAttack(const CVector3& start, const CVector3& direction)
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
    {
        ConsolePrint(COLOR_RED, "Error - %s cannot attack: it has no weapon template\n", Name);
        return;
    }
    // Scripts run below may delete this weapon (and its holder); each step re-checks.
    CObjectPointer self;
    // The link clears itself when the weapon is deleted, so a null target after a script has run
    // means no member may be touched.
    self.Attach(this);
    // Whether this attack empties the module is its own consumption's answer.
    ModuleJustEmptied = false;

    CBaseCharacterObject* holder = GetHolder();
    // Close combat takes the effect route even for a scripted weapon. Only a scripted ranged
    // attack spends its bullet here.
    if (!weaponTemplate->Scripted_attack || CloseCombat)
    {
        // The range travels as the length of the direction vector: a unit direction and a range of
        // 50 give a vector 50 long.
        if (CCombatEffect* effect = CreateWeaponAttackEffect(holder, nullptr, this, true))
            effect->SetSourceAndDirection(start, direction * GetRange());
    }
    else
    {
        // ConsumeBullets takes the count by reference and lowers it to what the module holds, so
        // it needs a variable.
        int32_t count = 1;
        ConsumeBullets(count, holder);
    }
    // Spending the last bullet can delete the module, and its handlers may delete this weapon.
    if (self.GetTarget() == nullptr)
        return;

    if (gLua.GetState() != nullptr && gLua.IsRunning())
    {
        gLua.PushVectorCopy(start);
        gLua.PushVectorCopy(direction);
        gLua.PushNumber(weaponTemplate->Range);
        // The handler receives start, direction and range in the order pushed; the 3 must match
        // the number of pushes.
        gLua.CallObjectWithArgs(3, this, "OnPerformAttack");
        if (self.GetTarget() == nullptr)
            return;
    }
    // Marked last, so the handler still sees the times of the previous attack. Without force, a
    // later ShotTime set by the handler is kept.
    MarkShot(0.0f, true, false);
}

// Starts the effect at a hit already found, with the direction unscaled. Unlike PerformAttack, it
// neither calls the script handler nor marks the shot itself, so pacing and burst count stay as
// they were unless the caller or the effect changes them.
void CWeaponObject::PerformInPlaceAttack(const LOSData& hit, const CVector3& direction)
{
    if (CCombatEffect* effect = CreateWeaponAttackEffect(GetHolder(), nullptr, this, false))
    {
        effect->SetLineOfSightResult(hit);
        effect->SetSourceAndDirection(hit.Point, direction);
    }
}
