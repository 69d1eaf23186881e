// ICombatWeapon: what a combat effect asks of the weapon that made its attack. The weapon
// lives in the actor layer above the effects; it implements this interface so that the
// effect can fire its shot, roll its hit and take its bullet without knowing the weapon.
#pragma once

#include <cstdint>

class CBaseObject;

class ICombatWeapon
{
public:
    // The effect list texts of a shot: the weapon's own and the loaded ammunition's; null
    // when there is none (close combat, no module).
    virtual const char* GetShotEffectList() const = 0;
    virtual const char* GetAmmoShotEffectList() const = 0;
    // Whether the weapon can fire; tryReload false only asks and never loads a module.
    virtual bool HasAmmo(bool tryReload) const = 0;
    // The hit chance in percent for a target at that distance.
    virtual float GetCurrentAccuracy(float distance) const = 0;
    // Brings the close-combat mode in line with the holder, and reads it.
    virtual void UpdateCloseCombatMode() = 0;
    virtual bool GetCloseCombatModeFlag() const = 0;
    // The template's "Scripted_attack": the scripts take the bullets themselves.
    virtual bool IsScriptedAttack() const = 0;
    // Takes count bullets (lowered to what is left) from the loaded module; true when the
    // module ran out. May delete the module and run its handlers.
    virtual bool ConsumeBullets(int32_t& count, CBaseObject* holder) = 0;
    // The value handed to the struck object's OnHit beside the weapon.
    virtual int32_t GetHitValue() const = 0;

protected:
    ~ICombatWeapon() = default;
};
