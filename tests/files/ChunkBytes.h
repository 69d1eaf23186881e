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

} // namespace chunkbytes
