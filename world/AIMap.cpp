// The AI map's layer: tile grid, extra records, borders and links.
#include "world/AIMap.h"

#include "core/Matrix.h"
#include "render/MeshDataPool.h"

#include <cmath>

namespace
{
// (column, row) offsets of the six directions, by column parity: even, then odd.
const int32_t kStep[2][6][2] = {
    {{0, -1}, {-1, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, -1}},
    {{0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}},
};
} // namespace

CAIMapLayer::CAIMapLayer(int32_t index_, int32_t columns_, int32_t rows_, float originX_, float originZ_)
    : originX(originX_), originZ(originZ_), columns(columns_), rows(rows_), index(index_)
{
    const size_t count = static_cast<size_t>(columns > 0 && rows > 0 ? columns * rows : 0);
    m_tiles.resize(count);
    m_present.assign(count, 0);
}

CAIMapTile* CAIMapLayer::GetTile(int32_t column, int32_t row) const
{
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return nullptr;
    const size_t at = static_cast<size_t>(row * columns + column);
    return m_present[at] ? const_cast<CAIMapTile*>(&m_tiles[at]) : nullptr;
}

CAIMapTile* CAIMapLayer::AddTile(int32_t column, int32_t row)
{
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return nullptr;
    const size_t at = static_cast<size_t>(row * columns + column);
    m_present[at] = 1;
    return &m_tiles[at];
}

CVector3 CAIMapLayer::GetTilePosition(int32_t column, int32_t row) const
{
    const CAIMapTile* tile = GetTile(column, row);
    const float y = tile ? tile->GetHeight(minHeight, maxHeight) : defaultHeight;
    return CVector3(static_cast<float>(column) * 5.0f + 2.5f + originX, y,
                    static_cast<float>(row) * 5.0f + ((column & 1) ? 2.5f : 0.0f) + originZ);
}

void CAIMapLayer::PositionToTile(const CVector3& p, int32_t& column, int32_t& row) const
{
    column = static_cast<int32_t>((p.x - originX) * 0.2f);
    row = static_cast<int32_t>((p.z - originZ + ((column & 1) ? 0.0f : 2.5f)) * 0.2f);
}

void CAIMapLayer::StepToNeighbour(int32_t& column, int32_t& row, int32_t direction)
{
    const int32_t(&d)[2] = kStep[column & 1][direction];
    column += d[0];
    row += d[1];
}

const AIMapTileExtra* CAIMapLayer::GetTileExtraData(const CAIMapTile* tile) const
{
    if (tile == nullptr || tile->extraIndex == 0 || tile->extraIndex > extras.size())
        return nullptr;
    return &extras[tile->extraIndex - 1u];
}

AIMapTileExtra* CAIMapLayer::GetTileExtraData(const CAIMapTile* tile)
{
    if (tile == nullptr || tile->extraIndex == 0 || tile->extraIndex > extras.size())
        return nullptr;
    return &extras[tile->extraIndex - 1u];
}

AIMapTileExtra& CAIMapLayer::EnsureExtra(CAIMapTile* tile)
{
    if (tile->extraIndex == 0)
    {
        extras.emplace_back();
        tile->extraIndex = static_cast<uint16_t>(extras.size());
    }
    return extras[tile->extraIndex - 1u];
}

void CAIMapLayer::SetBorders(CAIMapTile* tile, const std::vector<std::pair<int32_t, int32_t>>& sideAndGroup)
{
    AIMapTileExtra& extra = EnsureExtra(tile);
    extra.coverAndBorder = (extra.coverAndBorder & 0xFFu) | (static_cast<uint32_t>(borders.size()) << 8);
    for (const auto& [side, group] : sideAndGroup)
        borders.push_back((static_cast<uint32_t>(side) << 24) | (static_cast<uint32_t>(group) & AIMAP_NO_BORDER));
    borders.push_back(AIMAP_NO_BORDER);
}

void CAIMapLayer::AddLink(CAIMapTile* tile, CAIMapLayer* target, int32_t column, int32_t row)
{
    AIMapTileExtra& extra = EnsureExtra(tile);
    auto link = std::make_unique<AIMapLink>();
    link->layer = target;
    link->column = column;
    link->row = row;
    // Links of one tile are usually added in a run, so the last one made is its tail.
    AIMapLink** tail = &extra.links;
    if (m_lastLinkTile == tile && !m_links.empty())
        tail = &m_links.back()->next;
    while (*tail)
        tail = &(*tail)->next;
    *tail = link.get();
    m_links.push_back(std::move(link));
    m_lastLinkTile = tile;
}

void CAIMapLayer::SetHeight(CAIMapTile* tile, float height)
{
    const float span = maxHeight - minHeight;
    float f = span > 0.0f ? (height - minHeight) / span : 0.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const uint32_t bits = static_cast<uint32_t>(std::lround(f * 32767.0f)) & AIMAP_TILE_HEIGHT_MASK;
    tile->word = (tile->word & ~AIMAP_TILE_HEIGHT_MASK) | bits;
}

void CAIMapLayer::DrawDebug() const
{
    std::vector<CVector3> points[3];
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            if (const CAIMapTile* tile = GetTile(c, r))
            {
                const int32_t kind = (tile->flags & AIMAP_TILE_FOOTPRINT) ? 2 : ((tile->word & AIMAP_TILE_COSTLY) ? 1 : 0);
                points[kind].push_back(GetTilePosition(c, r));
            }
    const Vector colours[3] = {Vector(0.0f, 1.0f, 0.0f, 1.0f), Vector(1.0f, 1.0f, 0.0f, 1.0f),
                               Vector(1.0f, 0.0f, 0.0f, 1.0f)};
    for (int32_t k = 0; k < 3; ++k)
        if (!points[k].empty())
            CMeshDataPool::DrawPoints(points[k].data(), static_cast<int32_t>(points[k].size()), colours[k],
                                      Matrix::IDENTITY, 2.0f);
}
