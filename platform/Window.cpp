// Windows, the message pump and the cursor over SDL2. SDL events become window
// messages here; the key and mouse events also feed the keyboard and mouse input.
#include "platform/Window.h"

#include "platform/DisplayInternal.h"
#include "platform/Input.h"
#include "platform/KeyMap.h"
#include "platform/Log.h"
#include "platform/ToolWindowInternal.h"
#include "platform/WindowInternal.h"
#include "platform/WindowMessages.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// The record behind a window handle. Its address is the handle callers hold, so a handle may
// outlive the window; test it with IsLiveWindow, which compares addresses without reading them,
// before touching a field.
struct PlatformWindow
{
    SDL_Window* sdlWindow = nullptr;
    uint32_t sdlWindowId = 0;
    // Comes from nextSerial, which starts at 1, so 0 can mean "no window" in PostMessage. It tells
    // two windows apart when the second is allocated at the first one's address.
    uint64_t serial = 0;
    WindowProc proc = nullptr;
    void* userData = nullptr;
    bool openGl = false;
    // Set before MSG_DESTROY goes out, while the record is still in `live`. A procedure that calls
    // DestroyWindow again from there gets false instead of a second teardown.
    bool destroying = false;
    bool fullScreen = false;
    // Kept here: not every video driver reports minimising.
    bool minimized = false;
    // FillClientBlack on an OpenGL window waits for the window's context.
    bool blackFillPending = false;
};

namespace
{

// One queued message. `window` may be stale by the time it is popped, so the pump checks it
// against `live` and compares `serial` before reading through it.
struct PostedMessage
{
    PlatformWindow* window;
    uint64_t serial;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct WindowSystem
{
    bool videoStarted = false;
    bool realDisplay = false;
    // Live windows own their records. A destroyed window's record waits in `dead` until
    // no procedure call is running, so code still unwinding from it never touches freed memory.
    std::vector<std::unique_ptr<PlatformWindow>> live;
    std::vector<std::unique_ptr<PlatformWindow>> dead;
    // Number of DispatchScope objects now alive, nested calls included. `dead` may be emptied only
    // at 0.
    int dispatchDepth = 0;
    uint64_t nextSerial = 1;
    // Also the target of events that carry no window id. DestroyWindow clears it, so it does not
    // point at a freed record.
    PlatformWindow* focus = nullptr;
    // Whether `focus` holds the focus now; it stays the keyboard's target after a loss.
    bool focusHeld = false;
    PlatformWindow* capture = nullptr;
    bool cursorShown = true;
    CursorShape cursorShape = CursorShape::Arrow;
    // Made on first use; freed with the video side.
    SDL_Cursor* arrowCursor = nullptr;
    SDL_Cursor* blankCursor = nullptr;

    // Guards the posted queue, the quit request and changes to `live` (PostMessage
    // checks a window from other threads).
    std::mutex queueLock;
    std::deque<PostedMessage> posted;
    // A flag beside the queue, not an entry in it: the pump looks at it only once `posted` is
    // empty, so messages posted before the quit request are still delivered.
    bool quitPosted = false;
    int quitCode = 0;

    std::mutex registeredLock;
    // Lower-cased names. A name's index is its message id less MSG_REGISTERED_FIRST, so entries
    // may only be appended; removing or reordering one would change ids already handed out.
    std::vector<std::string> registeredNames;
};

// Built on the first call, so it is ready whichever public function runs first, on whichever
// thread.
WindowSystem& GetWindowSystem()
{
    static WindowSystem system;
    return system;
}

// Holds destroyed windows' records alive until the outermost dispatch returns.
class DispatchScope
{
public:
    DispatchScope() { ++GetWindowSystem().dispatchDepth; }
    ~DispatchScope()
    {
        WindowSystem& system = GetWindowSystem();
        if (--system.dispatchDepth == 0)
        {
            system.dead.clear();
        }
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

// Searches by address and never reads through `window`, so a handle to a freed record may be
// passed in. It takes no lock and therefore belongs on the thread that creates and destroys
// windows; PostMessage, open to other threads, walks `live` itself under queueLock.
bool IsLiveWindow(const PlatformWindow* window)
{
    if (window == nullptr)
    {
        return false;
    }
    for (const auto& entry : GetWindowSystem().live)
    {
        if (entry.get() == window)
        {
            return true;
        }
    }
    return false;
}

// Calls the procedure directly, without a liveness check: callers make that check first. The scope
// keeps the record allocated if the procedure destroys its own window, and a window without a
// procedure gets DefWindowProc.
intptr_t CallWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    DispatchScope scope;
    WindowProc proc = window->proc ? window->proc : &DefWindowProc;
    return proc(window, message, wParam, lParam);
}

// The pump delivers to a window only while it is alive; a procedure may destroy it
// between two messages made from one event.
void Deliver(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (IsLiveWindow(window))
    {
        CallWindowProc(window, message, wParam, lParam);
    }
}

// A nonzero id that matches nothing yields nullptr rather than a fallback, so late events of a
// destroyed window are dropped and do not land in another one.
PlatformWindow* FindWindowForEvent(uint32_t sdlWindowId)
{
    WindowSystem& system = GetWindowSystem();
    if (sdlWindowId != 0)
    {
        for (const auto& entry : system.live)
        {
            if (entry->sdlWindowId == sdlWindowId)
            {
                return entry.get();
            }
        }
        return nullptr;
    }
    // Events without a window (pushed ones) go where keyboard input would go.
    if (IsLiveWindow(system.focus))
    {
        return system.focus;
    }
    return system.live.empty() ? nullptr : system.live.front().get();
}

// A null name, which SDL returns when no driver is running, counts as headless.
bool IsHeadlessDriver(const char* driver)
{
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// A variable that is set but empty counts as missing.
bool EnvironmentHasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Reads the state held by the input objects, not the SDL event. The mouse translators therefore
// feed gMouseInput before they call this. The fourth button has no flag here.
uintptr_t MouseKeyFlags()
{
    uintptr_t flags = 0;
    if (gMouseInput.IsButtonDown(0))
    {
        flags |= MK_LBUTTON;
    }
    if (gMouseInput.IsButtonDown(1))
    {
        flags |= MK_RBUTTON;
    }
    if (gMouseInput.IsButtonDown(2))
    {
        flags |= MK_MBUTTON;
    }
    if (gKeyboardInput.IsVirtualKeyDown(VK_SHIFT))
    {
        flags |= MK_SHIFT;
    }
    if (gKeyboardInput.IsVirtualKeyDown(VK_CONTROL))
    {
        flags |= MK_CONTROL;
    }
    return flags;
}

// Packs a key message's lParam: a repeat count of 1 in the low bits, the low seven bits of the key
// code from bit 16, and the code's 0x80 bit as KEYDATA_EXTENDED. Key 0x9C gives 0x1C0001 plus the
// extended flag.
intptr_t KeyData(uint8_t key, bool down, bool repeat, bool altDown)
{
    intptr_t data = 1 | (intptr_t(key & 0x7F) << 16);
    if (key & 0x80)
    {
        data |= KEYDATA_EXTENDED;
    }
    if (altDown)
    {
        data |= KEYDATA_ALT_DOWN;
    }
    // A release reports the key as previously down whatever `repeat` says; for a press, that bit
    // is what marks an auto-repeat.
    if (!down)
    {
        data |= KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED;
    }
    else if (repeat)
    {
        data |= KEYDATA_PREVIOUS_DOWN;
    }
    return data;
}

// The characters that keys make without text input: Enter, Backspace, Tab, Escape and
// the Ctrl+letter control codes (Ctrl+C is 3). Text input never carries these.
uint32_t ControlCharacter(uint32_t virtualKey, bool ctrlDown)
{
    // With Ctrl held, Enter and Backspace give different codes than without it, and Tab and Escape
    // fall to the default, so they make no character at all.
    if (ctrlDown)
    {
        if (virtualKey >= VK_A && virtualKey <= VK_Z)
        {
            return virtualKey - VK_A + 1;
        }
        switch (virtualKey)
        {
        case VK_RETURN:
            return 0x0A;
        case VK_BACK:
            return 0x7F;
        default:
            return 0;
        }
    }
    switch (virtualKey)
    {
    case VK_RETURN:
        return 0x0D;
    case VK_BACK:
        return 0x08;
    case VK_TAB:
        return 0x09;
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}

// Feeds the keyboard input first and builds messages second. Key state is thus kept up even when
// no window can take the message, and the modifier checks below see a state that already includes
// this key.
void TranslateKey(const SDL_KeyboardEvent& event)
{
    bool down = event.type == SDL_KEYDOWN;
    KeyMapping mapping = MapSdlKey(event.keysym.scancode, event.keysym.sym);
    // Auto-repeats are kept from the keyboard input, but they still go to the window as messages
    // with the previous-down bit set.
    if (!(down && event.repeat))
    {
        gKeyboardInput.OnKey(mapping.key, mapping.virtualKey, down);
    }
    // The message carries the generic key, while mapping.virtualKey keeps left and right apart for
    // the system key test below.
    uint32_t virtualKey = GenericVirtualKey(mapping.virtualKey);
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr || virtualKey == 0)
    {
        return;
    }
    bool altDown = gKeyboardInput.IsVirtualKeyDown(VK_MENU);
    bool ctrlDown = gKeyboardInput.IsVirtualKeyDown(VK_CONTROL);
    // Alt combinations and F10 are system keys. The right Alt is AltGr on most Linux
    // layouts and types ordinary characters, as Ctrl+Alt does.
    bool leftAltOnly = gKeyboardInput.IsVirtualKeyDown(VK_LMENU) && !ctrlDown;
    // The last test covers the left Alt key itself: on its release the key state has already been
    // updated, so leftAltOnly can no longer be relied on to make it a system key.
    bool system = leftAltOnly || virtualKey == VK_F10 || mapping.virtualKey == VK_LMENU;
    uint32_t message = down ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
    Deliver(window, message, virtualKey, KeyData(mapping.key, down, event.repeat != 0, altDown));
    // System keys make no character, so left Alt+Enter sends only the key message. The key-down
    // procedure may have destroyed the window; Deliver then drops the character.
    if (down && !system)
    {
        uint32_t character = ControlCharacter(virtualKey, ctrlDown);
        if (character != 0)
        {
            Deliver(window, MSG_CHAR, character, KeyData(mapping.key, true, event.repeat != 0, false));
        }
    }
}

// UTF-8 text becomes one MSG_CHAR per UTF-16 code unit; malformed bytes become U+FFFD.
void TranslateText(const SDL_TextInputEvent& event)
{
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr)
    {
        return;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(event.text);
    // The length is bounded by the array, so text that fills it without a terminator is not read
    // past its end.
    size_t length = strnlen(event.text, sizeof(event.text));
    size_t i = 0;
    while (i < length)
    {
        // Traced for the bytes E2 82 AC: the lead leaves 0x02 and asks for two more bytes, the
        // first makes 0x82, and the second makes 0x20AC, the euro sign.
        uint32_t lead = text[i];
        // Stays in place for bytes that cannot start a character: stray continuation bytes, 0xC0,
        // 0xC1 and anything above 0xF4. Each uses up one byte and yields one U+FFFD.
        uint32_t codePoint = 0xFFFD;
        size_t extra = 0;
        if (lead < 0x80)
        {
            codePoint = lead;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            codePoint = lead & 0x1F;
            extra = 1;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            codePoint = lead & 0x0F;
            extra = 2;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            codePoint = lead & 0x07;
            extra = 3;
        }
        ++i;
        size_t taken = 0;
        // Stops in front of the first byte that is not a continuation, so that byte starts the
        // next character: E2 41 gives U+FFFD and then "A".
        while (taken < extra && i < length && (text[i] & 0xC0) == 0x80)
        {
            codePoint = (codePoint << 6) | (text[i] & 0x3F);
            ++i;
            ++taken;
        }
        // Rejects characters written with more bytes than needed, such as E0 80 80 for 0. Two-byte
        // forms need no test, because leads below 0xC2 were already refused.
        bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        if (taken != extra || overlong || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        {
            codePoint = 0xFFFD;
        }
        // Characters beyond 16 bits go out as a surrogate pair, high half first. U+1F600 less
        // 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give
        // 0xDE00.
        if (codePoint >= 0x10000)
        {
            codePoint -= 0x10000;
            Deliver(window, MSG_CHAR, 0xD800 + (codePoint >> 10), 1);
            Deliver(window, MSG_CHAR, 0xDC00 + (codePoint & 0x3FF), 1);
        }
        else
        {
            Deliver(window, MSG_CHAR, codePoint, 1);
        }
    }
}

void TranslateMouseMotion(const SDL_MouseMotionEvent& event)
{
    // Relative motion reaches the mouse input even when no window matches the event.
    gMouseInput.OnMotion(event.xrel, event.yrel, event.timestamp);
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr)
    {
        return;
    }
    // While a window holds the capture, no cursor request goes out, so the shape is not
    // renegotiated in the middle of a drag. The request carries the hit code in its low word and
    // the message that caused it in the high word.
    if (GetWindowSystem().capture == nullptr)
    {
        Deliver(window, MSG_SETCURSOR, reinterpret_cast<uintptr_t>(window),
                HIT_CLIENT | (intptr_t(MSG_MOUSEMOVE) << 16));
    }
    Deliver(window, MSG_MOUSEMOVE, MouseKeyFlags(), MakePointParam(event.x, event.y));
}

// Buttons 0 to 2 feed the mouse input and become window messages. X1 feeds the input as button 3
// but leaves downMessage at 0, so no message follows; other buttons are ignored entirely. Quick
// presses counted 1, 2, 3, 4 by SDL arrive as down, double click, down, double click.
void TranslateMouseButton(const SDL_MouseButtonEvent& event)
{
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    int button = -1;
    uint32_t downMessage = 0;
    switch (event.button)
    {
    case SDL_BUTTON_LEFT:
        button = 0;
        downMessage = MSG_LBUTTONDOWN;
        break;
    case SDL_BUTTON_RIGHT:
        button = 1;
        downMessage = MSG_RBUTTONDOWN;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 2;
        downMessage = MSG_MBUTTONDOWN;
        break;
    case SDL_BUTTON_X1:
        button = 3;
        break;
    default:
        return;
    }
    gMouseInput.OnButton(button, down, event.timestamp);
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr || downMessage == 0)
    {
        return;
    }
    // Each message triple is DOWN, UP, DBLCLK; every second click of a series is a double click.
    uint32_t message = !down                                          ? downMessage + 1
                       : (event.clicks >= 2 && event.clicks % 2 == 0) ? downMessage + 2
                                                                      : downMessage;
    Deliver(window, message, MouseKeyFlags(), MakePointParam(event.x, event.y));
}

void TranslateMouseWheel(const SDL_MouseWheelEvent& event)
{
    // The precise value keeps fractions of a notch from smooth wheels and touchpads; the whole
    // count is used when it is zero. Half a notch becomes half of WHEEL_DELTA, rounded to the
    // nearest integer.
    float notches = event.preciseY != 0.0f ? event.preciseY : float(event.y);
    // SDL reports a flipped wheel with the opposite sign, so it is turned back before anyone sees
    // it.
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
    {
        notches = -notches;
    }
    int delta = int(std::lround(notches * float(WHEEL_DELTA)));
    gMouseInput.OnWheel(delta, event.timestamp);
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr || delta == 0)
    {
        return;
    }
    // Unlike the other mouse messages, the wheel message carries screen coordinates, so the
    // window's position is added: a window at 100,50 with the pointer at 10,20 inside it gives
    // 110,70.
    int windowX = 0;
    int windowY = 0;
    SDL_GetWindowPosition(window->sdlWindow, &windowX, &windowY);
    // The casts through 16 bits stop a negative delta from spreading its sign over the upper bits:
    // -120 becomes 0xFF88 in the high word, with the key flags untouched below it.
    uintptr_t wParam = (uintptr_t(uint16_t(int16_t(delta))) << 16) | MouseKeyFlags();
    Deliver(window, MSG_MOUSEWHEEL, wParam, MakePointParam(windowX + event.mouseX, windowY + event.mouseY));
}

// Turns SDL window events into messages. Where an event also changes stored state, that state is
// updated before Deliver, so a procedure that asks for it gets the new value, and `window` is not
// read after a call that may destroy it.
void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    WindowSystem& system = GetWindowSystem();
    PlatformWindow* window = FindWindowForEvent(event.windowID);
    if (window == nullptr)
    {
        return;
    }
    switch (event.event)
    {
    case SDL_WINDOWEVENT_SHOWN:
        Deliver(window, MSG_SHOWWINDOW, 1, 0);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        Deliver(window, MSG_SHOWWINDOW, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Deliver(window, MSG_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        Deliver(window, MSG_MOVE, 0, MakePointParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Deliver(window, MSG_SIZE, SIZE_RESTORED, MakePointParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimized = true;
        Deliver(window, MSG_SIZE, SIZE_MINIMIZED, 0);
        break;
    // These events carry no size, so the current one is read from SDL. Both also end the minimised
    // state, since a window can be maximised straight from it.
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    {
        window->minimized = false;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window->sdlWindow, &width, &height);
        uintptr_t kind = event.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Deliver(window, MSG_SIZE, kind, MakePointParam(width, height));
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        system.focus = window;
        system.focusHeld = true;
        gKeyboardInput.OnFocusChanged(true);
        gMouseInput.OnFocusChanged(true);
        Deliver(window, MSG_ACTIVATEAPP, 1, 0);
        break;
    // Only focusHeld drops. `focus` keeps its window, so GetFocus returns nullptr while events
    // without a window id still find their way there.
    case SDL_WINDOWEVENT_FOCUS_LOST:
        system.focusHeld = false;
        gKeyboardInput.OnFocusChanged(false);
        gMouseInput.OnFocusChanged(false);
        Deliver(window, MSG_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The close button asks through the system menu's command; the procedure may refuse.
        Deliver(window, MSG_SYSCOMMAND, SYSCMD_CLOSE, 0);
        break;
    default:
        break;
    }
}

// A termination request (SIGTERM, SIGINT, session end) is not the close button: it asks
// every window to close the way DefWindowProc would, which a swallowed system command
// cannot stop.
void TranslateQuit()
{
    WindowSystem& system = GetWindowSystem();
    // With no window left, nobody could answer MSG_CLOSE, so the request goes straight to the
    // pump's quit flag.
    if (system.live.empty())
    {
        PostQuitMessage(0);
        return;
    }
    // A copy of the handles, because a procedure may destroy windows and change `live` during the
    // loop. Deliver skips those that are gone by their turn.
    std::vector<PlatformWindow*> windows;
    for (const auto& entry : system.live)
    {
        windows.push_back(entry.get());
    }
    for (PlatformWindow* window : windows)
    {
        Deliver(window, MSG_CLOSE, 0, 0);
    }
}

void TranslateEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_QUIT:
        TranslateQuit();
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key);
        break;
    case SDL_TEXTINPUT:
        TranslateText(event.text);
        break;
    case SDL_MOUSEMOTION:
        TranslateMouseMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateMouseButton(event.button);
        break;
    case SDL_MOUSEWHEEL:
        TranslateMouseWheel(event.wheel);
        break;
    default:
        break;
    }
}

// Copies the message out and lets go of the lock before the pump calls the procedure. Holding it
// during the call would deadlock as soon as the procedure used PostMessage, because the mutex is
// not recursive.
bool PopPostedMessage(PostedMessage& out)
{
    WindowSystem& system = GetWindowSystem();
    std::lock_guard<std::mutex> lock(system.queueLock);
    if (system.posted.empty())
    {
        return false;
    }
    out = system.posted.front();
    system.posted.pop_front();
    return true;
}

// Clears the flag as it reads it, so one request ends one pump. exitCode is left alone when there
// is none.
bool TakeQuitMessage(int& exitCode)
{
    WindowSystem& system = GetWindowSystem();
    std::lock_guard<std::mutex> lock(system.queueLock);
    if (!system.quitPosted)
    {
        return false;
    }
    system.quitPosted = false;
    exitCode = system.quitCode;
    return true;
}

} // namespace

// Starts SDL video once; later calls return true at once, so functions that need video simply call
// it first. Without a usable display it settles for the offscreen driver, and it fails only if
// that does not start either.
bool InitVideo()
{
    WindowSystem& system = GetWindowSystem();
    if (system.videoStarted)
    {
        return true;
    }
    // The window manager's close button must reach the window procedure as a request,
    // never end the program behind its back.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Window surfaces (tool windows, the black fill) stay plain memory: an accelerated
    // one would put a renderer's own OpenGL context on the thread, beside the engine's.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A driver named in the environment is respected, and the offscreen choice is made only when
    // none is named and no display is announced. An empty value counts as none.
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((requested == nullptr || *requested == '\0') && !EnvironmentHasDisplay())
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        PlatformLog("No display found; running headless on the offscreen video driver.");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        // Copied now, because the second attempt may overwrite SDL's error text before it is
        // logged.
        std::string reason = SDL_GetError();
        // Needs the override priority: an ordinary hint loses to an SDL_VIDEODRIVER environment
        // variable, and the retry would pick the driver that has just failed.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            PlatformLog("Cannot start the video system: %s", SDL_GetError());
            return false;
        }
        PlatformLog("The display cannot be used (%s); running headless on the offscreen video driver.",
                    reason.c_str());
    }
    // Asks which driver is really running, since SDL may have chosen one itself or the fallback
    // may have been taken.
    system.realDisplay = !IsHeadlessDriver(SDL_GetCurrentVideoDriver());
    system.videoStarted = true;
    return true;
}

// Takes things down in dependency order: windows first, while their procedures can still use SDL,
// then tool windows and cursors, and the video subsystem last, as all of these belong to it.
// InitVideo can start it again afterwards.
void ShutdownVideo()
{
    WindowSystem& system = GetWindowSystem();
    if (!system.videoStarted)
    {
        return;
    }
    while (!system.live.empty())
    {
        DestroyWindow(system.live.back().get());
    }
    // When called from inside a window procedure, the records stay until the outermost
    // DispatchScope ends.
    if (system.dispatchDepth == 0)
    {
        system.dead.clear();
    }
    ReleaseToolWindowsForVideoShutdown();
    for (SDL_Cursor** cursor : {&system.arrowCursor, &system.blankCursor})
    {
        if (*cursor != nullptr)
        {
            SDL_FreeCursor(*cursor);
            *cursor = nullptr;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    system.videoStarted = false;
    system.realDisplay = false;
}

// Once video runs, this is the answer InitVideo found. Before that it is a forecast from the
// environment that starts nothing, and it can change if the display then turns out to be unusable.
bool HasRealDisplay()
{
    WindowSystem& system = GetWindowSystem();
    if (system.videoStarted)
    {
        return system.realDisplay;
    }
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (requested && *requested)
    {
        return !IsHeadlessDriver(requested) && EnvironmentHasDisplay();
    }
    return EnvironmentHasDisplay();
}

// Starts video if needed and reads the desktop mode of the first display. The outputs are zeroed
// first, so a failure leaves 0 x 0.
bool GetScreenSize(int& width, int& height)
{
    width = 0;
    height = 0;
    if (!InitVideo())
    {
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
    {
        PlatformLog("Cannot read the desktop size: %s", SDL_GetError());
        return false;
    }
    width = mode.w;
    height = mode.h;
    return true;
}

// Returns nullptr when video cannot start, the size is not positive, SDL refuses, or the procedure
// rejects or destroys the window during MSG_CREATE. The window starts hidden and needs ShowWindow.
PlatformWindow* CreateWindow(const WindowCreateInfo& info)
{
    if (!InitVideo())
    {
        return nullptr;
    }
    if (info.width <= 0 || info.height <= 0)
    {
        PlatformLog("Cannot create a window of %d x %d pixels.", info.width, info.height);
        return nullptr;
    }
    WindowSystem& system = GetWindowSystem();
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (info.style == WindowStyle::FullScreen)
    {
        flags |= SDL_WINDOW_FULLSCREEN;
    }
    // Only a real display gets an OpenGL window; headless rendering needs no surface.
    bool openGl = system.realDisplay;
    const char* title = info.title ? info.title : "";
    SDL_Window* sdlWindow = SDL_CreateWindow(title, info.x, info.y, info.width, info.height,
                                             flags | (openGl ? SDL_WINDOW_OPENGL : 0));
    // A second try without OpenGL, so a missing driver does not cost the program its window.
    // Clearing openGl also makes FillClientBlack draw at once instead of waiting for a context.
    if (sdlWindow == nullptr && openGl)
    {
        PlatformLog("Cannot create an OpenGL window (%s); it will show nothing.", SDL_GetError());
        openGl = false;
        sdlWindow = SDL_CreateWindow(title, info.x, info.y, info.width, info.height, flags);
    }
    if (sdlWindow == nullptr)
    {
        PlatformLog("Cannot create the window: %s", SDL_GetError());
        return nullptr;
    }

    auto record = std::make_unique<PlatformWindow>();
    record->sdlWindow = sdlWindow;
    record->sdlWindowId = SDL_GetWindowID(sdlWindow);
    record->serial = system.nextSerial++;
    record->proc = info.proc;
    record->userData = info.userData;
    record->openGl = openGl;
    record->fullScreen = info.style == WindowStyle::FullScreen;
    if (record->fullScreen)
    {
        ApplyGameDisplayMode(sdlWindow);
    }
    PlatformWindow* window = record.get();
    {
        // The window joins `live` before MSG_CREATE, so the procedure can already use its handle
        // with the other functions here. The lock ends with this block, which lets that procedure
        // call PostMessage.
        std::lock_guard<std::mutex> lock(system.queueLock);
        system.live.push_back(std::move(record));
    }
    // The first window takes the focus without waiting for SDL's event, so input without a window
    // id has a target from the start.
    if (!IsLiveWindow(system.focus))
    {
        system.focus = window;
        system.focusHeld = true;
    }

    // Outlasts the scope inside CallWindowProc, so the record stays allocated while its address is
    // still used below, even if the procedure destroyed the window.
    DispatchScope scope;
    // The procedure gets a pointer to this copy: its changes do not reach the caller's `info`, and
    // the pointer is valid only during MSG_CREATE.
    WindowCreateInfo creation = info;
    intptr_t answer = CallWindowProc(window, MSG_CREATE, 0, reinterpret_cast<intptr_t>(&creation));
    if (answer == -1)
    {
        DestroyWindow(window);
        return nullptr;
    }
    return IsLiveWindow(window) ? window : nullptr;
}

// Sends MSG_DESTROY while the window is still live and its SDL window still exists, then gives up
// capture and focus, destroys the SDL window and moves the record to `dead`. Returns false for a
// dead handle or one already being destroyed.
bool DestroyWindow(PlatformWindow* window)
{
    WindowSystem& system = GetWindowSystem();
    if (!IsLiveWindow(window) || window->destroying)
    {
        return false;
    }
    DispatchScope scope;
    window->destroying = true;
    CallWindowProc(window, MSG_DESTROY, 0, 0);
    if (system.capture == window)
    {
        ReleaseCapture();
    }
    if (system.focus == window)
    {
        system.focus = nullptr;
    }
    SDL_DestroyWindow(window->sdlWindow);
    window->sdlWindow = nullptr;
    // Taken only after the procedure has run, which may itself use the queue. Being declared after
    // `scope`, it is released before the scope can free the record.
    std::lock_guard<std::mutex> lock(system.queueLock);
    for (auto it = system.live.begin(); it != system.live.end(); ++it)
    {
        if (it->get() == window)
        {
            system.dead.push_back(std::move(*it));
            system.live.erase(it);
            break;
        }
    }
    return true;
}

bool IsWindow(const PlatformWindow* window)
{
    return IsLiveWindow(window);
}

void* GetWindowUserData(const PlatformWindow* window)
{
    return IsLiveWindow(window) ? window->userData : nullptr;
}

void SetWindowUserData(PlatformWindow* window, void* userData)
{
    if (IsLiveWindow(window))
    {
        window->userData = userData;
    }
}

bool GetClientSize(const PlatformWindow* window, int& width, int& height)
{
    width = 0;
    height = 0;
    if (!IsLiveWindow(window))
    {
        return false;
    }
    SDL_GetWindowSize(window->sdlWindow, &width, &height);
    return true;
}

bool GetClientPosition(const PlatformWindow* window, int& x, int& y)
{
    x = 0;
    y = 0;
    if (!IsLiveWindow(window))
    {
        return false;
    }
    SDL_GetWindowPosition(window->sdlWindow, &x, &y);
    return true;
}

// The result says whether the handle was live, not whether the window was visible before or
// whether SDL succeeded.
bool ShowWindow(PlatformWindow* window, ShowCommand command)
{
    if (!IsLiveWindow(window))
    {
        return false;
    }
    switch (command)
    {
    case ShowCommand::Hide:
        SDL_HideWindow(window->sdlWindow);
        break;
    case ShowCommand::Show:
        SDL_ShowWindow(window->sdlWindow);
        break;
    case ShowCommand::Minimize:
        window->minimized = true;
        SDL_MinimizeWindow(window->sdlWindow);
        break;
    case ShowCommand::Restore:
        window->minimized = false;
        // Shown first, so that restoring also brings back a window that was hidden.
        SDL_ShowWindow(window->sdlWindow);
        SDL_RestoreWindow(window->sdlWindow);
        break;
    }
    return true;
}

bool IsWindowMinimized(const PlatformWindow* window)
{
    return IsLiveWindow(window) && window->minimized;
}

void BringWindowToTop(PlatformWindow* window)
{
    if (IsLiveWindow(window))
    {
        SDL_RaiseWindow(window->sdlWindow);
    }
}

// Refuses an empty size before touching anything, so on false the window keeps its old place and
// size.
bool SetWindowPos(PlatformWindow* window, int x, int y, int width, int height)
{
    if (!IsLiveWindow(window))
    {
        return false;
    }
    if (width <= 0 || height <= 0)
    {
        PlatformLog("Cannot size a window to %d x %d pixels.", width, height);
        return false;
    }
    SDL_SetWindowSize(window->sdlWindow, width, height);
    SDL_SetWindowPosition(window->sdlWindow, x, y);
    return true;
}

// The default answers. A close request travels in steps: SYSCMD_CLOSE becomes MSG_CLOSE, and
// MSG_CLOSE destroys the window. Nothing here posts a quit, so a program that should end with its
// window must call PostQuitMessage from its own procedure.
intptr_t DefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t)
{
    switch (message)
    {
    case MSG_SYSCOMMAND:
        switch (wParam & SYSCMD_MASK)
        {
        case SYSCMD_CLOSE:
            // Goes back through the window's own procedure rather than straight to DestroyWindow,
            // which gives it a chance to refuse or ask the user.
            SendMessage(window, MSG_CLOSE, 0, 0);
            break;
        case SYSCMD_MINIMIZE:
            ShowWindow(window, ShowCommand::Minimize);
            break;
        case SYSCMD_RESTORE:
            ShowWindow(window, ShowCommand::Restore);
            break;
        default:
            break;
        }
        return 0;
    case MSG_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

// Runs the procedure before returning, ahead of anything queued. A dead window gives 0, which
// looks the same as a procedure's own 0.
intptr_t SendMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!IsLiveWindow(window))
    {
        return 0;
    }
    return CallWindowProc(window, message, wParam, lParam);
}

// Queues the message for the next pump and may be called from other threads. One lock covers both
// the search and the push, so the window cannot leave `live` in between. Returns false for a dead
// window; a null one is queued with serial 0, and the pump discards it.
bool PostMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowSystem& system = GetWindowSystem();
    std::lock_guard<std::mutex> lock(system.queueLock);
    uint64_t serial = 0;
    if (window != nullptr)
    {
        for (const auto& entry : system.live)
        {
            if (entry.get() == window)
            {
                serial = entry->serial;
                break;
            }
        }
        if (serial == 0)
        {
            return false;
        }
    }
    system.posted.push_back(PostedMessage{window, serial, message, wParam, lParam});
    return true;
}

// A second request before the pump sees the first replaces its exit code.
void PostQuitMessage(int exitCode)
{
    WindowSystem& system = GetWindowSystem();
    std::lock_guard<std::mutex> lock(system.queueLock);
    system.quitPosted = true;
    system.quitCode = exitCode;
}

// Each round takes one thing: a posted message first, then the quit request, then one SDL event.
// Messages posted while handling an event therefore go out before the next event. Returns true
// when nothing is left, or false with exitCode set on a quit.
bool PumpMessages(int& exitCode)
{
    WindowSystem& system = GetWindowSystem();
    // Covers the whole pump, so records of windows destroyed during it are freed only when it
    // returns.
    DispatchScope scope;
    ServiceToolWindows();
    for (;;)
    {
        PostedMessage posted{};
        if (PopPostedMessage(posted))
        {
            // Matching the serial too: a new window may have been given a dead one's address.
            if (IsLiveWindow(posted.window) && posted.window->serial == posted.serial)
            {
                CallWindowProc(posted.window, posted.message, posted.wParam, posted.lParam);
            }
            continue;
        }
        if (TakeQuitMessage(exitCode))
        {
            return false;
        }
        SDL_Event event;
        // Without video there are no events to poll, but posted messages and the quit request
        // above still work.
        if (!system.videoStarted || !SDL_PollEvent(&event))
        {
            return true;
        }
        if (!ForwardToolWindowEvent(event))
        {
            TranslateEvent(event);
        }
    }
}

// Gives equal names the same id, ignoring ASCII case, for as long as the program runs. The first
// name gets MSG_REGISTERED_FIRST, the next one that plus 1. Returns 0 for a missing name or when
// the range is full.
uint32_t RegisterWindowMessage(const char* name)
{
    if (name == nullptr || *name == '\0')
    {
        PlatformLog("Cannot register a window message without a name.");
        return 0;
    }
    std::string key(name);
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
    }
    WindowSystem& system = GetWindowSystem();
    std::lock_guard<std::mutex> lock(system.registeredLock);
    for (size_t i = 0; i < system.registeredNames.size(); ++i)
    {
        if (system.registeredNames[i] == key)
        {
            return MSG_REGISTERED_FIRST + uint32_t(i);
        }
    }
    // The range includes both ends. With ids 10 to 12 the difference is 2, so three names fit and
    // the fourth, arriving at size 3, is refused.
    if (system.registeredNames.size() > MSG_REGISTERED_LAST - MSG_REGISTERED_FIRST)
    {
        PlatformLog("Cannot register window message \"%s\": every message id is taken.", name);
        return 0;
    }
    system.registeredNames.push_back(std::move(key));
    return MSG_REGISTERED_FIRST + uint32_t(system.registeredNames.size() - 1);
}

// A plain switch, not a counter: one call with true shows the cursor however often it was hidden.
void ShowCursor(bool show)
{
    WindowSystem& system = GetWindowSystem();
    system.cursorShown = show;
    if (system.videoStarted)
    {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }
}

bool IsCursorShown()
{
    return GetWindowSystem().cursorShown;
}

// nullptr while the program is in the background, although `focus` still remembers the window.
PlatformWindow* GetFocus()
{
    WindowSystem& system = GetWindowSystem();
    return system.focusHeld && IsLiveWindow(system.focus) ? system.focus : nullptr;
}

// Changes only the record kept here: no message is sent and the SDL window is not raised, which is
// SetForegroundWindow's job.
void SetFocus(PlatformWindow* window)
{
    if (!IsLiveWindow(window))
        return;
    WindowSystem& system = GetWindowSystem();
    system.focus = window;
    system.focusHeld = true;
}

void SetForegroundWindow(PlatformWindow* window)
{
    if (IsLiveWindow(window) && window->sdlWindow != nullptr)
        SDL_RaiseWindow(window->sdlWindow);
}

void SetCursorPos(int x, int y)
{
    if (GetWindowSystem().videoStarted)
    {
        SDL_WarpMouseGlobal(x, y);
    }
}

// Returns the window that held the capture before. A dead `window` changes nothing; use
// ReleaseCapture to let go.
PlatformWindow* SetCapture(PlatformWindow* window)
{
    WindowSystem& system = GetWindowSystem();
    PlatformWindow* previous = IsLiveWindow(system.capture) ? system.capture : nullptr;
    if (!IsLiveWindow(window))
    {
        return previous;
    }
    system.capture = window;
    // Best effort: drivers that cannot capture the pointer still keep the window's events.
    SDL_CaptureMouse(SDL_TRUE);
    return previous;
}

void ReleaseCapture()
{
    WindowSystem& system = GetWindowSystem();
    // SDL is called only if a capture was set, so an extra release does nothing.
    if (system.capture != nullptr)
    {
        system.capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
}

PlatformWindow* GetCapture()
{
    WindowSystem& system = GetWindowSystem();
    return IsLiveWindow(system.capture) ? system.capture : nullptr;
}

// Confines the pointer to a rectangle in client coordinates; a null rectangle lifts the limit.
// Right and bottom lie just outside, so left 10 and right 110 give a width of 100.
bool ClipCursor(PlatformWindow* window, const WindowRect* clientRect)
{
    if (!IsLiveWindow(window))
    {
        return false;
    }
    if (clientRect == nullptr)
    {
        return SDL_SetWindowMouseRect(window->sdlWindow, nullptr) == 0;
    }
    SDL_Rect rect{clientRect->left, clientRect->top, clientRect->right - clientRect->left,
                  clientRect->bottom - clientRect->top};
    if (rect.w <= 0 || rect.h <= 0)
    {
        PlatformLog("Ignoring an empty cursor clip rectangle.");
        return false;
    }
    return SDL_SetWindowMouseRect(window->sdlWindow, &rect) == 0;
}

// Remembers the shape even before video runs and returns the previous one, so a caller can put it
// back. Each cursor is made once and kept until ShutdownVideo. Whether the pointer is shown at all
// is separate and belongs to ShowCursor.
CursorShape SetCursorShape(CursorShape shape)
{
    WindowSystem& system = GetWindowSystem();
    const CursorShape previous = system.cursorShape;
    system.cursorShape = shape;
    if (!system.videoStarted)
    {
        return previous;
    }
    SDL_Cursor* cursor = nullptr;
    if (shape == CursorShape::Arrow)
    {
        if (system.arrowCursor == nullptr)
        {
            system.arrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        }
        cursor = system.arrowCursor;
    }
    else
    {
        if (system.blankCursor == nullptr)
        {
            // One transparent pixel: the pointer goes on working with nothing drawn.
            const Uint8 nothing = 0;
            system.blankCursor = SDL_CreateCursor(&nothing, &nothing, 1, 1, 0, 0);
        }
        cursor = system.blankCursor;
    }
    // If SDL could not make the cursor, the one on screen stays, though the new shape is already
    // recorded.
    if (cursor != nullptr)
    {
        SDL_SetCursor(cursor);
    }
    return previous;
}

CursorShape GetCursorShape()
{
    return GetWindowSystem().cursorShape;
}

// On an OpenGL window, true means only that the request was noted; it waits for
// TakeBlackFillRequest. Other windows are filled and presented here through their surface.
bool FillClientBlack(PlatformWindow* window)
{
    if (!IsLiveWindow(window))
    {
        return false;
    }
    if (window->openGl)
    {
        window->blackFillPending = true;
        return true;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
    if (surface == nullptr)
    {
        return false;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    return SDL_UpdateWindowSurface(window->sdlWindow) == 0;
}

// Hands the request over once and clears it, so several fills asked for in between count as one.
bool TakeBlackFillRequest(PlatformWindow* window)
{
    if (!IsLiveWindow(window) || !window->blackFillPending)
    {
        return false;
    }
    window->blackFillPending = false;
    return true;
}

SDL_Window* GetSdlWindow(const PlatformWindow* window)
{
    return IsLiveWindow(window) ? window->sdlWindow : nullptr;
}

uint32_t GetSdlWindowId(const PlatformWindow* window)
{
    return IsLiveWindow(window) ? window->sdlWindowId : 0;
}

bool IsOpenGlWindow(const PlatformWindow* window)
{
    return IsLiveWindow(window) && window->openGl;
}

// A snapshot, so the caller can loop while windows come and go. It owns nothing: each SDL window
// is valid only until its DestroyWindow.
std::vector<SdlWindowEntry> GetLiveSdlWindows()
{
    std::vector<SdlWindowEntry> windows;
    for (const auto& entry : GetWindowSystem().live)
    {
        windows.push_back(SdlWindowEntry{entry->sdlWindow, entry->fullScreen});
    }
    return windows;
}

} // namespace platform
