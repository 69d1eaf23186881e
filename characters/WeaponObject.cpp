// CWeaponObject: the weapon's type bit.
#include "characters/WeaponObject.h"

#include "schemas/PropertySchemas.h"

CWeaponObject::CWeaponObject()
{
    typeBits |= TYPE_WEAPON;
}

const CPropertyList* CWeaponObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponObject);
}
