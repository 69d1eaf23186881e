// The lightmaps of a lit object page (CObjectLightmapTexture) and of a terrain tile
// (CTerrainLightmapTexture): their image files in the scene's lightmap folder, their
// sizes and boxes, and the making of their device textures from the scene's lightmap
// pack.
#pragma once

#include "render/LightmapTexture.h"

#include <cstdint>
#include <string>

class CBaseObject;
class CLightmapsPak;
class CMeshGeometry;
class CMeshObject;
class CTextureManager;
class Vector;

class CObjectLightmapTexture : public CLightmapTexture
{
public:
    CObjectLightmapTexture(CBaseObject* object, int32_t pageIndex) : m_pageIndex(pageIndex), m_object(object)
    {
    }
    CBaseObject* GetObject() const { return m_object; }
    int32_t GetPageIndex() const { return m_pageIndex; }

    // "<folder>\\<object name>.tga" for page 0, "<folder>\\<object name>__<page>.tga" above.
    bool GetFileName(std::string& path) const override;
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    // The object's world box; empty without an object.
    void GetWorldBoundingBox(CBoundingBox& box) const override;

    // Dust application, defined with the dust objects in tools/ObjectLightmapDust.cpp (the
    // tiers below the tools never call it): with the scene's Lightmap_dust on, multiplies
    // the r, g, b of every texel of the object's lit triangles by the factors of the dust
    // spheres and the self-projecting dust quads that may reach the object. lastLightIndex
    // is reused as the texels' visited marks.
    void ApplyDust(CMeshObject* object, Vector* lightAccumulator, const uint32_t* texelTriangleMap,
                   int32_t* lastLightIndex);

    // Set by the object lightmap computation; 0 until then.
    int32_t width = 0;
    int32_t height = 0;
    // The geometry of the object's template, taken at the start of every computation
    // (not owned).
    CMeshGeometry* geometry = nullptr;

private:
    int32_t m_pageIndex;
    CBaseObject* m_object;
};

class CTerrainLightmapTexture : public CLightmapTexture
{
public:
    CTerrainLightmapTexture(int32_t tileX, int32_t tileZ) : m_tileX(tileX), m_tileZ(tileZ) {}
    int32_t GetTileX() const { return m_tileX; }
    int32_t GetTileZ() const { return m_tileZ; }

    // "<folder>\\terrain.<column>.<row>.tga", column and row with two digits.
    bool GetFileName(std::string& path) const override;
    // The scene's Terrain_lightmap_size both ways.
    int32_t GetWidth() const override;
    int32_t GetHeight() const override { return GetWidth(); }
    // The box of the tile's terrain grid cell; empty without a terrain.
    void GetWorldBoundingBox(CBoundingBox& box) const override;

    // --- Terrain tile lightmap computation ---
    // Computes the tile's lightmap at size x size texels; remembers the size asked for.
    void ComputeLightmap(int32_t size);
    int32_t GetComputedSize() const { return m_computedSize; }

private:
    int32_t m_tileX;
    int32_t m_tileZ;
    int32_t m_computedSize = 0;
    // --- end terrain tile lightmap ---
};

// The image file of an object's lightmap page ("<folder>\\<name>.tga" for page 0,
// "<folder>\\<name>__<page>.tga" above) and of a terrain tile's lightmap
// ("<folder>\\terrain.<column>.<row>.tga"), in the scene's lightmap folder. False, path
// empty, without a scene, and (logged) for an object whose name is not a plain file name.
bool GetObjectLightmapFileName(const CBaseObject* object, int32_t pageIndex, std::string& path);
bool GetTerrainLightmapFileName(int32_t tileX, int32_t tileZ, std::string& path);

// Makes the lightmap's own device texture from its block of the pack: found by (tile x,
// tile z) for a terrain tile with byKeys, else by (object id, page) for an object page
// (CTextureManager::CreateLightmapTexture says how). Without a block the lightmap keeps
// the dummy.
void CreateLightmapTexture(CTextureManager& textures, CLightmapTexture& lightmap, const CLightmapsPak& pack,
                           bool compressed, bool byKeys);
