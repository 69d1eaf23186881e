// CSceneWorld: the world part of a scene (scene/SceneWorldPart.h): its terrain map and
// world grid, free-space map, pathfinder and compiled sectors, owned by the object manager.
// Code above the scene reaches them through SceneTerrain(), SceneFreeSpaceMap(),
// ScenePathfinder() and SceneSectors().
#pragma once

#include "scene/ObjectManager.h"
#include "scene/SceneWorldPart.h"
#include "world/FreeSpaceMap.h"
#include "world/Pathfinder.h"
#include "world/Terrain.h"

#include <memory>

class CSector;

class CSceneWorld final : public ISceneWorldPart
{
public:
    CSceneWorld();
    ~CSceneWorld() override;

    void OnRootCreated() override;
    void OnSceneClearing() override;
    void ClearGridLists() override;
    void OnObjectsRenumbered() override;

    void UpdateObjectInGrid(CBaseObject* object, const CBoundingBox& box) override;
    void UpdateObjectPlacement(CBaseObject* object, const CBoundingBox& box) override;
    void RemoveObjectFromGrid(CBaseObject* object) override;
    CTestBoxObject* FindRoomBoxAtPoint(CObjectManager& manager, const CVector3& point, bool exact) override;
    int32_t GetTilesPerSide() const override { return CTerrain::kTilesPerSide; }
    CTerrainTile* GetTile(int32_t column, int32_t row) const override { return terrain.GetTile(column, row); }
    // Appends the tiles of the grid squares range covers whose cell rectangle overlaps
    // box (a sector's tiles).
    void CollectTilesOverlapping(const CBoundingBox& range, const CBoundingBox& box,
                                 CDynArray<CTerrainTile*>& tiles) const;
    // Appends the tiles not yet collected in this frame and marks them collected: a tile
    // seen through two portals is drawn once.
    void CollectTilesOnce(const CDynArray<CTerrainTile*>& from, int32_t frame,
                          CDynArray<CTerrainTile*>& to) const;

    bool IsTestBox(const CBaseObject& object, bool& sectorBox) const override;
    CPathObject* FindNearestPath(const CObjectManager& manager, const CBaseObject& object,
                                 const char* classExpression) const override;
    void BuildSectors(CObjectManager& manager, bool withLists) override;
    void DeleteSectors() override;
    // The first compiled sector, the others chained behind it; null when none are built.
    CSector* GetSectors() const { return m_sectors.get(); }

    void Step() override;
    void CollectVisibleObjects(int32_t pass, int32_t flags) override;
    bool CollectVisibleInSectors(int32_t pass, int32_t flags) override;
    void RenderTiles(int32_t pass) override;
    void RenderSectorTiles(int32_t pass) override;
    void DrawSectorPortals() override;
    void DrawFreeSpaceMap(int32_t pass) override;
    void DrawPathfinder() override;
    CBaseObject* FindObstacle(const CVector3& from, const CVector3& to, int32_t flags,
                              CBaseObject* ignore) const override;
    bool CastRay(const CVector3& from, const CVector3& to, SceneRayHit& hit) const override;

    bool WriteTerrainText(COutputFile& text, const char* folder) override;
    void ReadTerrainText(CInputFile& in, const char* folder) override;
    bool SaveAIMap(const char* folder) override;
    void LoadAIMap(const char* folder) override;
    bool SaveFreeSpaceMap(const char* folder) override;
    void LoadFreeSpaceMap(const char* folder) override;
    int32_t CountMarkedTiles(int32_t first[2], int32_t last[2]) const override;
    void MarkTile(int32_t x, int32_t z) override;
    void WriteMarkedTiles(COutputFile& text) override;
    bool ReadContainerTile(CInputFile& in, ContainerTileImport& import) override;

    void SetTerrainCellSize(float size) override { terrain.SetCellSize(size); }
    void CreateTileLightmaps() override { terrain.CreateTileLightmaps(); }
    void RebuildAllTiles() override { terrain.RebuildAllTiles(); }

    int32_t LoadLightmaps(const char* folder, bool game, bool compressed, bool kept) override;
    void CreateLightmapTextures(const CLightmapsPak& pack, bool compressed, bool kept) override;
    int32_t FindAIMapLayerOf(int32_t forceId) const override;
    void SetAIMapLayerEnabled(int32_t layer, bool enable) override;
    bool IsAIMapLayerEnabled(int32_t layer) const override;

    void LinkLadders() override;
    void RefreshBounds() override;
    void BeginGameClient() override;
    void StopGame() override;
    void ReleaseRenderData() override;

    CTerrain terrain;
    CFreeSpaceMap fsmap;
    // Null only once the scene is being destroyed.
    std::unique_ptr<CPathfinder> pathfinder;

private:
    std::unique_ptr<CSector> m_sectors;
    // The tiles the last sector walk collected, until they are drawn.
    CDynArray<CTerrainTile*> m_sectorTiles;
};

// Installs the maker of the scene's world part (RegisterWorldKinds does it at start-up).
void RegisterSceneWorld();

// The manager's world part. A manager made while no maker was installed gets its part
// here, on first use: the one maker is this folder's, so every part is a CSceneWorld.
CSceneWorld& InstallSceneWorld(CObjectManager& manager);
inline CSceneWorld& SceneWorld(CObjectManager& manager)
{
    ISceneWorldPart* part = manager.worldPart.get();
    return part != nullptr ? static_cast<CSceneWorld&>(*part) : InstallSceneWorld(manager);
}
// The scene's terrain map and world grid, free-space map and pathfinder, of the manager or
// of gObjectManager, which must exist then.
inline CTerrain& SceneTerrain(CObjectManager& manager)
{
    return SceneWorld(manager).terrain;
}
inline CTerrain& SceneTerrain()
{
    return SceneWorld(*gObjectManager).terrain;
}
inline CFreeSpaceMap& SceneFreeSpaceMap(CObjectManager& manager)
{
    return SceneWorld(manager).fsmap;
}
inline CFreeSpaceMap& SceneFreeSpaceMap()
{
    return SceneWorld(*gObjectManager).fsmap;
}
inline CPathfinder* ScenePathfinder(CObjectManager& manager)
{
    return SceneWorld(manager).pathfinder.get();
}
// Null without an object manager.
inline CPathfinder* ScenePathfinder()
{
    return gObjectManager != nullptr ? ScenePathfinder(*gObjectManager) : nullptr;
}
// The scene's first compiled sector; null when none are built or the manager has no part
// (none is made for the asking).
inline CSector* SceneSectors(const CObjectManager& manager)
{
    const ISceneWorldPart* part = manager.worldPart.get();
    return part != nullptr ? static_cast<const CSceneWorld&>(*part).GetSectors() : nullptr;
}
