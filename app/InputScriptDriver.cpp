// The input script of unattended runs, driven from the main loop.
#include "app/InputScriptDriver.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "platform/InputScript.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "render/EngineCore.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Made once and kept to the end of the program (see StartInputScriptFrom).
std::unique_ptr<platform::InputScript> gScript;
bool gRunning = false;
std::vector<std::string> gPendingScreenshots;
bool gQuitSent = false;

// The fixed clock of a `clock` step: the counter every timer reads stands still within a
// frame and moves by one frame's share after it. Other threads (the sound engine's) read it.
std::atomic<int64_t> gFixedCounter{0};
int64_t gFixedStep = 0;

int64_t ReadFixedCounter()
{
    return gFixedCounter.load(std::memory_order_acquire);
}

// Continues from the counter's present reading, so that no clock jumps.
void StartFixedClock(int32_t rate)
{
    const int64_t frequency = int64_t(gCounterFrequency);
    if (gFixedStep == 0)
        gFixedCounter.store(gGlobalTimer.GetUniversalTime().GetTicks(), std::memory_order_release);
    gFixedStep = frequency / rate > 0 ? frequency / rate : 1;
    CGlobalTimer::SetCounterSource(&ReadFixedCounter, frequency);
}

void StopFixedClock()
{
    if (gFixedStep == 0)
        return;
    gFixedStep = 0;
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

void ObserveConsoleLine(int32_t colour, const char* line)
{
    if (platform::InputScript* script = gScript.get())
    {
        script->NoteLine(line);
    }
    // Errors and warnings keep their kind on the way out, so that a reader can tell them.
    const char* kind = colour == COLOR_RED ? "red: " : colour == COLOR_YELLOW ? "yellow: " : "";
    std::printf("%s%s\n", kind, line);
    std::fflush(stdout);
}

// Printed whether the log is on or not: the run's driver reads these.
void Report(int32_t colour, const char* text)
{
    if (gConsole != nullptr)
    {
        ConsolePrint(colour, "%s", text);
    }
    else
    {
        std::fprintf(stderr, "%s\n", text);
    }
}

} // namespace

bool StartInputScript()
{
    const char* path = std::getenv(kInputScriptVariable);
    if (path == nullptr || path[0] == '\0')
    {
        return false;
    }
    return StartInputScriptFrom(path);
}

bool StartInputScriptFrom(const char* path)
{
    StopInputScript();
    // The one script object is loaded again rather than replaced: a line printed on another
    // thread just before the observer went may still be on its way to it (its lines are
    // locked; its steps are this thread's alone).
    if (gScript == nullptr)
    {
        gScript = std::make_unique<platform::InputScript>();
    }
    std::string error;
    if (!gScript->Load(path, error))
    {
        Report(COLOR_RED, ("Input script refused, the game runs without it: " + error).c_str());
        return false;
    }
    gRunning = true;
    gQuitSent = false;
    SetConsoleLineObserver(&ObserveConsoleLine);
    Report(COLOR_WHITE, ("Input script: " + std::string(path)).c_str());
    return true;
}

bool IsInputScriptRunning()
{
    return gRunning;
}

void InputScriptBeforeFrame(platform::PlatformWindow* window)
{
    if (!gRunning || gQuitSent)
    {
        return;
    }
    platform::InputScript::FrameActions actions = gScript->Advance(window);
    for (std::string& file : actions.screenshots)
    {
        gPendingScreenshots.push_back(std::move(file));
    }
    if (actions.clockRate > 0)
    {
        StartFixedClock(actions.clockRate);
        Report(COLOR_WHITE,
               ("Input script: clock of " + std::to_string(actions.clockRate) + " frames a second").c_str());
    }
    if (actions.quit)
    {
        gQuitSent = true;
        Report(COLOR_WHITE, "Input script: quit");
        if (window == nullptr || !platform::PostMessage(window, platform::MSG_CLOSE, 0, 0))
        {
            Report(COLOR_RED, "Input script: the game window is gone, nothing to close.");
        }
    }
}

void InputScriptAfterFrame()
{
    if (gFixedStep > 0)
    {
        gFixedCounter.fetch_add(gFixedStep, std::memory_order_acq_rel);
    }
    if (gPendingScreenshots.empty())
    {
        return;
    }
    platform::RenderContext* context = GetRenderDeviceContext();
    for (const std::string& file : gPendingScreenshots)
    {
        std::string error = "no renderer";
        if (context != nullptr && platform::SaveBackBufferTga(*context, file.c_str(), error))
        {
            Report(COLOR_WHITE, ("Input script: screenshot " + file).c_str());
        }
        else
        {
            Report(COLOR_RED, ("Input script: screenshot " + file + " failed: " + error).c_str());
        }
    }
    gPendingScreenshots.clear();
}

void StopInputScript()
{
    if (gScript != nullptr)
    {
        SetConsoleLineObserver(nullptr);
    }
    gRunning = false;
    gPendingScreenshots.clear();
    gQuitSent = false;
    StopFixedClock();
}
