// CDirectionalLightObject: construction and its descriptor list.
#include "effects/DirectionalLightObject.h"

#include "schemas/PropertySchemas.h"

#include <cmath>

namespace
{
// The x and z of the world's centre, from which a directional light's object is seen.
constexpr float kWorldCentre = 4000.0f;
} // namespace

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

void CDirectionalLightObject::PlaceLightSource()
{
    CLightSource& light = GetLightSource();
    light.position[0] = locationMatrix.m[3][0] - kWorldCentre;
    light.position[1] = locationMatrix.m[3][1];
    light.position[2] = locationMatrix.m[3][2] - kWorldCentre;
    light.position[3] = 0.0f;
    // The way the light travels, away from that point: what the device light and the
    // dominant light of a set are given.
    const float length = std::sqrt(light.position[0] * light.position[0] + light.position[1] * light.position[1] +
                                   light.position[2] * light.position[2]);
    const float inverse = length > 1e-6f ? 1.0f / length : 0.0f;
    for (int32_t i = 0; i < 3; ++i)
        light.direction[i] = -light.position[i] * inverse;
    light.direction[3] = 0.0f;
}
