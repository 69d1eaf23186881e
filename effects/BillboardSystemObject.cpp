// CBillboardSystemObject: construction, the copy of its template's system and the script
// steering of its look.
#include "effects/BillboardSystemObject.h"

#include "effects/BillboardObject.h"
#include "scene/BillboardSystemTemplate.h"
#include "scene/FrameClock.h"
#include "schemas/PropertySchemas.h"

CBillboardSystemObject::CBillboardSystemObject()
{
    typeBits |= TYPE_BILLBOARD_SYSTEM;
}

const CPropertyList* CBillboardSystemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardSystemObject);
}

void CBillboardSystemObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    if (auto* systemTemplate = dynamic_cast<CBillboardSystemTemplate*>(newTemplate))
        CItem::CopyPropertiesFrom(&billboardSystem, &systemTemplate->billboardSystem, nullptr);
    billboardSystem.LoadResources();
}

void CBillboardSystemObject::SetAnimationMode(int32_t mode)
{
    if (animation.SetMode(mode, gFrameClock.CurrentFrameTime))
        SetObjectFrameUpdate(this, mode != 0);
}

void CBillboardSystemObject::SetSizeAndAspect(float newSize, float newAspect)
{
    if (newSize >= 0.0f)
        size = newSize;
    if (newAspect >= 0.0f)
        aspect = newAspect;
}

void CBillboardSystemObject::FreeBillboardBuffers()
{
    for (std::vector<float>& buffer : billboardBuffers)
        std::vector<float>().swap(buffer);
}
