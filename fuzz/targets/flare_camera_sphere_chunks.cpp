// The savegame chunks of camera places ("camz"), test spheres ("ts_1") and lens-flare
// element names ("lft1" .. "lft8"): the input is a chunk file whose sections
// (fuzz/FlareCameraSphereFuzz.h) a camera, a sphere and a lens-flare system read as a
// savegame load does. What was accepted must be usable: a finite frame size, a finite
// squared radius that is not negative, names that fit a texture entry. It is written out,
// read back and written again, which must give the same bytes.
#include "fuzz/FlareCameraSphereFuzz.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::fprintf(stderr, "flare_camera_sphere_chunks: %s\n", what);
    std::abort();
}

bool Load(fuzz::FlareCameraSphere& readers, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    gChunkSaver.SetIdLimit(kIdLimit);
    fuzz::SerializeFlareCameraSphereSections(readers, ChunkSaver::MODE_READ);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    return true;
}

std::vector<uint8_t> Save(fuzz::FlareCameraSphere& readers)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeFlareCameraSphereSections(readers, ChunkSaver::MODE_WRITE);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

void Check(fuzz::FlareCameraSphere& readers)
{
    if (!std::isfinite(readers.camera.GetFrameSize()))
        Fail("a frame size that is no number");
    CBoundingBox box;
    readers.camera.GetMyBoundingBox(box);
    const float squared = readers.sphere.GetSquaredRadius();
    if (!std::isfinite(squared) || squared < 0.0f)
        Fail("a squared radius that is no length");
    volatile float sink = readers.sphere.GetOwnBoxInsideFactor(CVector3(1.0f, 2.0f, 3.0f)) + box.max.z;
    (void)sink;
    for (const CLensFlareSystem::Element& element : readers.flares.elements)
    {
        if (element.Texture_file != nullptr &&
            std::strlen(element.Texture_file) >= size_t(CLensFlareSystem::kMaxNameBytes))
            Fail("a texture name longer than an entry takes");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto first = std::make_unique<fuzz::FlareCameraSphere>();
    if (!Load(*first, bytes))
        return 0;
    Check(*first);
    std::vector<uint8_t> saved = Save(*first);
    // Loaded objects keep their names in the scene's index while they live: the first ones
    // go before the second load, so no name of theirs makes the second ones rename.
    first.reset();

    auto second = std::make_unique<fuzz::FlareCameraSphere>();
    if (!Load(*second, saved))
        Fail("written chunks cannot be read");
    Check(*second);
    if (Save(*second) != saved)
        Fail("a second round trip changed the bytes");
    return 0;
}
