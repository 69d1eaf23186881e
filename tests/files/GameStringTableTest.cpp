// The game-string table: ".gamestr" files built byte by byte in a scratch folder mounted
// as "globals", read into pairs and looked up; and the code-page conversions.
#include "files/GameStringTable.h"

#include "TestFiles.h"
#include "Utf16Text.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Runs CGameStringTable and the two code-page converters against inputs whose right answers are
// written out beside them. Each fixture test gets its own temporary folder mounted as "globals";
// Write puts raw bytes there, and Load is then given the bare file name. Load appends to the one
// table member, so pairs from several files pile up until Clear. Keys come back as code-page bytes
// and values as UTF-16, which is why the two are compared as different string types. The
// conversion test at the end needs no folder and calls AnsiToWide and WideToAnsi directly.
class GameStringTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("gamestr");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", m_root.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountDirectory("globals");
        // The error_code overload keeps remove_all from throwing, so a folder that cannot be
        // deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Binary mode keeps line-end translation from altering the UTF-16 bytes, and trunc lets a test
    // reuse one name. The stream closes on return, so the bytes are on disk before Load is called.
    void Write(const char* name, const std::string& bytes)
    {
        std::ofstream out(m_root / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Turns null into a visible text, so a missing key differs from an empty value and no string
    // is built from a null pointer.
    static std::u16string Value(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

    CGameStringTable table;
    CFileLogCapture log;

private:
    std::filesystem::path m_root;
};

TEST_F(GameStringTableTest, PairsLoadInOrderAndEscapesBecomeLineFeeds)
{
    // Strings alternate key and value: ten lines make five pairs.
    Write("systemStrings.gamestr",
          Utf16LinesFile({u"Title", u"Ski jumping", u"Two", u"a\\nb\\nc", u"Ends", u"x\\", u"Quote", u"\\\\n",
                          u"Unicode", u"\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148 \U0001F3BF"}));
    ASSERT_TRUE(table.Load("systemStrings.gamestr"));
    ASSERT_EQ(table.GetCount(), 5);
    EXPECT_STREQ(table.GetKey(0), "Title");
    EXPECT_STREQ(table.GetKey(4), "Unicode");
    EXPECT_EQ(table.GetKey(5), nullptr);
    EXPECT_EQ(table.GetKey(-1), nullptr);

    EXPECT_EQ(Value(table.Find("Title")), u"Ski jumping");
    // Each backslash-n pair is one LF, two characters shorter per pair.
    EXPECT_EQ(Value(table.Find("Two")), u"a\nb\nc");
    // A backslash that ends the value has no n to pair with and stays.
    EXPECT_EQ(Value(table.Find("Ends")), u"x\\");
    // The file holds two backslashes and an n. The first stays and the second joins the n, so
    // doubling a backslash does not protect it.
    EXPECT_EQ(Value(table.Find("Quote")), u"\\\n");
    // Values stay UTF-16, characters outside the code page included.
    EXPECT_EQ(Value(table.Find("Unicode")), u"\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148 \U0001F3BF");
}

TEST_F(GameStringTableTest, KeysMatchWithoutCaseAndTheFirstFileWins)
{
    Write("nameStrings.gamestr",
          Utf16LinesFile({u"Jumper_Name", u"first", u"\u017Dlu\u0165ou\u010Dk\u00FD", u"horse"}));
    Write("quests.gamestr", Utf16LinesFile({u"JUMPER_NAME", u"second", u"Only_Here", u"quest"}));
    ASSERT_TRUE(table.Load("nameStrings.gamestr"));
    // Kept as a pointer so that the later check compares addresses, not characters.
    const char16_t* first = table.Find("jumper_name");
    ASSERT_TRUE(table.Load("quests.gamestr"));
    // Two pairs from each file: the repeated key is still counted, though Find returns the earlier
    // one.
    EXPECT_EQ(table.GetCount(), 4);

    struct Case
    {
        const char* key;
        std::u16string expected;
    };
    // The last three keys, a prefix, a longer name and an empty one, show that only a whole key
    // matches.
    const Case cases[] = {
        {"Jumper_Name", u"first"},
        {"jUMPER_nAME", u"first"},
        {"only_here", u"quest"},
        // Windows-1250 letters fold too: Z caron, t caron, c caron and y acute upper case.
        {"\x8ELU\x8DOU\xC8K\xDD", u"horse"},
        {"\x9Elu\x9Dou\xE8k\xFD", u"horse"},
        {"Jumper", u"<null>"},
        {"Jumper_Name_", u"<null>"},
        {"", u"<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(table.Find(c.key)), c.expected) << c.key;
    EXPECT_EQ(table.Find(nullptr), nullptr);
    // A text found earlier stays where it was while more files are appended.
    EXPECT_EQ(table.Find("Jumper_Name"), first);

    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find("Jumper_Name"), nullptr);
}

TEST_F(GameStringTableTest, LineEndsMarksAndLastLines)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        std::vector<std::pair<std::string, std::u16string>> pairs;
    };
    // CR ends a line and LF is skipped. In the second case, dropping the LFs leaves a, A, b, B,
    // each ended by CR. The bytes FE FF read low byte first give U+FFFE, which the code page
    // lacks, hence the '?' in that key.
    const Case cases[] = {
        {"CR only", kUtf16Mark + Utf16Bytes(u"a\rA\rb\rB\r"), {{"a", u"A"}, {"b", u"B"}}},
        {"LF anywhere is dropped",
         kUtf16Mark + Utf16Bytes(u"\na\n\r\nA\r\nb\rB\n\r"),
         {{"a", u"A"}, {"b", u"B"}}},
        {"last value without CR is kept",
         kUtf16Mark + Utf16Bytes(u"a\r\nA\r\nb\r\nB"),
         {{"a", u"A"}, {"b", u"B"}}},
        {"last key without a value is dropped", kUtf16Mark + Utf16Bytes(u"a\r\nA\r\nb\r\n"), {{"a", u"A"}}},
        {"last key without CR is dropped", kUtf16Mark + Utf16Bytes(u"a\r\nA\r\nb"), {{"a", u"A"}}},
        {"no mark keeps the first character", Utf16Bytes(u"key\r\nvalue\r\n"), {{"key", u"value"}}},
        // A big-endian mark is no mark to skip: it stays as the key's first character.
        {"other first bytes are text", "\xFE\xFF" + Utf16Bytes(u"k\r\nv\r\n"), {{"?k", u"v"}}},
        {"an odd last byte is ignored", kUtf16Mark + Utf16Bytes(u"a\r\nA") + "x", {{"a", u"A"}}},
        {"empty keys are dropped", kUtf16Mark + Utf16Bytes(u"\r\nlost\r\nk\r\nv\r\n"), {{"k", u"v"}}},
        {"empty values are kept", kUtf16Mark + Utf16Bytes(u"k\r\n\r\n"), {{"k", u""}}},
        {"only the mark", kUtf16Mark, {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Write("t.gamestr", c.bytes);
        // Without this, pairs of earlier cases would add to the count, and their "a" would be
        // found first.
        table.Clear();
        ASSERT_TRUE(table.Load("t.gamestr"));
        // Fatal on purpose: with too few pairs, GetKey below could return null, which must not be
        // compared with a std::string.
        ASSERT_EQ(table.GetCount(), int32_t(c.pairs.size()));
        for (size_t i = 0; i < c.pairs.size(); ++i)
        {
            EXPECT_EQ(table.GetKey(int32_t(i)), c.pairs[i].first);
            EXPECT_EQ(Value(table.Find(c.pairs[i].first.c_str())), c.pairs[i].second);
        }
    }
}

TEST_F(GameStringTableTest, LongLinesAreCutAndMissingFilesChangeNothing)
{
    const std::u16string longKey(300, u'k');
    const std::u16string longValue(70000, u'v');
    // The pair after the oversized value proves that the cut-off remainder is skipped up to the
    // line's end; read as a new line, it would shift keys and values.
    Write("long.gamestr", Utf16LinesFile({longKey, u"short", u"big", longValue, u"after", u"ok"}));
    ASSERT_TRUE(table.Load("long.gamestr"));
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_EQ(std::string(table.GetKey(0)), std::string(CGameStringTable::kMaxKeyLength, 'k'));
    EXPECT_EQ(Value(table.Find("big")), std::u16string(CGameStringTable::kMaxValueLength, u'v'));
    EXPECT_EQ(Value(table.Find("after")), u"ok");

    EXPECT_FALSE(table.Load("monsters.gamestr"));
    EXPECT_FALSE(table.Load(nullptr));
    EXPECT_EQ(table.GetCount(), 3);
}

TEST(GameStringConversions, AnsiAndWideRoundTripThroughTheCodePage)
{
    // Every byte converts and comes back.
    char all[256];
    // Byte b lands at index b - 1, because zero is left out as the terminator; the lookups below
    // subtract 1 for that reason.
    for (int i = 1; i < 256; ++i)
        all[i - 1] = char(i);
    all[255] = 0;
    char16_t wide[256];
    // The size is in bytes, but the result counts UTF-16 units with the terminator: 255 + 1.
    EXPECT_EQ(AnsiToWide(all, wide, sizeof(wide)), 256);
    EXPECT_EQ(wide[0x8A - 1], u'\u0160');
    EXPECT_EQ(wide[0xB9 - 1], u'\u0105');
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    // Windows-1250 assigns no character to 0x81; it maps to the control code of equal value, so
    // the round trip loses nothing.
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');
    char back[256];
    EXPECT_EQ(WideToAnsi(back, wide, sizeof(back)), 256);
    EXPECT_EQ(std::string(back), std::string(all));

    struct Case
    {
        const char16_t* wide;
        int32_t size;
        const char* ansi;
        int32_t written;
    };
    // The written count includes the terminator: seven letters give 8, and a size of 1 leaves room
    // for the terminator alone.
    const Case cases[] = {
        {u"Plan\u011Bta", 16, "Plan\xECta", 8},
        // Outside the code page: one '?' per character, a surrogate pair included.
        {u"a\u4E2Db\U0001F3BFc", 16, "a?b?c", 6},
        {u"\xD800x", 16, "?x", 3},
        // Cut to fit, always terminated.
        {u"abcdef", 4, "abc", 4},
        {u"abc", 1, "", 1},
    };
    for (const Case& c : cases)
    {
        char out[16];
        EXPECT_EQ(WideToAnsi(out, c.wide, c.size), c.written) << c.ansi;
        EXPECT_STREQ(out, c.ansi);
    }

    char16_t small[4];
    // Eight bytes hold four units: three letters and the terminator.
    EXPECT_EQ(AnsiToWide("abcdef", small, sizeof(small)), 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    // One byte cannot hold even a two-byte terminator, so the result is 0, where WideToAnsi with
    // size 1 returns 1.
    EXPECT_EQ(AnsiToWide("abc", small, 1), 0);
    EXPECT_EQ(AnsiToWide(nullptr, small, sizeof(small)), 0);
    EXPECT_EQ(WideToAnsi(nullptr, u"abc", 8), 0);
}
