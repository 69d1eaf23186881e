// CTestSphereTemplate: the template of test spheres.
#pragma once

#include "world/TestBoxTemplate.h"

class CTestSphereTemplate : public CTestBoxTemplate
{
public:
    CTestSphereTemplate() = default;
    CTestSphereTemplate(int32_t templateId, const char* name, const char* file)
        : CTestBoxTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CTestSphereTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CTestSphereObject bound to this template.
    CBaseObject* NewObject() override;
};
