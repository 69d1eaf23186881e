// Byte helpers shared by the data container's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CInputFile;

namespace skidata
{
// Little-endian numbers in byte buffers.
inline void PutLe16(uint8_t* at, int16_t value)
{
    const uint16_t bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

inline void PutLe32(uint8_t* at, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline void PutLeFloat(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutLe32(at, bits);
}

inline int16_t GetLe16(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

inline uint32_t GetLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline float GetLeFloat(const uint8_t* at)
{
    const uint32_t bits = GetLe32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The open file's whole content; false when it could not be read.
bool ReadWholeFile(CInputFile& file, std::string& bytes);

// Checked little-endian reads over bytes: a read that needs more than is left fails and
// consumes nothing.
class BinaryCursor
{
public:
    explicit BinaryCursor(const std::string& bytes) : m_bytes(bytes) {}
    bool Int32(int32_t& value);
    bool Bytes(void* out, size_t n);
    // A 32-bit length from 0 to the bytes left, then that many bytes.
    bool Text(std::string& text);
    size_t Left() const { return m_bytes.size() - m_at; }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

void AppendInt32(std::string& out, int32_t value);
void AppendText(std::string& out, const std::string& text);
} // namespace skidata
