// CWeaponModuleObject: the module's type bit and property list.
#include "scene/WeaponModuleObject.h"

#include "schemas/PropertySchemas.h"

CWeaponModuleObject::CWeaponModuleObject()
{
    typeBits |= TYPE_WEAPON_MODULE;
}

const CPropertyList* CWeaponModuleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponModuleObject);
}
