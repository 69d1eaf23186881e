// CLensFlareSystem: the lens flare elements a lens-flare-system template describes and
// each of its objects copies, with their textures.
#pragma once

#include "files/Item.h"

#include <cstdint>

class CLensFlareSystem : public CItem
{
public:
    CLensFlareSystem() = default;
    ~CLensFlareSystem() override { Release(); }

    const char* GetClassName() const override { return "CLensFlareSystem"; }
    const CPropertyList* GetPropertyList() const override;
    // The descriptor refresh, then the textures are taken again.
    void UpdateProperties() override;

    // Gives back the textures.
    void Release();
    // Drops the element data.
    void Clear();
    // Takes the textures of the elements.
    void Prepare();
    bool HasTextures() const { return m_textured; }
    int32_t GetPrepareCount() const { return m_prepareCount; }

private:
    bool m_textured = false;
    int32_t m_prepareCount = 0;
};
