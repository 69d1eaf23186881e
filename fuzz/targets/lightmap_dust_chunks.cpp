// The savegame chunks of the lightmap dust quad and sphere ("ld_1" and "tx_f" after the base
// object's chunks): the input is a chunk file whose sections (fuzz/LightmapDustChunksFuzz.h)
// each object reads as a savegame load does. What was accepted is written out and read into
// fresh objects, which must write the same bytes again; then every factor, box and culling
// test is asked at a spread of points, whatever the keys hold (the texture names read are
// not looked up: the dust acts untextured).
#include "core/BoundingBox.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LightmapDustChunksFuzz.h"

#include <cmath>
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
    std::fprintf(stderr, "lightmap_dust_chunks: %s\n", what);
    std::abort();
}

bool Load(const fuzz::LightmapDustPair& pair, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    fuzz::SerializeLightmapDustSections(pair);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    return true;
}

std::vector<uint8_t> Save(const fuzz::LightmapDustPair& pair)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeLightmapDustSections(pair);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

// The factors return numbers for any keys; the sanitizers catch undefined conversions.
void Exercise(const fuzz::LightmapDustPair& pair)
{
    CLightmapDustObject& quad = *pair.quad;
    CLightmapSphereDustObject& sphere = *pair.sphere;
    quad.UpdateProjectionVolume(true);
    CBoundingBox box;
    quad.GetMyBoundingBox(box);
    sphere.GetMyBoundingBox(box);
    const float spots[] = {-150.0f, -1.0f, -0.25f, 0.0f, 0.5f, 1.0f, 7.0f, 60.0f};
    CVector3 out;
    for (float a : spots)
        for (float b : spots)
        {
            const CVector3 point(a, b * 0.5f, b);
            quad.GetSelfProjectionFactor(out, point, CVector3(0.0f, 0.0f, 1.0f));
            quad.GetTransmissionFactor(out, CVector3(a, b, 1.0f), CVector3(b, a, -1.0f));
            quad.GetTransmissionFactor(out, CVector3(a, b, b), CVector3(b, a, b));
            sphere.GetSphereDustFactor(out, point, CVector3(-a, -b, 0.0f));
        }
    (void)quad.MayProjectOnBox(CBoundingBox(CVector3(-1.0f, -1.0f, 5.0f), CVector3(1.0f, 1.0f, 9.0f)));
    (void)quad.MayProjectOnObject(&sphere);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    fuzz::LightmapDustPair pair;
    if (!Load(pair, input))
        return 0;
    std::vector<uint8_t> saved = Save(pair);
    fuzz::LightmapDustPair again;
    if (!Load(again, saved))
        Fail("a written chunk file cannot be read");
    if (Save(again) != saved)
        Fail("what a load accepted does not write the same bytes after a second load");
    Exercise(again);
    return 0;
}
