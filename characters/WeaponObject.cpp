// CWeaponObject: construction, loading and spending ammunition, holder changes, inventory
// visibility and the saved chunks.
#include "characters/WeaponObject.h"

#include "characters/BaseCharacterObject.h"
#include "scene/WeaponModuleObject.h"
#include "scene/WeaponModuleTemplate.h"
#include "scene/WeaponTemplate.h"
#include "schemas/PropertySchemas.h"

CWeaponObject::CWeaponObject()
{
    typeBits |= TYPE_WEAPON;
}

const CPropertyList* CWeaponObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponObject);
}

const CWeaponTemplate* CWeaponObject::GetWeaponTemplate() const
{
    return dynamic_cast<const CWeaponTemplate*>(GetTemplate());
}

CBaseCharacterObject* CWeaponObject::GetHolder() const
{
    return AsBaseCharacter(GetHolderCharacter());
}

void CWeaponObject::SetCurrentWeaponMark(bool marked)
{
    if (marked)
        flagByte1 |= OBJFLAG1_CURRENT_WEAPON;
    else
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_CURRENT_WEAPON);
}

// ---- Ammunition -------------------------------------------------------------------------------

bool CWeaponObject::ReloadAmmo(const char*, const CWeaponModuleTemplate*, bool, bool)
{
    return false;
}

bool CWeaponObject::ReloadAmmoWithModule(const char*, CWeaponModuleObject*)
{
    return false;
}

bool CWeaponObject::ConsumeBullets(int32_t& count, CBaseObject*)
{
    count = 0;
    return false;
}

void CWeaponObject::ThrowAwayCurrentAmmoClip() {}

bool CWeaponObject::HasAmmo(bool) const
{
    return true;
}

bool CWeaponObject::TryToLoadAmmo(bool)
{
    return true;
}

int32_t CWeaponObject::CountHolderBullets(const CWeaponModuleTemplate*) const
{
    return 0;
}

bool CWeaponObject::CheckModule(const CWeaponModuleObject*) const
{
    return false;
}

bool CWeaponObject::CheckModule(const char*) const
{
    return false;
}

const char* CWeaponObject::GetAmmoString() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Ammo_types : "";
}

CWeaponModuleObject* CWeaponObject::GetCurrentAmmo() const
{
    return dynamic_cast<CWeaponModuleObject*>(CurrentAmmo.GetTarget());
}

void CWeaponObject::SetCurrentAmmo(CWeaponModuleObject* module)
{
    CurrentAmmo.Detach();
    if (module != nullptr)
        CurrentAmmo.Attach(module);
}

void CWeaponObject::UnloadModule(const CWeaponModuleObject* module)
{
    if (module != nullptr && CurrentAmmo.GetTarget() == module)
        CurrentAmmo.Detach();
}

// ---- Holder changes and the inventory ---------------------------------------------------------

void CWeaponObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    CItemObject::ChangeParent(newParent, force, keepLocal);
}

void CWeaponObject::GoToHand(bool otherHand)
{
    CItemObject::GoToHand(otherHand);
}

void CWeaponObject::NotifyHolderChange(CBaseObject* holder, bool silent)
{
    CItemObject::NotifyHolderChange(holder, silent);
}

bool CWeaponObject::VisibleInInventory() const
{
    return CItemObject::VisibleInInventory();
}

bool CWeaponObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    return CItemObject::GameStart(time, kind, flag);
}

void CWeaponObject::Serialize(int32_t phase)
{
    CItemObject::Serialize(phase);
}
