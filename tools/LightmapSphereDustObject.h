// CLightmapSphereDustObject: a spherical lightmap dust volume.
#pragma once

#include "scene/BaseObject.h"

class CLightmapSphereDustObject : public CBaseObject
{
public:
    CLightmapSphereDustObject();

    const char* GetClassName() const override { return "CLightmapSphereDustObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLightmapSphereDustObject)); }
};
