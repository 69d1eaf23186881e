// The script host before main: objects that other files build during static
// initialisation (the game's global among them) already ask it to forget their script
// twins, and it answers as a host with no state open.
#include "script/LuaSystem.h"

#include <gtest/gtest.h>

namespace luasystembeforemaintest
{
struct SBuiltBeforeMain
{
    SBuiltBeforeMain()
    {
        gLua.RemoveMate(this, "SBuiltBeforeMain");
        hadState = gLua.GetState() != nullptr;
        wasRunning = gLua.IsRunning();
        failures = gLua.GetFailureCount();
        asked = true;
    }

    bool asked = false;
    bool hadState = true;
    bool wasRunning = true;
    int32_t failures = -1;
};

SBuiltBeforeMain gBuiltBeforeMain;

TEST(LuaSystemBeforeMainTest, AnswersObjectsBuiltBeforeMainAsAHostWithNoState)
{
    EXPECT_TRUE(gBuiltBeforeMain.asked);
    EXPECT_FALSE(gBuiltBeforeMain.hadState);
    EXPECT_FALSE(gBuiltBeforeMain.wasRunning);
    EXPECT_EQ(gBuiltBeforeMain.failures, 0);
}
} // namespace luasystembeforemaintest
