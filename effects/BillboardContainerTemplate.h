// CBillboardContainerTemplate: the template of billboard containers.
#pragma once

#include "scene/GroupTemplate.h"

// Adds a property list, defaults and an object class to the group template. GetObjectClassName
// names as text the type that NewObject creates, so the two have to change together.
class CBillboardContainerTemplate : public CGroupTemplate
{
public:
    CBillboardContainerTemplate() = default;
    CBillboardContainerTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CBillboardContainerTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CBillboardContainerObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CBillboardContainerObject"; }
};
