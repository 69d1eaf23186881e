// The bytes of whole chunks built in code, for tests that compare what a cutscene action
// wrote with what it should have: a tag, the little-endian size, the payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace cutscenechunkbytes
{
inline std::string Chunk(const char* tag, const std::string& payload)
{
    std::string out(tag, 4);
    const int32_t size = int32_t(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + payload;
}

template <typename T> std::string Value(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A fixed field of `size` bytes: the text, then zeros.
inline std::string Field(const char* text, size_t size)
{
    std::string out(size, '\0');
    std::memcpy(out.data(), text, std::min(std::strlen(text), size));
    return out;
}

// A string chunk's payload: the text and its terminating zero.
inline std::string Text(const char* text)
{
    return std::string(text, std::strlen(text) + 1);
}
} // namespace cutscenechunkbytes
