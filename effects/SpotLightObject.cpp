// CSpotLightObject: construction and its descriptor list.
#include "effects/SpotLightObject.h"

#include "schemas/PropertySchemas.h"

CSpotLightObject::CSpotLightObject()
{
    typeBits |= TYPE_LIGHT_SPOT;
    Start_falloff = 60.0f;
    End_falloff = 74.234f;
    GetLightSource().SetRange(Start_falloff, End_falloff);
    GetLightSource().SetSpot(Spread_angle, Spot_exponent);
}

void CSpotLightObject::SetScale(const CVector3& scale)
{
    Spread_angle = scale.z;
    CLightObject::SetScale(scale);
    GetLightSource().SetSpot(Spread_angle, Spot_exponent);
}

void CSpotLightObject::GetScale(CVector3& scale) const
{
    scale = CVector3(Start_falloff, End_falloff, Spread_angle);
}

const CPropertyList* CSpotLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSpotLightObject);
}
