// CLightmapTexture: the lightmap of a lit object page (CObjectLightmapTexture) or of a
// terrain tile (CTerrainLightmapTexture). It holds the device texture the renderer binds as
// the lightmap: its own, made by the texture manager from the scene's lightmap pack, or the
// texture manager's dummy while it has none.
#pragma once

#include "render/RenderApi.h"

#include <cstdint>
#include <string>

class CBaseObject;

class CLightmapTexture
{
public:
    // Bound to the dummy texture.
    CLightmapTexture();
    // Gives its own device texture back to the texture manager.
    virtual ~CLightmapTexture();
    CLightmapTexture(const CLightmapTexture&) = delete;
    CLightmapTexture& operator=(const CLightmapTexture&) = delete;

    // The texture bound for the lightmap: the own one, or the dummy's (null without a
    // texture manager).
    TextureHandle* deviceTexture = nullptr;
    // The lightmap's own texture, when one was made.
    TextureHandle ownTexture;
    // Device bytes counted for the own texture.
    int32_t textureBytes = 0;
    bool ownsTexture = false;
};

class CObjectLightmapTexture : public CLightmapTexture
{
public:
    CObjectLightmapTexture(CBaseObject* object, int32_t pageIndex) : m_object(object), m_pageIndex(pageIndex)
    {
    }
    CBaseObject* GetObject() const { return m_object; }
    int32_t GetPageIndex() const { return m_pageIndex; }

private:
    CBaseObject* m_object;
    int32_t m_pageIndex;
};

class CTerrainLightmapTexture : public CLightmapTexture
{
public:
    CTerrainLightmapTexture(int32_t tileX, int32_t tileZ) : m_tileX(tileX), m_tileZ(tileZ) {}
    int32_t GetTileX() const { return m_tileX; }
    int32_t GetTileZ() const { return m_tileZ; }

    // --- Terrain tile lightmap file and computation ---
    // "<folder>\\terrain.<column>.<row>.tga", column and row with two digits.
    std::string GetFileName(const char* folder) const;
    // Computes the tile's lightmap at size x size texels; remembers the size asked for.
    void ComputeLightmap(int32_t size);
    int32_t GetComputedSize() const { return m_computedSize; }

private:
    int32_t m_tileX;
    int32_t m_tileZ;
    int32_t m_computedSize = 0;
    // --- end terrain tile lightmap ---
};
