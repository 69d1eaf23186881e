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
};
