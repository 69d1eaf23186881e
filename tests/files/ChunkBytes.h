// Looking into saved chunk bytes by tag: where a chunk's tag first stands and the payload
// size written after it. A plain byte search, so a tag inside another chunk's payload is
// found as well; tests pick tags that cannot occur there.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace chunkbytes
{

// The offset of the first chunk with the tag at or after `from`; bytes.size() when none.
inline size_t FindTag(const std::vector<uint8_t>& bytes, const char* tag, size_t from = 0)
{
    for (size_t at = from; at + 8 <= bytes.size(); ++at)
    {
        if (std::memcmp(bytes.data() + at, tag, 4) == 0)
            return at;
    }
    return bytes.size();
}

// The payload size of the chunk at `at`.
inline int32_t SizeAt(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    return size;
}

// The payload size of the first chunk with the tag; -1 when there is none.
inline int32_t TaggedSize(const std::vector<uint8_t>& bytes, const char* tag)
{
    const size_t at = FindTag(bytes, tag);
    return at < bytes.size() ? SizeAt(bytes, at) : -1;
}

// The payload of the first chunk with the tag; empty when there is none or when its size
// runs past the bytes.
inline std::vector<uint8_t> Payload(const std::vector<uint8_t>& bytes, const char* tag)
{
    const size_t at = FindTag(bytes, tag);
    if (at >= bytes.size())
        return {};
    const int32_t size = SizeAt(bytes, at);
    if (size < 0 || bytes.size() - (at + 8) < size_t(size))
        return {};
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(at + 8),
                                bytes.begin() + std::ptrdiff_t(at + 8 + size_t(size)));
}

// Little-endian values at a byte offset of a payload.
inline int32_t LeInt(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

inline float LeFloat(const std::vector<uint8_t>& b, size_t at)
{
    const int32_t bits = LeInt(b, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A saved game time: its ticks as two little-endian words.
inline int64_t LeTicks(const std::vector<uint8_t>& b, size_t at)
{
    return int64_t(uint32_t(LeInt(b, at))) | int64_t(LeInt(b, at + 4)) << 32;
}

} // namespace chunkbytes
