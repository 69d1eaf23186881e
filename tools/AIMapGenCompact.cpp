// AI map generation: splitting a layer whose tiles fell apart (after the blocked tiles went)
// into compact layers, each a group of tiles connected through the six neighbours.
#include "world/AIMap.h"

#include "core/Console.h"
#include "platform/CrtRandom.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace
{
// A random debug colour component in 0..1.
float CompactLayerRandomUnit(platform::CrtRandom& random)
{
    return static_cast<float>(random.Next()) / static_cast<float>(platform::kCrtRandMax);
}

// The label entry of a tile of `layer`, null for a tile outside the layer's block or the
// label array.
template <typename Labels>
auto CompactLabelOf(const CAIMapLayer& layer, Labels& labels, const CAIMapTile* tile) -> decltype(&labels[0])
{
    const int32_t number = layer.TileNumber(tile);
    if (number < 0 || static_cast<size_t>(number) >= labels.size())
        return nullptr;
    return &labels[static_cast<size_t>(number)];
}
} // namespace

bool CAIMapLayer::SplitIntoCompactLayers(std::vector<std::unique_ptr<CAIMapLayer>>& parts,
                                         platform::CrtRandom& random)
{
    if (Columns <= 0 || Rows <= 0 || Grid.size() < static_cast<size_t>(Columns) * static_cast<size_t>(Rows))
        return false;
    std::vector<int32_t> labels(std::max(Grid.size(), Tiles.size()), -1);
    int32_t groups = 0;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            const int32_t* label = CompactLabelOf(*this, labels, GetTile(c, r));
            if (label != nullptr && *label == -1)
            {
                LabelConnectedTiles(c, r, labels, groups);
                ++groups;
            }
        }
    if (groups <= 1)
        return false;

    parts.clear();
    parts.shrink_to_fit();
    for (int32_t g = 0; g < groups; ++g)
    {
        auto part = std::make_unique<CAIMapLayer>(ForceId);
        if (part->BuildFromLabel(*this, labels, g, random))
            parts.push_back(std::move(part));
    }

    if (parts.size() >= 2 && ForceId != -1)
    {
        // The layer belongs to one dynamic object, which should give one compact piece.
        // The object may be gone by now: the line then names its id.
        const CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(ForceId) : nullptr;
        char idName[32];
        const char* name = object != nullptr ? object->Name : nullptr;
        if (name == nullptr)
        {
            std::snprintf(idName, sizeof idName, "id %d", ForceId);
            name = idName;
        }
        ConsolePrint(COLOR_RED, "AI Map Error - dynamic object %s doesn't produce a compact map", name);
    }
    return true;
}

bool CAIMapLayer::SplitIntoCompactLayers(std::vector<std::unique_ptr<CAIMapLayer>>& parts)
{
    platform::CrtRandom random(static_cast<uint32_t>(platform::CrtRand()));
    return SplitIntoCompactLayers(parts, random);
}

void CAIMapLayer::LabelConnectedTiles(int32_t column, int32_t row, std::vector<int32_t>& labels,
                                      int32_t label) const
{
    int32_t* start = CompactLabelOf(*this, labels, GetTile(column, row));
    if (start == nullptr)
        return;
    *start = label;
    // Entries are never taken out: the walk advances through the queue as it grows.
    std::vector<std::pair<int32_t, int32_t>> queue;
    queue.emplace_back(column, row);
    for (size_t at = 0; at < queue.size(); ++at)
    {
        const auto [c, r] = queue[at];
        for (int32_t direction = 0; direction < 6; ++direction)
        {
            int32_t nc = c;
            int32_t nr = r;
            StepToNeighbour(nc, nr, direction);
            int32_t* next = CompactLabelOf(*this, labels, GetTile(nc, nr));
            if (next != nullptr && *next == -1)
            {
                *next = label;
                queue.emplace_back(nc, nr);
            }
        }
    }
}

bool CAIMapLayer::BuildFromLabel(const CAIMapLayer& source, const std::vector<int32_t>& labels, int32_t label,
                                 platform::CrtRandom& random)
{
    ClearTiles();

    // Blue, green, red in this order, as the colours of earlier maps were drawn.
    Color[2] = CompactLayerRandomUnit(random);
    Color[1] = CompactLayerRandomUnit(random);
    Color[0] = CompactLayerRandomUnit(random);
    Color[3] = 1.0f;

    auto hasLabel = [&](int32_t c, int32_t r)
    {
        const int32_t* entry = CompactLabelOf(source, labels, source.GetTile(c, r));
        return entry != nullptr && *entry == label;
    };

    // The extent is measured in tile indices, not in float distances between tile centres:
    // the distances are whole multiples of 2.5 that rounding can land just below a whole
    // number, which would drop the group's last row. A tile's centre lies 5 units per
    // column along x, and 5 units per row plus 2.5 in odd columns along z, so z is counted
    // in half tiles.
    int32_t minColumn = INT_MAX;
    int32_t maxColumn = INT_MIN;
    int32_t minRow = INT_MAX;
    int32_t minHalfZ = INT_MAX;
    int32_t maxHalfZ = INT_MIN;
    size_t count = 0;
    for (int32_t r = 0; r < source.Rows; ++r)
        for (int32_t c = 0; c < source.Columns; ++c)
            if (hasLabel(c, r))
            {
                minColumn = std::min(minColumn, c);
                maxColumn = std::max(maxColumn, c);
                minRow = std::min(minRow, r);
                const int32_t halfZ = 2 * r + (c & 1);
                minHalfZ = std::min(minHalfZ, halfZ);
                maxHalfZ = std::max(maxHalfZ, halfZ);
                ++count;
            }
    if (count == 0)
        return false;
    // Outermost tile centres less than 5 units apart in x or in z make no layer.
    const int32_t spanColumns = maxColumn - minColumn;
    const int32_t spanHalfZ = maxHalfZ - minHalfZ;
    if (spanColumns < 1 || spanHalfZ < 2)
        return false;
    // An even first column keeps every column's parity, so every tile keeps its place; the
    // grid has room for that extra column and for a last row reached through an odd column.
    if ((minColumn & 1) != 0)
        --minColumn;
    Columns = spanColumns + 2;
    Rows = (spanHalfZ + 1) / 2 + 1;
    OriginX = static_cast<float>(minColumn) * 5.0f + source.OriginX;
    OriginZ = static_cast<float>(minRow) * 5.0f + source.OriginZ;
    Grid.assign(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), nullptr);
    // The block is sized once, so the grid's pointers into it stay valid.
    Tiles.reserve(count);

    Bounds.Reset();
    for (int32_t r = 0; r < source.Rows; ++r)
        for (int32_t c = 0; c < source.Columns; ++c)
        {
            if (!hasLabel(c, r) || Tiles.size() >= count)
                continue;
            const int32_t nc = c - minColumn;
            const int32_t nr = r - minRow;
            if (nc < 0 || nr < 0 || nc >= Columns || nr >= Rows)
                continue;
            CAIMapTile*& entry = Grid[static_cast<size_t>(nc + nr * Columns)];
            if (entry != nullptr)
                continue;
            const CAIMapTile* old = source.GetTile(c, r);
            CAIMapTile& tile = Tiles.emplace_back();
            tile.Word = old->Word & AIMAP_TILE_HEIGHT_MASK;

            const CAIMapTileExtra* oldExtra = source.GetTileExtra(old);
            CAIMapTileExtra* extra =
                oldExtra != nullptr && oldExtra->GetWallBlockStart() != AIMAP_NO_WALL_BLOCK
                    ? GetOrAddTileExtra(&tile)
                    : nullptr;
            if (extra != nullptr)
            {
                const uint32_t start = static_cast<uint32_t>(WallBlocks.size());
                extra->Flags = (extra->Flags & 0xFFu) | (start << 8);
                for (size_t at = oldExtra->GetWallBlockStart();
                     at < source.WallBlocks.size() &&
                     (source.WallBlocks[at] & AIMAP_NO_WALL_BLOCK) != AIMAP_NO_WALL_BLOCK;
                     ++at)
                    WallBlocks.push_back(source.WallBlocks[at]);
                WallBlocks.push_back(AIMAP_NO_WALL_BLOCK);
            }
            entry = &tile;
            Bounds.Expand(GetTilePosition(nc, nr));
        }

    Bounds.min.x -= 2.5f;
    Bounds.min.z -= 2.5f;
    Bounds.max.x += 2.5f;
    Bounds.max.z += 2.5f;
    return true;
}
