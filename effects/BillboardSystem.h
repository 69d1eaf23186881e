// CBillboardSystem: the billboard set a billboard-system template describes and each of
// its objects copies: prepared (its textures loaded and its data built) before drawing,
// released when the set changes or its owner goes.
#pragma once

#include "files/Item.h"

#include <cstdint>

class CBillboardSystem : public CItem
{
public:
    CBillboardSystem() = default;
    ~CBillboardSystem() override { Release(); }

    const char* GetClassName() const override { return "CBillboardSystem"; }
    const CPropertyList* GetPropertyList() const override;

    // Loads the textures and builds the data; preparing again first releases.
    void Prepare();
    void Release();
    bool IsPrepared() const { return m_prepared; }
    // How often the set has been prepared; a refresh counts once more.
    int32_t GetPrepareCount() const { return m_prepareCount; }

private:
    bool m_prepared = false;
    int32_t m_prepareCount = 0;
};
