// CTerrain: the editor's map-wide editing commands. Tile marks live in the grid cells,
// vertex selections in the tiles; the map finds the right tile, and its vertex setters keep
// the border copies equal. The lightmap step hands tiles to the tool side's jobs and groups
// through the lightmap tools the editor installs.
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "platform/CrtRandom.h"
#include "scene/SceneMainFeel.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainLightmapTools.h"
#include "world/TerrainTile.h"

#include <cmath>

namespace
{
// A map-wide vertex index runs from 0 to kMapVertices - 1 on each axis; dividing it by
// kCellsPerTile gives the tile and the remainder gives the vertex within it.
constexpr int32_t kMapVertices = CTerrain::kTilesPerSide * CTerrain::kCellsPerTile;
constexpr int32_t kVerticesPerSide = CTerrainTile::kVerticesPerSide;

// A selection entry is row-major, entry = j * kVerticesPerSide + i, so the remainder is i and the
// quotient j: entry 2 * kVerticesPerSide + 3 is vertex (3, 2). The result is the map-wide key the
// map's own vertex setters take.
int32_t GlobalKey(const CTerrainTile& tile, int32_t entry)
{
    return tile.GetVertexKey(entry % kVerticesPerSide, entry / kVerticesPerSide);
}

// The low byte of the runtime's next pseudo-random value, taken as signed.
int32_t RandomSignedByte()
{
    // The two casts fold 0..255 into -128..127: 0x7F stays 127, 0x80 becomes -128 and 0xFF becomes
    // -1.
    return static_cast<int8_t>(static_cast<uint8_t>(platform::CrtRand() & 0xFF));
}
} // namespace

// The mark lives in the grid cell, so a tile without a cell gets one made here. The loop indices
// are on the map, which is why the result of GetGridCell is used without a null test.
void CTerrain::SelectAllTiles()
{
    for (int32_t x = 0; x < kTilesPerSide; ++x)
        for (int32_t z = 0; z < kTilesPerSide; ++z)
            if (m_tiles[x][z] != nullptr)
                GetGridCell(x, z, true)->selected = true;
}

// Walks the cells rather than the tiles, so a mark left on a square without a tile goes too, and
// no cell is created.
void CTerrain::ClearTileSelection()
{
    for (int32_t x = 0; x < kTilesPerSide; ++x)
        for (int32_t z = 0; z < kTilesPerSide; ++z)
            if (m_cells[x][z] != nullptr)
                m_cells[x][z]->selected = false;
}

bool CTerrain::AnyTileSelected() const
{
    for (int32_t x = 0; x < kTilesPerSide; ++x)
        for (int32_t z = 0; z < kTilesPerSide; ++z)
            if (m_cells[x][z] != nullptr && m_cells[x][z]->selected)
                return true;
    return false;
}

// The key holds x in its upper 16 bits and z in the lower 16: 0x00050003 is vertex x 5, z 3. Mode
// 1 selects, 2 deselects, 4 toggles; other values do nothing.
void CTerrain::SelectVertexAt(int32_t key, int32_t mode)
{
    const int32_t gx = key >> 16;
    const int32_t gz = key & 0xFFFF;
    // Vertex 1024 on either axis is held only as a copy by the last tile.
    if (gx < 0 || gx >= kMapVertices || gz < 0 || gz >= kMapVertices)
        return;
    CTerrainTile* tile = GetTile(gx / kCellsPerTile, gz / kCellsPerTile);
    if (tile == nullptr)
        return;
    // A vertex on a tile border goes to the tile where its local index is 0: gx equal to
    // kCellsPerTile is vertex 0 of tile 1, not the last vertex of tile 0.
    const int32_t i = gx % kCellsPerTile;
    const int32_t j = gz % kCellsPerTile;
    switch (mode)
    {
    case 1:
        tile->SelectVertex(i, j);
        break;
    case 2:
        tile->DeselectVertex(i, j);
        break;
    case 4:
        tile->ToggleVertexSelection(i, j);
        break;
    default:
        break;
    }
}

// tileKey holds the tile's x above its low byte and z in that byte: 0x0203 is tile (2, 3). The
// vertex indices wrap within that tile and do not carry over to a neighbour.
void CTerrain::SelectVertexInTile(int32_t i, int32_t j, int32_t tileKey, int32_t mode)
{
    CTerrainTile* tile = GetTile(tileKey >> 8, tileKey & 0xFF);
    if (tile == nullptr)
        return;
    // The remainders take the sign of the dividend; a negative one names no vertex of the
    // tile and would leave an entry outside it in the selection, so it selects nothing.
    const int32_t li = i % kCellsPerTile;
    const int32_t lj = j % kCellsPerTile;
    if (li < 0 || lj < 0)
        return;
    switch (mode)
    {
    case 1:
    case 2:
        tile->SelectVertex(li, lj);
        break;
    case 4:
        tile->ToggleVertexSelection(li, lj);
        break;
    default:
        break;
    }
}

void CTerrain::ClearVertexSelection()
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
        for (int32_t x = 0; x < kTilesPerSide; ++x)
            if (m_tiles[x][z] != nullptr)
                m_tiles[x][z]->ClearSelection();
}

void CTerrain::RaiseSelection(float delta)
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
        for (int32_t x = 0; x < kTilesPerSide; ++x)
            if (m_tiles[x][z] != nullptr)
                m_tiles[x][z]->RaiseSelection(delta);
}

void CTerrain::RandomizeSelection(float amount)
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
        for (int32_t x = 0; x < kTilesPerSide; ++x)
            if (m_tiles[x][z] != nullptr)
                m_tiles[x][z]->RandomizeSelection(amount);
}

void CTerrain::ShiftSelection(int32_t dx, int32_t dz)
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
        for (int32_t x = 0; x < kTilesPerSide; ++x)
            if (m_tiles[x][z] != nullptr)
                m_tiles[x][z]->ShiftSelection(dx, dz);
}

// The tiles are only read here. Heights go through the map's SetVertexHeight with a map-wide key,
// because writing straight into one tile would leave a neighbour's copy of a border vertex at the
// old height.
void CTerrain::FlattenSelection()
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            const CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            const CDynArray<int32_t>& selection = tile->GetSelection();
            for (int32_t k = 0; k < selection.GetCount(); ++k)
                SetVertexHeight(GlobalKey(*tile, selection[k]), 0.0f);
        }
    }
}

// With reset set, each selected vertex gets offset (0, 0) and no random number is drawn; otherwise
// both axes get a fresh random offset.
void CTerrain::RandomizeOffsets(bool reset)
{
    const float strength = gEditFeel != nullptr ? gEditFeel->Terrain_horizontal_random_shift_strength : 1.0f;
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            const CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            const CDynArray<int32_t>& selection = tile->GetSelection();
            for (int32_t k = 0; k < selection.GetCount(); ++k)
            {
                const int32_t key = GlobalKey(*tile, selection[k]);
                int32_t dx = 0;
                int32_t dz = 0;
                if (!reset)
                {
                    // Strength 0.5 and byte -128 give -64. Strength 2 and byte 100 give 200, which
                    // wraps to -56 when narrowed below. x draws before z from the shared
                    // generator, so swapping these lines changes the result for a given seed.
                    dx = static_cast<int32_t>(strength * static_cast<float>(RandomSignedByte()));
                    dz = static_cast<int32_t>(strength * static_cast<float>(RandomSignedByte()));
                }
                // The offset fields keep the low eight bits.
                SetVertexOffset(key, static_cast<int8_t>(dx & 0xFF), static_cast<int8_t>(dz & 0xFF));
                // The height value stays the same; this runs the height setter for the vertex
                // again once its offset has changed.
                SetVertexHeight(key, GetVertexHeight(key));
            }
        }
    }
}

// centre is a vertex key plus one, so 0 can mean "no centre" while vertex (0, 0) is still
// reachable as 1. Negative coordinates are skipped here; those past the far edge do reach the
// callback.
void CTerrain::ApplyBrush(int32_t centre, int32_t radius, float hardness, BrushCallback callback,
                          void* context, void* userData)
{
    if (centre == 0 || callback == nullptr)
        return;
    const int32_t key = centre - 1;
    const int32_t cx = key >> 16;
    const int32_t cz = key & 0xFFFF;
    const float r = static_cast<float>(radius);
    // A low hardness gives a narrow peak and a high one a flat top: 0 gives exponent 128, 1 gives
    // 64, 8 gives about 1.97. The square makes the sign irrelevant, and the added 1 keeps the
    // divisor above zero.
    const float exponent = 128.0f / (hardness * hardness + 1.0f);
    for (int32_t z = cz - radius; z <= cz + radius; ++z)
    {
        if (z < 0)
            continue;
        for (int32_t x = cx - radius; x <= cx + radius; ++x)
        {
            if (x < 0)
                continue;
            const float fx = static_cast<float>(x - cx);
            const float fz = static_cast<float>(z - cz);
            const float d = std::sqrt(fx * fx + fz * fz);
            // The rim itself is left out. With radius 0 even the centre fails this test, so the
            // division by r below is not reached.
            if (!(d < r))
                continue;
            // The weight is 1 at the centre and falls towards 0 at the rim. Halfway out the sine
            // is about 0.707, which hardness 8 turns into about 0.51.
            const float weight = std::pow(std::sin((1.0f - d / r) * 0.5f * kPi), exponent);
            callback(x, z, weight, context, userData);
        }
    }
}

namespace
{
// Null until the editor installs its tools. The pointer is merely stored, so the tools must
// outlive their use here.
const ITerrainLightmapTools* gLightmapTools = nullptr;
}

void SetTerrainLightmapTools(const ITerrainLightmapTools* tools)
{
    gLightmapTools = tools;
}

const ITerrainLightmapTools* GetTerrainLightmapTools()
{
    return gLightmapTools;
}

// Updates the tiles first and blurs once after the loop, so the blur works on finished lightmaps.
// Without tools the tiles are still updated; reporting changes and blurring are what drop out.
void CTerrain::UpdateLightmaps(bool selectedOnly)
{
    const ITerrainLightmapTools* tools = gLightmapTools;
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            if (selectedOnly)
            {
                // A tile whose square has no cell cannot carry a mark, so it counts as unselected.
                const CTerrainGridCell* cell = m_cells[x][z].get();
                if (cell == nullptr || !cell->selected)
                    continue;
                if (tools != nullptr)
                    tools->AddChange(x, z);
            }
            tile->UpdateLightmap();
        }
    }
    if (tools == nullptr || gCurrentSceneFeel == nullptr || gCurrentSceneFeel->Lightmap_blur == 0)
        return;
    // Groups of at most 64 tiles keep the assembled image of a group small.
    tools->BlurGroups(*this, 64, selectedOnly);
}
