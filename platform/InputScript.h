// A scripted player for unattended runs (end-to-end tests, demos): a text file of steps
// that presses keys through the window's own event path, waits for frames or for log
// lines, saves the drawn frame and ends the game. One step a line, blank lines and lines
// starting with '#' ignored:
//   after <frames>     waits that many frames
//   wait <text>        waits for a log line holding <text>, printed since the last wait matched
//   down <key>         the key goes down (SDL key names: Return, Escape, Up, Space, A, ...)
//   up <key>           the key goes up
//   tap <key>          down now, up two frames later, so that a frame's key poll sees it
//   screenshot <file>  the back buffer of the frame drawn next, as a 32-bit TGA file
//   clock <rate>       from the next frame on every frame lasts 1/<rate> s of the game's
//                      clocks, however long it took: a run then depends on its steps alone,
//                      not on the machine's speed (1 to 1000 frames a second)
//   quit               asks the game to close, as a termination request does
// Keys are pushed as SDL events, so they reach the key state and the window procedure
// exactly as typed ones do. Game thread only, except NoteLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

struct PlatformWindow;
class RenderContext;

class InputScript
{
public:
    enum class StepKind
    {
        After,
        Wait,
        Down,
        Up,
        Tap,
        Screenshot,
        Clock,
        Quit,
    };

    struct Step
    {
        StepKind kind = StepKind::After;
        int32_t frames = 0;  // After; Clock: frames a second
        int32_t scancode = 0; // Down, Up, Tap (an SDL_Scancode)
        std::string text;    // Wait: the text; Screenshot: the file; keys: the name
        int32_t line = 0;    // in the script, for messages
    };

    // What the caller does for the frame it is about to run.
    struct FrameActions
    {
        // Files to save the coming frame into, once it is drawn.
        std::vector<std::string> screenshots;
        // Frames a second of the fixed clock asked for; 0: no change.
        int32_t clockRate = 0;
        bool quit = false;
    };

    // Replaces the steps; false (the steps left empty) with a message naming the first bad
    // line. `name` prefixes the message. A line holding a control character (other than a
    // tab) is a bad line.
    bool Parse(const std::string& text, const std::string& name, std::string& error);
    // Parse on a plain file of at most 1 MiB; anything else (a folder, a device, a larger
    // file) is refused the same way.
    bool Load(const char* path, std::string& error);

    const std::vector<Step>& GetSteps() const { return m_steps; }
    // Every step ran (a final quit included).
    bool IsFinished() const { return m_next >= m_steps.size() && m_pendingUps.empty(); }
    // The step that waits now, or nullptr.
    const Step* GetWaitingStep() const;

    // Any thread: one printed log line.
    void NoteLine(const char* line);

    // Once a frame, before the window's events are pumped: runs the steps that are due,
    // pushing their key events addressed to `target` (nullptr: the focused window).
    FrameActions Advance(PlatformWindow* target);

private:
    bool TakeMatchingLine(const std::string& text);
    void PushKey(int32_t scancode, bool down, PlatformWindow* target);

    struct PendingUp
    {
        int32_t scancode;
        int32_t frames;
    };

    std::vector<Step> m_steps;
    size_t m_next = 0;
    // Frames the current After step has waited.
    int32_t m_waited = 0;
    std::vector<PendingUp> m_pendingUps;
    std::mutex m_linesLock;
    std::deque<std::string> m_lines;
};

// Writes the whole back buffer as an uncompressed 32-bit TGA (bottom row first, BGRA).
bool SaveBackBufferTga(RenderContext& context, const char* path, std::string& error);

} // namespace platform
