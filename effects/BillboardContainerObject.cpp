// CBillboardContainerObject: construction, its descriptor list and the stubs' colour
// scale by distance.
#include "effects/BillboardContainerObject.h"

#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <cmath>

CBillboardContainerObject::CBillboardContainerObject()
{
    typeBits |= TYPE_BILLBOARD_CONTAINER;
}

const CPropertyList* CBillboardContainerObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardContainerObject);
}

void CBillboardContainerObject::SetStubsColorScaleByPlaneRange(const CVector3& point, const CVector3& normal,
                                                               float farDistance, float nearDistance,
                                                               float farScale)
{
    constexpr float kEpsilon = 1e-6f;
    nearDistance = std::min(nearDistance, farDistance);
    const bool inPlane = std::fabs(normal.length2() - 1.0f) <= kEpsilon;
    const bool stepOnly = !(farDistance > kEpsilon) || farDistance == nearDistance;
    for (CBillboardStub& stub : stubs)
    {
        CVector3 offset = stub.position - point;
        if (inPlane)
            offset = offset - normal * offset.dot(normal);
        const float distance = offset.length();
        float m = 1.0f;
        if (!stepOnly)
        {
            if (distance <= nearDistance)
                m = 0.0f;
            else if (distance < farDistance)
                m = (distance - nearDistance) / (farDistance - nearDistance);
        }
        else if (farDistance > kEpsilon && distance <= nearDistance)
            m = 0.0f;
        stub.colorScale = 1.0f + m * (farScale - 1.0f);
    }
}
