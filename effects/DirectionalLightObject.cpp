// CDirectionalLightObject: construction and its descriptor list.
#include "effects/DirectionalLightObject.h"

#include "schemas/PropertySchemas.h"

CDirectionalLightObject::CDirectionalLightObject()
{
    typeBits |= TYPE_LIGHT_DIRECTIONAL;
    // A directional light has no position: w = 0.
    GetLightSource().position[3] = 0.0f;
}

const CPropertyList* CDirectionalLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CDirectionalLightObject);
}
