// The savegame chunks of the fence, fence-jump, pipes and ghost-run controllers: the input
// is a chunk file whose sections (fuzz/FencePipesChunksFuzz.h) each controller reads as a
// savegame load does. What was accepted is written out and read into fresh
// controllers, which must write the same bytes again; then each controller, made current
// in turn, takes a few frames of input and movement and is saved once more.
#include "fuzz/ControllerChunksFuzz.h"
#include "fuzz/FencePipesChunksFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
constexpr int32_t kInputs[] = {0x1, 0x2 | 0x8, 0, 0x40, 0x4, 0x2, 0x1 | 0x40};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::RunControllerChunks<fuzz::FencePipesScene>("fence_pipes_chunks", data, size,
                                                            &fuzz::SerializeFencePipesSections, kInputs);
}
