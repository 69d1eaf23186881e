// CWeaponObject: a weapon a character carries, an item whose template (a CWeaponTemplate)
// holds all its statistics. The object keeps only run-time state: the loaded ammunition
// module, the clock marks that pace its shots, its close-combat mode and the shots left in
// the current burst. The weapon actions, the player's targetter, the NPC attacks and the
// combat effects ask it whether it may fire, how accurate it is, how far it reaches and how
// much it hurts; it performs an attack by making a combat effect and telling the scripts.
//
// Ammunition lives in CWeaponModuleObject items the same character carries as children; a
// weapon and a module fit when they share an ammunition letter.
//
// Where the code lives:
//   WeaponObject.cpp        construction, loading and spending ammunition, holder changes,
//                           inventory visibility and the saved chunks
//   WeaponCombat.cpp        close-combat mode, pacing and bursts, accuracy, damage and the
//                           other attack values, the attack itself
//   WeaponAttackEffect.cpp  the combat effect an attack makes
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "effects/CombatWeapon.h"
#include "mesh/ItemObject.h"
#include "scene/ObjectLink.h"

#include <string_view>

class CBaseCharacterObject;
class CCombatEffect;
class CWeaponModuleObject;
class CWeaponModuleTemplate;
class CWeaponTemplate;
struct LOSData;

class CWeaponObject : public CItemObject, public ICombatWeapon
{
public:
    CWeaponObject();

    const char* GetClassName() const override { return "CWeaponObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CWeaponObject)); }

    // The template as a weapon template; null for a template of another class.
    const CWeaponTemplate* GetWeaponTemplate() const;
    // The character the weapon belongs to (its parent when that is a character), else null.
    CBaseCharacterObject* GetHolder() const;

    // ==== Ammunition (WeaponObject.cpp) ======================================================
    // Loads a fitting module of the holder's ammunition (the first in child order with
    // bullets): with types, any module sharing a letter with the weapon's Ammo_types once the
    // types pass that test; without, a module of moduleTemplate. cycle looks for a module of
    // another kind after the loaded one. testOnly only asks. The close-combat mode is
    // refreshed whenever a module is found.
    virtual bool ReloadAmmo(const char* types, const CWeaponModuleTemplate* moduleTemplate = nullptr,
                            bool testOnly = false, bool cycle = false);
    // Scripts: with types, ReloadAmmo; a module of the same parent is loaded as it is, one of
    // another parent by its template; neither unloads.
    bool ReloadAmmoWithModule(const char* types, CWeaponModuleObject* module);
    // Takes count bullets (lowered to what the module holds; 0 in close combat or without a
    // module) from the loaded module; true when the module ran out. Sets ModuleJustEmptied
    // when the module ran out and is to be replaced, else clears it.
    bool ConsumeBullets(int32_t& count, CBaseObject* holder) override;
    void ThrowAwayCurrentAmmoClip();
    // Whether the weapon can fire: always in close combat or without Ammo_types; else a
    // loaded module with bullets (tryReload loads one first when none is loaded).
    bool HasAmmo(bool tryReload) const override;
    bool TryToLoadAmmo(bool reload);
    // The bullets of the holder's modules of that template.
    int32_t CountHolderBullets(const CWeaponModuleTemplate* moduleTemplate) const;
    // Whether the module (or any letter of the types) fits the weapon's Ammo_types.
    bool CheckModule(const CWeaponModuleObject* module) const;
    bool CheckModule(const char* types) const;
    // The template's Ammo_types ("" without a weapon template).
    const char* GetAmmoString() const;
    // The same letters, never read past the field; empty without a weapon template.
    std::string_view AmmoLetters() const;
    // Whether the module template shares a letter with the weapon's Ammo_types.
    bool FitsLetters(const CWeaponModuleTemplate& moduleTemplate) const;
    // The loaded module; null when none (or it was deleted).
    CWeaponModuleObject* GetCurrentAmmo() const;
    // Points the loaded-module reference at the module (null clears it), with no test.
    void SetCurrentAmmo(CWeaponModuleObject* module);
    // The module is no longer loaded here when it was.
    void UnloadModule(const CWeaponModuleObject* module) override;

    // ==== Holder changes and the inventory (WeaponObject.cpp) ================================
    void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal) override;
    void GoToHand(bool otherHand) override;
    void NotifyHolderChange(CBaseObject* holder, bool silent) override;
    bool VisibleInInventory() const override;
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    // "wbk1", "CuAm" and "NrOt" after the item's chunks.
    void Serialize(int32_t phase) override;
    // A saved loaded module that resolved to an object of another kind is dropped (logged).
    void RestoreAfterLoad() override;

    // The mark a weapon carries while it is some character's current weapon.
    bool IsCurrentWeaponMarked() const { return (flagByte1 & OBJFLAG1_CURRENT_WEAPON) != 0; }
    void SetCurrentWeaponMark(bool marked);

    // ==== Close combat, pacing and attack values (WeaponCombat.cpp) ==========================
    // The mode follows the holder's close-combat flag; a change draws a new burst, edits
    // the script class (+CloseCombat / -CloseCombat) and resets the shot and attack marks.
    void UpdateCloseCombatMode() override;
    bool GetCloseCombatModeFlag() const override { return CloseCombat; }
    // Time_to_use (NA_Time_to_use in close combat) has passed since ShotTime.
    bool ReadyToShoot() const;
    // ShotTime moves to now + seconds (only later, unless force); a burst counts down and
    // pauses at its end; markAttack marks the attack and idle targeting.
    void MarkShot(float seconds, bool markAttack, bool force);
    float GetReloadingProgress() const;
    bool InAttackDelay() const;
    float GetTimeSinceAttack() const;
    // The idle-targeting mark becomes now; the player's weapon restarts the targetter's aim.
    void MarkIdleTargeting();
    // Whether the last mark is younger than Idle_targeting_time (never in close combat).
    bool IdleTargetingActive() const;
    void ClearIdleTargeting() { IdleTargetingMark = CGameTime::ZERO; }
    // Scales the targetter's aim times; scripts set it.
    void SetTimeToAimMultiplier(float multiplier) { TimeToAimMultiplier = multiplier; }
    float GetTimeToAimMultiplier() const { return TimeToAimMultiplier; }
    // Draws SeriesShotsLeft from Series_min and Series_max.
    void DrawBurstLength();

    // The hit chance in percent at that distance, never below the floor (times the
    // module's multiplier).
    float GetCurrentAccuracy(float distance) const override;
    // The floor alone.
    virtual float GetMinimalAccuracy() const;
    float GetDamage() const override;
    float GetRange() const;
    float GetAttackNoiseRange() const;
    float GetExplosionNoiseRange() const;
    float GetImpulse() const;
    float GetMinValidBarrelDot() const;
    // The effect list texts of a shot; null in close combat (and without a module).
    const char* GetShotEffectList() const override;
    const char* GetAmmoShotEffectList() const override;
    // The template's "Scripted_attack" (false without a weapon template).
    bool IsScriptedAttack() const override;
    // The weapon's "Category" word, handed to the struck object's OnHit.
    int32_t GetHitValue() const override { return GetWeaponCategory(); }
    int32_t GetWeaponCategory() const;
    int32_t GetWeaponMainCategory() const;

    // Makes the attack's combat effect from the start point along direction x range, tells
    // the scripts ("OnPerformAttack") and marks the shot. A scripted attack outside close
    // combat makes no effect and takes one bullet.
    virtual void PerformAttack(const CVector3& start, const CVector3& direction);
    // An effect for a known hit: no bullet, no script, no mark.
    void PerformInPlaceAttack(const LOSData& hit, const CVector3& direction);

    // ==== State (saved in "wbk1", "CuAm", "NrOt") ============================================
    CGameTime ShotTime;
    CGameTime AttackTime;
    CGameTime IdleTargetingMark;
    float TimeToAimMultiplier = 1.0f;
    bool CloseCombat = false;
    int32_t SeriesShotsLeft = 0;
    // The loaded ammunition module; clears itself when the module is deleted.
    CObjectPointer CurrentAmmo;
    // The kind of the module this weapon last emptied; reloading takes this kind first.
    const CWeaponModuleTemplate* NextReloadTemplate = nullptr;
    // Set by the bullets' consumption that has just run the loaded module out and left its
    // kind in NextReloadTemplate, cleared by any other consumption and at every attack's
    // start: the holder's reload after the shot takes it. NextReloadTemplate alone stays
    // set after a reload that found no module. Not saved: the shot that sets it is over
    // before a savegame can be written.
    bool ModuleJustEmptied = false;
};

// Makes the combat effect of a weapon's attack and puts it on the object manager's list:
// null when ammunition is required, the holder is a character and the weapon has none.
CCombatEffect* CreateWeaponAttackEffect(CBaseObject* holder, CBaseObject* target, CWeaponObject* weapon,
                                        bool requireAmmunition);
