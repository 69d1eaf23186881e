// The savegame chunks of the wall-cover and the two place-object controllers: the input is a
// chunk file whose sections (fuzz/WallPlaceChunksFuzz.h) each controller reads as a savegame
// load does. What was accepted is written out and read into fresh controllers, which must
// write the same bytes again; then each controller, made current in turn, takes a few frames
// of changing input (sliding, leaning, shooting, throwing, leaving) and is saved once more.
#include "fuzz/ControllerChunksFuzz.h"
#include "fuzz/WallPlaceChunksFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
constexpr int32_t kInputs[] = {0x4, 0x4 | 0x100, 0, 0x8, 0x1, 0x2, 0x20};

// The wall controller's weapon questions between its frames.
struct AfterFrame
{
    void operator()(const fuzz::WallPlaceScene& scene, CMovementController* controller, double seconds,
                    bool) const
    {
        if (controller != scene.wall.get())
            return;
        bool flag = false;
        scene.wall->GetShootAnimation(flag);
        scene.wall->GetThrowAnimation(int32_t(seconds) % 3, flag);
        scene.wall->GetReloadAnimation();
        scene.wall->ChangeWallStance(int32_t(seconds) % 2 == 0 ? -1 : 1);
    }
};

struct AfterAll
{
    void operator()(const fuzz::WallPlaceScene& scene) const { scene.wall->LeaveWall(true); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::RunControllerChunks<fuzz::WallPlaceScene>("wall_place_chunks", data, size,
                                                           &fuzz::SerializeWallPlaceSections, kInputs,
                                                           AfterFrame{}, AfterAll{});
}
