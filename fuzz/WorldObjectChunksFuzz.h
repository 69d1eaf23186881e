// What the test box, path and flag chunk target and its seed writer share: the chunk file
// holds three sections, "tbox" read by a test box, "path" by a path and "flag" by a flag,
// each as a savegame load reads them.
#pragma once

#include "files/ChunkSaver.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

namespace fuzz
{
struct WorldObjectChunks
{
    CTestBoxObject box;
    CPathObject path;
    CFlagObject flag;
};

// Through gChunkSaver, which the caller opened in the direction of `mode`.
inline void SerializeWorldObjectSections(WorldObjectChunks& readers, int32_t mode)
{
    gChunkSaver.BeginChunk("tbox");
    readers.box.Serialize(mode);
    gChunkSaver.EndChunk("tbox");
    gChunkSaver.BeginChunk("path");
    readers.path.Serialize(mode);
    gChunkSaver.EndChunk("path");
    gChunkSaver.BeginChunk("flag");
    readers.flag.Serialize(mode);
    gChunkSaver.EndChunk("flag");
}
} // namespace fuzz
