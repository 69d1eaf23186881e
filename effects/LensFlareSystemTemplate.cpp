// CLensFlareSystemTemplate: defaults, objects and the refresh of every object of it.
#include "effects/LensFlareSystemTemplate.h"

#include "effects/LensFlareSystemObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Holds the lens-flare elements that objects of this template copy, and keeps those copies in
// step. SetDefaults marks the template loaded and of lens-flare type, and NewObject makes the
// matching object. When properties change, the template refreshes its own elements first, then
// each object drops its old copy and takes the new one.
const CPropertyList* CLensFlareSystemTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareSystemTemplate);
}

void CLensFlareSystemTemplate::SetDefaults()
{
    CBillboardSystemTemplate::SetDefaults();
    SetLoaded(true);
    Type |= kLensFlareTypeBit;
    Crap_align = 0;
}

CBaseObject* CLensFlareSystemTemplate::NewObject()
{
    return MakeTemplateObject<CLensFlareSystemObject>(this);
}

void CLensFlareSystemTemplate::UpdateProperties()
{
    CBillboardSystemTemplate::UpdateProperties();
    LensFlareSystem.UpdateProperties();
    ForEachObjectOfTemplate<CLensFlareSystemObject>(this,
                                                    [this](CLensFlareSystemObject& flares)
                                                    {
                                                        // The old resources and names go before the copy
                                                        // overwrites the fields that hold them; loading
                                                        // comes last because it works from the copied
                                                        // values.
                                                        flares.LensFlareSystem.ReleaseResources();
                                                        flares.LensFlareSystem.FreeTextureNames();
                                                        CItem::CopyPropertiesFrom(&flares.LensFlareSystem,
                                                                                  &LensFlareSystem, nullptr);
                                                        flares.LensFlareSystem.LoadResources();
                                                    });
}
