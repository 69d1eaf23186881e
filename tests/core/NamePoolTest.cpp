// CNamePool: the seeded ids, interning rules, registration counts and the growth of the
// text and id arrays; and the chunk file's assignment shortcut.
#include <gtest/gtest.h>

#include "core/NamePool.h"

#include <string>

// Checks a pool that maps names to small integer ids and back and counts how often each name is
// registered. After Reset it holds NONE as id 0 and LUA-CALL as id 1, so new names get ids from 2
// in order of first use. AddName returns the id, while AssignName updates an id the caller already
// holds.
TEST(NamePoolTest, SeededNamesAndNewNames)
{
    CNamePool pool;
    pool.Reset();
    struct Case
    {
        const char* name;
        int32_t id;
    };
    // The rows share one pool, so their order matters: JUMP gets 2 and finds it again in the last
    // row. Blank names map to 0, and case counts, so "none" is a new name.
    const Case cases[] = {
        {" ", 0},    {"", 0},     {"   ", 0},   {"NONE", 0}, {"LUA-CALL", 1},
        {"JUMP", 2}, {"none", 3}, {" JUMP", 4}, {"JUMP", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pool.AddName(c.name), c.id) << "'" << c.name << "'";
    EXPECT_EQ(pool.AddName(nullptr), 0);
    EXPECT_STREQ(pool.GetName(4), " JUMP") << "leading blanks are kept";
    EXPECT_STREQ(pool.GetName(99), "");
    EXPECT_EQ(pool.GetCount(), 5);
}

TEST(NamePoolTest, RegistrationCounts)
{
    CNamePool pool;
    pool.Reset();
    EXPECT_EQ(pool.GetUseCount(0), 1) << "id 0 is never raised";
    EXPECT_EQ(pool.GetUseCount(1), 2);
    pool.AddName("NONE");
    EXPECT_EQ(pool.GetUseCount(0), 1);
    const int32_t id = pool.AddName("TAKEOFF");
    EXPECT_EQ(pool.GetUseCount(id), 2) << "a new name starts at 2";
    pool.AddName("TAKEOFF");
    EXPECT_EQ(pool.GetUseCount(id), 3);
}

TEST(NamePoolTest, ManyNamesSurviveGrowth)
{
    CNamePool pool;
    pool.Reset();
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(pool.AddName(("name-" + std::to_string(i)).c_str()), i + 2);
    // Reads back only after all 500 are in, so early names must have survived every growth.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(std::string(pool.GetName(i + 2)), "name-" + std::to_string(i));
    EXPECT_STREQ(pool.GetName(0), "NONE");
    EXPECT_STREQ(pool.GetName(1), "LUA-CALL");
}

TEST(NamePoolTest, AssignNameKeepsTheHeldIdAndStartsNewNamesAtOne)
{
    CNamePool pool;
    pool.Reset();
    const int32_t land = pool.AddName("LAND");
    const int32_t countBefore = pool.GetUseCount(land);

    int32_t id = land;
    pool.AssignName(id, "LAND");
    EXPECT_EQ(id, land);
    EXPECT_EQ(pool.GetUseCount(land), countBefore) << "the held id is not counted again";

    id = 0;
    pool.AssignName(id, "LAND");
    EXPECT_EQ(id, land);
    EXPECT_EQ(pool.GetUseCount(land), countBefore + 1);

    pool.AssignName(id, "  ");
    EXPECT_EQ(id, 0);

    pool.AssignName(id, "FALL");
    EXPECT_EQ(id, land + 1);
    // AssignName starts a new name at 1, where AddName starts it at 2.
    EXPECT_EQ(pool.GetUseCount(id), 1);

    pool.AssignName(id, "NONE");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(pool.GetUseCount(0), 1);
}

TEST(NamePoolTest, GlobalPoolIsSeeded)
{
    EXPECT_STREQ(gNamePool.GetName(gNoneNameId), "NONE");
    EXPECT_STREQ(gNamePool.GetName(gLuaCallNameId), "LUA-CALL");
    EXPECT_EQ(gNoneNameId, 0);
    EXPECT_EQ(gLuaCallNameId, 1);
}
