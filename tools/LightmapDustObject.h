// CLightmapDustObject: a lightmap dust volume: a box that scatters dust light into the lightmaps computed
// around it.
#pragma once

#include "scene/BaseObject.h"

class CLightmapDustObject : public CBaseObject
{
public:
    CLightmapDustObject();

    const char* GetClassName() const override { return "CLightmapDustObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLightmapDustObject)); }
};
