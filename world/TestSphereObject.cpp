// CTestSphereObject: construction and its descriptor list.
#include "world/TestSphereObject.h"

#include "schemas/PropertySchemas.h"

CTestSphereObject::CTestSphereObject()
{
    typeBits |= TYPE_TEST_SPHERE;
}

const CPropertyList* CTestSphereObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestSphereObject);
}
