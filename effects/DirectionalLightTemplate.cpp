// CDirectionalLightTemplate: defaults and the objects of the class.
#include "effects/DirectionalLightTemplate.h"

#include "effects/DirectionalLightObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

const CPropertyList* CDirectionalLightTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CDirectionalLightTemplate);
}

void CDirectionalLightTemplate::SetDefaults()
{
    // Runs first so that the directional bit is added to whatever Type the base defaults leave,
    // and none of their bits are lost.
    CLightTemplate::SetDefaults();
    Type |= TYPE_LIGHT_DIRECTIONAL;
}

CBaseObject* CDirectionalLightTemplate::NewObject()
{
    // The object's constructor sets the same TYPE_LIGHT_DIRECTIONAL bit in its own typeBits,
    // independently of this template's Type.
    return MakeTemplateObject<CDirectionalLightObject>(this);
}
