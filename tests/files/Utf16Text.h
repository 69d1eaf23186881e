// UTF-16 little-endian text as tests write and read it: the bytes of a text, the byte-order
// mark, a whole file of CR LF lines after the mark, and the text of such bytes.
#pragma once

#include <string>
#include <vector>

inline std::string Utf16Bytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text)
    {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

inline const std::string kUtf16Mark = "\xFF\xFE";

inline std::string Utf16LinesFile(const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const std::u16string& line : lines)
        text += line + u"\r\n";
    return kUtf16Mark + Utf16Bytes(text);
}

// An odd last byte is left out.
inline std::u16string FromUtf16Bytes(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return text;
}
