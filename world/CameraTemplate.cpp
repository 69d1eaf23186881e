// CCameraTemplate: defaults and the objects of the class.
#include "world/CameraTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "world/CameraObject.h"

// Gives camera templates their property list, their defaults on top of the group's, and the camera
// objects made from them.
const CPropertyList* CCameraTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCameraTemplate);
}

void CCameraTemplate::SetDefaults()
{
    // The base runs first, because the lines below add to or replace what it leaves.
    CGroupTemplate::SetDefaults();
    Type |= TYPE_CAMERA;
    Wireframe_color[0] = 0.7f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 0.7f;
    Wireframe_color[3] = 1.0f;
}

CBaseObject* CCameraTemplate::NewObject()
{
    return MakeTemplateObject<CCameraObject>(this);
}
