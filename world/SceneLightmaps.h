// The lightmaps of a lit object page (CObjectLightmapTexture) and of a terrain tile
// (CTerrainLightmapTexture), whose device textures the texture manager makes from the
// scene's lightmap pack.
#pragma once

#include "render/LightmapTexture.h"

#include <cstdint>
#include <string>

class CBaseObject;
class CLightmapsPak;
class CTextureManager;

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

// Makes the lightmap's own device texture from its block of the pack: found by (tile x,
// tile z) for a terrain tile with byKeys, else by (object id, page) for an object page
// (CTextureManager::CreateLightmapTexture says how). Without a block the lightmap keeps
// the dummy.
void CreateLightmapTexture(CTextureManager& textures, CLightmapTexture& lightmap, const CLightmapsPak& pack,
                           bool compressed, bool byKeys);
