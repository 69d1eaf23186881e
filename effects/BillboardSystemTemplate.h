// CBillboardSystemTemplate: the template of billboard systems and the billboard set its
// objects copy; editing it refreshes every object made from it. The manager may always
// unload it.
#pragma once

#include "effects/BillboardSystem.h"
#include "scene/GroupTemplate.h"

class CBillboardSystemTemplate : public CGroupTemplate
{
public:
    CBillboardSystemTemplate() = default;
    CBillboardSystemTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CBillboardSystemTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CBillboardSystemObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CBillboardSystemObject"; }
    // The manager may unload it even without a file.
    bool HasFile() const override { return true; }
    // The base refresh, then the billboard system prepares itself again and every object
    // of this template drops its set and buffers and takes a fresh copy of the system.
    void UpdateProperties() override;

    // The billboard set the objects of the template copy.
    CBillboardSystem billboardSystem;
};
