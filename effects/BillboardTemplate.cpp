// CBillboardTemplate: defaults and the objects of the class.
#include "effects/BillboardTemplate.h"

#include "effects/BillboardObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Supplies the property list, defaults and object creation for single billboards, building on the
// base template's defaults.
const CPropertyList* CBillboardTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardTemplate);
}

void CBillboardTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    // The class reads no file sections, so it counts as loaded once its defaults are set.
    SetLoaded(true);
    Type |= TYPE_BILLBOARD;
    Wireframe_color[0] = 0.1f;
    Wireframe_color[1] = 0.1f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
}

CBaseObject* CBillboardTemplate::NewObject()
{
    return MakeTemplateObject<CBillboardObject>(this);
}
