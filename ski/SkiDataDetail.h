// Byte helpers shared by the data container's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CInputFile;

namespace skidata
{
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
