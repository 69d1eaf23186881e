// CTerrain: the scene's terrain map, up to 64 x 64 tiles on the world's x-z plane, held
// by the object manager. This holds the tile slots, the passes over every tile and the
// world grid: one cell per tile square listing the objects whose world box touches it.
#pragma once

#include "core/DynArray.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

class CBaseObject;
class CLightSource;
class CSector;
class CBoundingBox;
class CInputFile;
class COutputFile;
class CVector3;

// The terrain cell size (the scene's Terrain_cell_size) and the tile size, always 16 cells.
// Only CTerrain::SetCellSize changes them.
extern float gTerrainCellSize;
extern float gTerrainTileSize;

class CTerrain
{
public:
    // Tiles per side of the map.
    static constexpr int32_t kTilesPerSide = 64;
    static constexpr int32_t kCellsPerTile = 16;
    static constexpr float kDefaultCellSize = 10.0f;

    CTerrain();
    // Deletes every tile.
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    // The tile at (x, z), or null outside 0..63 or where the map has none.
    CTerrainTile* GetTile(int32_t x, int32_t z) const;
    // Makes a tile at (x, z); false outside the map or when the slot holds one already.
    bool CreateTile(int32_t x, int32_t z);
    // Deletes the tile at (x, z), if any; false outside the map.
    bool DeleteTile(int32_t x, int32_t z);
    // Rebuilds every tile's render data, z outer, x inner.
    void RebuildAllTiles();
    // New cell rectangles for the cell size; every tile rebuilt.
    void RefreshAllCellRects();
    // The scene settings' Terrain_cell_size: the grid cell size, a tile being 16 cells.
    // The same size again changes nothing.
    void SetCellSize(float size);
    float GetCellSize() const { return gTerrainCellSize; }
    float GetTileSize() const { return gTerrainTileSize; }

    // The tile holding global cell (cx, cz), 0..1023; null outside or without a tile.
    CTerrainTile* GetTileAtCell(int32_t cx, int32_t cz) const;
    CTerrainCellRecord* GetCellRecord(int32_t cx, int32_t cz) const;
    // The tile under a world position; a point on the low border of a missing tile
    // belongs to the neighbour whose last vertices lie there.
    CTerrainTile* FindTileAtPosition(float x, float z) const;
    // -2147483648.0 where no tile lies.
    float GetHeightAt(float x, float z) const;
    // Whether the point lies over a visible cell of a tile that takes part in the AI-map
    // ground test.
    bool IsOverGround(float x, float z) const;
    CTerrainPoint GetSurfacePoint(int32_t cx, int32_t cz, float fx, float fz) const;
    CTerrainPoint GetSurfaceNormal(int32_t cx, int32_t cz, float fx, float fz) const;
    // Global vertices (0..1024 on both axes); a border vertex is held by every tile around
    // it, and the setters write every copy.
    CTerrainPoint GetVertexPosition(int32_t gx, int32_t gz) const;
    float GetVertexHeight(int32_t key) const;
    void SetVertexHeight(int32_t key, float h);
    void SetVertexOffset(int32_t key, int8_t dx, int8_t dz);
    void SetVertexOffsetAt(int32_t gx, int32_t gz, int8_t dx, int8_t dz);
    void GetVertexOffset(int32_t gx, int32_t gz, int8_t& dx, int8_t& dz) const;
    void SetVertexBlend(int32_t gx, int32_t gz, uint8_t w);
    uint8_t GetVertexBlend(int32_t gx, int32_t gz) const;
    float GetStoredHeight(int32_t gx, int32_t gz) const;
    bool IsSameTile(const CVector3& p, const CVector3& q) const;
    // The smallest ray parameter over every tile, -1 without a hit.
    float IntersectRay(const CVector3& origin, const CVector3& direction, float limit) const;
    bool SegmentHitsTerrain(const CVector3& a, const CVector3& b) const;

    // Passes over every tile.
    void CreateTileLightmaps();
    void BeginGame();
    void ClearHitMarks();
    void GameStart() {}
    void GameStop() {}

    // The version of the terrain file being read; tile records consult it.
    int32_t GetFileVersion() const { return m_fileVersion; }
    void SetFileVersion(int32_t version) { m_fileVersion = version; }

    // Terrain files. The tile-template list of the scene text ("\t<n>\n" then one
    // "\t<name>\n" per template in order of first use) and, with a folder, "terrain.data"
    // in it. False when "terrain.data" could not be written whole (logged).
    bool WriteTileTemplateList(COutputFile& file, const char* folder);
    // Reads the list and, with a folder, "terrain.data"; the file's version, 0 without a
    // folder.
    int32_t ReadTileTemplateList(CInputFile& file, const char* folder);
    // index: template id to list position (10000 entries).
    bool SaveTerrainData(const char* folder, const int32_t* index, int32_t count);
    // Replaces every tile by those of "terrain.data"; remap: list position to template id.
    // A damaged file is logged; the tiles read before the damage stay.
    int32_t LoadTerrainData(const char* folder, const int32_t* remap, int32_t size);
    // The list, then "terrain-object x z" and the text form of every selected tile.
    void WriteSelectedTiles(COutputFile& file);
    // The list as chunks through gChunkSaver: "Texs" with the number of names holding one
    // "name" per template, then "File" with the scene folder. Mode 0 saves, any other mode
    // reads; mode 1 also empties the grid's lists and loads "terrain.data" from that folder.
    void SerializeTerrain(int32_t mode);

    // The grid cell of square (x, z), made when missing and create is set.
    CTerrainGridCell* GetGridCell(int32_t x, int32_t z, bool create);

    // --- World grid ---
    // The cell of square (column, row) or null; never creates. Inline: the light selection
    // and the neighbourhood walks look up several cells per object each frame.
    CTerrainGridCell* FindGridCell(int32_t column, int32_t row) const
    {
        const bool inMap = column >= 0 && column < kTilesPerSide && row >= 0 && row < kTilesPerSide;
        return inMap ? m_cells[column][row].get() : nullptr;
    }
    // The cell under the world point (x and z truncated by the tile size); null outside
    // the map or where no cell exists.
    CTerrainGridCell* FindGridCellAtPosition(const CVector3& point) const;
    CTerrainGridCell& GetWholeMapCell() { return m_wholeMapCell; }
    // Registers, moves or (replace) re-places the object; box is its global box.
    void UpdateObjectInGrid(CBaseObject* object, const CBoundingBox& box, bool replace);
    // The first registration: the whole-map cell for an always-visible object, then the
    // squares of its global box.
    void AddObjectToGrid(CBaseObject* object, bool create);
    // Takes the object out of its cells; its range becomes -1.
    void RemoveObjectFromGrid(CBaseObject* object);
    void RemovePhysicsBodyFromGrid(CBaseObject* object);
    // Lights: a directional light lives in the whole-map cell; others in the existing
    // cells their position plus or minus their range covers. Moving a light that changed
    // its kind takes it out of where its old kind listed it; removing takes it out of both.
    void AddLightToGrid(CLightSource* light);
    void MoveLightInGrid(CLightSource* light);
    void RemoveLightFromGrid(CLightSource* light);
    // Cell bounds: grown by a box or recomputed from the cell's objects, clipped on x and z
    // to the square.
    void GrowCellBounds(int32_t x, int32_t z, const CBoundingBox& box);
    void UpdateCellBounds(int32_t x, int32_t z);
    void UpdateTileHeightBounds(int32_t x, int32_t z);
    bool IsTileInObjectRange(CBaseObject* object, int32_t x, int32_t z);
    // Visibility: the always-visible objects of the whole-map cell, then those of the cells
    // in view (passes 11 and 12: the Visible_terrain_size squares around the view camera;
    // other passes: every square). Each object is tested once.
    void CollectVisibleGlobalObjects(int32_t pass, int32_t flags);
    void CollectVisibleObjects(int32_t pass, int32_t flags);
    // Empties the lists of every grid cell (not the whole-map cell).
    void ClearGridLists();
    // The grid range of an interval pair: first and last column, first and last row.
    static void ComputeRange(float minX, float maxX, float minZ, float maxZ, int32_t range[4]);
    // Whether the game has been initialised: from then on objects without visible geometry
    // no longer widen cell bounds.
    static void SetGameInitialised(bool initialised) { s_gameInitialised = initialised; }
    static bool IsGameInitialised() { return s_gameInitialised; }
    // --- end world grid ---

    // --- Drawing and picking (TerrainRender.cpp) ---
    // Pass 11: the tiles of the squares within Visible_terrain_size of the view camera's
    // square; any other pass: every tile, after the outline of its square when marked.
    void RenderTiles(int32_t pass);
    // The square's edges and diagonals at its corner heights (0 without a tile), blue.
    void DrawTileOutline(int32_t x, int32_t z);
    void DrawMapOutline();
    // Keys pack x = 16 * byte 3 + byte 1 and z = 16 * byte 2 + byte 0 - 17; keyB 0 is keyA.
    void DrawVertexRectOutline(int32_t keyA, int32_t keyB);
    // The brush footprint: its vertices as red points and its rim as line strips; a or b
    // above 0 draws the rim once more, flat at the centre's height.
    void DrawBrush(int32_t centre, int32_t radius, float a, float b);
    void DrawTilePickRect(int32_t x, int32_t z);
    void DrawAllTilePickRects();
    // The square's four corners at height 0 on the screen: out holds x, y pairs.
    void ProjectTileCorners(int32_t x, int32_t z, float width, float height, float out[8]) const;
    void DrawAllCellPickIds();
    // --- end drawing and picking ---

    // --- Editing (TerrainEditing.cpp) ---
    // Tile marks: the selected flag of each existing square's grid cell.
    void SelectAllTiles();
    void ClearTileSelection();
    bool AnyTileSelected() const;
    // Vertex selection by global key (gx << 16) + gz: 1 select, 2 deselect, 4 toggle.
    void SelectVertexAt(int32_t key, int32_t mode);
    // By local vertex of tile ((tileKey >> 8), tileKey & 255): 1 and 2 select, 4 toggles.
    void SelectVertexInTile(int32_t i, int32_t j, int32_t tileKey, int32_t mode);
    void ClearVertexSelection();
    void RaiseSelection(float delta);
    void RandomizeSelection(float amount);
    void ShiftSelection(int32_t dx, int32_t dz);
    // Every selected vertex to height 0.
    void FlattenSelection();
    // New random horizontal offsets for every selected vertex (0 with reset).
    void RandomizeOffsets(bool reset);
    using BrushCallback = void (*)(int32_t x, int32_t z, float weight, void* context, void* userData);
    // Calls callback for every vertex (x, z >= 0) closer than radius to the centre vertex
    // (key + 1; 0 means none), weight sin((1 - d / r) * pi / 2) ^ (128 / (h * h + 1)).
    void ApplyBrush(int32_t centre, int32_t radius, float hardness, BrushCallback callback, void* context,
                    void* userData);
    // The editor's lightmap step: every tile (or every marked tile, queuing a job each)
    // computes its lightmap; with the scene's Lightmap_blur the connected groups are
    // blurred and updated.
    void UpdateLightmaps(bool selectedOnly);
    // --- end editing ---

private:
    static bool IsInMap(int32_t x, int32_t z);
    // Takes a light out of the cells of its stored rectangle, which becomes -1.
    void RemoveLightFromCells(CLightSource* light);
    // The templates the tiles use in order of first use: order maps list position (from 1)
    // to template id, index the other way; the next free position is returned.
    int32_t BuildTileTemplateList(std::vector<int32_t>& order, std::vector<int32_t>& index) const;
    // The id of a terrain-tile template of that name (loaded when asked), else 0 with a red
    // line.
    static int32_t ResolveTileTemplate(const char* name, bool load);

    // The copies of global vertex (gx, gz) in the order own, diagonal, left, lower; count
    // returned.
    struct VertexCopy
    {
        CTerrainTile* tile;
        int32_t i;
        int32_t j;
    };
    int32_t FindVertexCopies(int32_t gx, int32_t gz, VertexCopy copies[4]) const;

    int32_t m_fileVersion = 0;
    // Indexed [x][z].
    std::unique_ptr<CTerrainTile> m_tiles[kTilesPerSide][kTilesPerSide];
    // Indexed [x][z], made on demand.
    std::unique_ptr<CTerrainGridCell> m_cells[kTilesPerSide][kTilesPerSide];
    CTerrainGridCell m_wholeMapCell;
    CDynArray<CSector*> m_sectorScratch;
    static inline bool s_gameInitialised = false;
};
