// Byte helpers shared by the data container's sources.
#pragma once

#include "core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CInputFile;

namespace skidata
{
// The open file's whole content; false when it could not be read.
bool ReadWholeFile(CInputFile& file, std::string& bytes);

// A 32-bit length from 0 to the bytes left, then that many bytes; false when they are not there.
bool ReadText(CByteReader& reader, std::string& text);
void AppendText(std::string& out, const std::string& text);
} // namespace skidata
