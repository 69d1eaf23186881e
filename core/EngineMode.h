// The engine's mode and fixed paths: set by the start-up stages (app/EngineStartup.h) and
// read by every layer. gMainWindow is the main window the application shell opens.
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
// gProgramFolder + "current-save": the working folder of the savegames, emptied at every
// start.
extern char gCurrentSavePath[kEnginePathSize];
// The main window, for the subsystems that need one (message boxes, input); null while
// there is none.
extern platform::PlatformWindow* gMainWindow;

// The settings files: "standard_game" in game mode, "standard" otherwise; "safe" when the
// command line asks for safe settings.
const char* GetStandardSettingsName(int32_t mode);
constexpr const char* kSafeSettingsName = "safe";
