// The Windows-1250 tables: byte to UTF-16 read once from iconv, the reverse search, and
// the code page's lower-case letters.
#include "platform/CodePage.h"

#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iconv.h>

namespace platform
{

namespace
{

struct CodePageTables
{
    std::array<char16_t, 256> toUtf16{};
    // The units of bytes 0x80..0xFF with their bytes, sorted by unit.
    std::array<std::pair<char16_t, unsigned char>, 128> fromUtf16{};

    CodePageTables()
    {
        for (int byte = 0; byte < 256; ++byte)
            toUtf16[byte] = char16_t(byte);
        iconv_t converter = iconv_open("UTF-16LE", "WINDOWS-1250");
        if (converter == iconv_t(-1))
        {
            // Without the converter the upper half reads as Latin-1: texts stay readable
            // and round-trip, only accented letters show wrongly.
            PlatformLog("Code page: iconv has no WINDOWS-1250 converter; bytes above 127 read as Latin-1");
        }
        else
        {
            for (int byte = 0x80; byte < 256; ++byte)
            {
                char in = char(byte);
                unsigned char out[4] = {};
                char* inPointer = &in;
                char* outPointer = reinterpret_cast<char*>(out);
                size_t inLeft = 1;
                size_t outLeft = sizeof(out);
                iconv(converter, nullptr, nullptr, nullptr, nullptr);
                if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != size_t(-1) &&
                    sizeof(out) - outLeft == 2)
                {
                    toUtf16[byte] = char16_t(out[0] | (out[1] << 8));
                }
            }
            iconv_close(converter);
        }
        for (int byte = 0x80; byte < 256; ++byte)
            fromUtf16[byte - 0x80] = {toUtf16[byte], static_cast<unsigned char>(byte)};
        std::sort(fromUtf16.begin(), fromUtf16.end());
    }
};

const CodePageTables& Tables()
{
    static const CodePageTables tables;
    return tables;
}

// Upper-case letters of the code page above ASCII and their lower-case bytes; 0xC0..0xDE
// (but the multiplication sign 0xD7) pair with 0xE0..0xFE.
constexpr std::pair<unsigned char, unsigned char> kUpperHalfCasePairs[] = {
    {0x8A, 0x9A}, // S caron
    {0x8C, 0x9C}, // S acute
    {0x8D, 0x9D}, // T caron
    {0x8E, 0x9E}, // Z caron
    {0x8F, 0x9F}, // Z acute
    {0xA3, 0xB3}, // L stroke
    {0xA5, 0xB9}, // A ogonek
    {0xAA, 0xBA}, // S cedilla
    {0xAF, 0xBF}, // Z dot
    {0xBC, 0xBE}, // L caron
};

struct LowerCaseTable
{
    std::array<unsigned char, 256> lower{};

    constexpr LowerCaseTable()
    {
        for (int byte = 0; byte < 256; ++byte)
            lower[byte] = static_cast<unsigned char>(byte);
        for (int byte = 'A'; byte <= 'Z'; ++byte)
            lower[byte] = static_cast<unsigned char>(byte + 0x20);
        for (int byte = 0xC0; byte <= 0xDE; ++byte)
        {
            if (byte != 0xD7)
                lower[byte] = static_cast<unsigned char>(byte + 0x20);
        }
        for (const auto& [upper, lowerByte] : kUpperHalfCasePairs)
            lower[upper] = lowerByte;
    }
};

constexpr LowerCaseTable kLowerCase;

} // namespace

char16_t CodePageByteToUtf16(unsigned char byte)
{
    if (byte < 0x80)
        return char16_t(byte);
    return Tables().toUtf16[byte];
}

unsigned char Utf16ToCodePageByte(char16_t unit)
{
    if (unit < 0x80)
        return static_cast<unsigned char>(unit);
    const auto& table = Tables().fromUtf16;
    const auto found = std::lower_bound(table.begin(), table.end(), unit,
                                        [](const std::pair<char16_t, unsigned char>& entry, char16_t value)
                                        { return entry.first < value; });
    if (found != table.end() && found->first == unit)
        return found->second;
    return '?';
}

size_t CodePageToUtf16(const char* text, char16_t* buffer, size_t capacity)
{
    if (!text || !buffer || capacity == 0)
        return 0;
    size_t written = 0;
    for (; written + 1 < capacity && text[written] != 0; ++written)
        buffer[written] = CodePageByteToUtf16(static_cast<unsigned char>(text[written]));
    buffer[written] = 0;
    return written + 1;
}

size_t Utf16ToCodePage(const char16_t* text, char* buffer, size_t capacity)
{
    if (!text || !buffer || capacity == 0)
        return 0;
    size_t written = 0;
    for (const char16_t* at = text; written + 1 < capacity && *at != 0; ++at)
    {
        const char16_t unit = *at;
        // A pair of surrogates is one character outside the code page.
        if (unit >= 0xD800 && unit <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF)
            ++at;
        buffer[written++] = static_cast<char>(Utf16ToCodePageByte(unit));
    }
    buffer[written] = 0;
    return written + 1;
}

unsigned char CodePageToLower(unsigned char byte)
{
    return kLowerCase.lower[byte];
}

int CodePageCompareNoCase(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
    {
        const int left = CodePageToLower(static_cast<unsigned char>(a[i]));
        const int right = CodePageToLower(static_cast<unsigned char>(b[i]));
        if (left != right)
            return left - right;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool CodePageEqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CodePageCompareNoCase(a, b) == 0;
}

bool CodePageStartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && CodePageCompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

} // namespace platform
