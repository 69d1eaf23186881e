// CTerrain: tile slots, the passes that visit every tile, and filing objects in the
// world grid.
#include "world/Terrain.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "files/RenderingFeel.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "world/TerrainSegmentWalk.h"
#include "world/TerrainTile.h"

#include <climits>
#include <cmath>

namespace terraingrid
{ // Truncation toward zero; values beyond the 32-bit range become its ends.
// Turns world positions, global cells and global vertices into a slot of a 64 by 64 tile map plus
// a local index, then lets the tile there do the work. Float positions pass through one clamped
// truncation, and empty slots are normal: queries fall back to a default and passes skip them.
// Vertex access shares a lookup that finds every copy of a border vertex; setters write all copies
// so that neighbouring tiles stay joined. The cell and tile sizes are globals that must change
// together, after which grid rectangles, tiles and scene objects are refreshed in that order.
int32_t Truncate(float value)
{
    // Written as a negated test so that NaN, which fails every comparison, also lands here and
    // becomes 0.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    // 2147483648 is the first float above INT32_MAX; casting it to int32_t would be undefined
    // behaviour.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

constexpr int32_t kGlobalCells = CTerrain::kTilesPerSide * CTerrain::kCellsPerTile;
} // namespace terraingrid

float gTerrainCellSize = CTerrain::kDefaultCellSize;
float gTerrainTileSize = CTerrain::kCellsPerTile * CTerrain::kDefaultCellSize;

CTerrain::CTerrain()
{
    const float cs = gTerrainCellSize;
    const float ts = gTerrainTileSize;
    // With 10-unit cells, x and z run from -10 to 10250, one cell beyond the map on each side. The
    // y values are inverted, 10240 then -10240, so the interval holds no height yet.
    m_wholeMapCell.rect.Set(CVector3(-cs, 64.0f * ts, -cs),
                            CVector3(64.0f * ts + cs, -64.0f * ts, 64.0f * ts + cs));
}

CTerrain::~CTerrain()
{
    const CGameTime start = gGlobalTimer.GetUniversalTime();
    // Explicit resets put the deletions inside the measured time and remove tiles before grid
    // cells. Left to member destruction, m_cells would go first, being declared later.
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
            tile.reset();
    }
    for (auto& column : m_cells)
    {
        for (auto& cell : column)
            cell.reset();
    }
    if (gConsole != nullptr)
        *gConsole << "removing terrain objects"
                  << " = " << gGlobalTimer.GetUniversalTime().Difference(start) << " sec." << EOLN;
}

CTerrainTile* CTerrain::GetTileAtCell(int32_t cx, int32_t cz) const
{
    // Tested before dividing, because -1 / 16 is 0 in C++ and would pass for tile 0.
    if (cx < 0 || cz < 0 || cx >= terraingrid::kGlobalCells || cz >= terraingrid::kGlobalCells)
        return nullptr;
    return m_tiles[cx / kCellsPerTile][cz / kCellsPerTile].get();
}

CTerrainCellRecord* CTerrain::GetCellRecord(int32_t cx, int32_t cz) const
{
    CTerrainTile* tile = GetTileAtCell(cx, cz);
    // A tile was found, so both indices are in range and the remainders are not negative: global
    // cell 35 is local cell 3 of tile 2.
    return tile != nullptr ? &tile->GetCell(cx % kCellsPerTile, cz % kCellsPerTile) : nullptr;
}

// Tries the point's own square, then the diagonal, left and lower neighbours. With 160-unit tiles,
// (320, 50) gives tile (2, 0) and local cell (0, 5); if that slot is empty, tile (1, 0) is tried.
// The local index is 0 across the whole first cell, so x = 325 falls back in the same way.
CTerrainTile* CTerrain::FindTileAtPosition(float x, float z) const
{
    const int32_t tx = terraingrid::Truncate(x / gTerrainTileSize);
    const int32_t tz = terraingrid::Truncate(z / gTerrainTileSize);
    const int32_t lx = terraingrid::Truncate(x / gTerrainCellSize) % kCellsPerTile;
    const int32_t lz = terraingrid::Truncate(z / gTerrainCellSize) % kCellsPerTile;
    if (CTerrainTile* tile = GetTile(tx, tz))
        return tile;
    if (lx == 0)
    {
        // Truncate can return INT32_MIN for a huge coordinate, and subtracting 1 from that would
        // overflow.
        if (lz == 0 && tx > INT32_MIN && tz > INT32_MIN)
        {
            if (CTerrainTile* tile = GetTile(tx - 1, tz - 1))
                return tile;
        }
        if (tx > INT32_MIN)
        {
            if (CTerrainTile* tile = GetTile(tx - 1, tz))
                return tile;
        }
    }
    if (lz == 0 && tz > INT32_MIN)
    {
        if (CTerrainTile* tile = GetTile(tx, tz - 1))
            return tile;
    }
    return nullptr;
}

float CTerrain::GetHeightAt(float x, float z) const
{
    // The tile of the point's square is the one FindTileAtPosition tries first. Over a large
    // map its lines are rarely in the cache; its origin is the square's corner but for tiles
    // an editor moved, so the tile is asked with that corner and reads its vertices without
    // waiting for the origin.
    const int32_t tx = terraingrid::Truncate(x / gTerrainTileSize);
    const int32_t tz = terraingrid::Truncate(z / gTerrainTileSize);
    // The corner is passed in cells, not world units: tile 2 gives 32. A non-null tile means tx
    // and tz are within 0..63, so the products cannot overflow.
    if (const CTerrainTile* tile = GetTile(tx, tz))
        return tile->GetHeightAt(x, z, static_cast<float>(tx * kCellsPerTile),
                                 static_cast<float>(tz * kCellsPerTile));
    // The own square is known to be empty here, so only a neighbour can be found. The point lies
    // outside that neighbour's square, so the corner computed above would not fit it.
    const CTerrainTile* tile = FindTileAtPosition(x, z);
    return tile != nullptr ? tile->GetHeightAt(x, z) : -2147483648.0f;
}

// Vertices carry horizontal offsets, so the cell that covers a point need not be the one its
// coordinates truncate to. The 3 by 3 block around that cell is therefore tested against the
// cells' actual outlines.
bool CTerrain::IsOverGround(float x, float z) const
{
    const int32_t cx = terraingrid::Truncate(x / gTerrainCellSize);
    const int32_t cz = terraingrid::Truncate(z / gTerrainCellSize);
    // 64-bit counters, because cx and cz may be clamped to the ends of the 32-bit range, where
    // adding or subtracting 1 would overflow.
    for (int64_t i = int64_t(cx) - 1; i <= int64_t(cx) + 1; ++i)
    {
        for (int64_t j = int64_t(cz) - 1; j <= int64_t(cz) + 1; ++j)
        {
            // Cell -1 also divides to tile 0 and passes the test below; its local index of -1 is
            // what rejects it further down.
            const int64_t ti = i / kCellsPerTile;
            const int64_t tj = j / kCellsPerTile;
            if (ti < 0 || tj < 0 || ti >= kTilesPerSide || tj >= kTilesPerSide)
                continue;
            const CTerrainTile* tile = m_tiles[ti][tj].get();
            if (tile == nullptr || !tile->aiGround)
                continue;
            const auto li = static_cast<int32_t>(i - kCellsPerTile * ti);
            const auto lj = static_cast<int32_t>(j - kCellsPerTile * tj);
            if (li < 0 || lj < 0 || li >= kCellsPerTile || lj >= kCellsPerTile)
                continue;
            if (tile->GetCell(li, lj).IsHidden())
                continue;
            if (tile->IsPointInCell(li, lj, x, z))
                return true;
        }
    }
    return false;
}

CTerrainPoint CTerrain::GetSurfacePoint(int32_t cx, int32_t cz, float fx, float fz) const
{
    if (const CTerrainTile* tile = GetTileAtCell(cx, cz))
        return tile->GetSurfacePoint(cx % kCellsPerTile, cz % kCellsPerTile, fx, fz);
    // Without a tile only x and z are computed, from the regular grid: cell 3 with fx 0.5 lies at
    // 35 for 10-unit cells.
    CTerrainPoint p;
    p.x = (static_cast<float>(cx) + fx) * gTerrainCellSize;
    p.z = (static_cast<float>(cz) + fz) * gTerrainCellSize;
    return p;
}

// Takes the surface one cell to either side along x and z and crosses the two differences. At fx =
// 1 the left sample is the same cell at fraction 0 instead of the next cell at fraction 1; the
// other sides work alike. On flat ground with 10-unit cells, u = (20, 0, 0) and v = (0, 0, 20)
// give (0, 400, 0), so the normal points up.
CTerrainPoint CTerrain::GetSurfaceNormal(int32_t cx, int32_t cz, float fx, float fz) const
{
    const CTerrainPoint left =
        fx < 1.0f ? GetSurfacePoint(cx - 1, cz, fx, fz) : GetSurfacePoint(cx, cz, fx - 1.0f, fz);
    const CTerrainPoint right =
        fx > 0.0f ? GetSurfacePoint(cx + 1, cz, fx, fz) : GetSurfacePoint(cx, cz, fx + 1.0f, fz);
    const CTerrainPoint down =
        fz < 1.0f ? GetSurfacePoint(cx, cz - 1, fx, fz) : GetSurfacePoint(cx, cz, fx, fz - 1.0f);
    const CTerrainPoint up =
        fz > 0.0f ? GetSurfacePoint(cx, cz + 1, fx, fz) : GetSurfacePoint(cx, cz, fx, fz + 1.0f);
    const float ux = right.x - left.x, uy = right.y - left.y, uz = right.z - left.z;
    const float vx = up.x - down.x, vy = up.y - down.y, vz = up.z - down.z;
    CTerrainPoint n;
    n.x = vy * uz - vz * uy;
    n.y = vz * ux - vx * uz;
    n.z = vx * uy - vy * ux;
    n.w = 0.0f;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f)
    {
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
    else
    {
        // Parallel or zero differences have no cross product to normalise; a fixed unit vector
        // avoids dividing by zero.
        n.x = 1.0f;
        n.y = 0.0f;
        n.z = 0.0f;
    }
    return n;
}

// A vertex with a local index of 0 is also the last vertex, index 16, of the tile before. Global
// (32, 5) is (0, 5) in tile (2, 0) and (16, 5) in tile (1, 0); a tile corner can have four copies.
// Coordinate 1024 is valid: slot 64 does not exist, but tile 63 holds it as index 16. Copies of
// missing tiles are left out, so copies[0] is the first that exists.
int32_t CTerrain::FindVertexCopies(int32_t gx, int32_t gz, VertexCopy copies[4]) const
{
    if (gx < 0 || gz < 0 || gx > terraingrid::kGlobalCells || gz > terraingrid::kGlobalCells)
        return 0;
    const int32_t tx = gx / kCellsPerTile;
    const int32_t tz = gz / kCellsPerTile;
    const int32_t lx = gx % kCellsPerTile;
    const int32_t lz = gz % kCellsPerTile;
    int32_t count = 0;
    const auto add = [&](int32_t x, int32_t z, int32_t i, int32_t j)
    {
        if (CTerrainTile* tile = GetTile(x, z))
            copies[count++] = VertexCopy{tile, i, j};
    };
    add(tx, tz, lx, lz);
    if (lx == 0 && lz == 0)
        add(tx - 1, tz - 1, kCellsPerTile, kCellsPerTile);
    if (lx == 0)
        add(tx - 1, tz, kCellsPerTile, lz);
    if (lz == 0)
        add(tx, tz - 1, lx, kCellsPerTile);
    return count;
}

CTerrainPoint CTerrain::GetVertexPosition(int32_t gx, int32_t gz) const
{
    VertexCopy copies[4];
    if (FindVertexCopies(gx, gz, copies) > 0)
        return copies[0].tile->GetVertexPosition(copies[0].i, copies[0].j);
    CTerrainPoint p;
    p.x = static_cast<float>(gx) * gTerrainCellSize;
    p.z = static_cast<float>(gz) * gTerrainCellSize;
    return p;
}

float CTerrain::GetVertexHeight(int32_t key) const
{
    // The key holds gx in the high 16 bits and gz in the low 16, so vertex (3, 7) has key 196615.
    return GetVertexPosition(key >> 16, key & 0xffff).y;
}

void CTerrain::SetVertexHeight(int32_t key, float h)
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    // Snapping rounds down, also below zero: with a step of 5, 12 becomes 10 and -3 becomes -5. A
    // step of 0 would divide by zero, so it leaves the height as given.
    if (rendering != nullptr && rendering->Snap_to_grid != 0 && rendering->Grid_size[1] != 0.0f)
        h = std::floor(h / rendering->Grid_size[1]) * rendering->Grid_size[1];
    VertexCopy copies[4];
    const int32_t count = FindVertexCopies(key >> 16, key & 0xffff, copies);
    for (int32_t k = 0; k < count; ++k)
        copies[k].tile->SetHeight(copies[k].i, copies[k].j, h);
}

void CTerrain::SetVertexOffset(int32_t key, int8_t dx, int8_t dz)
{
    SetVertexOffsetAt(key >> 16, key & 0xffff, dx, dz);
}

void CTerrain::SetVertexOffsetAt(int32_t gx, int32_t gz, int8_t dx, int8_t dz)
{
    VertexCopy copies[4];
    const int32_t count = FindVertexCopies(gx, gz, copies);
    for (int32_t k = 0; k < count; ++k)
        copies[k].tile->SetVertexOffset(copies[k].i, copies[k].j, dx, dz);
}

void CTerrain::GetVertexOffset(int32_t gx, int32_t gz, int8_t& dx, int8_t& dz) const
{
    VertexCopy copies[4];
    dx = 0;
    dz = 0;
    if (FindVertexCopies(gx, gz, copies) > 0)
    {
        // Vertices are stored with j running fastest; the blend array uses the same index.
        const int32_t index = copies[0].i * CTerrainTile::kVerticesPerSide + copies[0].j;
        dx = copies[0].tile->vertices[index].offsetX;
        dz = copies[0].tile->vertices[index].offsetZ;
    }
}

void CTerrain::SetVertexBlend(int32_t gx, int32_t gz, uint8_t w)
{
    VertexCopy copies[4];
    const int32_t count = FindVertexCopies(gx, gz, copies);
    for (int32_t k = 0; k < count; ++k)
        copies[k].tile->SetVertexBlend(copies[k].i, copies[k].j, w);
}

uint8_t CTerrain::GetVertexBlend(int32_t gx, int32_t gz) const
{
    VertexCopy copies[4];
    if (FindVertexCopies(gx, gz, copies) == 0)
        return 255;
    return copies[0].tile->blend[copies[0].i * CTerrainTile::kVerticesPerSide + copies[0].j];
}

// Looks only in the tile that owns the cell of that index, unlike the vertex getters: coordinate
// 1024, or a border vertex whose own tile is missing, gives 0 even if a neighbour holds a copy.
float CTerrain::GetStoredHeight(int32_t gx, int32_t gz) const
{
    const CTerrainTile* tile = GetTileAtCell(gx, gz);
    return tile != nullptr ? tile->GetHeight(gx % kCellsPerTile, gz % kCellsPerTile) : 0.0f;
}

bool CTerrain::IsSameTile(const CVector3& p, const CVector3& q) const
{
    return terraingrid::Truncate(p.x / gTerrainTileSize) == terraingrid::Truncate(q.x / gTerrainTileSize) &&
           terraingrid::Truncate(p.z / gTerrainTileSize) == terraingrid::Truncate(q.z / gTerrainTileSize);
}

float CTerrain::IntersectRay(const CVector3& origin, const CVector3& direction, float limit) const
{
    float best = -1.0f;
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            if (const CTerrainTile* tile = m_tiles[x][z].get())
            {
                const float t = tile->IntersectRay(origin, direction, limit);
                // A negative value means no hit, both from the tile and in best, so the first hit
                // is always taken and later ones only when nearer.
                if (t >= 0.0f && (best < 0.0f || t < best))
                    best = t;
            }
        }
    }
    return best;
}

bool CTerrain::SegmentHitsTerrain(const CVector3& a, const CVector3& b) const
{
    const CVector3 segment = b - a;
    // Only the tiles under the segment; a tile's border triangles reach as far past its
    // square as a cell's do.
    return WalkSegmentSquares(a, segment, 0.0f, 0.0f, gTerrainTileSize,
                              CTerrainTile::kSegmentCellMargin * gTerrainCellSize, kTilesPerSide,
                              [&](int32_t x, int32_t z, float, float)
                              {
                                  const CTerrainTile* tile = m_tiles[x][z].get();
                                  return tile != nullptr && tile->SegmentHitsTile(a, segment);
                              });
}

void CTerrain::CreateTileLightmaps()
{
    // Counted first because both the loading block and the console bar need the total. With 200
    // tiles, the bar stands at 45 once 50 are done.
    int32_t count = 0;
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
            count += tile ? 1 : 0;
    }
    const bool progress = gLoadingProgress.IsActive();
    if (progress)
        gLoadingProgress.StartBlock(LoadingBlock::INIT_TERRAIN_CLIENT, count);
    int32_t done = 0;
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            if (progress)
                gLoadingProgress.NextBlockElement();
            // The loading screen's bar runs from 40 to 60 % over the tiles.
            if (gConsole != nullptr)
                gConsole->ShowProgress(40.0f + 20.0f * static_cast<float>(done) / static_cast<float>(count));
            tile->GetLightmap();
            ++done;
        }
    }
}

void CTerrain::BeginGame()
{
    const bool progress = gLoadingProgress.IsActive();
    // The block counts all 4096 slots, so the loop below advances it for empty ones too.
    if (progress)
        gLoadingProgress.StartBlock(LoadingBlock::TERRAIN_CBEGINGAME, kTilesPerSide * kTilesPerSide);
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
        {
            if (progress)
                gLoadingProgress.NextBlockElement();
            if (tile)
                tile->BeginGame();
        }
    }
}

void CTerrain::ClearHitMarks()
{
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
        {
            if (tile)
                tile->ClearHitMarks();
        }
    }
}

bool CTerrain::IsInMap(int32_t x, int32_t z)
{
    return x >= 0 && x < kTilesPerSide && z >= 0 && z < kTilesPerSide;
}

CTerrainTile* CTerrain::GetTile(int32_t x, int32_t z) const
{
    return IsInMap(x, z) ? m_tiles[x][z].get() : nullptr;
}

bool CTerrain::CreateTile(int32_t x, int32_t z)
{
    // An occupied slot is refused, so an existing tile is never replaced here.
    if (!IsInMap(x, z) || m_tiles[x][z])
        return false;
    m_tiles[x][z] = std::make_unique<CTerrainTile>(this, x, z);
    return true;
}

bool CTerrain::DeleteTile(int32_t x, int32_t z)
{
    if (!IsInMap(x, z))
        return false;
    // An empty slot also counts as success; only a position outside the map returns false.
    m_tiles[x][z].reset();
    return true;
}

void CTerrain::RefreshAllCellRects()
{
    const float cs = gTerrainCellSize;
    const float ts = gTerrainTileSize;
    for (int32_t x = 0; x < kTilesPerSide; ++x)
    {
        for (int32_t z = 0; z < kTilesPerSide; ++z)
        {
            if (!m_cells[x][z])
                continue;
            CTerrainGridCell& cell = *m_cells[x][z];
            // Neighbouring rectangles overlap by a cell on each side: with 160-unit tiles, column
            // 2 covers x from 310 to 490. The y range is not touched here.
            cell.rect.min.x = static_cast<float>(x) * ts - cs;
            cell.rect.max.x = static_cast<float>(x + 1) * ts + cs;
            cell.rect.min.z = static_cast<float>(z) * ts - cs;
            cell.rect.max.z = static_cast<float>(z + 1) * ts + cs;
        }
    }
    // Runs after the rectangles are set, because the bounds are clipped to squares of the new
    // size.
    for (int32_t x = 0; x < kTilesPerSide; ++x)
    {
        for (int32_t z = 0; z < kTilesPerSide; ++z)
            UpdateCellBounds(x, z);
    }
    RebuildAllTiles();
}

void CTerrain::RebuildAllTiles()
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            if (CTerrainTile* tile = m_tiles[x][z].get())
                tile->Rebuild();
        }
    }
}

void CTerrain::SetCellSize(float size)
{
    if (size == gTerrainCellSize)
        return;
    // Both globals are set before anything is refreshed, since the rectangles and positions
    // computed afterwards read them.
    gTerrainCellSize = size;
    gTerrainTileSize = kCellsPerTile * size;
    // Without an object manager there is no scene to refresh, so only the sizes change.
    if (gObjectManager == nullptr)
        return;
    RefreshAllCellRects();
    // Every object of the scene is placed again, which moves it in the grid.
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
        object->UpdateLocation(1, 1);
}
