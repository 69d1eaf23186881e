// The script face of CGameTime and gGlobalTimer: the forms of new and instance, the
// operators, the text form, the read-only constants, the error texts, and the timer.
#include "script/BindingTestState.h"

#include "core/GameTime.h"
#include "core/GlobalTimer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// Adds to the shared script state a reader of raw tick counts, so the tests compare exact 64-bit
// values rather than times rounded to seconds in text.
class TimeBindingsTest : public BindingStateTest
{
protected:
    int64_t TicksOf(const std::string& expression)
    {
        // The cast checks nothing: the expression has to give a CGameTime, or the ticks are read
        // from some other object's memory.
        const auto* time = static_cast<const CGameTime*>(AddressOf(expression));
        EXPECT_NE(time, nullptr) << expression;
        // INT64_MIN is also a result one test expects, for t * -1e30, so the failed check above,
        // not this value, is what reports a missing object.
        return time ? time->GetTicks() : INT64_MIN;
    }
};

TEST_F(TimeBindingsTest, NewAndInstanceFormsMakeTimes)
{
    // Empty, from seconds and from another time, by both new and instance. Times made by new are
    // deleted by hand below; those from instance are left to the script state.
    Run("a = CGameTime:new()\n"
        "b = CGameTime:new(0.1)\n"
        "c = CGameTime:new(b)\n"
        "d = CGameTime:instance(2.5)\n"
        "e = CGameTime:instance(CGameTime.MAX_TIME)\n"
        "f = CGameTime:instance()");
    EXPECT_EQ(TicksOf("a"), 0);
    EXPECT_EQ(TicksOf("b"), CGameTime::TicksFromSeconds(0.1)) << "new takes seconds at double precision";
    EXPECT_EQ(TicksOf("c"), TicksOf("b"));
    // Equal ticks at different addresses show that new(b) makes a second object, so deleting b and
    // c below frees two times, not one twice.
    EXPECT_NE(AddressOf("c"), AddressOf("b"));
    EXPECT_EQ(TicksOf("d"), CGameTime::TicksFromSeconds(2.5));
    EXPECT_EQ(TicksOf("e"), INT64_MAX);
    EXPECT_EQ(TicksOf("f"), 0);

    // Set narrows its seconds to a float; new does not.
    Run("b2 = CGameTime:new(); b2:Set(0.1)");
    // 0.1f widened back to double is about 0.1000000015. Ticks are fine enough to keep that
    // difference, so the two times must not compare equal.
    EXPECT_EQ(TicksOf("b2"), CGameTime::TicksFromSeconds(static_cast<double>(0.1f)));
    EXPECT_NE(TicksOf("b2"), TicksOf("b"));
    Run("a:delete(); b:delete(); c:delete(); b2:delete()");

    // The colon passes the class itself as argument #1, so the first value in the brackets is
    // reported as #2. A nil has its own message, apart from that of a wrong type.
    EXPECT_EQ(ErrorOf("CGameTime:new(nil)"),
              "error (nil passed as reference)\n     argument #2 is 'nil'; '[not nil]' expected.\n");
    EXPECT_EQ(ErrorOf("CGameTime:instance('x')"),
              "error in function 'instance'.\n     argument #2 is 'string'; 'const CGameTime' expected.\n");
    // Two numbers fit no form of new. The message then speaks of the form that takes a time,
    // although a single number would have been accepted in that place.
    EXPECT_EQ(ErrorOf("CGameTime:new(1, 2)"),
              "error in function 'new'.\n     argument #2 is 'number'; 'const CGameTime' expected.\n");
}

TEST_F(TimeBindingsTest, ConstantsAreReadOnlyEngineValues)
{
    EXPECT_EQ(AddressOf("CGameTime.ZERO"), &CGameTime::ZERO) << "handed out, never copied";
    EXPECT_EQ(AddressOf("CGameTime.MAX_TIME"), &CGameTime::MAX_TIME);
    // The text lists the bytes from the lowest up: INT64_MAX is 7fffffffffffffff, so its 7f comes
    // last.
    EXPECT_EQ(Eval("CGameTime.MAX_TIME:_GetValue()"), "ffffffffffffff7f");
    EXPECT_EQ(Eval("CGameTime.ZERO:_GetValue()"), "0000000000000000");
    EXPECT_EQ(Eval("CGameTime.ZERO:tonumber()"), "0");
    // The constants carry a const type, so a changing method or delete is refused at argument #1,
    // before it can touch a value the whole engine shares.
    EXPECT_EQ(ErrorOf("CGameTime.ZERO:Advance(1)"),
              "error in function 'Advance'.\n     argument #1 is 'const CGameTime'; 'CGameTime' expected.\n");
    EXPECT_EQ(ErrorOf("CGameTime.MAX_TIME:Set(1)"),
              "error in function 'Set'.\n     argument #1 is 'const CGameTime'; 'CGameTime' expected.\n");
    EXPECT_EQ(ErrorOf("CGameTime.ZERO:delete()"),
              "error in function 'delete'.\n     argument #1 is 'const CGameTime'; 'CGameTime' expected.\n");
    EXPECT_EQ(ErrorOf("CGameTime.MAX_TIME = CGameTime.ZERO"), "value of const variable cannot be changed");
    // Read from the engine's side, after the refused calls, to show that none of them changed a
    // constant before raising its error.
    EXPECT_EQ(CGameTime::ZERO.GetTicks(), 0);
    EXPECT_EQ(CGameTime::MAX_TIME.GetTicks(), INT64_MAX);
}

TEST_F(TimeBindingsTest, OperatorsTakeTheTimeOnTheLeft)
{
    Run("t = CGameTime:instance(10)\n"
        "u = CGameTime:instance(4)");
    struct Case
    {
        const char* expression;
        int64_t ticks;
    };
    // The expected values come from the engine's own conversion, so the table holds whatever the
    // length of a tick is.
    const int64_t ten = CGameTime::TicksFromSeconds(10.0);
    const int64_t four = CGameTime::TicksFromSeconds(4.0);
    const int64_t one = CGameTime::TicksFromSeconds(1.0);
    // Multiplying stops at the ends of the range, while adding wraps round: INT64_MAX plus one
    // tick is INT64_MIN, which leaves four - 1 ticks to add. The sum is written in that order so
    // that the expected value itself does not overflow.
    const Case cases[] = {
        {"t + 1", ten + one},
        {"t - 1", ten - one},
        {"t + u", ten + four},
        {"t - u", ten - four},
        {"t:operator_add(u)", ten + four},
        {"t * 2", 2 * ten},
        {"t / 4", ten / 4},
        {"t * 0", 0},
        {"t * 1e30", INT64_MAX},
        {"t * -1e30", INT64_MIN},
        {"CGameTime.MAX_TIME * 2", INT64_MAX},
        {"CGameTime.MAX_TIME + u", INT64_MIN + four - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TicksOf(c.expression), c.ticks) << c.expression;

    struct Comparison
    {
        const char* expression;
        const char* result;
    };
    // With the < sign Lua turns the handler's result into true or false; a direct call to
    // operator_lt shows the raw 1 or nil. With t at 10 and u at 4, TimeDifference gives 6 and
    // Difference the same with its sign turned, -6.
    const Comparison comparisons[] = {
        {"u < t", "true"},
        {"t < u", "false"},
        {"t < t", "false"},
        {"CGameTime.ZERO < t", "true"},
        {"t:operator_lt(11)", "1"},
        {"t:operator_lt(5)", "nil"},
        {"t:operator_lt(u)", "nil"},
        {"t:Difference(u) == -t:TimeDifference(u)", "true"},
        {"t:TimeDifference(u)", "6"},
    };
    for (const Comparison& c : comparisons)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;

    // When the left operand has no handler Lua takes the right one's, so the time's own addition
    // is handed the number first and has to refuse it.
    EXPECT_NE(ErrorOf("return 1 + t"), "") << "a number on the left has no operator";
    EXPECT_NE(ErrorOf("return t < 5"), "") << "Lua 5.1 compares a user value with a user value only";
    EXPECT_EQ(
        ErrorOf("return t / 0"),
        "error in function 'operator_div'.\n     argument #2 is 'number'; 'non-zero number' expected.\n");
    // 1e-50 is not zero as a double but lies below the smallest float, about 1.4e-45, so it
    // becomes 0 and meets the same refusal as a plain zero.
    EXPECT_EQ(
        ErrorOf("return t:operator_div(1e-50)"),
        "error in function 'operator_div'.\n     argument #2 is 'number'; 'non-zero number' expected.\n")
        << "the divisor narrows to a float first";
    EXPECT_EQ(ErrorOf("return t - nil"),
              "error (nil passed as reference)\n     argument #2 is 'nil'; '[not nil]' expected.\n");
    // A time can be scaled by a number but not multiplied by another time, unlike adding and
    // subtracting, which take either.
    EXPECT_EQ(ErrorOf("return t:operator_mul(u)"),
              "error in function 'operator_mul'.\n     argument #2 is 'CGameTime'; 'number' expected.\n");
    EXPECT_EQ(
        ErrorOf("return t:operator_sub('x')"),
        "error in function 'operator_sub'.\n     argument #2 is 'string'; 'const CGameTime' expected.\n");
}

TEST_F(TimeBindingsTest, NilSelfNamesTheEngineMember)
{
    struct Case
    {
        const char* script;
        const char* message;
    };
    // The functions are called with a dot so that nil can stand as self. The other arguments are
    // valid, which leaves self as the one thing to complain about. Operators are reported by their
    // C++ sign, not by the script name used in the call.
    const Case cases[] = {
        {"CGameTime.operator_add(nil, 1)", "invalid 'self' in function 'operator+'"},
        {"CGameTime.operator_sub(nil, 1)", "invalid 'self' in function 'operator-'"},
        {"CGameTime.operator_mul(nil, 1)", "invalid 'self' in function 'operator*'"},
        {"CGameTime.operator_div(nil, 1)", "invalid 'self' in function 'operator/'"},
        {"CGameTime.operator_lt(nil, 1)", "invalid 'self' in function 'operator<'"},
        {"CGameTime.delete(nil)", "invalid 'self' in function 'delete'"},
        {"CGameTime.Advance(nil, 1)", "invalid 'self' in function 'Advance'"},
        {"CGameTime._SetValue(nil, '0000000000000000')", "invalid 'self' in function '_SetValue'"},
        {"CGameTime._GetValue(nil)", "invalid 'self' in function '_GetValue'"},
        {"CGameTime.SetAddIfLess(nil, CGameTime.ZERO, 1)", "invalid 'self' in function 'SetAddIfLess'"},
        {"CGlobalTimer.GetUniversalTime(nil)", "invalid 'self' in function 'GetUniversalTime'"},
        {"CGlobalTimer.SetTimeMultiplier(nil, CGameTime.ZERO, 1)",
         "invalid 'self' in function 'SetTimeMultiplier'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.message) << c.script;
}

TEST_F(TimeBindingsTest, TextFormRoundTripsAndRefusesAnythingElse)
{
    // All bits set is -1 in two's complement, so the text form carries negative times as well.
    Run("t = CGameTime:instance(0)\n"
        "t:_SetValue('ffffffffffffffff')");
    EXPECT_EQ(TicksOf("t"), -1);
    EXPECT_EQ(Eval("t:_GetValue()"), "ffffffffffffffff");
    Run("u = CGameTime:instance(123.25); v = CGameTime:instance(); v:_SetValue(u:_GetValue())");
    EXPECT_EQ(TicksOf("v"), TicksOf("u"));
    // Capital digits are read too. The first pair, 01, is the lowest byte and EF the highest; that
    // sets the sign bit, hence the comparison as unsigned.
    Run("t:_SetValue('0123456789ABCDEF')");
    EXPECT_EQ(static_cast<uint64_t>(TicksOf("t")), 0xEFCDAB8967452301ull);

    // Too short, too long, or 16 characters with one that is no digit. The last two have the right
    // length and would pass a lenient number parser, which skips blanks and accepts 0x.
    const char* refused[] = {"''",
                             "'0123'",
                             "'0123456789abcdeg'",
                             "'0123456789abcdef0'",
                             "' 123456789abcdef'",
                             "'0x23456789abcdef'"};
    for (const char* text : refused)
    {
        EXPECT_EQ(ErrorOf(std::string("t:_SetValue(") + text + ")"),
                  std::string("error in function '_SetValue'.\n     argument #2 is 'string'; '16 hexadecimal "
                              "digits' expected.\n"))
            << text;
        // Checked after each refusal: the text with a bad last character has 15 good digits before
        // it, and none of them may reach the time.
        EXPECT_EQ(static_cast<uint64_t>(TicksOf("t")), 0xEFCDAB8967452301ull) << "the value stays";
    }
    // Here nil gets the message for bad text, not the one for a nil reference, because the
    // argument is a string and not an object.
    EXPECT_EQ(
        ErrorOf("t:_SetValue(nil)"),
        "error in function '_SetValue'.\n     argument #2 is 'nil'; '16 hexadecimal digits' expected.\n");
}

TEST_F(TimeBindingsTest, SettersAndDifferences)
{
    // t keeps changing, so a to d are copies taken on the way. SetAdd gives 7; the candidates 7
    // and 6 leave it there; the candidate 8 moves it on. The plain Set at the end may go back,
    // down to 5.
    Run("base = CGameTime:instance(5)\n"
        "t = CGameTime:instance()\n"
        "t:SetAdd(base, 2)\n"
        "a = CGameTime:instance(t)\n"
        "t:SetAddIfLess(base, 2)\n"
        "b = CGameTime:instance(t)\n"
        "t:SetAddIfLess(base, 1)\n"
        "c = CGameTime:instance(t)\n"
        "t:SetAddIfLess(base, 3)\n"
        "d = CGameTime:instance(t)\n"
        "t:Advance(0.5)\n"
        "t:Set(base)");
    const int64_t five = CGameTime::TicksFromSeconds(5.0);
    EXPECT_EQ(TicksOf("a"), five + CGameTime::TicksFromSeconds(2.0));
    EXPECT_EQ(TicksOf("b"), TicksOf("a")) << "equal to the candidate: unchanged";
    EXPECT_EQ(TicksOf("c"), TicksOf("a")) << "never moves back";
    EXPECT_EQ(TicksOf("d"), five + CGameTime::TicksFromSeconds(3.0));
    EXPECT_EQ(TicksOf("t"), five);
    EXPECT_EQ(Eval("base:tonumber()"), "5");
    EXPECT_EQ(ErrorOf("t:TimeDifference(nil)"),
              "error (nil passed as reference)\n     argument #2 is 'nil'; '[not nil]' expected.\n");
    // A missing argument is reported as '[no object]', which tells it apart from a nil that was
    // passed.
    EXPECT_EQ(ErrorOf("t:SetAdd(base)"),
              "error in function 'SetAdd'.\n     argument #3 is '[no object]'; 'number' expected.\n");
}

TEST_F(TimeBindingsTest, GlobalTimerHandsOutTimesAndTakesMultipliers)
{
    // The timer is shared by the whole process, so its multiplier is kept here and put back below,
    // before later tests can run at 2.5 times the speed.
    const float multiplier = gGlobalTimer.GetTimeMultiplier();
    EXPECT_EQ(AddressOf("gGlobalTimer"), &gGlobalTimer);
    Run("now = gGlobalTimer:GetUniversalTime()");
    const int64_t now = TicksOf("now");
    EXPECT_GT(now, 0);
    // The timer may move on between the two readings, so the earlier one is at most equal to the
    // later, not exactly equal.
    EXPECT_LE(now, gGlobalTimer.GetUniversalTime().GetTicks());

    Run("gGlobalTimer:SetTimeMultiplier(now, 2.5)");
    EXPECT_FLOAT_EQ(gGlobalTimer.GetTimeMultiplier(), 2.5f);
    gGlobalTimer.SetTimeMultiplier(multiplier);

    // The global can be assigned, but a type check guards it: the timer itself passes, while a
    // number, nil or a time is refused.
    Run("gGlobalTimer = gGlobalTimer");
    EXPECT_EQ(AddressOf("gGlobalTimer"), &gGlobalTimer);
    EXPECT_EQ(ErrorOf("gGlobalTimer = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'CGlobalTimer' expected.\n");
    EXPECT_EQ(ErrorOf("gGlobalTimer = nil"),
              "invalid type in variable assignment.\n     value is 'nil'; 'CGlobalTimer' expected.\n");
    EXPECT_EQ(
        ErrorOf("gGlobalTimer = CGameTime.ZERO"),
        "invalid type in variable assignment.\n     value is 'const CGameTime'; 'CGlobalTimer' expected.\n");
    // Read once more after the refused assignments, since a check made too late would already have
    // replaced the timer.
    EXPECT_EQ(AddressOf("gGlobalTimer"), &gGlobalTimer);
    EXPECT_EQ(
        ErrorOf("gGlobalTimer:GetUniversalTime(1)"),
        "error in function 'GetUniversalTime'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}
