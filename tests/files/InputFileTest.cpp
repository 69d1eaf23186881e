// The input handle over a mounted temporary folder (and a ZIP archive): lines, the
// formatted reader every text format goes through, seeking and the runtime access report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "TestFiles.h"
#include "Utf16Text.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "inputfiletest";

    void SetUp() override
    {
        const std::string folder = MakeTempFolder("inputfile").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_dir.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        gFileSystem.UnmountArchive(kMount);
        fs::remove_all(m_dir);
    }

    void Save(const char* name, const std::string& bytes)
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Opens a file of the mount holding the given bytes.
    void OpenWith(CInputFile& file, const std::string& bytes)
    {
        Save("data.txt", bytes);
        ASSERT_TRUE(file.Open("data", false, "txt", kMount));
    }

    // What the reader has not consumed yet.
    static std::string Rest(CInputFile& file)
    {
        std::string rest;
        char c;
        while (file.ReadChar(c))
            rest += c;
        return rest;
    }

    std::string m_dir;
};

TEST_F(InputFileTest, ReadLineSplitsLines)
{
    struct Case
    {
        std::string bytes;
        int32_t n;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\r\ncd", 100, {"ab", "cd"}},
        // A CR that no LF follows is text.
        {"ab\rcd\n", 100, {"ab\rcd"}},
        {"abcdef\n", 4, {"abc", "def", ""}},
        {"a\n\nb\n", 100, {"a", "", "b"}},
        {"x\r\n\r\ny", 100, {"x", "", "y"}},
        {"ab\r", 100, {"ab\r"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        CInputFile file;
        OpenWith(file, c.bytes);
        for (const std::string& expected : c.lines)
        {
            char line[100] = "garbage";
            EXPECT_TRUE(file.ReadLine(line, c.n));
            EXPECT_EQ(std::string(line), expected);
        }
        EXPECT_TRUE(file.IsEof());
    }

    CInputFile file;
    OpenWith(file, "abc\n");
    char line[4] = "zz";
    EXPECT_FALSE(file.ReadLine(line, 0));
    EXPECT_TRUE(file.ReadLine(line, 1));
    EXPECT_STREQ(line, "");
    EXPECT_EQ(file.Tell(), 0);
}

TEST_F(InputFileTest, ScanfNumbers)
{
    struct Case
    {
        const char* input;
        const char* format;
        int32_t count;
        double value;
        const char* rest;
    };
    // Integers and floats, each read into an int32_t and a float.
    const Case cases[] = {
        {"  -12x", "%d", 1, -12, "x"},
        {"-x", "%d", 0, 0, "x"},
        {"+7 ", "%d", 1, 7, " "},
        {"12345", "%3d", 1, 123, "45"},
        {"\r\n\t 42\r\nnext", "%d", 1, 42, "\r\nnext"},
        {"99999999999", "%d", 1, 2147483647.0, ""},
        {"-99999999999", "%d", 1, -2147483648.0, ""},
        {"abc", "%d", 0, 0, "abc"},
        {"", "%d", 0, 0, ""},
        {"1.5e-3,", "%f", 1, 0.0015, ","},
        {"1.2.3", "%f", 1, 1.2, ".3"},
        {"-2.5E+2x", "%f", 1, -250, "x"},
        {"3e", "%f", 1, 3, ""},
        {".5", "%f", 1, 0.5, ""},
        {"7.", "%f", 1, 7, ""},
        {"1e5e3", "%f", 1, 100000, "e3"},
        {"1e-", "%f", 1, 1, ""},
        {"-", "%f", 0, 0, ""},
        {"e5", "%f", 0, 0, "e5"},
        {"1e999", "%f", 1, HUGE_VAL, ""},
        {"123456", "%4f", 1, 1234, "56"},
        {"-340282346638528859811704183484516925440.00000000 1", "%f", 1, -3.4028234663852886e38, " 1"},
        {"\n  *version 3", " *version %d", 1, 3, ""},
        {"*versiom 3", "*version %d", 0, 0, " 3"},
        {"name 17\r\n", "%*s %d", 1, 17, "\r\n"},
        {"0x1F", "%x", 1, 31, ""},
        {"ff", "%X", 1, 255, ""},
        {"010", "%i", 1, 8, ""},
        {"0x10", "%i", 1, 16, ""},
        {"-10", "%i", 1, -10, ""},
        {"17", "%o", 1, 15, ""},
        {"4000000000", "%u", 1, 4000000000.0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " on \"" + c.input + "\"");
        CInputFile file;
        OpenWith(file, c.input);
        const bool isFloat = std::string(c.format).find('f') != std::string::npos;
        if (isFloat)
        {
            float value = -999.0f;
            EXPECT_EQ(file.Scanf(c.format, &value), c.count);
            if (c.count)
                EXPECT_FLOAT_EQ(value, static_cast<float>(c.value));
            else
                EXPECT_EQ(value, -999.0f);
        }
        else if (std::string(c.format).find('u') != std::string::npos)
        {
            uint32_t value = 0;
            EXPECT_EQ(file.Scanf(c.format, &value), c.count);
            EXPECT_EQ(value, static_cast<uint32_t>(c.value));
        }
        else
        {
            int32_t value = -999;
            EXPECT_EQ(file.Scanf(c.format, &value), c.count);
            EXPECT_EQ(value, c.count ? static_cast<int32_t>(c.value) : -999);
        }
        EXPECT_EQ(Rest(file), c.rest);
    }
}

TEST_F(InputFileTest, ScanfStoresByTheDestinationsType)
{
    CInputFile file;
    OpenWith(file, "70000 -3 0.1 0.1 5");
    int16_t shortValue = 0;
    uint16_t unsignedShort = 0;
    double doubleValue = 0;
    float floatValue = 0;
    int32_t intValue = 0;
    EXPECT_EQ(
        file.Scanf("%hd %hd %lf %f %ld", &shortValue, &unsignedShort, &doubleValue, &floatValue, &intValue),
        5);
    EXPECT_EQ(shortValue, static_cast<int16_t>(70000));
    EXPECT_EQ(unsignedShort, 65533);
    EXPECT_EQ(doubleValue, 0.1);
    EXPECT_EQ(floatValue, 0.1f);
    EXPECT_EQ(intValue, 5);
}

TEST_F(InputFileTest, ScanfWords)
{
    CInputFile file;
    OpenWith(file, "  first\tsecondword\r\nthird fourth  \r\n \n");
    char word[32];
    char small[4];
    std::string text;
    EXPECT_EQ(file.Scanf("%s", word), 1);
    EXPECT_STREQ(word, "first");
    // A word longer than its destination is cut to fit, and the rest of it is consumed.
    EXPECT_EQ(file.Scanf("%s", small), 1);
    EXPECT_STREQ(small, "sec");
    EXPECT_EQ(file.Scanf("%s", &text), 1);
    EXPECT_EQ(text, "third");
    EXPECT_EQ(file.Scanf("%3s", ScanfChars(word, sizeof(word))), 1);
    EXPECT_STREQ(word, "fou");
    EXPECT_EQ(file.Scanf("%s\n", word), 1);
    EXPECT_STREQ(word, "rth");
    // Only whitespace was left, and the trailing "\n" of the format swallowed it.
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.Scanf("%s", word), 0);
    EXPECT_STREQ(word, "");

    // A zero-sized destination takes nothing but the word is still consumed.
    OpenWith(file, "abc def");
    EXPECT_EQ(file.Scanf("%s", ScanfChars(word, 0)), 1);
    EXPECT_EQ(Rest(file), " def");
}

TEST_F(InputFileTest, ScanfSceneLines)
{
    CInputFile file;
    OpenWith(file, "tree 1.5 -2 3e1\r\n\r\n  rock 0 0.25 -7.125\r\nend\r\n");
    char name[16];
    float x, y, z;
    std::vector<std::string> names;
    std::vector<float> values;
    while (!file.IsEof())
    {
        if (file.Scanf("%s %f %f %f\n", name, &x, &y, &z) != 4)
            break;
        names.push_back(name);
        values.insert(values.end(), {x, y, z});
    }
    EXPECT_EQ(names, (std::vector<std::string>{"tree", "rock"}));
    EXPECT_EQ(values, (std::vector<float>{1.5f, -2.0f, 30.0f, 0.0f, 0.25f, -7.125f}));
    EXPECT_STREQ(name, "end");
    EXPECT_TRUE(file.IsEof());
}

TEST_F(InputFileTest, ScanfLiteralsAndOtherConversions)
{
    CInputFile file;
    // Literals match raw bytes: a mismatch ends the call and consumes that byte.
    OpenWith(file, "FXM");
    EXPECT_EQ(file.Scanf("FSM"), 0);
    EXPECT_EQ(Rest(file), "M");

    OpenWith(file, "FSM\tx");
    EXPECT_EQ(file.Scanf("FSM"), 0);
    EXPECT_EQ(file.Scanf("\t"), 0);
    EXPECT_EQ(Rest(file), "x");

    // A lone CR ends a word and is given back with what followed it.
    OpenWith(file, "ab\rcd");
    std::string word;
    EXPECT_EQ(file.Scanf("%s", &word), 1);
    EXPECT_EQ(word, "ab");
    EXPECT_EQ(Rest(file), "\rcd");

    // A CR LF given back by a number stays a CR LF for a raw reader.
    OpenWith(file, "5\r\nz");
    int32_t value = 0;
    EXPECT_EQ(file.Scanf("%d", &value), 1);
    EXPECT_EQ(Rest(file), "\r\nz");

    OpenWith(file, "abc123 xyz%q");
    char letters[8];
    char chars[3];
    int32_t consumed = 0;
    EXPECT_EQ(file.Scanf("%[a-c]%n%2c %*[^%]%%", letters, &consumed, chars), 2);
    EXPECT_STREQ(letters, "abc");
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(std::string(chars, 2), "12");
    EXPECT_EQ(Rest(file), "q");
}

TEST_F(InputFileTest, ScanfTokensAcrossBlocksAndAfterGivenBackCharacters)
{
    // Records of a word, a decimal and an integer with varied blanks and line ends, long
    // enough that every kind of token (and a CR LF) straddles the reader's block edges
    // somewhere; some records start behind a character given back with Unget.
    struct Record
    {
        std::string word;
        float decimal;
        int32_t integer;
    };
    std::vector<Record> records;
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
    {
        Record r{"w" + std::string(static_cast<size_t>(i % 37), 'x') + std::to_string(i),
                 0.25f * float(i) - 100.0f, 7 * i - 3000};
        char decimal[32];
        std::snprintf(decimal, sizeof(decimal), i % 3 == 0 ? "%.6f" : "%.2e", double(r.decimal));
        r.decimal = static_cast<float>(std::strtod(decimal, nullptr));
        bytes += r.word + std::string(static_cast<size_t>(i % 4 + 1), i % 2 ? ' ' : '\t') + decimal + " " +
                 std::to_string(r.integer) + (i % 5 == 0 ? "\n" : "\r\n") +
                 std::string(static_cast<size_t>(i % 3), ' ');
        records.push_back(r);
    }
    ASSERT_GT(bytes.size(), size_t(3 * 16 * 1024));
    CInputFile file;
    OpenWith(file, bytes);
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (i % 4 == 3)
        {
            char c = 0;
            ASSERT_TRUE(file.ReadChar(c));
            file.Unget(static_cast<unsigned char>(c));
        }
        const int32_t at = file.Tell();
        std::string word;
        char cut[16];
        float decimal = 0;
        int32_t integer = 0;
        int32_t consumed = 0;
        if (i % 2 == 0)
        {
            ASSERT_EQ(file.Scanf("%s %f %d%n", &word, &decimal, &integer, &consumed), 3);
            EXPECT_EQ(word, records[i].word);
        }
        else
        {
            // A word longer than its destination is cut and read to its end.
            ASSERT_EQ(file.Scanf("%s %f %d%n", cut, &decimal, &integer, &consumed), 3);
            EXPECT_EQ(std::string(cut), records[i].word.substr(0, sizeof(cut) - 1));
        }
        EXPECT_EQ(decimal, records[i].decimal);
        EXPECT_EQ(integer, records[i].integer);
        EXPECT_EQ(file.Tell(), at + consumed);
    }
    std::string word;
    EXPECT_EQ(file.Scanf("%s", &word), 0);
    EXPECT_TRUE(file.IsEof());
}

TEST_F(InputFileTest, ScanfDecimalsReadAsTheCLibraryReadsThem)
{
    // Short plain decimals and the texts beside them that the short reading must leave to
    // the general one (too many digits, an exponent, no digit at all); each must give the
    // double strtod gives, bit for bit, and the float rounded from it.
    const char* const cases[] = {
        "0",
        "-0",
        "-0.00000000",
        "1.5",
        "0.2",
        "-1.00000000",
        "0.1",
        "0.3",
        "123456789012345",
        "1234567890123456",
        "0.000000000000001",
        "0.0000000000000001",
        "9.99999999999999",
        "99999999999999.9",
        "00000000000000000000012.5",
        "-7.",
        ".25",
        "+3.75",
        "2.5e3",
        "1e-5",
        "0.1e1",
        "340282346638528859811704183484516925440.00000000",
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        CInputFile file;
        OpenWith(file, std::string(text) + " " + text + "\n");
        double wide = -1.0;
        float narrow = -1.0f;
        ASSERT_EQ(file.Scanf("%lf", &wide), 1);
        ASSERT_EQ(file.Scanf("%f", &narrow), 1);
        const double expected = std::strtod(text, nullptr);
        EXPECT_EQ(std::signbit(wide), std::signbit(expected));
        EXPECT_EQ(wide, expected);
        EXPECT_EQ(narrow, static_cast<float>(expected));
    }
}

TEST_F(InputFileTest, ScanfSingleConversionsAcrossBlocks)
{
    // One word, one decimal or one integer a call (the formats read most), their tokens put
    // so that each kind ends right at, and runs over, the reader's block edges somewhere;
    // a malformed token stops its call and stays unread for the next.
    const size_t block = 16 * 1024;
    std::string bytes;
    struct Token
    {
        char kind;
        std::string text;
    };
    std::vector<Token> tokens;
    for (int i = 0; bytes.size() < 3 * block + 64; ++i)
    {
        const char kind = "sfd"[i % 3];
        std::string text = kind == 's'   ? "word" + std::string(size_t(i % 23), 'w')
                           : kind == 'f' ? std::to_string(i % 1000) + "." + std::to_string(i % 97)
                                         : std::to_string(i * 37 - 5000);
        // Every token somewhere ends exactly at a block edge: pad the gap before it so.
        const size_t edge = (bytes.size() / block + 1) * block;
        if (i % 50 == 0 && edge > bytes.size() + text.size() + 1)
            bytes += std::string(edge - bytes.size() - text.size(), ' ');
        else
            bytes += i % 2 ? "\r\n" : "\t";
        bytes += text;
        tokens.push_back({kind, text});
    }
    bytes += "\r\n-x";
    CInputFile file;
    OpenWith(file, bytes);
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        SCOPED_TRACE(tokens[i].text);
        const int32_t at = file.Tell();
        if (tokens[i].kind == 's')
        {
            std::string word;
            ASSERT_EQ(file.Scanf("%s", &word), 1);
            EXPECT_EQ(word, tokens[i].text);
        }
        else if (tokens[i].kind == 'f')
        {
            float value = 0.0f;
            ASSERT_EQ(file.Scanf("%f", &value), 1);
            EXPECT_EQ(value, static_cast<float>(std::strtod(tokens[i].text.c_str(), nullptr)));
        }
        else
        {
            int32_t value = 0;
            ASSERT_EQ(file.Scanf("%d", &value), 1);
            EXPECT_EQ(value, std::atoi(tokens[i].text.c_str()));
        }
        EXPECT_GT(file.Tell(), at);
    }
    // A sign with no digit after it matches neither number, and the text stays to be read.
    int32_t integer = 5;
    float decimal = 5.0f;
    EXPECT_EQ(file.Scanf("%d", &integer), 0);
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(Rest(file), "x");
    OpenWith(file, "-");
    EXPECT_EQ(file.Scanf("%f", &decimal), 0);
    EXPECT_EQ(decimal, 5.0f);
    std::string word = "kept";
    EXPECT_EQ(file.Scanf("%s", &word), 0);
    EXPECT_EQ(word, "");
}

TEST_F(InputFileTest, ScanfRefusesDestinationsThatDoNotFit)
{
    CInputFile file;
    OpenWith(file, "12 34");
    CFileLogCapture log;
    float notAnInt = 0;
    EXPECT_EQ(file.Scanf("%d", &notAnInt), 0);
    EXPECT_TRUE(log.Contains("does not fit"));
    int32_t a = 0;
    EXPECT_EQ(file.Scanf("%d %d", &a), 1);
    EXPECT_EQ(a, 12);
    EXPECT_TRUE(log.Contains("no destination"));
    EXPECT_EQ(file.Scanf("%d", ScanfChars(nullptr, 5)), 0);
    EXPECT_EQ(file.Scanf("%y"), 0);
    EXPECT_TRUE(log.Contains("unknown conversion"));
    EXPECT_EQ(file.Scanf(nullptr), 0);
}

TEST_F(InputFileTest, SeekTellAndRead)
{
    CInputFile file;
    OpenWith(file, "0123456789");
    EXPECT_EQ(file.GetSize(), 10);
    struct Case
    {
        int32_t offset;
        int origin;
        bool ok;
        int32_t position;
    };
    const Case cases[] = {
        {0, 2, true, 10},   {1, 2, false, 10}, {-3, 2, true, 7},  {2, 1, true, 9},
        {2, 1, false, 9},   {-1, 0, false, 9}, {4, 0, true, 4},   {10, 0, true, 10},
        {11, 0, false, 10}, {0, 3, false, 10}, {-10, 1, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.offset) + ", " + std::to_string(c.origin));
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(file.Tell(), c.position);
    }
    char bytes[4] = {};
    EXPECT_TRUE(file.Read(bytes, 3));
    EXPECT_EQ(std::string(bytes, 3), "012");
    // Characters given back count in the position and come back first.
    char c;
    EXPECT_TRUE(file.ReadChar(c));
    file.Unget(c);
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_TRUE(file.Read(bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_FALSE(file.Read(bytes, 4));
    EXPECT_NE(file.GetFile(), nullptr);
}

// Characters are read ahead a block at a time. Positions, block reads, seeks, the end and
// the stdio file handed out still find the reader exactly where its characters stopped,
// across block edges, in a file held in memory and in one too large for that (stdio).
TEST_F(InputFileTest, ReadAheadIsInvisible)
{
    for (const size_t size : {size_t(3000), size_t(200000)})
    {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + (i * 7) % 23);
        CInputFile file;
        OpenWith(file, bytes);
        char c = 0;
        for (size_t i = 0; i < 100; ++i)
        {
            ASSERT_TRUE(file.ReadChar(c));
            ASSERT_EQ(c, bytes[i]);
        }
        EXPECT_EQ(file.Tell(), 100);
        const size_t blockSize = size / 2;
        std::string block(blockSize, '\0');
        ASSERT_TRUE(file.Read(block.data(), static_cast<uint32_t>(blockSize)));
        EXPECT_EQ(block, bytes.substr(100, blockSize));
        int32_t at = static_cast<int32_t>(100 + blockSize);
        EXPECT_EQ(file.Tell(), at);
        ASSERT_TRUE(file.ReadChar(c));
        EXPECT_EQ(c, bytes[static_cast<size_t>(at)]);
        ASSERT_TRUE(file.Seek(-5, 1));
        at -= 4;
        EXPECT_EQ(file.Tell(), at);
        ASSERT_TRUE(file.ReadChar(c));
        EXPECT_EQ(c, bytes[static_cast<size_t>(at)]);
        ++at;
        FILE* stdio = file.GetFile();
        ASSERT_NE(stdio, nullptr);
        EXPECT_EQ(std::fgetc(stdio), static_cast<unsigned char>(bytes[static_cast<size_t>(at)]));
        ASSERT_TRUE(file.Seek(-1, 2));
        EXPECT_FALSE(file.IsEof());
        ASSERT_TRUE(file.ReadChar(c));
        EXPECT_EQ(c, bytes.back());
        EXPECT_TRUE(file.IsEof());
        EXPECT_FALSE(file.ReadChar(c));
    }
}

TEST_F(InputFileTest, ClosedHandleReadsNothing)
{
    CInputFile file;
    CFileLogCapture log;
    EXPECT_FALSE(file.Open("missing", true, "txt", kMount));
    EXPECT_FALSE(file.Open(nullptr, true));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.Seek(0, 0));
    char buffer[8];
    EXPECT_FALSE(file.Read(buffer, 4));
    char c;
    EXPECT_FALSE(file.ReadChar(c));
    int32_t value = 0;
    EXPECT_EQ(file.Scanf("%d", &value), 0);
    EXPECT_EQ(file.GetFile(), nullptr);
    char16_t wide[4];
    EXPECT_FALSE(file.ReadWideLine(wide, sizeof(wide)));

    Save("real.txt", "x");
    CInputFile opened("real", true, "txt", kMount);
    EXPECT_TRUE(opened.IsOpen());
    opened.Close();
    EXPECT_FALSE(opened.IsOpen());
    opened.Close();
}

TEST_F(InputFileTest, ReadWideLine)
{
    std::string bytes;
    for (char16_t unit : std::u16string(u"h\u00e9llo\r\nsecond\r\nxy"))
    {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    CInputFile file;
    OpenWith(file, bytes);
    char16_t line[8];
    EXPECT_TRUE(file.ReadWideLine(line, sizeof(line)));
    EXPECT_EQ(std::u16string(line), u"h\u00e9llo");
    // Units beyond the buffer are dropped; the line still ends at its CR.
    EXPECT_TRUE(file.ReadWideLine(line, 8));
    EXPECT_EQ(std::u16string(line), u"sec");
    // The last line has no CR: false, but the buffer holds what was read.
    EXPECT_FALSE(file.ReadWideLine(line, sizeof(line)));
    EXPECT_EQ(std::u16string(line), u"xy");
    EXPECT_FALSE(file.ReadWideLine(line, sizeof(line)));
}

// Lines over many read blocks, with every unit split across the block ends (one odd byte
// read first) and with a character given back before the first line.
TEST_F(InputFileTest, ReadWideLineAcrossBlocks)
{
    std::u16string text;
    std::vector<std::u16string> lines;
    for (int i = 0; i < 4000; ++i)
    {
        std::u16string line = u"line \u00e9";
        for (char c : std::to_string(i))
            line += char16_t(c);
        lines.push_back(line);
        text += line + (i % 3 == 0 ? u"\r\n" : u"\r");
    }
    const std::string bytes = "x" + Utf16Bytes(text);
    for (bool giveBack : {false, true})
    {
        SCOPED_TRACE(giveBack ? "a character given back" : "an odd byte first");
        CInputFile file;
        OpenWith(file, bytes);
        char first;
        ASSERT_TRUE(file.ReadChar(first));
        if (giveBack)
        {
            // Two bytes given back make the unit "A" in front of the first line.
            file.Unget(0);
            file.Unget('A');
        }
        char16_t line[32];
        for (size_t i = 0; i < lines.size(); ++i)
        {
            ASSERT_TRUE(file.ReadWideLine(line, sizeof(line))) << i;
            const std::u16string expected = i == 0 && giveBack ? u"A" + lines[0] : lines[i];
            ASSERT_EQ(std::u16string(line), expected) << i;
        }
        EXPECT_FALSE(file.ReadWideLine(line, sizeof(line)));
    }
}

TEST_F(InputFileTest, ReadsArchiveMembers)
{
    const std::string zipPath = m_dir + "/archive.zip";
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::string text = "word 12 3.5\r\nline two\r\n";
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zip, "packed/text.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    ASSERT_TRUE(gFileSystem.MountArchive("inputfiletestzip", zipPath.c_str()));

    CInputFile file("text", false, "txt", "inputfiletestzip\\packed");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), static_cast<int32_t>(text.size()));
    char word[8];
    int32_t number = 0;
    float value = 0;
    EXPECT_EQ(file.Scanf("%s %d %f\n", word, &number, &value), 3);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(number, 12);
    EXPECT_EQ(value, 3.5f);
    char line[32];
    EXPECT_TRUE(file.ReadLine(line, sizeof(line)));
    EXPECT_STREQ(line, "line two");
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.GetFile(), nullptr);
    file.Close();
    gFileSystem.UnmountArchive("inputfiletestzip");
}

TEST_F(InputFileTest, RuntimeAccessIsReportedOnlyWhenTheQuerySaysPlaying)
{
    Save("level.txt", "x");
    static bool playing = false;
    const CInputFile::RuntimeAccessQuery installed = CInputFile::GetRuntimeAccessQuery();
    struct Case
    {
        bool installed;
        bool playing;
        bool reported;
    };
    // Without a query (no game present) no open is a runtime access.
    const Case cases[] = {
        {false, true, false},
        {true, false, false},
        {true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.installed) + " " + std::to_string(c.playing));
        playing = c.playing;
        CInputFile::SetRuntimeAccessQuery(c.installed ? +[] { return playing; } : nullptr);
        CFileLogCapture log;
        CInputFile file("level", false, "txt", kMount);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(log.Text() == std::string("Runtime file access: ") + kMount + "\\level.txt", c.reported)
            << log.Text();
    }
    CInputFile::SetRuntimeAccessQuery(installed);
}
