// CTestSphereObject: construction and its descriptor list.
#include "world/TestSphereObject.h"

#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <cmath>

CTestSphereObject::CTestSphereObject()
{
    typeBits |= TYPE_TEST_SPHERE;
}

const CPropertyList* CTestSphereObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestSphereObject);
}

bool CTestSphereObject::IsInsideOwnBox(const CVector3& localPoint)
{
    const float radius = Size[0];
    return localPoint.x * localPoint.x + localPoint.y * localPoint.y + localPoint.z * localPoint.z < radius * radius;
}

float CTestSphereObject::GetOwnBoxInsideFactor(const CVector3& localPoint)
{
    if (Soft_edge <= 0.0f)
        return IsInsideOwnBox(localPoint) ? 1.0f : 0.0f;
    const float depth = Size[0] - std::sqrt(localPoint.x * localPoint.x + localPoint.y * localPoint.y +
                                            localPoint.z * localPoint.z);
    return std::clamp(depth / Soft_edge, 0.0f, 1.0f);
}
