// The input handle and its formatted reader. Every text format of the engine is read
// through Scanf, so its tokenizing rules (whitespace runs, CR LF joined into one LF,
// literal bytes matched raw) decide how those formats may be written.
#include "files/InputFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "files/FileDrive.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"

namespace inputfile
{
// Default width of the integer conversions, and the most characters a number may have. A
// float conversion reads up to the most, so that any float printed with "%.8f" (the largest
// has 39 digits before the point) reads back whole.
constexpr int kNumberWidth = 40;
constexpr int kMaxNumberText = 63;

inline bool IsScanSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigitInBase(int c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0' < base;
    if (base == 16)
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

inline int DigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

CInputFile::RuntimeAccessQuery gRuntimeAccessQuery = nullptr;

// Files opened while the game plays, rather than while it loads, are worth knowing about.
bool IsRuntimeFileAccess()
{
    return gRuntimeAccessQuery != nullptr && gRuntimeAccessQuery();
}

bool FitsConversion(ScanfTarget::Kind kind, char conversion)
{
    using Kind = ScanfTarget::Kind;
    switch (conversion)
    {
    case 's':
    case 'c':
    case '[':
        return kind == Kind::Chars || kind == Kind::String;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return kind == Kind::Float || kind == Kind::Double;
    default:
        return kind == Kind::Int16 || kind == Kind::UInt16 || kind == Kind::Int32 || kind == Kind::UInt32;
    }
}

void StoreInteger(const ScanfTarget& target, uint32_t bits)
{
    switch (target.kind)
    {
    case ScanfTarget::Kind::Int16:
        *static_cast<int16_t*>(target.pointer) = static_cast<int16_t>(bits);
        break;
    case ScanfTarget::Kind::UInt16:
        *static_cast<uint16_t*>(target.pointer) = static_cast<uint16_t>(bits);
        break;
    case ScanfTarget::Kind::Int32:
        *static_cast<int32_t*>(target.pointer) = static_cast<int32_t>(bits);
        break;
    case ScanfTarget::Kind::UInt32:
        *static_cast<uint32_t*>(target.pointer) = bits;
        break;
    default:
        break;
    }
}

// Decimal text as the C library's atof reads it, in the "C" locale whatever the user's.
double ParseDecimal(const char* text, size_t length)
{
    const char* begin = text;
    const char* end = text + length;
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        const bool negative = *begin == '-';
        const char* exponent =
            static_cast<const char*>(std::memchr(begin, 'e', static_cast<size_t>(end - begin)));
        const bool tiny = exponent && exponent + 1 < end && exponent[1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        return negative ? -value : value;
    }
    if (error != std::errc())
        return 0.0;
    (void)stop;
    return value;
}
} // namespace inputfile

// Reads characters for Scanf: CR LF becomes one LF, and whatever was read can be given
// back exactly as it came (a joined pair as both bytes).
class CScanfReader
{
public:
    explicit CScanfReader(CInputFile& file) : m_file(file) {}

    int Get()
    {
        int c;
        if (!m_file.GetRaw(c))
            return -1;
        ++m_consumed;
        m_joined = false;
        if (c == '\r')
        {
            int next;
            if (m_file.GetRaw(next))
            {
                if (next == '\n')
                {
                    ++m_consumed;
                    m_joined = true;
                    return '\n';
                }
                m_file.PushRaw(next);
            }
        }
        return c;
    }

    // Gives back the character the last Get returned.
    void Unget(int c)
    {
        if (c < 0)
            return;
        if (m_joined)
        {
            m_file.PushRaw('\n');
            m_file.PushRaw('\r');
            m_consumed -= 2;
        }
        else
        {
            m_file.PushRaw(c);
            --m_consumed;
        }
    }

    void SkipSpace()
    {
        for (;;)
        {
            // Straight through the buffer while nothing given back waits: a blank is
            // consumed alike whether a CR LF is joined or not, and the character that ends
            // the run is left unread. Given-back characters and a new block go through Get.
            size_t available = 0;
            const char* run = BufferedRun(available);
            if (available > 0)
            {
                size_t n = 0;
                while (n < available && inputfile::IsScanSpace(static_cast<unsigned char>(run[n])))
                    ++n;
                SkipBuffered(n);
                if (n < available)
                    return;
            }
            const int c = Get();
            if (!inputfile::IsScanSpace(c))
            {
                Unget(c);
                return;
            }
        }
    }

    // The characters buffered ahead of the reader, to be read without a Get each; none
    // while given-back characters wait in front of them.
    const char* BufferedRun(size_t& available) const
    {
        if (m_file.m_pendingCount > 0)
        {
            available = 0;
            return nullptr;
        }
        available = m_file.Buffered();
        return m_file.m_buffer.get() + m_file.m_bufferAt;
    }
    // The next character when it can be read straight from the buffer, without taking it;
    // -1 otherwise, and for a CR, which Get may join with the LF after it.
    int PeekBuffered() const
    {
        if (m_file.m_pendingCount > 0 || m_file.Buffered() == 0)
            return -1;
        const int c = static_cast<unsigned char>(m_file.m_buffer[m_file.m_bufferAt]);
        return c == '\r' ? -1 : c;
    }
    // Takes n characters of the run BufferedRun gave, as n Gets would.
    void SkipBuffered(size_t n)
    {
        if (n == 0)
            return;
        m_file.m_bufferAt += static_cast<uint32_t>(n);
        m_consumed += static_cast<int32_t>(n);
        m_joined = false;
    }

    int32_t Consumed() const { return m_consumed; }

private:
    CInputFile& m_file;
    int32_t m_consumed = 0;
    bool m_joined = false;
};

namespace inputfile
{
// The first of `units` UTF-16 little-endian units that is a CR or an LF; `units` when none.
uint32_t FindWideLineBreak(const unsigned char* bytes, uint32_t units)
{
    uint32_t at = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        // Four units at a time: the lowest lane equal to CR or LF is the answer (lanes above
        // a matching lane may show false hits, never lanes below it).
        constexpr uint64_t kOnes = 0x0001000100010001ull;
        constexpr uint64_t kHighs = 0x8000800080008000ull;
        for (; at + 4 <= units; at += 4)
        {
            uint64_t group;
            std::memcpy(&group, bytes + 2 * at, sizeof(group));
            const uint64_t cr = group ^ (kOnes * 13);
            const uint64_t lf = group ^ (kOnes * 10);
            const uint64_t hits = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
            if (hits != 0)
                return at + uint32_t(std::countr_zero(hits) / 16);
        }
    }
    for (; at < units; ++at)
    {
        if (bytes[2 * at + 1] == 0 && (bytes[2 * at] == 13 || bytes[2 * at] == 10))
            break;
    }
    return at;
}

// Copies `units` UTF-16 little-endian units into `out`.
void CopyWideUnits(const unsigned char* bytes, uint32_t units, char16_t* out)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(out, bytes, size_t(units) * 2);
        return;
    }
    for (uint32_t i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Collects a text destination's characters, keeping what fits and counting the rest.
class CTextSink
{
public:
    CTextSink(const ScanfTarget* target, bool terminate) : m_target(target), m_terminate(terminate)
    {
        if (!m_target)
            return;
        if (m_target->kind == ScanfTarget::Kind::String)
            static_cast<std::string*>(m_target->pointer)->clear();
        else
            m_room = m_terminate ? (m_target->size > 0 ? m_target->size - 1 : 0) : m_target->size;
    }

    void Add(int c)
    {
        if (!m_target)
            return;
        if (m_target->kind == ScanfTarget::Kind::String)
            static_cast<std::string*>(m_target->pointer)->push_back(static_cast<char>(c));
        else if (m_length < m_room)
            static_cast<char*>(m_target->pointer)[m_length++] = static_cast<char>(c);
    }

    // n characters at once, as n Adds.
    void AddRun(const char* data, size_t n)
    {
        if (!m_target || n == 0)
            return;
        if (m_target->kind == ScanfTarget::Kind::String)
        {
            static_cast<std::string*>(m_target->pointer)->append(data, n);
            return;
        }
        const size_t kept = std::min(n, m_room - m_length);
        std::memcpy(static_cast<char*>(m_target->pointer) + m_length, data, kept);
        m_length += kept;
    }

    void Finish()
    {
        if (m_target && m_terminate && m_target->kind == ScanfTarget::Kind::Chars && m_target->size > 0)
            static_cast<char*>(m_target->pointer)[m_length] = '\0';
    }

private:
    const ScanfTarget* m_target;
    bool m_terminate;
    size_t m_room = 0;
    size_t m_length = 0;
};

// One conversion of a Scanf format: its flags, its width (0 for none) and its letter ('\0'
// when the format ends inside it).
struct ScanDirective
{
    bool suppress = false;
    int width = 0;
    char conversion = '\0';
};

// Reads the conversion after a '%' and steps past it; length modifiers are skipped.
ScanDirective ReadScanDirective(const char*& f)
{
    ScanDirective directive;
    for (;; ++f)
    {
        if (*f == '*')
            directive.suppress = true;
        else if (*f >= '0' && *f <= '9')
            directive.width = directive.width < 100000 ? directive.width * 10 + (*f - '0') : directive.width;
        else if (*f == 'h' || *f == 'l' || *f == 'L')
            continue;
        else
            break;
    }
    directive.conversion = *f;
    if (directive.conversion != '\0')
        ++f;
    return directive;
}

// The conversion letters Scanf knows.
bool IsConversion(char conversion)
{
    switch (conversion)
    {
    case 's':
    case 'c':
    case '[':
    case 'd':
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'n':
        return true;
    default:
        return false;
    }
}

// The destination of a conversion that stores, the next of `targets`; null after a logged
// error when there is none or it does not fit the conversion.
const ScanfTarget* TakeTarget(const ScanfTarget* targets, size_t count, size_t& nextTarget, char conversion,
                              const char* format)
{
    if (nextTarget >= count)
    {
        FileSystemLog("CInputFile::Scanf: no destination for conversion %%%c in \"%s\".\n", conversion,
                      format);
        return nullptr;
    }
    const ScanfTarget* target = &targets[nextTarget++];
    if (!target->pointer || !FitsConversion(target->kind, conversion))
    {
        FileSystemLog("CInputFile::Scanf: the destination of conversion %%%c in \"%s\" does not fit it.\n",
                      conversion, format);
        return nullptr;
    }
    return target;
}

// %s: a word up to the next space. Returns whether a character was read.
bool ScanWord(CScanfReader& in, const ScanfTarget* target, int width)
{
    in.SkipSpace();
    CTextSink sink(target, true);
    // The word straight from the buffer as far as it holds it; only a word running on into
    // the next block is read on a character at a time.
    size_t available = 0;
    const char* run = in.BufferedRun(available);
    const size_t wanted = width > 0 ? std::min(available, static_cast<size_t>(width)) : available;
    size_t n = 0;
    while (n < wanted && !IsScanSpace(static_cast<unsigned char>(run[n])))
        ++n;
    sink.AddRun(run, n);
    in.SkipBuffered(n);
    int length = static_cast<int>(n);
    const bool ended = n < wanted;
    while (!ended && (width == 0 || length < width))
    {
        const int c = in.Get();
        if (c < 0)
            break;
        if (IsScanSpace(c))
        {
            in.Unget(c);
            break;
        }
        // A word longer than its destination is cut to fit and read to its end.
        sink.Add(c);
        ++length;
    }
    sink.Finish();
    return length > 0;
}

// %c: the width's characters (one without a width), spaces included, unterminated. Returns
// whether a character was read.
bool ScanCharacters(CScanfReader& in, const ScanfTarget* target, int width)
{
    const int wanted = width > 0 ? width : 1;
    CTextSink sink(target, false);
    int length = 0;
    while (length < wanted)
    {
        const int c = in.Get();
        if (c < 0)
            break;
        sink.Add(c);
        ++length;
    }
    return length > 0;
}

// %[: reads the set from the format (stepping past its ']'), then the run of characters in
// it. Returns whether the set was closed and a character was read.
bool ScanSet(CScanfReader& in, const ScanfTarget* target, int width, const char*& f)
{
    bool set[256] = {};
    bool negate = false;
    if (*f == '^')
    {
        negate = true;
        ++f;
    }
    const char* first = f;
    while (*f && (*f != ']' || f == first))
    {
        const unsigned char low = static_cast<unsigned char>(*f);
        if (f[1] == '-' && f[2] && f[2] != ']')
        {
            const unsigned char high = static_cast<unsigned char>(f[2]);
            for (int c = low; c <= high; ++c)
                set[c] = true;
            f += 3;
        }
        else
        {
            set[low] = true;
            ++f;
        }
    }
    if (*f != ']')
        return false;
    ++f;
    CTextSink sink(target, true);
    int length = 0;
    while (width == 0 || length < width)
    {
        const int c = in.Get();
        if (c < 0)
            break;
        if (set[c] == negate)
        {
            in.Unget(c);
            break;
        }
        sink.Add(c);
        ++length;
    }
    sink.Finish();
    return length > 0;
}

// %f, %e, %g: a decimal number, stored as the destination's precision. Returns whether a
// number was read.
// The text of a decimal number as far as it goes: digits, one sign at the start or after
// the exponent letter, one point before the exponent, one exponent after a first character.
class CDecimalText
{
public:
    explicit CDecimalText(int limit) : m_limit(limit) {}

    bool Full() const { return m_length >= m_limit; }
    // Keeps c and answers true when it continues the number.
    bool Take(int c)
    {
        bool take = false;
        if (c >= '0' && c <= '9')
            take = true;
        else if (c == '+' || c == '-')
            take = m_length == 0 || (m_exponent && m_text[m_length - 1] == 'e');
        else if (c == '.')
            take = !m_point && !m_exponent;
        else if (c == 'e' || c == 'E')
            take = !m_exponent && m_length > 0;
        if (!take)
            return false;
        if (c == '.')
            m_point = true;
        if (c == 'e' || c == 'E')
            m_exponent = true;
        m_text[m_length++] = (c == 'E') ? 'e' : static_cast<char>(c);
        return true;
    }
    const char* Text() const { return m_text; }
    int Length() const { return m_length; }

private:
    int m_limit;
    char m_text[kMaxNumberText + 1];
    int m_length = 0;
    bool m_point = false;
    bool m_exponent = false;
};

// A plain decimal (a sign, digits and a point; no exponent, at most kExactDigits digits and
// at most `limit` characters) read straight from a buffered run that also holds the
// character after it. Its digits as one whole number are a double without rounding, and so
// is the power of ten below the point, so the one division rounds as any exact reader
// would; zeros that end the fraction are left out, so "-1.00000000" needs no division at
// all. Answers the characters it took; 0 for any other text, left to the general reading.
constexpr int kExactDigits = 15;
size_t ReadPlainDecimal(const char* run, size_t available, size_t limit, double& value)
{
    static constexpr double kPowers[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t at = 0;
    const bool negative = available > 0 && run[0] == '-';
    if (available > 0 && (run[0] == '-' || run[0] == '+'))
        ++at;
    uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    // Fraction zeros read but not yet in `mantissa`: only a later nonzero digit puts them there.
    int zeros = 0;
    bool point = false;
    for (; at < available; ++at)
    {
        const char c = run[at];
        if (c >= '0' && c <= '9')
        {
            if (++digits > kExactDigits)
                return 0;
            if (point && c == '0')
            {
                ++zeros;
                continue;
            }
            for (; zeros > 0; --zeros, ++fraction)
                mantissa *= 10;
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            fraction += point ? 1 : 0;
        }
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // The number must end inside the run and within the width, and not go on to an exponent.
    if (digits == 0 || at == available || at > limit || run[at] == 'e' || run[at] == 'E')
        return 0;
    const double whole = static_cast<double>(mantissa);
    const double magnitude = fraction == 0 ? whole : whole / kPowers[fraction];
    value = negative ? -magnitude : magnitude;
    return at;
}

void StoreDecimal(const ScanfTarget& target, double value)
{
    if (target.kind == ScanfTarget::Kind::Double)
        *static_cast<double*>(target.pointer) = value;
    else
        *static_cast<float*>(target.pointer) = static_cast<float>(value);
}

bool ScanDecimal(CScanfReader& in, const ScanfTarget* target, int width)
{
    in.SkipSpace();
    const int limit = width > 0 && width < kMaxNumberText ? width : kMaxNumberText;
    size_t available = 0;
    const char* run = in.BufferedRun(available);
    double plain = 0.0;
    if (const size_t taken = ReadPlainDecimal(run, available, static_cast<size_t>(limit), plain))
    {
        in.SkipBuffered(taken);
        if (target)
            StoreDecimal(*target, plain);
        return true;
    }
    CDecimalText number(limit);
    // The number straight from the buffer as far as it holds it; the character that ends
    // it stays unread. A CR never continues a number, so its joining with an LF is left
    // to the reads after it.
    size_t taken = 0;
    while (taken < available && !number.Full() && number.Take(static_cast<unsigned char>(run[taken])))
        ++taken;
    in.SkipBuffered(taken);
    // A number running on into the next block (or after given-back characters) is read on
    // a character at a time.
    if (taken == available)
    {
        while (!number.Full())
        {
            const int c = in.Get();
            if (!number.Take(c))
            {
                in.Unget(c);
                break;
            }
        }
    }
    const char* text = number.Text();
    const int length = number.Length();
    if (length == 0 || (length == 1 && (text[0] == '+' || text[0] == '-')))
        return false;
    if (target)
        StoreDecimal(*target, ParseDecimal(text, static_cast<size_t>(length)));
    return true;
}

// %d, %i, %u, %x, %X, %o: an integer in the conversion's base, stored as 32 bits. Returns
// whether a digit was read.
bool ScanInteger(CScanfReader& in, const ScanfTarget* target, int width, char conversion)
{
    in.SkipSpace();
    int base = conversion == 'x' || conversion == 'X' ? 16
               : conversion == 'o'                    ? 8
               : conversion == 'i'                    ? 0
                                                      : 10;
    const int limit = width > 0 ? width : kNumberWidth;
    int length = 0;
    bool negative = false;
    bool digits = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    while (length < limit)
    {
        // As for decimals: a buffered character is looked at first and taken only when it
        // belongs to the number.
        int c = in.PeekBuffered();
        const bool peeked = c >= 0;
        if (!peeked)
            c = in.Get();
        const bool sign = (c == '+' || c == '-') && length == 0;
        const bool leadingZero = !digits && c == '0' && (base == 0 || base == 16);
        if (!sign && !leadingZero)
        {
            if (base == 0)
                base = 10;
            if (!IsDigitInBase(c, base))
            {
                if (!peeked)
                    in.Unget(c);
                break;
            }
        }
        if (peeked)
            in.SkipBuffered(1);
        if (sign)
        {
            negative = c == '-';
            ++length;
            continue;
        }
        if (leadingZero)
        {
            // A leading zero may open a "0x" prefix, or choose octal for %i.
            digits = true;
            ++length;
            if (length < limit)
            {
                const int x = in.Get();
                if (x == 'x' || x == 'X')
                {
                    base = 16;
                    ++length;
                    continue;
                }
                in.Unget(x);
            }
            if (base == 0)
                base = 8;
            continue;
        }
        digits = true;
        ++length;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(c));
        if (magnitude > 0xFFFFFFFFull + 1)
        {
            overflow = true;
            magnitude = 0xFFFFFFFFull + 1;
        }
    }
    if (!digits)
        return false;
    if (target)
    {
        uint32_t bits;
        if (conversion == 'd' || conversion == 'i')
        {
            // Out-of-range values stop at the 32-bit limits.
            int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
            if (value > INT32_MAX)
                value = INT32_MAX;
            if (value < INT32_MIN)
                value = INT32_MIN;
            bits = static_cast<uint32_t>(static_cast<int32_t>(value));
        }
        else
        {
            uint64_t value = (overflow || magnitude > 0xFFFFFFFFull) ? 0xFFFFFFFFull : magnitude;
            bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(value)
                                                  : static_cast<uint32_t>(value));
        }
        StoreInteger(*target, bits);
    }
    return true;
}
} // namespace inputfile

void CInputFile::SetRuntimeAccessQuery(RuntimeAccessQuery query)
{
    inputfile::gRuntimeAccessQuery = query;
}

CInputFile::RuntimeAccessQuery CInputFile::GetRuntimeAccessQuery()
{
    return inputfile::gRuntimeAccessQuery;
}

CInputFile::CInputFile() : m_stream(&CNullStream::Instance()) {}

CInputFile::CInputFile(const char* name, bool binary, const char* extension, const char* location)
    : m_stream(&CNullStream::Instance())
{
    if (name)
        Open(name, binary, extension, location);
}

CInputFile::~CInputFile()
{
    Close();
}

bool CInputFile::Open(const char* name, bool binary, const char* extension, const char* location)
{
    Close();
    if (!name)
        return false;
    const CIString path = gFileSystem.ResolvePath(name, extension, location);
    if (inputfile::IsRuntimeFileAccess())
        FileSystemLogColour(2, "Runtime file access: %s", path.c_str());
    CFileStream* stream = gFileSystem.OpenRead(path, binary);
    if (!stream)
        return false;
    m_stream = stream;
    return true;
}

void CInputFile::Close()
{
    if (m_stream != &CNullStream::Instance())
        delete m_stream;
    m_stream = &CNullStream::Instance();
    DropPending();
    DropBuffer();
}

bool CInputFile::IsOpen() const
{
    return m_stream != &CNullStream::Instance();
}

bool CInputFile::IsEof()
{
    return m_pendingCount == 0 && Buffered() == 0 && m_stream->IsEof();
}

int32_t CInputFile::GetSize() const
{
    return static_cast<int32_t>(m_stream->size);
}

int32_t CInputFile::Tell()
{
    // Within the buffer the position is known without asking the stream (for a local file
    // that would be a system call).
    const long position =
        m_bufferOrigin >= 0 ? m_bufferOrigin + static_cast<long>(m_bufferEnd) : m_stream->Tell();
    if (position < 0)
        return -1;
    return static_cast<int32_t>(position - static_cast<long>(Buffered()) - m_pendingCount);
}

bool CInputFile::Seek(int32_t offset, int origin)
{
    int64_t target;
    switch (origin)
    {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<int64_t>(Tell()) + offset;
        break;
    case 2:
        target = static_cast<int64_t>(m_stream->size) + offset;
        break;
    default:
        return false;
    }
    if (target < 0 || target > static_cast<int64_t>(m_stream->size))
        return false;
    DropPending();
    // A target inside the buffer moves only the reader: readers that look a line ahead
    // and step back stay on the buffered block.
    if (m_bufferOrigin >= 0 && target >= m_bufferOrigin &&
        target <= m_bufferOrigin + static_cast<int64_t>(m_bufferEnd))
    {
        m_bufferAt = static_cast<uint32_t>(target - m_bufferOrigin);
        return true;
    }
    DropBuffer();
    return m_stream->Seek(static_cast<long>(target));
}

bool CInputFile::Read(void* buffer, uint32_t n)
{
    if (n == 0)
        return m_stream->Read(buffer, 0);
    if (!buffer)
        return false;
    char* out = static_cast<char*>(buffer);
    uint32_t given = 0;
    while (m_pendingCount > 0 && given < n)
        out[given++] = m_pending[--m_pendingCount];
    const uint32_t fromBuffer = std::min(Buffered(), n - given);
    if (fromBuffer > 0)
    {
        std::memcpy(out + given, m_buffer.get() + m_bufferAt, fromBuffer);
        m_bufferAt += fromBuffer;
        given += fromBuffer;
    }
    if (given == n)
        return true;
    // The stream moves on past the buffer.
    DropBuffer();
    return m_stream->Read(out + given, n - given);
}

void CInputFile::Unget(int character)
{
    if (character >= 0)
        PushRaw(character);
}

bool CInputFile::ReadLine(char* buffer, int32_t n)
{
    if (!buffer || n < 1)
        return false;
    int32_t stored = 0;
    while (stored < n - 1)
    {
        int c;
        if (!GetRaw(c) || c == '\n')
            break;
        if (c == '\r')
        {
            int next;
            if (GetRaw(next))
            {
                if (next == '\n')
                    break;
                PushRaw(next);
            }
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    return true;
}

bool CInputFile::ReadWideLine(char16_t* buffer, int32_t n)
{
    if (!buffer || n < 2)
        return false;
    const int32_t room = n / 2 - 1;
    int32_t stored = 0;
    for (;;)
    {
        // Runs of whole units straight from the block buffer; the slow path below takes the
        // units that straddle two blocks or follow pushed-back characters.
        while (m_pendingCount == 0 && Buffered() >= 2)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_buffer.get()) + m_bufferAt;
            const uint32_t units = Buffered() / 2;
            const uint32_t run = inputfile::FindWideLineBreak(bytes, units);
            const uint32_t kept = std::min(run, uint32_t(room - stored));
            inputfile::CopyWideUnits(bytes, kept, buffer + stored);
            stored += int32_t(kept);
            if (run == units)
            {
                m_bufferAt += 2 * units;
                break;
            }
            m_bufferAt += 2 * (run + 1);
            if (bytes[2 * run] == 13)
            {
                buffer[stored] = 0;
                return true;
            }
        }
        int low;
        int high;
        if (!GetRaw(low) || !GetRaw(high))
        {
            // The partial line is no line, but the buffer still holds a valid text.
            buffer[stored] = 0;
            return false;
        }
        const char16_t unit = static_cast<char16_t>(low | (high << 8));
        if (unit == 13)
        {
            buffer[stored] = 0;
            return true;
        }
        if (unit != 10 && stored < room)
            buffer[stored++] = unit;
    }
}

FILE* CInputFile::GetFile()
{
    ReturnBuffered();
    return m_stream->GetFile();
}

bool CInputFile::Refill(int& c)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(kBufferSize);
    m_bufferOrigin = m_stream->Tell();
    m_bufferAt = 0;
    m_bufferEnd = m_stream->ReadSome(m_buffer.get(), kBufferSize);
    if (m_bufferEnd == 0)
        return false;
    c = static_cast<unsigned char>(m_buffer[m_bufferAt++]);
    return true;
}

void CInputFile::ReturnBuffered()
{
    if (Buffered() > 0)
    {
        const long position = m_stream->Tell();
        if (position >= 0)
            m_stream->Seek(position - static_cast<long>(Buffered()));
    }
    DropBuffer();
}

int32_t CInputFile::ScanfList(const char* format, const ScanfTarget* targets, size_t count)
{
    using namespace inputfile;
    if (!format)
        return 0;
    CScanfReader in(*this);
    // The formats read most by far, one word or one number ("%s", "%d", "%f") into a
    // destination that fits it, go straight to their reader: the same steps the walk below
    // would take, without walking the format and looking up the destination.
    if (format[0] == '%' && format[1] != '\0' && format[2] == '\0' && count > 0 && targets[0].pointer &&
        FitsConversion(targets[0].kind, format[1]))
    {
        switch (format[1])
        {
        case 's':
            return ScanWord(in, targets, 0) ? 1 : 0;
        case 'd':
            return ScanInteger(in, targets, 0, 'd') ? 1 : 0;
        case 'f':
            return ScanDecimal(in, targets, 0) ? 1 : 0;
        default:
            break;
        }
    }
    return ScanFormat(in, format, targets, count);
}

int32_t CInputFile::ScanFormat(CScanfReader& in, const char* format, const ScanfTarget* targets, size_t count)
{
    using namespace inputfile;
    int32_t stored = 0;
    size_t nextTarget = 0;
    const char* f = format;
    while (*f)
    {
        const unsigned char fc = static_cast<unsigned char>(*f);
        if (IsScanSpace(fc))
        {
            in.SkipSpace();
            ++f;
            continue;
        }
        if (fc != '%')
        {
            // Matched raw; a byte that does not match is consumed all the same.
            int c;
            if (!GetRaw(c) || c != fc)
                return stored;
            ++f;
            continue;
        }

        ++f;
        const ScanDirective directive = ReadScanDirective(f);
        const char conversion = directive.conversion;
        if (conversion == '\0')
            return stored;

        if (conversion == '%')
        {
            int c;
            if (!GetRaw(c) || c != '%')
                return stored;
            continue;
        }
        if (!IsConversion(conversion))
        {
            FileSystemLog("CInputFile::Scanf: unknown conversion %%%c in \"%s\".\n", conversion, format);
            return stored;
        }

        const ScanfTarget* target = nullptr;
        if (!directive.suppress)
        {
            target = TakeTarget(targets, count, nextTarget, conversion, format);
            if (!target)
                return stored;
        }

        bool matched = true;
        switch (conversion)
        {
        case 'n':
            if (target)
                StoreInteger(*target, static_cast<uint32_t>(in.Consumed()));
            continue;
        case 's':
            matched = ScanWord(in, target, directive.width);
            break;
        case 'c':
            matched = ScanCharacters(in, target, directive.width);
            break;
        case '[':
            matched = ScanSet(in, target, directive.width, f);
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            matched = ScanDecimal(in, target, directive.width);
            break;
        default:
            matched = ScanInteger(in, target, directive.width, conversion);
            break;
        }
        if (!matched)
            return stored;
        if (target)
            ++stored;
    }
    return stored;
}
