// CBillboardContainerTemplate: defaults and the objects of the class.
#include "effects/BillboardContainerTemplate.h"

#include "effects/BillboardContainerObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Extends the group template's defaults with the container type bit and its own helper colour, and
// creates the container objects bound to it.
const CPropertyList* CBillboardContainerTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardContainerTemplate);
}

void CBillboardContainerTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    // The bit is added with OR so that the type bits already set stay in place.
    Type |= TYPE_BILLBOARD_CONTAINER;
    Wireframe_color[0] = 0.1f;
    Wireframe_color[1] = 0.1f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
}

CBaseObject* CBillboardContainerTemplate::NewObject()
{
    return MakeTemplateObject<CBillboardContainerObject>(this);
}
