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
};
