// CSpotLightObject: construction and its descriptor list.
#include "effects/SpotLightObject.h"

#include "schemas/PropertySchemas.h"

CSpotLightObject::CSpotLightObject()
{
    typeBits |= TYPE_LIGHT_SPOT;
}

const CPropertyList* CSpotLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSpotLightObject);
}
