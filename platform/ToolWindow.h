// Top-most tool windows (a small utility window with a vertical scroll bar, kept above
// the others) whose procedure runs on the thread that created them.
//
// SDL belongs to the video thread, the one that runs PumpMessages, so such a window has
// two halves. Its state (place, size, visibility, scroll bar, picture) lives here and is
// changed at once by the owning thread; the SDL window follows at the video thread's next
// PumpMessages, which creates, moves, shows, presents and destroys it. Events of the SDL
// window are taken out of the video thread's stream there and posted to the owning
// thread's queue (ThreadPump.h): they count as input for WaitForEventOrThreadInput and
// reach the procedure through PeekThreadMessage and DispatchThreadMessage.
//
// Nothing here waits for the video thread. While it does not pump, the window exists for
// its owner all the same (messages sent by its own calls arrive, drawing goes into its
// canvas) but nothing is shown and no user input arrives; it catches up at the next pump.
// The SDL half is made only once the video system runs (InitVideo on the video thread).
//
// The procedure draws into a software canvas: MSG_ERASEBKGND carries it in wParam, then
// MSG_PAINT follows, and the picture is handed to the video thread to show.
#pragma once

#include "platform/SoftwareCanvas.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

#include <cstdint>

namespace platform
{

struct ToolWindow;

// Messages the procedure gets, all on the owning thread:
//   MSG_CREATE     lParam: const ToolWindowCreateInfo*; answering -1 refuses the window
//   MSG_DESTROY    the handle dies when the procedure returns
//   MSG_SHOWWINDOW wParam: 1 shown, 0 hidden
//   MSG_MOVE       lParam: the window's top-left corner (MakePointParam), desktop coordinates
//   MSG_SIZE       wParam: SIZE_RESTORED; lParam: the client area's size (without the scroll bar)
//   MSG_ERASEBKGND wParam: the SoftwareCanvas* of the client area, its clip reset; answer 1 when drawn
//   MSG_PAINT      after MSG_ERASEBKGND; the canvas's clip is reset again
//   MSG_KEYDOWN, MSG_KEYUP   wParam: generic virtual key; the key typing "`" is VK_OEM_3
//   MSG_LBUTTONDOWN ... MSG_MBUTTONUP, MSG_MOUSEMOVE   client coordinates; no double clicks
//   MSG_MOUSEWHEEL wParam: delta (WHEEL_DELTA a notch) in the high word; lParam: desktop position
//   MSG_VSCROLL    wParam: request and thumb position (MakeScrollParam), from the scroll bar
//   MSG_SYSCOMMAND SYSCMD_CLOSE from the window's close button
using ToolWindowProc = intptr_t (*)(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

constexpr uint32_t MSG_VSCROLL = 0x0115;

// Scroll requests, in the low word of MSG_VSCROLL's wParam.
constexpr uintptr_t SCROLL_LINEUP = 0;
constexpr uintptr_t SCROLL_LINEDOWN = 1;
constexpr uintptr_t SCROLL_PAGEUP = 2;
constexpr uintptr_t SCROLL_PAGEDOWN = 3;
constexpr uintptr_t SCROLL_THUMBPOSITION = 4; // the thumb was let go at the position
constexpr uintptr_t SCROLL_THUMBTRACK = 5;    // the thumb is being dragged to the position
constexpr uintptr_t SCROLL_TOP = 6;
constexpr uintptr_t SCROLL_BOTTOM = 7;
constexpr uintptr_t SCROLL_ENDSCROLL = 8;

constexpr uintptr_t MakeScrollParam(uintptr_t request, int position)
{
    return (uintptr_t(uint16_t(position)) << 16) | (request & 0xFFFF);
}
constexpr uintptr_t ScrollParamRequest(uintptr_t wParam)
{
    return wParam & 0xFFFF;
}
constexpr int ScrollParamPosition(uintptr_t wParam)
{
    return int((wParam >> 16) & 0xFFFF);
}

// The scroll bar takes this many pixels at the right of the window; the client area
// (the canvas) is the rest.
constexpr int kToolWindowScrollBarWidth = 16;

struct ToolWindowCreateInfo
{
    const char* title = "";
    // The whole window, scroll bar included, in desktop coordinates.
    int x = 0;
    int y = 0;
    int width = 400;
    int height = 40;
    ToolWindowProc proc = nullptr; // nullptr: DefToolWindowProc
    void* userData = nullptr;
};

// A position runs from minimum to maximum - max(page - 1, 0); the page is how many
// positions one view shows (0: not set).
struct ScrollBarInfo
{
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
};

// The calling thread becomes the owner: the procedure runs on it, and it must pump its
// thread queue. Created hidden; MSG_CREATE runs before this returns. nullptr when the
// size is empty or the procedure refuses.
ToolWindow* CreateToolWindow(const ToolWindowCreateInfo& info);
// Owner only: runs MSG_DESTROY, then the handle is dead and later calls with it do nothing.
bool DestroyToolWindow(ToolWindow* window);
// Any thread.
bool IsToolWindow(const ToolWindow* window);

// Any thread.
void* GetToolWindowUserData(const ToolWindow* window);
void SetToolWindowUserData(ToolWindow* window, void* userData);

// Owner only. Showing a window paints it.
bool ShowToolWindow(ToolWindow* window, bool show);
// Any thread.
bool IsToolWindowVisible(const ToolWindow* window);
// Owner only: moves and sizes the whole window; MSG_MOVE and MSG_SIZE arrive before this
// returns when the place or size changed, and a new size repaints the window.
bool SetToolWindowPos(ToolWindow* window, int x, int y, int width, int height);
// Any thread. The whole window, in desktop coordinates.
bool GetToolWindowRect(const ToolWindow* window, WindowRect& rect);
bool GetToolWindowClientSize(const ToolWindow* window, int& width, int& height);
// Any thread: asks for the keyboard focus (best effort; the window must be shown).
bool SetToolWindowFocus(ToolWindow* window);

// Any thread. Setters keep the position inside the range (and the page inside the
// range's size); a maximum below the minimum is taken as the minimum.
bool SetToolWindowScrollInfo(ToolWindow* window, const ScrollBarInfo& info);
bool GetToolWindowScrollInfo(const ToolWindow* window, ScrollBarInfo& info);
bool SetToolWindowScrollRange(ToolWindow* window, int minimum, int maximum);
// Returns the previous position (0 for a dead window).
int SetToolWindowScrollPos(ToolWindow* window, int position);

// Owner only: the canvas of the client area, sized with it. Drawing outside
// MSG_ERASEBKGND and MSG_PAINT is shown at the next repaint.
SoftwareCanvas* GetToolWindowCanvas(ToolWindow* window);
// Any thread: the window needs repainting; its owner paints it when it next dispatches
// its messages. A hidden window is painted when it is shown.
bool InvalidateToolWindow(ToolWindow* window);
// Owner only: paints now when the window needs it and is shown.
bool UpdateToolWindow(ToolWindow* window);
// Owner only: invalidates and updates now.
bool RedrawToolWindow(ToolWindow* window);

// The default answers: the close command and MSG_CLOSE hide the window (a tool window
// is closed by its program, not by its user); everything else answers 0.
intptr_t DefToolWindowProc(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace platform
