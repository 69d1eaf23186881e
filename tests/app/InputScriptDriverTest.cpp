// The input script driver: a refused script leaves the game running without one, and a
// script can be started again after another (or after a refused one).
#include "app/InputScriptDriver.h"

#include "core/GlobalTimer.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <string>

namespace input_script_driver_test
{

TEST(InputScriptDriver, ARefusedScriptLeavesNoneRunningAndAnotherCanStart)
{
    const TempFolder folder("inputscriptdriver");
    ASSERT_TRUE(folder.Made());
    WriteFileBytes(folder.Path() / "good.txt", "after 1\nquit\n");
    WriteFileBytes(folder.Path() / "bad.txt", "after 1\ntap NoSuchKey\n");
    WriteFileBytes(folder.Path() / "nul.txt", std::string("tap Return\0x\n", 13));

    struct Case
    {
        std::string path;
        bool runs;
    };
    const Case cases[] = {
        {(folder.Path() / "good.txt").string(), true},
        {(folder.Path() / "bad.txt").string(), false},
        {(folder.Path() / "good.txt").string(), true},
        {(folder.Path() / "nul.txt").string(), false},
        {folder.Path().string(), false},
        {(folder.Path() / "missing.txt").string(), false},
        {(folder.Path() / "good.txt").string(), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(StartInputScriptFrom(c.path.c_str()), c.runs) << c.path;
        EXPECT_EQ(IsInputScriptRunning(), c.runs) << c.path;
    }
    StopInputScript();
    EXPECT_FALSE(IsInputScriptRunning());
}

// After a clock step every frame lasts the same time on the clocks, however long it took,
// and the clocks stand still within a frame; the platform counter is back once the script
// stops.
TEST(InputScriptDriver, AClockStepGivesEveryFrameTheSameLength)
{
    const TempFolder folder("inputscriptdriver");
    ASSERT_TRUE(folder.Made());
    WriteFileBytes(folder.Path() / "clock.txt", "clock 20\nafter 100\n");
    ASSERT_TRUE(StartInputScriptFrom((folder.Path() / "clock.txt").string().c_str()));
    InputScriptBeforeFrame(nullptr);
    const double frequency = gCounterFrequency;
    for (int frame = 0; frame < 4; ++frame)
    {
        const int64_t before = gGlobalTimer.GetUniversalTime().GetTicks();
        EXPECT_EQ(gGlobalTimer.GetUniversalTime().GetTicks(), before) << "still within a frame";
        InputScriptAfterFrame();
        InputScriptBeforeFrame(nullptr);
        const int64_t after = gGlobalTimer.GetUniversalTime().GetTicks();
        EXPECT_NEAR(double(after - before) / frequency, 0.05, 1e-6) << frame;
    }
    StopInputScript();
    const int64_t first = gGlobalTimer.GetUniversalTime().GetTicks();
    int64_t later = first;
    for (int spin = 0; spin < 100000000 && later == first; ++spin)
        later = gGlobalTimer.GetUniversalTime().GetTicks();
    EXPECT_NE(later, first) << "the platform counter runs again";
}

} // namespace input_script_driver_test
