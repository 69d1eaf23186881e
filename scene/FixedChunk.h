// Fixed-size records of the scene object classes' chunks: one whole chunk of exactly the bytes
// the record holds, so a damaged or foreign chunk never reaches the record's fields.
#pragma once

#include <cstdint>

class ChunkSaver;

// Writing stores the record as the chunk `tag`. Reading fills the record from the chunk
// and answers true; a chunk of another size is skipped with one logged line (naming
// `owner`), and a missing chunk is passed over silently: both answer false and leave the
// record's bytes as they were.
bool SerializeFixedChunk(ChunkSaver& file, const char* tag, uint8_t* record, int32_t size, const char* owner);
