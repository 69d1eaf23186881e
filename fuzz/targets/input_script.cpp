// The input script of unattended runs (the file SKIJUMP_INPUT_SCRIPT names): read from a file
// as the game loads it, then played for a bounded number of frames with the bundled game's
// log lines arriving for its waits and its key events pumped through the event path. There
// is no window: keys go to the focused one (none) and screenshots are only collected.
#include "fuzz/FuzzSupport.h"
#include "platform/InputScript.h"
#include "platform/Log.h"
#include "platform/Window.h"

#include <cstdlib>
#include <string>

namespace
{
// Enough frames to run a few dozen steps; an "after" longer than this just stays waiting.
constexpr int kFrames = 64;

// Lines the bundled game prints on its way through a jump, in that order, repeated.
const char* const kGameLines[] = {
    "Title: Enter: jump, Esc: quit",
    "The jumper waits at the top of the in-run. Enter: start",
    "Take-off table: Space jumps",
    "Take-off table: the edge is passed",
    "Flight: Up leans flat, Down stands up, Space before touching down: telemark",
    "Flight: telemark set",
    "Distance: 97.5 m",
    "Result kept",
    "Replay: played forward",
    "Replay: played backward",
};
constexpr int kGameLineCount = int(sizeof kGameLines / sizeof kGameLines[0]);

void Pump()
{
    int exitCode = 0;
    // The queue holds only key events and nothing posts a quit; the bound is a guard.
    for (int i = 0; i < 4 && !platform::PumpMessages(exitCode); ++i)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    // The key events need the event queue of the video system (the offscreen driver).
    if (!platform::InitVideo())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("script.txt", data, size);
    platform::InputScript script;
    std::string error;
    if (!script.Load(path.c_str(), error))
    {
        // A refused script leaves no steps, and says why.
        if (!script.GetSteps().empty() || error.empty())
            std::abort();
        return 0;
    }
    // A step's text reaches SDL, the C library and printed lines as it stands: a control
    // character in it would make the step other than the line it came from shows.
    for (const platform::InputScript::Step& step : script.GetSteps())
    {
        if (step.line <= 0 || step.frames < 0 || step.frames > 1000000)
            std::abort();
        for (char c : step.text)
        {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                std::abort();
        }
    }
    for (int frame = 0; frame < kFrames && !script.IsFinished(); ++frame)
    {
        script.NoteLine(kGameLines[frame % kGameLineCount]);
        const platform::InputScript::FrameActions actions = script.Advance(nullptr);
        for (const std::string& file : actions.screenshots)
        {
            if (file.empty())
                std::abort();
        }
        Pump();
        // The game stops playing the script once it has asked to quit.
        if (actions.quit)
            break;
    }
    return 0;
}
