// The bit library on a bare Lua state: results of every function from a table of
// expressions, the 32-bit argument rule, the traps imod must not reach, and the
// script library's errors for missing or non-number arguments.
#include "script/BitLibrary.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>

// Runs each expression through a real Lua state and compares what comes back with a table of
// expected results. SetUp opens a new state with the standard libraries and the bit library for
// each fixture test and TearDown closes it, so globals left by one test cannot reach the next.
// Evaluate turns an expression into a number or an error text, and the fixture tests feed it their
// tables. The last test calls the conversion function directly, without a Lua state.
class BitLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        OpenBitLibrary(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs "return <expression>"; the error text when it fails.
    bool Evaluate(const std::string& expression, double& value, std::string& error)
    {
        const std::string chunk = "return " + expression;
        // Nonzero covers both a chunk that does not compile and one that raises an error while
        // running; either way the message is left on top of the stack.
        if (luaL_dostring(L, chunk.c_str()) != 0)
        {
            // Copied before the stack is cleared, since Lua may collect the string once nothing on
            // the stack holds it.
            error = lua_tostring(L, -1);
            lua_settop(L, 0);
            return false;
        }
        value = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return true;
    }

    lua_State* L = nullptr;
};

TEST_F(BitLibraryTest, FunctionsGiveTheirResults)
{
    struct Case
    {
        const char* expression;
        double expected;
    };
    // Shift counts wrap at 32: rshift(-1, 33) shifts by 1 and gives 2147483647, and lshift(3, -1)
    // shifts by 31 and keeps only the top bit. Results of rshift and bchg are unsigned, the others
    // signed. For bchg(15, 48, 3), clearing the bits of 3 leaves 12, and setting 48 gives 60.
    const Case cases[] = {
        {"bnot(0)", -1},
        {"bnot(4294967295)", 0},
        {"bnot(0, 5)", -1},
        {"rshift(bnot(0), 0)", 4294967295.0},
        {"arshift(bnot(0), 4)", -1},
        {"rshift(bnot(0), 28)", 15},
        {"rshift(-1, 33)", 2147483647},
        {"lshift(1, 31)", -2147483648.0},
        {"lshift(1, 32)", 1},
        {"lshift(3, -1)", -2147483648.0},
        {"arshift(-2147483648, 31)", -1},
        {"arshift(1073741824, 30)", 1},
        {"band(4294967295, 255)", 255},
        {"band(6)", 6},
        {"band(-1, 61680, 3855)", 0},
        {"bor(1, 2, 4)", 7},
        {"bor(2147483648)", -2147483648.0},
        {"bxor(5, 3, 1)", 7},
        {"imod(-7, 3)", -1},
        {"imod(7, -3)", 1},
        {"imod(7, 3)", 1},
        {"imod(5, 0)", 0},
        {"imod(-2147483648, -1)", 0},
        {"imod(2147483648, -1)", 0},
        {"imod(-2147483648, 7)", -2},
        {"bchg(15, 48, 3)", 60},
        {"bchg(4294967295, 0, 255)", 4294967040.0},
        {"bchg(0, 4294967295, 0)", 4294967295.0},
        // Arguments: truncated toward zero through 64 bits, then the low 32 bits.
        {"band(4294967296 + 5, 255)", 5},
        {"band(-1.5, 255)", 255},
        {"band(2.9, 255)", 2},
        {"band(1e300, 255)", 255},
        {"band(-1e300, 255)", 0},
        {"band(0/0, 255)", 0},
        {"band(1/0, 255)", 255},
        {"band(-1/0, 255)", 0},
    };
    for (const Case& c : cases)
    {
        double value = 0;
        std::string error;
        ASSERT_TRUE(Evaluate(c.expression, value, error)) << c.expression << ": " << error;
        EXPECT_EQ(value, c.expected) << c.expression;
    }
}

TEST_F(BitLibraryTest, MissingOrNonNumberArgumentsRaiseTheLibraryError)
{
    struct Case
    {
        const char* expression;
        const char* error;
    };
    const Case cases[] = {
        {"band()", "bad argument #1 to 'band'"},      {"bnot('x')", "bad argument #1 to 'bnot'"},
        {"lshift(1)", "bad argument #2 to 'lshift'"}, {"bor(1, {})", "bad argument #2 to 'bor'"},
        {"imod(1)", "bad argument #2 to 'imod'"},     {"bchg(1, 2)", "bad argument #3 to 'bchg'"},
    };
    for (const Case& c : cases)
    {
        double value = 0;
        std::string error;
        EXPECT_FALSE(Evaluate(c.expression, value, error)) << c.expression;
        // Searched for as a part, because the message also carries the chunk position and the
        // reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.expression << ": " << error;
    }
    // Numeric text is a number to the library, as to every standard function.
    double value = 0;
    std::string error;
    ASSERT_TRUE(Evaluate("band('255', 15)", value, error)) << error;
    EXPECT_EQ(value, 15);
}

TEST(BitLibraryConversion, TruncatesThroughInt64AndKeepsTheLow32Bits)
{
    struct Case
    {
        double value;
        int32_t expected;
    };
    // 9.3e18 lies above the int64 range and is held at its maximum, whose low 32 bits are all
    // ones, hence -1; -9.3e18 is held at the minimum, whose low bits are 0. The last literal
    // rounds up to 2^63 as a double, so it is out of range too.
    const Case cases[] = {
        {0.0, 0},
        {-0.9, 0},
        {4294967295.0, -1},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MAX},
        {9.3e18, -1},
        {-9.3e18, 0},
        {std::nan(""), 0},
        {9223372036854775807.0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BitLibraryToInt32(c.value), c.expected) << c.value;
}
