// Cutscene files: read as the game reads one it plays (prepared), its timeline then run
// from start to end with the camera keys evaluated, and written back to memory.
#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("fuzz.cutscene", data, size);
    CCutscene cutscene(true);
    cutscene.Read(path.c_str(), nullptr, true);
    const float end = cutscene.GetEndTime();
    cutscene.Update(0.0f, nullptr, false, false);
    for (int32_t step = 1; step <= 8; ++step)
        cutscene.Update(end * float(step) / 8.0f, nullptr, true, false);
    cutscene.Update(end + 1e-6f, nullptr, true, true);
    std::vector<uint8_t> bytes;
    ChunkSaver saver;
    if (saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
    {
        cutscene.SerializeFile(saver, false);
        saver.Close();
    }
    return 0;
}
