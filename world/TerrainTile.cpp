// CTerrainTile: vertex data, selection, lightmap files, the text and binary forms and the
// geometric queries of one tile.
#include "world/TerrainTile.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/RenderingFeel.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/TextureImage.h"
#include "render/VertexBuffer.h"
#include "scene/SceneMainFeel.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainLightmapTools.h"
#include "world/TerrainSegmentWalk.h"
#include "world/TerrainTileArena.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace terraintile
{
// One absolute threshold serves three tests: the determinant in HitTriangle, the trimmed ends of a
// segment in SegmentHitsTile and a near-zero diagonal in CellHeightAt. It does not scale with cell
// size or ray length, so changing it moves all three.
constexpr float kEpsilon = 0.000001f;

CVector3 ToVector(const CTerrainPoint& p)
{
    return CVector3(p.x, p.y, p.z);
}

// The triangle test of both ray tests; t of the hit, or false when the triangle is missed,
// seen from below or edge-on.
bool HitTriangle(const CVector3& origin, const CVector3& direction, const CVector3& v0, const CVector3& v1,
                 const CVector3& v2, float& t)
{
    // Solves origin + t * direction = v0 + a * e1 + b * e2. u and v are a and b still multiplied
    // by det, so they are compared with det instead of 1 and the only division waits for a real
    // hit. With v0 (0,0,0), v1 (0,0,1), v2 (1,0,1), origin (0.25,5,0.5) and direction (0,-1,0),
    // det is 1, u and v are 0.25 and t is 5.
    const CVector3 e1 = v1 - v0;
    const CVector3 e2 = v2 - v0;
    const CVector3 p = direction.cross(e2);
    const float det = p.dot(e1);
    // det is positive only when the ray runs against the upper face, so this one comparison drops
    // both back faces and edge-on triangles. It depends on the corner order that TriangleCorners
    // keeps.
    if (det < kEpsilon)
        return false;
    const CVector3 toOrigin = origin - v0;
    const float u = toOrigin.dot(p);
    // Zero and det themselves pass, so a ray through an edge shared by two triangles hits both
    // rather than slipping between them.
    if (u < 0.0f || u > det)
        return false;
    const CVector3 q = toOrigin.cross(e1);
    const float v = direction.dot(q);
    if (v < 0.0f || u + v > det)
        return false;
    t = e2.dot(q) / det;
    return true;
}

// Whether the segment part [t0, t1] reaches the height range of cell (i, j)'s four corners,
// give or take the rounding of the triangle test.
bool SpanMeetsCellHeights(const CTerrainTile& tile, int32_t i, int32_t j, const CVector3& start,
                          const CVector3& segment, float t0, float t1)
{
    const float h00 = tile.GetHeight(i, j);
    const float h01 = tile.GetHeight(i, j + 1);
    const float h10 = tile.GetHeight(i + 1, j);
    const float h11 = tile.GetHeight(i + 1, j + 1);
    const float lowest = std::min(std::min(h00, h01), std::min(h10, h11));
    const float highest = std::max(std::max(h00, h01), std::max(h10, h11));
    // Height changes linearly along the segment, so the two ends of the span give its whole height
    // range.
    const float y0 = start.y + t0 * segment.y;
    const float y1 = start.y + t1 * segment.y;
    // The slack grows with the numbers involved, because float rounding does too. Corners from 100
    // to 120, a start at 200 and a drop of 200 give 0.001 * 621, about 0.62. Too small a slack
    // would discard cells that the triangle test would still hit.
    const float slack =
        0.001f * (1.0f + std::fabs(lowest) + std::fabs(highest) + std::fabs(start.y) + std::fabs(segment.y));
    return std::max(y0, y1) >= lowest - slack && std::min(y0, y1) <= highest + slack;
}

// Snaps to the Rendering group's grid when Snap_to_grid is on.
float SnapHeight(float h)
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    if (rendering != nullptr && rendering->Snap_to_grid != 0 && rendering->Grid_size[1] != 0.0f)
        return std::floor(h / rendering->Grid_size[1]) * rendering->Grid_size[1];
    return h;
}
} // namespace terraintile

// originX and originZ count cells from the terrain's origin, not world units; the position methods
// multiply by gTerrainCellSize. Without a terrain no grid cell is looked up, which is why the
// methods that use m_gridCell test it first.
CTerrainTile::CTerrainTile(CTerrain* terrain, int32_t x, int32_t z)
    : originX(static_cast<float>(x * kCellsPerSide)), originZ(static_cast<float>(z * kCellsPerSide)),
      m_tileX(x), m_tileZ(z), m_terrain(terrain)
{
    std::fill(std::begin(blend), std::end(blend), kDefaultBlend);
    // Marks are cut from the cells of this terrain around the hit.
    hitMarks.SetTerrain(terrain);
    if (terrain != nullptr)
        m_gridCell = terrain->GetGridCell(x, z, true);
}

// Tiles come from the arena, so this operator and the matching delete must change together: memory
// from one allocator must not be returned to another.
void* CTerrainTile::operator new(size_t size)
{
    return CTerrainTileArena::Allocate(size);
}

void CTerrainTile::operator delete(void* tile) noexcept
{
    CTerrainTileArena::Free(tile);
}

CTerrainTile::~CTerrainTile()
{
    ReleaseRenderData();
    m_lightmap.reset();
    hitMarks.Clear();
}

// Does not drop earlier render data; Rebuild does that first. The valid flag is set last, after
// the geometry and, outside a local game, the editor data are in place.
void CTerrainTile::Build()
{
    BuildGeometry();
    if (gEngineMode != ENGINE_LOCAL_GAME)
        BuildEditorData();
    m_geometryValid = true;
}

void CTerrainTile::ReleaseRenderData()
{
    // Materials first: they point at the ranges and buffers.
    m_gridMaterial.reset();
    m_lightmapMaterial.reset();
    m_paintMaskMaterial.reset();
    m_unlitMaterials.clear();
    m_vertexLitMaterials.clear();
    m_lightingMaterials.clear();
    m_materials.clear();
    // The ranges go before the index and vertex buffers they are used with, continuing the order
    // begun with the materials.
    m_gridLineRange.reset();
    m_surfaceRange.reset();
    m_gridLineIndices.reset();
    m_gridVertices.reset();
    m_batchRanges.clear();
    m_batchTemplates.clear();
    m_surfaceIndices.reset();
    m_surfaceVertices.reset();
    // With the flag down, the next EnsureBuilt builds everything again.
    m_geometryValid = false;
    m_terrainShaderFlag = false;
}

void CTerrainTile::Rebuild()
{
    ReleaseRenderData();
    Build();
}

// The setters only lower m_geometryValid, so any number of edits costs a single rebuild here. The
// answer is true in either case.
bool CTerrainTile::EnsureBuilt()
{
    if (!m_geometryValid)
        Rebuild();
    return true;
}

// The vertex arrays are indexed with i, the x direction, as the slow index. The height is stored
// before the bounds are looked at, because UpdateHeightBounds scans the stored heights.
void CTerrainTile::SetHeight(int32_t i, int32_t j, float h)
{
    float& stored = vertices[i * kVerticesPerSide + j].height;
    const float old = stored;
    stored = h;
    m_geometryValid = false;
    if (m_gridCell == nullptr)
        return;
    const float lower = m_gridCell->rect.min.y;
    const float upper = m_gridCell->rect.max.y;
    // The bounds sit 1 unit outside the extreme heights, so a vertex within 2 of a bound may be
    // the one that set it, and moving it needs a full scan. For heights 10 to 30 the bounds are 9
    // and 31: moving a vertex from 10 to 20 rescans, from 20 to 25 does not.
    if (std::fabs(old - lower) < 2.0f || std::fabs(old - upper) < 2.0f || h < lower || h > upper)
        UpdateHeightBounds();
}

void CTerrainTile::SetVertexBlend(int32_t i, int32_t j, uint8_t w)
{
    blend[i * kVerticesPerSide + j] = w;
    m_geometryValid = false;
}

void CTerrainTile::SetVertexOffset(int32_t i, int32_t j, int8_t dx, int8_t dz)
{
    CTerrainVertex& vertex = vertices[i * kVerticesPerSide + j];
    vertex.offsetX = dx;
    vertex.offsetZ = dz;
    m_geometryValid = false;
}

void CTerrainTile::UpdateHeightBounds()
{
    if (m_gridCell == nullptr)
        return;
    const float tileSize = gTerrainTileSize;
    // The range starts inside out, so a height within 64 tile sizes of zero replaces both ends.
    // Should all heights lie beyond that, the untouched end still encloses them.
    float lower = 64.0f * tileSize;
    float upper = -64.0f * tileSize;
    for (const CTerrainVertex& vertex : vertices)
    {
        lower = std::min(lower, vertex.height);
        upper = std::max(upper, vertex.height);
    }
    // The 1 unit of padding is what SetHeight's test for nearby bounds counts on; the two values
    // must be changed together. It also gives a perfectly flat tile a box with some thickness.
    m_gridCell->rect.min.y = lower - 1.0f;
    m_gridCell->rect.max.y = upper + 1.0f;
}

// Adds up the overshoot on each axis instead of taking the straight-line distance: a point 3 past
// the box in x and 4 below it gives 7, not 5. A point inside gives 0, and a tile without a grid
// cell counts as infinitely far.
float CTerrainTile::GetDistanceToPoint(const CVector3& point) const
{
    if (m_gridCell == nullptr)
        return FLT_MAX;
    const CBoundingBox& box = m_gridCell->bounds;
    const float p[3] = {point.x, point.y, point.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float sum = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (p[axis] < lo[axis])
            sum += lo[axis] - p[axis];
        else if (p[axis] > hi[axis])
            sum += p[axis] - hi[axis];
    }
    return sum;
}

int32_t CTerrainTile::SelectVertex(int32_t i, int32_t j)
{
    // Selection entries put j in the slow place, the reverse of the vertex arrays, so an entry
    // must never be used directly as an index into vertices or blend. The loops over the selection
    // unpack it with % for i and / for j.
    const int32_t entry = j * kVerticesPerSide + i;
    const int32_t at = m_selection.Find(entry);
    // A vertex is held once at most; a duplicate entry would make RaiseSelection lift it twice.
    if (at >= 0)
        return at;
    m_selection.Append(entry);
    return m_selection.GetCount();
}

void CTerrainTile::DeselectVertex(int32_t i, int32_t j)
{
    const int32_t at = m_selection.Find(j * kVerticesPerSide + i);
    if (at >= 0)
        m_selection.RemoveAt(at);
}

int32_t CTerrainTile::ToggleVertexSelection(int32_t i, int32_t j)
{
    const int32_t entry = j * kVerticesPerSide + i;
    const int32_t at = m_selection.Find(entry);
    if (at >= 0)
        m_selection.RemoveAt(at);
    else
        m_selection.Append(entry);
    return m_selection.GetCount();
}

void CTerrainTile::ClearSelection()
{
    m_selection.RemoveAll();
}

// Packs the vertex's terrain-wide x into the upper 16 bits and its z into the lower ones. If a
// side had 16 cells, vertex (3, 5) of tile (1, 2) would give (19 << 16) + 37. The last vertex of
// one tile and the first of the next get the same key, so a key names a point of the terrain and
// not of a tile.
int32_t CTerrainTile::GetVertexKey(int32_t i, int32_t j) const
{
    return ((m_tileX * kCellsPerSide + i) << 16) + m_tileZ * kCellsPerSide + j;
}

void CTerrainTile::RaiseSelection(float delta)
{
    for (int32_t entry : m_selection)
    {
        const int32_t i = entry % kVerticesPerSide;
        const int32_t j = entry / kVerticesPerSide;
        // The sum is snapped, not the delta. With a step of 0.5, raising 1.5 by 0.3 gives 1.8 and
        // falls back to 1.5, while lowering it by 0.3 gives 1.2 and drops to 1.0.
        const float h = terraintile::SnapHeight(GetHeight(i, j) + delta);
        // With a terrain the edit goes through the shared key, since a border vertex also belongs
        // to the neighbouring tile; only a tile on its own writes its array directly.
        if (m_terrain != nullptr)
            m_terrain->SetVertexHeight(GetVertexKey(i, j), h);
        else
            SetHeight(i, j, h);
    }
}

void CTerrainTile::RandomizeSelection(float amount)
{
    for (int32_t entry : m_selection)
    {
        const int32_t i = entry % kVerticesPerSide;
        const int32_t j = entry / kVerticesPerSide;
        // The mask keeps 15 bits, so the range is 0 to 32767 even where rand() returns more. Less
        // 16383 and over 32767, that is about -0.5 to 0.5, so a height moves by at most about half
        // of amount either way before snapping.
        const int32_t r = std::rand() & 0x7fff;
        const float h = terraintile::SnapHeight(GetHeight(i, j) +
                                                amount * static_cast<float>(r - 16383) * (1.0f / 32767.0f));
        if (m_terrain != nullptr)
            m_terrain->SetVertexHeight(GetVertexKey(i, j), h);
        else
            SetHeight(i, j, h);
    }
}

void CTerrainTile::ShiftSelection(int32_t dx, int32_t dz)
{
    for (int32_t entry : m_selection)
    {
        const int32_t i = entry % kVerticesPerSide;
        const int32_t j = entry / kVerticesPerSide;
        const int32_t index = i * kVerticesPerSide + j;
        // The sum is formed as int and clamped before it is narrowed: 120 + 20 stays at 127
        // instead of wrapping to -116. In PlaceVertex's units the limits are a quarter of a cell,
        // the reach that the margins of the height and segment queries allow for.
        const auto x = static_cast<int8_t>(std::clamp(vertices[index].offsetX + dx, -128, 127));
        const auto z = static_cast<int8_t>(std::clamp(vertices[index].offsetZ + dz, -128, 127));
        if (m_terrain == nullptr)
        {
            SetVertexOffset(i, j, x, z);
            continue;
        }
        const int32_t key = GetVertexKey(i, j);
        m_terrain->SetVertexOffset(key, x, z);
        m_terrain->SetVertexHeight(key, m_terrain->GetVertexHeight(key));
    }
}

// This is the selection of the tile as a whole, kept in the grid cell and independent of the
// vertex list in m_selection. Without a grid cell the tile reads as unselected and SetSelected has
// no effect.
bool CTerrainTile::IsSelected() const
{
    return m_gridCell != nullptr && m_gridCell->selected;
}

void CTerrainTile::SetSelected(bool selected)
{
    if (m_gridCell != nullptr)
        m_gridCell->selected = selected;
}

// Created on first use; the tile keeps ownership, so callers must not delete the pointer or hold
// it longer than the tile.
CTerrainLightmapTexture* CTerrainTile::GetLightmap()
{
    if (!m_lightmap)
        m_lightmap = std::make_unique<CTerrainLightmapTexture>(m_tileX, m_tileZ);
    return m_lightmap.get();
}

void CTerrainTile::UpdateLightmap()
{
    // The size falls back to 128 when no scene settings are loaded, and a low-detail tile takes
    // half, so 128 becomes 64.
    int32_t size = gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Terrain_lightmap_size : 128;
    if (lowDetail)
        size /= 2;
    // The computation lives with the editor's tools; without them there is nothing to run.
    const ITerrainLightmapTools* tools = GetTerrainLightmapTools();
    if (tools == nullptr)
        return;
    // The result is ignored on purpose: the call makes sure the texture object exists before the
    // tools are handed the tile. It comes after the null test, so without tools no texture is
    // created.
    GetLightmap();
    tools->ComputeTile(*this, size);
    m_geometryValid = false;
}

std::string CTerrainTile::GetLightmapPath(const char* suffix) const
{
    // The tile's lightmap lives in the scene's lightmap folder; a suffix that climbs out of
    // it, or names another folder, is refused.
    if (suffix != nullptr && suffix[0] != '\0' && !IsPlainLightmapName(suffix))
    {
        ConsolePrint(COLOR_RED, "Terrain lightmap name refused (suffix %s)\n", suffix);
        return {};
    }
    // The method is const and must not attach a lightmap to the tile, so a temporary one with the
    // same tile coordinates supplies the name when there is none.
    CTerrainLightmapTexture probe(m_tileX, m_tileZ);
    const CTerrainLightmapTexture& lightmap = m_lightmap ? *m_lightmap : probe;
    std::string path;
    // An empty string is the failure answer, for a refused suffix as well as for a missing name;
    // callers test it before touching a file.
    if (!lightmap.GetFileName(path))
        return {};
    return path + (suffix != nullptr ? suffix : "");
}

bool CTerrainTile::LoadLightmapImage(CTextureImage& image, const char* suffix)
{
    const std::string path = GetLightmapPath(suffix);
    return !path.empty() && image.LoadTGA(path.c_str(), false);
}

bool CTerrainTile::SaveLightmapImage(const CTextureImage& image, const char* suffix)
{
    const std::string path = GetLightmapPath(suffix);
    if (path.empty())
        return false;
    const bool saved = image.SaveTGA(path.c_str(), false);
    // Only the file without a suffix is the tile's own lightmap; a suffixed copy changes nothing
    // that is drawn, so it leaves the geometry valid.
    if (suffix == nullptr || suffix[0] == '\0')
        m_geometryValid = false;
    return saved;
}

bool CTerrainTile::RestoreLightmapFile(const char* suffix)
{
    const std::string backup = GetLightmapPath(suffix);
    const std::string plain = GetLightmapPath(nullptr);
    if (backup.empty() || plain.empty())
        return false;
    const bool copied =
        gFileSystem.CopyFile(backup.c_str(), nullptr, nullptr, plain.c_str(), nullptr, nullptr, false, false);
    // The backup is deleted only after the copy succeeded, so a failed restore can be tried again.
    if (copied)
        gFileSystem.KillFile(backup.c_str(), nullptr, nullptr, false);
    m_geometryValid = false;
    return copied;
}

void CTerrainTile::WriteText(COutputFile& file) const
{
    std::string line;
    char number[64];
    for (int32_t i = 0; i < kVerticesPerSide; ++i)
    {
        line.clear();
        for (int32_t j = 0; j < kVerticesPerSide; ++j)
        {
            const int32_t index = i * kVerticesPerSide + j;
            // Offsets come first, one text line per i, in the same index order in which ReadText
            // fills the array.
            std::snprintf(number, sizeof(number), "%d %d ", vertices[index].offsetX, vertices[index].offsetZ);
            line += number;
        }
        line += '\n';
        file.Write(line.data(), static_cast<uint32_t>(line.size()));
    }
    line.clear();
    for (int32_t index = 0; index < kVertexCount; ++index)
    {
        // Three decimals make the text form lossy, unlike the binary one: 1.23456 is written as
        // 1.235.
        std::snprintf(number, sizeof(number), "%.3f %d ", static_cast<double>(vertices[index].height),
                      blend[index]);
        line += number;
        // Breaks the line after every 16 vertices, and once more at the last vertex so that a
        // shorter remainder is not lost.
        if ((index + 1) % 16 == 0 || index == kVertexCount - 1)
        {
            line += '\n';
            file.Write(line.data(), static_cast<uint32_t>(line.size()));
            line.clear();
        }
    }
    for (const CTerrainCellRecord& cell : cells)
        cell.WriteText(file);
}

// Line breaks do not matter here, because the leading blank in each format skips any white space.
// A failure returns at once and what was read up to then stays in the tile, so a false answer does
// not mean an unchanged tile.
bool CTerrainTile::ReadText(CInputFile& file)
{
    for (int32_t index = 0; index < kVertexCount; ++index)
    {
        int32_t x = 0;
        int32_t z = 0;
        if (file.Scanf(" %d %d", &x, &z) != 2)
            return false;
        // An offset outside -128..127 wraps rather than clamps: 200 becomes -56.
        vertices[index].offsetX = static_cast<int8_t>(x);
        vertices[index].offsetZ = static_cast<int8_t>(z);
    }
    for (int32_t index = 0; index < kVertexCount; ++index)
    {
        float h = 0.0f;
        int32_t w = 0;
        const int32_t read = file.Scanf(" %f %d", &h, &w);
        if (read >= 1)
            vertices[index].height = h;
        if (read == 2)
            blend[index] = static_cast<uint8_t>(w);
        if (read != 2)
            return false;
    }
    m_geometryValid = false;
    for (CTerrainCellRecord& cell : cells)
    {
        if (!cell.ReadText(file))
            return false;
    }
    return true;
}

// Must mirror the version tests in ReadBinary byte for byte, or the record read from a file is too
// short or runs into the next one. Version 6 has offsets, cells and heights; 7 adds the blend
// weights, and 8, 9 and 10 add one flag byte each.
int32_t CTerrainTile::GetBinarySize(int32_t version)
{
    int32_t size = 2 * kVertexCount + kCellCount * CTerrainCellRecord::kBinarySize + 4 * kVertexCount;
    size += version > 7 ? 1 : 0;
    size += version > 8 ? 1 : 0;
    size += version > 9 ? 1 : 0;
    size += version >= 7 ? kVertexCount : 0;
    return size;
}

// Writes only the newest layout, with all three flags and the blend weights, so out needs room for
// GetBinarySize(10) bytes. There is no length check.
void CTerrainTile::WriteBinary(uint8_t* out, const int32_t* templateToIndex) const
{
    uint8_t* at = out;
    *at++ = aiGround ? 1 : 0;
    *at++ = aiArea ? 1 : 0;
    *at++ = lowDetail ? 1 : 0;
    // The record keeps the file's order: every x offset, every z offset, the cells, then
    // every height.
    for (int32_t k = 0; k < kVertexCount; ++k)
    {
        at[k] = static_cast<uint8_t>(vertices[k].offsetX);
        at[kVertexCount + k] = static_cast<uint8_t>(vertices[k].offsetZ);
    }
    at += 2 * kVertexCount;
    for (const CTerrainCellRecord& cell : cells)
    {
        cell.WriteBinary(at, templateToIndex);
        at += CTerrainCellRecord::kBinarySize;
    }
    // The loop does not step the pointer itself: it relies on WriteLeFloat moving it past each
    // height, and the blend copy below starts where it ends.
    for (const CTerrainVertex& vertex : vertices)
        WriteLeFloat(at, vertex.height);
    std::memcpy(at, blend, kVertexCount);
}

void CTerrainTile::ReadBinary(const uint8_t* in, int32_t version, const int32_t* indexToTemplate,
                              int32_t count)
{
    // The caller must supply GetBinarySize(version) bytes. Flags that an older version lacks are
    // skipped without taking a byte, and their members keep the values they had.
    const uint8_t* at = in;
    if (version > 7)
        aiGround = *at++ != 0;
    if (version > 8)
        aiArea = *at++ != 0;
    if (version > 9)
        lowDetail = *at++ != 0;
    for (int32_t k = 0; k < kVertexCount; ++k)
    {
        vertices[k].offsetX = static_cast<int8_t>(at[k]);
        vertices[k].offsetZ = static_cast<int8_t>(at[kVertexCount + k]);
    }
    at += 2 * kVertexCount;
    for (CTerrainCellRecord& cell : cells)
    {
        cell.ReadBinary(at, indexToTemplate, count);
        at += CTerrainCellRecord::kBinarySize;
    }
    for (CTerrainVertex& vertex : vertices)
        vertex.height = ReadLeFloat(at);
    // Before version 7 there are no weights in the record, so a new tile keeps the default that
    // the constructor filled in.
    if (version >= 7)
        std::memcpy(blend, at, kVertexCount);
    m_geometryValid = false;
}

bool CTerrainTile::WriteBinary(COutputFile& file, const int32_t* templateToIndex) const
{
    uint8_t record[kBinarySize];
    WriteBinary(record, templateToIndex);
    return file.Write(record, kBinarySize);
}

bool CTerrainTile::ReadBinary(CInputFile& file, const int32_t* indexToTemplate, int32_t count)
{
    // A tile without a terrain is read as version 10, the layout that WriteBinary produces.
    const int32_t version = m_terrain != nullptr ? m_terrain->GetFileVersion() : 10;
    uint8_t record[kBinarySize];
    const int32_t size = GetBinarySize(version);
    // The whole record is read before anything is decoded, so a failed read leaves the tile
    // untouched.
    if (!file.Read(record, static_cast<uint32_t>(size)))
        return false;
    ReadBinary(record, version, indexToTemplate, count);
    return true;
}

CTerrainPoint CTerrainTile::PlaceVertex(int32_t i, int32_t j, float cornerX, float cornerZ, float cellSize) const
{
    const CTerrainVertex& vertex = vertices[i * kVerticesPerSide + j];
    CTerrainPoint p;
    // Offsets are in 1/512 of a cell and everything is summed in cells before scaling. Offset 64
    // on vertex 3 of a tile whose corner is 8, with cells of size 2, gives (0.125 + 8 + 3) * 2 =
    // 22.25. The height is already in world units and is not scaled.
    p.x = (static_cast<float>(vertex.offsetX) / 512.0f + cornerX + static_cast<float>(i)) * cellSize;
    p.y = vertex.height;
    p.z = (static_cast<float>(vertex.offsetZ) / 512.0f + cornerZ + static_cast<float>(j)) * cellSize;
    return p;
}

CTerrainPoint CTerrainTile::GetVertexPosition(int32_t i, int32_t j) const
{
    return PlaceVertex(i, j, originX, originZ, gTerrainCellSize);
}

CTerrainPoint CTerrainTile::GetLocalVertexPosition(int32_t i, int32_t j) const
{
    // An offset over 512 is never -0, so adding the zero corner changes no bit.
    return PlaceVertex(i, j, 0.0f, 0.0f, gTerrainCellSize);
}

CTerrainPoint CTerrainTile::GetVertexNormal(int32_t i, int32_t j) const
{
    float fx = 0.0f;
    float fz = 0.0f;
    // The last row and column of vertices start no cell of this tile, so they are taken as the far
    // edge of the last cell, with fraction 1. With 16 cells a side, vertex 16 becomes cell 15 at
    // 1.0.
    if (i == kCellsPerSide)
    {
        i = kCellsPerSide - 1;
        fx = 1.0f;
    }
    if (j == kCellsPerSide)
    {
        j = kCellsPerSide - 1;
        fz = 1.0f;
    }
    const int32_t cx = static_cast<int32_t>(originX) + i;
    const int32_t cz = static_cast<int32_t>(originZ) + j;
    if (m_terrain == nullptr)
        return CTerrainPoint{0.0f, 1.0f, 0.0f, 0.0f};
    return m_terrain->GetSurfaceNormal(cx, cz, fx, fz);
}

// Blends all four corners and ignores the split into triangles, so the point can lie off the drawn
// surface. With p11 at height 4 and the others at 0, the middle gives 1, while a split along
// p00-p11 passes through 2. i and j must name a cell, as i + 1 and j + 1 are read too.
CTerrainPoint CTerrainTile::GetSurfacePoint(int32_t i, int32_t j, float fx, float fz) const
{
    const CTerrainPoint p00 = GetVertexPosition(i, j);
    const CTerrainPoint p10 = GetVertexPosition(i + 1, j);
    const CTerrainPoint p01 = GetVertexPosition(i, j + 1);
    const CTerrainPoint p11 = GetVertexPosition(i + 1, j + 1);
    const auto mix = [&](float a00, float a10, float a01, float a11)
    { return (1.0f - fz) * ((1.0f - fx) * a00 + fx * a10) + fz * ((1.0f - fx) * a01 + fx * a11); };
    CTerrainPoint p;
    p.x = mix(p00.x, p10.x, p01.x, p11.x);
    p.y = mix(p00.y, p10.y, p01.y, p11.y);
    p.z = mix(p00.z, p10.z, p01.z, p11.z);
    return p;
}

namespace terraintile
{
// Whether (x, z) lies on the inner side of every edge of the cell whose corners are
// (i, j), (i, j + 1), (i + 1, j + 1) and (i + 1, j), in that order.
bool IsPointInCorners(const CTerrainPoint& c00, const CTerrainPoint& c01, const CTerrainPoint& c11,
                      const CTerrainPoint& c10, float x, float z)
{
    const CTerrainPoint* corners[5] = {&c00, &c01, &c11, &c10, &c00};
    for (int32_t k = 0; k < 4; ++k)
    {
        const CTerrainPoint& a = *corners[k];
        const CTerrainPoint& b = *corners[k + 1];
        // Compares the two halves of a cross product, whose sign tells the side of the edge.
        // Equality passes, so a point on a shared edge belongs to both cells. Reversing the corner
        // order would turn the test inside out.
        if ((x - b.x) * (z - a.z) < (x - a.x) * (z - b.z))
            return false;
    }
    return true;
}

// The height at (x, z) of the cell with those corners, split along p00-p11 whatever the
// cell's diagonal bit says.
float CellHeightAt(const CTerrainPoint& p00, const CTerrainPoint& c01, const CTerrainPoint& c10,
                   const CTerrainPoint& p11, float x, float z)
{
    const float dx = x - p00.x;
    const float dz = z - p00.z;
    // The side of the diagonal on which the point lies picks the third corner. In a unit cell,
    // (0.2, 0.8) gives -0.64 < -0.04 and takes c01.
    const CTerrainPoint& q = (x - p11.x) * dz < (z - p11.z) * dx ? c01 : c10;
    const float e1x = p11.x - p00.x;
    const float e1z = p11.z - p00.z;
    const float e2x = q.x - p00.x;
    const float e2z = q.z - p00.z;
    float s;
    float t;
    // Solves (dx, dz) = s * e1 + t * e2 by elimination, with the first two branches avoiding a
    // division by a diagonal component near zero. For (0.2, 0.8) in a unit cell, e1 is (1, 1) and
    // e2 is (0, 1), so t is 0.6 and s is 0.2, and the height is p00.y plus those shares of the two
    // rises.
    if (std::fabs(e1x) < kEpsilon)
    {
        t = dx / e2x;
        s = (dz - e2z * t) / e1z;
    }
    else if (std::fabs(e1z) < kEpsilon)
    {
        t = dz / e2z;
        s = (dx - e2x * t) / e1x;
    }
    else
    {
        const float r = 1.0f / e1x;
        const float k = e1z * r;
        t = (dz - dx * k) / (e2z - e2x * k);
        s = (dx - e2x * t) * r;
    }
    return p00.y + s * (p11.y - p00.y) + t * (q.y - p00.y);
}
} // namespace terraintile

bool CTerrainTile::IsPointInCell(int32_t i, int32_t j, float x, float z) const
{
    return terraintile::IsPointInCorners(GetVertexPosition(i, j), GetVertexPosition(i, j + 1),
                                         GetVertexPosition(i + 1, j + 1), GetVertexPosition(i + 1, j), x, z);
}

float CTerrainTile::GetHeightAt(float x, float z) const
{
    return HeightFromOrigin(x, z, originX, originZ);
}

// Gives the same result as the two-argument form whatever origin the caller expects; a wrong
// expectation only costs a second calculation.
float CTerrainTile::GetHeightAt(float x, float z, float expectedOriginX, float expectedOriginZ) const
{
    const float height = HeightFromOrigin(x, z, expectedOriginX, expectedOriginZ);
    // Bits, not values: -0.0 and NaN origins must take the path of the real origin.
    if (std::bit_cast<uint32_t>(originX) == std::bit_cast<uint32_t>(expectedOriginX) &&
        std::bit_cast<uint32_t>(originZ) == std::bit_cast<uint32_t>(expectedOriginZ))
        return height;
    return HeightFromOrigin(x, z, originX, originZ);
}

float CTerrainTile::HeightFromOrigin(float x, float z, float cornerX, float cornerZ) const
{
    const float cellSize = gTerrainCellSize;
    const float inverse = 1.0f / cellSize;
    const float u = x * inverse - cornerX;
    const float v = z * inverse - cornerZ;
    // The cast cuts towards zero, so u = -0.1 gives cell 0 with fu = -0.1. A point just outside
    // the tile is thus still tested against the border cells, whose corners may be shifted
    // outwards.
    const auto ci = static_cast<int32_t>(u);
    const auto cj = static_cast<int32_t>(v);
    // The cells around (ci, cj) inside the tile, tested in order. A neighbour's square reaches
    // at most a quarter cell into (ci, cj) (the largest vertex offset), so a neighbour on a
    // side the point lies farther from than kSegmentCellMargin cannot hold it and is left
    // out: at most 2 x 2 cells remain, and the first holding cell stays the same.
    const float fu = u - static_cast<float>(ci);
    const float fv = v - static_cast<float>(cj);
    // For u = 3.1, fu is about 0.1 and cells 2 and 3 are tried. kSegmentCellMargin must stay at or
    // above a quarter, or a holding cell is missed, and below a half, or three cells a side would
    // need four corners and overrun the corners array.
    const int64_t afterI = fu >= 1.0f - kSegmentCellMargin ? 1 : 0;
    const int64_t afterJ = fv >= 1.0f - kSegmentCellMargin ? 1 : 0;
    const int64_t beforeI = fu <= kSegmentCellMargin ? 1 : 0;
    const int64_t beforeJ = fv <= kSegmentCellMargin ? 1 : 0;
    // Widened to 64 bits so that stepping one cell before or after an extreme ci or cj cannot
    // overflow.
    const auto firstI = static_cast<int32_t>(std::max<int64_t>(int64_t(ci) - beforeI, 0));
    const auto lastI = static_cast<int32_t>(std::min<int64_t>(int64_t(ci) + afterI, kCellsPerSide - 1));
    const auto firstJ = static_cast<int32_t>(std::max<int64_t>(int64_t(cj) - beforeJ, 0));
    const auto lastJ = static_cast<int32_t>(std::min<int64_t>(int64_t(cj) + afterJ, kCellsPerSide - 1));
    if (firstI > lastI || firstJ > lastJ)
        return 0.0f;
    // The corners are placed once for the cells that share them.
    CTerrainPoint corners[3][3];
    for (int32_t i = firstI; i <= lastI + 1; ++i)
    {
        for (int32_t j = firstJ; j <= lastJ + 1; ++j)
            corners[i - firstI][j - firstJ] = PlaceVertex(i, j, cornerX, cornerZ, cellSize);
    }
    for (int32_t i = firstI; i <= lastI; ++i)
    {
        const int32_t a = i - firstI;
        for (int32_t j = firstJ; j <= lastJ; ++j)
        {
            const int32_t b = j - firstJ;
            if (terraintile::IsPointInCorners(corners[a][b], corners[a][b + 1], corners[a + 1][b + 1],
                                              corners[a + 1][b], x, z))
                return terraintile::CellHeightAt(corners[a][b], corners[a][b + 1], corners[a + 1][b],
                                                 corners[a + 1][b + 1], x, z);
        }
    }
    // 0 also means that no cell holds the point, so callers cannot tell that from ground at height
    // 0. Hidden cells do count here, unlike in the ray tests.
    return 0.0f;
}

// Does not check that the point lies in the cell; outside it, the plane of the chosen triangle is
// simply extended.
float CTerrainTile::GetCellHeight(int32_t i, int32_t j, float x, float z) const
{
    return terraintile::CellHeightAt(GetVertexPosition(i, j), GetVertexPosition(i, j + 1),
                                     GetVertexPosition(i + 1, j), GetVertexPosition(i + 1, j + 1), x, z);
}

// A set diagonal bit splits the cell along p00-p11, a clear one along p01-p10. In all four cases
// the corners run in the same turning direction, which HitTriangle needs to tell the upper face
// from the lower.
void CTerrainTile::TriangleCorners(int32_t i, int32_t j, int32_t triangle, CTerrainPoint corners[3]) const
{
    const CTerrainPoint p00 = GetVertexPosition(i, j);
    const CTerrainPoint p01 = GetVertexPosition(i, j + 1);
    const CTerrainPoint p10 = GetVertexPosition(i + 1, j);
    const CTerrainPoint p11 = GetVertexPosition(i + 1, j + 1);
    if (GetCell(i, j).IsDiagonal())
    {
        corners[0] = triangle == 0 ? p00 : p11;
        corners[1] = triangle == 0 ? p01 : p10;
        corners[2] = triangle == 0 ? p11 : p00;
    }
    else
    {
        corners[0] = triangle == 0 ? p00 : p11;
        corners[1] = triangle == 0 ? p01 : p10;
        corners[2] = triangle == 0 ? p10 : p01;
    }
}

// Passes on every hit of the whole line, including those behind the start with a negative t, in
// cell order and not by distance. The visitor must filter them, and ends the search by returning
// true.
template <typename Visit>
bool CTerrainTile::VisitLineHits(const CVector3& start, const CVector3& direction, Visit visit) const
{
    for (int32_t i = 0; i < kCellsPerSide; ++i)
    {
        for (int32_t j = 0; j < kCellsPerSide; ++j)
        {
            if (GetCell(i, j).IsHidden())
                continue;
            for (int32_t triangle = 0; triangle < 2; ++triangle)
            {
                CTerrainPoint corners[3];
                TriangleCorners(i, j, triangle, corners);
                float t = 0.0f;
                if (terraintile::HitTriangle(start, direction, terraintile::ToVector(corners[0]),
                                             terraintile::ToVector(corners[1]),
                                             terraintile::ToVector(corners[2]), t) &&
                    visit(t))
                    return true;
            }
        }
    }
    return false;
}

// Because HitTriangle ignores lower faces, only a segment coming down through the surface hits;
// swapping its two ends can change the answer.
bool CTerrainTile::SegmentHitsTile(const CVector3& start, const CVector3& segment) const
{
    const float cellSize = gTerrainCellSize;
    // Only the cells under the segment: a cell's triangles reach at most a quarter cell
    // (the largest vertex offset) past its square, and lie within its corners' heights.
    return WalkSegmentSquares(start, segment, originX * cellSize, originZ * cellSize, cellSize,
                              kSegmentCellMargin * cellSize, kCellsPerSide,
                              [&](int32_t i, int32_t j, float t0, float t1)
                              {
                                  // Hidden cells and cells whose heights the span misses are
                                  // dropped before any corner is placed, which spares most of the
                                  // triangle work. Returning false lets the walk go on to the next
                                  // square.
                                  if (GetCell(i, j).IsHidden() ||
                                      !terraintile::SpanMeetsCellHeights(*this, i, j, start, segment, t0, t1))
                                      return false;
                                  for (int32_t triangle = 0; triangle < 2; ++triangle)
                                  {
                                      CTerrainPoint corners[3];
                                      TriangleCorners(i, j, triangle, corners);
                                      float t = 0.0f;
                                      if (terraintile::HitTriangle(start, segment,
                                                                   terraintile::ToVector(corners[0]),
                                                                   terraintile::ToVector(corners[1]),
                                                                   terraintile::ToVector(corners[2]), t) &&
                                          t > terraintile::kEpsilon && t < 1.0f - terraintile::kEpsilon)
                                          return true;
                                  }
                                  return false;
                              });
}

float CTerrainTile::IntersectRay(const CVector3& origin, const CVector3& direction, float limit) const
{
    if (m_gridCell != nullptr)
    {
        float entry = 0.0f;
        float exit = 0.0f;
        // The box test spares the full scan of the cells for a ray that misses the tile or enters
        // it beyond limit. Its height range must therefore enclose the vertices, which SetHeight
        // and UpdateHeightBounds see to.
        if (!m_gridCell->rect.IntersectRay(origin, direction, entry, exit) || entry > limit)
            return -1.0f;
    }
    // Starting from limit keeps the result from exceeding it. Distances are in multiples of
    // direction's length, so they are world units only for a unit direction.
    float best = limit;
    bool hit = false;
    VisitLineHits(origin, direction,
                  [&](float t)
                  {
                      if (t >= 0.0f)
                      {
                          hit = true;
                          best = std::min(best, t);
                      }
                      // Answering false keeps the scan going, since a later cell may hold a nearer
                      // hit.
                      return false;
                  });
    // Negative distances were skipped, so -1 cannot be mistaken for a hit.
    return hit ? best : -1.0f;
}

// The matrix is stored row by row; the three falling diagonals are added and the three rising ones
// subtracted. Rows (1,2,3), (0,1,4), (5,6,0) give 40 - 15 - 24 = 1.
float Determinant3x3(const float m[9])
{
    return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] - m[2] * m[4] * m[6] -
           m[1] * m[3] * m[8] - m[0] * m[5] * m[7];
}

// Equals row0 · (row1 x row2), so swapping two rows flips the sign and rows lying in one plane
// give 0, up to rounding.
float Determinant3x3(const CVector3& row0, const CVector3& row1, const CVector3& row2)
{
    const float m[9] = {row0.x, row0.y, row0.z, row1.x, row1.y, row1.z, row2.x, row2.y, row2.z};
    return Determinant3x3(m);
}
