// CPointLightObject: construction and its descriptor list.
#include "effects/PointLightObject.h"

#include "schemas/PropertySchemas.h"

CPointLightObject::CPointLightObject()
{
    typeBits |= TYPE_LIGHT_POINT;
}

const CPropertyList* CPointLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPointLightObject);
}
