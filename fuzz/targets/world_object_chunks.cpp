// The savegame chunks of test boxes ("tb_1" twice, the objects inside), paths ("po_1") and
// flags (their script text and option bits): the input is a chunk file whose sections
// (fuzz/WorldObjectChunksFuzz.h) a test box, a path and a flag read as a savegame load
// does. What was accepted must be usable: the box answers its inside tests and lists only
// live objects, the path measures itself. It is written out, read back and written again,
// which must give the same bytes.
#include "fuzz/FuzzSupport.h"
#include "fuzz/WorldObjectChunksFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::InitSceneArea();
    return 0;
}

namespace
{
// Object ids above this read as none, as a savegame's limit makes them.
constexpr int32_t kIdLimit = 6000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "world_object_chunks: %s\n", what);
    std::abort();
}

bool Load(fuzz::WorldObjectChunks& readers, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    gChunkSaver.SetIdLimit(kIdLimit);
    fuzz::SerializeWorldObjectSections(readers, ChunkSaver::MODE_READ);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    readers.box.RestoreAfterLoad();
    return true;
}

std::vector<uint8_t> Save(fuzz::WorldObjectChunks& readers)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeWorldObjectSections(readers, ChunkSaver::MODE_WRITE);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

void Check(fuzz::WorldObjectChunks& readers)
{
    CTestBoxObject& box = readers.box;
    if (box.deactivateCount < 0)
        Fail("a negative deactivation count");
    const int32_t inside = box.GetObjectInsideCount();
    for (int32_t i = 0; i < inside; ++i)
        if (box.GetObjectInside(i) == nullptr)
            Fail("a listed object that is gone");
    const CVector3 point(1.0f, 2.0f, 3.0f);
    volatile float sink = box.GetInsideFactor(point) + (box.IsInside(point, true) ? 1.0f : 0.0f) +
                          box.GetRelativeVector(point).x + readers.path.GetPathLength() +
                          readers.path.Distance(point) + float(readers.flag.IsUp());
    (void)sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto first = std::make_unique<fuzz::WorldObjectChunks>();
    if (!Load(*first, bytes))
        return 0;
    Check(*first);
    std::vector<uint8_t> saved = Save(*first);
    // Loaded objects keep their names in the scene's index while they live: the first ones
    // go before the second load, so no name of theirs makes the second ones rename.
    first.reset();

    auto second = std::make_unique<fuzz::WorldObjectChunks>();
    if (!Load(*second, saved))
        Fail("written chunks cannot be read");
    Check(*second);
    if (Save(*second) != saved)
        Fail("a second round trip changed the bytes");
    return 0;
}
