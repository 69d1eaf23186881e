// The engine's staged start-up and its shutdown: the engine mode, the fixed paths,
// RunStartupStage (stages 0 to 4, run by the application shell), ShutdownEngine, the
// mount lists and the processor test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform
{
struct PlatformWindow;
}

class CGame;
class CLoadingProgress;
class CSoundEngine;

// Engine modes.
constexpr int32_t ENGINE_LOCAL_EDITOR = 0;
constexpr int32_t ENGINE_LOCAL_AGENT = 1;
constexpr int32_t ENGINE_LOCAL_GAME = 2;

// Room of a fixed path, terminator included.
constexpr size_t kEnginePathSize = 264;

// Vertices of the shared skinning buffer made in stage 4.
constexpr int32_t kAnimationBufferVertices = 65536;
// Polls of the sound thread's started flag in stage 2, and the step of each.
constexpr int32_t kSoundStartPolls = 100;
constexpr uint32_t kSoundStartPollMs = 100;

extern int32_t gEngineMode;
// The value the shell passes as the instance; worker threads receive it as their start
// parameter.
extern uintptr_t gEngineInstance;
// The executable's folder, ending in a separator: home of the "locals" settings and of
// the HTML console log.
extern char gProgramFolder[kEnginePathSize];
// gProgramFolder + "current-save": the working folder of the savegames, emptied at every
// start.
extern char gCurrentSavePath[kEnginePathSize];

// The settings files: "standard_game" in game mode, "standard" otherwise; "safe" when the
// command line asks for safe settings.
const char* GetStandardSettingsName(int32_t mode);
constexpr const char* kSafeSettingsName = "safe";

// What the stages and the shutdown use that tests replace with recording fakes. The
// defaults are the engine's own objects and the platform's services.
struct EngineStartupServices
{
    // The executable's folder (no trailing separator); null asks the platform.
    const char* executableFolder = nullptr;
    bool (*processorSupportsSse)() = nullptr;
    // The screen the console window is placed on; false when unknown.
    bool (*getScreenSize)(int& width, int& height) = nullptr;
    // One poll of stage 2's wait for the sound thread: sleeps at most ms milliseconds.
    void (*waitForSoundThread)(uint32_t ms) = nullptr;
    CSoundEngine* soundEngine = nullptr;
    CGame* game = nullptr;
    CLoadingProgress* loadingProgress = nullptr;
    // Told the name of each step as it begins; null: nobody listens.
    void (*onStep)(const char* step) = nullptr;
};

EngineStartupServices GetDefaultEngineStartupServices();
// Takes effect for the stages and the shutdown that follow; null members take the
// defaults.
void SetEngineStartupServices(const EngineStartupServices& services);

// Runs one start-up stage (0 to 4); other numbers do nothing. Stages 0 and 1 run before
// the main window exists (window null).
void RunStartupStage(int32_t mode, uintptr_t instance, int32_t stage, platform::PlatformWindow* window);
// Releases what the stages made, in reverse, the console last. Running it again does
// nothing.
void ShutdownEngine();

// Game mode: the seven data archives; other modes: the eight data folders. Logs
// "Mounting file system" first; a mount that fails is reported and the rest go on.
void MountFileSystem();
// Releases the data mounts newest first, except that "scenes" goes after "globals" and
// "textures" is released once more after "compressed textures"; then "locals".
void UnmountFileSystem();
// gSSESupportLevel: 2 when the processor runs SSE, 0 otherwise.
void TestSSESupport();

// The console window's place from the screen and the Engine settings: each coordinate a
// fraction of the screen (an unset, negative one puts the window at the screen's edge),
// each size a fraction when above 0, else half the screen.
struct ConsoleRect
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
ConsoleRect ComputeConsoleRect(int32_t screenWidth, int32_t screenHeight, float xFraction, float yFraction,
                               float widthFraction, float heightFraction);
