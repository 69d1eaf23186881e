// CGameTime: the engine's one time value, a signed count of performance-counter ticks,
// with the seconds conversions, arithmetic and text form that engine code and scripts use.
#pragma once

#include <cstdint>

// Ticks per second of the performance counter, as a double and as an integer. The global
// timer sets both when it is constructed; every tick <-> second conversion reads them.
extern double gCounterFrequency;
extern int64_t gCounterFrequencyTicks;

class CGameTime
{
public:
    static const CGameTime ZERO;
    static const CGameTime MAX_TIME;

    constexpr CGameTime() = default;
    // Seconds at full double precision (the script form of `new`).
    explicit CGameTime(double seconds) : m_ticks(TicksFromSeconds(seconds)) {}

    static constexpr CGameTime FromTicks(int64_t ticks)
    {
        CGameTime time;
        time.m_ticks = ticks;
        return time;
    }
    // seconds x frequency, truncated toward zero. Out-of-range results saturate at the
    // int64 limits and NaN gives 0, so no caller can reach undefined behaviour.
    static int64_t TicksFromSeconds(double seconds);

    constexpr int64_t GetTicks() const { return m_ticks; }
    constexpr void SetTicks(int64_t ticks) { m_ticks = ticks; }

    void Set(const CGameTime& other) { m_ticks = other.m_ticks; }
    void Set(float seconds) { m_ticks = TicksFromSeconds(seconds); }
    // self = base + seconds.
    void SetAdd(const CGameTime& base, float seconds);
    // base + seconds for a moment that may lie beyond the clock's range: a sum past the
    // latest time stays at MAX_TIME ("never") and one before the earliest at the earliest,
    // where SetAdd would wrap around to the other end. NaN seconds give MAX_TIME, as a
    // rate that is not a number gives no next spawn: a moment that cannot be computed is
    // never reached.
    static CGameTime LaterBy(const CGameTime& base, double seconds);
    // Like SetAdd, but only ever moves self forward.
    void SetAddIfLess(const CGameTime& base, float seconds);
    void Advance(float seconds);

    // (this - other) in seconds.
    double TimeDifference(const CGameTime& other) const;
    // (other - this) in seconds.
    double Difference(const CGameTime& other) const;
    // This value in seconds.
    double tonumber() const;

    // Sums and differences of tick counts wrap around like two's-complement integers.
    CGameTime operator+(const CGameTime& other) const;
    CGameTime operator-(const CGameTime& other) const;
    CGameTime operator+(float seconds) const;
    CGameTime operator-(float seconds) const;
    // Scaled in extended precision and truncated toward zero; results beyond the int64
    // range saturate, and 0 / 0 gives 0.
    CGameTime operator*(float factor) const;
    CGameTime operator/(float divisor) const;

    bool operator<(const CGameTime& other) const { return m_ticks < other.m_ticks; }
    bool operator<(float seconds) const { return m_ticks < TicksFromSeconds(seconds); }
    bool operator>(const CGameTime& other) const { return m_ticks > other.m_ticks; }
    bool operator<=(const CGameTime& other) const { return m_ticks <= other.m_ticks; }
    bool operator>=(const CGameTime& other) const { return m_ticks >= other.m_ticks; }
    bool operator==(const CGameTime& other) const = default;

    // The eight bytes of the count, lowest first, as "%02x" pairs. The text lives in one
    // static buffer that the next call overwrites.
    const char* _GetValue() const;
    // Reads the form written by _GetValue. Anything but exactly 16 hexadecimal digits is
    // refused: the value stays as it was and the call returns false.
    bool _SetValue(const char* text);

private:
    int64_t m_ticks = 0;
};

inline constexpr CGameTime CGameTime::ZERO = CGameTime::FromTicks(0);
inline constexpr CGameTime CGameTime::MAX_TIME = CGameTime::FromTicks(INT64_MAX);
