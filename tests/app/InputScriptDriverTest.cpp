// The input script driver: a refused script leaves the game running without one, and a
// script can be started again after another (or after a refused one).
#include "app/InputScriptDriver.h"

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

} // namespace input_script_driver_test
