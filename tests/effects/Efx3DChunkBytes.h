// Chunk files built and taken apart byte by byte for the visualisation tests: a chunk is
// a four-character tag, a 32-bit little-endian size and its payload.
#pragma once

#include "effects/Efx3DElement.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace efx3dchunkbytes
{
using Bytes = std::vector<std::vector<uint8_t>>;

inline std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out(tag, tag + 4);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int32_t shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A chunk holding the chunks given, in order.
inline std::vector<uint8_t> Nest(const char* tag, const Bytes& children)
{
    std::vector<uint8_t> payload;
    for (const std::vector<uint8_t>& child : children)
        payload.insert(payload.end(), child.begin(), child.end());
    return Chunk(tag, payload);
}

inline std::vector<uint8_t> Int(int32_t value)
{
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

inline std::vector<uint8_t> Float(float value)
{
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

struct ParsedChunk
{
    std::string tag;
    size_t payloadStart;
    size_t payloadSize;
};

// The chunks that follow each other exactly over bytes[from, from + size); empty when the
// bytes are no such sequence (a raw payload).
inline std::vector<ParsedChunk> ParseChunks(const std::vector<uint8_t>& bytes, size_t from, size_t size)
{
    std::vector<ParsedChunk> chunks;
    size_t at = from;
    const size_t end = from + size;
    while (at < end)
    {
        if (end - at < 8)
            return {};
        uint32_t length = 0;
        for (int32_t i = 0; i < 4; ++i)
            length |= uint32_t(bytes[at + 4 + size_t(i)]) << (8 * i);
        if (length > end - at - 8)
            return {};
        for (size_t i = 0; i < 4; ++i)
            if (bytes[at + i] < 0x20 || bytes[at + i] > 0x7e)
                return {};
        chunks.push_back({std::string(reinterpret_cast<const char*>(&bytes[at]), 4), at + 8, length});
        at += 8 + length;
    }
    return chunks;
}

// The tags of the chunks directly inside the payload of the first chunk of the file.
inline std::vector<std::string> InnerTags(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> tags;
    const std::vector<ParsedChunk> top = ParseChunks(bytes, 0, bytes.size());
    if (top.empty())
        return tags;
    for (const ParsedChunk& chunk : ParseChunks(bytes, top[0].payloadStart, top[0].payloadSize))
        tags.push_back(chunk.tag);
    return tags;
}

// How many chunks of the tag the tree holds, at any depth.
inline int32_t CountTagIn(const std::vector<uint8_t>& bytes, size_t from, size_t size, const std::string& tag)
{
    int32_t count = 0;
    for (const ParsedChunk& chunk : ParseChunks(bytes, from, size))
    {
        if (chunk.tag == tag)
            ++count;
        count += CountTagIn(bytes, chunk.payloadStart, chunk.payloadSize, tag);
    }
    return count;
}

inline int32_t CountTag(const std::vector<uint8_t>& bytes, const std::string& tag)
{
    return CountTagIn(bytes, 0, bytes.size(), tag);
}

// The file without the chunks of the tag directly inside its first chunk.
inline std::vector<uint8_t> WithoutInnerChunk(const std::vector<uint8_t>& bytes, const std::string& tag)
{
    const std::vector<ParsedChunk> top = ParseChunks(bytes, 0, bytes.size());
    if (top.empty())
        return bytes;
    std::vector<uint8_t> payload;
    for (const ParsedChunk& chunk : ParseChunks(bytes, top[0].payloadStart, top[0].payloadSize))
        if (chunk.tag != tag)
            payload.insert(payload.end(), bytes.begin() + std::ptrdiff_t(chunk.payloadStart - 8),
                           bytes.begin() + std::ptrdiff_t(chunk.payloadStart + chunk.payloadSize));
    return Chunk(top[0].tag.c_str(), payload);
}
// An element's chunks inside an "efxv" chunk, written to memory.
inline std::vector<uint8_t> WriteEfx3DElement(CEfx3DElement& element)
{
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    EXPECT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    file.BeginChunk("efxv");
    element.SerializeElement(file);
    file.EndChunk("efxv");
    EXPECT_TRUE(file.Close());
    return bytes;
}

// An element read from the "efxv" chunk of the bytes.
inline void ReadEfx3DElement(CEfx3DElement& element, std::vector<uint8_t>& bytes)
{
    ChunkSaver file;
    ASSERT_TRUE(file.OpenMemory(ChunkSaver::MODE_READ, bytes));
    file.BeginChunk("efxv");
    element.SerializeElement(file);
    file.EndChunk("efxv");
    file.Close();
}
} // namespace efx3dchunkbytes
