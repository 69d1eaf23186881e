// CGameTime: seconds conversions at any counter rate, saturation, tick arithmetic and
// the text form that scripts persist.
#include "core/GameTime.h"

#include "FakeCounter.h"

#include <gtest/gtest.h>

#include <limits>

// Pins the arithmetic of CGameTime, a signed 64-bit count of ticks whose length in seconds follows
// from the global counter rate. Seconds are converted at the rate in force at the call, so a
// stored count means another duration once the rate changes. The tests assume 1e9 ticks per second
// unless a FakeCounterScope sets another rate. Overflow has two rules: conversions, scaling and
// LaterBy stop at the ends of the range, while plain sums and differences of ticks wrap.
TEST(GameTimeTest, ConstantsAreZeroAndTheLargestCount)
{
    EXPECT_EQ(CGameTime::ZERO.GetTicks(), 0);
    EXPECT_EQ(CGameTime::MAX_TIME.GetTicks(), INT64_MAX);
    EXPECT_EQ(CGameTime().GetTicks(), 0);
}

TEST(GameTimeTest, SecondsBecomeTicksTruncatedAtTheCounterRate)
{
    CGameTime time;
    time.Set(0.5f);
    EXPECT_EQ(time.GetTicks(), 500000000);
    EXPECT_DOUBLE_EQ(time.tonumber(), 0.5);

    {
        // At this rate half a second is 1789772.5 ticks, so the fraction is cut to 1789772, and to
        // -1789772 for the negative half; rounding down would give -1789773.
        FakeCounterScope counter(3579545);
        time.Set(0.5f);
        EXPECT_EQ(time.GetTicks(), 1789772);
        time.Set(-0.5f);
        EXPECT_EQ(time.GetTicks(), -1789772) << "truncation goes toward zero";
        EXPECT_EQ(CGameTime(2.0).GetTicks(), 7159090);
    }
    EXPECT_EQ(gCounterFrequencyTicks, 1000000000) << "the scope restores the platform counter";
}

TEST(GameTimeTest, DoubleSecondsKeepPrecisionThatFloatSecondsLose)
{
    CGameTime fromFloat;
    fromFloat.Set(0.1f);
    EXPECT_EQ(CGameTime(0.1).GetTicks(), 100000000);
    // The nearest float to 0.1 is about 0.1000000015, which at 1e9 ticks per second gives
    // 100000001.49 and truncates to 100000001.
    EXPECT_EQ(fromFloat.GetTicks(), 100000001);
}

TEST(GameTimeTest, ConversionsSaturateInsteadOfOverflowing)
{
    struct Case
    {
        double seconds;
        int64_t ticks;
    };
    // The limit is 2^63, about 9.223e18 ticks: 9.3e9 seconds would need 9.3e18 and saturates,
    // while 9.2e9 needs 9.2e18 and still fits. NaN belongs to neither end and becomes 0.
    const Case cases[] = {
        {1e300, INT64_MAX},
        {-1e300, INT64_MIN},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {-std::numeric_limits<double>::infinity(), INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {9.3e9, INT64_MAX}, // just beyond 2^63 ns
        {9.2e9, 9200000000000000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CGameTime::TicksFromSeconds(c.seconds), c.ticks) << c.seconds;
        EXPECT_EQ(CGameTime(c.seconds).GetTicks(), c.ticks) << c.seconds;
    }
    CGameTime time;
    time.Set(3e38f);
    EXPECT_EQ(time.GetTicks(), INT64_MAX);
    EXPECT_TRUE(CGameTime::ZERO < 3e38f);
}

TEST(GameTimeTest, SumsAndDifferencesWrapLikeIntegers)
{
    const CGameTime one = CGameTime::FromTicks(1);
    EXPECT_EQ((CGameTime::MAX_TIME + one).GetTicks(), INT64_MIN);
    EXPECT_EQ((CGameTime::FromTicks(INT64_MIN) - one).GetTicks(), INT64_MAX);
    EXPECT_EQ((CGameTime::FromTicks(700) - CGameTime::FromTicks(900)).GetTicks(), -200);

    const CGameTime base = CGameTime::FromTicks(1000);
    // The float counts as seconds and not as ticks: 1000 + 500000000 gives 500001000.
    EXPECT_EQ((base + 0.5f).GetTicks(), 500001000);
    EXPECT_EQ((base - 0.5f).GetTicks(), -499999000);

    CGameTime advanced = base;
    advanced.Advance(1.0f);
    EXPECT_EQ(advanced.GetTicks(), 1000001000);
}

TEST(GameTimeTest, ScalingTruncatesTowardZeroAndSaturates)
{
    struct Case
    {
        int64_t ticks;
        char op;
        float factor;
        int64_t expected;
    };
    // Halving 7 gives 3.5 and truncates to 3, and -7 gives -3. Division by zero follows floating
    // point: 5/0 is infinite and saturates, -5/0 goes to the other end, and 0/0 is NaN, which
    // becomes 0.
    const Case cases[] = {
        {7, '*', 0.5f, 3},
        {-7, '*', 0.5f, -3},
        {1000000000, '*', 2.5f, 2500000000},
        {7, '/', 2.0f, 3},
        {-7, '/', 2.0f, -3},
        {INT64_MAX, '*', 2.0f, INT64_MAX},
        {INT64_MIN, '*', 2.0f, INT64_MIN},
        {5, '/', 0.0f, INT64_MAX},
        {-5, '/', 0.0f, INT64_MIN},
        {0, '/', 0.0f, 0},
        {5, '*', std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        const CGameTime time = CGameTime::FromTicks(c.ticks);
        const CGameTime result = c.op == '*' ? time * c.factor : time / c.factor;
        EXPECT_EQ(result.GetTicks(), c.expected) << c.ticks << ' ' << c.op << ' ' << c.factor;
    }
}

TEST(GameTimeTest, ComparisonsAreSignedAndStrict)
{
    const CGameTime minusOne = CGameTime::FromTicks(-1);
    const CGameTime one = CGameTime::FromTicks(1);
    EXPECT_TRUE(minusOne < one);
    EXPECT_FALSE(one < minusOne);
    EXPECT_FALSE(one < one);
    EXPECT_TRUE(one == CGameTime::FromTicks(1));
    // The float side stands for seconds, 500000000 ticks here, so a count one below is less and
    // the equal count is not.
    EXPECT_TRUE(CGameTime::FromTicks(499999999) < 0.5f);
    EXPECT_FALSE(CGameTime::FromTicks(500000000) < 0.5f);
}

TEST(GameTimeTest, DifferencesInSeconds)
{
    const CGameTime a = CGameTime::FromTicks(3500000000);
    const CGameTime b = CGameTime::FromTicks(1000000000);
    EXPECT_DOUBLE_EQ(a.TimeDifference(b), 2.5);
    // The two methods have opposite signs: TimeDifference takes the argument from the object, 3.5
    // - 1.0, and Difference takes the object from the argument.
    EXPECT_DOUBLE_EQ(a.Difference(b), -2.5);
    EXPECT_DOUBLE_EQ(b.Difference(a), a.TimeDifference(b));
}

TEST(GameTimeTest, SetAddAndSetAddIfLess)
{
    const CGameTime base = CGameTime::FromTicks(2000000000);
    CGameTime time;
    time.SetAdd(base, 0.25f);
    EXPECT_EQ(time.GetTicks(), 2250000000);

    struct Case
    {
        int64_t start;
        int64_t expected;
    };
    // base + 0.25 s is 2250000000: only a smaller value moves up to it.
    const Case cases[] = {
        {0, 2250000000}, {2249999999, 2250000000}, {2250000000, 2250000000}, {3000000000, 3000000000}};
    for (const Case& c : cases)
    {
        CGameTime value = CGameTime::FromTicks(c.start);
        value.SetAddIfLess(base, 0.25f);
        EXPECT_EQ(value.GetTicks(), c.expected) << c.start;
    }

    CGameTime copy;
    copy.Set(base);
    EXPECT_EQ(copy, base);
}

// A moment beyond the clock's range stays at its end instead of wrapping to the other one;
// NaN is a moment that is never reached.
TEST(GameTimeTest, LaterByHoldsAtTheEndsOfTheClock)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int64_t base = 2000000000; // 2 s at the default rate of 1e9 ticks per second
    struct Case
    {
        int64_t base;
        double seconds;
        int64_t expected;
    };
    // Unlike operator+ on two times, which wraps, a sum past either end stays there: INT64_MAX - 5
    // plus one second gives INT64_MAX. A time at an end can still leave it, since INT64_MAX with
    // -1.0 moves back by exactly 1000000000 ticks. NaN gives INT64_MAX here, whereas a plain
    // conversion gives 0.
    const Case cases[] = {
        {base, 0.0, base},
        {base, 0.25, 2250000000},
        {base, -0.5, 1500000000},
        {base, 9.3e9, INT64_MAX},
        {base, 1e30, INT64_MAX},
        {base, inf, INT64_MAX},
        {base, nan, INT64_MAX},
        {INT64_MAX, 0.0, INT64_MAX},
        {INT64_MAX - 5, 1.0, INT64_MAX},
        {INT64_MAX, -1.0, INT64_MAX - 1000000000},
        {-base, -9.3e9, INT64_MIN},
        {-base, -inf, INT64_MIN},
        {INT64_MIN, 1.0, INT64_MIN + 1000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameTime::LaterBy(CGameTime::FromTicks(c.base), c.seconds).GetTicks(), c.expected)
            << c.base << " + " << c.seconds;
}

TEST(GameTimeTest, TextFormIsLittleEndianHexPairsAndRoundTrips)
{
    struct Case
    {
        int64_t ticks;
        const char* text;
    };
    const Case cases[] = {
        {0, "0000000000000000"},         {0x0123456789abcdef, "efcdab8967452301"},
        {INT64_MAX, "ffffffffffffff7f"}, {-1, "ffffffffffffffff"},
        {1, "0100000000000000"},         {INT64_MIN, "0000000000000080"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(CGameTime::FromTicks(c.ticks)._GetValue(), c.text);
        // Starting from 42, a value no case uses, shows that _SetValue stored the result, even for
        // the all-zero text.
        CGameTime readBack = CGameTime::FromTicks(42);
        EXPECT_TRUE(readBack._SetValue(c.text)) << c.text;
        EXPECT_EQ(readBack.GetTicks(), c.ticks) << c.text;
    }
    EXPECT_STREQ(CGameTime::ZERO._GetValue(), "0000000000000000");

    CGameTime upper;
    EXPECT_TRUE(upper._SetValue("EFCDAB8967452301"));
    EXPECT_EQ(upper.GetTicks(), 0x0123456789abcdef);
}

TEST(GameTimeTest, MalformedTextIsRefusedAndKeepsTheValue)
{
    // The accepted form is exactly 16 hex digits. Several entries have 16 characters and fail on
    // one of them, among them a prefix and a sign that common number parsers accept. The last
    // literal is split because \0 followed by 45 would be read as one octal escape; as a C string
    // it ends after 10 digits.
    const char* const bad[] = {
        nullptr,
        "",
        "efcdab896745230",   // 15 digits
        "efcdab89674523010", // 17 digits
        "efcdab89674523g1",
        "efcdab89 7452301",
        "0xcdab8967452301",
        "-fcdab8967452301",
        "efcdab8967\0"
        "452301",
    };
    for (const char* text : bad)
    {
        CGameTime time = CGameTime::FromTicks(123456789);
        EXPECT_FALSE(time._SetValue(text)) << (text ? text : "(null)");
        EXPECT_EQ(time.GetTicks(), 123456789) << (text ? text : "(null)");
    }
}
