// CWeaponObject: the scene object of a weapon, an item. This holds what the scene model
// reads of it when a hit is passed on: the damage it deals.
#pragma once

#include "characters/ItemObject.h"

class CWeaponObject : public CItemObject
{
public:
    CWeaponObject();

    const char* GetClassName() const override { return "CWeaponObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CWeaponObject)); }

    virtual float GetDamage() const { return Damage; }

    float Damage = 0.0f;
};
