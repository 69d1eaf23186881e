// The console window of the editor and agent modes: its line store (up to 1000 lines
// packed one after the other in one text buffer, the oldest 20 dropped when it is full),
// the automatic scroll that keeps the newest lines in view, the progress panel, and the
// drawing and window procedure that run on the console thread.
#pragma once

#include "platform/SoftwareCanvas.h"
#include "platform/ToolWindow.h"

#include <cstdint>
#include <memory>

class CConsole;

class CConsoleLines
{
public:
    static constexpr int32_t kMaxLines = 1000;
    // Lines dropped at once when the store is full.
    static constexpr int32_t kDropLines = 20;
    // Longest line the store keeps (longer ones are cut): a full stack of state strings
    // before a full pending line, with room to spare.
    static constexpr int32_t kMaxLineLength = 2400;
    static constexpr int32_t kTextCapacity = kMaxLines * (kMaxLineLength + 1);

    CConsoleLines();

    // Stores a line after the last one, dropping the oldest 20 first when 1000 are held,
    // then carries out a pending jump.
    void AddLine(int32_t colour, const char* text);

    int32_t GetCount() const { return m_count; }
    // "" outside 0..count-1.
    const char* GetLine(int32_t index) const;
    // COLOR_WHITE outside 0..count-1.
    int32_t GetColour(int32_t index) const;
    // Start of a line in the packed text.
    int32_t GetOffset(int32_t index) const;

    int32_t GetFirstVisible() const { return m_firstVisible; }
    void SetFirstVisible(int32_t line) { m_firstVisible = line < 0 ? 0 : line; }

    // Set by drawing when the lines ran past the bottom: the next stored line moves the
    // view to the target.
    bool IsJumpPending() const { return m_jump; }
    int32_t GetJumpTarget() const { return m_jumpTarget; }
    void RequestJump(int32_t target);

private:
    std::unique_ptr<char[]> m_text;
    int32_t m_offsets[kMaxLines];
    int32_t m_colours[kMaxLines];
    int32_t m_count = 0;
    int32_t m_firstVisible = 0;
    int32_t m_jumpTarget = 0;
    bool m_jump = false;
};

class CConsoleWindow
{
public:
    static constexpr int32_t kLineHeight = 16;
    static constexpr int32_t kProgressPanelHeight = 32;
    static constexpr int32_t kInitialWidth = 400;
    static constexpr int32_t kInitialHeight = 40;
    static constexpr platform::CanvasColour kBackground = platform::MakeCanvasColour(0x00, 0x00, 0x90);
    static constexpr platform::CanvasColour kPanelGrey = platform::MakeCanvasColour(0x90, 0x90, 0x90);
    static constexpr platform::CanvasColour kProgressBlue = platform::MakeCanvasColour(0x00, 0x00, 0xFF);
    static constexpr platform::CanvasColour kPanelText = platform::MakeCanvasColour(0x00, 0x00, 0x00);
    static constexpr int32_t kMaxProgressTitle = 259;

    explicit CConsoleWindow(CConsole& console);
    ~CConsoleWindow();
    CConsoleWindow(const CConsoleWindow&) = delete;
    CConsoleWindow& operator=(const CConsoleWindow&) = delete;

    // Opens the hidden tool window "Console" at (0, 0), 400 x 40, on the calling thread.
    // False (logged) when it cannot be made: the record keeps its lines all the same.
    bool Create();
    void Destroy();
    bool HasWindow() const { return m_window != nullptr; }

    // The record's side of storing a line: the store, then the scroll bar.
    void AddLine(int32_t colour, const char* text);
    // Erase and update now.
    void Redraw();
    void SetVisible(bool visible);
    bool IsVisible() const;
    void Place(int32_t x, int32_t y, int32_t width, int32_t height);

    void BeginProgress(const char* title);
    // Redraws when the whole percent changed.
    void SetProgressPercent(int32_t percent);
    void EndProgress();

    // The whole drawing of the client area, into any canvas of its size.
    void Paint(platform::SoftwareCanvas& canvas);

    // Scroll bar and wheel requests; each moves the first visible line and redraws.
    void OnScroll(uintptr_t request, int position);
    void OnWheel(int delta);

    const CConsoleLines& GetLines() const { return m_lines; }
    CConsoleLines& GetLines() { return m_lines; }
    bool IsProgressShown() const { return m_progressShown; }
    int32_t GetProgressPercent() const { return m_progressPercent; }
    const char* GetProgressTitle() const { return m_progressTitle; }
    platform::ToolWindow* GetToolWindow() const { return m_window; }

private:
    static intptr_t WindowProc(platform::ToolWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
    intptr_t HandleMessage(platform::ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void ScrollTo(int position);
    void ResizeBy(int32_t heightChange);
    void PaintProgressPanel(platform::SoftwareCanvas& canvas, const platform::WindowRect& band);

    CConsole& m_console;
    CConsoleLines m_lines;
    bool m_progressShown = false;
    int32_t m_progressPercent = 0;
    char m_progressTitle[kMaxProgressTitle + 1];
    platform::ToolWindow* m_window = nullptr;
};
