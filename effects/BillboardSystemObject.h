// CBillboardSystemObject: one billboard placed in a scene whose settings come from its
// template's billboard system, copied when the object is made. Scaling leaves it as it is;
// scripts set its size and aspect. It keeps the two buffers of billboard data its template
// frees when it is edited.
#pragma once

#include "effects/BillboardObjectBase.h"

#include <vector>

class CBillboardSystemObject : public CBillboardObjectBase
{
public:
    CBillboardSystemObject();
    ~CBillboardSystemObject() override;

    const char* GetClassName() const override { return "CBillboardSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardSystemObject)); }
    // The base; the template's billboard system copied into the object's, the sync slot
    // passed on and the system prepared.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The shape comes from the template: scaling changes nothing.
    void SetScale(const CVector3&) override {}
    using CBaseObject::SetScale;
    int32_t GetSyncSlot() const override { return Flare_animation_sync_id; }

    // Script steering: each value is stored only when it is not negative.
    void SetSizeAndAspect(float size, float aspect);
    // Frees and empties both billboard buffers.
    void FreeBillboardBuffers();

    // The object's only variable.
    int32_t Flare_animation_sync_id = -1;
    std::vector<float> billboardBuffers[2];

protected:
    bool AnimatesInMode(int32_t mode) const override { return mode != 0; }
    bool DrawsFaintFades() const override { return true; }
};
