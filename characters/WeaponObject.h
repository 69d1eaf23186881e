// CWeaponObject: the scene object of a weapon, an item. This holds what the scene model
// reads of it when a hit is passed on (the damage it deals) and what the player's targetter
// asks of it: whether it is loaded, how accurate it is, and the marks of its aim.
#pragma once

#include "core/GameTime.h"
#include "scene/ItemObject.h"
#include "scene/ObjectLink.h"

class CWeaponModuleTemplate;
class CWeaponTemplate;

class CWeaponObject : public CItemObject
{
public:
    CWeaponObject();

    const char* GetClassName() const override { return "CWeaponObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CWeaponObject)); }

    float GetDamage() const override { return Damage; }

    float Damage = 0.0f;

    // ---- Aim and accuracy.
    // The template as a weapon template; null for a template of another class.
    const CWeaponTemplate* GetWeaponTemplate() const;
    // Whether the weapon can shoot. No ammunition modules are loaded in this system, so a
    // weapon counts as one that needs none: always loaded.
    virtual bool HasAmmo(bool tryReload) const;
    // The accuracy floor (the template's Minimal_accuracy), 0 without a weapon template.
    virtual float GetMinimalAccuracy() const;
    // The hit chance at that distance: the template's Accuracy, never below the floor.
    virtual float GetCurrentAccuracy(float distance) const;
    // Scales the targetter's aim times; scripts set it.
    void SetTimeToAimMultiplier(float multiplier) { TimeToAimMultiplier = multiplier; }
    float GetTimeToAimMultiplier() const { return TimeToAimMultiplier; }
    // The idle-targeting mark becomes now. For the player's weapon the targetter's aim starts
    // again when the weapon was not already aiming (its last mark is older than the
    // template's Idle_targeting_time): marking every frame of one aim keeps that aim going.
    void MarkIdleTargeting();
    // Whether the last mark is younger than Idle_targeting_time.
    bool IdleTargetingActive() const;

    float TimeToAimMultiplier = 1.0f;
    CGameTime IdleTargetingMark;
    // ---- end of aim and accuracy.

    // ---- Ammunition and the holder.
    // Loads a module of the holder's ammunition whose letters the types share with the
    // weapon's Ammo_types (or, without types, one of the module template); testOnly only
    // asks. No module is ever loaded here: nothing fits and the answer is false.
    virtual bool ReloadAmmo(const char* types, const CWeaponModuleTemplate* moduleTemplate = nullptr,
                            bool testOnly = false, bool cycle = false);
    // The mark a weapon carries while it is some character's current weapon.
    bool IsCurrentWeaponMarked() const { return (flagByte1 & OBJFLAG1_CURRENT_WEAPON) != 0; }
    void SetCurrentWeaponMark(bool marked);

    // The loaded ammunition module; clears itself when the module is deleted.
    CObjectPointer CurrentAmmo;
    // ---- end of ammunition and the holder.
};
