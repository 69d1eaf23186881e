// "aimap.data": the AI map read from a mounted folder as the scene loader reads it into the
// pathfinder. A map that loads is asked for tiles and a path between two points of its box,
// then written and read again: what the writer makes must load, and write the same bytes.
#include "core/Vector.h"
#include "fuzz/FuzzSupport.h"
#include "world/Pathfinder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
CPathfinder* gFuzzPathfinder = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("aimap");
    static CPathfinder pathfinder;
    gFuzzPathfinder = &pathfinder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("aimap.data", data, size);
    CPathfinder& map = *gFuzzPathfinder;
    if (map.Load("aimap"))
    {
        const CBoundingBox box = map.Bounds;
        const CVector3 from = box.min + (box.max - box.min) * 0.25f;
        const CVector3 to = box.min + (box.max - box.min) * 0.75f;
        CAIMapLayer* layer = nullptr;
        int32_t column = 0;
        int32_t row = 0;
        if (map.FindTile(from, layer, column, row, -3.0f, 30.0f))
            layer->GetTilePosition(column, row);
        map.FindPathNow(from, to, 0, 0, nullptr);

        std::vector<uint8_t> written;
        map.Write(written);
        CAIMap copy;
        std::vector<uint8_t> again;
        if (!copy.Read(written.data(), written.size()))
        {
            std::fprintf(stderr, "a written map did not load\n");
            std::abort();
        }
        copy.Write(again);
        if (again != written)
        {
            std::fprintf(stderr, "a map written twice changed\n");
            std::abort();
        }
    }
    map.Clear();
    return 0;
}
