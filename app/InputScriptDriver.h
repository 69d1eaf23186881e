// Unattended runs: when the environment variable SKIJUMP_INPUT_SCRIPT names an input
// script, the game plays it (keys, waits for log lines, screenshots, quit) and mirrors
// every log line to its standard output (errors prefixed "red: ", warnings "yellow: "),
// so that whoever started it can follow the game.
#pragma once

namespace platform
{
struct PlatformWindow;
}

// The variable that names the script.
constexpr const char* kInputScriptVariable = "SKIJUMP_INPUT_SCRIPT";

// Loads the script the environment names; false when none is named or it cannot be read
// (the reason logged: the game then runs without it).
bool StartInputScript();
// Loads the script from `path` (tests).
bool StartInputScriptFrom(const char* path);
bool IsInputScriptRunning();
// Around each main-loop iteration: before the window's events are pumped, and after the
// frame has been drawn.
void InputScriptBeforeFrame(platform::PlatformWindow* window);
void InputScriptAfterFrame();
// Ends the script and the mirroring.
void StopInputScript();
