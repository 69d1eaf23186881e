// CSpotLightTemplate: defaults and the objects of the class.
#include "effects/SpotLightTemplate.h"

#include "effects/SpotLightObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Supplies the property list, default type bits and scene objects of spot lights on top of what
// the light template provides.
const CPropertyList* CSpotLightTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSpotLightTemplate);
}

void CSpotLightTemplate::SetDefaults()
{
    CLightTemplate::SetDefaults();
    // Added with OR after the base call, so the type bits set there are kept.
    Type |= TYPE_LIGHT_SPOT;
}

CBaseObject* CSpotLightTemplate::NewObject()
{
    return MakeTemplateObject<CSpotLightObject>(this);
}
