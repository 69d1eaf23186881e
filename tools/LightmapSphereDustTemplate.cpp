// CLightmapSphereDustTemplate: defaults and the objects of the class.
#include "tools/LightmapSphereDustTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "tools/LightmapSphereDustObject.h"

// Gives the template its defaults and makes its objects, which are bound to the template they come
// from.
const CPropertyList* CLightmapSphereDustTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapSphereDustTemplate);
}

void CLightmapSphereDustTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    // A template with no file name counts as loaded at once; one with a name starts as not loaded.
    SetLoaded(!HasTemplateFileName());
    Type |= TYPE_LIGHTMAP_SPHERE_DUST;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
}

CBaseObject* CLightmapSphereDustTemplate::NewObject()
{
    return MakeTemplateObject<CLightmapSphereDustObject>(this);
}
