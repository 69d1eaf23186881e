// CTerrainTile: one 16 x 16-cell square of the terrain height field, spanned by 17 x 17
// vertices, at a tile column and row of its terrain map. It holds the vertex heights, the
// small horizontal vertex displacements (1/512 of a cell), the second texture layer's
// per-vertex weight and the 256 cell records, with the editor's vertex selection, its
// lightmap object, hit marks and light set around them. Vertex (i, j) has i along world x
// and j along world z and sits at index i * 17 + j; cell (i, j) at index i * 16 + j.
#pragma once

#include "core/DynArray.h"
#include "mesh/HitMarkList.h"
#include "mesh/LightSet.h"
#include "world/TerrainCellRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIndexBuffer;
class CLightSource;
class CMaterial;
class CMeshObject;
class CPrimitiveRange;
class CVertexBuffer;
class CInputFile;
class COutputFile;
class CTerrain;
class CTerrainGridCell;
class CTerrainTileTemplate;
class CTerrainLightmapTexture;
class CTextureImage;
class CVector3;

// A point of the terrain: x, y, z and w (1 for positions).
struct CTerrainPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// One vertex of a tile: its height and its small horizontal displacement (1/512 of a cell).
// They sit side by side because a height query reads all three of each vertex it places, so
// the few vertices around a point share one or two cache lines.
struct CTerrainVertex
{
    float height = 0.0f;
    int8_t offsetX = 0;
    int8_t offsetZ = 0;
};

class CTerrainTile
{
public:
    static constexpr int32_t kVerticesPerSide = 17;
    static constexpr int32_t kVertexCount = kVerticesPerSide * kVerticesPerSide;
    static constexpr int32_t kCellsPerSide = 16;
    static constexpr int32_t kCellCount = kCellsPerSide * kCellsPerSide;
    // Bytes of the binary record as written (the version 10 form).
    static constexpr int32_t kBinarySize =
        3 + 2 * kVertexCount + kCellCount * CTerrainCellRecord::kBinarySize + 4 * kVertexCount + kVertexCount;
    static constexpr uint8_t kDefaultBlend = 128;
    // How far (in cells) a cell's triangles may reach past its square: a quarter cell, the
    // largest vertex offset, and a little for rounding.
    static constexpr float kSegmentCellMargin = 0.3f;

    // Asks the terrain for the grid cell of (x, z), creating it when missing.
    CTerrainTile(CTerrain* terrain, int32_t x, int32_t z);
    virtual ~CTerrainTile();
    CTerrainTile(const CTerrainTile&) = delete;
    CTerrainTile& operator=(const CTerrainTile&) = delete;
    // Tiles live in large-page blocks (world/TerrainTileArena.h).
    static void* operator new(size_t size);
    static void operator delete(void* tile) noexcept;

    // Builds the render data from the tile's data; the render data is then valid.
    void Build();
    // Drops the render data; it is invalid until the next build.
    void ReleaseRenderData();
    // ReleaseRenderData, then Build.
    void Rebuild();
    // Builds only when the render data is not valid; true.
    bool EnsureBuilt();
    void BeginGame() { m_gameWord = 0; }
    void ClearHitMarks() { hitMarks.Clear(); }

    // Vertex data. Every change makes the render data invalid.
    void SetHeight(int32_t i, int32_t j, float h);
    void SetVertexBlend(int32_t i, int32_t j, uint8_t w);
    void SetVertexOffset(int32_t i, int32_t j, int8_t dx, int8_t dz);
    float GetHeight(int32_t i, int32_t j) const { return vertices[i * kVerticesPerSide + j].height; }
    // The grid cell's vertical range: the heights widened by 1.0 on both sides.
    void UpdateHeightBounds();
    // How far the point lies outside the grid cell's box, summed over the axes; the
    // largest float without a grid cell.
    float GetDistanceToPoint(const CVector3& point) const;

    // The editor's vertex selection: entries j * 17 + i, each at most once.
    // The entry's position when present, else the new count.
    int32_t SelectVertex(int32_t i, int32_t j);
    void DeselectVertex(int32_t i, int32_t j);
    // Returns the new count.
    int32_t ToggleVertexSelection(int32_t i, int32_t j);
    void ClearSelection();
    // Through the terrain map, so that border copies follow; snapped to the Rendering
    // grid when Snap_to_grid is on.
    void RaiseSelection(float delta);
    void RandomizeSelection(float amount);
    // Offsets move by dx and dz, clamped to -128..127.
    void ShiftSelection(int32_t dx, int32_t dz);
    const CDynArray<int32_t>& GetSelection() const { return m_selection; }
    // ((tileX * 16 + i) << 16) + tileZ * 16 + j.
    int32_t GetVertexKey(int32_t i, int32_t j) const;

    // The lightmap object, made on first demand.
    CTerrainLightmapTexture* GetLightmap();
    // Computes the lightmap at the scene's Terrain_lightmap_size (halved for low detail).
    void UpdateLightmap();
    // The lightmap file in the scene folder, with the suffix appended. A name that leaves
    // the scene folder is refused with a log line.
    bool LoadLightmapImage(CTextureImage& image, const char* suffix);
    bool SaveLightmapImage(const CTextureImage& image, const char* suffix);
    // Copies (name + suffix) over name and deletes (name + suffix).
    bool RestoreLightmapFile(const char* suffix);

    // Text form: offsets, heights with blends, then the 256 cell lines. Reading stops at
    // the first missing value, leaving the rest as it was; false then.
    void WriteText(COutputFile& file) const;
    bool ReadText(CInputFile& file);
    // The binary record (version 10) into out, kBinarySize bytes.
    void WriteBinary(uint8_t* out, const int32_t* templateToIndex) const;
    // Bytes of a record of the given file version.
    static int32_t GetBinarySize(int32_t version);
    // Reads a record of the given version from in (GetBinarySize(version) bytes).
    void ReadBinary(const uint8_t* in, int32_t version, const int32_t* indexToTemplate, int32_t count);
    // Through a file: false on a short read or write.
    bool WriteBinary(COutputFile& file, const int32_t* templateToIndex) const;
    bool ReadBinary(CInputFile& file, const int32_t* indexToTemplate, int32_t count);

    // Positions and queries (vertex positions include the offsets).
    CTerrainPoint GetVertexPosition(int32_t i, int32_t j) const;
    CTerrainPoint GetLocalVertexPosition(int32_t i, int32_t j) const;
    CTerrainPoint GetVertexNormal(int32_t i, int32_t j) const;
    CTerrainPoint GetSurfacePoint(int32_t i, int32_t j, float fx, float fz) const;
    bool IsPointInCell(int32_t i, int32_t j, float x, float z) const;
    // 0.0 when no cell of the tile holds the point.
    float GetHeightAt(float x, float z) const;
    // The same height, for a caller that knows where the origin should be (its square's
    // corner, unless an editor moved the tile): over a large map the tile is rarely in the
    // cache, and the vertices are addressed from the expected origin while the real one is
    // still on its way, so every line the query reads is fetched at once. The answer stands
    // when the two origins are the same to the bit and is worked out again otherwise.
    float GetHeightAt(float x, float z, float expectedOriginX, float expectedOriginZ) const;
    float GetCellHeight(int32_t i, int32_t j, float x, float z) const;
    // Whether the segment from start to start + segment crosses a visible triangle; only
    // the cells under the segment are tested.
    bool SegmentHitsTile(const CVector3& start, const CVector3& segment) const;
    // The ray parameter of the nearest hit (capped at limit), or -1.
    float IntersectRay(const CVector3& origin, const CVector3& direction, float limit) const;

    // --- Render data (TerrainTileGeometry.cpp)
    // Vertex format of the surface: position, normal, colour and three coordinate sets;
    // with tangents the 16-byte set follows.
    static constexpr int32_t kSurfaceFormat = 0x5F;
    static constexpr int32_t kSurfaceTangentFormat = 0x25F;
    static constexpr int32_t kSurfaceVertexSize = 52;
    static constexpr int32_t kSurfaceTangentVertexSize = 68;
    // One welded vertex and one index buffer for the tile, the cells batched by their
    // template pair, one range and one normal-pass material per batch.
    void BuildGeometry();
    // The coefficients of a layer's texture mapping: u = cz * m[1] + cx * m[0] + m[2],
    // v = cz * m[4] + cx * m[3] + m[5]; all zero without a template.
    static void ComputeLayerMapping(int32_t column, int32_t row, int32_t rotation, bool mirror,
                                    const CTerrainTileTemplate* tileTemplate, float m[6]);
    // The cell step of the quads: the scene's degradation factor brought to 1, 2, 4 or 8,
    // doubled for low-detail tiles and capped at 8.
    int32_t GetQuadStep() const;
    // The editor's views: the line grid, the lightmap view and the paint-mask view.
    void BuildEditorData();
    // The line-grid colour of a height between the Rendering group's lower, middle and
    // upper wireframe colours; the middle colour when the two heights are equal.
    static void HeightColour(float height, float colour[4]);
    // The scene's lightmap size; 128 when it is not positive.
    static int32_t GetSurfaceLightmapSize();
    CVertexBuffer* GetSurfaceVertices() const { return m_surfaceVertices.get(); }
    CIndexBuffer* GetSurfaceIndices() const { return m_surfaceIndices.get(); }
    int32_t GetBatchCount() const { return static_cast<int32_t>(m_batchRanges.size()); }
    CPrimitiveRange* GetBatchRange(int32_t i) const { return m_batchRanges[i].get(); }
    CMaterial* GetBatchMaterial(int32_t i) const { return m_materials[i].get(); }
    // The template ids a batch draws (layer 0 first; after a move layer 1 is 0).
    int32_t GetBatchTemplate(int32_t i, int32_t layer) const { return m_batchTemplates[i * 2 + layer]; }
    bool GetTerrainShaderFlag() const { return m_terrainShaderFlag; }
    // Outside game mode, per batch: unlit, vertex-lit and lighting-only materials.
    CMaterial* GetUnlitMaterial(int32_t i) const { return m_unlitMaterials[i].get(); }
    CMaterial* GetVertexLitMaterial(int32_t i) const { return m_vertexLitMaterials[i].get(); }
    CMaterial* GetLightingMaterial(int32_t i) const { return m_lightingMaterials[i].get(); }
    int32_t GetEditorMaterialCount() const { return static_cast<int32_t>(m_unlitMaterials.size()); }
    CVertexBuffer* GetGridVertices() const { return m_gridVertices.get(); }
    CIndexBuffer* GetGridLineIndices() const { return m_gridLineIndices.get(); }
    CMaterial* GetGridMaterial() const { return m_gridMaterial.get(); }
    CMaterial* GetLightmapMaterial() const { return m_lightmapMaterial.get(); }
    CMaterial* GetPaintMaskMaterial() const { return m_paintMaskMaterial.get(); }

    // --- Drawing and picking (TerrainTileRender.cpp)
    // Draws the tile for a render pass kind: false, drawing nothing, when the grid-cell box
    // is outside the view frustum; otherwise builds when needed, queues what the kind asks
    // for (0 and 2 the line grid, 1 the lighting view, 3 unlit, 4 vertex-lit, 6 the
    // lightmap view, 8 the lighting view in a green ambient, 14 the vertex points, 15 the
    // vertex pick ids, any other kind the lit surface), then the hit marks.
    bool Render(int32_t kind);
    // The paint-mask view instead of Render: false outside the frustum or without it.
    bool DrawPaintMask();
    // The light set of the normal pass: the static lights of the tile's cell and of the
    // whole map at the box centre, over the scene ambient, weighted by the zones of the
    // first player character (when that is a mesh object).
    void UpdateLights();
    // As UpdateLights, weighting by the zones of `zoneHolder` (null: every light at full
    // weight). A holder with a zone list gives the lights of its boxes their box weights
    // and raises the others by what the boxes leave; one that tracks zones but has no list
    // yet lights only "Always" and "Inside boxes + outside" lights. Every zone weight is 1
    // again afterwards.
    void UpdateLights(CMeshObject* zoneHolder);
    // The switched-on lights (flag 0x02 with one of 0x01, 0x04, 0x10, 0x20) of the tile's
    // grid cell, then of the whole-map cell, each once.
    void GatherLights(std::vector<CLightSource*>& out) const;
    // Every grid vertex as a white point, the selected vertices as red ones on top.
    void DrawVertexPoints();
    // Vertices 0..15 on both axes as points under their pick ids.
    void DrawVertexPickIds();
    // The 16 x 16 cells as quads under their pick ids.
    void DrawCellPickIds();
    // ((tileX * 256 + tileZ + 1) << 16) + i * 256 + j; a cell's id is one more.
    static int32_t GetVertexPickId(int32_t tileX, int32_t tileZ, int32_t i, int32_t j);
    static int32_t GetCellPickId(int32_t tileX, int32_t tileZ, int32_t i, int32_t j)
    {
        return GetVertexPickId(tileX, tileZ, i, j) + 1;
    }
    // The centre of the grid-cell box.
    CVector3 GetBoxCentre() const;
    // --- end drawing and picking

    bool IsGeometryValid() const { return m_geometryValid; }
    int32_t GetTileX() const { return m_tileX; }
    int32_t GetTileZ() const { return m_tileZ; }
    CTerrain* GetTerrain() const { return m_terrain; }
    CTerrainGridCell* GetGridCell() const { return m_gridCell; }
    CTerrainCellRecord& GetCell(int32_t i, int32_t j) { return cells[i * kCellsPerSide + j]; }
    const CTerrainCellRecord& GetCell(int32_t i, int32_t j) const { return cells[i * kCellsPerSide + j]; }
    // The editor's selection mark of the tile's grid square.
    bool IsSelected() const;
    void SetSelected(bool selected);
    int32_t GetGameWord() const { return m_gameWord; }

    CLightSet lightSet;
    bool aiGround = true;
    bool aiArea = true;
    bool lowDetail = false;

    // --- Sector portal walk ---
    // The frame in which the tile was last added to a draw list by the sector walk.
    int32_t frameStamp = INT32_MIN;
    // --- end sector portal walk ---
    CHitMarkList hitMarks;
    // The origin just ahead of the vertices: a height query reads both.
    float originX;
    float originZ;
    CTerrainVertex vertices[kVertexCount];
    uint8_t blend[kVertexCount];
    CTerrainCellRecord cells[kCellCount];

private:
    bool StoredBlend(int32_t i, int32_t j) const;
    std::string GetLightmapPath(const char* suffix) const;
    // GetHeightAt with the tile's origin taken as (cornerX, cornerZ).
    float HeightFromOrigin(float x, float z, float cornerX, float cornerZ) const;
    // The vertex (i, j) placed from the given corner of the tile, in world units.
    CTerrainPoint PlaceVertex(int32_t i, int32_t j, float cornerX, float cornerZ, float cellSize) const;
    void TriangleCorners(int32_t i, int32_t j, int32_t triangle, CTerrainPoint corners[3]) const;
    // Calls visit(t) for every triangle of a shown cell that the line start + t * direction
    // meets; stops early when visit answers true, and then answers true itself.
    template <typename Visit>
    bool VisitLineHits(const CVector3& start, const CVector3& direction, Visit visit) const;

    CDynArray<int32_t> m_selection;
    bool m_geometryValid = false;
    bool m_terrainShaderFlag = false;
    int32_t m_tileX;
    int32_t m_tileZ;
    CTerrain* m_terrain;
    CTerrainGridCell* m_gridCell = nullptr;
    std::unique_ptr<CTerrainLightmapTexture> m_lightmap;
    int32_t m_gameWord = 0;

    // Render data, all empty until built.
    std::unique_ptr<CVertexBuffer> m_gridVertices;
    std::unique_ptr<CIndexBuffer> m_gridLineIndices;
    std::unique_ptr<CPrimitiveRange> m_gridLineRange;
    std::unique_ptr<CPrimitiveRange> m_surfaceRange;
    std::unique_ptr<CMaterial> m_gridMaterial;
    std::unique_ptr<CMaterial> m_lightmapMaterial;
    std::unique_ptr<CMaterial> m_paintMaskMaterial;
    std::unique_ptr<CVertexBuffer> m_surfaceVertices;
    std::unique_ptr<CIndexBuffer> m_surfaceIndices;
    std::vector<std::unique_ptr<CPrimitiveRange>> m_batchRanges;
    std::vector<std::unique_ptr<CMaterial>> m_materials;
    std::vector<std::unique_ptr<CMaterial>> m_unlitMaterials;
    std::vector<std::unique_ptr<CMaterial>> m_vertexLitMaterials;
    std::vector<std::unique_ptr<CMaterial>> m_lightingMaterials;
    std::vector<int32_t> m_batchTemplates;
};

// The determinant of a 3 x 3 matrix given by rows, as nine floats or three row vectors.
float Determinant3x3(const float m[9]);
float Determinant3x3(const CVector3& row0, const CVector3& row1, const CVector3& row2);
