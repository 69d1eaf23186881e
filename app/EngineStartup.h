// The engine's staged start-up and its shutdown: RunStartupStage (stages 0 to 4, run by
// the application shell), ShutdownEngine, the mount lists and the processor test. The
// mode and the fixed paths the stages set are in core/EngineMode.h.
#pragma once

#include "core/EngineMode.h"

#include <cstdint>
#include <string>
#include <vector>

class CGame;
class CLoadingProgress;
class CSoundEngine;

// Vertices of the shared skinning buffer made in stage 4.
constexpr int32_t kAnimationBufferVertices = 65536;
// Polls of the sound thread's started flag in stage 2, and the step of each.
constexpr int32_t kSoundStartPolls = 100;
constexpr uint32_t kSoundStartPollMs = 100;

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
// The archives the game needs (globals, scenes, textures, templates) that the last
// game-mode mount could not open (paths as tried), and why the game cannot run without
// them in plain words for the player; empty when all were opened.
std::vector<std::string>& UnmountedArchives();
std::string DescribeMissingGameData();
// After stage 0: that the settings file it tried (standard or safe) could not be read, in
// plain words naming the file; empty when it was read, or before stage 0 ran.
std::string DescribeUnreadSettings();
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
