// Scene text: the input's first byte picks what the rest is. Even: the "scene.sce" of a scene
// folder, loaded by the scene loader as the editor loads a scene (a fresh object manager, the
// templates its "using-template" lines name, objects with their parents and variables, terrain,
// layers, object sets, cameras and settings). Odd: an object container file, imported by the
// scene loader into a small scene holding one object and one marked terrain tile, with the
// import kind (objects only, mark tiles, check tiles, import tiles) from the same byte.
#include "core/EngineMode.h"
#include "fuzz/FuzzSupport.h"
#include "scene/ObjectManager.h"
#include "scene/SceneFile.h"
#include "scene/SceneLoader.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <filesystem>
#include <string>

namespace
{
std::string gContainerPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    gEngineMode = ENGINE_LOCAL_EDITOR;
    fuzz::InitSceneArea();
    std::filesystem::create_directories(fuzz::TempDir() + "/fuzz.scene");
    gContainerPath = fuzz::TempDir() + "/fuzz.container";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
    {
        fuzz::WriteFile("fuzz.scene/scene.sce", data + 1, size - 1);
        gSceneLoader.LoadScene("scenes\\fuzz.scene", 0);
        return 0;
    }
    fuzz::InitSceneArea();
    CObjectManager& manager = *gObjectManager;
    CreateSceneFileObject(fuzz::kSceneTemplates[1], nullptr);
    if (SceneTerrain(manager).CreateTile(3, 4))
    {
        if (CTerrainGridCell* cell = SceneTerrain(manager).GetGridCell(3, 4, true))
            cell->selected = true;
    }
    fuzz::WriteFile("fuzz.container", data + 1, size - 1);
    gSceneLoader.ImportObjects(gContainerPath.c_str(), (data[0] >> 1) % 4);
    return 0;
}
