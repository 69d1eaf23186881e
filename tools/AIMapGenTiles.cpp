// AI map generation: the tiles of shape layers and of the terrain layer, the removal of
// blocked tiles and the final packing of each layer's tile block.
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

#include "tools/AIMapGenTiles.h"

#include "core/Console.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <algorithm>
#include <cmath>

namespace
{
// Tiles are 5 units wide.
constexpr float kAIMapGenTileSize = 5.0f;
// The most grid slots one layer may have: far beyond any scene (the whole terrain map of
// 64 x 64 tiles at the default cell size needs about 4 million), yet small enough that a
// broken box cannot exhaust memory.
constexpr int64_t kAIMapGenMaxSlots = int64_t(1) << 24;
// The samples of one cell, tried in order until one finds a surface.
const float kAIMapGenSampleOffsets[9][2] = {
    {0.0f, 0.0f},  {-0.1f, -0.1f}, {-0.1f, 0.0f}, {-0.1f, 0.1f}, {0.0f, -0.1f},
    {0.0f, 0.1f},  {0.1f, -0.1f},  {0.1f, 0.0f},  {0.1f, 0.1f},
};

// The standing capsules that must be free for a tile to stay: a body capsule from 10 to 15
// units above the tile (stairs steps stay below it), then, for anything but stairs, a
// slim one from just above the floor.
struct AIMapGenCapsule
{
    float lift;
    float top;
    float radius;
};
constexpr AIMapGenCapsule kAIMapGenBodyCapsule{10.0f, 15.0f, 0.6f};
constexpr AIMapGenCapsule kAIMapGenFootCapsule{0.01f, 15.0f, 0.05f};
constexpr int32_t kAIMapGenCapsuleFlags = 8;

bool AIMapGenCapsuleCollides(const CVector3& tileCentre, const AIMapGenCapsule& capsule, CCollisionQuery& query)
{
    const CVector3 base(tileCentre.x, tileCentre.y + capsule.lift, tileCentre.z);
    return gPhysicsWorld.TestCapsule(base, capsule.radius, capsule.top - capsule.lift, 0, kAIMapGenCapsuleFlags,
                                     query);
}

// Grid size of a span: truncate(span x 0.2 + 0.5), plus `extra`.
int32_t AIMapGenGridCount(float span, int32_t extra)
{
    return static_cast<int32_t>(span * 0.2f + 0.5f) + extra;
}

// Whether a grid of columns x rows may be made; a box too large for it is logged.
bool AIMapGenGridFits(float dx, float dz, int32_t extra, int32_t& columns, int32_t& rows)
{
    const float limit = 4.0f * static_cast<float>(kAIMapGenMaxSlots);
    if (!(dx < limit) || !(dz < limit))
    {
        ConsolePrint(COLOR_RED, "AI map layer of %g x %g units is too large for tiles; it stays empty\n",
                     static_cast<double>(dx), static_cast<double>(dz));
        return false;
    }
    columns = AIMapGenGridCount(dx, extra);
    rows = AIMapGenGridCount(dz, extra);
    if (static_cast<int64_t>(columns) * rows > kAIMapGenMaxSlots)
    {
        ConsolePrint(COLOR_RED, "AI map layer of %d x %d tiles is too large; it stays empty\n", columns, rows);
        return false;
    }
    return true;
}
} // namespace

void SetAIMapHeightRange(float minimum, float maximum)
{
    gAIMapMinHeight = minimum;
    gAIMapMaxHeight = maximum;
}

// --- Grid queries ---

CAIMapTile** CAIMapLayer::GetGridSlot(int32_t column, int32_t row)
{
    if (column < 0 || row < 0 || column >= Columns || row >= Rows)
        return nullptr;
    const size_t at = static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(Columns);
    return at < Grid.size() ? &Grid[at] : nullptr;
}

CAIMapTile* CAIMapLayer::GetNeighbourTile(int32_t column, int32_t row, int32_t direction) const
{
    if (direction < 0 || direction > 5)
        return nullptr;
    StepToNeighbour(column, row, direction);
    return GetTile(column, row);
}

int32_t CAIMapLayer::CountNeighbourTiles(int32_t column, int32_t row) const
{
    int32_t count = 0;
    for (int32_t direction = 0; direction < 6; ++direction)
        count += GetNeighbourTile(column, row, direction) != nullptr ? 1 : 0;
    return count;
}

CAIMapTileExtra* CAIMapLayer::GetOrAddTileExtra(CAIMapTile* tile)
{
    if (tile == nullptr)
        return nullptr;
    if (tile->ExtraIndex != 0 && tile->ExtraIndex <= TileExtras.size())
        return &TileExtras[tile->ExtraIndex - 1u];
    // A tile names its extra in 16 bits; a layer with that many extras gives no more.
    if (TileExtras.size() >= 0xFFFFu)
    {
        ConsolePrint(COLOR_RED, "AI map layer %d has no room for more tile extras\n", Index);
        return nullptr;
    }
    TileExtras.emplace_back();
    tile->ExtraIndex = static_cast<uint16_t>(TileExtras.size());
    return &TileExtras.back();
}

CBaseObject* CAIMapLayer::GetTileSource(const CAIMapTile* tile) const
{
    const int32_t number = TileNumber(tile);
    if (number < 0 || static_cast<size_t>(number) >= TileSources.size())
        return nullptr;
    return TileSources[static_cast<size_t>(number)];
}

// --- Building ---

void CAIMapLayer::ClearTiles()
{
    std::vector<CAIMapTileExtra>().swap(TileExtras);
    std::vector<CAIMapTile*>().swap(Grid);
    std::vector<uint32_t>().swap(WallBlocks);
    std::vector<CAIMapBridge>().swap(Bridges);
    std::vector<CAIMapTile>().swap(Tiles);
    // With the grid gone the layer has no places, so no query indexes past it.
    Columns = 0;
    Rows = 0;
    m_lastBridgeTile = nullptr;
    m_lastBridge = -1;
}

int32_t CAIMapLayer::BuildTiles()
{
    ClearTiles();
    CAIMapTileSources().swap(TileSources);
    const float dx = Bounds.max.x - Bounds.min.x;
    const float dz = Bounds.max.z - Bounds.min.z;
    int32_t columns = 0;
    int32_t rows = 0;
    // A layer narrower than a tile (or with a broken box) gets no tiles.
    if (!(dx >= kAIMapGenTileSize) || !(dz >= kAIMapGenTileSize) || !AIMapGenGridFits(dx, dz, 1, columns, rows))
        return 0;
    Columns = columns;
    Rows = rows;
    OriginX = Bounds.min.x;
    OriginZ = Bounds.min.z;
    const size_t slots = static_cast<size_t>(Columns) * static_cast<size_t>(Rows);
    Grid.assign(slots, nullptr);
    // One record per slot at most: the block never moves while the grid points into it.
    Tiles.reserve(slots);
    TileSources.assign(slots, nullptr);

    const float top = Bounds.max.y;
    const float bottom = Bounds.min.y;
    std::vector<const CAIMapGenShape*> rowShapes;
    rowShapes.reserve(Shapes.size());
    for (int32_t r = 0; r < Rows; ++r)
    {
        // The shapes that may reach this row's samples, in their order (the exact test is
        // CanContribute's; this only skips shapes far off the row).
        const float rowLow = static_cast<float>(r) * kAIMapGenTileSize + OriginZ - 0.2f;
        const float rowHigh = static_cast<float>(r) * kAIMapGenTileSize + 2.5f + OriginZ + 0.2f;
        rowShapes.clear();
        for (const auto& shape : Shapes)
            if (shape && shape->Bounds.max.z >= rowLow && shape->Bounds.min.z <= rowHigh)
                rowShapes.push_back(shape.get());

        for (int32_t c = 0; c < Columns; ++c)
        {
            const float x = static_cast<float>(c) * kAIMapGenTileSize + 2.5f + OriginX;
            const float z = static_cast<float>(r) * kAIMapGenTileSize + 2.5f * static_cast<float>(c & 1) + OriginZ;
            float best = bottom;
            CBaseObject* source = nullptr;
            for (const auto& offset : kAIMapGenSampleOffsets)
            {
                const CVector3 probe(x + offset[0], top, z + offset[1]);
                for (const CAIMapGenShape* shape : rowShapes)
                    if (shape->CanContribute(probe, best))
                        shape->GetHeight(probe, best, source);
                if (best > bottom)
                {
                    Tiles.emplace_back();
                    CAIMapTile& tile = Tiles.back();
                    tile.SetHeight(best);
                    TileSources[Tiles.size() - 1] = source;
                    Grid[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(Columns)] = &tile;
                    break;
                }
            }
        }
    }
    return static_cast<int32_t>(Tiles.size());
}

void CAIMapLayer::SetTerrainBounds()
{
    if (gObjectManager == nullptr)
    {
        Bounds.Reset();
        return;
    }
    SetTerrainBounds(SceneTerrain());
}

void CAIMapLayer::SetTerrainBounds(const CTerrain& terrain)
{
    Bounds.Reset();
    float lowest = 100000.0f;
    float highest = -100000.0f;
    int32_t minX = CTerrain::kTilesPerSide;
    int32_t minZ = CTerrain::kTilesPerSide;
    int32_t maxX = -1;
    int32_t maxZ = -1;
    for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
        for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
        {
            const CTerrainTile* tile = terrain.GetTile(x, z);
            if (tile == nullptr || !tile->aiGround || !tile->aiArea)
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
            if (const CTerrainGridCell* cell = terrain.FindGridCell(x, z))
            {
                lowest = std::min(lowest, cell->rect.min.y);
                highest = std::max(highest, cell->rect.max.y);
            }
        }
    if (maxX < 0)
        return;
    const float tileSize = 16.0f * terrain.GetCellSize();
    Bounds.min = CVector3(static_cast<float>(minX) * tileSize, lowest, static_cast<float>(minZ) * tileSize);
    Bounds.max = CVector3(static_cast<float>(maxX + 1) * tileSize, highest, static_cast<float>(maxZ + 1) * tileSize);
}

int32_t CAIMapLayer::BuildTerrainTiles()
{
    if (gObjectManager == nullptr)
    {
        ClearTiles();
        return 0;
    }
    return BuildTerrainTiles(SceneTerrain());
}

int32_t CAIMapLayer::BuildTerrainTiles(const CTerrain& terrain)
{
    ClearTiles();
    // Terrain tiles have no source objects.
    CAIMapTileSources().swap(TileSources);
    OriginX = Bounds.min.x + 2.5f;
    OriginZ = Bounds.min.z + 2.5f;
    const float dx = Bounds.max.x - Bounds.min.x;
    const float dz = Bounds.max.z - Bounds.min.z;
    int32_t columns = 0;
    int32_t rows = 0;
    if (!(dx >= kAIMapGenTileSize) || !(dz >= kAIMapGenTileSize) || !AIMapGenGridFits(dx, dz, 0, columns, rows))
        return 0;
    Columns = columns;
    Rows = rows;
    const size_t slots = static_cast<size_t>(Columns) * static_cast<size_t>(Rows);
    Grid.assign(slots, nullptr);
    Tiles.reserve(slots);
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            const float x = static_cast<float>(c) * kAIMapGenTileSize + 2.5f + OriginX;
            const float z = static_cast<float>(r) * kAIMapGenTileSize + 2.5f * static_cast<float>(c & 1) + OriginZ;
            if (!terrain.IsOverGround(x, z))
                continue;
            Tiles.emplace_back();
            CAIMapTile& tile = Tiles.back();
            tile.SetHeight(terrain.GetHeightAt(x, z));
            Grid[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(Columns)] = &tile;
        }
    return static_cast<int32_t>(Tiles.size());
}

// --- Blocked tiles ---

int32_t CAIMapLayer::RemoveBlockedTiles()
{
    CCollisionQuery query;
    int32_t removed = 0;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            CAIMapTile** slot = GetGridSlot(c, r);
            if (slot == nullptr || *slot == nullptr)
                continue;
            CAIMapTile* tile = *slot;
            // Stairs steps would stop the slim capsule, so stairs tiles face the body one only.
            const CBaseObject* source = GetTileSource(tile);
            const auto* sourceTemplate = source ? dynamic_cast<const CMeshTemplate*>(source->GetTemplate()) : nullptr;
            const bool stairs = sourceTemplate != nullptr && sourceTemplate->Walkable == AIMAP_WALKABLE_STAIRS;

            const CVector3 centre = GetTilePosition(c, r);
            query.touchedParts.Truncate(0);
            bool blocked = AIMapGenCapsuleCollides(centre, kAIMapGenBodyCapsule, query);
            if (!blocked && !stairs)
                blocked = AIMapGenCapsuleCollides(centre, kAIMapGenFootCapsule, query);
            if (blocked)
            {
                // The record stays in the block; no grid entry points at it any more.
                *slot = nullptr;
                ++removed;
                continue;
            }

            // A free tile beside wall paths keeps them as its run of wall blocks.
            const int32_t contacts = query.touchedParts.GetCount();
            if (contacts <= 0)
                continue;
            const size_t start = WallBlocks.size();
            if (start + static_cast<size_t>(contacts) >= AIMAP_NO_WALL_BLOCK)
            {
                ConsolePrint(COLOR_RED, "AI map layer %d has no room for more wall blocks\n", Index);
                continue;
            }
            CAIMapTileExtra* extra = GetOrAddTileExtra(tile);
            if (extra == nullptr)
                continue;
            for (int32_t k = 0; k < contacts; ++k)
            {
                const CTouchedPart& contact = query.touchedParts[k];
                WallBlocks.push_back((static_cast<uint32_t>(contact.value) << 24) |
                                     (static_cast<uint32_t>(contact.number) & AIMAP_NO_WALL_BLOCK));
            }
            WallBlocks.push_back(AIMAP_NO_WALL_BLOCK);
            extra->Flags = (extra->Flags & 0xFFu) | (static_cast<uint32_t>(start) << 8);
        }
    return removed;
}

// --- Packing ---

void CAIMapLayer::CompactTiles()
{
    size_t present = 0;
    for (const CAIMapTile* tile : Grid)
        present += tile != nullptr ? 1 : 0;
    std::vector<CAIMapTile> packed;
    packed.reserve(present);
    // Row-major grid order, the order the file stores.
    for (CAIMapTile*& entry : Grid)
        if (entry != nullptr)
        {
            packed.push_back(*entry);
            entry = &packed.back();
        }
    Tiles.swap(packed);
    CAIMapTileSources().swap(TileSources);
    // The cached tile of the bridge chain pointed into the old block.
    m_lastBridgeTile = nullptr;
    m_lastBridge = -1;
}
