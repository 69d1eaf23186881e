// CLensFlareSystemObject: construction, the copy of its template's elements and its
// chunks.
#include "effects/LensFlareSystemObject.h"

#include "effects/LensFlareSystemTemplate.h"
#include "files/SchemaRegistry.h"

// Keeps its own copy of the lens-flare elements on top of the billboard state. Taking a template
// copies the elements by property and loads their resources; a saved object reads them from its
// chunks instead and loads resources in RestoreAfterLoad.
CLensFlareSystemObject::CLensFlareSystemObject()
{
    typeBits |= kLensFlareTypeBit;
}

const CPropertyList* CLensFlareSystemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareSystemObject);
}

void CLensFlareSystemObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBillboardSystemObject::MakeDefaultName(newTemplate);
    // A template of another class fails the cast and nothing is copied; the resources are loaded
    // either way.
    if (auto* flareTemplate = dynamic_cast<CLensFlareSystemTemplate*>(newTemplate))
        CItem::CopyPropertiesFrom(&LensFlareSystem, &flareTemplate->LensFlareSystem, nullptr);
    LensFlareSystem.LoadResources();
}

void CLensFlareSystemObject::Serialize(int32_t phase)
{
    CBillboardSystemObject::Serialize(phase);
    LensFlareSystem.Serialize();
}

void CLensFlareSystemObject::RestoreAfterLoad()
{
    CBillboardSystemObject::RestoreAfterLoad();
    LensFlareSystem.LoadResources();
}
