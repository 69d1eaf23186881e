// CWeaponModuleObject: an ammunition module (a clip, a magazine and the like), an item a
// character carries beside its weapons. It counts its bullets (-1 until the game starts, then
// its template's Size) and scales the accuracy of the weapon that has it loaded. Its
// template names its ammunition letters; a weapon takes it when they share one.
#pragma once

#include "mesh/ItemObject.h"

class CWeaponModuleTemplate;

class CWeaponModuleObject : public CItemObject
{
public:
    CWeaponModuleObject();

    const char* GetClassName() const override { return "CWeaponModuleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CWeaponModuleObject)); }

    // The template as a module template; null for a template of another class.
    const CWeaponModuleTemplate* GetModuleTemplate() const;
    // The template's Size; 2147483647 with Infinite_max_size.
    int32_t GetModuleSize() const;
    int32_t GetModuleMaxSize() const;
    // The template's Ammo_type ("" without a module template); whether any letter of the
    // text occurs in it (false for none).
    const char* GetAmmoString() const;
    bool CheckAmmoString(const char* text) const;
    void SetAccuracyMultiplier(float multiplier) { AccuracyMultiplier = multiplier; }
    int32_t GetGroupCount() const override { return CurrentBullets; }

    // Kind 0 of a new game fills the module to Size, before the item's start runs its
    // handlers.
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    // Dropped by a character: the character's weapons that had it loaded let go of it.
    void NotifyHolderChange(CBaseObject* holder, bool silent) override;
    // Before it goes: the parent character's weapons that had it loaded let go of it.
    void OnDelete() override;
    // "CuBu" and "AcMt" (4 bytes each) after the item's chunks; one of another size is
    // skipped with one logged line and the module keeps its value.
    void Serialize(int32_t phase) override;

    // Bullets left; -1 until the game starts.
    int32_t CurrentBullets = -1;
    // Factor on the accuracy of the weapon that has it loaded.
    float AccuracyMultiplier = 1.0f;

private:
    // Every weapon among the holder's children (when the holder is a character) lets go of
    // this module.
    void UnloadFromWeaponsOf(CBaseObject* holder) const;
};
