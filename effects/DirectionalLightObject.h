// CDirectionalLightObject: the scene object of a directional light.
#pragma once

#include "effects/LightObject.h"

class CDirectionalLightObject : public CLightObject
{
public:
    CDirectionalLightObject();

    const char* GetClassName() const override { return "CDirectionalLightObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CDirectionalLightObject)); }

    // A directional light has no falloff to scale, and its light comes from where it
    // stands, so turning it changes nothing.
    void SetScale(const CVector3&) override {}
    void SetRotation(const CVector3&) override {}
    // A wire sphere of End_falloff and the line to the world's centre the light shines at.
    void Render(int32_t passKind, int32_t flags) override;
    // The cube of End_falloff and the world's centre, seen from the object.
    void GetMyBoundingBox(CBoundingBox& box) override;
    // Sunlight does not fall off.
    float GetAttenuation(float) const override { return 1.0f; }
    float GetModelAttenuation(float) const override { return 1.0f; }
    // The receiver cell's occluders lie on the cells from it towards the light.
    void CollectOccluders(int32_t cellX, int32_t cellZ) override;

protected:
    // The light comes from where the object stands as seen from the world's centre
    // (4000, 0, 4000): its position is that vector with w = 0 (towards the light, the
    // device light shines the other way); its direction is the object's z row.
    void PlaceLightSource() override;
};
