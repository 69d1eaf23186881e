// CWeaponModuleObject: the module's bullets, its ammunition letters and its saved chunks.
#include "scene/WeaponModuleObject.h"

#include "scene/WeaponModuleTemplate.h"
#include "schemas/PropertySchemas.h"

#include <cstring>

CWeaponModuleObject::CWeaponModuleObject()
{
    typeBits |= TYPE_WEAPON_MODULE;
}

const CPropertyList* CWeaponModuleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponModuleObject);
}

const CWeaponModuleTemplate* CWeaponModuleObject::GetModuleTemplate() const
{
    return dynamic_cast<const CWeaponModuleTemplate*>(GetTemplate());
}

int32_t CWeaponModuleObject::GetModuleSize() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    return moduleTemplate != nullptr ? moduleTemplate->Size : 0;
}

int32_t CWeaponModuleObject::GetModuleMaxSize() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    if (moduleTemplate == nullptr)
        return 0;
    return moduleTemplate->Infinite_max_size ? 2147483647 : moduleTemplate->Size;
}

const char* CWeaponModuleObject::GetAmmoString() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    return moduleTemplate != nullptr ? moduleTemplate->Ammo_type : "";
}

bool CWeaponModuleObject::CheckAmmoString(const char* text) const
{
    if (text == nullptr)
        return false;
    const char* letters = GetAmmoString();
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (std::strchr(letters, *c) != nullptr)
            return true;
    }
    return false;
}

bool CWeaponModuleObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    return CItemObject::GameStart(time, kind, flag);
}

void CWeaponModuleObject::NotifyHolderChange(CBaseObject* holder, bool silent)
{
    CItemObject::NotifyHolderChange(holder, silent);
}

void CWeaponModuleObject::OnDelete()
{
    CItemObject::OnDelete();
}

void CWeaponModuleObject::Serialize(int32_t phase)
{
    CItemObject::Serialize(phase);
}
