// CConsole (gConsole): the one log of the engine. Callers on any thread format their
// text at once and post it line by line; the console thread keeps the lines in the
// console window (editor and agent modes) and appends them to the HTML log when the
// Engine settings ask for one.
#pragma once

#include "core/MessageQueueThread.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CConsoleWindow;
class CPerfCounter;

// Colour index of a line; the values are the script constants'.
enum ConsoleColour : int32_t
{
    COLOR_WHITE = 0,
    COLOR_RED = 1,
    COLOR_YELLOW = 2,
    COLOR_GREEN = 3,
    COLOR_PURPLE = 4,
    COLOR_BLUE = 5,
    COLOR_ORANGE = 6,
    COLOR_LBLUE = 7,
};

// Streamed into the console it ends the pending line.
enum ConsoleEndOfLine : int32_t
{
    EOLN = 0,
};

// Messages of the console thread.
constexpr int32_t CONSOLE_MESSAGE_SHOW = 25;
constexpr int32_t CONSOLE_MESSAGE_ADD_LINE = 26;
constexpr int32_t CONSOLE_MESSAGE_REDRAW = 27;
constexpr int32_t CONSOLE_MESSAGE_APPEND = 28;
constexpr int32_t CONSOLE_MESSAGE_BEGIN_PROGRESS = 29;
constexpr int32_t CONSOLE_MESSAGE_PROGRESS_OF = 30;
constexpr int32_t CONSOLE_MESSAGE_PROGRESS_PERCENT = 31;
constexpr int32_t CONSOLE_MESSAGE_END_PROGRESS = 32;
constexpr int32_t CONSOLE_MESSAGE_SET_RECT = 33;
constexpr int32_t CONSOLE_MESSAGE_PENDING_COLOUR = 34;
constexpr int32_t CONSOLE_MESSAGE_END_LINE = 35;
constexpr int32_t CONSOLE_MESSAGE_PUSH_STATE = 36;
constexpr int32_t CONSOLE_MESSAGE_POP_STATE = 37;
constexpr int32_t CONSOLE_MESSAGE_DETACH_SETTINGS = 38;

// The console's fields of the Engine settings group, which lives above this layer: the
// application installs a hook that points these at the group's own variables.
struct ConsoleSettings
{
    int32_t* showAutomatically = nullptr;
    int32_t* saveToFile = nullptr;
    int32_t* unsafeButFastSaving = nullptr;
    int32_t* eachInSeparateFile = nullptr;
    // The window's place and size as fractions of the screen; the console writes them.
    float* windowX = nullptr;
    float* windowY = nullptr;
    float* windowWidth = nullptr;
    float* windowHeight = nullptr;
};
// Fills every field and returns true while the Engine group exists; false without it.
using ConsoleSettingsHook = bool (*)(ConsoleSettings& settings);
// The game's timer of a statistics panel, or null. Printing on the game thread is timed
// on the "ConsolePrint" panel's.
using ConsolePanelCounterHook = CPerfCounter* (*)(int panel);
// Both are set once at start-up; unset (null), the console runs as without a settings
// group (no log file, no automatic showing) and times nothing.
void SetConsoleSettingsHook(ConsoleSettingsHook hook);
void SetConsolePanelCounterHook(ConsolePanelCounterHook hook);
ConsoleSettingsHook GetConsoleSettingsHook();
ConsolePanelCounterHook GetConsolePanelCounterHook();

// Sees every printed line on the printing thread, also those the game mode's log keeps
// quiet, so that an unattended run can follow the game by its lines. Null: none.
using ConsoleLineObserver = void (*)(int32_t colour, const char* line);
void SetConsoleLineObserver(ConsoleLineObserver observer);

// Red, green and blue of a colour index in the window and the HTML log; white for
// indices outside the table.
struct ConsoleRgb
{
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
ConsoleRgb GetConsoleColourRgb(int32_t colour);

class CConsole : public CMessageQueueThread
{
public:
    static constexpr int32_t kFormatBufferSize = 16384;
    // Longest printed line; longer ones are cut.
    static constexpr int32_t kMaxPrintedLine = 297;
    static constexpr int32_t kMaxPendingLine = 299;
    static constexpr int32_t kMaxStateStrings = 8;
    static constexpr int32_t kMaxStateString = 255;
    static constexpr int32_t kMaxProgressTitle = 259;
    static constexpr int32_t kStreamBufferSize = 1024;
    static constexpr int32_t kComposeBufferSize = 32000;

    // Not started; the creating thread counts as the game thread.
    CConsole();
    ~CConsole() override;

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void print(int32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprint(int32_t colour, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    // Text for the in-game console window, not the log: the formatted message (of any
    // length) goes to the installed game-console printer, or, with none, into this
    // console's own copy of the window's lines. Game thread only.
    void gcprint(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a text taken literally (script text is never a format).
    void gcprintText(const char* text);
    static constexpr int32_t kMaxGameConsoleLine = 297;
    static constexpr int32_t kMaxGameConsoleLines = 200;
    // Oldest first; only filled while no game-console printer is installed.
    const std::vector<std::string>& GetGameConsoleLines() const { return m_gameConsoleLines; }

    // The in-game console window installs itself here (null removes it).
    using GameConsolePrinter = void (*)(const char* text);
    static void SetGameConsolePrinter(GameConsolePrinter printer);
    static GameConsolePrinter GetGameConsolePrinter();
    // The window's line rule: the text is split at line feeds, empty pieces are skipped,
    // each piece is cut to kMaxGameConsoleLine characters and the oldest lines go so that
    // at most kMaxGameConsoleLines remain. Lines: a vector or deque of strings.
    template <class Lines>
    static void AppendGameConsoleLines(Lines& lines, const char* text)
    {
        if (text == nullptr)
            return;
        for (const char* piece = text; *piece != '\0';)
        {
            const char* end = std::strchr(piece, '\n');
            const size_t length = end ? size_t(end - piece) : std::strlen(piece);
            if (length > 0)
            {
                while (lines.size() >= size_t(kMaxGameConsoleLines))
                    lines.erase(lines.begin());
                lines.emplace_back(piece, length < size_t(kMaxGameConsoleLine) ? length : size_t(kMaxGameConsoleLine));
            }
            if (end == nullptr)
                break;
            piece = end + 1;
        }
    }

    void PushStateString(const char* text);
    void PopStateString();

    void BeginProgress(const char* title);
    // Values above 100 become 100.
    void ShowProgress(float percent);
    // done above total becomes total.
    void ShowProgress(int32_t done, int32_t total);
    void EndProgress();

    // Places the window (ungated); from then on moving or sizing it is written back
    // into the Engine settings as fractions of the screen, which is read here: call it
    // on the thread that owns video.
    void SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Nothing in game mode or without a window.
    void Show(bool visible);
    // Shows the window for a while (on) and puts the remembered visibility back (off).
    void AutoShow(bool on);

    // Stream-style appending to the pending line.
    CConsole& operator<<(const char* text);
    CConsole& operator<<(int32_t value);
    CConsole& operator<<(float value);
    CConsole& operator<<(double value);
    CConsole& operator<<(ConsoleColour colour);
    CConsole& operator<<(ConsoleEndOfLine value);
    CConsole& AppendVector4(float x, float y, float z, float w);
    CConsole& AppendVector3(float x, float y, float z);
    CConsole& AppendShortVector3(int16_t x, int16_t y, int16_t z);
    // Sixteen floats, row by row.
    CConsole& AppendMatrix(const float* rows);

    void OnMessage(int32_t code, CThreadMessage& message) override;

    // The folder of the HTML log (ending in a separator); empty: the program's folder.
    // Takes effect at the next start.
    void SetLogFolder(const char* folder);
    // The thread whose printing is timed by the "ConsolePrint" statistics counter.
    void SetGameThreadId(platform::ThreadId thread) { m_gameThreadId = thread; }

    // What the console thread holds; read them from another thread only after a
    // PostCodeAndWait has made the console thread catch up.
    bool IsFileLogActive() const { return m_fileLogActive; }
    const std::string& GetLogPath() const { return m_logPath; }
    const CConsoleWindow* GetWindow() const { return m_window.get(); }
    CConsoleWindow* GetWindow() { return m_window.get(); }
    int32_t GetStateStringCount() const { return m_stateCount; }
    const char* GetPendingLine() const { return m_pendingLine; }
    int32_t GetPendingColour() const { return m_pendingColour; }
    bool IsVisible() const { return m_visible.load(); }
    bool IsPlaced() const { return m_placed; }

    // From here on the console never reads the Engine settings group again, so the
    // group may go: the console keeps what it needs of it for writing lines (whether the
    // log is written and kept open) and no longer writes its window's place back. Waits
    // for the console thread; not from the console thread.
    void DetachSettings();
    bool IsDetachedFromSettings() const { return m_settingsDetached.load(); }

    // Called on the console thread by the window procedure. Once the window was placed,
    // they keep its place and size as fractions of the screen for StoreWindowPlace.
    void OnWindowMoved(int32_t left, int32_t top);
    void OnWindowSized(int32_t width, int32_t height);
    void ToggleFromKey();
    // Writes the place and size the window took since the last call into the Engine
    // group; on the thread that owns the group, before the group is written out. The
    // console thread never writes the group itself: the settings writer reads it
    // without a lock, so a write from the window procedure would race with it. Does
    // nothing once the console let go of the group.
    void StoreWindowPlace();

private:
    void DetachSettingsNow();
    bool IsSilenced() const;
    CPerfCounter* GetPrintCounter() const;
    void PostLines(int32_t colour, const char* text);
    void PostText(int32_t code, const char* text, int32_t maxLength);
    void PostInt(int32_t code, int32_t value);

    // Console thread.
    void StartOnThread();
    void StopOnThread();
    void AddLine(int32_t colour, const char* text);
    void CreateLogFile();
    void WriteLogLine(int32_t colour, const char* line);
    void ReportLogFailure(const char* what);
    void FlushLogReport();
    void SetProgressPercent(int32_t percent);

    std::unique_ptr<CConsoleWindow> m_window;
    char m_stateStrings[kMaxStateStrings][kMaxStateString + 1];
    int32_t m_stateCount = 0;
    char m_pendingLine[kMaxPendingLine + 1];
    int32_t m_pendingColour = COLOR_WHITE;
    bool m_placed = false;
    bool m_insidePreformatted = false;
    FILE* m_logFile = nullptr;

    bool m_fileLogActive = false;
    bool m_logFailureReported = false;
    std::string m_logReport;
    std::string m_logPath;
    std::string m_logFolder;
    std::unique_ptr<char[]> m_composeBuffer;
    std::string m_logBuffer;
    std::vector<std::string> m_gameConsoleLines;

    // Read by callers on other threads.
    std::atomic<bool> m_windowExists{false};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_autoShown{false};
    std::atomic<bool> m_visibleBeforeAutoShow{false};
    std::atomic<platform::ThreadId> m_gameThreadId{0};
    // Set once the settings group is no longer read; the two flags below are what was
    // taken from it, written before the flag is set.
    std::atomic<bool> m_settingsDetached{false};
    bool m_detachedSilenced = false;
    bool m_detachedKeepOpen = false;
    // The screen the window's place was given against (SetWindowRect's thread owns video).
    std::atomic<int> m_screenWidth{0};
    std::atomic<int> m_screenHeight{0};
    // The window's place and size in screen fractions, written by the console thread
    // and taken by StoreWindowPlace; each flag says its pair changed since.
    std::atomic<float> m_placeX{0.0f};
    std::atomic<float> m_placeY{0.0f};
    std::atomic<float> m_placeWidth{0.0f};
    std::atomic<float> m_placeHeight{0.0f};
    std::atomic<bool> m_moved{false};
    std::atomic<bool> m_sized{false};
};

extern CConsole* gConsole;

// Print to the console when there is one: before it starts and after it stops, a line goes
// nowhere. For code that may run without a console (tools, tests, start-up and shut-down).
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrint(int32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsoleVPrint(int32_t colour, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// A platform log sink that hands each line to gConsole (in COLOR_YELLOW) while it runs,
// and to stderr otherwise. Installed with platform::SetLogSink once gConsole exists.
void ConsolePlatformLogSink(const char* line);
