// The binary container of a scene folder: "freespacemap.data" (the collision shapes and
// bodies of the free-space map), read by the map's own loader from the folder of a loaded
// scene whose objects the bodies name by id, as the scene loader reads it after a scene's
// objects. The loaded map is then copied (through its file form) and asked a few
// line-of-sight questions, and emptied again.
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "fuzz/FuzzSupport.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
constexpr const char* kFolder = "scenes\\fsm.scene";
// Objects 1 to 4 of the scene's templates, one of them a child, for the bodies to name.
constexpr char kSceneText[] = "scene\n"
                              "object 1\n  based-on-template box_int\n  parent 0\n"
                              "  variables\n  end-variables\n"
                              "object 2\n  based-on-template group_int\n  parent 0\n"
                              "  variables\n  end-variables\n"
                              "object 3\n  based-on-template path_int\n  parent 2\n"
                              "  variables\n  end-variables\n"
                              "object 4\n  based-on-template light_int\n  parent 0\n"
                              "  variables\n  end-variables\n";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    gEngineMode = ENGINE_LOCAL_EDITOR;
    fuzz::InitSceneArea();
    std::filesystem::create_directories(fuzz::TempDir() + "/fsm.scene");
    fuzz::WriteFile("fsm.scene/scene.sce", reinterpret_cast<const uint8_t*>(kSceneText),
                    sizeof kSceneText - 1);
    if (!gSceneLoader.LoadScene(kFolder, 0))
    {
        std::fprintf(stderr, "the fixed scene did not load\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fsm.scene/freespacemap.data", data, size);
    CFreeSpaceMap& map = SceneFreeSpaceMap();
    if (map.Load(kFolder))
    {
        CFreeSpaceMap copy(map);
        map.DetailedLOS(CVector3(-100.0f, 5.0f, -100.0f), CVector3(1000.0f, 5.0f, 1000.0f), 0, nullptr,
                        nullptr);
        map.IsLOS(CVector3(0.0f, 100.0f, 0.0f), CVector3(0.0f, -100.0f, 0.0f), 0, nullptr, nullptr);
    }
    map.Clear();
    return 0;
}
