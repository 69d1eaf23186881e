// The application shell: its command line, the window placement rule, and the roads of
// the main loop (first scene, failed start, shutdown, display-mode change, focus, close
// requests) driven through recording fakes of the services it calls.
#include "app/Application.h"

#include "TestFiles.h"
#include "app/EngineStartup.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GammaRamp.h"
#include "platform/Display.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"
#include "platform/WindowMessages.h"
#include "render/EngineCore.h"
#include "scene/Camera.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"
#include "ui/WindowManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace application_test
{

// Everything the fakes saw, in order.
std::vector<std::string> gEvents;
// Counted apart from gEvents because FindEvent finds only the first match and could not tell one
// engine shutdown from two. Both outlive a test, so SetUp clears them.
int gShutdownCount = 0;

void Record(const std::string& event)
{
    gEvents.push_back(event);
}

// Init, InitDirectInput, BeginGame and SetState record and then go on to CGame, so the game's real
// state moves along; InitVideoMemory, FinishGame, Close and Release only record. The event is
// written before the call goes on, so the list shows the order in which calls begin.
class RecordingGame : public CGame
{
public:
    // Runs in place of a frame; the number counts from 1.
    std::function<void(RecordingGame&, int)> onFrame;
    // Runs as the game begins on its first scene, where its scripts start.
    std::function<void()> onStart;
    // When false, InitDirectInput fails without reaching CGame's own version, since the && stops
    // at its left side.
    bool inputWorks = true;
    int frames = 0;

    void Init(int32_t width, int32_t height) override
    {
        Record("Init " + std::to_string(width) + "x" + std::to_string(height));
        CGame::Init(width, height);
    }
    void InitVideoMemory() override { Record("InitVideoMemory"); }
    bool InitDirectInput() override
    {
        Record("InitDirectInput");
        return inputWorks && CGame::InitDirectInput();
    }
    bool BeginGame() override
    {
        // The flag is read before onStart and CGame::BeginGame run, so the entry shows whether the
        // scene counted as ready on the way in.
        Record("BeginGame ready=" + std::to_string(int(gSceneReady)));
        if (onStart)
            onStart();
        return CGame::BeginGame();
    }
    // Without onFrame the first frame ends the game, so a test that sets nothing runs exactly one
    // frame. A test that sets onFrame must bring the end about itself, by clearing Run.GameRunning
    // or by something the shell answers with a shutdown; otherwise RunApplication keeps looping.
    void UpdateFrame() override
    {
        ++frames;
        Record("frame " + std::to_string(frames));
        if (onFrame)
        {
            onFrame(*this, frames);
        }
        else
        {
            Run.GameRunning = false;
        }
    }
    void FinishGame() override { Record("FinishGame"); }
    void Close() override { Record("Close"); }
    void Release() override { Record("Release"); }
    void SetState(int32_t state) override
    {
        Record("state " + std::to_string(state));
        CGame::SetState(state);
    }
};

class RecordingGammaRamp : public CGammaRamp
{
public:
    void Save() override { Record("SaveGammaRamp"); }
    void Apply() override { Record("ApplyGammaRamp"); }
    void Restore() override { Record("RestoreGammaRamp"); }
};

// Loads nothing: it records the path, the flag and gSceneReady, then gives the answer the test
// chose in sceneLoads. Setting that to false before Run is how the tests bring about a first scene
// that cannot be loaded.
class RecordingSceneLoader : public CSceneLoader
{
public:
    bool LoadScene(const char* path, int32_t flag) override
    {
        Record(std::string("LoadScene ") + path + " " + std::to_string(flag) +
               " ready=" + std::to_string(int(gSceneReady)));
        return sceneLoads;
    }
    bool sceneLoads = true;
};

// Only SetDefaultCamera goes on to CWindowManager, so the shell works with a real camera; the
// other three stop at the recording.
class RecordingWindowManager : public CWindowManager
{
public:
    void SetDefaultCamera() override
    {
        Record("SetDefaultCamera");
        CWindowManager::SetDefaultCamera();
    }
    void Init() override { Record("WindowManager::Init"); }
    void OnDisplayModeChanged() override { Record("OnDisplayModeChanged"); }
    void Release() override { Record("WindowManager::Release"); }
};

class RecordingSoundEngine : public CSoundEngine
{
public:
    void ShutdownSound() override { Record("ShutdownSound"); }
};

class RecordingLoadingProgress : public CLoadingProgress
{
public:
    void StartScheme(LoadingScheme scheme) override
    {
        Record(std::string("StartScheme ") + GetLoadingSchemeName(scheme));
    }
    void EndScheme() override { Record("EndScheme"); }
};

// The word "window" is added only when the stage is given one, so the entries also show from which
// stage on the main window exists: "stage 1 mode 2" comes before it is made, "stage 2 mode 2
// window" after.
void RecordStage(int32_t mode, uintptr_t, int32_t stage, platform::PlatformWindow* window)
{
    Record("stage " + std::to_string(stage) + " mode " + std::to_string(mode) + (window ? " window" : ""));
}

// What the main window looks like once it exists (start-up stage 2): who holds the
// capture, and whether the erase message paints a whitened client area black again.
struct WindowAtStage2
{
    bool seen = false;
    bool mainWindowHoldsCapture = false;
    int whiteBeforeErase = 0;
    // Starts at -1, not 0, because 0 is the count the test hopes for: an inspection that did not
    // happen cannot pass for a black window.
    int whiteAfterErase = -1;
    intptr_t eraseAnswer = 0;
};
WindowAtStage2 gWindowAtStage2;

// Counts by exact equality with white as mapped into the surface's own pixel format. Answers -1
// when there is no surface or its pixels are not 4 bytes, which cannot be mistaken for a count.
int CountWhitePixels(platform::PlatformWindow* window)
{
    SDL_Surface* surface = SDL_GetWindowSurface(platform::GetSdlWindow(window));
    if (surface == nullptr || surface->format->BytesPerPixel != 4)
        return -1;
    const uint32_t white = SDL_MapRGB(surface->format, 255, 255, 255);
    int count = 0;
    // The pitch is in bytes and may be larger than the row's pixels, so it is divided by 4 to
    // index 32-bit values: with a pitch of 2560, pixel x = 3 of row 2 is at 2 * 2560 / 4 + 3 =
    // 1283.
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x)
            count += static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] == white;
    return count;
}

// Takes the place of RecordStage where a test must look at the live window. It works during
// start-up because the window is already destroyed when Run returns, so the findings are kept in
// gWindowAtStage2 for checks afterwards.
void InspectWindowAtStage2(int32_t mode, uintptr_t instance, int32_t stage, platform::PlatformWindow* window)
{
    RecordStage(mode, instance, stage, window);
    if (stage != 2 || window == nullptr)
        return;
    gWindowAtStage2.seen = true;
    gWindowAtStage2.mainWindowHoldsCapture = platform::GetCapture() == window;
    // The client area is whitened first, since a window that happened to be black already would
    // prove nothing about the erase message.
    SDL_Surface* surface = SDL_GetWindowSurface(platform::GetSdlWindow(window));
    if (surface != nullptr)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
    gWindowAtStage2.whiteBeforeErase = CountWhitePixels(window);
    gWindowAtStage2.eraseAnswer = platform::SendMessage(window, platform::MSG_ERASEBKGND, 0, 0);
    gWindowAtStage2.whiteAfterErase = CountWhitePixels(window);
}

// Stands in for the real engine shutdown and stops nothing; TearDown closes the engine core
// itself.
void RecordShutdown()
{
    ++gShutdownCount;
    Record("ShutdownEngine");
}

void RecordCommercialScreens()
{
    Record("ShowCommercialScreens");
}

void RecordMinimumWait()
{
    Record("WaitCommercialScreensMinimum");
}

// A file that cannot be opened gives an empty string, so LogLines then answers no lines and the
// checks on the log fail instead of crashing.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The console's HTML log, one entry per line without its line end.
std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::stringstream text(ReadWholeFile(path));
    std::string line;
    while (std::getline(text, line))
    {
        // std::getline cuts at the line feed only, so a line ending in carriage return and line
        // feed still carries the carriage return. Empty lines are kept, which leaves neighbouring
        // lines at their true distance.
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Index of the first entry equal to the whole text, arguments included, or npos. As npos is the
// largest size_t, an absent event compares as later than every recorded one when two positions are
// compared.
size_t FindEvent(const std::string& event)
{
    for (size_t i = 0; i < gEvents.size(); ++i)
    {
        if (gEvents[i] == event)
        {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace application_test

using namespace application_test;

TEST(ApplicationCommandLine, WordsChooseScreenConsoleAndSettings)
{
    struct Case
    {
        const char* line;
        bool fullScreen;
        bool consoleAllowed;
        bool safeSettings;
        bool help;
        std::vector<std::string> unknown;
    };
    // The cases pin the splitting rules: blanks, tabs and slashes separate words, runs of them
    // give no empty word, case does not matter and a word must match whole, so "windows" is
    // unknown. Unknown words are kept once each in order of appearance: "foo bar foo" gives foo,
    // bar. Null reads like an empty line, which means full screen.
    const Case cases[] = {
        {nullptr, true, false, false, false, {}},
        {"", true, false, false, false, {}},
        {"foo bar foo", true, false, false, false, {"foo", "bar"}},
        {"WINDOW/Console", false, true, false, false, {}},
        {"safe", true, false, true, false, {}},
        {"\twindow  safe\t", false, false, true, false, {}},
        {"windows consoles unsafe", true, false, false, false, {"windows", "consoles", "unsafe"}},
        {"//console//", true, true, false, false, {}},
        {"--help", true, false, false, true, {}},
        {"window -H", false, false, false, true, {}},
    };
    for (const Case& c : cases)
    {
        CommandLineOptions options = ParseCommandLine(c.line);
        const char* shown = c.line ? c.line : "(null)";
        EXPECT_EQ(options.fullScreen, c.fullScreen) << shown;
        EXPECT_EQ(options.consoleAllowed, c.consoleAllowed) << shown;
        EXPECT_EQ(options.safeSettings, c.safeSettings) << shown;
        EXPECT_EQ(options.help, c.help) << shown;
        EXPECT_EQ(options.unknownWords, c.unknown) << shown;
    }
}

TEST(ApplicationWindowRect, CentresTheFrameAroundAnExactClientArea)
{
    struct Case
    {
        int width, height, screenWidth, screenHeight;
        platform::WindowRect frame;
        platform::WindowRect expected;
    };
    // The outer rectangle, frame included, is what gets centred. In the last case the frame makes
    // 640 x 480 into 648 x 508, so left is (1024 - 648) / 2 = 188 and top is (768 - 508) / 2 =
    // 130; right and bottom follow as 836 and 638.
    const Case cases[] = {
        // 361 / 2 truncates to 180.
        {640, 480, 1001, 768, {0, 0, 0, 0}, {180, 144, 820, 624}},
        {640, 480, 640, 480, {0, 0, 0, 0}, {0, 0, 640, 480}},
        // A window larger than the screen: -199 / 2 truncates toward zero to -99.
        {800, 600, 601, 401, {0, 0, 0, 0}, {-99, -99, 701, 501}},
        // The frame grows the rectangle; the client area keeps its size.
        {640, 480, 1024, 768, {4, 24, 4, 4}, {188, 130, 836, 638}},
    };
    for (const Case& c : cases)
    {
        platform::WindowRect rect =
            ComputeWindowRect(c.width, c.height, c.screenWidth, c.screenHeight, c.frame);
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
        // Taking the frame off again must give the asked client size: 836 - 188 - 4 - 4 = 640.
        EXPECT_EQ(rect.right - rect.left - c.frame.left - c.frame.right, c.width);
        EXPECT_EQ(rect.bottom - rect.top - c.frame.top - c.frame.bottom, c.height);
    }
}

// The shell with recording fakes, real settings groups, a real window and renderer, and
// a real console whose HTML log lands in a folder of the test's own.
class ApplicationRoadTest : public testing::Test
{
protected:
    // Runs before each test and builds the world RunApplication expects. The folder comes first
    // because the console's log goes into it, and the services last because they point at the
    // fakes the fixture holds.
    void SetUp() override
    {
        gEvents.clear();
        gShutdownCount = 0;
        m_folder = MakeTempFolder("application").string();
        ASSERT_FALSE(m_folder.empty());

        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_GAME;
        // The globals only borrow these groups, which live in the fixture. TearDown puts a fresh
        // CEngineGlobals in place so that no pointer into a destroyed fixture stays behind for the
        // next test.
        gEngineGlobals.EngineFeel = &m_engineFeel;
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.GameDebugFeel = &m_gameDebugFeel;
        gEngineGlobals.GlobalFeel = &m_globalFeel;

        m_console = std::make_unique<CConsole>();
        m_console->SetLogFolder((m_folder + "/").c_str());
        gConsole = m_console.get();
        m_console->Start(0);

        // Starts from the default services and replaces those the tests want to watch. The others,
        // such as describeMissingData and keyboardReachesWindow, keep their defaults until a test
        // sets them, which it must do before Run.
        m_services = GetDefaultApplicationServices();
        m_services.game = &m_game;
        m_services.sceneLoader = &m_sceneLoader;
        m_services.windowManager = &m_windowManager;
        m_services.soundEngine = &m_soundEngine;
        m_services.loadingProgress = &m_loadingProgress;
        m_services.gammaRamp = &m_gammaRamp;
        m_services.runStartupStage = &RecordStage;
        m_services.shutdownEngine = &RecordShutdown;
        m_services.showCommercialScreens = &RecordCommercialScreens;
        m_services.waitCommercialScreensMinimum = &RecordMinimumWait;
    }

    // Also runs when an assertion in SetUp failed, so it must cope with a console that was not
    // made. The console stops before its log's folder is removed, and the simulated display modes
    // are switched off because a later test counts on there being none.
    void TearDown() override
    {
        StopConsole();
        platform::SimulateDisplayModes(false);
        gEngineGlobals = CEngineGlobals();
        gEngineMode = m_savedMode;
        CloseEngineCore();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Goes through the program's whole life in one call: start-up, main loop and end. A test can
    // act in between only through the callbacks it set beforehand, and looks at gEvents and the
    // log afterwards. The check that no main window is left does not stop the test, so the exit
    // code is still returned.
    int Run(const char* commandLine)
    {
        int exitCode = RunApplication(commandLine, m_services);
        EXPECT_EQ(gMainWindow, nullptr);
        return exitCode;
    }

    // Stops the console so that every line has reached the log, and returns its lines.
    std::vector<std::string> StopConsoleAndReadLog()
    {
        std::string path = m_folder + "/console_output.html";
        StopConsole();
        return LogLines(path);
    }

    // May be called more than once: after the first call m_console is empty and nothing happens,
    // so TearDown can follow a test that has already read the log. gConsole is cleared before the
    // object goes, so it does not point at a destroyed console.
    void StopConsole()
    {
        if (m_console)
        {
            m_console->Stop();
            gConsole = nullptr;
            m_console.reset();
        }
    }

    std::string m_folder;
    int32_t m_savedMode = 0;
    CEngineFeel m_engineFeel;
    CGameFeel m_gameFeel;
    CGameDebugFeel m_gameDebugFeel;
    CGlobalFeel m_globalFeel;
    std::unique_ptr<CConsole> m_console;
    RecordingGame m_game;
    RecordingSceneLoader m_sceneLoader;
    RecordingWindowManager m_windowManager;
    RecordingGammaRamp m_gammaRamp;
    RecordingSoundEngine m_soundEngine;
    RecordingLoadingProgress m_loadingProgress;
    ApplicationServices m_services{};
};

TEST_F(ApplicationRoadTest, FirstIterationStartsTheFirstSceneAndTheShutdownRoadEndsWithZero)
{
    EXPECT_EQ(Run("window"), 0);

    // The list is compared whole, so an added, missing or moved call fails the test. When a step
    // of the start or the end is changed on purpose, its entry has to change here too; this is the
    // one place where the complete order is written down.
    const std::vector<std::string> expected = {
        "stage 0 mode 2",
        "stage 1 mode 2",
        "state 4",
        "Init 640x480",
        "SaveGammaRamp",
        "ApplyGammaRamp",
        "InitVideoMemory",
        "SetDefaultCamera",
        "stage 2 mode 2 window",
        "ShowCommercialScreens",
        "state 4",
        "stage 3 mode 2 window",
        "stage 4 mode 2 window",
        "WindowManager::Init",
        // The first iteration.
        "StartScheme LOAD_SCENE_AND_START_GAME",
        "state 4",
        "InitDirectInput",
        "state 2",
        "LoadScene scenes\\[First level scene].scene 0 ready=0",
        "BeginGame ready=0",
        "state 0",
        "EndScheme",
        "WaitCommercialScreensMinimum",
        // The second iteration runs the frame that asks for the end.
        "frame 1",
        "state 3",
        "FinishGame",
        "WindowManager::Release",
        "Close",
        "EndScheme",
        "ShutdownSound",
        "ShutdownEngine",
        "RestoreGammaRamp",
        "state 0",
        "Release",
    };
    EXPECT_EQ(gEvents, expected);
    EXPECT_EQ(gShutdownCount, 1);
    // The scene became ready only after BeginGame was entered, whose entry above still says
    // ready=0.
    EXPECT_EQ(gSceneReady, 1);
    EXPECT_EQ(gCurrentCamera, nullptr) << "the window's destruction deletes the camera";

    // The shutdown road's lines, in colour 0 (no colour markup), one after the other.
    std::vector<std::string> lines = StopConsoleAndReadLog();
    // Looks for the road's opening line; when it is missing, first ends up equal to the number of
    // lines.
    size_t first = 0;
    while (first < lines.size() && lines[first] != "releasing server<br>")
    {
        ++first;
    }
    // Five lines are read from here, up to first + 4, so this must stop the test before any index
    // runs past the end. It also catches the line not found, where first + 5 is beyond the size.
    ASSERT_LE(first + 5, lines.size()) << "no shutdown road in the log";
    // The time varies but its form does not: six decimals, as in "...done in 0.012345<br>".
    // regex_match takes the whole line, so colour markup around it would fail.
    const std::regex done(R"(\.\.\.done in [0-9]+\.[0-9]{6}<br>)");
    EXPECT_TRUE(std::regex_match(lines[first + 1], done)) << lines[first + 1];
    EXPECT_EQ(lines[first + 2], "releasing glwfc<br>");
    EXPECT_TRUE(std::regex_match(lines[first + 3], done)) << lines[first + 3];
    EXPECT_EQ(lines[first + 4], "releasing engine<br>");
}

// The game is named by the Globals setting Game_name, which the main window takes as its
// title; the line telling whoever started the program that the game runs carries it too.
TEST_F(ApplicationRoadTest, TheGameIsNamedByItsGlobalsSetting)
{
    // Set before Run, since the window is created with its title during the start.
    std::snprintf(m_globalFeel.Game_name, sizeof(m_globalFeel.Game_name), "%s", "Hill Flyer");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run("window"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The search ends at the bracket, leaving what the line says after it free to change.
    EXPECT_NE(out.find("Hill Flyer: running ("), std::string::npos) << out;
}

TEST_F(ApplicationRoadTest, TheMainWindowTakesTheCaptureErasesBlackAndLeavesTheArrowCursor)
{
    // Another window holds the capture when the game window is made, and the cursor has
    // no picture.
    platform::WindowCreateInfo info;
    info.title = "capture holder";
    info.width = 64;
    info.height = 64;
    platform::PlatformWindow* holder = platform::CreateWindow(info);
    ASSERT_NE(holder, nullptr);
    platform::SetCapture(holder);
    // Setting a shape answers the one before it, which is put back at the end so that this test
    // leaves the cursor as it found it.
    const platform::CursorShape shapeBefore = platform::SetCursorShape(platform::CursorShape::None);

    // A result from an earlier run in the same process must not count as this run's, so everything
    // goes back to "not seen".
    gWindowAtStage2 = WindowAtStage2();
    m_services.runStartupStage = &InspectWindowAtStage2;
    EXPECT_EQ(Run("window"), 0);

    // The values below mean something only if stage 2 came with a window, so the test stops here
    // otherwise.
    ASSERT_TRUE(gWindowAtStage2.seen);
    EXPECT_TRUE(gWindowAtStage2.mainWindowHoldsCapture);
    // All 307200 pixels were white before the message, so the zero afterwards is the work of the
    // erase and not of a surface that was black or could not be read, which would give -1.
    EXPECT_EQ(gWindowAtStage2.whiteBeforeErase, 640 * 480);
    EXPECT_EQ(gWindowAtStage2.eraseAnswer, 1);
    EXPECT_EQ(gWindowAtStage2.whiteAfterErase, 0);
    // The window's destruction put the arrow back and let the capture go.
    EXPECT_EQ(platform::GetCursorShape(), platform::CursorShape::Arrow);
    // The capture is released, not handed back: the holder still exists here and held it before
    // the game window took it.
    EXPECT_EQ(platform::GetCapture(), nullptr);

    platform::SetCursorShape(shapeBefore);
    platform::DestroyWindow(holder);
}

TEST_F(ApplicationRoadTest, FailedInputShowsTheFailureAndExitsNonZeroWithoutTheShutdownRoad)
{
    m_game.inputWorks = false;
    EXPECT_NE(Run("window"), 0);

    size_t input = FindEvent("InitDirectInput");
    // Must stop the test when the event is missing, because npos would be no valid offset for the
    // copy that follows.
    ASSERT_NE(input, std::string::npos);
    const std::vector<std::string> after(gEvents.begin() + long(input), gEvents.end());
    // What sets this apart from the shutdown road is what is absent: no state 3, FinishGame,
    // WindowManager::Release or Close. The sound, the gamma ramp and the engine are still seen to.
    const std::vector<std::string> expected = {
        "InitDirectInput",
        "ShutdownSound",
        "RestoreGammaRamp",
        // Not the shutdown road, but the engine's threads still stop.
        "ShutdownEngine",
    };
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(m_game.Run.GameRunning);
    EXPECT_EQ(gShutdownCount, 1);
}

// Given to describeMissingData in place of the real check of the game's files. The text it answers
// becomes the reason printed after "Cannot start game: ".
std::string DescribeNoGlobalsArchive()
{
    return "the game's data cannot be read: ./globals.zip is missing or damaged.";
}

// Missing data ends the start before the window opens: the reason in English on standard
// error and in the log, a non-zero exit, no scene; unknown words are named on standard
// error once each.
TEST_F(ApplicationRoadTest, MissingDataStopsTheStartWithTheReasonOnStandardError)
{
    m_services.describeMissingData = &DescribeNoGlobalsArchive;
    testing::internal::CaptureStderr();
    const int exitCode = Run("window bogus bogus");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(errors.find("Cannot start game: the game's data cannot be read: ./globals.zip is missing"),
              std::string::npos)
        << errors;
    const size_t unknown = errors.find("Unknown command-line word \"bogus\"");
    EXPECT_NE(unknown, std::string::npos) << errors;
    // The quoted word begins 26 characters into the message, so a search from 30 on is past its
    // opening quote and can find only a second mention.
    EXPECT_EQ(errors.find("\"bogus\"", unknown + 30), std::string::npos) << "once: " << errors;
    EXPECT_EQ(FindEvent("Init 640x480"), std::string::npos);
    EXPECT_EQ(FindEvent("LoadScene"), std::string::npos);
    // Even a start that ends before the window opens shuts the engine down once.
    EXPECT_EQ(gShutdownCount, 1);
    bool logged = false;
    for (const std::string& line : StopConsoleAndReadLog())
        logged = logged || line.find("./globals.zip is missing or damaged") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(ApplicationRoadTest, MissingSettingsGroupsStopTheStartWithNonZero)
{
    // One missing group is enough to refuse the start; the other three stay in place.
    gEngineGlobals.GameFeel = nullptr;
    EXPECT_NE(Run("window"), 0);
    EXPECT_EQ(FindEvent("Init 640x480"), std::string::npos);
    EXPECT_EQ(gShutdownCount, 1);
    std::string log;
    for (const std::string& line : StopConsoleAndReadLog())
    {
        log += line + "\n";
    }
    EXPECT_NE(log.find("Cannot start game: the settings groups do not exist."), std::string::npos) << log;
}

TEST_F(ApplicationRoadTest, RefusedFullScreenFallsBackToAWindowOnTheDesktopMode)
{
    // The headless driver offers no display modes.
    EXPECT_EQ(Run(""), 0);
    // An empty command line asks for full screen. The refusal is no failed start: the game runs
    // its frame in a window and the exit code stays 0.
    EXPECT_FALSE(m_game.Display.FullScreen);
    EXPECT_FALSE(platform::IsDisplayModeChanged());
    std::string log;
    for (const std::string& line : StopConsoleAndReadLog())
    {
        log += line + "\n";
    }
    EXPECT_NE(log.find("Full screen at 640 x 480, 16 bits refused"), std::string::npos) << log;
}

// A first scene that does not load is found after the first frame on it: the reason on
// standard error, the game paused under the failure page, and Esc, which the scripts would
// otherwise take, ends the game through the shutdown road with status 1.
TEST_F(ApplicationRoadTest, AFirstSceneThatDoesNotLoadIsShownAndEscQuits)
{
    m_sceneLoader.sceneLoads = false;
    // Says that someone could press Esc, which makes the shell keep the game running under the
    // failure page instead of ending at once.
    m_services.keyboardReachesWindow = [] { return true; };
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        if (frame == 1)
        {
            EXPECT_EQ(game.CurrentScreen, nullptr) << "noticed after the first frame";
            return;
        }
        EXPECT_NE(game.CurrentScreen, nullptr) << "the failure page";
        EXPECT_TRUE(game.Run.Paused);
        // The window procedure is called directly, so the key has been dealt with when it returns
        // and GameRunning can be checked on the next line.
        MainWindowProc(game.Display.Window, platform::MSG_KEYDOWN, platform::VK_ESCAPE, 0);
        // Ends the loop by hand if Esc did not, so that a broken key shows as a failed test and
        // not as one that hangs.
        if (game.Run.GameRunning)
        {
            ADD_FAILURE() << "Esc did not end the game";
            game.Run.GameRunning = false;
        }
    };
    testing::internal::CaptureStderr();
    const int exitCode = Run("window");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(m_game.frames, 2);
    EXPECT_NE(
        errors.find("Cannot start game: the first scene scenes\\[First level scene].scene cannot be loaded"),
        std::string::npos)
        << errors;
    EXPECT_NE(FindEvent("FinishGame"), std::string::npos) << "the shutdown road";
    EXPECT_EQ(m_game.CurrentScreen, nullptr) << "the page is gone with the game";
}

// When no keyboard reaches the window (headless, no input script), nothing could ever
// press Esc: a failed start ends at once, through the shutdown road, with status 1.
TEST_F(ApplicationRoadTest, AFailedStartThatNoKeyboardCanLeaveEndsAtOnce)
{
    m_sceneLoader.sceneLoads = false;
    m_services.keyboardReachesWindow = [] { return false; };
    m_game.onFrame = [](RecordingGame& game, int frame)
    {
        if (frame > 1)
        {
            ADD_FAILURE() << "a frame ran after the failed start";
            game.Run.GameRunning = false;
        }
    };
    testing::internal::CaptureStderr();
    const int exitCode = Run("window");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1);
    // The failure is noticed after the first frame here as well, so one frame runs before the game
    // ends.
    EXPECT_EQ(m_game.frames, 1);
    EXPECT_NE(errors.find("Cannot start game: the first scene"), std::string::npos) << errors;
    EXPECT_NE(FindEvent("FinishGame"), std::string::npos) << "the shutdown road";
    EXPECT_EQ(m_game.CurrentScreen, nullptr);
}

// Without its settings file the game knows no first scene: the failure names the file that
// is missing, not the placeholder scene of the defaults.
TEST_F(ApplicationRoadTest, WithoutItsSettingsFileTheFailureNamesTheFile)
{
    m_sceneLoader.sceneLoads = false;
    m_services.keyboardReachesWindow = [] { return false; };
    // The reason given here replaces the scene's path in the message, which is why the placeholder
    // name must not appear in it.
    m_services.describeUnreadSettings = []
    { return std::string("the settings file standard_game.feel is missing or damaged"); };
    testing::internal::CaptureStderr();
    const int exitCode = Run("window");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(errors.find("Cannot start game: the settings file standard_game.feel is missing or damaged, so "
                          "the game has no first scene to load"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("[First level scene]"), std::string::npos) << errors;
}

// --help lists the words and ends before any stage; it says that "safe" is a reset that
// later starts keep, since the shutdown writes the safe settings into the standard file.
TEST_F(ApplicationRoadTest, HelpListsTheWordsAndSaysThatSafeResetsTheSettings)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run("--help"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The two blanks in front and the one behind match an entry of the list and not the same word
    // inside a sentence.
    for (const char* word : {"  window ", "  console ", "  --help "})
        EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
    EXPECT_NE(
        out.find("  safe     reset the settings to the safe ones of safe.feel (640 x 480, no shaders);\n"
                 "           they are written into standard_game.feel, so later starts keep them\n"),
        std::string::npos)
        << out;
    // Since the fakes record what they are asked, an empty list shows that none of them was
    // called. A failed start, by contrast, still records a shutdown.
    EXPECT_TRUE(gEvents.empty()) << "no stage runs for --help";
    EXPECT_EQ(gShutdownCount, 0);
}

// A script error while the game starts is the host's to report: the game goes on, with
// no failure page, and ends with status 0.
TEST_F(ApplicationRoadTest, AScriptErrorAtTheStartIsReportedAndTheGameGoesOn)
{
    // onStart runs inside BeginGame, before CGame's own part, so the error arrives while the game
    // is still starting.
    m_game.onStart = [] { gLua.ReportError("globals\\scripts\\failing.lua", LUA_RESULT_RUN_ERROR); };
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        // Checked on three frames because a failure page would only be up from the second one on,
        // as with a first scene that does not load.
        EXPECT_EQ(game.CurrentScreen, nullptr) << "no failure page";
        EXPECT_FALSE(game.Run.Paused);
        if (frame == 3)
            game.Run.GameRunning = false;
    };
    testing::internal::CaptureStderr();
    const int exitCode = Run("window");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(m_game.frames, 3);
    EXPECT_EQ(errors.find("Cannot start game"), std::string::npos) << errors;
    // gLua is shared by the whole test program, so the reported failure would otherwise still be
    // there for later tests.
    gLua.ClearFailures();
}

TEST_F(ApplicationRoadTest, DisplayModeRequestInAWindowResizesAndRecentresOnly)
{
    platform::PlatformWindow* window = nullptr;
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        if (frame == 1)
        {
            window = game.Display.Window;
            m_gameFeel.ScreenWidth = 800.0f;
            m_gameFeel.ScreenHeight = 600.0f;
            // Only leaves a request behind. The change itself happens between this frame and the
            // next, so its results are checked in frame 2.
            game.ApplyVideoSettings(0);
            EXPECT_TRUE(game.Display.DisplayChangeRequested);
            return;
        }
        EXPECT_FALSE(game.Display.DisplayChangeRequested);
        int width = 0;
        int height = 0;
        EXPECT_TRUE(platform::GetClientSize(window, width, height));
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        platform::DisplayMode desktop;
        ASSERT_TRUE(platform::GetDesktopDisplayMode(desktop));
        int x = 0;
        int y = 0;
        EXPECT_TRUE(platform::GetClientPosition(window, x, y));
        // The client area is centred on the desktop: 1024 x 768 would put an 800 x 600 window at
        // 112, 84.
        EXPECT_EQ(x, (desktop.width - 800) / 2);
        EXPECT_EQ(y, (desktop.height - 600) / 2);
        EXPECT_EQ(game.DisplayWidth, 800);
        EXPECT_EQ(game.DisplayHeight, 600);
        ASSERT_NE(GetRenderDevice(), nullptr);
        EXPECT_EQ(GetRenderDevice()->GetPresentParameters().backBufferWidth, 800u)
            << "the device was reset to the new size";
        EXPECT_EQ(GetRenderDevice()->GetPresentParameters().backBufferHeight, 600u);
        EXPECT_FALSE(platform::IsDisplayModeChanged());
        game.Run.GameRunning = false;
    };
    EXPECT_EQ(Run("window"), 0);
    EXPECT_EQ(m_game.frames, 2);
    EXPECT_NE(FindEvent("OnDisplayModeChanged"), std::string::npos);
    // Fails too if the event is missing, since npos is not less than any index.
    EXPECT_LT(FindEvent("OnDisplayModeChanged"), FindEvent("frame 2"));

    std::string log;
    for (const std::string& line : StopConsoleAndReadLog())
    {
        log += line + "\n";
    }
    // A window needs no change of the display mode, so no time is logged for one; the render
    // device is reset all the same, which the next check finds in the log.
    EXPECT_EQ(log.find("ChangeDisplaySettings time"), std::string::npos);
    EXPECT_NE(log.find("Device lost!!!"), std::string::npos);
}

TEST_F(ApplicationRoadTest, DisplayModeRequestInFullScreenChangesTheModeAndLogsItsTime)
{
    // The headless driver has no display modes of its own, and without simulated ones the shell
    // would fall back to a window.
    platform::SimulateDisplayModes(true);
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        if (frame == 1)
        {
            platform::DisplayMode mode;
            ASSERT_TRUE(platform::GetCurrentDisplayMode(mode));
            EXPECT_EQ(mode.width, 640);
            EXPECT_EQ(mode.bitsPerPixel, 16);
            m_gameFeel.ScreenWidth = 800.0f;
            m_gameFeel.ScreenHeight = 600.0f;
            // The value 1 selects 32 bits, so the request changes the colour depth, 16 to 32,
            // along with the size.
            m_gameFeel.Is16bitOr32bit = 1;
            game.ApplyVideoSettings(0);
            return;
        }
        platform::DisplayMode mode;
        ASSERT_TRUE(platform::GetCurrentDisplayMode(mode));
        EXPECT_EQ(mode.width, 800);
        EXPECT_EQ(mode.height, 600);
        EXPECT_EQ(mode.bitsPerPixel, 32);
        EXPECT_TRUE(game.Display.Display32Bit);
        game.Run.GameRunning = false;
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(m_game.Display.FullScreen);
    EXPECT_FALSE(platform::IsDisplayModeChanged()) << "the desktop mode is back at the end";

    std::string log;
    for (const std::string& line : StopConsoleAndReadLog())
    {
        log += line + "\n";
    }
    // Searches within the joined log instead of matching a whole line, as the time differs from
    // run to run.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(ChangeDisplaySettings time: [0-9]+\.[0-9]{6})"))) << log;
}

TEST_F(ApplicationRoadTest, FocusLossMinimisesAndFocusGainRestores)
{
    platform::SimulateDisplayModes(true);
    // Each frame checks what the shell did since the one before: the first takes the focus away,
    // the second finds the window minimised and gives the focus back, the third ends the game.
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        platform::PlatformWindow* window = game.Display.Window;
        switch (frame)
        {
        case 1:
            EXPECT_TRUE(platform::IsDisplayModeChanged());
            // A first parameter of 0 says that the application loses the focus, 1 that it gains
            // it. Losing it only sets a request, which the game's next frame takes up.
            platform::SendMessage(window, platform::MSG_ACTIVATEAPP, 0, 0);
            EXPECT_TRUE(game.Focus.DeactivateRequested);
            // The game's own frame pauses and asks for the minimise.
            game.CGame::UpdateFrame();
            EXPECT_TRUE(game.Run.Paused);
            EXPECT_TRUE(game.Focus.Deactivated);
            break;
        case 2:
            // The shell has taken the request up between the frames: the flag is clear again and
            // the window is minimised.
            EXPECT_FALSE(game.Focus.Deactivated);
            EXPECT_TRUE(platform::IsWindowMinimized(window));
            EXPECT_FALSE(platform::IsDisplayModeChanged()) << "the desktop mode is back";
            EXPECT_FALSE(gAppActive);
            // The window and the display mode come back while the message is being handled; the
            // pause is lifted only by the game's next frame.
            platform::SendMessage(window, platform::MSG_ACTIVATEAPP, 1, 0);
            EXPECT_TRUE(gAppActive);
            EXPECT_TRUE(game.Focus.ActivateRequested);
            EXPECT_FALSE(platform::IsWindowMinimized(window));
            EXPECT_TRUE(platform::IsDisplayModeChanged()) << "the game's mode again";
            // The qualified call runs CGame's own frame. A plain UpdateFrame would reach the
            // recording version, which counts another frame and calls this function again.
            game.CGame::UpdateFrame();
            EXPECT_FALSE(game.Focus.ActivateRequested);
            EXPECT_FALSE(game.Run.Paused) << "the game resumes";
            break;
        default:
            game.Run.GameRunning = false;
            break;
        }
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(m_game.frames, 3);
}

TEST_F(ApplicationRoadTest, SystemCommandsAreSwallowedAndTheSingleInstanceMessageAnswers)
{
    m_game.onFrame = [&](RecordingGame& game, int)
    {
        platform::PlatformWindow* window = game.Display.Window;
        // An answer of 0 with the window neither closed nor minimised means the command was
        // swallowed; ending the game goes through MSG_CLOSE instead.
        EXPECT_EQ(platform::SendMessage(window, platform::MSG_SYSCOMMAND, platform::SYSCMD_CLOSE, 0), 0);
        EXPECT_EQ(platform::SendMessage(window, platform::MSG_SYSCOMMAND, platform::SYSCMD_MINIMIZE, 0), 0);
        EXPECT_TRUE(platform::IsWindow(window));
        EXPECT_FALSE(platform::IsWindowMinimized(window));
        EXPECT_TRUE(game.Run.GameRunning);

        // Registering the same name again gives the number the shell already holds, which is how a
        // sender that knows only the name can reach it.
        uint32_t message = platform::RegisterWindowMessage(kSingleInstanceMessageName);
        EXPECT_EQ(message, gSingleInstanceMessage);
        EXPECT_EQ(platform::SendMessage(window, message, 0, 0), kSingleInstanceAnswer);
        // Written out as a number so that a change of the constant fails here and does not pass
        // unnoticed.
        EXPECT_EQ(kSingleInstanceAnswer, intptr_t(0x56475231));
        game.Run.GameRunning = false;
    };
    EXPECT_EQ(Run("window"), 0);
}

TEST_F(ApplicationRoadTest, ACloseRequestEndsThroughTheShutdownRoad)
{
    m_game.onFrame = [&](RecordingGame& game, int frame)
    {
        if (frame == 1)
        {
            // Posted, not sent: the message waits in the queue until the main loop takes it after
            // this frame. Nothing here clears GameRunning, so the close request alone ends the
            // loop.
            platform::PostMessage(game.Display.Window, platform::MSG_CLOSE, 0, 0);
        }
    };
    EXPECT_EQ(Run("window"), 0);
    EXPECT_NE(FindEvent("state 3"), std::string::npos);
    EXPECT_LT(FindEvent("FinishGame"), FindEvent("ShutdownEngine"));
    EXPECT_EQ(gShutdownCount, 1);
}
