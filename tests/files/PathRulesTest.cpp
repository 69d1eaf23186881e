// NormalizePath and MatchWildcard, table-driven: the folding rules, the containment
// they give a mounted folder, and the listing pattern with its one restart.
#include "files/PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A mounted folder as the file system writes it: absolute, backslashes, no trailing one.
const std::string kFolder = "\\home\\me\\game\\locals";

struct NormalizeCase
{
    std::string path;
    size_t rootLength;
    bool ok;
    std::string expected; // when ok
};

TEST(PathRulesTest, NormalizePathFoldsAndConfines)
{
    const size_t L = kFolder.size();
    const NormalizeCase cases[] = {
        // Folding below the folder.
        {kFolder + "\\a\\..\\b", L, true, kFolder + "\\b"},
        {kFolder + "\\a\\b\\..\\..\\c", L, true, kFolder + "\\c"},
        {kFolder + "\\.\\.\\x", L, true, kFolder + "\\x"},
        {kFolder + "\\a\\.\\..\\b", L, true, kFolder + "\\b"},
        {kFolder + "\\hills\\hill.scene", L, true, kFolder + "\\hills\\hill.scene"},
        {kFolder, L, true, kFolder},
        {kFolder + "\\a\\", L, true, kFolder + "\\a\\"},
        {kFolder + "\\...\\x", L, true, kFolder + "\\...\\x"},
        {kFolder + "\\..x\\y", L, true, kFolder + "\\..x\\y"},
        // A trailing "\." or "\.." is folded too.
        {kFolder + "\\a\\..", L, true, kFolder},
        {kFolder + "\\a\\.", L, true, kFolder + "\\a"},
        {kFolder + "\\.", L, true, kFolder},
        // Leaving the folder.
        {kFolder + "\\..\\b", L, false, ""},
        {kFolder + "\\..", L, false, ""},
        {kFolder + "\\a\\..\\..", L, false, ""},
        {kFolder + "\\a\\..\\..\\c", L, false, ""},
        {kFolder + "\\.\\..\\c", L, false, ""},
        // Other separators and empty components cannot hide a "..".
        {kFolder + "/a/../../c", L, false, ""},
        {kFolder + "\\\\..\\c", L, false, ""},
        {kFolder + "\\a\\\\..\\b", L, true, kFolder + "\\b"},
        // Root length 0: absolute paths.
        {"\\..\\..\\x", 0, true, "\\..\\..\\x"},
        {".\\a\\b", 0, true, "a\\b"},
        {"\\.\\a", 0, true, "a"},
        {"\\.", 0, true, "\\"},
        {"a\\..\\b", 0, true, "a\\..\\b"},
        {"\\a\\b\\..\\c", 0, true, "\\a\\c"},
        // A leading ".\" or "\.\" before the root fails.
        {".\\abc", 2, false, ""},
        {"\\x\\.\\y", 5, false, ""},
    };
    for (const NormalizeCase& c : cases)
    {
        std::string path = c.path;
        const bool ok = NormalizePath(path, c.rootLength);
        EXPECT_EQ(ok, c.ok) << c.path;
        if (c.ok && ok)
        {
            EXPECT_EQ(path, c.expected) << c.path;
        }
    }
    // The file system's own string type takes the same rules.
    CIString path(kFolder + "\\A\\..\\B");
    ASSERT_TRUE(NormalizePath(path, L));
    EXPECT_EQ(path.str(), kFolder + "\\B");
}

struct WildcardCase
{
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(PathRulesTest, MatchWildcardFollowsTheListingRules)
{
    const WildcardCase cases[] = {
        {"water.cg", "*.cg*", true},
        {"A.B.CGFX", "*.cg*", true}, // the second '.' is found on the restart
        {"x.visx", "*.vis", false},
        {"x.vis", "*.vis", true},
        {"X.VIS", "*.vis", true},
        {"abc", "abc*d", true}, // the name runs out at a '*'
        {"ac", "a?c", false},
        {"abc", "a?c", true},
        {"ABC", "abc", true},
        {"abcd", "abc", false},
        {"abc", "abcd", false},
        {"anything", "*", true},
        {"abc", "abc*", true},
        {"aaab", "*ab", true},
        // Only the first literal after a star is retried.
        {"abxbc", "*a*bc", false},
        {"hill.scene", "hill.*", true},
        {"hills", "hill.*", false},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
    EXPECT_FALSE(MatchWildcard(nullptr, "*"));
    EXPECT_FALSE(MatchWildcard("a", nullptr));
}

} // namespace
