// The raw baseline of the serialize benchmarks: the top-level chunks a routine wrote, by tag
// and size, written and read again as plain whole chunks through the same in-memory chunk
// file, so the routine's own work is what the ratio shows.
#pragma once

#include "files/ChunkSaver.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace chunkbenchsupport
{
struct RawChunk
{
    char tag[5];
    int32_t size;
};

// The chunks side by side at the top level of the bytes.
inline std::vector<RawChunk> TopLevelChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<RawChunk> layout;
    for (size_t at = 0; at + 8 <= bytes.size();)
    {
        RawChunk chunk{};
        std::memcpy(chunk.tag, bytes.data() + at, 4);
        std::memcpy(&chunk.size, bytes.data() + at + 4, 4);
        if (chunk.size < 0)
            break;
        layout.push_back(chunk);
        at += 8 + size_t(chunk.size);
    }
    return layout;
}

// Writes the layout's chunks from `payload` (as large as the largest) into `buffer`, then
// reads them back into it.
inline void RawChunkRoundTrip(const std::vector<RawChunk>& layout, std::vector<uint8_t>& buffer,
                              uint8_t* payload)
{
    for (int32_t mode : {ChunkSaver::MODE_WRITE, ChunkSaver::MODE_READ})
    {
        gChunkSaver.OpenMemory(mode, buffer);
        for (const RawChunk& chunk : layout)
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, chunk.tag, chunk.size, payload);
        gChunkSaver.Close();
    }
}
} // namespace chunkbenchsupport
