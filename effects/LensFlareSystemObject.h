// CLensFlareSystemObject: a billboard-system object with its copy of the template's
// lens-flare system: the billboard is the glow of a light, the elements are drawn as far as
// the light is visible.
#pragma once

#include "effects/BillboardSystemObject.h"
#include "effects/LensFlareQueryClient.h"
#include "effects/LensFlareSystem.h"

class CLensFlareSystemObject : public CBillboardSystemObject
{
public:
    CLensFlareSystemObject();

    const char* GetClassName() const override { return "CLensFlareSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLensFlareSystemObject)); }
    // The billboard system's copy, then the template's lens-flare system copied by
    // property names and its textures taken.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    void Render(int32_t passKind, int32_t flags) override { queryClient.Render(passKind, flags); }
    // The billboard-system object's chunks, then the element names.
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;

    CLensFlareSystem LensFlareSystem;
    CLensFlareQueryClient queryClient{*this, LensFlareSystem};
};
