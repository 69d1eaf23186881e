// The game's window and its messages, shaped like the Windows ones the engine was
// written against: a window procedure receives creation, destruction, activation, key,
// character, mouse, paint and system-command messages; a message pump ends on the quit
// message; cursor capture, clipping and warping; the desktop size. Window thread only,
// except PostMessage.
#pragma once

#include <cstdint>

namespace platform
{

struct PlatformWindow;

using WindowProc = intptr_t (*)(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

enum class WindowStyle
{
    Windowed,   // caption, border and system menu
    FullScreen, // pop-up covering the display
};

struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What CreateWindow needs. MSG_CREATE gets a pointer to it as lParam.
struct WindowCreateInfo
{
    const char* title = "";
    // Client area, in desktop coordinates.
    int x = 0;
    int y = 0;
    int width = 640;
    int height = 480;
    WindowStyle style = WindowStyle::Windowed;
    WindowProc proc = nullptr; // nullptr: DefWindowProc
    void* userData = nullptr;
};

enum class ShowCommand
{
    Hide,
    Show,
    Minimize,
    Restore,
};

// Starts the video and event side once per process. Without a display (or when the
// display's driver fails) it runs on SDL's offscreen driver and says so in one log line.
bool InitVideo();
void ShutdownVideo();
// True when windows are really shown (not the offscreen driver).
bool HasRealDisplay();
// Size of the desktop in pixels; false (and 0, 0) when the video side cannot start.
bool GetScreenSize(int& width, int& height);

// Creates the window hidden and runs MSG_CREATE; a procedure answering -1 refuses the
// creation (nullptr is returned). Show it with ShowWindow.
PlatformWindow* CreateWindow(const WindowCreateInfo& info);
// Runs MSG_DESTROY, then the handle is dead: later calls with it do nothing.
bool DestroyWindow(PlatformWindow* window);
bool IsWindow(const PlatformWindow* window);

void* GetWindowUserData(const PlatformWindow* window);
void SetWindowUserData(PlatformWindow* window, void* userData);
bool GetClientSize(const PlatformWindow* window, int& width, int& height);
// Where the client area's top left corner is, in desktop coordinates.
bool GetClientPosition(const PlatformWindow* window, int& x, int& y);
bool ShowWindow(PlatformWindow* window, ShowCommand command);
// Minimised by ShowWindow or by the user, until restored.
bool IsWindowMinimized(const PlatformWindow* window);
void BringWindowToTop(PlatformWindow* window);
// Moves and sizes the client area (desktop coordinates); the stacking order is kept.
bool SetWindowPos(PlatformWindow* window, int x, int y, int width, int height);

// The default answers: a close system command becomes MSG_CLOSE, MSG_CLOSE destroys
// the window, minimise and restore commands act; everything else answers 0.
intptr_t DefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window's procedure now and returns its answer (0 for a dead window).
intptr_t SendMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message for the pump. Any thread. Messages for a window that is destroyed
// before the pump reaches them are dropped.
bool PostMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Makes the pump return false (with this code) once the posted messages before it are handled.
void PostQuitMessage(int exitCode);
// Dispatches every waiting message (posted ones first, then the system's events).
// Returns false when the quit message came; the pump stops there.
bool PumpMessages(int& exitCode);

// A message id in 0xC000..0xFFFF, the same for the same name (case ignored) for the life
// of the process; 0 for an empty name or when the range is used up.
uint32_t RegisterWindowMessage(const char* name);

// Cursor.
void ShowCursor(bool show);
bool IsCursorShown();

// Focus: the window that holds the keyboard focus now, or nullptr while none of ours does.
PlatformWindow* GetFocus();
// Makes the window the keyboard's target.
void SetFocus(PlatformWindow* window);
// Brings the window to the front (best effort: headless drivers have no window stack).
void SetForegroundWindow(PlatformWindow* window);
// Desktop coordinates; best effort (the offscreen driver has no pointer to move).
void SetCursorPos(int x, int y);
// Returns the window that held the capture before, or nullptr.
PlatformWindow* SetCapture(PlatformWindow* window);
void ReleaseCapture();
PlatformWindow* GetCapture();
// Confines the cursor to a rectangle of the window's client area; nullptr frees it.
bool ClipCursor(PlatformWindow* window, const WindowRect* clientRect);

// The cursor's picture while it is shown: the arrow, or none at all.
enum class CursorShape
{
    Arrow,
    None,
};
// Returns the shape set before. Best effort on drivers without a pointer.
CursorShape SetCursorShape(CursorShape shape);
CursorShape GetCursorShape();

// Fills the whole client area with black at once. A window that will carry an OpenGL
// context is filled when its context is made, since it has no other picture to fill.
bool FillClientBlack(PlatformWindow* window);

} // namespace platform
