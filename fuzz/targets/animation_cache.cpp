// Animation ".bin" caches: read from the "animations" mount as a clip loads its cache, then
// queried and written back to bytes. Each input gets its own clip registry, so the curve
// names it enters are gone with it.
#include "fuzz/FuzzSupport.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("animations");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fuzz.bin", data, size);
    CAnimationManager registry;
    CAnimationClip clip;
    if (!clip.LoadCache("fuzz"))
        return 0;
    clip.GetLongestCurveTime();
    clip.GetMemorySize();
    const CAnimationKey* first = nullptr;
    clip.FindCurve("Hips", &first);
    const std::vector<uint8_t> bytes = clip.BuildCacheBytes();
    CAnimationClip again;
    again.ReadCacheBytes(bytes.data(), bytes.size());
    return 0;
}
