// Lightmap packs ("lightmaps_texture.pak"): read from a mounted folder as the scene loader
// reads them (the data kept, and the textures made at once with nothing in the scene to
// take them), and from memory; a pack that was read is written back, read again and must
// give the same bytes, and its tile entries are removed one by one.
#include "fuzz/FuzzSupport.h"
#include "world/LightmapsPak.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("pak");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile(CLightmapsPak::kFileName, data, size);
    const char* path = "pak\\lightmaps_texture.pak";
    CLightmapsPak pack;
    pack.Load(path, true);
    pack.Load(path, false);
    for (const LightmapsPakEntry& entry : pack.GetEntries())
    {
        pack.FindObjectEntry(entry.objectId, entry.pageIndex);
        pack.FindTerrainEntry(entry.tileX, entry.tileZ);
        pack.GetEntryData(entry);
    }

    CLightmapsPak memory;
    if (!memory.Read(data, size, "fuzz"))
        return 0;
    std::vector<uint8_t> written;
    if (!memory.Write(written, memory.GetPackedSize()))
        std::abort();
    CLightmapsPak again;
    std::vector<uint8_t> rewritten;
    if (!again.Read(written.data(), written.size(), "fuzz again") ||
        !again.Write(rewritten, again.GetPackedSize()) || rewritten != written)
        std::abort();
    // Tile entries go one by one; every later block must stay inside the packed data.
    for (const LightmapsPakEntry& entry : std::vector<LightmapsPakEntry>(memory.GetEntries()))
    {
        if (entry.objectId != -1)
            continue;
        memory.RemoveTerrainImage(entry.tileX, entry.tileZ);
        for (const LightmapsPakEntry& left : memory.GetEntries())
        {
            if (left.dataSize > 0 && memory.GetEntryData(left) == nullptr)
                std::abort();
        }
    }
    return 0;
}
