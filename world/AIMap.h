// CAIMap: the scene's navigation map of walkable layers of hexagonal 5 x 5-unit tiles, their
// extra records, wall blocks, crossings between layers (bridges), layer links and the octree
// that finds the layers near a point; with its file "aimap.data" and the tile queries.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "platform/CrtRandom.h"
#include "scene/PathPoint.h"
#include "world/AIMapGeneration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAIMap;
class CAIMapLayer;
class CBaseObject;
class CPathObject;
class CCollisionFileReader;
class CCollisionFileWriter;
class CBaseObject;
class CTerrain;
class Matrix;

// Height range of the loaded map (its bounds' minimum and maximum y): every tile height is
// stored as a 15-bit code within it.
extern float gAIMapMinHeight;
extern float gAIMapMaxHeight;

// Tile word bits: 0-14 the height code, 15 the edge flag (an edge tile costs more to cross),
// 16-31 the search marks, of which the path search uses bit 16 as its closed mark. The marks
// are zero outside a search and readers clear them.
constexpr uint32_t AIMAP_TILE_HEIGHT_MASK = 0x7FFFu;
constexpr uint32_t AIMAP_TILE_EDGE = 0x8000u;
constexpr uint32_t AIMAP_TILE_CLOSED = 0x10000u;
constexpr uint32_t AIMAP_TILE_SEARCH_BITS = 0xFFFF0000u;
// Obstacle byte bit 0: a movable object's footprint covers the tile.
constexpr uint8_t AIMAP_TILE_FOOTPRINT = 0x01u;
// Low 24 bits of a wall-block entry that ends a run, and of an extra's run start for none.
constexpr uint32_t AIMAP_NO_WALL_BLOCK = 0xFFFFFFu;
// Distance of a tile from which no wall tile was reached.
constexpr uint8_t AIMAP_NO_DISTANCE = 255;

// Direction code 1-255 of a horizontal direction (x, y): 1 + (atan2(y, x) / pi + 1) x 127,
// rounded down after adding 0.5 and kept within 0..254. The pathfinder's direction table
// decodes it.
uint8_t EncodeDirectionByte(float x, float y);

struct CAIMapTile
{
    uint32_t Word = 0;
    // 1-based index into the layer's TileExtras; 0 = none.
    uint16_t ExtraIndex = 0;
    // Steps to the nearest tile with a wall direction; AIMAP_NO_DISTANCE when none was reached.
    uint8_t Distance = AIMAP_NO_DISTANCE;
    // AIMAP_TILE_FOOTPRINT; set and cleared by the pathfinder, never stored.
    uint8_t ObstacleFlags = 0;

    // gAIMapMinHeight x (1 - h / 32767) + gAIMapMaxHeight x h / 32767.
    float GetHeight() const;
    // Stores the code of a height: the truncation of its place within the map's height
    // range (clamped to 0..1) x 32767.
    void SetHeight(float height);
};
static_assert(sizeof(CAIMapTile) == 8);

// A one-way crossing from a tile to a tile of another layer; a tile's bridges form a chain.
struct CAIMapBridge
{
    CAIMapLayer* TargetLayer = nullptr;
    int32_t TargetColumn = 0;
    int32_t TargetRow = 0;
    CAIMapBridge* Next = nullptr;
};

struct CAIMapTileExtra
{
    CAIMapBridge* FirstBridge = nullptr;
    // Bits 0-7 the wall direction code (0 none); bits 8-31 where the tile's run of wall-block
    // entries starts (AIMAP_NO_WALL_BLOCK none).
    uint32_t Flags = AIMAP_NO_WALL_BLOCK << 8;

    uint8_t GetWallDirection() const { return static_cast<uint8_t>(Flags & 0xFFu); }
    void SetWallDirection(uint8_t code) { Flags = (Flags & ~0xFFu) | code; }
    uint32_t GetWallBlockStart() const { return Flags >> 8; }
};

// A link between two layers of a layer group: the tiles on either side where they join.
struct CAIMapLayerLink
{
    CAIMapLayer* OtherLayer = nullptr;
    int32_t Group = 0;
    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t ReverseIndex = -1;
    int32_t TileColumn = -1;
    int32_t TileRow = -1;
    int32_t OtherColumn = -1;
    int32_t OtherRow = -1;
};

// First index into the map's OctreeLayers and the count of the node's layers, then its eight
// child nodes (0 = none; the root is never a child).
struct CAIMapOctreeNode
{
    int32_t First = 0;
    int32_t Count = 0;
    int32_t Children[8] = {};
};
static_assert(sizeof(CAIMapOctreeNode) == 40);

class CAIMapLayer
{
public:
    explicit CAIMapLayer(int32_t forceId = -1);
    virtual ~CAIMapLayer();

    CAIMapLayer(const CAIMapLayer&) = delete;
    CAIMapLayer& operator=(const CAIMapLayer&) = delete;

    // --- Queries ---
    // The grid entry of (column, row), null outside the grid or where it holds no tile.
    CAIMapTile* GetTile(int32_t column, int32_t row) const
    {
        if (column < 0 || row < 0 || column >= Columns || row >= Rows)
            return nullptr;
        return Grid[static_cast<size_t>(column + row * Columns)];
    }
    // Centre of a grid place at its tile's height; the layer's top where it holds no tile.
    CVector3 GetTilePosition(int32_t column, int32_t row) const;
    CVector3& GetTilePosition(CVector3& out, int32_t column, int32_t row) const;
    // The grid place of a world point, truncated towards zero; callers check it with GetTile.
    // Points far off the layer (or not numbers) give places far outside every grid, from
    // which steps to neighbours stay within int32.
    void PositionToTile(const CVector3& p, int32_t& column, int32_t& row) const
    {
        column = TruncateToPlace((p.x - OriginX) * 0.2f);
        row = TruncateToPlace((p.z - OriginZ + ((column & 1) ? 0.0f : 2.5f)) * 0.2f);
    }
    // One step in direction 0-5 by the parity of the column before the step.
    static void StepToNeighbour(int32_t& column, int32_t& row, int32_t direction);
    CAIMapTileExtra* GetTileExtra(const CAIMapTile* tile) const
    {
        if (tile == nullptr || tile->ExtraIndex == 0 || tile->ExtraIndex > TileExtras.size())
            return nullptr;
        return const_cast<CAIMapTileExtra*>(&TileExtras[tile->ExtraIndex - 1u]);
    }

    // --- Building in memory (tests, tools) ---
    // Sizes an empty grid; the tile block gets room for one tile per place.
    void SetGrid(int32_t columns, int32_t rows, float originX, float originZ);
    // Creates (or returns) the tile at a grid place; null outside the grid.
    CAIMapTile* AddTile(int32_t column, int32_t row);
    // Gives a tile an extra record when it has none.
    CAIMapTileExtra& EnsureExtra(CAIMapTile* tile);
    // Appends a run of wall-block entries (direction, wall path) for a tile that has none.
    void SetWallBlocks(CAIMapTile* tile,
                       const std::vector<std::pair<int32_t, int32_t>>& directionAndWallPath);
    // Appends a bridge to the end of the tile's chain.
    void AddBridge(CAIMapTile* tile, CAIMapLayer* target, int32_t column, int32_t row);
    // Appends a link to another layer, joining this layer's tile to the other's.
    CAIMapLayerLink& AddLayerLink(CAIMapLayer* other, int32_t group, int32_t column, int32_t row,
                                  int32_t otherColumn, int32_t otherRow);
    // Widens Bounds by every tile (5 x 5 around its centre, at its height).
    void FitBounds();

    // --- File ---
    void Write(CCollisionFileWriter& out, const CAIMap& map) const;
    // False (the reader failed with the reason) on a count, size or index that does not fit.
    bool Read(CCollisionFileReader& in, const CAIMap& map);
    // Turns the layer indexes that Read kept into layer pointers of the map; false on an
    // index outside the map's layers (other than -1).
    bool ResolveLayerIndexes(const CAIMap& map, CCollisionFileReader& in);

    // Draws the layer through the frame's geometry pool when its Bounds is in view.
    void DrawDebug() const;

    // --- Generation: shapes, overlaps, layers, tiles (defined in tools/) ---
    // Appends a shape to the layer as layer forming does: the first shape gives the layer
    // its colour, later ones take the layer's; the layer's box widens by the shape's and
    // the shape learns its layer. The layer owns it from then on.
    void AddShape(std::unique_ptr<CAIMapGenShape> shape);
    // Deletes the layer's shapes and forgets its tile sources. Defined with the map, which
    // frees generation data on every clear.
    void FreeShapes();
    // Builds the grid and tiles of a shape layer from its shapes, sampling each cell's centre
    // and eight points 0.1 around it; the number of tiles made. The height range
    // (gAIMapMinHeight, gAIMapMaxHeight) must be set first.
    int32_t BuildTiles();
    // The terrain layer's box: the squares of the terrain tiles that take part in the AI
    // map, with their height range; empty without any.
    void SetTerrainBounds();
    void SetTerrainBounds(const CTerrain& terrain);
    // Builds the terrain layer's grid and tiles where the terrain has ground; the number of
    // tiles made.
    int32_t BuildTerrainTiles();
    int32_t BuildTerrainTiles(const CTerrain& terrain);
    // Takes every tile where a standing capsule collides out of the grid (its record stays)
    // and records the wall paths met beside the others; the number of tiles removed.
    int32_t RemoveBlockedTiles();
    // Packs the present tiles into an exactly sized block in row-major grid order and
    // forgets the tile sources.
    void CompactTiles();
    // Frees the tile extras, grid, wall blocks, bridges and tiles; with no grid left the
    // layer has 0 x 0 places.
    void ClearTiles();
    // The address of the grid entry of (column, row); null outside the grid.
    CAIMapTile** GetGridSlot(int32_t column, int32_t row);
    // The tile next to (column, row) in direction 0-5; null outside the grid or without one.
    CAIMapTile* GetNeighbourTile(int32_t column, int32_t row, int32_t direction) const;
    // How many of the six neighbours of (column, row) hold a tile.
    int32_t CountNeighbourTiles(int32_t column, int32_t row) const;
    // The tile's extra record, appended first when it has none; null for a null tile or
    // when the layer's extras are full (65535, what a tile's 16-bit index reaches; logged).
    CAIMapTileExtra* GetOrAddTileExtra(CAIMapTile* tile);
    // The scene object that gave a tile of this layer its height; null without sources.
    CBaseObject* GetTileSource(const CAIMapTile* tile) const;

    // Generation only: the layer's shapes in the order they joined (owned), and the tile
    // sources of a shape layer while its tiles are built.
    std::vector<std::unique_ptr<CAIMapGenShape>> Shapes;
    CAIMapTileSources TileSources;
    // --- end of generation: shapes, overlaps, layers, tiles ---

    // --- Generation: compact split, links, bridges, walls (defined in tools/) ---
    // Labels the groups of tiles connected through the six neighbours. With two or more
    // groups, `parts` gets one new layer per group whose outermost tile centres lie at least
    // 5 units apart in x and in z (the others are dropped) and the answer is true: the caller
    // owns the parts and discards this layer. With one group or none, false; the layer and
    // `parts` stay as they are. The parts' debug colours are drawn from `random`.
    bool SplitIntoCompactLayers(std::vector<std::unique_ptr<CAIMapLayer>>& parts,
                                platform::CrtRandom& random);
    // The same with colours from a stream seeded by the shared 15-bit generator, for callers
    // without a stream of their own.
    bool SplitIntoCompactLayers(std::vector<std::unique_ptr<CAIMapLayer>>& parts);
    // Gives `label` to every unlabelled tile reachable from (column, row) through the six
    // neighbours. `labels` holds one entry per record of the tile block, -1 for unlabelled.
    void LabelConnectedTiles(int32_t column, int32_t row, std::vector<int32_t>& labels, int32_t label) const;
    // Fills this new, empty layer with the tiles of `source` that carry `label`, each at its
    // old world position, with their wall-block runs; false (nothing kept) when the group's
    // outermost tile centres lie less than 5 units apart in x or in z. Its debug colour is
    // drawn from `random` (blue, green, red) either way.
    bool BuildFromLabel(const CAIMapLayer& source, const std::vector<int32_t>& labels, int32_t label,
                        platform::CrtRandom& random);
    // Marks the edge tiles, joins each to the nearest facing edge tile of every linked layer
    // by a bridge, places each link where its bridges lie and drops the links that got no
    // bridge. Returns the number of bridges made.
    int32_t BuildBridges();
    // Stores in an edge tile's extra record the direction of the wall beside it when at
    // least two neighbours saw a wall in nearly the same direction.
    void MarkWallDirections();
    // Spreads the edge flag one ring of neighbours inwards.
    void WidenEdgeFlags();
    // The neighbour direction 0-5 nearest to the horizontal vector (x, z).
    static int32_t GetHexDirection(float x, float z);
    // GetHexDirection of the point as seen from the centre of (column, row).
    int32_t GetDirectionToPoint(int32_t column, int32_t row, const CVector3& point) const;
    // Whether a bridge from `from` to `to` may leave or enter the tile: false only when the
    // tile's source object asks for bridges along its z axis and this one runs more than
    // about 53 degrees off it.
    bool IsBridgeAllowed(const CAIMapTile* tile, const CVector3& from, const CVector3& to) const;
    // A tile near the point: first the cell holding it, then square rings of cells around it
    // until the rings cover the grid. False (nothing written) when the layer has no tile.
    bool FindTileNear(const CVector3& point, int32_t& column, int32_t& row) const;
    // Generation scratch: the mark of the layer-group search and of the bridge pass, and the
    // group search's discovery and low numbers.
    uint8_t GenerationMark = 0;
    int32_t GroupDiscovery = 0;
    int32_t GroupLow = 0;
    // --- end of generation: compact split, links, bridges, walls ---

    // --- Generation: run, scene preparation, octree (defined in tools/) ---
    // --- end of generation: run, scene preparation, octree ---

    int32_t GetIndex() const { return Index; }
    int32_t GetTileCount() const { return static_cast<int32_t>(Tiles.size()); }
    int32_t GetBridgeCount() const { return static_cast<int32_t>(Bridges.size()); }
    const CAIMapTile* GetTileRecord(int32_t i) const { return &Tiles[static_cast<size_t>(i)]; }
    const CAIMapBridge* GetBridgeRecord(int32_t i) const { return &Bridges[static_cast<size_t>(i)]; }
    // Record number of a tile of this layer's block, -1 for null or a foreign pointer.
    int32_t TileNumber(const CAIMapTile* tile) const;
    int32_t BridgeNumber(const CAIMapBridge* bridge) const;

    CBoundingBox Bounds;
    float OriginX = 0.0f;
    float OriginZ = 0.0f;
    int32_t Columns = 0;
    int32_t Rows = 0;
    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t ForceId = -1;
    int32_t Index = 0;
    uint8_t Enabled = 1;
    // The path search's layer route: the route mark (the debug drawing outlines a marked
    // layer in white), the visited mark, the estimate and the exit tile.
    uint8_t routeMark = 0;
    uint8_t visited = 0;
    float routeEstimate = 0.0f;
    int32_t exitColumn = -1;
    int32_t exitRow = -1;
    std::vector<CAIMapTile*> Grid;
    std::vector<CAIMapTileExtra> TileExtras;
    std::vector<CAIMapLayerLink> LayerLinks;
    std::vector<uint32_t> WallBlocks;

private:
    static int32_t TruncateToPlace(float v)
    {
        constexpr float kFar = 1073741824.0f;
        return v > -kFar && v < kFar ? static_cast<int32_t>(v) : (v > 0.0f ? 1 << 30 : -(1 << 30));
    }
    // Record numbers of the highest tile a grid entry points at and of the highest bridge a
    // tile's chain reaches, -1 when none: what Write stores.
    int32_t LastUsedTile() const;
    int32_t LastUsedBridge() const;
    // Moves the bridge block to room for `capacity` records, keeping every chain pointer.
    void GrowBridges(size_t capacity);

    // The Grid entries point into the tile block and the chains into the bridge block; a
    // block is sized once (SetGrid, Read) so the pointers stay valid.
    std::vector<CAIMapTile> Tiles;
    std::vector<CAIMapBridge> Bridges;
    // Layer indexes read from the file, until ResolveLayerIndexes: one per bridge and per link.
    std::vector<int32_t> m_bridgeLayerIndexes;
    std::vector<int32_t> m_linkLayerIndexes;
    // The tile and the bridge AddBridge made last: a tile's bridges are usually added in a
    // run, so its chain is not walked again each time.
    const CAIMapTile* m_lastBridgeTile = nullptr;
    int32_t m_lastBridge = -1;
};

class CAIMap
{
public:
    static constexpr int32_t kFileVersion = 13;
    static constexpr const char* kFileName = "aimap.data";

    CAIMap();
    virtual ~CAIMap();

    CAIMap(const CAIMap&) = delete;
    CAIMap& operator=(const CAIMap&) = delete;

    // Replaces the map with the folder's "aimap.data". A missing file leaves the map empty
    // silently; a damaged one is logged (colour 1) and leaves it empty. True when loaded.
    bool Load(const char* folder);
    // Writes "aimap.data" into the folder; false (logged) when any byte did not reach it.
    bool Save(const char* folder) const;
    // The file's bytes.
    void Write(std::vector<uint8_t>& out) const;
    // Replaces the map with the bytes; on any fault logs one colour-1 line naming the source
    // and the reason and leaves the map empty.
    bool Read(const uint8_t* data, size_t size, const char* source = kFileName);
    // Forgets the search, then every layer, the octree and the bounds.
    void Clear();

    CAIMapLayer* AddLayer(int32_t columns, int32_t rows, float originX, float originZ, int32_t forceId = -1);
    CAIMapLayer* GetLayer(int32_t index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= Layers.size())
            return nullptr;
        return Layers[static_cast<size_t>(index)].get();
    }
    int32_t GetLayerCount() const { return static_cast<int32_t>(Layers.size()); }
    // Position of a layer in Layers, -1 for null or a layer of another map.
    int32_t LayerNumber(const CAIMapLayer* layer) const;

    // --- Generation: shapes, overlaps, layers, tiles (defined in tools/) ---
    // Makes the quad of a box-collision object's most upward-facing box face (the box in the
    // object's frame, placed by `world`) and appends it to Shapes; null, and nothing made,
    // when no face points up.
    CAIMapGenShape* AddBoxTopShape(int32_t kind, const CBoundingBox& localBox, const Matrix& world,
                                   CBaseObject* source);
    // Makes the mesh shape over the object's world box and appends it to Shapes.
    CAIMapGenShape* AddMeshShape(int32_t kind, CBaseObject* source);
    // The shape of one walkable mesh object, by its template's Collision_Type: a box-top
    // quad, a mesh shape or none. Logs "Processing mesh: <name>" when the debug settings ask
    // for generation statistics.
    void AddObjectShapes(int32_t kind, CBaseObject* object);
    // Records in both shapes' Overlaps every pair of Shapes whose boxes, each widened by 0.2,
    // overlap; clears every shape's Visited mark.
    void FindShapeOverlaps();
    // Groups the shapes connected through overlaps and alike by IsSameGroup into new layers
    // appended to Layers; Shapes ends empty, each shape owned by its layer.
    void FormLayers();
    // Deletes every shape still in Shapes. Defined with the map, which frees generation
    // data on every clear.
    void FreeShapes();

    // Generation only: the shapes gathered from the scene until layer forming (owned).
    std::vector<std::unique_ptr<CAIMapGenShape>> Shapes;
    // The stream of the random debug colours of shapes and layer groups; a run seeds it from
    // the clock, tests seed it to get the same colours every time.
    platform::CrtRandom GenerationRandom;
    // --- end of generation: shapes, overlaps, layers, tiles ---

    // --- Generation: compact split, links, bridges, walls (defined in tools/) ---
    // Links every two layers whose boxes come within 8 units horizontally and 6 vertically,
    // with one record in each layer pointing at the other.
    void LinkOverlappingLayers();
    // Numbers the biconnected components of the graph of layers and links into
    // LayerGroupCount, giving every link record (both of a pair alike) its component number
    // and a random colour drawn from the map's stream of debug colours.
    void ComputeLayerGroups();
    // The depth-first step of ComputeLayerGroups from a layer reached from `parent` (null for
    // a root).
    void VisitLayerGroups(CAIMapLayer* layer, CAIMapLayer* parent);
    // Sets every tile's Distance to the steps from the nearest tile with a wall direction,
    // over tile neighbours and bridges; tiles not reached keep theirs.
    void ComputeLinkDistances();
    // The layer-group search's state: the discovery counter and the stack of links (layer,
    // position in its LayerLinks) not yet given a group.
    struct LayerGroupEdge
    {
        CAIMapLayer* layer = nullptr;
        int32_t link = 0;
    };
    int32_t GroupDiscoveryCounter = 0;
    std::vector<LayerGroupEdge> GroupEdgeStack;
    // --- end of generation: compact split, links, bridges, walls ---

    // --- Generation: run, scene preparation, octree (defined in tools/) ---
    // Builds the map of the loaded scene from scratch (editor only): walkable meshes and
    // the terrain become layers of tiles, linked, grouped, bridged and indexed by the
    // octree; the scene is put back as it was before the call returns.
    void Generate();
    // Replaces every layer that falls apart into compact parts by those parts; parts are
    // not offered again in the same pass.
    void SplitLayers();
    // Position of a layer in Layers by a linear search, -1 for null or a stranger.
    int32_t GetLayerIndex(const CAIMapLayer* layer) const;
    // The share of grid slots without a tile, in whole percent truncated towards zero;
    // 0 for no slots.
    static int32_t GetTileSlackPercent(int64_t slots, int64_t tiles);
    // Appends the layer octree over Layers within Bounds to OctreeNodes and OctreeLayers
    // and logs its size; nothing when Bounds is empty.
    void BuildOctree();
    // "Flat dynamic" meshes that share an object set with a path are placed at every
    // flag of the path (copies under a temporary group), named after the flag's id.
    void PrepareDynamicObjects();
    // Puts every prepared mesh back (matrix and name) and deletes the copies.
    void RestoreDynamicObjects();
    // Immovable meshes get collision and wall paths their temporary walls and wall
    // indices; WallPathStates gets one zero byte per wall path.
    void AddTemporaryPhysics();
    void RemoveTemporaryPhysics();

    struct DynamicObjectRecord
    {
        CBaseObject* Mesh = nullptr;
        CPathObject* Path = nullptr;
        // The "Null" object holding the copies at the further flags.
        CBaseObject* Group = nullptr;
        // The name before the run; restored even when it was empty.
        std::string SavedName;
        Matrix SavedMatrix;
        // The local placement as it was, so the restore is exact under any parent.
        Matrix SavedLocal;
        Vector SavedPosition;
        Vector SavedRotation;
        Vector SavedScale;
    };
    CDynArray<DynamicObjectRecord> DynamicObjectRecords;
    CDynArray<CBaseObject*> ImmovableMeshes;
    CDynArray<CPathObject*> WallPaths;
    // The seed of the debug colours of the next run; 0 takes the current time.
    uint32_t GenerationSeed = 0;
    // --- end of generation: run, scene preparation, octree ---

    std::vector<std::unique_ptr<CAIMapLayer>> Layers;
    std::vector<CAIMapLayer*> OctreeLayers;
    std::vector<CAIMapOctreeNode> OctreeNodes;
    // One byte per wall path of the scene; non-zero while that wall path blocks the search.
    std::vector<uint8_t> WallPathStates;
    CBoundingBox Bounds;
    int32_t LayerGroupCount = 0;

protected:
    // The pathfinder forgets its search here before the layers go.
    virtual void ResetSearch() {}

private:
    bool ReadBody(CCollisionFileReader& in);
};
