// Start-up stage 0 makes the console and the settings groups and starts the console;
// stage numbers outside 0..4 do nothing; the shutdown takes everything down again, the
// console last, and may run twice.
#include "app/EngineStartup.h"

#include "TestFiles.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/EngineFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "tests/app/StartupStateScope.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

// Runs stage 0 against a temporary program folder and follows the global pointers from null to set
// and back to null.
TEST(EngineStartup, StageZeroMakesConsoleAndGroupsAndShutdownReleasesThem)
{
    // Declared first, so its destructor runs after those of the other locals, also when an ASSERT
    // leaves the test early.
    const StartupStateScope startupState;
    namespace fs = std::filesystem;
    const std::string folder = MakeTempFolder("engine-startup").string();
    ASSERT_FALSE(folder.empty());
    EngineStartupServices services = GetDefaultEngineStartupServices();
    // Only a pointer into the string is stored, so folder must stay alive and unchanged while
    // these services are installed.
    services.executableFolder = folder.c_str();
    SetEngineStartupServices(services);

    // Null beforehand, so the console found below must come from stage 0.
    ASSERT_EQ(gConsole, nullptr);
    RunStartupStage(ENGINE_LOCAL_GAME, 0x1234, 0, nullptr);
    EXPECT_EQ(gEngineMode, ENGINE_LOCAL_GAME);
    EXPECT_EQ(gEngineInstance, uintptr_t(0x1234));
    // The folder was given without a trailing slash, and the stored form ends with one.
    EXPECT_EQ(std::string(gProgramFolder), folder + "/");

    ASSERT_NE(gConsole, nullptr);
    EXPECT_TRUE(gConsole->IsRunning());
    EXPECT_EQ(gConsole->GetStartParameter(), uintptr_t(0x1234));
    ASSERT_NE(gEngineGlobals.EngineFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GameFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GameDebugFeel, nullptr);
    ASSERT_NE(gEngineGlobals.GlobalFeel, nullptr);
    EXPECT_STREQ(gEngineGlobals.GameFeel->First_level_scene, "[First level scene]");

    // These are the nearest numbers outside 0..4 on either side.
    for (int32_t stage : {5, -1})
    {
        RunStartupStage(ENGINE_LOCAL_GAME, 0x1234, stage, nullptr);
    }
    EXPECT_TRUE(gConsole->IsRunning());

    ShutdownEngine();
    EXPECT_EQ(gConsole, nullptr);
    EXPECT_EQ(gEngineGlobals.EngineFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.GameFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.GlobalFeel, nullptr);
    ShutdownEngine();
    EXPECT_EQ(gConsole, nullptr);

    // The defaults go back before folder, whose characters the test's services point to, is
    // destroyed.
    SetEngineStartupServices(GetDefaultEngineStartupServices());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
