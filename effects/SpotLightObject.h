// CSpotLightObject: the scene object of a spot light.
#pragma once

#include "effects/LightObject.h"

class CSpotLightObject : public CLightObject
{
public:
    CSpotLightObject();

    const char* GetClassName() const override { return "CSpotLightObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CSpotLightObject)); }
    // z is Spread_angle; x and y the falloff as for every light; then the cone follows.
    void SetScale(const CVector3& scale) override;
    // (Start_falloff, End_falloff, Spread_angle).
    void GetScale(CVector3& scale) const override;

    float Spread_angle = 15.0f;
    float Spot_exponent = 10.0f;
};
