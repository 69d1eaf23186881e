// CLensFlareObject: a billboard object whose own variables include a lens-flare system: the
// billboard is the glow of a light, the elements are drawn as far as the light is visible.
// It always faces the camera.
#pragma once

#include "effects/BillboardObject.h"
#include "effects/LensFlareQueryClient.h"
#include "effects/LensFlareSystem.h"

class CLensFlareObject : public CBillboardObject
{
public:
    CLensFlareObject();

    const char* GetClassName() const override { return "CLensFlareObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLensFlareObject)); }
    // "Face_camera" goes back to "Rotate XYZ", then the billboard object's, then the
    // element textures.
    void UpdateProperties() override;
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    void Render(int32_t passKind, int32_t flags) override { queryClient.Render(passKind, flags); }
    // The billboard object's chunks, then the element names.
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;

    // Variables after the billboard object's.
    int32_t Flare_Align_marker = 0;
    CLensFlareSystem LensFlareSystem;
    CLensFlareQueryClient queryClient{*this, LensFlareSystem};
};
