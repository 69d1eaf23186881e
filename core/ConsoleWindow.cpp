// The console window: the line store, the drawing of lines and progress panel, and the
// window procedure. Everything here runs on the console thread.
#include "core/ConsoleWindow.h"

#include "core/Console.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>

// Text comes in through CConsoleWindow::AddLine, which packs it into CConsoleLines and then
// updates the scroll bar; drawing happens separately, when HandleMessage turns an erase message
// into a call to Paint. The two sides meet in the store: a paint that runs out of room leaves a
// jump request there, and the next stored line carries it out by moving the first visible line.
// Scroll bar and wheel input move that same line through ScrollTo. The window itself is optional:
// until Create succeeds, and again after Destroy, lines and progress state are still kept and the
// window calls are skipped.
CConsoleLines::CConsoleLines() : m_text(new char[kTextCapacity])
{
    m_text[0] = 0;
}

// The pointer leads into the packed buffer, so it is good only until an AddLine that drops old
// lines moves the text beneath it.
const char* CConsoleLines::GetLine(int32_t index) const
{
    if (index < 0 || index >= m_count)
    {
        return "";
    }
    return m_text.get() + m_offsets[index];
}

int32_t CConsoleLines::GetColour(int32_t index) const
{
    if (index < 0 || index >= m_count)
    {
        return COLOR_WHITE;
    }
    return m_colours[index];
}

int32_t CConsoleLines::GetOffset(int32_t index) const
{
    if (index < 0 || index >= m_count)
    {
        return 0;
    }
    return m_offsets[index];
}

void CConsoleLines::RequestJump(int32_t target)
{
    m_jump = true;
    m_jumpTarget = target < 0 ? 0 : target;
}

// Lines lie back to back, each with its terminator, so a new one starts where the last one ends.
// The buffer holds kMaxLines lines of full length plus terminator, so once the count is below the
// limit the text fits without a further check.
void CConsoleLines::AddLine(int32_t colour, const char* text)
{
    // Needs at least one stored line, since it reads the offset at m_count - 1.
    const auto endOfLast = [this]
    {
        const int32_t last = m_count - 1;
        return m_offsets[last] + static_cast<int32_t>(std::strlen(m_text.get() + m_offsets[last])) + 1;
    };
    if (m_count >= kMaxLines)
    {
        const int32_t removed = m_offsets[kDropLines];
        const int32_t end = endOfLast();
        // Source and destination overlap, hence memmove. The end has to be measured before this,
        // while the offsets still match the text.
        std::memmove(m_text.get(), m_text.get() + removed, static_cast<size_t>(end - removed));
        for (int32_t i = kDropLines; i < m_count; ++i)
        {
            m_offsets[i - kDropLines] = m_offsets[i] - removed;
            m_colours[i - kDropLines] = m_colours[i];
        }
        m_count -= kDropLines;
        m_firstVisible = std::max(m_firstVisible - kDropLines, 0);
        // A pending target was counted with the old indices, so it is given up here; the next
        // paint that overflows asks again.
        m_jump = false;
    }

    const int32_t offset = m_count > 0 ? endOfLast() : 0;
    // A null text is stored as an empty line, and a long one is cut at kMaxLineLength.
    const size_t length = text ? strnlen(text, kMaxLineLength) : 0;
    std::memcpy(m_text.get() + offset, text ? text : "", length);
    m_text[offset + static_cast<int32_t>(length)] = 0;
    m_offsets[m_count] = offset;
    m_colours[m_count] = colour;
    ++m_count;

    if (m_jump)
    {
        m_jump = false;
        m_firstVisible = m_jumpTarget;
    }
}

CConsoleWindow::CConsoleWindow(CConsole& console) : m_console(console)
{
    // The title has no initialiser in the class, so it is made a valid empty string here.
    m_progressTitle[0] = 0;
}

CConsoleWindow::~CConsoleWindow()
{
    Destroy();
}

bool CConsoleWindow::Create()
{
    // Calling again with a window open changes nothing and reports success.
    if (m_window != nullptr)
    {
        return true;
    }
    platform::ToolWindowCreateInfo info;
    info.title = "Console";
    info.x = 0;
    info.y = 0;
    info.width = kInitialWidth;
    info.height = kInitialHeight;
    info.proc = &CConsoleWindow::WindowProc;
    // WindowProc gets this pointer back to find its object, so the object must stay at the same
    // address while the window exists.
    info.userData = this;
    m_window = platform::CreateToolWindow(info);
    if (m_window == nullptr)
    {
        platform::PlatformLog("Cannot open the console window; lines are kept without it.");
        return false;
    }
    platform::SetToolWindowScrollRange(m_window, 0, 0);
    return true;
}

void CConsoleWindow::Destroy()
{
    if (m_window == nullptr)
    {
        return;
    }
    platform::ToolWindow* window = m_window;
    platform::DestroyToolWindow(window);
    // Cleared so that the destructor's call after an explicit Destroy returns early, and the other
    // methods see that there is no window.
    m_window = nullptr;
}

void CConsoleWindow::AddLine(int32_t colour, const char* text)
{
    m_lines.AddLine(colour, text);
    if (m_window != nullptr)
    {
        platform::SetToolWindowScrollRange(m_window, 0, m_lines.GetCount());
        // The bar follows the view, also when old lines were dropped from under it.
        platform::SetToolWindowScrollPos(m_window, m_lines.GetFirstVisible());
    }
}

void CConsoleWindow::Redraw()
{
    if (m_window != nullptr)
    {
        platform::RedrawToolWindow(m_window);
    }
}

void CConsoleWindow::SetVisible(bool visible)
{
    if (m_window != nullptr)
    {
        platform::ShowToolWindow(m_window, visible);
    }
}

bool CConsoleWindow::IsVisible() const
{
    return m_window != nullptr && platform::IsToolWindowVisible(m_window);
}

void CConsoleWindow::Place(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (m_window == nullptr)
    {
        return;
    }
    if (width <= 0 || height <= 0)
    {
        platform::PlatformLog("Console window size %d x %d ignored.", width, height);
        return;
    }
    platform::SetToolWindowPos(m_window, x, y, width, height);
    Redraw();
}

// Moves only the bottom edge; left, top and width are kept. Showing the panel on a window 40 high
// makes it 72, and the height never goes below 1.
void CConsoleWindow::ResizeBy(int32_t heightChange)
{
    platform::WindowRect rect;
    if (m_window == nullptr || !platform::GetToolWindowRect(m_window, rect))
    {
        return;
    }
    const int height = std::max(rect.bottom - rect.top + heightChange, 1);
    platform::SetToolWindowPos(m_window, rect.left, rect.top, rect.right - rect.left, height);
}

void CConsoleWindow::BeginProgress(const char* title)
{
    m_progressPercent = 0;
    // The cut at kMaxProgressTitle leaves one byte of the array for the terminator.
    const size_t length = strnlen(title ? title : "", kMaxProgressTitle);
    std::memcpy(m_progressTitle, title ? title : "", length);
    m_progressTitle[length] = 0;
    // The window grows only when the panel first appears. A second call before EndProgress just
    // changes the title and restarts at 0, so one EndProgress takes back exactly one growth.
    if (!m_progressShown)
    {
        m_progressShown = true;
        ResizeBy(kProgressPanelHeight);
    }
    else
    {
        Redraw();
    }
}

void CConsoleWindow::SetProgressPercent(int32_t percent)
{
    if (percent == m_progressPercent)
    {
        return;
    }
    m_progressPercent = percent;
    Redraw();
}

void CConsoleWindow::EndProgress()
{
    // Without this check an unmatched call would shrink the window by a panel it never gained.
    if (!m_progressShown)
    {
        return;
    }
    m_progressShown = false;
    ResizeBy(-kProgressPanelHeight);
}

void CConsoleWindow::Paint(platform::SoftwareCanvas& canvas)
{
    const int width = canvas.GetWidth();
    const int height = canvas.GetHeight();
    // The panel takes the bottom of the canvas: at height 72 the lines get 0 to 40. A canvas lower
    // than the panel leaves them no room.
    const int areaBottom = m_progressShown ? std::max(height - kProgressPanelHeight, 0) : height;
    canvas.ResetClip();

    int y = 0;
    const int32_t count = m_lines.GetCount();
    for (int32_t line = m_lines.GetFirstVisible(); line < count; ++line)
    {
        // A line whose bottom would reach the edge counts as not fitting. With 40 pixels, lines
        // are drawn at 0 and 16, and the one at 32 would end at 48, so drawing stops there.
        if (y + kLineHeight >= areaBottom)
        {
            // The view is full: the next stored line brings the newest ones to the top.
            m_lines.RequestJump(count - 3);
            break;
        }
        const ConsoleRgb rgb = GetConsoleColourRgb(m_lines.GetColour(line));
        const platform::TextSize extent =
            canvas.DrawText(0, y, m_lines.GetLine(line),
                            platform::MakeCanvasColour(rgb.red, rgb.green, rgb.blue), kBackground, true);
        // Drawn text is left alone by the background fill below, so it never flickers.
        canvas.ExcludeClipRect(platform::WindowRect{0, y, extent.width, y + extent.height});
        y += kLineHeight;
    }
    // Must come after the text: it covers what the excluded text rectangles left open, including
    // the space to the right of short lines.
    canvas.FillRect(platform::WindowRect{0, 0, width, areaBottom}, kBackground);
    // Lifts the text exclusions so that they do not cut into the panel.
    canvas.ResetClip();

    if (m_progressShown)
    {
        PaintProgressPanel(canvas, platform::WindowRect{0, areaBottom, width, height});
    }
}

void CConsoleWindow::PaintProgressPanel(platform::SoftwareCanvas& canvas, const platform::WindowRect& band)
{
    canvas.FillRect(band, kPanelGrey);
    canvas.DrawEdge(band, platform::EdgeStyle::Raised);
    const platform::TextSize titleSize = canvas.TextExtent(m_progressTitle);
    const int bandHeight = band.bottom - band.top;
    canvas.DrawText(4, band.top + (bandHeight - titleSize.height) / 2, m_progressTitle, kPanelText,
                    kPanelGrey, true);

    // The bar takes the width the title leaves. For a title 100 wide in a band 400 wide it runs
    // from 112 to 388; a title that leaves no room gets no bar.
    const platform::WindowRect bar{4 + titleSize.width + 8, band.top + 6, band.right - 12, band.bottom - 6};
    if (bar.right <= bar.left || bar.bottom <= bar.top)
    {
        return;
    }
    canvas.DrawEdge(bar, platform::EdgeStyle::Sunken);
    const platform::WindowRect inside{bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    if (inside.right <= inside.left)
    {
        return;
    }
    // Multiplying before dividing keeps the fraction in whole numbers: 272 pixels at 50 percent
    // give 136, whereas 50 / 100 first would give 0.
    const int filled = (inside.right - inside.left) * m_progressPercent / 100;
    canvas.FillRect(platform::WindowRect{inside.left, inside.top, inside.left + filled, inside.bottom},
                    kProgressBlue);
    canvas.FillRect(platform::WindowRect{inside.left + filled, inside.top, inside.right, inside.bottom},
                    kPanelGrey);
}

// The bar is set first and then read back, so the view follows the position the bar really holds.
// Without a window, or when reading fails, the requested position is used.
void CConsoleWindow::ScrollTo(int position)
{
    position = std::max(position, 0);
    if (m_window != nullptr)
    {
        platform::SetToolWindowScrollPos(m_window, position);
        platform::ScrollBarInfo info;
        if (platform::GetToolWindowScrollInfo(m_window, info))
        {
            position = info.position;
        }
    }
    m_lines.SetFirstVisible(position);
    Redraw();
}

void CConsoleWindow::OnScroll(uintptr_t request, int position)
{
    platform::ScrollBarInfo info;
    // Count and first visible line stand in when there is no window to ask.
    info.maximum = m_lines.GetCount();
    info.position = m_lines.GetFirstVisible();
    if (m_window != nullptr)
    {
        platform::GetToolWindowScrollInfo(m_window, info);
    }
    switch (request)
    {
    case platform::SCROLL_LINEUP:
        if (info.position > 0)
        {
            ScrollTo(info.position - 1);
        }
        break;
    case platform::SCROLL_LINEDOWN:
        // Stops once the last page is in view: with maximum 50 and page 10, position 40 is the
        // end.
        if (info.position < info.maximum - info.page)
        {
            ScrollTo(info.position + 1);
        }
        break;
    case platform::SCROLL_THUMBTRACK:
        ScrollTo(position);
        break;
    default:
        break;
    }
}

void CConsoleWindow::OnWheel(int delta)
{
    // Whole notches only; a smaller movement gives 0 and is dropped, not saved for the next
    // message.
    const int notches = delta / platform::WHEEL_DELTA;
    if (notches == 0)
    {
        return;
    }
    platform::ScrollBarInfo info;
    info.maximum = m_lines.GetCount();
    info.position = m_lines.GetFirstVisible();
    if (m_window != nullptr)
    {
        platform::GetToolWindowScrollInfo(m_window, info);
    }
    if (notches > 0)
    {
        if (info.position > 0)
        {
            ScrollTo(std::max(info.position - notches, 0));
        }
        return;
    }
    if (info.position <= info.maximum - info.page)
    {
        // Notches are negative here, so subtracting moves down: position 10 with -2 notches goes
        // to 12, at most to the maximum.
        ScrollTo(std::min(info.position - notches, info.maximum));
    }
}

intptr_t CConsoleWindow::WindowProc(platform::ToolWindow* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam)
{
    auto* self = static_cast<CConsoleWindow*>(platform::GetToolWindowUserData(window));
    // Messages that arrive while no object is attached to the window get the default handling.
    if (self == nullptr)
    {
        return platform::DefToolWindowProc(window, message, wParam, lParam);
    }
    return self->HandleMessage(window, message, wParam, lParam);
}

intptr_t CConsoleWindow::HandleMessage(platform::ToolWindow* window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam)
{
    switch (message)
    {
    case platform::MSG_CREATE:
        return 0;
    case platform::MSG_DESTROY:
        // Ends the console thread's body once it gets back to its pump.
        platform::PostThreadQuitMessage(0);
        return 0;
    case platform::MSG_MOVE:
    case platform::MSG_SIZE:
    {
        // The whole window's rectangle: placing it again from the stored fractions must
        // give the same window, not one shrunk by its frame.
        platform::WindowRect rect;
        if (platform::GetToolWindowRect(window, rect))
        {
            if (message == platform::MSG_MOVE)
            {
                m_console.OnWindowMoved(rect.left, rect.top);
            }
            else
            {
                m_console.OnWindowSized(rect.right - rect.left, rect.bottom - rect.top);
            }
        }
        return 0;
    }
    // The complete drawing is done here, text and background together, on the canvas passed in
    // wParam. The result 1 reports the background as handled.
    case platform::MSG_ERASEBKGND:
    {
        auto* canvas = reinterpret_cast<platform::SoftwareCanvas*>(wParam);
        if (canvas != nullptr)
        {
            Paint(*canvas);
        }
        return 1;
    }
    case platform::MSG_KEYDOWN:
        if (wParam == platform::VK_OEM_3)
        {
            m_console.ToggleFromKey();
        }
        return 0;
    case platform::MSG_VSCROLL:
        OnScroll(platform::ScrollParamRequest(wParam), platform::ScrollParamPosition(wParam));
        return 0;
    case platform::MSG_MOUSEWHEEL:
        // The wheel movement is the signed high word of wParam. The step through int16_t keeps its
        // sign: 0xFF88 becomes -120 and not 65416.
        OnWheel(static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF)));
        return 0;
    case platform::MSG_LBUTTONDOWN:
        platform::SetToolWindowFocus(window);
        return 0;
    default:
        return platform::DefToolWindowProc(window, message, wParam, lParam);
    }
}
