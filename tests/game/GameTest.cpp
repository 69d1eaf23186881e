// The game object: its statistics slots, the gamma ramp rule, the focus handling of the
// frame with pause and resume, and the display-mode request of ApplyVideoSettings.
#include "game/Game.h"
#include "TestFiles.h"
#include "game/GammaRamp.h"
#include "tests/files/SaveFolderRedirect.h"
#include "ui/Screenshots.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

// Publishes default game and debug settings through the engine globals and takes them away
// afterwards. The tests change the members to steer a CGame that each of them builds itself.
class GameObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        m_savedSceneReady = gSceneReady;
        // A scene is ready, but with no render context the frames draw nothing.
        gSceneReady = 1;
    }
    void TearDown() override
    {
        gEngineGlobals = CEngineGlobals();
        gSceneReady = m_savedSceneReady;
    }

    CGameFeel m_gameFeel;
    CGameDebugFeel m_debugFeel;
    uint8_t m_savedSceneReady = 0;
};

TEST_F(GameObjectTest, TimedPanelsHaveCountersAndVisibilityComesFromTheSettings)
{
    // One character per panel: '1' shows it, '0' hides it. This sets slots 0 to 3 and copies no
    // terminator, so the rest of the string keeps its defaults.
    std::memcpy(m_debugFeel.Visible_statistics, "1010", 4);
    // Looked up by name, so the test does not depend on the panel's place in the table.
    const int consolePrint = FindStatisticsPanel("ConsolePrint");
    ASSERT_GE(consolePrint, 0);
    m_debugFeel.Visible_statistics[consolePrint] = '1';

    CGame game;
    int timed = 0;
    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        // The timers exist from construction on, before Init, and only for panels that the table
        // marks as timed.
        EXPECT_EQ(game.Counters[i].Timer != nullptr, kStatisticsPanels[i].timed) << kStatisticsPanels[i].name;
        timed += game.Counters[i].Timer != nullptr;
    }
    EXPECT_EQ(timed, kTimedStatisticsPanelCount);

    game.Init(0, 0);
    EXPECT_TRUE(game.Counters[0].Visible);
    EXPECT_FALSE(game.Counters[1].Visible);
    EXPECT_TRUE(game.Counters[2].Visible);
    EXPECT_FALSE(game.Counters[3].Visible);
    EXPECT_FALSE(game.Counters[3].Timer->IsEnabled()) << "hidden panels do not time";
    EXPECT_TRUE(game.Counters[consolePrint].Timer->IsEnabled());

    // Release drops the timers, so a game object that is used again has to get them back from
    // Init.
    game.Release();
    EXPECT_EQ(game.Counters[consolePrint].Timer, nullptr);
    game.Init(0, 0);
    EXPECT_NE(game.Counters[consolePrint].Timer, nullptr) << "a new run has its counters again";
}

TEST_F(GameObjectTest, InitTakesTheSizeFromTheSettingsAndRaisesTheStart)
{
    // Init(0, 0) falls back to these settings. The fraction is cut off rather than rounded, so
    // 1024.7 gives 1024.
    m_gameFeel.ScreenWidth = 1024.7f;
    m_gameFeel.ScreenHeight = 768.0f;
    m_gameFeel.Is16bitOr32bit = 1;
    CGame game;
    // Raised beforehand to show that Init drops a request left over from earlier.
    game.Display.DisplayChangeRequested = true;
    game.Init(0, 0);
    EXPECT_EQ(game.DisplayWidth, 1024);
    EXPECT_EQ(game.DisplayHeight, 768);
    EXPECT_TRUE(game.Display.Display32Bit);
    EXPECT_TRUE(game.Run.StartRequested);
    EXPECT_TRUE(game.Run.GameRunning);
    EXPECT_FALSE(game.Display.DisplayChangeRequested);
    EXPECT_EQ(game.Output.RenderContext, -1);

    // A size passed in wins over the settings, which still say 1024 by 768.
    game.Init(320, 200);
    EXPECT_EQ(game.DisplayWidth, 320);
    EXPECT_EQ(game.DisplayHeight, 200);
}

TEST_F(GameObjectTest, GammaRampFollowsThePowerRule)
{
    struct Case
    {
        float gamma;
        int index;
        uint16_t expected;
    };
    const Case cases[] = {
        {1.0f, 0, 256},     // 1/256 x 65535 + 0.5
        {1.0f, 127, 32768}, // 0.5 x 65535 + 0.5
        {1.0f, 255, 65535}, // 65535.5 clamped
        {2.0f, 127, 16384}, // 0.25 x 65535 + 0.5
        {0.5f, 63, 32768},  // sqrt(0.25) x 65535 + 0.5
    };
    platform::GammaRamp ramp;
    for (const Case& c : cases)
    {
        // An entry is ((index + 1) / 256) to the power of gamma, times 65535, plus 0.5, cut to a
        // whole number. For gamma 2 at index 127 that is 0.5 squared, so 16384.25 becomes 16384.
        // The three colours share one curve.
        CGammaRamp::BuildRamp(c.gamma, ramp);
        EXPECT_EQ(ramp.red[c.index], c.expected) << c.gamma << " at " << c.index;
        EXPECT_EQ(ramp.green[c.index], c.expected);
        EXPECT_EQ(ramp.blue[c.index], c.expected);
    }
}

TEST_F(GameObjectTest, RefusedRampIsNeverRestored)
{
    // No window: the screen's ramp can be neither read nor set.
    CGammaRamp gammaRamp;
    gammaRamp.Save();
    // With no ramp saved, Apply must not mark the screen as changed, or Restore would later put
    // back a ramp that was never read.
    gammaRamp.Apply();
    EXPECT_FALSE(gammaRamp.IsChanged());
    gammaRamp.Restore();
    EXPECT_FALSE(gammaRamp.IsChanged());
}

TEST_F(GameObjectTest, DeactivationPausesAndActivationResumesOnlyWhileRunning)
{
    struct Case
    {
        int32_t state;
        bool pausedBefore;
        bool pausedWhileInactive;
    };
    // State 0 is the running game and 4 is starting or loading. The second case is paused by hand
    // beforehand, which the return of the focus must not undo.
    const Case cases[] = {
        {0, false, true},
        {0, true, true},
        // Starting or loading: no pause, but the window is still minimised.
        {4, false, false},
    };
    for (const Case& c : cases)
    {
        CGame game;
        game.Init(64, 48);
        game.Run.StartRequested = false;
        game.BeginGame();
        game.PauseGame(c.pausedBefore, false);
        game.SetState(c.state);

        // Focus changes reach the game as request flags, and the next UpdateFrame takes them and
        // lowers them. Deactivated stays up afterwards as the signal for the main loop.
        game.Focus.DeactivateRequested = true;
        game.UpdateFrame();
        EXPECT_FALSE(game.Focus.DeactivateRequested);
        EXPECT_TRUE(game.Focus.Deactivated) << "the main loop is asked to minimise";
        EXPECT_TRUE(game.Focus.AppInactive);
        EXPECT_EQ(game.Run.Paused, c.pausedWhileInactive) << c.state << " " << c.pausedBefore;

        game.Focus.ActivateRequested = true;
        game.UpdateFrame();
        EXPECT_FALSE(game.Focus.ActivateRequested);
        EXPECT_FALSE(game.Focus.AppInactive);
        EXPECT_EQ(game.Run.Paused, c.pausedBefore) << "the pause from before comes back";
    }
}

TEST_F(GameObjectTest, PausedGameTimeStandsAtThePauseTime)
{
    CGame game;
    game.Init(64, 48);
    game.Run.StartRequested = false;
    game.BeginGame();
    // No frame has run yet, so the frame clock is brought to the current game time by hand before
    // the pause.
    gFrameClock.CurrentFrameTime = gGlobalTimer.GetGameTime();
    game.PauseGame(true, false);
    // The real clock keeps running between these calls, so the two are equal only because the game
    // time stands still while paused.
    EXPECT_EQ(gGlobalTimer.GetGameTime(), game.Run.PauseTime);
    game.PauseGame(false, false);
    EXPECT_FALSE(game.Run.Paused);
    // This test uses the real counter, so time may already have moved on after the resume. It must
    // not fall behind the pause time.
    EXPECT_GE(gGlobalTimer.GetGameTime(), game.Run.PauseTime);
}

TEST_F(GameObjectTest, FramesWaitForTheStartAndTheRunningFlag)
{
    CGame game;
    game.Init(64, 48);
    // Serves as a probe: a frame that really runs lowers this request, so finding it still raised
    // means that the frame was skipped.
    game.Focus.DeactivateRequested = true;
    game.UpdateFrame();
    EXPECT_TRUE(game.Focus.DeactivateRequested) << "a pending start leaves the frame out";
    game.Run.StartRequested = false;
    game.Run.GameRunning = false;
    game.UpdateFrame();
    EXPECT_TRUE(game.Focus.DeactivateRequested) << "a stopped game runs no frame";
}

TEST_F(GameObjectTest, VideoSettingsRequestAModeOnlyWhenTheyDiffer)
{
    CGame game;
    game.Init(640, 480);
    game.ApplyVideoSettings(0);
    EXPECT_FALSE(game.Display.DisplayChangeRequested) << "the defaults are the current mode";

    struct Case
    {
        float width, height;
        int32_t bits32;
        int32_t requestedWidth, requestedHeight;
        bool requested32;
    };
    // The current mode stays at 640 by 480 without 32 bit, because a request alone does not change
    // it. A width of 640.5 therefore counts as different, although the size requested is cut to
    // 640 again.
    const Case cases[] = {
        {800.0f, 600.0f, 0, 800, 600, false},
        {640.0f, 480.0f, 1, 640, 480, true},
        {640.5f, 480.0f, 0, 640, 480, false},
        // No usable size arrives as 0 for the main loop to refuse.
        {-3.0f, 480.0f, 0, 0, 480, false},
    };
    for (const Case& c : cases)
    {
        m_gameFeel.ScreenWidth = c.width;
        m_gameFeel.ScreenHeight = c.height;
        m_gameFeel.Is16bitOr32bit = c.bits32;
        // No main loop takes the request here. Left raised, it would let the next case pass
        // without a new one.
        game.Display.DisplayChangeRequested = false;
        game.ApplyVideoSettings(0);
        EXPECT_TRUE(game.Display.DisplayChangeRequested) << c.width;
        EXPECT_EQ(game.Display.RequestedWidth, c.requestedWidth);
        EXPECT_EQ(game.Display.RequestedHeight, c.requestedHeight);
        EXPECT_EQ(game.Display.Requested32Bit, c.requested32);
    }
}

TEST_F(GameObjectTest, InputNeedsTheGameWindow)
{
    CGame game;
    // Without a window the initialisation fails. The same game object can try again once it has
    // one.
    EXPECT_FALSE(game.InitDirectInput());
    platform::WindowCreateInfo info;
    info.title = "game test";
    game.Display.Window = platform::CreateWindow(info);
    ASSERT_NE(game.Display.Window, nullptr);
    EXPECT_TRUE(game.InitDirectInput());
    platform::DestroyWindow(game.Display.Window);
}

TEST(GameFrameRender, ScriptMemoryIsCollectedEveryIntervalFrames)
{
    struct Case
    {
        int32_t interval;
        std::vector<int32_t> collected;
    };
    // A frame collects when its number is a multiple of the interval, so 3 gives 3, 6 and 9. An
    // interval of 0 or below switches the collection off.
    const Case cases[] = {{0, {}}, {3, {3, 6, 9}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {-2, {}}};
    for (const Case& c : cases)
    {
        std::vector<int32_t> frames;
        for (int32_t frame = 1; frame <= 10; ++frame)
            if (CGame::IsLuaCollectionFrame(frame, c.interval))
                frames.push_back(frame);
        EXPECT_EQ(frames, c.collected) << c.interval;
    }
}

TEST(GameFrameRender, OnlyRelativeNamesInsideTheProgramFolderAreAccepted)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    // Two dots inside a name, as in a..b.tga, are accepted, but as a whole path part they are
    // refused, with either kind of slash. Also refused are absolute paths, drive letters, a
    // missing name, and "shots/..", which ends at the folder itself.
    const Case cases[] = {
        {"shot.tga", true},       {"shots/a.tga", true}, {"a..b.tga", true},     {"../shot.tga", false},
        {"shots/../../x", false}, {"..\\x.tga", false},  {"/etc/passwd", false}, {"\\\\server\\x", false},
        {"c:\\x.tga", false},     {"", false},           {nullptr, false},       {"shots/..", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CGame::IsSafeProgramFileName(c.name), c.safe) << (c.name ? c.name : "(null)");
}

TEST_F(GameObjectTest, AScreenshotRangeOutsideTheScreenRendersNothing)
{
    CGame game;
    game.Init(64, 48);
    const int32_t frame = game.CurrentFrame;
    const int32_t shots = GetScreenshotRequestCount();
    // Left, top, right and bottom as fractions of the screen. In turn: no width, no height, a
    // negative edge, an edge beyond 1, and left and right swapped.
    const float ranges[][4] = {
        {0.5f, 0, 0.5f, 1}, {0, 0, 1, 0}, {-0.1f, 0, 1, 1}, {0, 0, 1.5f, 1}, {0.8f, 0, 0.2f, 1}};
    for (const auto& r : ranges)
    {
        EXPECT_FALSE(game.RenderToBackBufferAndMakeScreenshot(nullptr, 0, 0, r[0], r[1], r[2], r[3], false));
    }
    // The range is the full screen this time, so the refusal comes from the name alone.
    EXPECT_FALSE(game.RenderToBackBufferAndMakeScreenshot("../up.tga", 0, 0, 0, 0, 1, 1, false));
    EXPECT_EQ(game.CurrentFrame, frame) << "no frame was rendered";
    EXPECT_EQ(GetScreenshotRequestCount(), shots);
}

TEST_F(GameObjectTest, SaveFolderIsDeletedOnlyInsideTheProgramFolder)
{
    const TempFolder folder("game_save_folder");
    ASSERT_TRUE(folder.Made());
    const std::filesystem::path& root = folder.Path();
    SaveFolderRedirect redirect;
    // Points the program and save folders below the temporary folder, so the deleting done by Init
    // touches nothing else.
    redirect.Redirect(root);
    std::filesystem::create_directories(root / "program" / "current-save");
    WriteFileBytes(root / "program" / "current-save" / "old.sav", "old");
    CGame game;
    // Init empties the current save folder but leaves the folder itself in place.
    game.Init(64, 48);
    EXPECT_TRUE(std::filesystem::is_directory(root / "program" / "current-save"));
    EXPECT_FALSE(std::filesystem::exists(root / "program" / "current-save" / "old.sav"));

    // A save path outside the program folder is created but never emptied.
    std::filesystem::create_directories(root / "outside");
    WriteFileBytes(root / "outside" / "keep.txt", "keep");
    std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s", (root / "outside").c_str());
    game.Init(64, 48);
    EXPECT_TRUE(std::filesystem::exists(root / "outside" / "keep.txt"));
    EXPECT_FALSE(CGame::IsStrictlyInsideProgramFolder(gProgramFolder)) << "the folder itself is not inside";
    // The text begins with the program folder, yet the path leads out of it again. Comparing the
    // beginnings of the strings would wrongly accept it.
    std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s/../outside", (root / "program").c_str());
    EXPECT_FALSE(CGame::IsStrictlyInsideProgramFolder(gCurrentSavePath));
    redirect.Restore();
}

TEST_F(GameObjectTest, PendingScreenshotsTakeOneShotPerFrame)
{
    CGame game;
    game.Init(64, 48);
    game.Output.PendingScreenshots = 3;
    const int32_t shots = GetScreenshotRequestCount();
    // The fourth frame finds nothing pending: the number of requests stays at 3 and the pending
    // count at 0 instead of dropping below.
    for (int frame = 1; frame <= 4; ++frame)
    {
        game.RenderFrame(false);
        EXPECT_EQ(GetScreenshotRequestCount(), shots + std::min(frame, 3)) << frame;
        EXPECT_EQ(game.Output.PendingScreenshots, std::max(3 - frame, 0)) << frame;
    }
}

namespace
{
// Ticks for the statistics test, registered at 1000 per second, so adding 20 means 20
// milliseconds.
int64_t gStatisticsCounter = 0;
int64_t StatisticsCounter()
{
    return gStatisticsCounter;
}
} // namespace

TEST_F(GameObjectTest, FramesFillTheRateSlotFromTheRealTimeBetweenThem)
{
    CGlobalTimer::SetCounterSource(&StatisticsCounter, 1000);
    gStatisticsCounter = 0;
    {
        // The inner block ends the game's life before the counter source is taken away below.
        CGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        game.Run.StartRequested = false;
        game.BeginGame();
        game.UpdateFrame();
        EXPECT_EQ(game.Counters[0].Value, 0.0f) << "the first frame has no rate";
        gStatisticsCounter += 20; // 20 ms later
        game.UpdateFrame();
        // One frame in 20 ms is 1000 / 20 = 50 frames per second.
        EXPECT_FLOAT_EQ(game.Counters[0].Value, 50.0f);
        // The frame number starts at 1, so two frames bring it to 3.
        EXPECT_EQ(game.CurrentFrame, 3);
    }
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

TEST_F(GameObjectTest, ScriptOperationsStoreTheirValuesAndGuardTheirInput)
{
    CGame game;
    game.SetRenderPause(-5);
    EXPECT_EQ(game.Output.RenderPause, 0) << "a negative pause is none";
    game.SetRenderPause(40);
    EXPECT_EQ(game.Output.RenderPause, 40);
    // Any value other than zero would do. It shows that setting a position also resets the flag.
    game.TargetterPositionFlag = 7;
    game.SetTargetterPosition(CVector2(0.25f, 0.75f));
    EXPECT_EQ(game.TargetterPositionFlag, 0);
    EXPECT_FLOAT_EQ(game.TargetterPosition.y, 0.75f);
    EXPECT_STREQ(CGame::GetPlatform(), "PC");
    // LoadPhysicsStepTime writes through its argument, so the time starts at something other than
    // the expected 0.
    CGameTime time = CGameTime::FromTicks(1234);
    CGame::LoadPhysicsStepTime(time);
    EXPECT_EQ(time.GetTicks(), 0);
    // No sound name gives -1 as the handle, with nothing played.
    EXPECT_EQ(game.PlayUISound(nullptr, 1.0f, 1.0f, false), -1);
    EXPECT_EQ(game.PlayUISound("", 1.0f, 1.0f, false), -1);
    EXPECT_EQ(game.xpadKeyBlack, 0);

    // A screenshot is taken at once only when asked and one is pending.
    struct Case
    {
        bool take;
        int32_t pending;
        int32_t pendingAfter;
        int32_t shots;
    };
    // Without the take flag the two pending shots stay untouched. With it, one shot is requested
    // and the pending count falls by one, from 2 to 1 or from 1 to 0. Nothing pending gives no
    // shot.
    const Case cases[] = {{true, 0, 0, 0}, {false, 2, 2, 0}, {true, 2, 1, 1}, {true, 1, 0, 1}};
    for (const Case& c : cases)
    {
        game.Output.PendingScreenshots = c.pending;
        const int32_t before = GetScreenshotRequestCount();
        game.MakeScreenShot(c.take);
        EXPECT_EQ(game.Output.PendingScreenshots, c.pendingAfter) << c.take << c.pending;
        EXPECT_EQ(GetScreenshotRequestCount() - before, c.shots) << c.take << c.pending;
    }
}

TEST_F(GameObjectTest, ABeginThatFailsClosesTheScriptsAndLeavesTheGameUnbegun)
{
    // A scene without a root has nothing to begin.
    auto manager = std::make_unique<CObjectManager>();
    CObjectManager* const saved = gObjectManager;
    gObjectManager = manager.get();
    // The script system is started first, so that a null state after the failed begin really means
    // it was closed.
    gLua.Start(0);
    ASSERT_NE(gLua.GetState(), nullptr);
    {
        // The game lives in a block of its own, so it is gone before the former object manager is
        // put back.
        CGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        game.Run.StartRequested = false;
        EXPECT_FALSE(game.BeginGame());
        EXPECT_FALSE(game.Run.GameBegun);
        EXPECT_EQ(gLua.GetState(), nullptr) << "the script state was closed";
        EXPECT_TRUE(game.Run.GameRunning) << "the main loop's running flag is not touched";
        EXPECT_FALSE(game.Run.Paused);
        EXPECT_EQ(game.CurrentFrame, 1);
    }
    gObjectManager = saved;
}

// Outside the game the begin writes the scene's free-space map into the folder the scene
// loader holds, where the game reads it from; the game itself never writes it.
TEST_F(GameObjectTest, TheEditorsBeginSavesTheFreeSpaceMapIntoTheSceneFolder)
{
    const TempFolder folder("fsmap_begin");
    ASSERT_TRUE(folder.Made());
    std::filesystem::create_directories(folder.Path() / "hill.scene");
    // The mount name is the first part of the scene folders used in the cases, so "fsmap
    // begin\hill.scene" leads to hill.scene in the temporary folder.
    ASSERT_TRUE(gFileSystem.MountDirectory("fsmap begin", folder.String().c_str()));
    auto manager = std::make_unique<CObjectManager>();
    // The begin needs a root object: without one it fails, and no map would be written in any
    // case.
    manager->CreateRootObject();
    CObjectManager* const savedManager = gObjectManager;
    const int32_t savedMode = gEngineMode;
    // Kept as a string of its own, because the cases below replace the folder that the loader
    // holds.
    const std::string savedFolder = gSceneLoader.GetCurrentSceneFolder();
    gObjectManager = manager.get();
    // A map without bodies is never written: the map holds one.
    auto wall = std::make_unique<CPathWallCollisionBody>();
    wall->SetBox(CBoundingBox(CVector3(-1, 0, -5), CVector3(1, 3, 5)));
    SceneFreeSpaceMap(*manager).AddBody(std::move(wall));
    const std::filesystem::path written = folder.Path() / "hill.scene" / "freespacemap.data";
    struct Case
    {
        int32_t mode;
        const char* sceneFolder;
        bool saved;
    };
    // The editor and the agent save the map, the game does not. The last case is the editor again,
    // but with no scene folder to write into.
    const Case cases[] = {
        {ENGINE_LOCAL_EDITOR, "fsmap begin\\hill.scene", true},
        {ENGINE_LOCAL_AGENT, "fsmap begin\\hill.scene", true},
        {ENGINE_LOCAL_GAME, "fsmap begin\\hill.scene", false},
        {ENGINE_LOCAL_EDITOR, "", false},
    };
    for (const Case& c : cases)
    {
        // Removes the map of the case before, which would otherwise be mistaken for a new one
        // where none is expected. Removing a file that does not exist is no error.
        std::filesystem::remove(written);
        gEngineMode = c.mode;
        gSceneLoader.SetCurrentSceneFolder(c.sceneFolder);
        CGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        game.Run.StartRequested = false;
        game.BeginGame();
        EXPECT_EQ(std::filesystem::exists(written), c.saved) << c.mode << " '" << c.sceneFolder << "'";
        if (c.saved)
        {
            std::vector<uint8_t> expected;
            // The same map is written again into memory, and the file must match it byte for byte.
            SceneFreeSpaceMap(*manager).Write(expected);
            const std::string bytes = ReadFileBytes(written);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected) << c.mode;
        }
    }
    gSceneLoader.SetCurrentSceneFolder(savedFolder.c_str());
    gEngineMode = savedMode;
    gObjectManager = savedManager;
    gFileSystem.UnmountDirectory("fsmap begin");
}

TEST_F(GameObjectTest, TheFrameHidesTheCursorWhileTheGameWindowHasTheFocus)
{
    platform::WindowCreateInfo info;
    info.title = "cursor test";
    CGame game;
    game.SleepFunction = [](uint32_t) {};
    game.Display.Window = platform::CreateWindow(info);
    ASSERT_NE(game.Display.Window, nullptr);
    game.Init(64, 48);
    game.Run.StartRequested = false;
    game.BeginGame();
    // The frame hides the cursor depending on the focus, so the focus is set and confirmed before
    // the frame runs.
    platform::SetFocus(game.Display.Window);
    ASSERT_EQ(platform::GetFocus(), game.Display.Window);
    // Shown on purpose first, so that finding it hidden afterwards is the work of the frame.
    platform::ShowCursor(true);
    game.UpdateFrame();
    EXPECT_FALSE(platform::IsCursorShown());
    // The cursor state belongs to the platform and not to the game object, so it is put back for
    // the tests that follow.
    platform::ShowCursor(true);
    // The game finishes while its window still exists. The test created the window and destroys it
    // afterwards.
    game.FinishGame();
    platform::DestroyWindow(game.Display.Window);
}
