// CTestSphereTemplate: defaults and the objects of the class.
#include "world/TestSphereTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "world/TestSphereObject.h"

// Specialises the box template for spheres: it builds on the box defaults, adds the sphere type
// bit and makes sphere objects instead of boxes.
const CPropertyList* CTestSphereTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestSphereTemplate);
}

void CTestSphereTemplate::SetDefaults()
{
    CTestBoxTemplate::SetDefaults();
    // The test box bit stays set too.
    Type |= TYPE_TEST_SPHERE;
}

CBaseObject* CTestSphereTemplate::NewObject()
{
    return MakeTemplateObject<CTestSphereObject>(this);
}
