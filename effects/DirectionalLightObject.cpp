// CDirectionalLightObject: construction and its descriptor list.
#include "effects/DirectionalLightObject.h"

#include "schemas/PropertySchemas.h"

namespace
{
// The x and z of the world's centre, from which a directional light's object is seen.
constexpr float kWorldCentre = 4000.0f;
} // namespace

CDirectionalLightObject::CDirectionalLightObject()
{
    typeBits |= TYPE_LIGHT_DIRECTIONAL;
    // A directional light has no position (w = 0) and no falloff.
    GetLightSource().position[3] = 0.0f;
    Start_falloff = End_falloff = 1.0f;
    GetLightSource().SetRange(1.0f, 1.0f);
}

const CPropertyList* CDirectionalLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CDirectionalLightObject);
}

void CDirectionalLightObject::PlaceLightSource()
{
    CLightSource& light = GetLightSource();
    light.position[0] = locationMatrix.m[3][0] - kWorldCentre;
    light.position[1] = locationMatrix.m[3][1];
    light.position[2] = locationMatrix.m[3][2] - kWorldCentre;
    light.position[3] = 0.0f;
    for (int32_t i = 0; i < 4; ++i)
        light.direction[i] = locationMatrix.m[2][i];
}
