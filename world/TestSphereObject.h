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
};
