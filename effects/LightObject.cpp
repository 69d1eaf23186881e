// CLightObject: construction and its descriptor list.
#include "effects/LightObject.h"

#include "schemas/PropertySchemas.h"

CLightObject::CLightObject()
{
    typeBits |= TYPE_LIGHT;
}

CLightObject::~CLightObject() = default;

const CPropertyList* CLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightObject);
}
