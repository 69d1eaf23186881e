// CLensFlareTemplate: defaults and the objects of the class.
#include "effects/LensFlareTemplate.h"

#include "effects/LensFlareObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Extends the billboard template for single lens flares: SetDefaults marks it loaded and adds the
// lens-flare type bit after the base defaults, and NewObject makes a CLensFlareObject bound to it.
const CPropertyList* CLensFlareTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareTemplate);
}

void CLensFlareTemplate::SetDefaults()
{
    CBillboardTemplate::SetDefaults();
    SetLoaded(true);
    Type |= kLensFlareTypeBit;
}

CBaseObject* CLensFlareTemplate::NewObject()
{
    return MakeTemplateObject<CLensFlareObject>(this);
}
