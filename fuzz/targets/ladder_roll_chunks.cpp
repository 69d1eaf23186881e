// The savegame chunks of the ladder, ladder jump, roll and move-to-point controllers: the
// input is a chunk file whose sections (fuzz/LadderRollChunksFuzz.h) each controller
// reads as a savegame load does. What was accepted is written out and read into fresh
// controllers, which must write the same bytes again; then each controller, made current
// in turn, takes a few frames of input and movement and is saved once more.
#include "fuzz/ControllerChunksFuzz.h"
#include "fuzz/LadderRollChunksFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
constexpr int32_t kInputs[] = {0x1, 0x2 | 0x8, 0, 0x40, 0x4};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::RunControllerChunks<fuzz::LadderRollScene>("ladder_roll_chunks", data, size,
                                                            &fuzz::SerializeLadderRollSections, kInputs);
}
