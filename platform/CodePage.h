// The "system code page" of the engine's narrow texts: Windows-1250 on every machine,
// whatever the locale, so keys, names and saved texts mean the same everywhere. The byte
// table comes from iconv's WINDOWS-1250 converter; letter case follows that code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform
{

// The UTF-16 unit of one byte. The five bytes the code page leaves undefined (0x81,
// 0x83, 0x88, 0x90, 0x98) stand for the C1 control of the same value, so every byte
// converts and comes back unchanged.
char16_t CodePageByteToUtf16(unsigned char byte);
// The byte of one UTF-16 unit; '?' for a unit the code page cannot hold.
unsigned char Utf16ToCodePageByte(char16_t unit);

// Converts a NUL-terminated text into `buffer` of `capacity` units. The result is always
// terminated; a text that does not fit is cut. Returns the units written, the terminator
// included (0 for a null text, a null buffer or no room).
size_t CodePageToUtf16(const char* text, char16_t* buffer, size_t capacity);
// The reverse: at most `capacity` bytes, terminator included; a surrogate pair becomes
// one '?'. Returns the bytes written, the terminator included.
size_t Utf16ToCodePage(const char16_t* text, char* buffer, size_t capacity);

// The lower-case byte of a code-page byte (ASCII and the accented letters of the code
// page; other bytes are their own).
unsigned char CodePageToLower(unsigned char byte);
// Compares without regard to the code page's letter case: < 0, 0 or > 0 on the lower-
// case bytes, the shorter text first when one begins the other.
int CodePageCompareNoCase(std::string_view a, std::string_view b);
bool CodePageEqualsNoCase(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, ignoring case.
bool CodePageStartsWithNoCase(std::string_view text, std::string_view prefix);

} // namespace platform
