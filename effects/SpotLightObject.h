// CSpotLightObject: the scene object of a spot light.
#pragma once

#include "effects/LightObject.h"

class ChunkSaver;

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
    // The cone (Start_falloff, End_falloff, Spread_angle) in the editor colour.
    void Render(int32_t passKind, int32_t flags) override;
    // Across the cone at Start_falloff, along it to End_falloff.
    void GetMyBoundingBox(CBoundingBox& box) override;
    // The light's chunks, then "angl" (Spread_angle) and "spot" (Spot_exponent), 4 bytes
    // each.
    void SerializeWith(ChunkSaver& file) override;
    // Only inside the cone of Spread_angle, falling off towards its edge by Spot_exponent.
    float GetIncidentIntensity(const CVector3& point, const CVector3& normal, const Vector& lightPosition,
                               bool twoSided) const override;

    float Spread_angle = 15.0f;
    float Spot_exponent = 10.0f;
};
