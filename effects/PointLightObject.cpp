// CPointLightObject: construction and its descriptor list.
#include "effects/PointLightObject.h"

#include "files/SchemaRegistry.h"

// Marks the object as a point light and passes the default falloff distances to its light source,
// so both start out equal.
CPointLightObject::CPointLightObject()
{
    typeBits |= TYPE_LIGHT_POINT;
    Start_falloff = 5.0f;
    End_falloff = 20.0f;
    GetLightSource().SetRange(Start_falloff, End_falloff);
}

const CPropertyList* CPointLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPointLightObject);
}
