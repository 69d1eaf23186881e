// CBillboardContainerObject: many small billboards ("stubs") packed into one object, each
// with its position and a colour scale.
#pragma once

#include "core/Vector.h"
#include "scene/BaseObject.h"

#include <vector>

// One packed billboard.
struct CBillboardStub
{
    CVector3 position{0.0f, 0.0f, 0.0f};
    float colorScale = 1.0f;
};

class CBillboardContainerObject : public CBaseObject
{
public:
    CBillboardContainerObject();

    const char* GetClassName() const override { return "CBillboardContainerObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardContainerObject)); }

    // Scales every stub's colour by its distance d from point: 1 + m (farScale - 1), m 0
    // up to nearDistance (limited to farDistance), 1 from farDistance on and linear
    // between; m is 1 throughout when farDistance is not above 1e-6 or equals the near
    // distance. With a unit normal the distance is measured within the plane through
    // point.
    void SetStubsColorScaleByPlaneRange(const CVector3& point, const CVector3& normal, float farDistance,
                                        float nearDistance = 0.0f, float farScale = 0.0f);

    std::vector<CBillboardStub> stubs;
};
