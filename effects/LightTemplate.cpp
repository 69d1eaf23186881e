// CLightTemplate: defaults of the class.
#include "effects/LightTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"

// Links the light template to its schema property list and sets its default values on top of those
// of CBaseTemplate.
const CPropertyList* CLightTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightTemplate);
}

void CLightTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    // With no template file named, it counts as loaded at once.
    SetLoaded(!HasTemplateFileName());
    Type |= TYPE_LIGHT;
    Wireframe_color[0] = 0.7f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 0.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
}
