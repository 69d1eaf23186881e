// CBillboardSystemObject: construction, the copy of its template's system and its size
// and aspect.
#include "effects/BillboardSystemObject.h"

#include "effects/BillboardSystemTemplate.h"
#include "files/SchemaRegistry.h"

// Gives a scene object its own copy of the template's billboard system. MakeDefaultName copies the
// properties and then loads resources; a later template edit repeats that from outside, emptying
// the buffers through FreeBillboardBuffers.
CBillboardSystemObject::CBillboardSystemObject()
{
    typeBits |= TYPE_BILLBOARD_SYSTEM;
    displayColor = Vector(0.75f, 0.75f, 1.0f, 1.0f);
}

CBillboardSystemObject::~CBillboardSystemObject()
{
    SetAnimatingFlag(false);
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
    // Set after the copy so the object's own id stands, and before the resources load.
    billboardSystem.syncSlot = Flare_animation_sync_id;
    billboardSystem.LoadResources();
}

void CBillboardSystemObject::SetSizeAndAspect(float newSize, float newAspect)
{
    if (newSize >= 0.0f)
        billboardSystem.Size = newSize;
    if (newAspect >= 0.0f)
        billboardSystem.Aspect = newAspect;
}

void CBillboardSystemObject::FreeBillboardBuffers()
{
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    for (std::vector<float>& buffer : billboardBuffers)
        std::vector<float>().swap(buffer);
}
