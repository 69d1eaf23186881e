// CSceneWorld: what the object manager and the scene files ask of the terrain, the world
// grid, the free-space map, the pathfinder and the physics world.
#include "world/SceneWorld.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "files/InputFile.h"
#include "mesh/MeshObject.h"
#include "mesh/ObjectLightmapTexture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "world/LightmapsPak.h"
#include "world/PhysicsWorld.h"
#include "world/Sector.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <string>

namespace
{

// Carries out the scene's requests on its terrain, free-space map and pathfinder, which the class
// owns, and on the global physics world. Many methods only forward a call; the others add grid
// arithmetic, marks that stop repeated work, or defined results for when there is no pathfinder,
// sector or tile. Objects reach the terrain grid through the update methods, and the room-box
// lookup later reads them back from the grid cell under a point. Tile selection lives in the grid
// cells: marking sets it, and counting and container import read it. A maker function registered
// at start-up supplies the instance, or the install function puts one straight into a manager.
std::unique_ptr<ISceneWorldPart> MakeSceneWorld()
{
    return std::make_unique<CSceneWorld>();
}

// Open boxes: touching faces do not overlap.
bool BoxesOverlap(const CBoundingBox& a, const CBoundingBox& b)
{
    // Two ranges overlap when each starts before the other ends. With x ranges 0..10 and 10..20
    // the test 10 < 10 fails, so they are apart; a flat range 5..5 within 0..10 passes both tests
    // and does overlap.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}

// The mesh object's lightmap texture from its page's block of the pack.
void LoadMeshLightmap(CMeshObject& mesh, const CLightmapsPak& pack, bool compressed)
{
    const CObjectLightmapTexture* lightmap = mesh.GetLightmap();
    // A mesh without a lightmap still gets the call, with an empty image, so LoadLightmap has to
    // cope with one.
    mesh.LoadLightmap(lightmap != nullptr ? FindLightmapImage(pack, *lightmap, false) : LightmapImage(),
                      compressed);
}

} // namespace

CSceneWorld::CSceneWorld() : pathfinder(std::make_unique<CPathfinder>()) {}

// Defined here rather than in the header because m_sectors can only be destroyed where CSector is
// a complete type; the header merely forward-declares it.
CSceneWorld::~CSceneWorld() = default;

void CSceneWorld::OnRootCreated()
{
    gPhysicsWorld.InitScene();
}

void CSceneWorld::OnSceneClearing()
{
    gPhysicsWorld.ReleaseScene();
}

void CSceneWorld::ClearGridLists()
{
    terrain.ClearGridLists();
}

void CSceneWorld::OnObjectsRenumbered()
{
    // The references are renumbered first, so that Build runs on a map that already holds the new
    // numbers.
    fsmap.RenumberObjectReferences(-1, -1);
    fsmap.Build();
}

void CSceneWorld::UpdateObjectInGrid(CBaseObject* object, const CBoundingBox& box)
{
    terrain.UpdateObjectInGrid(object, box, false);
}

void CSceneWorld::UpdateObjectPlacement(CBaseObject* object, const CBoundingBox& box)
{
    terrain.UpdateObjectInGrid(object, box, false);
    // The sector half is skipped while no sectors are compiled. The call goes to the first sector,
    // which heads the chain.
    if (m_sectors && object)
        m_sectors->AddObject(object, true);
}

void CSceneWorld::RemoveObjectFromGrid(CBaseObject* object)
{
    terrain.RemoveObjectFromGrid(object);
    if (m_sectors && object)
        m_sectors->RemoveObject(object, true);
}

// Looks only at objects listed in the point's grid cell, so a box has to be registered there to be
// found. With exact the room box itself is tested and returned; without it, its top box is. The
// first match in list order wins. A box already on the manager's temporary list at entry is passed
// over.
CTestBoxObject* CSceneWorld::FindRoomBoxAtPoint(CObjectManager& manager, const CVector3& point, bool exact)
{
    const CTerrainGridCell* cell = terrain.FindGridCellAtPosition(point);
    if (!cell)
        return nullptr;
    CTestBoxObject* found = nullptr;
    for (CBaseObject* object : cell->objects)
    {
        if ((object->typeBits & TYPE_TEST_BOX) == 0)
            continue;
        auto* box = dynamic_cast<CTestBoxObject*>(object);
        if (!box || !box->IsRoomBox())
            continue;
        CTestBoxObject* candidate = exact ? box : box->GetTopTestBox();
        // Temporary marks the boxes already asked: two rooms may share a top box.
        if (!candidate || candidate->IsOnTemporaryList)
            continue;
        // Marked before the inside test, so a top box that fails is not tested again for its next
        // room.
        manager.AddToTemporaryList(candidate);
        if (candidate->IsInside(point, !exact))
        {
            found = candidate;
            break;
        }
    }
    // Both a hit and a miss must come through here, which is why the loop breaks instead of
    // returning. A mark left behind would make the next lookup skip that box.
    manager.ClearTemporaryList();
    return found;
}

void CSceneWorld::CollectTilesOverlapping(const CBoundingBox& range, const CBoundingBox& box,
                                          CDynArray<CTerrainTile*>& tiles) const
{
    const float c = terrain.GetTileSize();
    // Written as a negation so that a NaN size is turned away along with zero and negative ones,
    // before the division below.
    if (!(c > 0.0f))
        return;
    // The clamp comes before the cast because converting a float outside the integer range is
    // undefined. The cast truncates towards zero: with tiles of 64, a range from 100 to 200 gives
    // squares 1 to 3, both ends included.
    const auto cell = [c](float v) { return static_cast<int32_t>(std::clamp(v / c, -1.0e9f, 1.0e9f)); };
    const int32_t x0 = std::max(0, cell(range.min.x));
    const int32_t x1 = std::min(CTerrain::kTilesPerSide - 1, cell(range.max.x));
    const int32_t z0 = std::max(0, cell(range.min.z));
    const int32_t z1 = std::min(CTerrain::kTilesPerSide - 1, cell(range.max.z));
    for (int32_t x = x0; x <= x1; ++x)
    {
        for (int32_t z = z0; z <= z1; ++z)
        {
            CTerrainTile* tile = terrain.GetTile(x, z);
            const CTerrainGridCell* gridCell = terrain.FindGridCell(x, z);
            // The index range only narrows the search; this test decides, and it also compares
            // heights.
            if (tile && gridCell && BoxesOverlap(gridCell->rect, box))
                tiles.Append(tile);
        }
    }
}

void CSceneWorld::CollectTilesOnce(const CDynArray<CTerrainTile*>& from, int32_t frame,
                                   CDynArray<CTerrainTile*>& to) const
{
    for (CTerrainTile* tile : from)
    {
        // The stamp holds the last frame that collected the tile. A tile stamped 7 is skipped for
        // frame 7 and appended for frame 8, so frame numbers must rise from one frame to the next.
        if (tile->frameStamp < frame)
        {
            to.Append(tile);
            tile->frameStamp = frame;
        }
    }
}

void CSceneWorld::Step()
{
    if (pathfinder)
        pathfinder->ProcessRequests(5.0f);
}

void CSceneWorld::CollectVisibleObjects(int32_t pass, int32_t flags)
{
    terrain.CollectVisibleGlobalObjects(pass, flags);
    terrain.CollectVisibleObjects(pass, flags);
}

void CSceneWorld::RenderTiles(int32_t pass)
{
    terrain.RenderTiles(pass);
}

void CSceneWorld::DrawFreeSpaceMap(int32_t pass)
{
    fsmap.Render(pass);
}

void CSceneWorld::DrawPathfinder()
{
    if (pathfinder)
        pathfinder->DrawDebug();
}

CBaseObject* CSceneWorld::FindObstacle(const CVector3& from, const CVector3& to, int32_t flags,
                                       CBaseObject* ignore) const
{
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, from, to, flags, nullptr, ignore);
    // Null stands for no hit and also for a hit whose Target is null; CastRay tells the two apart.
    return hit.Type != 0 ? hit.Target : nullptr;
}

bool CSceneWorld::WriteTerrainText(COutputFile& text, const char* folder)
{
    return terrain.WriteTileTemplateList(text, folder);
}

void CSceneWorld::ReadTerrainText(CInputFile& in, const char* folder)
{
    terrain.ReadTileTemplateList(in, folder);
}

bool CSceneWorld::SaveAIMap(const char* folder)
{
    // Having no pathfinder counts as success, since there is nothing to save.
    return !pathfinder || pathfinder->Save(folder);
}

void CSceneWorld::LoadAIMap(const char* folder)
{
    if (pathfinder)
        pathfinder->Load(folder);
}

bool CSceneWorld::SaveFreeSpaceMap(const char* folder)
{
    return fsmap.Save(folder);
}

void CSceneWorld::LoadFreeSpaceMap(const char* folder)
{
    fsmap.Load(folder);
}

// Walks row by row, so first is the marked tile with the lowest z, then the lowest x, and last is
// the final one in that order. They are not the corners of a bounding rectangle: marks at (5,2)
// and (3,4) give exactly those two. Without marked tiles both arrays keep their old contents.
int32_t CSceneWorld::CountMarkedTiles(int32_t first[2], int32_t last[2]) const
{
    int32_t count = 0;
    for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
        {
            const CTerrainGridCell* cell = terrain.FindGridCell(x, z);
            if (cell == nullptr || !cell->selected || terrain.GetTile(x, z) == nullptr)
                continue;
            // The increment stands left of the && so that it happens even when first is null.
            if (count++ == 0 && first)
                first[0] = x, first[1] = z;
            if (last)
                last[0] = x, last[1] = z;
        }
    }
    return count;
}

void CSceneWorld::MarkTile(int32_t x, int32_t z)
{
    if (x < 0 || x >= CTerrain::kTilesPerSide || z < 0 || z >= CTerrain::kTilesPerSide)
        return;
    // The mark belongs to the grid cell, so a square without a tile can carry one;
    // CountMarkedTiles leaves it out.
    if (CTerrainGridCell* cell = terrain.GetGridCell(x, z, true))
        cell->selected = true;
}

void CSceneWorld::WriteMarkedTiles(COutputFile& text)
{
    terrain.WriteSelectedTiles(text);
}

// Reads one tile position and shifts it by the import's offset. Kind 1 marks the square, kind 2
// asks whether a marked tile is there, and kind 3 creates the tile and reads its contents. Only
// kind 2 can return false; the others report problems on the console at most.
bool CSceneWorld::ReadContainerTile(CInputFile& in, ContainerTileImport& import)
{
    int32_t x = 0;
    int32_t z = 0;
    if (in.Scanf("%d %d", &x, &z) != 2)
        return import.kind != 2;
    x += import.offset[0];
    z += import.offset[1];
    // Checked after the shift: a record of 5 2 with offset 10 -3 becomes 15 -1 and is refused.
    const bool onMap = x >= 0 && x < CTerrain::kTilesPerSide && z >= 0 && z < CTerrain::kTilesPerSide;
    if (!onMap)
    {
        ConsolePrint(COLOR_RED, "Error: terrain block %d %d lies outside the map.", x, z);
        return import.kind != 2;
    }
    if (import.kind == 1)
        MarkTile(x, z);
    else if (import.kind == 2)
    {
        const CTerrainGridCell* cell = terrain.FindGridCell(x, z);
        return terrain.GetTile(x, z) != nullptr && cell != nullptr && cell->selected;
    }
    else if (import.kind == 3)
    {
        if (terrain.GetTile(x, z) != nullptr)
            ConsolePrint(COLOR_RED, "One of the terrain blocks is overlapping!");
        else if (terrain.CreateTile(x, z))
        {
            import.imported = true;
            // The import already counts as done at this point, so a damaged block leaves its tile
            // in place.
            if (!terrain.GetTile(x, z)->ReadText(in))
                ConsolePrint(COLOR_RED, "Error: terrain block %d %d is damaged; the rest keeps its defaults.",
                             x, z);
        }
    }
    return true;
}

int32_t CSceneWorld::LoadLightmaps(const char* folder, bool game, bool compressed, bool kept)
{
    const std::string path = std::string(folder) + "\\" + CLightmapsPak::kFileName;
    CLightmapsPak pack;
    const int32_t loaded = pack.Load(path.c_str(), game);
    // Textures are made while the pack still holds its images, so this has to stay ahead of Clear.
    // In a game this step is left out.
    if (!game)
        CreateLightmapTextures(pack, compressed, kept);
    pack.Clear();
    return loaded;
}

void CSceneWorld::CreateLightmapTextures(const CLightmapsPak& pack, bool compressed, bool kept)
{
    // With kept, only meshes among the scene loader's loaded objects get their lightmaps; the
    // method then returns without touching tiles.
    if (kept)
    {
        gSceneLoader.loadedObjects.ForEach(
            [&pack, compressed](int32_t, CBaseObject* object)
            {
                if (auto* mesh = dynamic_cast<CMeshObject*>(object);
                    mesh != nullptr && (object->GetType() & TYPE_MESH) != 0)
                    LoadMeshLightmap(*mesh, pack, compressed);
            });
        return;
    }
    CSceneIterator meshes(CSceneIterator::kWalkPlainMeshes);
    while (CBaseObject* object = meshes.Next())
    {
        if (auto* mesh = dynamic_cast<CMeshObject*>(object))
            LoadMeshLightmap(*mesh, pack, compressed);
    }
    // Only the tile textures below need the texture manager, so the meshes have been served even
    // without one.
    if (gTextureManager == nullptr)
        return;
    CSceneIterator tiles(CSceneIterator::kWalkTiles);
    while (CTerrainTile* tile = tiles.NextTile())
    {
        ::CreateLightmapTexture(*gTextureManager, *tile->GetLightmap(), pack, compressed, true);
        tile->Rebuild();
    }
}

int32_t CSceneWorld::FindAIMapLayerOf(int32_t forceId) const
{
    if (!pathfinder)
        return -1;
    for (int32_t i = 0; i < pathfinder->GetLayerCount(); ++i)
        if (pathfinder->GetLayer(i)->ForceId == forceId)
            return i;
    // Reached when no layer has the id; a missing pathfinder gives the same answer. If several
    // layers share the id, the lowest index is returned.
    return -1;
}

void CSceneWorld::SetAIMapLayerEnabled(int32_t layer, bool enable)
{
    if (pathfinder)
        pathfinder->SetLayerEnabled(layer, enable);
}

bool CSceneWorld::IsAIMapLayerEnabled(int32_t layer) const
{
    const CAIMapLayer* found = pathfinder ? pathfinder->GetLayer(layer) : nullptr;
    return found && found->Enabled;
}

bool CSceneWorld::CastRay(const CVector3& from, const CVector3& to, SceneRayHit& hit) const
{
    LOSData found;
    gPhysicsWorld.TestLOS(found, from, to, 0, nullptr, nullptr);
    // On a miss, hit keeps whatever the caller had in it.
    if (found.Type == 0)
        return false;
    hit.point = found.Point;
    hit.normal = found.Normal;
    hit.target = found.Target;
    hit.ground = found.Type == P_LOS_STATIC_TERRAIN;
    CTerrainTile* tile = hit.ground ? terrain.FindTileAtPosition(found.Point.x, found.Point.z) : nullptr;
    // Points into the tile itself, so it must not be used after the tile is gone. It is null for
    // hits on anything but static terrain.
    hit.groundMarks = tile != nullptr ? &tile->hitMarks : nullptr;
    return true;
}

void CSceneWorld::LinkLadders()
{
    fsmap.LinkLadders();
}

void CSceneWorld::RefreshBounds()
{
    for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
    {
        for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
        {
            terrain.UpdateTileHeightBounds(x, z);
            terrain.UpdateCellBounds(x, z);
        }
    }
}

void CSceneWorld::BeginGameClient()
{
    terrain.BeginGame();
    for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
        {
            if (CTerrainTile* tile = terrain.GetTile(x, z))
                tile->EnsureBuilt();
        }
    }
}

void CSceneWorld::StopGame()
{
    terrain.GameStop();
    // The marks shots laid belong to the game that ends; mesh objects clear their own in
    // their GameStop.
    terrain.ClearHitMarks();
}

void CSceneWorld::ReleaseRenderData()
{
    for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
        {
            // Squares may be empty. The tiles themselves stay in the terrain.
            if (CTerrainTile* tile = terrain.GetTile(x, z))
                tile->ReleaseRenderData();
        }
    }
}

void RegisterSceneWorld()
{
    SetSceneWorldPartMaker(&MakeSceneWorld);
}

CSceneWorld& InstallSceneWorld(CObjectManager& manager)
{
    // Replaces and destroys any part the manager already had, so references into the old one
    // become invalid. The cast below is sound because this line has just set the type.
    manager.worldPart = std::make_unique<CSceneWorld>();
    return static_cast<CSceneWorld&>(*manager.worldPart);
}
