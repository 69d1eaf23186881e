// CTestSphereObject: a test volume shaped as a sphere; it shares the test box's lists,
// flags and script face.
#pragma once

#include "world/TestBoxObject.h"

class CTestSphereObject : public CTestBoxObject
{
public:
    CTestSphereObject();

    const char* GetClassName() const override { return "CTestSphereObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CTestSphereObject)); }

    // The volume is the ball of radius Size[0] around the object's origin: strictly inside,
    // and with a soft edge the factor rises from 0 on the surface to 1 at Soft_edge inside.
    bool IsInsideOwnBox(const CVector3& localPoint) override;
    float GetOwnBoxInsideFactor(const CVector3& localPoint) override;
};
