// CLensFlareSystemTemplate: the template of lens flare systems.
#pragma once

#include "effects/BillboardSystemTemplate.h"
#include "effects/LensFlareSystem.h"

class CLensFlareSystemTemplate : public CBillboardSystemTemplate
{
public:
    CLensFlareSystemTemplate() = default;
    CLensFlareSystemTemplate(int32_t templateId, const char* name, const char* file)
        : CBillboardSystemTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CLensFlareSystemTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A CLensFlareSystemObject bound to this template.
    CBaseObject* NewObject() override;
    const char* GetObjectClassName() const override { return "CLensFlareSystemObject"; }

    // The billboard system's refresh, then the lens flare elements refresh and every
    // object of this template gives back its elements and copies them again.
    void UpdateProperties() override;

    // Read and written with the file, used nowhere else.
    int32_t Crap_align = 0;
    // The lens flare elements the objects of the template copy.
    CLensFlareSystem LensFlareSystem;
};
