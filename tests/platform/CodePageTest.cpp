// The system code page: Windows-1250 bytes to UTF-16 and back, whatever the locale, and
// its letter case.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(CodePage, BytesMapToWindows1250)
{
    struct Case
    {
        unsigned char byte;
        char16_t unit;
    };
    const Case cases[] = {
        {0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'}, {0x9E, u'\u017E'},
        {0xA3, u'\u0141'}, {0xB9, u'\u0105'}, {0xC8, u'\u010C'}, {0xD7, u'\u00D7'}, {0xDF, u'\u00DF'},
        {0xEC, u'\u011B'}, {0xF8, u'\u0159'}, {0xFF, u'\u02D9'},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(platform::CodePageByteToUtf16(c.byte), c.unit) << int(c.byte);
        EXPECT_EQ(platform::Utf16ToCodePageByte(c.unit), c.byte) << int(c.byte);
    }
    // Every byte comes back; units outside the page become '?'.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(platform::Utf16ToCodePageByte(platform::CodePageByteToUtf16((unsigned char)byte)), byte);
    EXPECT_EQ(platform::Utf16ToCodePageByte(u'\u00EC'), '?');
    EXPECT_EQ(platform::Utf16ToCodePageByte(u'\u4E2D'), '?');
}

TEST(CodePage, TheLocaleChangesNothing)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(platform::CodePageByteToUtf16(0x8A), u'\u0160');
    EXPECT_TRUE(platform::CodePageEqualsNoCase("\x8A", "\x9A"));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CodePage, LetterCaseFollowsTheCodePage)
{
    // Each folded byte is the lower-case letter of its upper-case one: in Unicode the two
    // lie one apart (Latin Extended-A pairs) or 0x20 apart (Latin-1 letters).
    int folded = 0;
    for (int byte = 0x80; byte < 256; ++byte)
    {
        const unsigned char lower = platform::CodePageToLower((unsigned char)byte);
        if (lower == byte)
            continue;
        ++folded;
        const int distance = int(platform::CodePageByteToUtf16(lower)) -
                             int(platform::CodePageByteToUtf16((unsigned char)byte));
        EXPECT_TRUE(distance == 1 || distance == 0x20) << byte;
        EXPECT_EQ(platform::CodePageToLower(lower), lower) << byte;
    }
    EXPECT_EQ(folded, 40);

    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Stone", "STONE", true},   {"\xA3\xF3\xE6", "\xB3\xD3\xC6", true}, // L stroke, o acute, c acute
        {"\xD7", "\xF7", false}, // multiplication and division signs
        {"\xDF", "SS", false},   // sharp s has no upper case here
        {"Stone", "Stones", false}, {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::CodePageEqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_LT(platform::CodePageCompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(platform::CodePageCompareNoCase("abcd", "ABC"), 0);
    EXPECT_TRUE(platform::CodePageStartsWithNoCase("STONE:wet", "stone"));
    EXPECT_FALSE(platform::CodePageStartsWithNoCase("St", "stone"));
}

TEST(CodePage, TextsAreCutToTheirBuffers)
{
    char16_t wide[4];
    EXPECT_EQ(platform::CodePageToUtf16("\x8A\x9A", wide, 4), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u0160\u0161");
    EXPECT_EQ(platform::CodePageToUtf16("abcdef", wide, 4), 4u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(platform::CodePageToUtf16("abc", wide, 0), 0u);

    char narrow[3];
    EXPECT_EQ(platform::Utf16ToCodePage(u"\u0160\u0161x", narrow, 3), 3u);
    EXPECT_STREQ(narrow, "\x8A\x9A");
    EXPECT_EQ(platform::Utf16ToCodePage(nullptr, narrow, 3), 0u);
}
