// CPointLightTemplate: defaults and the objects of the class.
#include "effects/PointLightTemplate.h"

#include "effects/PointLightObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Builds on the light template: SetDefaults adds the point-light bit to the base's type bits,
// which the constructors here do not, and NewObject makes the matching scene object.
const CPropertyList* CPointLightTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPointLightTemplate);
}

void CPointLightTemplate::SetDefaults()
{
    CLightTemplate::SetDefaults();
    Type |= TYPE_LIGHT_POINT;
}

CBaseObject* CPointLightTemplate::NewObject()
{
    return MakeTemplateObject<CPointLightObject>(this);
}
