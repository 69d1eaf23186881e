// A terrain tile's lightmap (CTerrainLightmapTexture): its image file in the scene's
// lightmap folder, its size and box, and its computation, defined with the editor tools
// that the tile reaches through its lightmap hook.
#pragma once

#include "render/LightmapTexture.h"

#include <cstdint>
#include <string>

class CBoundingBox;
class CTerrainTile;
class CVector3;
class Vector;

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

    // --- Terrain tile lightmap computation (defined with the editor tools, which the
    // tile reaches through its lightmap hook) ---
    // Computes the tile's lightmap of n x n texels and writes it as the tile's image. Texel
    // (i, j) samples the surface at cell (16 i / (n - 1), 16 j / (n - 1)) from the tile's
    // corner, so the last row and column fall on the next tile's first ones. With the
    // Rendering GPU_Lightmaps on, the graphics card computes it at the full size instead.
    // A size below 2 (or above kMaxComputeSize) is refused with a logged line and the old
    // image stays.
    void Compute(CTerrainTile* tile, int32_t n);
    // The surface point and unit normal at tile-local cell coordinates (0 to 16); false
    // for a negative coordinate or one whose integer part is 16 or more.
    static bool GetTerrainSample(const CTerrainTile* tile, float x, float z, CVector3& point,
                                 CVector3& normal);
    // With the scene's Lightmap_dust on: multiplies the r, g, b of the n x n texels by the
    // factors of the dust spheres (with a loaded texture) and self-projecting dust quads
    // that reach the tile's cell box, spheres first.
    void ApplyDust(Vector* colors, int32_t n, CTerrainTile* tile);
    // The size of the last lightmap computed (0 before any).
    int32_t GetComputedSize() const { return m_computedSize; }
    static constexpr int32_t kMaxComputeSize = 4096;
    // The graphics card's drawing of the tile in lightmap space: the view scaled by
    // (W / (W - 1), H / (H - 1)) and moved by half a texel back, so that the tile's first
    // and last vertices fall on the centres of the first and last texels, as on the
    // processor; then the tile's lightmap material (built when needed). The materials drawn.
    int32_t DrawReceiver(int32_t argument) override;

private:
    int32_t m_tileX;
    int32_t m_tileZ;
    int32_t m_computedSize = 0;
    // --- end terrain tile lightmap ---
};

// The image file of a terrain tile's lightmap ("<folder>\\terrain.<column>.<row>.tga",
// column and row with two digits) in the scene's lightmap folder. False, path empty,
// without a scene.
bool GetTerrainLightmapFileName(int32_t tileX, int32_t tileZ, std::string& path);
