// The editor's lightmap commands: compute every lightmap of the scene, the selected or the
// missing ones, and pack the images into the scene's "lightmaps_texture.pak", which the
// scene then loads again. They run on the editor's thread and block it until done; the
// game never runs them.
#include "tools/SceneLightmapBuilder.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "files/MainFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/ObjectLightmapTexture.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneIterator.h"
#include "tools/CycleTimer.h"
#include "tools/GpuLightmapRendering.h"
#include "world/LightmapsPak.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

#include <string>
#include <vector>

CDynArray<LightmapChange> gChangedLightmaps;

namespace
{
// The plain meshes of the scene in walk order (those the optimiser merged are left out).
std::vector<CMeshObject*> CollectLightmapMeshes(bool selectedOnly)
{
    std::vector<CMeshObject*> meshes;
    CSceneIterator walk(CSceneIterator::kWalkPlainMeshes);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
    {
        auto* mesh = dynamic_cast<CMeshObject*>(object);
        if (mesh != nullptr && (!selectedOnly || mesh->IsSelected()))
            meshes.push_back(mesh);
    }
    return meshes;
}

// The scene's terrain tiles, rows outermost and columns fastest.
std::vector<CTerrainTile*> CollectLightmapTiles()
{
    std::vector<CTerrainTile*> tiles;
    CSceneIterator walk(CSceneIterator::kWalkTiles);
    for (CTerrainTile* tile = walk.NextTile(); tile != nullptr; tile = walk.NextTile())
        tiles.push_back(tile);
    return tiles;
}

bool LightmapImageExists(const CLightmapTexture& lightmap)
{
    std::string path;
    return lightmap.GetFileName(path) && gFileSystem.FileExists(path.c_str(), nullptr, nullptr);
}

// Logs "processing" and "time" around one object's computation, the time in seconds of the
// unpaused game clock.
void ComputeMeshLightmapTimed(CMeshObject& mesh, int32_t number, int32_t total)
{
    ConsolePrint("processing %s (%d of %d)", mesh.Name, number, total);
    const CGameTime before = gGlobalTimer.GetUnpausedTime();
    mesh.ComputeLightmap();
    const CGameTime after = gGlobalTimer.GetUnpausedTime();
    const double frequency = gCounterFrequency > 0.0 ? gCounterFrequency : 1.0;
    ConsolePrint("time: %f sec", double((after - before).GetTicks()) / frequency);
}

void ShowLightmapConsole(bool on)
{
    if (gConsole != nullptr)
        gConsole->AutoShow(on);
}

// Whether the editor's lightmap commands may run: never in game mode, and only with a
// scene loaded (its folder holds the images and the pack).
bool LightmapCommandsAllowed(const char* command)
{
    if (gEngineMode == ENGINE_LOCAL_GAME)
        return false;
    if (gObjectManager == nullptr || CMainFeel::GetSceneLightmapsDirectory() == nullptr)
    {
        ConsolePrint(COLOR_RED, "%s: no scene is loaded", command);
        return false;
    }
    return true;
}
} // namespace

void DeleteSceneLightmaps()
{
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder == nullptr)
    {
        ConsolePrint(COLOR_RED, "Deleting lightmaps: no scene is loaded, nothing is deleted");
        return;
    }
    const std::string directory = folder;
    ConsolePrint("Deleting lightmaps from %s", directory.c_str());
    // The names are listed first and deleted afterwards, so the listing never runs over a
    // folder that changes under it.
    std::vector<std::string> names;
    CFileFinder finder;
    if (!finder.FindFirst(directory.c_str(), nullptr))
        return;
    for (const char* name = finder.FindNext(); name != nullptr; name = finder.FindNext())
    {
        const std::string entry = name;
        if (entry == "." || entry == ".." || entry.empty() || finder.IsDirectory())
            continue;
        names.push_back(entry);
    }
    for (const std::string& name : names)
    {
        const std::string path = directory + "\\" + name;
        // A file that cannot be deleted is left; the images are written again anyway.
        gFileSystem.KillFile(path.c_str(), nullptr, nullptr, false);
    }
}

void CSceneLightmapBuilder::ComputeAllLightmaps()
{
    if (!LightmapCommandsAllowed("Lightmap generation"))
        return;
    ShowLightmapConsole(true);
    // Without the graphics card's set-up (when it is asked for) nothing is computed; the
    // set-up reports why.
    if (!BeginGpuLightmapRendering())
    {
        ShowLightmapConsole(false);
        return;
    }
    ConsolePrint("--- lightmap generation ---");
    DeleteSceneLightmaps();
    CCycleTimer timer;
    timer.Start();
    const std::vector<CMeshObject*> meshes = CollectLightmapMeshes(false);
    const int32_t total = int32_t(meshes.size());
    for (int32_t k = 0; k < total; ++k)
        ComputeMeshLightmapTimed(*meshes[size_t(k)], k + 1, total);
    SceneTerrain(m_scene).UpdateLightmaps(false);
    ConsolePrint("Lightmaps computed in: %.2f sek", timer.Stop());
    GenerateLightmapsPak(nullptr);
    EndGpuLightmapRendering();
    ShowLightmapConsole(false);
}

void CSceneLightmapBuilder::ComputeSelectedLightmaps(bool missingOnly)
{
    if (!LightmapCommandsAllowed("Lightmap generation"))
        return;
    ShowLightmapConsole(true);
    if (!BeginGpuLightmapRendering())
    {
        ShowLightmapConsole(false);
        return;
    }
    CCycleTimer timer;
    timer.Start();
    if (missingOnly)
    {
        if (m_scene.GetScene() != nullptr)
            m_scene.GetScene()->Select(SELMODE_UNSELECT | SELMODE_DOWNTREE);
        SceneTerrain(m_scene).ClearTileSelection();
        for (CTerrainTile* tile : CollectLightmapTiles())
            if (!LightmapImageExists(*tile->GetLightmap()))
                tile->SetSelected(true);
        for (CMeshObject* mesh : CollectLightmapMeshes(false))
            if (const CObjectLightmapTexture* lightmap = mesh->GetLightmap();
                lightmap != nullptr && !LightmapImageExists(*lightmap))
                mesh->Select(SELMODE_SELECT);
    }
    const std::vector<CMeshObject*> meshes = CollectLightmapMeshes(true);
    const int32_t total = int32_t(meshes.size());
    ConsolePrint("--- selected objects's lightmap generation ---");
    for (int32_t k = 0; k < total; ++k)
    {
        LightmapChange change;
        change.isObject = 1;
        change.object = meshes[size_t(k)];
        gChangedLightmaps.Append(change);
        ComputeMeshLightmapTimed(*meshes[size_t(k)], k + 1, total);
    }
    SceneTerrain(m_scene).UpdateLightmaps(true);
    ConsolePrint("Lightmaps computed in: %.2f sek", timer.Stop());
    GenerateLightmapsPak(&gChangedLightmaps);
    gChangedLightmaps.RemoveAll();
    EndGpuLightmapRendering();
    ShowLightmapConsole(false);
}

void CSceneLightmapBuilder::GenerateLightmapsPak(const CDynArray<LightmapChange>* changes)
{
    if (!LightmapCommandsAllowed("Lightmap pack"))
        return;
    ShowLightmapConsole(true);
    if (gConsole != nullptr)
        gConsole->BeginProgress("Generating LightmapsPak Files");
    const std::string path =
        std::string(CMainFeel::GetSceneLightmapsDirectory()) + "\\" + CLightmapsPak::kFileName;
    CLightmapsPak pack;
    if (changes != nullptr)
    {
        ConsolePrint("Generating LightmapsPakFile TEXTURE");
        // A missing pack leaves the store empty: the listed images make a new one.
        pack.Load(path.c_str(), false);
        for (int32_t k = 0; k < changes->GetCount(); ++k)
        {
            const LightmapChange& change = (*changes)[k];
            if (change.isObject != 0)
            {
                // The list may outlive an object the editor deleted meanwhile.
                if (!m_scene.IsObjectPointerValid(change.object))
                {
                    ConsolePrint(COLOR_RED, "Lightmap pack: a listed object no longer exists; skipped");
                    continue;
                }
                pack.RemoveObjectImage(change.object);
                pack.AddObjectImage(change.object, true, true);
            }
            else
            {
                pack.RemoveTerrainImage(change.tileX, change.tileZ);
                pack.AddTerrainImage(change.tileX, change.tileZ, true, true);
            }
        }
        pack.Save(path.c_str(), pack.GetPackedSize());
    }
    else
    {
        ConsolePrint("Cleaning up object ids");
        m_scene.RenumberObjectIDs();
        ConsolePrint("Done");
        const std::vector<CMeshObject*> meshes = CollectLightmapMeshes(false);
        const std::vector<CTerrainTile*> tiles = CollectLightmapTiles();
        const int32_t total = int32_t(meshes.size() + tiles.size());
        ConsolePrint("Generating LightmapsPakFile TEXTURE");
        pack.Clear();
        int32_t done = 0;
        for (CMeshObject* mesh : meshes)
        {
            if (gConsole != nullptr)
                gConsole->ShowProgress(done++, total);
            pack.AddObjectImage(mesh, true, false);
        }
        for (CTerrainTile* tile : tiles)
        {
            if (gConsole != nullptr)
                gConsole->ShowProgress(done++, total);
            pack.AddTerrainImage(tile->GetTileX(), tile->GetTileZ(), true, false);
        }
        // An empty store writes nothing, so an older pack stays.
        pack.Save(path.c_str(), 0);
    }
    pack.Clear();
    if (gConsole != nullptr)
        gConsole->EndProgress();
    m_scene.LoadLightmaps();
    ShowLightmapConsole(false);
}
