// The application shell: reads the command line, opens the main window, runs the start-up
// stages around it, starts the game on its first scene, runs the main loop with its
// display-mode and focus handling, and carries out the orderly shutdown.
#pragma once

#include "core/EngineMode.h"
#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

class CGame;
class CLoadingProgress;
class CSceneLoader;
class CSoundEngine;
class CWindowManager;

// Name of the message registered so that a second copy of the game can find the first.
constexpr const char* kSingleInstanceMessageName = "<Vostrelan_game_only_one_instance_allowed>";
// The main window's answer to that message.
constexpr intptr_t kSingleInstanceAnswer = 0x56475231;

// The words of the command line the shell understands.
struct CommandLineOptions
{
    bool fullScreen = true;
    bool consoleAllowed = false;
    bool safeSettings = false;
    // "--help", "-h" or "help": the words are listed and the program ends.
    bool help = false;
    // Other words, each once, in the order given; they change nothing.
    std::vector<std::string> unknownWords;
};

// Splits the line at blanks, tabs and "/" and looks for "window", "console" and "safe",
// ignoring case; other words are collected as unknown. A null line is an empty one.
CommandLineOptions ParseCommandLine(const char* commandLine);

// The window rectangle (desktop coordinates of the frame) that gives a client area of
// width x height inside `frame` (thickness of the frame on each side; all 0 for full
// screen), centred on a screen of screenWidth x screenHeight, truncating toward zero.
platform::WindowRect ComputeWindowRect(int32_t width, int32_t height, int32_t screenWidth,
                                       int32_t screenHeight, const platform::WindowRect& frame);

// What the shell drives. The defaults are the engine's own objects and routines; tests
// put recording fakes in their place.
class CGammaRamp;

struct ApplicationServices
{
    CGame* game;
    CSceneLoader* sceneLoader;
    CWindowManager* windowManager;
    CSoundEngine* soundEngine;
    CLoadingProgress* loadingProgress;
    CGammaRamp* gammaRamp;
    void (*runStartupStage)(int32_t mode, uintptr_t instance, int32_t stage,
                            platform::PlatformWindow* window);
    void (*shutdownEngine)();
    void (*showCommercialScreens)();
    void (*waitCommercialScreensMinimum)();
    // After stage 1: why the game's data cannot be used, or empty. Unset: nothing is missing.
    std::string (*describeMissingData)() = nullptr;
    // After stage 0: that the settings file could not be read, naming it, or empty. Unset:
    // it was read.
    std::string (*describeUnreadSettings)() = nullptr;
    // Whether a key can reach the main window, so that a failed start may wait for Esc.
    // Unset: none can, and a failed start ends at once.
    bool (*keyboardReachesWindow)() = nullptr;
};

ApplicationServices GetDefaultApplicationServices();

// The program: runs until the main window is gone and returns the exit code (0 after a
// normal end, non-zero when the game could not start).
int RunApplication(const char* commandLine);
int RunApplication(const char* commandLine, const ApplicationServices& services);

// The main window's procedure.
intptr_t MainWindowProc(platform::PlatformWindow* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);

// Set while the application has the focus.
extern bool gAppActive;
// The renderer's slot for the main window; -1 while there is no window.
extern int32_t gRenderContextSlot;
// Id of the single-instance message (0 before the shell registered it).
extern uint32_t gSingleInstanceMessage;
