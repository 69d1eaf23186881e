// CItem: the name-numbering rule.
#include <gtest/gtest.h>

#include "files/Item.h"

// Checks CItem::IncrementName against a table of names, with the input printed on a mismatch.
TEST(ItemIncrementName, NumbersTheTrailingRun)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // Not every result keeps its stem: "123" gives "1", and 99999999999 needs more than 32 bits.
    const Case cases[] = {
        {"Box", "Box-0"},       {"Box-0", "Box-1"}, {"Box9", "Box10"},
        {"Box09", "Box10"},     {"123", "1"},       {"", "-0"},
        {"Barrel7", "Barrel8"}, {"a-99", "a-100"},  {"x99999999999", "x100000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CItem::IncrementName(c.name), c.expected) << c.name;
}
