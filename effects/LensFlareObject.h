// CLensFlareObject: a billboard drawn as a lens flare.
#pragma once

#include "effects/BillboardObject.h"

class CLensFlareObject : public CBillboardObject
{
public:
    CLensFlareObject();

    const char* GetClassName() const override { return "CLensFlareObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLensFlareObject)); }
};
