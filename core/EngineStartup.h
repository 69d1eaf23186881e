// The engine's staged start-up and its shutdown: the engine mode, the program folder,
// RunStartupStage (stages 0 to 4, run by the application shell) and ShutdownEngine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform
{
struct PlatformWindow;
}

// Engine modes.
constexpr int32_t ENGINE_LOCAL_EDITOR = 0;
constexpr int32_t ENGINE_LOCAL_AGENT = 1;
constexpr int32_t ENGINE_LOCAL_GAME = 2;

// Room of a fixed path, terminator included.
constexpr size_t kEnginePathSize = 264;

extern int32_t gEngineMode;
// The value the shell passes as the instance; worker threads receive it as their start
// parameter.
extern uintptr_t gEngineInstance;
// The executable's folder, ending in a separator: home of the "locals" settings and of
// the HTML console log.
extern char gProgramFolder[kEnginePathSize];

// Runs one start-up stage (0 to 4); other numbers do nothing. Stages 0 and 1 run before
// the main window exists (window null).
void RunStartupStage(int32_t mode, uintptr_t instance, int32_t stage, platform::PlatformWindow* window);
// Releases what the stages made, the console last. Running it again does nothing.
void ShutdownEngine();
