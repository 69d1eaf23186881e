// CFlagTemplate: defaults of the class.
#include "world/FlagTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "world/FlagObject.h"

// Gives a flag template its starting values and makes its objects: the group defaults run first,
// so the flag's type bit, wireframe colour and group membership are applied on top.
const CPropertyList* CFlagTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CFlagTemplate);
}

void CFlagTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    Type |= TYPE_FLAG;
    Wireframe_color[0] = 0.0f;
    Wireframe_color[1] = 0.5f;
    Wireframe_color[2] = 0.7f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
}

CBaseObject* CFlagTemplate::NewObject()
{
    return new CFlagObject();
}
