// The savegame chunks of the wall-cover and the two place-object controllers: the input is a
// chunk file whose sections (fuzz/WallPlaceChunksFuzz.h) each controller reads as a savegame
// load does. What was accepted is written out and read into fresh controllers, which must
// write the same bytes again; then each controller, made current in turn, takes a few frames
// of changing input (sliding, leaning, shooting, throwing, leaving) and is saved once more.
#include "core/GlobalTimer.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/WallPlaceChunksFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "wall_place_chunks: %s\n", what);
    std::abort();
}

bool Load(const fuzz::WallPlaceScene& scene, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    fuzz::SerializeWallPlaceSections(scene);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    return true;
}

std::vector<uint8_t> Save(const fuzz::WallPlaceScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeWallPlaceSections(scene);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

// Each controller current in turn for a few frames of changing input, with the wall
// controller's weapon questions in between.
void Exercise(const fuzz::WallPlaceScene& scene)
{
    const int32_t inputs[] = {0x4, 0x4 | 0x100, 0, 0x8, 0x1, 0x2, 0x20};
    for (int32_t i = 0; i < fuzz::WallPlaceScene::kSections; ++i)
    {
        CMovementController* controller = scene.Controller(i);
        scene.hero->CurrentMovementController = controller;
        double seconds = 100.0;
        for (int32_t input : inputs)
        {
            gGlobalTimer.SetGameTime(CGameTime(seconds), false);
            seconds += 0.3;
            if (scene.hero->CurrentMovementController != controller)
                break;
            if (controller->HandleInput(input) && scene.hero->CurrentMovementController == controller)
                controller->Move(CVector3(0.0f, 0.0f, 0.0f));
            if (controller == scene.wall.get() && scene.hero->CurrentMovementController == controller)
            {
                bool flag = false;
                scene.wall->GetShootAnimation(flag);
                scene.wall->GetThrowAnimation(int32_t(seconds) % 3, flag);
                scene.wall->GetReloadAnimation();
                scene.wall->ChangeWallStance(int32_t(seconds) % 2 == 0 ? -1 : 1);
            }
        }
    }
    scene.wall->LeaveWall(true);
    scene.hero->CurrentMovementController = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    const int savedPause = gGlobalTimer.GetPauseState();
    gGlobalTimer.SetPauseState(1);
    {
        fuzz::WallPlaceScene scene;
        if (Load(scene, input))
        {
            std::vector<uint8_t> saved = Save(scene);
            fuzz::WallPlaceScene again;
            if (!Load(again, saved))
                Fail("a written chunk file cannot be read");
            if (Save(again) != saved)
                Fail("what a load accepted does not write the same bytes after a second load");
            Exercise(again);
            (void)Save(again);
        }
    }
    gGlobalTimer.SetPauseState(savedPause);
    return 0;
}
