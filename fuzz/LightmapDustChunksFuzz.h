// What the lightmap dust chunk target and its seed writer share: a dust quad and a dust
// sphere, and an input's two sections ("ldqd" for the quad, "ldsp" for the sphere), each a
// chunk holding what that object's serialize routine writes (the base object's chunks,
// then "ld_1" and "tx_f").
#pragma once

#include "files/ChunkSaver.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"

#include <memory>

namespace fuzz
{
struct LightmapDustPair
{
    LightmapDustPair()
    {
        quad = std::make_unique<CLightmapDustObject>();
        sphere = std::make_unique<CLightmapSphereDustObject>();
    }

    std::unique_ptr<CLightmapDustObject> quad;
    std::unique_ptr<CLightmapSphereDustObject> sphere;
};

// Writes or reads (the chunk file's mode) both sections at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeLightmapDustSections(const LightmapDustPair& pair)
{
    gChunkSaver.BeginChunk("ldqd");
    pair.quad->Serialize(gChunkSaver.GetMode() == ChunkSaver::MODE_READ ? 1 : 0);
    gChunkSaver.EndChunk("ldqd");
    gChunkSaver.BeginChunk("ldsp");
    pair.sphere->Serialize(gChunkSaver.GetMode() == ChunkSaver::MODE_READ ? 1 : 0);
    gChunkSaver.EndChunk("ldsp");
}
} // namespace fuzz
