// ISceneWorldPart: the ground and collision side of a scene (terrain and its world grid,
// free-space map, pathfinder, the physics world's hold on the scene, the test boxes, paths
// and compiled sectors) as the object manager and the scene files use it. The world folder
// owns the concrete part and installs its maker at start-up; each object manager makes one
// part and owns it. Without a maker the manager has no part and the scene runs as on an
// empty terrain: nothing is filed in a grid or a sector, no tile is drawn, no path is
// searched and nothing blocks a line of sight.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>

class CBaseObject;
class CBoundingBox;
class CHitMarkList;
class CInputFile;
class CObjectManager;
class CLightmapsPak;
class COutputFile;
class CPathObject;
class CTerrainTile;
class CTestBoxObject;

// What an object container's "terrain" and "terrain-object" lines do to the scene's tiles,
// by import kind: 1 marks the container's tiles, 2 checks them against the marked ones, 3
// creates them at the offset between the scene's last marked tile and the container's first.
struct ContainerTileImport
{
    int32_t kind = 0;
    int32_t offset[2] = {0, 0};
    bool imported = false;
};

// Where a ray met the world: on the ground, where groundMarks are the marks of the tile
// hit (null without a tile there), or on the target object.
struct SceneRayHit
{
    CVector3 point;
    CVector3 normal;
    CBaseObject* target = nullptr;
    CHitMarkList* groundMarks = nullptr;
    bool ground = false;
};

class ISceneWorldPart
{
public:
    virtual ~ISceneWorldPart() = default;

    // --- Scene lifetime ------------------------------------------------------------------
    // The scene root was made: the physics world takes the scene.
    virtual void OnRootCreated() = 0;
    // The scene is being cleared: the physics world lets go of it before any object dies.
    virtual void OnSceneClearing() = 0;
    // Empties the grid's object and light lists, so dying objects leave no cell behind.
    virtual void ClearGridLists() = 0;
    // The objects were numbered again: the free-space map's references follow and its
    // bodies, which name their objects by id, are built again.
    virtual void OnObjectsRenumbered() = 0;

    // --- World grid ----------------------------------------------------------------------
    // Files the object in the grid cells its world box covers.
    virtual void UpdateObjectInGrid(CBaseObject* object, const CBoundingBox& box) = 0;
    // Files the object in the grid and, when sectors are built, in the sectors.
    virtual void UpdateObjectPlacement(CBaseObject* object, const CBoundingBox& box) = 0;
    // Takes the object out of the grid cells and the sectors.
    virtual void RemoveObjectFromGrid(CBaseObject* object) = 0;
    // The first room box filed in the point's grid cell that holds the point (exact: the
    // room box itself, else its top box); each box is asked once, marked on the manager's
    // Temporary list, which is left empty. Null outside the grid.
    virtual CTestBoxObject* FindRoomBoxAtPoint(CObjectManager& manager, const CVector3& point,
                                               bool exact) = 0;
    // The tile slots per side of the map; tiles are addressed (column, row) below it.
    virtual int32_t GetTilesPerSide() const = 0;
    // The tile at (column, row); null for an empty slot or one outside the map.
    virtual CTerrainTile* GetTile(int32_t column, int32_t row) const = 0;

    // --- Test boxes, paths and sectors ----------------------------------------------------
    // For the editor's selection filter: whether the object is a test box, and if so
    // whether it is a sector box.
    virtual bool IsTestBox(const CBaseObject& object, bool& sectorBox) const = 0;
    // The manager's Paths member matching the class expression nearest to the object; the
    // first of equal distances wins.
    virtual CPathObject* FindNearestPath(const CObjectManager& manager, const CBaseObject& object,
                                         const char* classExpression) const = 0;
    // Compiles one sector per SectorBoxes member of the manager in place of the old ones;
    // overlapping boxes leave none (logged). With lists each sector gathers its objects and
    // tiles.
    virtual void BuildSectors(CObjectManager& manager, bool withLists) = 0;
    // The scene is being cleared: the sectors go before the objects.
    virtual void DeleteSectors() = 0;

    // --- Frame ---------------------------------------------------------------------------
    // One slice of the queued path searches.
    virtual void Step() = 0;
    // The always-visible objects, then those of the grid squares in view, onto Visible.
    virtual void CollectVisibleObjects(int32_t pass, int32_t flags) = 0;
    // The main view passes of a camera that uses sectors and stands in one: its sector and
    // what the portals seen from it open fill the Visible list, and the tiles they hold are
    // kept for RenderSectorTiles. False, with nothing done, otherwise.
    virtual bool CollectVisibleInSectors(int32_t pass, int32_t flags) = 0;
    // Draws the map's tiles in view.
    virtual void RenderTiles(int32_t pass) = 0;
    // Draws the tiles the last sector walk kept, then forgets them.
    virtual void RenderSectorTiles(int32_t pass) = 0;
    // The sectors' portals (debug view); nothing without sectors.
    virtual void DrawSectorPortals() = 0;
    // The debug views: the free-space map's bodies and the pathfinder's map.
    virtual void DrawFreeSpaceMap(int32_t pass) = 0;
    virtual void DrawPathfinder() = 0;
    // The object a line of sight from `from` to `to` stops at (ignore is passed through to
    // the test); null when nothing, or nothing that is an object, stops it.
    virtual CBaseObject* FindObstacle(const CVector3& from, const CVector3& to, int32_t flags,
                                      CBaseObject* ignore) const = 0;
    // Where a ray from `from` to `to` first meets the world, with nothing ignored; false
    // when it meets nothing.
    virtual bool CastRay(const CVector3& from, const CVector3& to, SceneRayHit& hit) const = 0;

    // --- Scene files ---------------------------------------------------------------------
    // The scene text's terrain block: the tile-template list goes into the text, the tiles
    // into "terrain.data" in the folder. False when the terrain could not be written.
    virtual bool WriteTerrainText(COutputFile& text, const char* folder) = 0;
    virtual void ReadTerrainText(CInputFile& in, const char* folder) = 0;
    // The pathfinder's map ("aimap.data") in the folder; a missing or damaged file leaves
    // the map empty. False when it could not be written.
    virtual bool SaveAIMap(const char* folder) = 0;
    virtual void LoadAIMap(const char* folder) = 0;
    // The free-space map beside the scene; a map without bodies keeps the stored file, a
    // missing or damaged one leaves the map empty. False when it could not be written.
    virtual bool SaveFreeSpaceMap(const char* folder) = 0;
    virtual void LoadFreeSpaceMap(const char* folder) = 0;
    // The exported (marked) tiles of an object container: squares whose grid cell is
    // selected and whose tile exists. first and last, when given, receive the first and
    // last of them in file order (z outer, x inner).
    virtual int32_t CountMarkedTiles(int32_t first[2], int32_t last[2]) const = 0;
    // Marks the tile square; nothing outside the map.
    virtual void MarkTile(int32_t x, int32_t z) = 0;
    // Writes the marked tiles' text.
    virtual void WriteMarkedTiles(COutputFile& text) = 0;
    // One "terrain-object" line of a container and, for kind 3, the tile's text. False
    // when the reading must stop (kind 2: the tile is missing or not marked).
    virtual bool ReadContainerTile(CInputFile& in, ContainerTileImport& import) = 0;

    // --- Scene settings and data --------------------------------------------------------
    // The scene settings' terrain cell size (a tile being 16 cells); the same size again
    // changes nothing.
    virtual void SetTerrainCellSize(float size) = 0;
    // After a load: every tile gets its lightmap and, with rebuild, its render data anew.
    virtual void CreateTileLightmaps() = 0;
    virtual void RebuildAllTiles() = 0;

    // --- Lightmaps and AI map --------------------------------------------------------------
    // Loads the lightmap pack from its folder; the game uploads straight from the file,
    // the editor (not game) keeps the entries and makes the textures from them as
    // CreateLightmapTextures does. Answers what the load answered (0: nothing).
    virtual int32_t LoadLightmaps(const char* folder, bool game, bool compressed, bool kept) = 0;
    // Each plain mesh (for a kept scene: each mesh loaded into it) and, unless the scene was
    // kept, each tile makes its lightmap texture from the pack; tiles rebuild.
    virtual void CreateLightmapTextures(const CLightmapsPak& pack, bool compressed, bool kept) = 0;
    // The AI map layer a force object made (by the object's id); -1 when none did.
    virtual int32_t FindAIMapLayerOf(int32_t forceId) const = 0;
    // Nothing for a layer the map does not have.
    virtual void SetAIMapLayerEnabled(int32_t layer, bool enable) = 0;
    virtual bool IsAIMapLayerEnabled(int32_t layer) const = 0;

    // --- Game start and stop -------------------------------------------------------------
    // Stacked ladder segments learn their ladder's top and bottom.
    virtual void LinkLadders() = 0;
    // Every tile's height range and every grid cell's rectangle are computed again.
    virtual void RefreshBounds() = 0;
    // Client side of a game start: the terrain's game state, every tile's render data.
    virtual void BeginGameClient() = 0;
    // Simulation side of a game's end: the marks shots laid on the ground go.
    virtual void StopGame() = 0;
    // Client side of a game's end: the tiles release their render data.
    virtual void ReleaseRenderData() = 0;
};

// Makes the part of a new object manager; installed by the world folder at start-up.
using SceneWorldPartMaker = std::unique_ptr<ISceneWorldPart> (*)();
// Null uninstalls.
void SetSceneWorldPartMaker(SceneWorldPartMaker maker);
SceneWorldPartMaker GetSceneWorldPartMaker();
// A part from the installed maker; null without one.
std::unique_ptr<ISceneWorldPart> MakeSceneWorldPart();
