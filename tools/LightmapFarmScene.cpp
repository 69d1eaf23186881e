// What the farm does to the engine's scene: the task list of tiles and plain meshes with
// lightmaps, scene loads on agents, the lightmap computations and the pack.
#include "tools/LightmapFarm.h"

#include "core/Console.h"
#include "files/FileSystem.h"
#include "mesh/MeshObject.h"
#include "mesh/ObjectLightmapTexture.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "tools/SceneLightmapBuilder.h"
#include "world/SceneWorld.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

namespace
{

// Connects the farm to the loaded scene through one task runner object. CollectTasks turns terrain
// tiles and plain meshes into tasks that hold tile coordinates or an object id instead of
// pointers. The checking and computing methods look the item up again by these, and return false
// when it is not found. An image counts as existing when the lightmap has a file name and the file
// system finds that file.
bool ImageExists(const CLightmapTexture* lightmap)
{
    std::string path;
    return lightmap != nullptr && lightmap->GetFileName(path) && gFileSystem.FileExists(path.c_str(), nullptr, nullptr);
}

CMeshObject* FindMesh(int32_t objectId)
{
    if (gObjectManager == nullptr)
        return nullptr;
    // An object of another class gives null as well, so callers have one case to test.
    return dynamic_cast<CMeshObject*>(gObjectManager->FindObjectByID(objectId));
}

CTerrainTile* FindTile(int32_t tileX, int32_t tileZ)
{
    return gObjectManager != nullptr ? SceneTerrain().GetTile(tileX, tileZ) : nullptr;
}

class CSceneFarmTaskRunner : public IFarmTaskRunner
{
public:
    std::string GetSceneName() override { return gSceneLoader.GetCurrentScenePath(); }

    void CollectTasks(int32_t mode, std::vector<FarmTask>& tasks) override
    {
        tasks.clear();
        if (gObjectManager == nullptr)
        {
            ConsolePrint(COLOR_RED, "NC: No scene is loaded; nothing to compute.");
            return;
        }
        // Mode 0 deletes the present lightmaps and takes everything, mode 1 takes items whose
        // image is missing, and mode 2 takes selected ones.
        if (mode == 0)
            DeleteSceneLightmaps();
        CSceneIterator tiles(CSceneIterator::kWalkTiles);
        while (CTerrainTile* tile = tiles.NextTile())
        {
            // A tile without a lightmap has no image either, so mode 1 takes it; a mesh without
            // one is skipped below in each mode.
            if ((mode == 1 && ImageExists(tile->GetLightmap())) || (mode == 2 && !tile->IsSelected()))
                continue;
            FarmTask task;
            task.kind = TASK_KIND_TILE;
            task.tileX = tile->GetTileX();
            task.tileZ = tile->GetTileZ();
            task.name = "terrain tile " + std::to_string(task.tileX) + "," + std::to_string(task.tileZ);
            tasks.push_back(task);
        }
        CSceneIterator meshes(CSceneIterator::kWalkPlainMeshes);
        while (CBaseObject* object = meshes.Next())
        {
            auto* mesh = dynamic_cast<CMeshObject*>(object);
            if (mesh == nullptr || mesh->GetLightmap() == nullptr)
                continue;
            if ((mode == 2 && !mesh->IsSelected()) || (mode == 1 && ImageExists(mesh->GetLightmap())))
                continue;
            FarmTask task;
            task.kind = TASK_KIND_OBJECT;
            task.objectId = mesh->id;
            task.name = mesh->Name;
            tasks.push_back(task);
        }
    }

    bool TaskImageExists(const FarmTask& task) override
    {
        if (task.kind == TASK_KIND_TILE)
        {
            CTerrainTile* tile = FindTile(task.tileX, task.tileZ);
            return tile != nullptr && ImageExists(tile->GetLightmap());
        }
        CMeshObject* mesh = FindMesh(task.objectId);
        return mesh != nullptr && ImageExists(mesh->GetLightmap());
    }

    void PackLightmaps() override
    {
        if (gObjectManager != nullptr)
            CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
    }

    bool LoadScene(const std::string& name) override
    {
        // The old scene goes first, so after a failed load it is not there to fall back on.
        gSceneLoader.DeleteScene(false);
        return gSceneLoader.LoadScene(name.c_str(), 0);
    }

    bool ComputeObject(int32_t objectId) override
    {
        CMeshObject* mesh = FindMesh(objectId);
        if (mesh == nullptr)
            return false;
        mesh->ComputeLightmap();
        // True means that the mesh was found and the computation ran, not that an image was
        // written; TaskImageExists looks for the file.
        return true;
    }

    bool ComputeTile(int32_t tileX, int32_t tileZ) override
    {
        CTerrainTile* tile = FindTile(tileX, tileZ);
        if (tile == nullptr)
            return false;
        tile->UpdateLightmap();
        return true;
    }
};

} // namespace

IFarmTaskRunner& GetSceneFarmTaskRunner()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // but must not delete it.
    static CSceneFarmTaskRunner runner;
    return runner;
}
