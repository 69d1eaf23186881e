// The application shell: command line, main window, start-up stages around it, the main
// loop with the first-scene, failure, shutdown, display-mode and focus roads, and the
// main window's procedure.
#include "app/Application.h"

#include "app/CommercialScreens.h"
#include "app/EngineHooks.h"
#include "app/EngineStartup.h"
#include "app/InputScriptDriver.h"
#include "app/StartFailureScreen.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GammaRamp.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "platform/RenderContext.h"
#include "platform/WindowMessages.h"
#include "render/EngineCore.h"
#include "scene/Camera.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"
#include "tools/LightmapFarm.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

bool gAppActive = true;
int32_t gRenderContextSlot = -1;
uint32_t gSingleInstanceMessage = 0;

namespace
{

constexpr int32_t kFallbackScreenWidth = 640;

constexpr const char* kCommandLineHelp =
    "Words of the command line (any letter case, separated by blanks):\n"
    "  window   run in a window instead of full screen\n"
    "  console  let the console key open the in-game console\n"
    "  safe     reset the settings to the safe ones of safe.feel (640 x 480, no shaders);\n"
    "           they are written into standard_game.feel, so later starts keep them\n"
    "  --help   this list\n"
    "The game reads its data archives from the folder it is started in.\n";
constexpr int32_t kFallbackScreenHeight = 480;

struct ShellState
{
    const ApplicationServices* services = nullptr;
    // The display mode the game asked for (full screen only).
    platform::DisplayMode gameMode;
    // Why the main window's creation was refused, when its procedure knows.
    std::string creationFailure;
    bool alive = false;
    bool engineStarted = false;
    bool engineShutDown = false;
    bool startFailed = false;
    bool announced = false;
    // From the first scene's load to the end of the first frame the game draws on it: a
    // scene that did not load, or a global script that could not be read or compiled,
    // leaves the game nothing to run and is a failed start. Any other script error is
    // reported by the host and the game goes on.
    bool watchingStart = false;
    std::string firstSceneMissing;
    // A failed start is on screen: Esc quits, whatever the scripts do.
    bool failureShown = false;
};

ShellState gShell;
// Apart from the shell's state, which is reset by copy at every run.
CStartFailureScreen gFailureScreen;

CGame& ShellGame()
{
    return gShell.services != nullptr ? *gShell.services->game : gGame;
}

double ShellSecondsSince(const CGameTime& start)
{
    return gGlobalTimer.GetUniversalTime().TimeDifference(start);
}

bool ShellWordEquals(const char* word, size_t length, const char* expected)
{
    if (std::strlen(expected) != length)
    {
        return false;
    }
    for (size_t i = 0; i < length; ++i)
    {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
        if (c != expected[i])
        {
            return false;
        }
    }
    return true;
}

// A fixed-size text field that may fill its room without a terminator.
std::string ShellFieldText(const char* field, size_t room)
{
    return std::string(field, strnlen(field, room));
}

// The size of the screen as the display shows it now.
void ShellScreenSize(int32_t& width, int32_t& height)
{
    platform::DisplayMode mode;
    platform::GetCurrentDisplayMode(mode);
    width = mode.width;
    height = mode.height;
}

platform::WindowRect ShellFrameOf(bool fullScreen)
{
    platform::FrameBorders borders = platform::GetFrameBorders(fullScreen ? platform::WindowStyle::FullScreen
                                                                          : platform::WindowStyle::Windowed);
    return platform::WindowRect{borders.left, borders.top, borders.right, borders.bottom};
}

// On standard error, where whoever started the program reads it also when no window or
// log is seen, and in the log.
void ReportStartFailure(const char* reason)
{
    std::fprintf(stderr, "Cannot start game: %s\n", reason);
    std::fflush(stderr);
    ConsolePrint(COLOR_RED, "Cannot start game: %s", reason);
}

void ShowStartFailure(const char* reason, platform::PlatformWindow* owner)
{
    ReportStartFailure(reason);
    std::string text = std::string("Cannot start game: ") + reason;
    platform::MessageBox("Warning", text.c_str(), owner);
}

// A start that failed with the window open: the reason goes where ReportStartFailure
// puts it, and the exit status says it. When a keyboard can reach the window, the page
// shows the reason, the game stands still and Esc quits; when none can (headless, no
// input script), nothing could ever press Esc, so the game ends at once.
void ShowFailureInWindow(CGame& game, const std::string& reason)
{
    ReportStartFailure(reason.c_str());
    gShell.startFailed = true;
    const auto reaches = gShell.services->keyboardReachesWindow;
    if (reaches == nullptr || !reaches())
    {
        ConsolePrint(COLOR_WHITE, "Quit: no keyboard reaches the window after a failed start");
        game.Run.GameRunning = false;
        return;
    }
    gShell.failureShown = true;
    game.PauseGame(true, true);
    gFailureScreen.Show(game, reason.empty() || reason.back() == '.' ? reason : reason + ".");
}

// After the first frame on the first scene: is there a game to run?
void CheckTheStart(CGame& game)
{
    gShell.watchingStart = false;
    std::string reason;
    const auto describeSettings = gShell.services->describeUnreadSettings;
    const std::string unreadSettings = describeSettings != nullptr ? describeSettings() : std::string();
    // Without its settings file the game knows no first scene: the file is what is missing.
    if (!gShell.firstSceneMissing.empty() && !unreadSettings.empty())
        reason = unreadSettings + ", so the game has no first scene to load";
    else if (!gShell.firstSceneMissing.empty())
        reason = "the first scene " + gShell.firstSceneMissing +
                 " cannot be loaded (the setting First_level_scene)";
    else
        reason = gLua.GetGlobalScriptFailure();
    if (!reason.empty())
        ShowFailureInWindow(game, reason);
}

// A player at a real display, or an input script that types for one.
bool KeyboardReachesMainWindow()
{
    return platform::HasRealDisplay() || IsInputScriptRunning();
}

void ShutDownEngineOnce()
{
    if (gShell.engineStarted && !gShell.engineShutDown)
    {
        gShell.engineShutDown = true;
        gShell.services->shutdownEngine();
    }
}

// Prints once that the game runs, for whoever started the program.
void AnnounceRunning()
{
    if (gShell.announced)
    {
        return;
    }
    gShell.announced = true;
    std::string title = "game";
    if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
    {
        title = ShellFieldText(globals->Game_name, CGlobalFeel::kGameNameSize);
    }
    platform::RenderContext* device = GetRenderDeviceContext();
    std::printf("%s: running (%s)\n", title.c_str(),
                device ? device->GetRendererName().c_str() : "no renderer");
    std::fflush(stdout);
}

// The first iteration of the main loop: the game starts on the first scene.
void StartGameOnFirstScene(CGame& game)
{
    const ApplicationServices& services = *gShell.services;
    services.loadingProgress->StartScheme(LoadingScheme::LOAD_SCENE_AND_START_GAME);
    game.SetState(GAME_STATE_STARTING);
    bool inputReady = game.InitDirectInput();
    game.Run.StartRequested = false;
    if (!inputReady)
    {
        ShowStartFailure("the keyboard cannot be read on the game window.", gMainWindow);
        game.Run.GameRunning = false;
        gShell.alive = false;
        gShell.startFailed = true;
        services.soundEngine->ShutdownSound();
        // The ramp belongs to the window here, so it goes back while the window lives.
        services.gammaRamp->Restore();
        platform::DestroyWindow(gMainWindow);
        return;
    }
    game.SetState(GAME_STATE_LOADING);
    gSceneReady = 0;
    std::string scene;
    if (const CGameFeel* gameFeel = gEngineGlobals.GameFeel)
    {
        scene = ShellFieldText(gameFeel->First_level_scene, CGameFeel::kSceneNameSize);
    }
    std::string path = "scenes\\" + scene + ".scene";
    gLua.ClearFailures();
    gShell.watchingStart = true;
    gShell.firstSceneMissing = services.sceneLoader->LoadScene(path.c_str(), 0) ? std::string() : path;
    game.BeginGame();
    gSceneReady = 1;
    game.SetState(GAME_STATE_RUNNING);
    services.loadingProgress->EndScheme();
    services.waitCommercialScreensMinimum();
    AnnounceRunning();
}

// Entered once, when the game's running flag has been cleared.
void RunShutdownRoad(CGame& game)
{
    const ApplicationServices& services = *gShell.services;
    game.SetState(GAME_STATE_CLOSING);
    gShell.alive = false;
    gFailureScreen.Release();

    ConsolePrint(COLOR_WHITE, "releasing server");
    // The universal time: Close re-bases the game clock in the middle of the timing.
    CGameTime start = gGlobalTimer.GetUniversalTime();
    game.FinishGame();
    ConsolePrint(COLOR_WHITE, "...done in %f", ShellSecondsSince(start));

    start = gGlobalTimer.GetUniversalTime();
    ConsolePrint(COLOR_WHITE, "releasing glwfc");
    services.windowManager->Release();
    game.Close();
    ConsolePrint(COLOR_WHITE, "...done in %f", ShellSecondsSince(start));

    services.loadingProgress->EndScheme();
    services.soundEngine->ShutdownSound();
    ConsolePrint(COLOR_WHITE, "releasing engine");
    ShutDownEngineOnce();

    services.gammaRamp->Restore();
    platform::DestroyWindow(gMainWindow);
    game.SetState(GAME_STATE_RUNNING);
    game.Release();
}

// The game asked for another display mode.
void ApplyDisplayModeRequest(CGame& game)
{
    const ApplicationServices& services = *gShell.services;
    game.Display.DisplayChangeRequested = false;
    int32_t width = game.Display.RequestedWidth;
    int32_t height = game.Display.RequestedHeight;
    int32_t bits = game.Display.Requested32Bit ? 32 : 16;
    if (width <= 0 || height <= 0 || width > kMaxScreenPixels || height > kMaxScreenPixels)
    {
        ConsolePrint(COLOR_RED, "Display mode %d x %d refused: not a screen size.", width, height);
        return;
    }
    if (!platform::IsWindow(gMainWindow))
    {
        return;
    }
    if (game.Display.FullScreen)
    {
        platform::DisplayMode mode;
        platform::GetCurrentDisplayMode(mode);
        mode.width = width;
        mode.height = height;
        mode.bitsPerPixel = bits;
        CGameTime start = gGlobalTimer.GetUniversalTime();
        std::string reason;
        bool changed = platform::ChangeDisplayMode(mode, &reason);
        ConsolePrint(COLOR_WHITE, "ChangeDisplaySettings time: %f\n", ShellSecondsSince(start));
        if (changed)
        {
            gShell.gameMode = mode;
        }
        else
        {
            ConsolePrint(COLOR_RED, "Display mode %d x %d at %d bits refused: %s", width, height, bits,
                         reason.c_str());
        }
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    ShellScreenSize(screenWidth, screenHeight);
    platform::WindowRect frame = ShellFrameOf(game.Display.FullScreen);
    platform::WindowRect rect = ComputeWindowRect(width, height, screenWidth, screenHeight, frame);
    game.DisplayWidth = width;
    game.DisplayHeight = height;
    game.Display.Display32Bit = game.Display.Requested32Bit;
    platform::SetWindowPos(gMainWindow, rect.left + frame.left, rect.top + frame.top, width, height);
    services.windowManager->OnDisplayModeChanged();
    RecoverLostDevice();
}

// Opens the main window at the settings' size; false (the failure shown) when it cannot.
bool OpenMainWindow(CGame& game, int32_t& width, int32_t& height)
{
    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    if (gameFeel == nullptr || globals == nullptr)
    {
        ShowStartFailure("the settings groups do not exist.", nullptr);
        return false;
    }
    width = ScreenSettingToPixels(gameFeel->ScreenWidth);
    height = ScreenSettingToPixels(gameFeel->ScreenHeight);
    if (width == 0 || height == 0)
    {
        ConsolePrint(COLOR_RED, "ScreenWidth %f and ScreenHeight %f are no screen size; using %d x %d.",
                     double(gameFeel->ScreenWidth), double(gameFeel->ScreenHeight), kFallbackScreenWidth,
                     kFallbackScreenHeight);
        width = kFallbackScreenWidth;
        height = kFallbackScreenHeight;
    }
    int32_t bits = gameFeel->Is16bitOr32bit != 0 ? 32 : 16;

    platform::DisplayMode desktop;
    if (!platform::GetDesktopDisplayMode(desktop))
    {
        ShowStartFailure("the video system cannot start.", nullptr);
        return false;
    }
    platform::DisableScreenSaver();
    if (game.Display.FullScreen)
    {
        gShell.gameMode = desktop;
        gShell.gameMode.width = width;
        gShell.gameMode.height = height;
        gShell.gameMode.bitsPerPixel = bits;
        std::string reason;
        if (!platform::ChangeDisplayMode(gShell.gameMode, &reason))
        {
            ConsolePrint(COLOR_YELLOW,
                         "Full screen at %d x %d, %d bits refused (%s); the game runs in a window on the "
                         "desktop's mode.",
                         width, height, bits, reason.c_str());
            game.Display.FullScreen = false;
        }
    }

    gRenderContextSlot = -1;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    ShellScreenSize(screenWidth, screenHeight);
    platform::WindowRect frame = ShellFrameOf(game.Display.FullScreen);
    platform::WindowRect rect = ComputeWindowRect(width, height, screenWidth, screenHeight, frame);
    std::string title = ShellFieldText(globals->Game_name, CGlobalFeel::kGameNameSize);

    platform::WindowCreateInfo info;
    info.title = title.c_str();
    info.x = rect.left + frame.left;
    info.y = rect.top + frame.top;
    info.width = width;
    info.height = height;
    info.style =
        game.Display.FullScreen ? platform::WindowStyle::FullScreen : platform::WindowStyle::Windowed;
    info.proc = &MainWindowProc;
    gShell.creationFailure.clear();
    platform::PlatformWindow* window = platform::CreateWindow(info);
    if (window == nullptr)
    {
        std::string reason =
            gShell.creationFailure.empty() ? "the game window cannot be created." : gShell.creationFailure;
        ShowStartFailure(reason.c_str(), nullptr);
        return false;
    }
    gMainWindow = window;
    game.Display.Window = window;
    platform::ShowWindow(window, platform::ShowCommand::Show);
    platform::BringWindowToTop(window);
    platform::ShowCursor(false);
    return true;
}

void RunMainLoop(CGame& game, int& exitCode)
{
    gShell.alive = true;
    for (;;)
    {
        if (game.Focus.Deactivated)
        {
            game.Focus.Deactivated = false;
            platform::ShowWindow(gMainWindow, platform::ShowCommand::Minimize);
            if (game.Display.FullScreen)
            {
                platform::RestoreDesktopDisplayMode();
            }
            gAppActive = false;
        }
        InputScriptBeforeFrame(gMainWindow);
        if (!platform::PumpMessages(exitCode))
        {
            return;
        }
        // The lightmap farm's computing thread holds the scene while it loads or computes
        // one: the frame neither updates nor draws it then, and the farm's queue waits for
        // its next event instead of letting the loop spin.
        const bool sceneFree = TryEnterFarmSceneLock();
        if (gLightmapFarm != nullptr)
            gLightmapFarm->PumpLocalAgent(!sceneFree);
        if (gShell.alive && !game.Run.StartRequested && sceneFree)
        {
            if (gShell.failureShown)
                gFailureScreen.KeepCurrent(game);
            game.UpdateFrame();
            InputScriptAfterFrame();
            if (gShell.watchingStart)
                CheckTheStart(game);
        }
        if (sceneFree)
            LeaveFarmSceneLock();
        if (game.Run.StartRequested)
        {
            StartGameOnFirstScene(game);
        }
        if (!game.Run.GameRunning && gShell.alive)
        {
            RunShutdownRoad(game);
        }
        if (game.Display.DisplayChangeRequested)
        {
            ApplyDisplayModeRequest(game);
        }
    }
}

} // namespace

CommandLineOptions ParseCommandLine(const char* commandLine)
{
    CommandLineOptions options;
    if (commandLine == nullptr)
    {
        return options;
    }
    const char* cursor = commandLine;
    while (*cursor != '\0')
    {
        while (*cursor == ' ' || *cursor == '\t' || *cursor == '/')
        {
            ++cursor;
        }
        const char* word = cursor;
        while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t' && *cursor != '/')
        {
            ++cursor;
        }
        size_t length = size_t(cursor - word);
        if (ShellWordEquals(word, length, "window"))
        {
            options.fullScreen = false;
        }
        else if (ShellWordEquals(word, length, "console"))
        {
            options.consoleAllowed = true;
        }
        else if (ShellWordEquals(word, length, "safe"))
        {
            options.safeSettings = true;
        }
        else if (ShellWordEquals(word, length, "--help") || ShellWordEquals(word, length, "-h") ||
                 ShellWordEquals(word, length, "help"))
        {
            options.help = true;
        }
        else if (length > 0)
        {
            const std::string unknown(word, length);
            if (std::find(options.unknownWords.begin(), options.unknownWords.end(), unknown) ==
                options.unknownWords.end())
                options.unknownWords.push_back(unknown);
        }
    }
    return options;
}

platform::WindowRect ComputeWindowRect(int32_t width, int32_t height, int32_t screenWidth,
                                       int32_t screenHeight, const platform::WindowRect& frame)
{
    platform::WindowRect rect{-frame.left, -frame.top, width + frame.right, height + frame.bottom};
    // C++ division truncates toward zero, as the placement rule asks.
    int32_t x = (screenWidth + rect.left - rect.right) / 2;
    int32_t y = (screenHeight + rect.top - rect.bottom) / 2;
    return platform::WindowRect{x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
}

ApplicationServices GetDefaultApplicationServices()
{
    ApplicationServices services;
    services.game = &gGame;
    services.sceneLoader = &gSceneLoader;
    services.windowManager = &gWindowManager;
    services.soundEngine = &gSoundEngine;
    services.loadingProgress = &gLoadingProgress;
    services.gammaRamp = &gGammaRamp;
    services.runStartupStage = &RunStartupStage;
    services.shutdownEngine = &ShutdownEngine;
    services.showCommercialScreens = &ShowCommercialScreens;
    services.waitCommercialScreensMinimum = &WaitCommercialScreensMinimum;
    services.describeMissingData = &DescribeMissingGameData;
    services.describeUnreadSettings = &DescribeUnreadSettings;
    services.keyboardReachesWindow = &KeyboardReachesMainWindow;
    return services;
}

int RunApplication(const char* commandLine)
{
    ApplicationServices services = GetDefaultApplicationServices();
    return RunApplication(commandLine, services);
}

int RunApplication(const char* commandLine, const ApplicationServices& services)
{
    // The lower layers reach the subsystems above them through these from now on.
    InstallEngineHooks();
    gShell = ShellState();
    gShell.services = &services;
    CGame& game = *services.game;

    CommandLineOptions options = ParseCommandLine(commandLine);
    if (options.help)
    {
        std::printf("%s", kCommandLineHelp);
        std::fflush(stdout);
        gShell.services = nullptr;
        return 0;
    }
    for (const std::string& word : options.unknownWords)
        std::fprintf(stderr, "Unknown command-line word \"%s\" ignored (--help lists the words).\n",
                     word.c_str());
    game.Display.FullScreen = options.fullScreen;
    game.Display.ConsoleKeyEnabled = options.consoleAllowed;
    game.Display.SafeMode = options.safeSettings;

    gAppActive = true;
    gMainWindow = nullptr;
    gSingleInstanceMessage = platform::RegisterWindowMessage(kSingleInstanceMessageName);

    const uintptr_t instance = 0;
    gShell.engineStarted = true;
    services.runStartupStage(ENGINE_LOCAL_GAME, instance, 0, nullptr);
    services.runStartupStage(ENGINE_LOCAL_GAME, instance, 1, nullptr);
    // After stage 0 the console exists, so the script's lines are seen from the start.
    StartInputScript();

    int exitCode = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Without its data the game would open on an empty screen that nothing can leave.
    const std::string missing = services.describeMissingData ? services.describeMissingData() : std::string();
    if (!missing.empty())
    {
        ShowStartFailure(missing.c_str(), nullptr);
        gShell.startFailed = true;
    }
    else if (OpenMainWindow(game, width, height))
    {
        game.SetState(GAME_STATE_STARTING);
        game.Init(width, height);
        game.Output.RenderContext = gRenderContextSlot;
        services.gammaRamp->Window = game.Display.Window;
        services.gammaRamp->Save();
        services.gammaRamp->Apply();
        game.InitVideoMemory();
        services.windowManager->SetDefaultCamera();
        SetCurrentRenderContext(gRenderContextSlot);
        if (gCurrentCamera != nullptr)
        {
            gCurrentCamera->SetViewportRect(width, height, 0, 0);
        }

        services.runStartupStage(ENGINE_LOCAL_GAME, instance, 2, gMainWindow);
        platform::BringWindowToTop(gMainWindow);
        services.showCommercialScreens();
        game.SetState(GAME_STATE_STARTING);
        services.runStartupStage(ENGINE_LOCAL_GAME, instance, 3, gMainWindow);
        services.runStartupStage(ENGINE_LOCAL_GAME, instance, 4, gMainWindow);
        services.windowManager->Init();

        RunMainLoop(game, exitCode);
    }
    else
    {
        gShell.startFailed = true;
    }

    if (platform::IsDisplayModeChanged())
    {
        platform::RestoreDesktopDisplayMode();
    }
    // Every road out stops the engine's threads, also those on which the game never ran.
    gFailureScreen.Release();
    ShutDownEngineOnce();
    if (platform::IsWindow(gMainWindow))
    {
        platform::DestroyWindow(gMainWindow);
    }
    platform::ShowCursor(true);
    StopInputScript();
    gShell.services = nullptr;
    if (gShell.startFailed && exitCode == 0)
    {
        exitCode = 1;
    }
    return exitCode;
}

intptr_t MainWindowProc(platform::PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CGame& game = ShellGame();
    switch (message)
    {
    case platform::MSG_CREATE:
    {
        if (platform::GetCapture() != window)
        {
            platform::SetCapture(window);
            int32_t screenWidth = 0;
            int32_t screenHeight = 0;
            ShellScreenSize(screenWidth, screenHeight);
            platform::SetCursorPos(screenWidth / 2, screenHeight / 2);
        }
        // Black until the first frame, rather than whatever the desktop left there.
        platform::FillClientBlack(window);
        int32_t slot = InitEngineCoreForWindow(window);
        if (slot < 0)
        {
            gShell.creationFailure = "the renderer cannot start on the game window.";
            platform::ReleaseCapture();
            return -1;
        }
        gRenderContextSlot = slot;
        SetCurrentRenderContext(slot);
        platform::BringWindowToTop(window);
        return 0;
    }
    case platform::MSG_DESTROY:
        SetCurrentRenderContext(-1);
        game.Output.RenderContext = -1;
        gRenderContextSlot = -1;
        platform::SetCursorShape(platform::CursorShape::Arrow);
        platform::ClipCursor(window, nullptr);
        platform::ReleaseCapture();
        DeleteCurrentCamera();
        if (gMainWindow == window)
        {
            gMainWindow = nullptr;
        }
        if (game.Display.Window == window)
        {
            game.Display.Window = nullptr;
        }
        platform::PostQuitMessage(0);
        return 0;
    case platform::MSG_PAINT:
        return 0;
    case platform::MSG_ERASEBKGND:
        platform::FillClientBlack(window);
        return 1;
    case platform::MSG_ACTIVATEAPP:
        if (gAppActive && wParam == 0)
        {
            game.Focus.DeactivateRequested = true;
        }
        else if (!gAppActive && wParam != 0)
        {
            gAppActive = true;
            if (game.Display.FullScreen)
            {
                platform::ChangeDisplayMode(gShell.gameMode);
            }
            game.Focus.ActivateRequested = true;
            platform::ShowWindow(window, platform::ShowCommand::Restore);
        }
        return 0;
    case platform::MSG_SETCURSOR:
        if (platform::IsCursorShown())
        {
            platform::ShowCursor(false);
        }
        return 1;
    case platform::MSG_KEYDOWN:
        // After a failed start the scripts may take no keys at all: Esc is the shell's.
        if (gShell.failureShown && wParam == platform::VK_ESCAPE)
        {
            ConsolePrint(COLOR_WHITE, "Quit: Esc after a failed start");
            game.Run.GameRunning = false;
            return 0;
        }
        game.OnKeyDown(uint32_t(wParam));
        return 0;
    case platform::MSG_CHAR:
        game.OnChar(uint32_t(wParam));
        return 0;
    case platform::MSG_SYSCOMMAND:
        // Every system command is swallowed: Alt+F4, the close button, the screen saver
        // and monitor power-down do not act on the game.
        return 0;
    case platform::MSG_CLOSE:
        // A termination request (SIGTERM, the session ending): shut down in order.
        ConsolePrint(COLOR_WHITE, "Close requested");
        game.Run.GameRunning = false;
        return 0;
    default:
        if (message == gSingleInstanceMessage && message != 0)
        {
            return kSingleInstanceAnswer;
        }
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
}
