// CPointLightObject: the scene object of a point light.
#pragma once

#include "effects/LightObject.h"

class CPointLightObject : public CLightObject
{
public:
    CPointLightObject();

    const char* GetClassName() const override { return "CPointLightObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CPointLightObject)); }
    // A point light shines alike in every direction: turning it changes nothing.
    void SetRotation(const CVector3&) override {}
};
