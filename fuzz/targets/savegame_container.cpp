// The savegame container: the "%s.savegame" of the working save folder (packed as a stream
// file, or plain chunks), loaded by the savegame routine into a scene of a few objects with a
// player control, a current camera and the scene settings, as a savegame load runs. The scene
// is loaded afresh for every input, so nothing one input put into it is seen by the next.
#include "core/EngineMode.h"
#include "core/GameTime.h"
#include "files/ChunkSaver.h"
#include "files/Savegame.h"
#include "fuzz/FuzzSupport.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "scene/Camera.h"
#include "scene/SceneLoader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
std::string gSavegamePath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    gEngineMode = ENGINE_LOCAL_EDITOR;
    fuzz::InitSaveArea();
    gGame.Control = std::make_unique<CGameControl>();
    static CCamera camera(640, 480);
    gCurrentCamera = &camera;
    gSavegamePath = GetSavegamePath("slot");
    for (char& c : gSavegamePath)
        c = c == '\\' ? '/' : c;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gSceneLoader.LoadScene(fuzz::kSaveScene, 0))
        std::abort();
    FILE* file = std::fopen(gSavegamePath.c_str(), "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size))
        std::abort();
    std::fclose(file);
    gSceneLoader.Mode = SM_LOAD_SAVEGAME;
    CGameTime time;
    gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, time, "slot");
    gSceneLoader.Mode = SM_NO_SWITCHING;
    gSceneLoader.loadedObjects.Clear();
    return 0;
}
