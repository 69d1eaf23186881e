// The token reader of the ski text lists and its number conversions.
#include "ski/SkiListReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

// The base follows the C rule: a leading 0 means octal and 0x means hexadecimal. Reading stops at
// the first character that does not fit.
TEST(SkiListReader, IntegerTokensFollowTheirPrefixAndSaturate)
{
    struct Case
    {
        const char* token;
        int32_t value;
    };
    // "010" is 1 x 8 = 8, but "08" stops at the 8, which is no octal digit, and leaves 0. "0x"
    // with no digit after it is 0 too. Values beyond 32 bits are held at the nearest limit instead
    // of wrapping, and the two exact limits pass unchanged.
    const Case cases[] = {
        {"010", 8},
        {"0x1A", 26},
        {"0X1a", 26},
        {"08", 0},
        {"-12", -12},
        {"+7", 7},
        {"", 0},
        {"0x", 0},
        {"3.7", 3},
        {"12;", 12},
        {"abc", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkiListReader::ToInt(c.token), c.value) << "'" << c.token << "'";
}

TEST(SkiListReader, FloatTokensReadAsFarAsTheyFit)
{
    struct Case
    {
        const char* token;
        float value;
    };
    // A trailing ";" is ignored after the number, and a token with no number at its start gives 0.
    const Case cases[] = {
        {"12.5", 12.5f},  {"-1e2", -100.0f}, {"+0.25", 0.25f}, {"", 0.0f},
        {"0.85;", 0.85f}, {"abc", 0.0f},     {"3", 3.0f},      {".5", 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SkiListReader::ToFloat(c.token), c.value) << "'" << c.token << "'";
}

TEST(SkiListReader, TokensEndAtTheirTerminatorOrAtTheLastByte)
{
    struct Case
    {
        std::string bytes;
        char terminator;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        // The file's last byte belongs to the token.
        {"3", ' ', {"3"}},
        {"1 0.85", ' ', {"1", "0.85"}},
        // Leading bytes 0 to 32 are skipped; blanks before the ";" stay.
        {"  Big Hill ;Small;", ';', {"Big Hill ", "Small"}},
        // A ";" token may span lines.
        {"Wielka\r\nKrokiew;", ';', {"Wielka\r\nKrokiew"}},
        {";x;", ';', {"", "x"}},
        // Any byte from 0 to 32 ends a blank-ended token; 128 to 255 are text.
        {"a\tb\x01"
         "c\xE9t\xE9 d",
         ' ',
         {"a", "b", "c\xE9t\xE9", "d"}},
        {"12;34 5", ' ', {"12;34", "5"}},
    };
    for (const Case& c : cases)
    {
        SkiListReader reader(c.bytes);
        std::vector<std::string> tokens;
        std::string token;
        // The loop relies on ReadToken returning true for an empty token, as in ";x;", and false
        // only when no token is left.
        while (reader.ReadToken(token, c.terminator))
            tokens.push_back(token);
        EXPECT_EQ(tokens, c.tokens) << c.bytes;
        // The failed last read also empties the string, so a caller never sees the previous token
        // again.
        EXPECT_TRUE(token.empty());
    }
}

TEST(SkiListReader, RecordsStartOnlyWhereMoreThanSeparatorsRemain)
{
    // After "A;" only a line break, a blank and a tab remain. They must not count as another
    // record, or a list ending in a newline would gain an empty entry.
    SkiListReader reader("A;\r\n \t");
    EXPECT_TRUE(reader.HasRecordLeft());
    EXPECT_EQ(reader.Text(';'), "A");
    EXPECT_FALSE(reader.HasRecordLeft());
    // A missing token yields empty texts and zero numbers.
    EXPECT_EQ(reader.Text(';'), "");
    EXPECT_EQ(reader.Int(), 0);
    EXPECT_EQ(reader.Float(), 0.0f);
}

TEST(SkiListReader, WrittenNumbersReadBackExactly)
{
    for (const float value : {0.1f, -3.25f, 1e-7f, 123456.789f, 0.0f})
    {
        std::string text;
        AppendListFloat(text, value);
        // Compared exactly, so the text must carry enough digits to identify each float.
        EXPECT_EQ(SkiListReader::ToFloat(text), value) << text;
    }
    std::string text;
    AppendListInt(text, -56);
    EXPECT_EQ(text, "-56");
}

TEST(SkiListReader, PlainDecimalsReadAsTheCConversionReadsThem)
{
    // A fixed seed gives the same 20000 tokens on each run, so a failure can be repeated.
    uint32_t x = 12345;
    std::string token;
    for (int i = 0; i < 20000; ++i)
    {
        x = x * 1103515245u + 12345u;
        // The top four bits give 0 to 15, hence 1 to 16 digits.
        const int digits = 1 + static_cast<int>(x >> 28);
        token = (x & 1) ? "-" : "";
        uint32_t y = x;
        for (int d = 0; d < digits; ++d)
        {
            y = y * 69069u + 1u;
            token += static_cast<char>('0' + (y >> 24) % 10);
            // The point follows digit 0 to 7. If the token is shorter than that it stays an
            // integer, and if it follows the last digit the token ends in a point.
            if (d == static_cast<int>((x >> 8) % 8))
                token += '.';
        }
        // The expected value is read as a double and then narrowed, and the reader has to match it
        // exactly, including the rounding.
        EXPECT_EQ(SkiListReader::ToFloat(token), static_cast<float>(std::strtod(token.c_str(), nullptr)))
            << token;
    }
}
