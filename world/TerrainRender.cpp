// CTerrain: which tiles a render pass draws, and the editor's markings over them (tile
// and map outlines, the brush footprint, vertex rectangles) and its picking aids. Lines,
// points and pick quads go through the effects pool; each tile draws itself.
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"
#include "scene/SceneMainFeel.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <algorithm>
#include <vector>

namespace
{
// Chooses the terrain tiles to draw in a pass and adds the editor's outlines, brush and pick
// shapes. RenderTiles hands each chosen tile its pass, while the other drawing, apart from the
// cell pick ids that tiles draw themselves, fills the shared effects pool in a fixed order: begin
// an object, set its material, begin a range, add vertices and indices, end the range, end the
// object. Most outlines are first gathered as points and passed to DrawLineStrip.
// ProjectTileCorners draws nothing and only computes screen positions.
constexpr int32_t kDepthAlways = 8;
constexpr int32_t kVerticesPerMapSide = CTerrain::kTilesPerSide * CTerrain::kCellsPerTile;

// Writes to the material of the pool object now open, so it is called only after BeginObject has
// succeeded. The width serves as point size too: DrawBrush passes 6 for its points.
void SetLineMaterial(CMaterial* material, float r, float g, float b, float a, float width)
{
    float* colour = material->parameters.vectors[0];
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
    // The effects pool's materials carry point size and line width in one field.
    material->pointSize = width;
}

// One object holding a single line strip through the points.
void DrawLineStrip(const std::vector<CTerrainPoint>& points, float r, float g, float b, float a, float width)
{
    // A strip needs two points for a line, so shorter input, such as a brush row of one vertex,
    // draws nothing.
    if (points.size() < 2)
        return;
    CMeshDataPool& pool = gMeshDataPool;
    const auto count = static_cast<int32_t>(points.size());
    if (!pool.BeginObject(VERTEX_POSITION, count, count))
        return;
    SetLineMaterial(pool.GetCurrentMaterial(), r, g, b, a, width);
    if (pool.BeginRange(PRIMITIVE_LINE_STRIP))
    {
        for (const CTerrainPoint& p : points)
            pool.AddPosition(p.x, p.y, p.z);
        pool.AddSequentialIndices(count, 0);
        pool.EndIndexedRange();
    }
    // Runs even when the range could not be begun, so that an object once begun is always ended.
    pool.EndObject(false);
}
} // namespace

void CTerrain::RenderTiles(int32_t pass)
{
    // This pass visits only the tiles around the camera and draws no selection outlines; the other
    // passes visit the whole map.
    if (pass == 11)
    {
        int32_t cx = 0;
        int32_t cz = 0;
        if (gViewCamera != nullptr)
        {
            const CVector3 at = gViewCamera->GetPosition();
            cx = static_cast<int32_t>(at.x / gTerrainTileSize);
            cz = static_cast<int32_t>(at.z / gTerrainTileSize);
        }
        const int32_t n = gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Visible_terrain_size : 0;
        // With a tile size of 100, a camera at x = 250 stands in column 2, and n = 1 gives columns
        // 1 to 3. The clamps keep the indices inside m_tiles; for a camera far off the map the
        // range is empty and nothing is drawn.
        const int32_t x0 = std::max(0, cx - n);
        const int32_t x1 = std::min(kTilesPerSide - 1, cx + n);
        const int32_t z0 = std::max(0, cz - n);
        const int32_t z1 = std::min(kTilesPerSide - 1, cz + n);
        for (int32_t x = x0; x <= x1; ++x)
        {
            for (int32_t z = z0; z <= z1; ++z)
            {
                if (CTerrainTile* tile = m_tiles[x][z].get())
                    tile->Render(11);
            }
        }
        return;
    }
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            const CTerrainGridCell* cell = m_cells[x][z].get();
            // Selection belongs to the cell, so a selected square is outlined even when it has no
            // tile.
            if (cell != nullptr && cell->selected)
                DrawTileOutline(x, z);
            if (CTerrainTile* tile = m_tiles[x][z].get())
                tile->Render(pass);
        }
    }
}

void CTerrain::DrawTileOutline(int32_t x, int32_t z)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginObject(VERTEX_POSITION, 4, 8))
        return;
    SetLineMaterial(pool.GetCurrentMaterial(), 0.0f, 0.3f, 1.0f, 1.0f, 5.0f);
    if (pool.BeginRange(PRIMITIVE_LINE_STRIP))
    {
        const CTerrainTile* tile = GetTile(x, z);
        // Corner heights come from the tile's own vertices, 0 and 16 being the two ends of a side;
        // without a tile the outline lies at height 0.
        auto h = [tile](int32_t i, int32_t j) { return tile != nullptr ? tile->GetHeight(i, j) : 0.0f; };
        const float ts = gTerrainTileSize;
        const float x0 = static_cast<float>(x) * ts;
        const float x1 = static_cast<float>(x + 1) * ts;
        const float z0 = static_cast<float>(z) * ts;
        const float z1 = static_cast<float>(z + 1) * ts;
        pool.AddPosition(x0, h(0, 0), z0);
        pool.AddPosition(x1, h(16, 0), z0);
        pool.AddPosition(x1, h(16, 16), z1);
        pool.AddPosition(x0, h(0, 16), z1);
        // The four edges and both diagonals in one strip.
        static constexpr uint16_t kStrip[8] = {0, 1, 2, 3, 0, 2, 1, 3};
        pool.AddIndices(kStrip, 8, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

void CTerrain::DrawMapOutline()
{
    const float d = static_cast<float>(kVerticesPerMapSide) * gTerrainCellSize;
    // The first corner is repeated at the end because a line strip does not close itself.
    const std::vector<CTerrainPoint> points = {{0.0f, 0.0f, 0.0f, 1.0f},
                                               {d, 0.0f, 0.0f, 1.0f},
                                               {d, 0.0f, d, 1.0f},
                                               {0.0f, 0.0f, d, 1.0f},
                                               {0.0f, 0.0f, 0.0f, 1.0f}};
    DrawLineStrip(points, 1.0f, 0.3f, 0.0f, 1.0f, 1.0f);
}

void CTerrain::DrawVertexRectOutline(int32_t keyA, int32_t keyB)
{
    // A zero second key means that the rectangle spans the first key alone.
    if (keyB == 0)
        keyB = keyA;
    auto unpack = [](int32_t key, int32_t& x, int32_t& z)
    {
        // From the top byte down, the key holds tile x, tile z, local x and local z, the last
        // stored with 17 added. For 0x02030514, x = 16 * 2 + 5 = 37 and z = 16 * 3 + 20 - 17 = 51.
        const auto k = static_cast<uint32_t>(key);
        x = 16 * static_cast<int32_t>((k >> 24) & 0xFF) + static_cast<int32_t>((k >> 8) & 0xFF);
        z = 16 * static_cast<int32_t>((k >> 16) & 0xFF) + static_cast<int32_t>(k & 0xFF) - 17;
    };
    int32_t ax, az, bx, bz;
    unpack(keyA, ax, az);
    unpack(keyB, bx, bz);
    const int32_t x0 = std::min(ax, bx);
    // The far side lies one vertex further on, so equal keys still enclose one cell. Keys at (5,
    // 7) and (3, 9) give x from 3 to 6 and z from 7 to 10.
    const int32_t x1 = std::max(ax, bx) + 1;
    const int32_t z0 = std::min(az, bz);
    const int32_t z1 = std::max(az, bz) + 1;
    std::vector<CTerrainPoint> points;
    // Each of the four loops leaves out its last corner, with which the next one starts, so no
    // corner is doubled; the final push returns to the start. The 3 by 3 cell example gives 4 * 3
    // + 1 = 13 points.
    for (int32_t x = x0; x < x1; ++x)
        points.push_back(GetVertexPosition(x, z0));
    for (int32_t z = z0; z < z1; ++z)
        points.push_back(GetVertexPosition(x1, z));
    for (int32_t x = x1; x > x0; --x)
        points.push_back(GetVertexPosition(x, z1));
    for (int32_t z = z1; z > z0; --z)
        points.push_back(GetVertexPosition(x0, z));
    points.push_back(GetVertexPosition(x0, z0));
    DrawLineStrip(points, 1.0f, 0.0f, 0.0f, 1.0f, 3.0f);
}

void CTerrain::DrawBrush(int32_t centre, int32_t radius, float a, float b)
{
    if (centre == 0)
        return;
    // The centre is packed as x in the high 16 bits and z in the low 16, plus 1, which leaves 0
    // free to mean no brush. For 327690 the key is 327689, so cx = 5 and cz = 9.
    const int32_t key = centre - 1;
    const int32_t cx = key >> 16;
    const int32_t cz = key & 0xFFFF;
    const int32_t r2 = radius * radius;
    std::vector<CTerrainPoint> inside;
    // The rim: the first and last vertex of each row, and the first and last rows.
    std::vector<CTerrainPoint> rowStarts;
    std::vector<CTerrainPoint> rowEnds;
    std::vector<CTerrainPoint> firstRow;
    std::vector<CTerrainPoint> lastRow;
    for (int32_t z = std::max(0, cz - radius); z <= cz + radius; ++z)
    {
        std::vector<CTerrainPoint> row;
        for (int32_t x = std::max(0, cx - radius); x <= cx + radius; ++x)
        {
            // The comparison is strict, so vertices exactly at the radius stay out: radius 1 takes
            // the centre alone, radius 2 the 3 by 3 block around it, and radius 0 nothing.
            if ((x - cx) * (x - cx) + (z - cz) * (z - cz) < r2)
                row.push_back(GetVertexPosition(x, z));
        }
        if (row.empty())
            continue;
        // Set once, by the first row that has vertices, while lastRow is overwritten until the
        // final one.
        if (firstRow.empty())
            firstRow = row;
        lastRow = row;
        rowStarts.push_back(row.front());
        rowEnds.push_back(row.back());
        inside.insert(inside.end(), row.begin(), row.end());
    }
    if (inside.empty())
        return;
    CMeshDataPool& pool = gMeshDataPool;
    if (pool.BeginObject(VERTEX_POSITION, static_cast<int32_t>(inside.size()), 0))
    {
        SetLineMaterial(pool.GetCurrentMaterial(), 1.0f, 0.0f, 0.0f, 1.0f, 6.0f);
        // Set after BeginObject, on this object's material only, so the points show through the
        // ground while the rim lines keep the pool's depth test.
        pool.GetCurrentMaterial()->depthFunc = kDepthAlways;
        if (pool.BeginRange(PRIMITIVE_POINT_LIST))
        {
            for (const CTerrainPoint& p : inside)
                pool.AddPosition(p.x, p.y, p.z);
            pool.EndRange(0);
        }
        pool.EndObject(false);
    }
    const std::vector<CTerrainPoint>* rims[4] = {&rowStarts, &rowEnds, &firstRow, &lastRow};
    for (const auto* rim : rims)
        DrawLineStrip(*rim, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    // The flat outline at the centre's height: green for a, blue for b.
    if (a <= 0.0f && b <= 0.0f)
        return;
    const float flat = GetVertexPosition(cx, cz).y;
    // When both a and b are above zero, green wins.
    const bool green = a > 0.0f;
    for (const auto* rim : rims)
    {
        std::vector<CTerrainPoint> flattened = *rim;
        for (CTerrainPoint& p : flattened)
            p.y = flat;
        DrawLineStrip(flattened, 0.25f, green ? 0.9f : 0.2f, green ? 0.0f : 0.9f, 0.2f, 5.0f);
    }
}

namespace
{
// The square (x, z) at height 0 as a fan of two triangles under the id x * 256 + z + 1.
void DrawPickSquare(int32_t x, int32_t z, int32_t depthFunc)
{
    CMeshDataPool& pool = gMeshDataPool;
    // The added 1 keeps square (0, 0) from having id 0; (2, 3) becomes 2 * 256 + 3 + 1 = 516. Ids
    // stay distinct as long as z is below 256.
    pool.SetSelectionId(static_cast<uint32_t>(x * 256 + z + 1));
    if (!pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 4, 4))
        return;
    pool.GetCurrentMaterial()->depthFunc = depthFunc;
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
    {
        const float ts = gTerrainTileSize;
        const float x0 = static_cast<float>(x) * ts;
        const float x1 = static_cast<float>(x + 1) * ts;
        const float z0 = static_cast<float>(z) * ts;
        const float z1 = static_cast<float>(z + 1) * ts;
        // The corners run around the edge, as a fan needs; crossing order would fold the two
        // triangles over each other.
        const float corners[4][2] = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
        for (const auto& c : corners)
        {
            pool.SetTexCoord(0, 0.0f, 0.0f);
            pool.AddPosition(c[0], 0.0f, c[1]);
        }
        pool.AddSequentialIndices(4, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}
} // namespace

void CTerrain::DrawTilePickRect(int32_t x, int32_t z)
{
    // Keeps the material's default depth test, unlike the pick squares drawn for the whole map.
    DrawPickSquare(x, z, CMaterial::kDefaultDepthFunc);
}

void CTerrain::DrawAllTilePickRects()
{
    // Every square, tile or not, whatever lies in front of it.
    for (int32_t x = 0; x < kTilesPerSide; ++x)
        for (int32_t z = 0; z < kTilesPerSide; ++z)
            DrawPickSquare(x, z, kDepthAlways);
}

void CTerrain::ProjectTileCorners(int32_t x, int32_t z, float width, float height, float out[8]) const
{
    // Uses the matrices set at the time of the call, so the camera's must already be in place.
    const Matrix mvp = rGetModelViewProjection();
    const float ts = gTerrainTileSize;
    const float x0 = static_cast<float>(x) * ts;
    const float x1 = static_cast<float>(x + 1) * ts;
    const float z0 = static_cast<float>(z) * ts;
    const float z1 = static_cast<float>(z + 1) * ts;
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    for (int32_t k = 0; k < 4; ++k)
    {
        const Vector p = mvp * Vector(corners[k][0], 0.0f, corners[k][1], 1.0f);
        // A w of zero is replaced by 1 to avoid a division by zero.
        const float w = p.w != 0.0f ? p.w : 1.0f;
        // Maps -1..1 to pixels, with y turned over so that it grows downwards. In an 800 by 600
        // view, a point at (0.5, 0.5) after the division lands at (600, 150).
        out[2 * k] = width * (p.x / w + 1.0f) * 0.5f;
        out[2 * k + 1] = -height * (p.y / w - 1.0f) * 0.5f;
    }
}

void CTerrain::DrawAllCellPickIds()
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
        for (int32_t x = 0; x < kTilesPerSide; ++x)
            if (CTerrainTile* tile = m_tiles[x][z].get())
                tile->DrawCellPickIds();
}
