// Conversions, arithmetic and the text form of CGameTime.
#include "core/GameTime.h"

#include "platform/Clock.h"

#include <cmath>
#include <cstdio>

// Constant-initialised, so conversions made during static construction elsewhere already
// see the platform's rate; the global timer stores what it reads when it is constructed.
double gCounterFrequency = static_cast<double>(platform::kPerformanceFrequency);
int64_t gCounterFrequencyTicks = platform::kPerformanceFrequency;

namespace
{

// 2^63 is exact as a long double; anything at or beyond it does not fit an int64.
constexpr long double kGameTimeTickLimit = 9223372036854775808.0L;

// The tests come before the cast because converting an out-of-range or NaN value to an integer is
// undefined. NaN needs its own test, as it compares false with both limits.
int64_t SaturateGameTicks(long double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= kGameTimeTickLimit)
        return INT64_MAX;
    if (value <= -kGameTimeTickLimit)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Goes through unsigned arithmetic, where overflow is defined to wrap; signed overflow is not.
// INT64_MAX plus 1 gives INT64_MIN.
int64_t WrapAddGameTicks(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrapSubGameTicks(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int GameTimeHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// At a rate of 1000 ticks per second, 1.5 seconds give 1500 ticks and -0.0625 seconds give -62,
// not -63.
int64_t CGameTime::TicksFromSeconds(double seconds)
{
    return SaturateGameTicks(static_cast<long double>(seconds * gCounterFrequency));
}

void CGameTime::SetAdd(const CGameTime& base, float seconds)
{
    m_ticks = WrapAddGameTicks(base.m_ticks, TicksFromSeconds(seconds));
}

CGameTime CGameTime::LaterBy(const CGameTime& base, double seconds)
{
    // Tested first because TicksFromSeconds turns NaN into 0, which would return base itself.
    if (std::isnan(seconds))
        return MAX_TIME;
    const int64_t ticks = TicksFromSeconds(seconds);
    // Subtracting from the limit keeps the test itself from overflowing. With base at INT64_MAX -
    // 10 and 25 ticks to add, base exceeds INT64_MAX - 25, so the result is MAX_TIME.
    if (ticks > 0 && base.m_ticks > INT64_MAX - ticks)
        return MAX_TIME;
    if (ticks < 0 && base.m_ticks < INT64_MIN - ticks)
        return FromTicks(INT64_MIN);
    return FromTicks(base.m_ticks + ticks);
}

void CGameTime::SetAddIfLess(const CGameTime& base, float seconds)
{
    const int64_t candidate = WrapAddGameTicks(base.m_ticks, TicksFromSeconds(seconds));
    if (m_ticks < candidate)
        m_ticks = candidate;
}

void CGameTime::Advance(float seconds)
{
    m_ticks = WrapAddGameTicks(m_ticks, TicksFromSeconds(seconds));
}

double CGameTime::TimeDifference(const CGameTime& other) const
{
    // Subtracts as integers before converting, so two large times one tick apart still differ by
    // exactly one tick; converted to double first, they could round to the same value.
    return static_cast<double>(WrapSubGameTicks(m_ticks, other.m_ticks)) / gCounterFrequency;
}

double CGameTime::Difference(const CGameTime& other) const
{
    return static_cast<double>(WrapSubGameTicks(other.m_ticks, m_ticks)) / gCounterFrequency;
}

double CGameTime::tonumber() const
{
    return static_cast<double>(m_ticks) / gCounterFrequency;
}

CGameTime CGameTime::operator+(const CGameTime& other) const
{
    return FromTicks(WrapAddGameTicks(m_ticks, other.m_ticks));
}

CGameTime CGameTime::operator-(const CGameTime& other) const
{
    return FromTicks(WrapSubGameTicks(m_ticks, other.m_ticks));
}

CGameTime CGameTime::operator+(float seconds) const
{
    return FromTicks(WrapAddGameTicks(m_ticks, TicksFromSeconds(seconds)));
}

CGameTime CGameTime::operator-(float seconds) const
{
    return FromTicks(WrapSubGameTicks(m_ticks, TicksFromSeconds(seconds)));
}

CGameTime CGameTime::operator*(float factor) const
{
    return FromTicks(SaturateGameTicks(static_cast<long double>(m_ticks) * factor));
}

CGameTime CGameTime::operator/(float divisor) const
{
    // A nonzero count divided by zero becomes infinite and saturates: 500 ticks / 0.0f gives
    // INT64_MAX.
    return FromTicks(SaturateGameTicks(static_cast<long double>(m_ticks) / divisor));
}

const char* CGameTime::_GetValue() const
{
    static char text[17];
    const uint64_t bits = static_cast<uint64_t>(m_ticks);
    // Each call writes two digits and a zero that the next pair overwrites; the last zero lands in
    // text[16]. 258 ticks (0x102) give "0201000000000000".
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
    return text;
}

// Collects the digits in a local value and stores it only after every check has passed, which is
// what keeps the old time on a refusal.
bool CGameTime::_SetValue(const char* text)
{
    if (!text)
        return false;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int digit = GameTimeHexDigit(text[i]);
        if (digit < 0)
            return false; // also stops at a NUL before the sixteenth character
        // Digit pair i is byte i, high nibble first.
        const int shift = 8 * (i / 2) + ((i % 2) ? 0 : 4);
        // For "0201" followed by zeros, the 2 at i = 1 is shifted by 0 and the 1 at i = 3 by 8,
        // giving 2 + 256 = 258 ticks.
        bits |= static_cast<uint64_t>(digit) << shift;
    }
    // Reading this far is within the string, since the loop has found sixteen nonzero characters
    // before it.
    if (text[16] != '\0')
        return false;
    m_ticks = static_cast<int64_t>(bits);
    return true;
}
