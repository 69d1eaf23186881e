// AI map generation: bridges between the edge tiles of linked layers, the wall directions of
// edge tiles and the widening of the edge marking.
#include "world/AIMap.h"

#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "world/CollisionFilters.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace
{
// A facing tile of a linked layer found for an edge tile of the layer being bridged.
struct BridgeCandidate
{
    int32_t sourceColumn;
    int32_t sourceRow;
    CAIMapLayer* target;
    int32_t targetColumn;
    int32_t targetRow;
};

// Source row, then source column, ascending: the candidates of one tile end up together.
bool CompareBridgeCandidates(const BridgeCandidate& a, const BridgeCandidate& b)
{
    if (a.sourceRow != b.sourceRow)
        return a.sourceRow < b.sourceRow;
    return a.sourceColumn < b.sourceColumn;
}

// A bridge joins tiles at most this far apart: horizontally, in height.
constexpr float kBridgeReach = 8.0f;
constexpr float kBridgeRise = 6.0f;
// How far the search for a facing tile looks around the cell under an edge tile.
constexpr int32_t kBridgeWindow = 2;
// A template's Bridge_restriction "Z aligned": bridges of its tiles run along its z axis,
// at most about 53 degrees off it (|cos| at least 0.6).
constexpr int32_t kBridgeAlongZ = 1;
constexpr float kBridgeAlignment = 0.6f;
// Bits 17-24 of a tile word hold a wall direction code while the walls are marked.
constexpr int32_t kWallCodeShift = 17;
constexpr uint32_t kWallCodeMask = 0xFFu << kWallCodeShift;
// What the wall pass keeps of a tile word: the height code, the edge flag and the lowest
// search mark (bits 0-16).
constexpr uint32_t kWallKeptBits = 0x1FFFFu;
// Two wall directions agree when their unit vectors' dot product is above this.
constexpr float kWallAgreement = 0.9f;
// The capsule each edge tile asks about walls with, and the query's contact mode.
constexpr float kWallProbeRadius = 25.0f;
constexpr float kWallProbeHeight = 15.0f;
constexpr int32_t kWallProbeFlags = 8;

// (x, z) scaled to length 1; (1, 0) for a zero vector.
void NormaliseFlat(float& x, float& z)
{
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 0.0f))
    {
        x = 1.0f;
        z = 0.0f;
        return;
    }
    x /= length;
    z /= length;
}

// (cos a, sin a) of a direction code, a = ((code - 1) / 127 - 1) x pi.
void WallCodeVector(uint32_t code, float& x, float& z)
{
    const double angle = (static_cast<double>(code) - 1.0) / 127.0 - 1.0;
    // The double pi, as the stored direction bytes were made with it.
    x = static_cast<float>(std::cos(angle * std::numbers::pi));
    z = static_cast<float>(std::sin(angle * std::numbers::pi));
}

} // namespace

int32_t CAIMapLayer::GetHexDirection(float x, float z)
{
    // The angle from +z towards +x in turns, turned half a turn and a twelfth so that each
    // sixth of the circle is one direction, starting with 0 towards -z.
    const float turns = std::atan2(x, z) * static_cast<float>(0.5 / std::numbers::pi);
    const float sixths = std::fmod(turns + 0.5f + 1.0f / 12.0f, 1.0f) * 6.0f;
    if (!(sixths >= 0.0f && sixths < 6.0f))
        return 0;
    return static_cast<int32_t>(sixths);
}

int32_t CAIMapLayer::GetDirectionToPoint(int32_t column, int32_t row, const CVector3& point) const
{
    const CVector3 centre = GetTilePosition(column, row);
    return GetHexDirection(point.x - centre.x, point.z - centre.z);
}

bool CAIMapLayer::IsBridgeAllowed(const CAIMapTile* tile, const CVector3& from, const CVector3& to) const
{
    const CBaseObject* source = GetTileSource(tile);
    const CMeshTemplate* sourceTemplate = MeshTemplateOf(source);
    if (sourceTemplate == nullptr || sourceTemplate->Bridge_restriction != kBridgeAlongZ)
        return true;
    // The object's z axis and the bridge, both flattened onto the ground.
    float ax = source->renderMatrix.m[2][0];
    float az = source->renderMatrix.m[2][2];
    NormaliseFlat(ax, az);
    float bx = to.x - from.x;
    float bz = to.z - from.z;
    NormaliseFlat(bx, bz);
    return std::fabs(ax * bx + az * bz) >= kBridgeAlignment;
}

bool CAIMapLayer::FindTileNear(const CVector3& point, int32_t& column, int32_t& row) const
{
    if (Columns <= 0 || Rows <= 0)
        return false;
    int32_t c0 = 0;
    int32_t r0 = 0;
    PositionToTile(point, c0, r0);
    // Keep the centre near the grid, so the rings reach it in few steps from any point.
    c0 = std::clamp(c0, -1, Columns);
    r0 = std::clamp(r0, -1, Rows);
    const int32_t reach = std::max({c0 + 1, Columns - c0, r0 + 1, Rows - r0});
    for (int32_t ring = 0; ring <= reach; ++ring)
    {
        const int32_t rowFrom = std::max(r0 - ring, 0);
        const int32_t rowTo = std::min(r0 + ring, Rows - 1);
        for (int32_t r = rowFrom; r <= rowTo; ++r)
        {
            // Inner rows of the ring hold only its two side cells.
            const bool edgeRow = r == r0 - ring || r == r0 + ring;
            const int32_t step = edgeRow || ring == 0 ? 1 : 2 * ring;
            for (int32_t c = c0 - ring; c <= c0 + ring; c += step)
                if (GetTile(c, r) != nullptr)
                {
                    column = c;
                    row = r;
                    return true;
                }
        }
    }
    return false;
}

int32_t CAIMapLayer::BuildBridges()
{
    std::vector<BridgeCandidate> candidates;
    // Per link: the sum of the bridged edge tiles' centres and their count.
    struct LinkBridgeSum
    {
        CVector3 sum{0.0f, 0.0f, 0.0f};
        float count = 0.0f;
    };
    std::vector<LinkBridgeSum> sums(LayerLinks.size());

    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            CAIMapTile* tile = GetTile(c, r);
            if (tile == nullptr)
                continue;
            const bool edge = CountNeighbourTiles(c, r) < 6;
            tile->Word = edge ? (tile->Word | AIMAP_TILE_EDGE) : (tile->Word & ~AIMAP_TILE_EDGE);
            if (!edge)
                continue;
            const CVector3 p = GetTilePosition(c, r);
            for (size_t k = 0; k < LayerLinks.size(); ++k)
            {
                CAIMapLayer* other = LayerLinks[k].OtherLayer;
                if (other == nullptr || other == this)
                    continue;
                int32_t w = 0;
                int32_t v = 0;
                other->PositionToTile(p, w, v);
                float best = FLT_MAX;
                bool found = false;
                BridgeCandidate candidate{};
                for (int32_t j = v - kBridgeWindow; j <= v + kBridgeWindow; ++j)
                    for (int32_t i = w - kBridgeWindow; i <= w + kBridgeWindow; ++i)
                    {
                        const CAIMapTile* facing = other->GetTile(i, j);
                        if (facing == nullptr)
                            continue;
                        const CVector3 q = other->GetTilePosition(i, j);
                        // The two tiles must face each other across open edges.
                        const int32_t d = GetHexDirection(q.x - p.x, q.z - p.z);
                        if (GetNeighbourTile(c, r, d) != nullptr ||
                            other->GetNeighbourTile(i, j, (d + 3) % 6) != nullptr)
                            continue;
                        const float dx = q.x - p.x;
                        const float dy = q.y - p.y;
                        const float dz = q.z - p.z;
                        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                        if (!(distance < best && std::fabs(dy) < kBridgeRise &&
                              std::sqrt(dx * dx + dz * dz) < kBridgeReach))
                            continue;
                        if (other->CountNeighbourTiles(i, j) == 6)
                            continue;
                        if (!IsBridgeAllowed(tile, p, q) || !other->IsBridgeAllowed(facing, q, p))
                            continue;
                        best = distance;
                        candidate = {c, r, other, i, j};
                        found = true;
                    }
                if (found)
                {
                    candidates.push_back(candidate);
                    sums[k].sum = sums[k].sum + p;
                    sums[k].count += 1.0f;
                }
            }
        }

    // Each link is placed at the tiles nearest to the average of its bridged edge tiles.
    for (size_t k = 0; k < LayerLinks.size(); ++k)
    {
        CAIMapLayerLink& link = LayerLinks[k];
        if (link.OtherLayer != nullptr)
            link.OtherLayer->GenerationMark = 0;
        if (!(sums[k].count > 0.0f))
            continue;
        const CVector3 average = sums[k].sum * (1.0f / sums[k].count);
        int32_t column = -1;
        int32_t row = -1;
        if (FindTileNear(average, column, row))
        {
            link.TileColumn = column;
            link.TileRow = row;
        }
        if (link.OtherLayer != nullptr && link.OtherLayer->FindTileNear(average, column, row))
        {
            link.OtherColumn = column;
            link.OtherRow = row;
        }
    }

    if (!candidates.empty())
    {
        std::sort(candidates.begin(), candidates.end(), CompareBridgeCandidates);
        // The block is made once at its final size: the chains point into it. Chains of an
        // earlier block would point nowhere, so they go with it.
        for (CAIMapTileExtra& extra : TileExtras)
            extra.FirstBridge = nullptr;
        Bridges.assign(candidates.size(), CAIMapBridge{});
        m_lastBridgeTile = nullptr;
        m_lastBridge = -1;
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            const BridgeCandidate& candidate = candidates[i];
            CAIMapBridge& bridge = Bridges[i];
            bridge.TargetLayer = candidate.target;
            bridge.TargetColumn = candidate.targetColumn;
            bridge.TargetRow = candidate.targetRow;
            bridge.Next = nullptr;
            candidate.target->GenerationMark = 1;
            // Without room for an extra (logged) the tile keeps no chain; the record stays
            // unreached.
            CAIMapTileExtra* extra = GetOrAddTileExtra(GetTile(candidate.sourceColumn, candidate.sourceRow));
            if (extra == nullptr)
                continue;
            if (extra->FirstBridge == nullptr)
                extra->FirstBridge = &bridge;
            else
                Bridges[i - 1].Next = &bridge;
        }
    }

    // A link to a layer that got no bridge goes; its record in the other layer forgets it,
    // and the records of the later links learn their new places.
    for (size_t k = 0; k < LayerLinks.size();)
    {
        CAIMapLayerLink& link = LayerLinks[k];
        if (link.OtherLayer != nullptr && link.OtherLayer->GenerationMark)
        {
            link.OtherLayer->GenerationMark = 0;
            ++k;
            continue;
        }
        if (link.OtherLayer != nullptr && link.ReverseIndex >= 0 &&
            static_cast<size_t>(link.ReverseIndex) < link.OtherLayer->LayerLinks.size())
            link.OtherLayer->LayerLinks[static_cast<size_t>(link.ReverseIndex)].ReverseIndex = -1;
        for (size_t later = k + 1; later < LayerLinks.size(); ++later)
        {
            const CAIMapLayerLink& moved = LayerLinks[later];
            if (moved.OtherLayer != nullptr && moved.ReverseIndex >= 0 &&
                static_cast<size_t>(moved.ReverseIndex) < moved.OtherLayer->LayerLinks.size())
                --moved.OtherLayer->LayerLinks[static_cast<size_t>(moved.ReverseIndex)].ReverseIndex;
        }
        LayerLinks.erase(LayerLinks.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return static_cast<int32_t>(candidates.size());
}

void CAIMapLayer::MarkWallDirections()
{
    // Bits 17-31 hold the codes of this pass alone.
    for (CAIMapTile* tile : Grid)
        if (tile != nullptr)
            tile->Word &= kWallKeptBits;
    CCollisionQuery query;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            CAIMapTile* tile = GetTile(c, r);
            if (tile == nullptr || CountNeighbourTiles(c, r) > 5)
                continue;
            query.Reset();
            // The answer says nothing about walls: only the wall the query reports counts.
            gPhysicsWorld.TestCapsule(GetTilePosition(c, r), kWallProbeRadius, kWallProbeHeight, 0,
                                      kWallProbeFlags, query);
            if (!query.wall)
                continue;
            const uint32_t code = EncodeDirectionByte(query.wallNormal.x, query.wallNormal.z);
            tile->Word = (tile->Word & kWallKeptBits) | (code << kWallCodeShift);
        }

    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            CAIMapTile* tile = GetTile(c, r);
            const uint32_t code = tile ? (tile->Word & kWallCodeMask) >> kWallCodeShift : 0u;
            if (code == 0)
                continue;
            float x = 0.0f;
            float z = 0.0f;
            WallCodeVector(code, x, z);
            int32_t agreeing = 0;
            for (int32_t direction = 0; direction < 6; ++direction)
            {
                int32_t nc = c;
                int32_t nr = r;
                StepToNeighbour(nc, nr, direction);
                const CAIMapTile* neighbour = GetTile(nc, nr);
                const uint32_t other = neighbour ? (neighbour->Word & kWallCodeMask) >> kWallCodeShift : 0u;
                if (other == 0)
                    continue;
                float ox = 0.0f;
                float oz = 0.0f;
                WallCodeVector(other, ox, oz);
                if (x * ox + z * oz > kWallAgreement)
                    ++agreeing;
            }
            if (agreeing < 2)
                continue;
            if (CAIMapTileExtra* extra = GetOrAddTileExtra(tile))
                extra->SetWallDirection(static_cast<uint8_t>(code));
        }

    for (CAIMapTile* tile : Grid)
        if (tile != nullptr)
            tile->Word &= kWallKeptBits;
}

void CAIMapLayer::WidenEdgeFlags()
{
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            const CAIMapTile* tile = GetTile(c, r);
            if (tile != nullptr && (tile->Word & AIMAP_TILE_EDGE) != 0)
                edges.emplace_back(c, r);
        }
    for (const auto& [c, r] : edges)
        for (int32_t direction = 0; direction < 6; ++direction)
        {
            int32_t nc = c;
            int32_t nr = r;
            StepToNeighbour(nc, nr, direction);
            if (CAIMapTile* neighbour = GetTile(nc, nr))
                neighbour->Word |= AIMAP_TILE_EDGE;
        }
}
