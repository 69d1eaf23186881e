// Tokens of the ski game's text lists and their number conversions.
#include "ski/SkiListReader.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace
{
// Takes the byte unsigned: as a signed char, bytes from 128 up would be negative and split words
// holding them.
bool IsListSeparator(unsigned char byte)
{
    return byte <= 32;
}

// Where a number's digits start: after white space and one optional sign.
size_t SkipSpaceAndSign(std::string_view token, bool& negative)
{
    size_t at = 0;
    while (at < token.size() && (token[at] == ' ' || (token[at] >= '\t' && token[at] <= '\r')))
        ++at;
    negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
    {
        negative = token[at] == '-';
        ++at;
    }
    return at;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than any base in use, so a caller's single test against its base rejects letters and
    // punctuation alike.
    return 99;
}
} // namespace

// The token is a view into the reader's bytes, not a copy. False means that only separators were
// left; an empty field is a success with an empty token.
bool SkiListReader::ReadTokenView(std::string_view& token, char terminator)
{
    token = std::string_view();
    const size_t size = m_bytes.size();
    // Leading separators are skipped whatever the terminator is, so a terminator of 32 or below,
    // such as a line feed, cannot produce an empty field.
    while (m_at < size && IsListSeparator(static_cast<unsigned char>(m_bytes[m_at])))
        ++m_at;
    if (m_at >= size)
        return false;
    // An empty field. Reading "a;;b" with ';' gives "a", then an empty token, then "b".
    if (m_bytes[m_at] == terminator)
    {
        ++m_at;
        return true;
    }
    const size_t start = m_at;
    if (terminator == kBlank)
    {
        while (m_at < size && !IsListSeparator(static_cast<unsigned char>(m_bytes[m_at])))
            ++m_at;
    }
    else
    {
        // Blanks inside the field belong to it, trailing ones included: "big hill ;" gives "big
        // hill " with its last space.
        const size_t end = m_bytes.find(terminator, m_at);
        m_at = end == std::string_view::npos ? size : end;
    }
    token = m_bytes.substr(start, m_at - start);
    // The terminator is consumed; the end of the bytes ends the token with its last byte.
    if (m_at < size)
        ++m_at;
    return true;
}

bool SkiListReader::ReadToken(std::string& token, char terminator)
{
    std::string_view view;
    const bool found = ReadTokenView(view, terminator);
    token.assign(view.data(), view.size());
    return found;
}

// Looks ahead without moving the reading position, so it can be asked before each record.
bool SkiListReader::HasRecordLeft() const
{
    for (size_t at = m_at; at < m_bytes.size(); ++at)
    {
        if (!IsListSeparator(static_cast<unsigned char>(m_bytes[at])))
            return true;
    }
    return false;
}

int32_t SkiListReader::ToInt(std::string_view token)
{
    bool negative = false;
    size_t at = SkipSpaceAndSign(token, negative);
    int base = 10;
    // The prefix picks the base as in C: "0x1F" is 31, "010" is 8 and "08" is 0, since 8 is no
    // octal digit. "0x" without a hex digit after it reads as 0.
    if (at < token.size() && token[at] == '0')
    {
        if (at + 2 < token.size() && (token[at + 1] == 'x' || token[at + 1] == 'X') &&
            DigitValue(token[at + 2]) < 16)
        {
            base = 16;
            at += 2;
        }
        else
        {
            base = 8;
        }
    }
    // One above the largest int32, so that -2147483648 passes unchanged. Capping after each digit
    // also keeps the 64-bit value from overflowing on long digit strings; the positive case is cut
    // back at the end.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; at < token.size(); ++at)
    {
        const int digit = DigitValue(token[at]);
        if (digit >= base)
            break;
        value = value * base + digit;
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace
{
// Plain decimals ("12.5", "-0.001", "7") of at most 19 digits whose digits make an integer
// exact in a double, divided once by an exact power of ten: the double then is the
// correctly rounded value, as the general conversion gives it. False sends
// everything else (exponents, long digit strings, "inf" ...) to the general conversion.
bool ReadPlainDecimal(std::string_view digits, double& value)
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* at = digits.data();
    const char* const end = at + digits.size();
    uint64_t mantissa = 0;
    const char* const start = at;
    // As unsigned, characters below '0' wrap to large values, so one comparison covers both ends.
    // More than 19 digits may wrap the mantissa, but the count refuses them before it is used.
    while (at < end && static_cast<unsigned>(*at - '0') < 10)
        mantissa = mantissa * 10 + static_cast<uint64_t>(*at++ - '0');
    size_t count = static_cast<size_t>(at - start);
    size_t fraction = 0;
    if (at < end && *at == '.')
    {
        const char* const first = ++at;
        while (at < end && static_cast<unsigned>(*at - '0') < 10)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*at++ - '0');
        fraction = static_cast<size_t>(at - first);
        count += fraction;
    }
    // At most 19 digits cannot overflow 64 bits.
    if (count == 0 || count > 19 || (at < end && (*at == 'e' || *at == 'E')) || fraction > 22 ||
        mantissa > (uint64_t(1) << 53))
        return false;
    // "12.5" arrives as mantissa 125 with one fraction digit and gives 125 / 10. Other text after
    // the digits is ignored, so "7m" is 7.
    value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    return true;
}
} // namespace

float SkiListReader::ToFloat(std::string_view token)
{
    bool negative = false;
    size_t at = SkipSpaceAndSign(token, negative);
    // A sign twice ("--1") reads nothing, as a C conversion would.
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
        return 0.0f;
    double value = 0.0;
    if (!ReadPlainDecimal(token.substr(at), value))
    {
        // The sign was taken off before, because from_chars does not accept a leading '+'.
        const std::from_chars_result result = std::from_chars(token.data() + at, token.data() + token.size(),
                                                              value, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Out of range: what the C conversion gives (infinity, or zero when too small).
            std::string digits(token.substr(at));
            // strtod needs a terminated string, which a view into the list is not.
            value = std::strtod(digits.c_str(), nullptr);
        }
        else if (result.ec != std::errc())
        {
            value = 0.0;
        }
    }
    return static_cast<float>(negative ? -value : value);
}

std::string SkiListReader::Text(char terminator)
{
    std::string_view token;
    // Whether a token was found is not passed on: at the end of the list this answers an empty
    // string, and Int and Float answer 0. A caller that must know the difference asks
    // HasRecordLeft first.
    ReadTokenView(token, terminator);
    return std::string(token);
}

void SkiListReader::TextInto(std::string& text, char terminator)
{
    std::string_view token;
    ReadTokenView(token, terminator);
    text.assign(token.data(), token.size());
}

int32_t SkiListReader::Int()
{
    std::string_view token;
    ReadTokenView(token, kBlank);
    return ToInt(token);
}

float SkiListReader::Float()
{
    std::string_view token;
    ReadTokenView(token, kBlank);
    return ToFloat(token);
}

void AppendListFloat(std::string& out, float value)
{
    char buffer[32];
    // Writes the shortest digits that read back as the same float, whatever the locale. No
    // separator is added; the caller has to put one between values.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendListInt(std::string& out, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters.
    char buffer[16];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}
