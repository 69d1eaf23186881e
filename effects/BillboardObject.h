// CBillboardObject: one billboard placed in a scene, whose billboard settings are its own
// variables (the nested block "billboardSystem"). Its scale is the billboard's shape; a
// billboard that follows a sync slot keeps animating whatever its mode.
#pragma once

#include "effects/BillboardObjectBase.h"

class CBillboardObject : public CBillboardObjectBase
{
public:
    CBillboardObject();

    const char* GetClassName() const override { return "CBillboardObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardObject)); }
    // The base, then the billboard system prepares itself again.
    void UpdateProperties() override;
    // The base; the system takes the object's sync slot and prepares itself.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The scale is the billboard's shape: x its size, y / x its aspect (kept when x is
    // about 0, where the ratio has no meaning). The object's own scale stays.
    void SetScale(const CVector3& scale) override;
    using CBaseObject::SetScale;
    int32_t GetSyncSlot() const override { return Flare_animation_sync_id; }

    // Variables, in list order (the system's between the two).
    int32_t Align_marker = 0;
    int32_t Flare_animation_sync_id = -1;

protected:
    bool AnimatesInMode(int32_t mode) const override { return mode != 0 || Flare_animation_sync_id >= 0; }
    bool DrawsFaintFades() const override { return false; }
};
