// The AI map's records as the pathfinder reads them: hexagonal 5 x 5-unit tiles in layers,
// their extra records, blocking-group borders and the links and connections between layers.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAIMapLayer;

// A point of a computed path and the index of the AI-map layer it lies on. Characters keep
// and save their paths as arrays of these, so the layout stays 16 bytes.
struct PathPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t layer = 0;
};

// Tile word bits: 0-14 height, 15 costly, 16 the search's closed mark. The rest stays zero
// outside a search and is never written to the map file.
constexpr uint32_t AIMAP_TILE_HEIGHT_MASK = 0x7FFFu;
constexpr uint32_t AIMAP_TILE_COSTLY = 0x8000u;
constexpr uint32_t AIMAP_TILE_CLOSED = 0x10000u;
constexpr uint32_t AIMAP_TILE_SEARCH_BITS = 0xFFFF0000u;
// Flags byte bit 0: a movable object's footprint covers the tile.
constexpr uint8_t AIMAP_TILE_FOOTPRINT = 0x01u;
constexpr uint32_t AIMAP_NO_BORDER = 0xFFFFFFu;

struct CAIMapTile
{
    uint32_t word = 0;
    uint16_t extraIndex = 0;
    uint8_t exposure = 0;
    uint8_t flags = 0;

    // minHeight + (maxHeight - minHeight) x (height bits) / 32767.
    float GetHeight(float minHeight, float maxHeight) const
    {
        return minHeight + (maxHeight - minHeight) * static_cast<float>(word & AIMAP_TILE_HEIGHT_MASK) / 32767.0f;
    }
};

struct AIMapLink
{
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    AIMapLink* next = nullptr;
};

struct AIMapTileExtra
{
    AIMapLink* links = nullptr;
    // Low byte: cover direction (an index into the pathfinder's direction table, 0 none);
    // upper 24 bits: the tile's first border entry, AIMAP_NO_BORDER for none.
    uint32_t coverAndBorder = AIMAP_NO_BORDER << 8;

    uint8_t GetCoverDirection() const { return static_cast<uint8_t>(coverAndBorder & 0xFFu); }
    uint32_t GetFirstBorder() const { return coverAndBorder >> 8; }
};

struct AIMapConnection
{
    CAIMapLayer* target = nullptr;
    int32_t group = 0;
    int32_t sourceColumn = 0;
    int32_t sourceRow = 0;
    int32_t targetColumn = 0;
    int32_t targetRow = 0;
};

class CAIMapLayer
{
public:
    CAIMapLayer(int32_t index, int32_t columns, int32_t rows, float originX, float originZ);

    CAIMapTile* GetTile(int32_t column, int32_t row) const;
    // Creates (or returns) the tile at a grid place; null outside the grid.
    CAIMapTile* AddTile(int32_t column, int32_t row);
    // World centre of a grid place; a missing tile stands at the default height.
    CVector3 GetTilePosition(int32_t column, int32_t row) const;
    void PositionToTile(const CVector3& p, int32_t& column, int32_t& row) const;
    static void StepToNeighbour(int32_t& column, int32_t& row, int32_t direction);
    const AIMapTileExtra* GetTileExtraData(const CAIMapTile* tile) const;
    AIMapTileExtra* GetTileExtraData(const CAIMapTile* tile);
    // Gives a tile an extra record when it has none.
    AIMapTileExtra& EnsureExtra(CAIMapTile* tile);
    // Appends a border run (side, group) to a tile that has none yet.
    void SetBorders(CAIMapTile* tile, const std::vector<std::pair<int32_t, int32_t>>& sideAndGroup);
    void AddLink(CAIMapTile* tile, CAIMapLayer* target, int32_t column, int32_t row);
    void SetHeight(CAIMapTile* tile, float height);

    int32_t GetIndex() const { return index; }
    // The tile centres as points: green, costly tiles yellow, footprint-blocked red.
    void DrawDebug() const;

    CBoundingBox bounds;
    float originX = 0.0f;
    float originZ = 0.0f;
    float defaultHeight = 0.0f;
    // The map's height range that the tiles' 15-bit heights span.
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<AIMapTileExtra> extras;
    std::vector<uint32_t> borders;
    std::vector<AIMapConnection> connections;
    bool enabled = true;
    bool routeMark = false;
    bool visited = false;
    float routeEstimate = 0.0f;
    int32_t exitColumn = -1;
    int32_t exitRow = -1;
    int32_t index = 0;
    // Id of the scene object the layer was generated from (-1 none).
    int32_t ownerId = -1;

private:
    // Tiles lie in one block in grid order, so a search's marks and its reset stay close
    // in memory; a place without a tile is flagged absent.
    std::vector<CAIMapTile> m_tiles;
    std::vector<uint8_t> m_present;
    std::vector<std::unique_ptr<AIMapLink>> m_links;
    const CAIMapTile* m_lastLinkTile = nullptr;
};
