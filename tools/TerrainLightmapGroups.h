// The terrain's lightmap blur groups. Tiles are gathered into groups of at most 64 tiles of
// bounding rectangle; each group assembles its tiles' lightmaps into one image, blurs it with
// the scene's radius (and each scene-parameter box's own radius inside the box), makes the
// texels that neighbouring tiles share equal, and writes its own tiles to temporary files.
// Tiles on a group's border that continue into another group take part only as context.
// The temporary files are moved over the tile images once every group has been blurred, so
// each group reads its neighbours' unblurred images.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTerrain;
class CTerrainTile;

// A rectangle of tile indices; a fresh one is empty (minimum 65, maximum -1).
struct TileRect
{
    int32_t minX = 65;
    int32_t maxX = -1;
    int32_t minZ = 65;
    int32_t maxZ = -1;

    void Add(int32_t x, int32_t z);
    bool IsEmpty() const { return maxX < minX || maxZ < minZ; }
    int32_t GetWidth() const { return IsEmpty() ? 0 : maxX - minX + 1; }
    int32_t GetHeight() const { return IsEmpty() ? 0 : maxZ - minZ + 1; }
};

class CTerrainBlurGroup
{
public:
    struct Entry
    {
        CTerrainTile* tile = nullptr;
        // 1 when the tile is context only (owned by another group, or continuing outside
        // this group's rectangle); 0 when this group writes it.
        uint8_t border = 0;
        // Set by Blur when the blurred image went to the temporary file.
        uint8_t written = 0;
    };

    // Side of the tile map the visited maps cover.
    static constexpr int32_t kMapSide = 64;
    // Appended to a tile's image name for the blurred image awaiting Commit.
    static constexpr const char* kTemporarySuffix = ".tga";

    // Grows the group from the seed over the tiles around it (breadth first, neighbours
    // z outer, x inner, corners included) while the bounding rectangle stays within
    // maxTiles tiles. Tiles that an earlier group owns (marked in visited) join as context;
    // then the owned tiles on a rectangle side that has further tiles beyond it become
    // context too, and the remaining owned tiles are marked in visited.
    void Build(const CTerrain& terrain, CTerrainTile* seed, int32_t maxTiles, bool selectedOnly,
               std::vector<uint8_t>& visited);
    // Blurs the group's image and writes its owned tiles to their temporary files; the
    // index only names the group.
    void Blur(int32_t groupIndex);
    // Moves the temporary files of the owned tiles over the tile images.
    void Commit();

    // Evens out the borders of the cells of a cellsX x cellsZ grid of size x size squares
    // in result (stride cellsX x size): a side with a present neighbour becomes the mean of
    // its edge texels and the texels across the border, a corner whose two side neighbours
    // are present the mean of the 2 x 2 texels where four cells meet (alpha 1). Every
    // value is read from a copy taken first, so both sides of a border end equal.
    static void StitchSeams(Vector* result, int32_t cellsX, int32_t cellsZ, int32_t size,
                            const std::vector<uint8_t>& present);

    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }
    const TileRect& GetRect() const { return m_rect; }

    std::vector<Entry> entries;

private:
    TileRect m_rect;
};

// The blur groups of the terrain's tiles (only the selected ones when asked), in the order
// their seeds are met (z outer, x inner).
std::vector<std::unique_ptr<CTerrainBlurGroup>> BuildTerrainBlurGroups(const CTerrain& terrain,
                                                                       int32_t maxTiles, bool selectedOnly);
