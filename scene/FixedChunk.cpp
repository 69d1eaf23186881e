// Fixed-size records through the chunk file, with their size checked when read.
#include "scene/FixedChunk.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"

// The file's mode picks the direction; when reading, the stored size is compared before any byte
// reaches the record.
bool SerializeFixedChunk(ChunkSaver& file, const char* tag, uint8_t* record, int32_t size, const char* owner)
{
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        file.Process(ChunkSaver::OP_WHOLE, tag, size, record);
        // A mode that is neither read nor write also goes through Process, but answers false.
        return file.GetMode() == ChunkSaver::MODE_WRITE;
    }
    file.BeginChunk(tag);
    bool loaded = false;
    if (!file.IsChunkMissing())
    {
        const int32_t stored = file.GetLastFoundSize();
        if (stored == size)
        {
            file.Process(ChunkSaver::OP_RAW, nullptr, size, record);
            loaded = true;
        }
        else
        {
            ConsolePrint(COLOR_RED, "Error - %s: chunk %s holds %d bytes, %d expected; skipped\n", owner, tag,
                         stored, size);
        }
    }
    // Reached after a missing or wrong-sized chunk too, so each BeginChunk gets its EndChunk.
    file.EndChunk(tag);
    return loaded;
}
