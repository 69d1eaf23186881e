// CLensFlareSystemObject: a billboard system drawn as lens flares, with its copy of the
// template's lens flare elements.
#pragma once

#include "effects/BillboardSystemObject.h"
#include "effects/LensFlareSystem.h"

class CLensFlareSystemObject : public CBillboardSystemObject
{
public:
    CLensFlareSystemObject();

    const char* GetClassName() const override { return "CLensFlareSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLensFlareSystemObject)); }
    // The billboard system's copy, then the template's lens flare elements with their
    // textures.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;

    CLensFlareSystem lensFlareSystem;
};
