// The file system's case folding: ASCII letters only, in every locale.
#include "files/IString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

namespace
{
struct FoldCase
{
    std::string_view a;
    std::string_view b;
    int order;
};

void ExpectOrders()
{
    const FoldCase cases[] = {
        {"Textures\\A.TGA", "textures\\a.tga", 0},
        {"abc", "ABD", -1},
        {"Z", "a", 1},
        // '[' and '{' sit beside the letters; neither is a letter.
        {"[", "{", -1},
        {"@", "`", -1},
        // Bytes past ASCII are not folded.
        {"\xC4", "\xE4", -1},
        {"\xE4", "\xC4", 1},
        {"ab", "AB\xC4", -1},
    };
    for (const FoldCase& c : cases)
    {
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    }
}

TEST(IStringTest, FoldsAsciiLettersOnly)
{
    ExpectOrders();
}

TEST(IStringTest, OrderDoesNotFollowTheLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.ISO-8859-1") == nullptr && std::setlocale(LC_ALL, "de_DE") == nullptr &&
        std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no German locale on this system";
    ExpectOrders();
    std::setlocale(LC_ALL, saved.c_str());
}
} // namespace
