// The savegame chunks of the silent-kill, lean, telekinesis and life-drain controllers: the
// input is a chunk file whose sections (fuzz/KillLeanChunksFuzz.h) each controller reads as
// a savegame load does. What was accepted is written out and read into fresh controllers,
// which must write the same bytes again; then each controller, made current in turn, takes
// a few frames of input and movement (the links a savegame named are gone: nothing joins
// them up here) and is saved once more.
#include "fuzz/ControllerChunksFuzz.h"
#include "fuzz/KillLeanChunksFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
constexpr int32_t kInputs[] = {0x100 | 0x4, 0x100 | 0x8, 0x100, 0, 0x1, 0x100 | 0x1};

// A frame that moved the controller also stops it, as a cut-off movement would.
struct AfterFrame
{
    void operator()(const fuzz::KillLeanScene&, CMovementController* controller, double, bool moved) const
    {
        if (moved)
            controller->StopMovement();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::RunControllerChunks<fuzz::KillLeanScene>(
        "kill_lean_chunks", data, size, &fuzz::SerializeKillLeanSections, kInputs, AfterFrame{});
}
