// The savegame chunks of the jump, the player block and the fall: the input is a chunk file
// whose sections (fuzz/MovementKindChunksFuzz.h) each controller reads as a savegame load
// does. What was accepted must hold together: the fall's animation list is no longer than
// the "Tim1" chunks the input can hold. It is written out and read by fresh controllers,
// which must write the same bytes again; then each controller takes a few frames.
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MovementKindChunksFuzz.h"
#include "scene/FrameClock.h"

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
    std::fprintf(stderr, "movement_kind_chunks: %s\n", what);
    std::abort();
}

bool Load(fuzz::MovementKindScene& scene, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    fuzz::SerializeMovementKindSections(scene);
    gChunkSaver.Close();
    return true;
}

std::vector<uint8_t> Save(fuzz::MovementKindScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeMovementKindSections(scene);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    fuzz::MovementKindScene first;
    if (!Load(first, input))
        return 0;
    // Each "Tim1" chunk takes 12 bytes of the input.
    if (first.fall->animationList.size() > size / 12)
        Fail("the fall kept more animations than the input holds");

    std::vector<uint8_t> written = Save(first);
    fuzz::MovementKindScene second;
    if (!Load(second, written))
        Fail("written chunks do not open");
    if (Save(second) != written)
        Fail("a second round trip writes other bytes");

    // A few frames on each: stages, phases and slot ids from the input must not lead
    // anywhere outside the controllers' own data.
    for (CMovementController* controller :
         {static_cast<CMovementController*>(second.jump), static_cast<CMovementController*>(second.block),
          static_cast<CMovementController*>(second.fall)})
    {
        second.character->CurrentMovementController = controller;
        for (int32_t frame = 0; frame < 3; ++frame)
        {
            gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + 0.1f;
            if (second.character->CurrentMovementController != controller)
                break;
            if (controller->HandleInput(frame) && second.character->CurrentMovementController == controller)
                controller->Move(CVector3(0.0f, 0.0f, 0.0f));
        }
    }
    return 0;
}
