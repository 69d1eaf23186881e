// Saved chunks of one object or record in memory: an object's Serialize through gChunkSaver
// both ways (as a savegame does, ids above 1000 read as none), a chunk file holding one
// hand-made chunk, and the payload of a chunk found by its tag (tests/files/ChunkBytes.h).
#pragma once

#include "files/ChunkSaver.h"
#include "tests/files/ChunkBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace objectchunkfile
{
// Anything with Serialize(phase): 0 writes, 1 reads.
template <typename T> std::vector<uint8_t> Save(T& object)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    object.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

template <typename T> void Load(T& object, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    gChunkSaver.SetIdLimit(1000);
    object.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}

// A chunk file of the chunks given, side by side at the top level.
struct Chunk
{
    const char* tag;
    std::vector<uint8_t> payload;
};
inline std::vector<uint8_t> ChunkFile(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    for (const Chunk& chunk : chunks)
    {
        std::vector<uint8_t> payload = chunk.payload;
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, chunk.tag, int32_t(payload.size()), payload.data());
    }
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// The payload of the first chunk with the tag; empty when there is none.
using chunkbytes::Payload;
} // namespace objectchunkfile
