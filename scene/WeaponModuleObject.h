// CWeaponModuleObject: the scene object of a weapon module (ammunition and the like).
#pragma once

#include "scene/ItemObject.h"

class CWeaponModuleObject : public CItemObject
{
public:
    CWeaponModuleObject();

    const char* GetClassName() const override { return "CWeaponModuleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CWeaponModuleObject)); }
};
