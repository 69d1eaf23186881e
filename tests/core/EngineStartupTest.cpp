// Start-up stage 0 makes the console and the settings groups and starts the console;
// the shutdown takes them down again, the console last, and may run twice.
#include "core/EngineStartup.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/EngineFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(EngineStartup, StageZeroMakesConsoleAndGroupsAndShutdownReleasesThem)
{
    ASSERT_EQ(gConsole, nullptr);
    RunStartupStage(ENGINE_LOCAL_GAME, 0x1234, 0, nullptr);
    EXPECT_EQ(gEngineMode, ENGINE_LOCAL_GAME);
    EXPECT_EQ(gEngineInstance, uintptr_t(0x1234));
    std::string folder = gProgramFolder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');

    ASSERT_NE(gConsole, nullptr);
    EXPECT_TRUE(gConsole->IsRunning());
    EXPECT_EQ(gConsole->GetStartParameter(), uintptr_t(0x1234));
    ASSERT_NE(gEngineGlobals.EngineFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GameFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GameDebugFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GlobalFeel, nullptr);
    EXPECT_STREQ(gEngineGlobals.GameFeel->First_level_scene, "[First level scene]");

    // Stages that have nothing of their own change nothing.
    for (int32_t stage : {1, 2, 3, 4, 5, -1})
    {
        RunStartupStage(ENGINE_LOCAL_GAME, 0x1234, stage, nullptr);
    }
    EXPECT_TRUE(gConsole->IsRunning());

    gConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
    std::string logPath = gConsole->GetLogPath();
    ShutdownEngine();
    EXPECT_EQ(gConsole, nullptr);
    EXPECT_EQ(gEngineGlobals.EngineFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.GameFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.GlobalFeel, nullptr);
    ShutdownEngine();
    EXPECT_EQ(gConsole, nullptr);
    if (!logPath.empty())
    {
        std::remove(logPath.c_str());
    }
}
