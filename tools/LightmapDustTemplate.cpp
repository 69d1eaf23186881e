// CLightmapDustTemplate: defaults and the objects of the class.
#include "tools/LightmapDustTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "tools/LightmapDustObject.h"

// Supplies the property list, sets the defaults of a dust template and makes the objects bound to
// it.
const CPropertyList* CLightmapDustTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapDustTemplate);
}

void CLightmapDustTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    // With a file name the template starts as not loaded; without one it counts as loaded at once.
    SetLoaded(!HasTemplateFileName());
    Type |= TYPE_LIGHTMAP_DUST;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
}

CBaseObject* CLightmapDustTemplate::NewObject()
{
    return MakeTemplateObject<CLightmapDustObject>(this);
}
