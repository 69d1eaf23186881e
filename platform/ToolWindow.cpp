// Tool windows: the owner's half (state, messages, painting into the canvas) and the video
// thread's half (the SDL window, its events, showing the picture). One registry lock
// guards every field the two halves share; procedures never run while it is held.
#include "platform/ToolWindow.h"

#include "platform/KeyMap.h"
#include "platform/Log.h"
#include "platform/ThreadPump.h"
#include "platform/ToolWindowInternal.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// The record behind each tool window handle. CreateToolWindow puts it in the registry, and
// DestroyToolWindow marks it dead but doesn't free it. ServiceToolWindows erases it once its SDL
// window is gone and no posted message still carries its address.
struct ToolWindow
{
    // What a left press on the scroll bar started. Until the button is released, HandleMouse keeps
    // every mouse message for the bar and the procedure sees scroll requests only.
    enum class ScrollDrag
    {
        None,
        Button, // an arrow or the track was pressed: the release ends the scroll
        Thumb,
    };

    // Fixed at creation.
    ThreadId owner = 0;
    // May be null: CallProc then uses DefToolWindowProc.
    ToolWindowProc proc = nullptr;
    // Fixed once the record is registered, so the video thread reads it without the lock.
    std::string title;

    // The owner's alone.
    SoftwareCanvas canvas;
    // Set before MSG_DESTROY goes out, so a procedure that calls DestroyToolWindow while handling
    // that message is refused instead of recursing.
    bool destroying = false;
    ScrollDrag drag = ScrollDrag::None;
    // Rows between the thumb's top and the point where it was grabbed; keeps that point under the
    // pointer during a drag.
    int dragOffset = 0;
    // The last position reported during a thumb drag. Moves that lead to the same position send
    // nothing, and the release reports this value.
    int trackPosition = 0;

    // Guarded by the registry lock.
    void* userData = nullptr;
    // Once set, the record counts as dead for every call that checks liveness, though it may stay
    // in the registry for a while.
    bool destroyed = false;
    bool visible = false;
    // The whole window's place and size, scroll bar included. Both the owner's calls and the
    // user's dragging end up here, and comparing against these values is how the echo of our own
    // change is recognised.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ScrollBarInfo scroll;
    // The client area needs painting. It stays set while the window is hidden, because
    // UpdateToolWindow clears it only when it is about to paint.
    bool dirty = false;
    // A paint request is already in the owner's queue, so further invalidations add no second one.
    bool paintPosted = false;
    // Messages posted to the owner and not yet dispatched: the record outlives them.
    int pendingMessages = 0;
    // The last painted client area, waiting for the video thread when `frameFresh`.
    std::vector<uint32_t> frame;
    // Stored with the pixels because the canvas may have another size by the time the video thread
    // takes the frame.
    int frameWidth = 0;
    int frameHeight = 0;
    bool frameFresh = false;
    // Work for the video thread.
    bool placeWanted = false;
    // The requests from here to `focusWanted` are set under the lock and picked up, then cleared,
    // by the next ServiceToolWindows. Repeated requests before that merge into one.
    bool showWanted = false;
    bool presentWanted = false;
    bool focusWanted = false;
    // Null until the video thread has created the window, and again after it was destroyed or
    // video was shut down.
    SDL_Window* sdlWindow = nullptr;
    // Kept beside the pointer so an event can be matched to its window by number; 0 while there is
    // no SDL window.
    uint32_t sdlWindowId = 0;
    // Stops ServiceToolWindows from trying again, and logging again, on every call.
    // ReleaseToolWindowsForVideoShutdown clears it.
    bool creationFailed = false;

    // The video thread's alone: the picture it shows.
    std::vector<uint32_t> shownFrame;
    // Swapped in together with `shownFrame`. Both stay 0 until the owner has painted once, and
    // Present then shows plain black beside the bar.
    int shownWidth = 0;
    int shownHeight = 0;
    // Limits drawing failures to one log line per window until video is shut down.
    bool presentFailed = false;
};

namespace
{

// Marks the messages the video thread forwards as raw events, which the owner's side
// translates before the procedure sees them.
constexpr uint32_t kRawEvent = 0x80000000u;
// Has its own value so that the owner's side can tell a request to paint from the MSG_PAINT the
// procedure receives; PaintNow sends that one itself.
constexpr uint32_t kPaintRequest = kRawEvent | MSG_PAINT;

// In rows. A track shorter than this gets no thumb at all.
constexpr int kMinimumThumbLength = 8;

constexpr CanvasColour kScrollFace = MakeCanvasColour(0xC0, 0xC0, 0xC0);
constexpr CanvasColour kScrollTrack = MakeCanvasColour(0xE0, 0xE0, 0xE0);
constexpr CanvasColour kScrollArrow = MakeCanvasColour(0x00, 0x00, 0x00);
constexpr CanvasColour kScrollArrowDisabled = MakeCanvasColour(0x80, 0x80, 0x80);

// The lock is not recursive: functions whose names end in Locked expect it held, and calling a
// public function of this module while holding it would deadlock.
struct ToolWindowRegistry
{
    std::mutex lock;
    // Live windows and dead ones the video thread has not released yet.
    std::vector<std::unique_ptr<ToolWindow>> windows;
};

// Never destroyed: worker threads may still touch it while the process exits.
ToolWindowRegistry& GetToolWindowRegistry()
{
    static ToolWindowRegistry* registry = new ToolWindowRegistry;
    return *registry;
}

// Caller holds the registry lock.
bool IsLiveLocked(const ToolWindow* window)
{
    if (window == nullptr)
    {
        return false;
    }
    // Compares addresses only and reads a record just after finding it in the list, so a pointer
    // whose record has already been freed is answered with false.
    for (const auto& entry : GetToolWindowRegistry().windows)
    {
        if (entry.get() == window)
        {
            return !entry->destroyed;
        }
    }
    return false;
}

// For callers that don't hold the lock. After running a procedure the owner asks this again before
// touching the record, since the procedure may have destroyed the window and the video thread may
// then have freed it.
bool IsLive(const ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    return IsLiveLocked(window);
}

// Calls that run the procedure or touch the canvas belong to the owning thread.
bool IsLiveOnOwner(const ToolWindow* window, const char* action)
{
    if (!IsLive(window))
    {
        return false;
    }
    // `owner` never changes after creation, so it is read without the lock. On the owning thread a
    // positive answer lasts until a procedure runs, because DestroyToolWindow is refused on other
    // threads.
    if (window->owner != CurrentThreadId())
    {
        PlatformLog("Cannot %s a tool window from a thread that does not own it.", action);
        return false;
    }
    return true;
}

// Must be called without the registry lock: procedures call back into functions that take it. The
// window may be dead when this returns.
intptr_t CallProc(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    ToolWindowProc proc = window->proc ? window->proc : &DefToolWindowProc;
    return proc(window, message, wParam, lParam);
}

// The scroll bar takes its width from the right side of the window and nothing from the height. A
// window narrower than the bar has a client width of 0, not a negative one.
int ClientWidthOf(int windowWidth)
{
    return std::max(windowWidth - kToolWindowScrollBarWidth, 0);
}

// Puts range, page and position in order, each step relying on the one before. With a range of 0
// to 99 and a page of 10 the last position is 99 - 9 = 90, so a position of 200 becomes 90. A
// maximum below the minimum collapses the range to the minimum. The sums are 64-bit because a
// range across all of int would overflow.
ScrollBarInfo ClampScrollInfo(ScrollBarInfo info)
{
    info.maximum = std::max(info.maximum, info.minimum);
    int64_t size = int64_t(info.maximum) - info.minimum + 1;
    info.page = int(std::clamp<int64_t>(info.page, 0, size));
    // A page of 0 means no page size and behaves like a page of 1: the last position is then the
    // maximum itself.
    int64_t last = int64_t(info.maximum) - std::max(info.page - 1, 0);
    info.position =
        int(std::clamp<int64_t>(info.position, info.minimum, std::max<int64_t>(last, info.minimum)));
    return info;
}

intptr_t ToolWindowThreadProc(PlatformWindow* carrier, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Caller holds the registry lock. Thread messages carry a window pointer for their
// procedure; ours is the tool window's record, which ToolWindowThreadProc turns back.
bool PostToOwnerLocked(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    ThreadMessage posted;
    posted.window = reinterpret_cast<PlatformWindow*>(window);
    posted.proc = &ToolWindowThreadProc;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    if (!PostThreadMessage(window->owner, posted))
    {
        return false;
    }
    // Counted after the post but still under the lock. ToolWindowThreadProc takes the same lock
    // before it counts down, so it can't get ahead of this. A refused post isn't counted, as no
    // message would ever take it back.
    ++window->pendingMessages;
    return true;
}

// Where the parts of a scroll bar of the given height lie, in window rows.
struct ScrollLayout
{
    // Length of each arrow button. It shrinks to half the height in a short window, so that the
    // two buttons never overlap.
    int arrowLength = 0;
    int trackTop = 0;
    int trackBottom = 0;
    // False when there is nothing to scroll or the track is too short; the thumb's rows are then
    // meaningless zeros.
    bool hasThumb = false;
    int thumbTop = 0;
    int thumbBottom = 0;
    int64_t span = 0; // positions the thumb can take, less one
};

// Shared by drawing and hit testing, so the parts a click finds are the ones on screen. Suppose
// arrows of 16 rows in a height of 200: the track is 16 to 184, 168 rows. A range of 0 to 99 with
// page 10 has a span of 90 and a thumb of 168 * 10 / 100 = 16 rows, leaving 152 rows of travel.
// Position 45 puts the thumb's top at 16 + 152 * 45 / 90 = 92.
ScrollLayout LayOutScrollBar(const ScrollBarInfo& info, int height)
{
    ScrollLayout layout;
    layout.arrowLength = std::min(kToolWindowScrollBarWidth, height / 2);
    layout.trackTop = layout.arrowLength;
    layout.trackBottom = height - layout.arrowLength;
    int trackLength = std::max(layout.trackBottom - layout.trackTop, 0);
    layout.span = int64_t(info.maximum) - info.minimum - std::max(info.page - 1, 0);
    // Also keeps the division by `span` below away from zero, and the lower clamp limit from
    // exceeding the upper one.
    if (layout.span <= 0 || trackLength < kMinimumThumbLength)
    {
        return layout;
    }
    int64_t thumbLength = kToolWindowScrollBarWidth;
    if (info.page > 0)
    {
        thumbLength = int64_t(trackLength) * info.page / (int64_t(info.maximum) - info.minimum + 1);
    }
    // The minimum keeps the thumb wide enough to grab when the page is tiny compared with the
    // range.
    thumbLength = std::clamp<int64_t>(thumbLength, kMinimumThumbLength, trackLength);
    int64_t travel = trackLength - thumbLength;
    layout.hasThumb = true;
    layout.thumbTop = layout.trackTop + int(travel * (int64_t(info.position) - info.minimum) / layout.span);
    layout.thumbBottom = layout.thumbTop + int(thumbLength);
    return layout;
}

// The inverse of the thumb placement in LayOutScrollBar, rounded to the nearest position by adding
// half the travel. With 152 rows of travel and a span of 90, a top 76 rows into the track gives
// (76 * 90 + 76) / 152 = 45. Tops beyond either end of the track give the first or last position.
int ScrollPositionForThumb(const ScrollBarInfo& info, const ScrollLayout& layout, int thumbTop)
{
    int64_t travel = int64_t(layout.trackBottom - layout.trackTop) - (layout.thumbBottom - layout.thumbTop);
    // The thumb fills the whole track and can't move, so there is nothing to divide by.
    if (travel <= 0)
    {
        return info.minimum;
    }
    int64_t offset = std::clamp<int64_t>(thumbTop - layout.trackTop, 0, travel);
    return int(info.minimum + (offset * layout.span + travel / 2) / travel);
}

void DrawScrollArrow(SoftwareCanvas& canvas, const WindowRect& box, bool up, bool enabled)
{
    CanvasColour colour = enabled ? kScrollArrow : kScrollArrowDisabled;
    int centreX = (box.left + box.right) / 2;
    int centreY = (box.top + box.bottom) / 2;
    // Four rows of 1, 3, 5 and 7 pixels make the upward triangle; the downward one runs through
    // the same widths in reverse.
    for (int row = 0; row < 4; ++row)
    {
        int halfWidth = up ? row : 3 - row;
        int y = centreY - 2 + row;
        canvas.FillRect(WindowRect{centreX - halfWidth, y, centreX + halfWidth + 1, y + 1}, colour);
    }
}

void DrawScrollBar(SoftwareCanvas& canvas, const ScrollBarInfo& info)
{
    int width = canvas.GetWidth();
    int height = canvas.GetHeight();
    ScrollLayout layout = LayOutScrollBar(info, height);
    canvas.FillRect(WindowRect{0, 0, width, height}, kScrollTrack);
    // Follows the span and not the thumb: in a window too low for a thumb the arrows still work
    // and are drawn so.
    bool enabled = layout.span > 0;
    WindowRect upBox{0, 0, width, layout.arrowLength};
    WindowRect downBox{0, height - layout.arrowLength, width, height};
    for (const WindowRect& box : {upBox, downBox})
    {
        canvas.FillRect(box, kScrollFace);
        canvas.DrawEdge(box, EdgeStyle::Raised);
    }
    DrawScrollArrow(canvas, upBox, true, enabled);
    DrawScrollArrow(canvas, downBox, false, enabled);
    if (layout.hasThumb)
    {
        WindowRect thumb{0, layout.thumbTop, width, layout.thumbBottom};
        canvas.FillRect(thumb, kScrollFace);
        canvas.DrawEdge(thumb, EdgeStyle::Raised);
    }
}

// Runs the procedure's erase and paint steps on the canvas, then hands a copy of the pixels to the
// video thread. The clip is reset around each step so that a clip region left behind by one
// doesn't cut off the next.
void PaintNow(ToolWindow* window)
{
    SoftwareCanvas& canvas = window->canvas;
    canvas.ResetClip();
    CallProc(window, MSG_ERASEBKGND, reinterpret_cast<uintptr_t>(&canvas), 0);
    // Erasing may have destroyed the window, and `canvas` refers into its record.
    if (!IsLive(window))
    {
        return;
    }
    canvas.ResetClip();
    CallProc(window, MSG_PAINT, 0, 0);
    canvas.ResetClip();
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return;
    }
    // A copy, because the owner may draw into the canvas again while the video thread shows this
    // picture. A frame that was never picked up is simply replaced by the newer one.
    window->frame.assign(canvas.GetPixels(),
                         canvas.GetPixels() + size_t(canvas.GetWidth()) * canvas.GetHeight());
    window->frameWidth = canvas.GetWidth();
    window->frameHeight = canvas.GetHeight();
    window->frameFresh = true;
    window->presentWanted = true;
}

// A size the video thread saw (the user dragged the frame) or the owner set.
void ApplyNewSize(ToolWindow* window, int width, int height)
{
    // The canvas changes before MSG_SIZE, so a procedure that draws or measures while handling it
    // meets the new size. The invalidation afterwards checks for itself whether the window
    // survived the message.
    window->canvas.Resize(ClientWidthOf(width), height);
    CallProc(window, MSG_SIZE, SIZE_RESTORED, MakePointParam(ClientWidthOf(width), height));
    InvalidateToolWindow(window);
}

void SendScroll(ToolWindow* window, uintptr_t request, int position)
{
    CallProc(window, MSG_VSCROLL, MakeScrollParam(request, position), 0);
}

// Mouse messages in window coordinates: the scroll bar's own, or the client area's.
void HandleMouse(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    int x = PointParamX(lParam);
    int y = PointParamY(lParam);
    ScrollBarInfo info;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        info = window->scroll;
        height = window->height;
    }
    ScrollLayout layout = LayOutScrollBar(info, height);
    if (window->drag == ToolWindow::ScrollDrag::Thumb)
    {
        if (message == MSG_MOUSEMOVE)
        {
            // Example: a thumb whose top is at 92 is grabbed at row 100, so the offset is 8.
            // Moving to row 110 asks for a top of 102, whatever position the procedure has set in
            // the meantime.
            int position = ScrollPositionForThumb(info, layout, y - window->dragOffset);
            if (position != window->trackPosition)
            {
                window->trackPosition = position;
                SendScroll(window, SCROLL_THUMBTRACK, position);
            }
        }
        else if (message == MSG_LBUTTONUP)
        {
            window->drag = ToolWindow::ScrollDrag::None;
            SendScroll(window, SCROLL_THUMBPOSITION, window->trackPosition);
            // The request just sent may have destroyed the window, and the closing one must not go
            // to a dead record.
            if (IsLive(window))
            {
                SendScroll(window, SCROLL_ENDSCROLL, 0);
            }
        }
        return;
    }
    if (window->drag == ToolWindow::ScrollDrag::Button)
    {
        if (message == MSG_LBUTTONUP)
        {
            window->drag = ToolWindow::ScrollDrag::None;
            SendScroll(window, SCROLL_ENDSCROLL, 0);
        }
        return;
    }
    // The canvas is exactly as wide as the client area, so columns at or beyond its width belong
    // to the bar.
    if (x < window->canvas.GetWidth())
    {
        CallProc(window, message, wParam, lParam);
        return;
    }
    // Only a left press acts on the bar, and only if there is something to scroll.
    if (message != MSG_LBUTTONDOWN || layout.span <= 0)
    {
        return;
    }
    // A placeholder: each branch below either replaces it or returns.
    uintptr_t request = SCROLL_ENDSCROLL;
    if (y < layout.trackTop)
    {
        request = SCROLL_LINEUP;
    }
    else if (y >= layout.trackBottom)
    {
        request = SCROLL_LINEDOWN;
    }
    else if (layout.hasThumb && y < layout.thumbTop)
    {
        request = SCROLL_PAGEUP;
    }
    else if (layout.hasThumb && y >= layout.thumbBottom)
    {
        request = SCROLL_PAGEDOWN;
    }
    else if (layout.hasThumb)
    {
        // Grabbing the thumb sends nothing yet. Starting from the current position means that a
        // release without movement reports the position unchanged.
        window->drag = ToolWindow::ScrollDrag::Thumb;
        window->dragOffset = y - layout.thumbTop;
        window->trackPosition = info.position;
        return;
    }
    else
    {
        return;
    }
    // One press gives one request; there is no repeat while the button is held. The matching end
    // of the scroll is sent on release.
    window->drag = ToolWindow::ScrollDrag::Button;
    SendScroll(window, request, 0);
}

// Runs on the owner for every message the video thread or InvalidateToolWindow posted.
intptr_t ToolWindowThreadProc(PlatformWindow* carrier, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The record is read before any check for life. That works because a record with pending
    // messages isn't freed, and this message was counted until the line below.
    auto* window = reinterpret_cast<ToolWindow*>(carrier);
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        --window->pendingMessages;
        // With the count lowered, the video thread may free a dead record as soon as the lock is
        // released, so nothing of it is used after this.
        if (window->destroyed)
        {
            return 0;
        }
        if (message == kPaintRequest)
        {
            // Cleared before painting: an invalidation made while the procedure paints then posts
            // a new request instead of being lost.
            window->paintPosted = false;
        }
    }
    switch (message)
    {
    case kPaintRequest:
        UpdateToolWindow(window);
        return 0;
    case kRawEvent | MSG_MOVE:
    {
        int x = PointParamX(lParam);
        int y = PointParamY(lParam);
        {
            std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
            // The echo of our own move.
            if (x == window->x && y == window->y)
            {
                return 0;
            }
            window->x = x;
            window->y = y;
        }
        return CallProc(window, MSG_MOVE, 0, lParam);
    }
    case kRawEvent | MSG_SIZE:
    {
        int width = PointParamX(lParam);
        int height = PointParamY(lParam);
        {
            std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
            // Sizes that are empty or already stored are dropped; the second case is the echo of
            // SetToolWindowPos, which has resized the canvas itself.
            if (width <= 0 || height <= 0 || (width == window->width && height == window->height))
            {
                return 0;
            }
            window->width = width;
            window->height = height;
        }
        ApplyNewSize(window, width, height);
        return 0;
    }
    case kRawEvent | MSG_MOUSEMOVE:
    case kRawEvent | MSG_LBUTTONDOWN:
    case kRawEvent | MSG_LBUTTONUP:
    case kRawEvent | MSG_RBUTTONDOWN:
    case kRawEvent | MSG_RBUTTONUP:
    case kRawEvent | MSG_MBUTTONDOWN:
    case kRawEvent | MSG_MBUTTONUP:
        HandleMouse(window, message & ~kRawEvent, wParam, lParam);
        return 0;
    default:
        // Keys, the wheel and the close command need no translation beyond removing the mark.
        return CallProc(window, message & ~kRawEvent, wParam, lParam);
    }
}

// ---- The video thread's half ----

uint32_t EventWindowId(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    default:
        return 0;
    }
}

// The buttons and modifiers as SDL knows them at the moment of forwarding, in the flag form
// Windows mouse messages carry in wParam.
uintptr_t CurrentMouseKeyFlags()
{
    uintptr_t flags = 0;
    uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    if (buttons & SDL_BUTTON_LMASK)
    {
        flags |= MK_LBUTTON;
    }
    if (buttons & SDL_BUTTON_RMASK)
    {
        flags |= MK_RBUTTON;
    }
    if (buttons & SDL_BUTTON_MMASK)
    {
        flags |= MK_MBUTTON;
    }
    SDL_Keymod modifiers = SDL_GetModState();
    if (modifiers & KMOD_SHIFT)
    {
        flags |= MK_SHIFT;
    }
    if (modifiers & KMOD_CTRL)
    {
        flags |= MK_CONTROL;
    }
    return flags;
}

// Caller holds the registry lock.
void ForwardWindowEventLocked(ToolWindow* window, const SDL_WindowEvent& event)
{
    switch (event.event)
    {
    case SDL_WINDOWEVENT_MOVED:
        PostToOwnerLocked(window, kRawEvent | MSG_MOVE, 0, MakePointParam(event.data1, event.data2));
        break;
    // SDL sends this for changes made by the user and by the program alike. The window's old
    // surface is no longer valid after it, so the picture is put up again at once, without waiting
    // for the owner to repaint.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        window->presentWanted = true;
        PostToOwnerLocked(window, kRawEvent | MSG_SIZE, 0, MakePointParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
        // The last picture is still in `shownFrame`, so the window is refreshed without involving
        // the owner.
        window->presentWanted = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The user's close button only asks: the procedure decides, and DefToolWindowProc hides
        // the window.
        PostToOwnerLocked(window, kRawEvent | MSG_SYSCOMMAND, SYSCMD_CLOSE, 0);
        break;
    default:
        break;
    }
}

// Caller holds the registry lock.
void ForwardKeyLocked(ToolWindow* window, const SDL_KeyboardEvent& event)
{
    KeyMapping mapping = MapSdlKey(event.keysym.scancode, event.keysym.sym);
    uint32_t virtualKey = GenericVirtualKey(mapping.virtualKey);
    // Whatever the layout, the key that types the backquote is the one the console
    // toggles with.
    if (event.keysym.sym == SDLK_BACKQUOTE)
    {
        virtualKey = VK_OEM_3;
    }
    if (virtualKey == 0)
    {
        return;
    }
    bool down = event.type == SDL_KEYDOWN;
    // Laid out like the lParam of a Windows key message: a repeat count of 1 in the low word and
    // the scan code from bit 16. The top bit of `mapping.key` marks an extended key and travels as
    // a flag, so 0xC8 becomes scan code 0x48 plus KEYDATA_EXTENDED.
    intptr_t keyData = 1 | (intptr_t(mapping.key & 0x7F) << 16);
    if (mapping.key & 0x80)
    {
        keyData |= KEYDATA_EXTENDED;
    }
    if (!down)
    {
        keyData |= KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED;
    }
    else if (event.repeat)
    {
        keyData |= KEYDATA_PREVIOUS_DOWN;
    }
    PostToOwnerLocked(window, kRawEvent | (down ? MSG_KEYDOWN : MSG_KEYUP), virtualKey, keyData);
}

// Caller holds the registry lock.
void ForwardMouseButtonLocked(ToolWindow* window, const SDL_MouseButtonEvent& event)
{
    // Buttons other than these three are dropped. For the rest, the release message is taken to be
    // the number right after the press.
    uint32_t downMessage = 0;
    switch (event.button)
    {
    case SDL_BUTTON_LEFT:
        downMessage = MSG_LBUTTONDOWN;
        break;
    case SDL_BUTTON_RIGHT:
        downMessage = MSG_RBUTTONDOWN;
        break;
    case SDL_BUTTON_MIDDLE:
        downMessage = MSG_MBUTTONDOWN;
        break;
    default:
        return;
    }
    // The window takes no double clicks, so every press is a plain button-down.
    uint32_t message = event.type == SDL_MOUSEBUTTONDOWN ? downMessage : downMessage + 1;
    PostToOwnerLocked(window, kRawEvent | message, CurrentMouseKeyFlags(), MakePointParam(event.x, event.y));
}

// Caller holds the registry lock.
void ForwardMouseWheelLocked(ToolWindow* window, const SDL_MouseWheelEvent& event)
{
    // The precise value keeps fractions of a notch from smooth wheels and touchpads; the
    // whole-number field serves when it is zero.
    float notches = event.preciseY != 0.0f ? event.preciseY : float(event.y);
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
    {
        // Undoes the reversal of systems with natural scrolling, so that a positive value means
        // the same everywhere.
        notches = -notches;
    }
    int delta = int(std::lround(notches * float(WHEEL_DELTA)));
    if (delta == 0)
    {
        return;
    }
    // The signed distance goes into the high word as 16 bits: -120 becomes 0xFF88 there. The key
    // flags take the low word. Unlike the other mouse messages this one carries screen
    // coordinates, hence the window's position added below.
    uintptr_t wParam = (uintptr_t(uint16_t(int16_t(delta))) << 16) | CurrentMouseKeyFlags();
    PostToOwnerLocked(window, kRawEvent | MSG_MOUSEWHEEL, wParam,
                      MakePointParam(window->x + event.mouseX, window->y + event.mouseY));
}

// A snapshot of one window's requests, taken under the lock so that the SDL calls can run without
// it. The record pointer stays valid meanwhile, since records are erased only in
// ServiceToolWindows, before the snapshots are made.
struct VideoWork
{
    ToolWindow* window = nullptr;
    bool create = false;
    bool destroy = false;
    bool place = false;
    bool show = false;
    bool present = false;
    bool focus = false;
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ScrollBarInfo scroll;
    SDL_Window* sdlWindow = nullptr;
};

SDL_Window* CreateSdlWindow(const ToolWindow& window, const VideoWork& work)
{
    // Hidden until its owner shows it; above the others, kept out of the task bar.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY |
                     SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_RESIZABLE;
    SDL_Window* sdlWindow =
        SDL_CreateWindow(window.title.c_str(), work.x, work.y, work.width, work.height, flags);
    if (sdlWindow == nullptr)
    {
        PlatformLog("Cannot create the tool window \"%s\": %s", window.title.c_str(), SDL_GetError());
    }
    return sdlWindow;
}

// Puts the client area's picture and the scroll bar on the window.
void Present(ToolWindow& window, SDL_Window* sdlWindow, const ScrollBarInfo& scroll)
{
    // Fetched anew for every picture, because SDL invalidates the surface when the window changes
    // size.
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    if (surface == nullptr)
    {
        if (!window.presentFailed)
        {
            PlatformLog("Cannot draw the tool window \"%s\": %s", window.title.c_str(), SDL_GetError());
            window.presentFailed = true;
        }
        return;
    }
    // Black fills whatever the picture doesn't cover, for instance while the user enlarges the
    // window and the owner hasn't painted the new size yet. A picture that is too large is clipped
    // by the blit.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (window.shownWidth > 0 && window.shownHeight > 0)
    {
        // Wraps the pixels without copying them: freeing the surface leaves `shownFrame` alone.
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
            window.shownFrame.data(), window.shownWidth, window.shownHeight, 32, window.shownWidth * 4,
            SDL_PIXELFORMAT_RGB888);
        if (picture != nullptr)
        {
            SDL_BlitSurface(picture, nullptr, surface, nullptr);
            SDL_FreeSurface(picture);
        }
    }
    // The bar is drawn here from the scroll state and not by the owner. A new scroll position thus
    // needs only a present, not a repaint of the client area.
    SoftwareCanvas bar(kToolWindowScrollBarWidth, surface->h);
    DrawScrollBar(bar, scroll);
    SDL_Surface* barSurface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(bar.GetPixels()), bar.GetWidth(),
                                           bar.GetHeight(), 32, bar.GetWidth() * 4, SDL_PIXELFORMAT_RGB888);
    if (barSurface != nullptr)
    {
        // Placed by the surface's real width, which can differ from the stored one while a resize
        // is on its way to the owner.
        SDL_Rect place{surface->w - kToolWindowScrollBarWidth, 0, kToolWindowScrollBarWidth, surface->h};
        SDL_BlitSurface(barSurface, nullptr, surface, &place);
        SDL_FreeSurface(barSurface);
    }
    if (SDL_UpdateWindowSurface(sdlWindow) != 0 && !window.presentFailed)
    {
        PlatformLog("Cannot show the tool window \"%s\": %s", window.title.c_str(), SDL_GetError());
        window.presentFailed = true;
    }
}

} // namespace

// Registers the record before MSG_CREATE, so the procedure can already use the other calls on the
// window. The SDL window comes later, from ServiceToolWindows, and a window starts hidden.
ToolWindow* CreateToolWindow(const ToolWindowCreateInfo& info)
{
    if (info.width <= 0 || info.height <= 0)
    {
        PlatformLog("Cannot create a tool window of %d x %d pixels.", info.width, info.height);
        return nullptr;
    }
    // The owner's queue must exist before the video thread forwards anything to it.
    EnsureThreadQueue();
    auto record = std::make_unique<ToolWindow>();
    record->owner = CurrentThreadId();
    record->proc = info.proc;
    record->title = info.title ? info.title : "";
    record->userData = info.userData;
    record->x = info.x;
    record->y = info.y;
    record->width = info.width;
    record->height = info.height;
    record->canvas.Resize(ClientWidthOf(info.width), info.height);
    ToolWindow* window = record.get();
    {
        ToolWindowRegistry& registry = GetToolWindowRegistry();
        std::lock_guard<std::mutex> lock(registry.lock);
        registry.windows.push_back(std::move(record));
    }
    // The procedure gets a pointer to a copy, so it can't alter the caller's structure. The
    // pointer is valid only during MSG_CREATE.
    ToolWindowCreateInfo creation = info;
    if (CallProc(window, MSG_CREATE, 0, reinterpret_cast<intptr_t>(&creation)) == -1)
    {
        DestroyToolWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed the window without answering -1.
    return IsLive(window) ? window : nullptr;
}

bool DestroyToolWindow(ToolWindow* window)
{
    if (!IsLiveOnOwner(window, "destroy") || window->destroying)
    {
        return false;
    }
    window->destroying = true;
    // The window still counts as live during MSG_DESTROY, so the procedure can fetch its user data
    // and release it.
    CallProc(window, MSG_DESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    window->destroyed = true;
    return true;
}

bool IsToolWindow(const ToolWindow* window)
{
    return IsLive(window);
}

void* GetToolWindowUserData(const ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    return IsLiveLocked(window) ? window->userData : nullptr;
}

void SetToolWindowUserData(ToolWindow* window, void* userData)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (IsLiveLocked(window))
    {
        window->userData = userData;
    }
}

bool ShowToolWindow(ToolWindow* window, bool show)
{
    if (!IsLiveOnOwner(window, "show or hide"))
    {
        return false;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        // Both values are compared under the lock, but the message is sent after it is released.
        // Showing a visible window again sends no message and doesn't repaint.
        changed = window->visible != show;
        window->visible = show;
        window->showWanted = true;
    }
    if (!changed)
    {
        return true;
    }
    CallProc(window, MSG_SHOWWINDOW, show ? 1 : 0, 0);
    if (show)
    {
        // Invalidations made while the window was hidden posted no request, so showing it asks for
        // a paint now. It does nothing if MSG_SHOWWINDOW destroyed the window.
        InvalidateToolWindow(window);
    }
    return true;
}

bool IsToolWindowVisible(const ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    return IsLiveLocked(window) && window->visible;
}

// Stores the new rectangle, leaves the SDL side to the video thread and tells the procedure
// straight away: MSG_MOVE only if the place changed, MSG_SIZE only if the size did. Unchanged
// values cause no work at all.
bool SetToolWindowPos(ToolWindow* window, int x, int y, int width, int height)
{
    if (!IsLiveOnOwner(window, "move"))
    {
        return false;
    }
    if (width <= 0 || height <= 0)
    {
        PlatformLog("Cannot size a tool window to %d x %d pixels.", width, height);
        return false;
    }
    bool moved = false;
    bool sized = false;
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        moved = x != window->x || y != window->y;
        sized = width != window->width || height != window->height;
        window->x = x;
        window->y = y;
        window->width = width;
        window->height = height;
        window->placeWanted = window->placeWanted || moved || sized;
    }
    if (moved)
    {
        CallProc(window, MSG_MOVE, 0, MakePointParam(x, y));
    }
    // Handling MSG_MOVE may have destroyed the window.
    if (sized && IsLive(window))
    {
        ApplyNewSize(window, width, height);
    }
    return true;
}

bool GetToolWindowRect(const ToolWindow* window, WindowRect& rect)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        rect = WindowRect{};
        return false;
    }
    rect = WindowRect{window->x, window->y, window->x + window->width, window->y + window->height};
    return true;
}

bool GetToolWindowClientSize(const ToolWindow* window, int& width, int& height)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        width = 0;
        height = 0;
        return false;
    }
    width = ClientWidthOf(window->width);
    height = window->height;
    return true;
}

bool SetToolWindowFocus(ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return false;
    }
    window->focusWanted = true;
    return true;
}

bool SetToolWindowScrollInfo(ToolWindow* window, const ScrollBarInfo& info)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return false;
    }
    // Stored already clamped, so the layout code and the getters can rely on a range, page and
    // position that agree.
    window->scroll = ClampScrollInfo(info);
    window->presentWanted = true;
    return true;
}

bool GetToolWindowScrollInfo(const ToolWindow* window, ScrollBarInfo& info)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        info = ScrollBarInfo{};
        return false;
    }
    info = window->scroll;
    return true;
}

bool SetToolWindowScrollRange(ToolWindow* window, int minimum, int maximum)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return false;
    }
    ScrollBarInfo info = window->scroll;
    info.minimum = minimum;
    info.maximum = maximum;
    // A narrower range may also shorten the page and move the position, without any message to the
    // procedure.
    window->scroll = ClampScrollInfo(info);
    window->presentWanted = true;
    return true;
}

int SetToolWindowScrollPos(ToolWindow* window, int position)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return 0;
    }
    int previous = window->scroll.position;
    ScrollBarInfo info = window->scroll;
    info.position = position;
    window->scroll = ClampScrollInfo(info);
    window->presentWanted = true;
    return previous;
}

// For the owning thread only. The pointer is into the record, so it must not be kept beyond the
// window's destruction.
SoftwareCanvas* GetToolWindowCanvas(ToolWindow* window)
{
    return IsLiveOnOwner(window, "draw into") ? &window->canvas : nullptr;
}

// May be called from any thread; the painting happens later on the owner, when it pumps its
// messages. If the post is refused, `paintPosted` stays false and the next invalidation tries
// again.
bool InvalidateToolWindow(ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    if (!IsLiveLocked(window))
    {
        return false;
    }
    window->dirty = true;
    if (window->visible && !window->paintPosted)
    {
        window->paintPosted = PostToOwnerLocked(window, kPaintRequest, 0, 0);
    }
    return true;
}

bool UpdateToolWindow(ToolWindow* window)
{
    if (!IsLiveOnOwner(window, "paint"))
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        // Nothing to do counts as success. This is also how a queued request ends when a direct
        // update has painted in the meantime.
        if (!window->dirty || !window->visible)
        {
            return true;
        }
        // Cleared before the procedure runs, so an invalidation made during painting marks the
        // window for another round.
        window->dirty = false;
    }
    PaintNow(window);
    return true;
}

// Paints at once instead of through the queue. A hidden window is only marked and gets painted
// after it is shown.
bool RedrawToolWindow(ToolWindow* window)
{
    {
        std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
        if (!IsLiveLocked(window))
        {
            return false;
        }
        window->dirty = true;
    }
    return UpdateToolWindow(window);
}

intptr_t DefToolWindowProc(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t)
{
    switch (message)
    {
    case MSG_SYSCOMMAND:
        // The low bits of a system command are masked off before comparing, as Windows programs
        // do.
        if ((wParam & SYSCMD_MASK) == SYSCMD_CLOSE)
        {
            ShowToolWindow(window, false);
        }
        return 0;
    case MSG_CLOSE:
        ShowToolWindow(window, false);
        return 0;
    default:
        return 0;
    }
}

// Called repeatedly on the video thread. Under the lock it frees finished records and collects
// each window's requests and newest frame; it then makes the SDL calls with the lock released. A
// request that arrives during those calls sets its flag again and is served next time.
void ServiceToolWindows()
{
    ToolWindowRegistry& registry = GetToolWindowRegistry();
    // Windows may be created before video starts. Their records wait here without an SDL window
    // until it runs.
    bool videoRuns = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    std::vector<VideoWork> work;
    {
        std::lock_guard<std::mutex> lock(registry.lock);
        auto& windows = registry.windows;
        // Dead windows whose SDL half is gone and whose messages are all taken are freed.
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [](const std::unique_ptr<ToolWindow>& window) {
                                         return window->destroyed && window->sdlWindow == nullptr &&
                                                window->pendingMessages <= 0;
                                     }),
                      windows.end());
        for (const auto& entry : windows)
        {
            ToolWindow& window = *entry;
            VideoWork item;
            item.window = &window;
            item.sdlWindow = window.sdlWindow;
            if (window.destroyed)
            {
                item.destroy = window.sdlWindow != nullptr;
            }
            else if (window.sdlWindow == nullptr)
            {
                item.create = videoRuns && !window.creationFailed;
                // A new SDL window takes its place and size from the creation call, so only
                // showing, painting and focus remain to be applied.
                item.show = item.create;
                item.present = item.create && window.visible;
                item.focus = item.create && window.focusWanted;
            }
            else
            {
                item.place = window.placeWanted;
                item.show = window.showWanted;
                // A hidden window gets its picture when it is shown again.
                item.present = window.presentWanted && window.visible;
                item.focus = window.focusWanted;
            }
            if (!(item.create || item.destroy || item.place || item.show || item.present || item.focus))
            {
                continue;
            }
            if (!window.destroyed)
            {
                window.placeWanted = false;
                window.showWanted = false;
                window.presentWanted = false;
                window.focusWanted = false;
            }
            // Copied because the owner may change the fields as soon as the lock is released.
            item.visible = window.visible;
            item.x = window.x;
            item.y = window.y;
            item.width = window.width;
            item.height = window.height;
            item.scroll = window.scroll;
            if (window.frameFresh)
            {
                // The owner fills `frame` again next time; the old buffer is reused.
                std::swap(window.frame, window.shownFrame);
                // After the swap `shownFrame` belongs to the video thread alone, so Present can
                // read it without the lock.
                window.shownWidth = window.frameWidth;
                window.shownHeight = window.frameHeight;
                window.frameFresh = false;
            }
            work.push_back(item);
        }
    }
    // SDL calls run without the lock: an owner never waits on a slow window system.
    for (VideoWork& item : work)
    {
        ToolWindow& window = *item.window;
        if (item.destroy)
        {
            // The record itself is left for a later call, which erases it once its messages are
            // taken too.
            SDL_DestroyWindow(item.sdlWindow);
            std::lock_guard<std::mutex> lock(registry.lock);
            window.sdlWindow = nullptr;
            window.sdlWindowId = 0;
            continue;
        }
        SDL_Window* sdlWindow = item.sdlWindow;
        if (item.create)
        {
            sdlWindow = CreateSdlWindow(window, item);
            std::lock_guard<std::mutex> lock(registry.lock);
            // The lock is needed for storing the results, as GetToolWindowSdlWindow may read the
            // pointer from another thread; the slow creation above runs without it.
            window.creationFailed = sdlWindow == nullptr;
            window.sdlWindow = sdlWindow;
            window.sdlWindowId = sdlWindow ? SDL_GetWindowID(sdlWindow) : 0;
        }
        if (sdlWindow == nullptr)
        {
            continue;
        }
        if (item.place)
        {
            // Done before showing, so the window appears where its owner last put it.
            SDL_SetWindowSize(sdlWindow, item.width, item.height);
            SDL_SetWindowPosition(sdlWindow, item.x, item.y);
        }
        if (item.show)
        {
            if (item.visible)
            {
                SDL_ShowWindow(sdlWindow);
            }
            else
            {
                SDL_HideWindow(sdlWindow);
            }
        }
        if (item.focus && item.visible)
        {
            SDL_RaiseWindow(sdlWindow);
            // Not every driver can; raising is then the best there is.
            SDL_SetWindowInputFocus(sdlWindow);
        }
        if (item.present)
        {
            Present(window, sdlWindow, item.scroll);
        }
    }
}

// Answers whether the event belonged to a tool window, so the caller knows not to handle it
// further. Translation happens under the lock, and the procedure itself runs later on the owner's
// thread.
bool ForwardToolWindowEvent(const SDL_Event& event)
{
    uint32_t windowId = EventWindowId(event);
    if (windowId == 0)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    ToolWindow* window = nullptr;
    for (const auto& entry : GetToolWindowRegistry().windows)
    {
        if (entry->sdlWindowId == windowId && entry->sdlWindow != nullptr)
        {
            window = entry.get();
            break;
        }
    }
    if (window == nullptr)
    {
        return false;
    }
    if (window->destroyed)
    {
        // Late events of a window that is being taken down are swallowed rather than passed on as
        // someone else's.
        return true;
    }
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        ForwardWindowEventLocked(window, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        ForwardKeyLocked(window, event.key);
        break;
    case SDL_MOUSEMOTION:
        PostToOwnerLocked(window, kRawEvent | MSG_MOUSEMOVE, CurrentMouseKeyFlags(),
                          MakePointParam(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        ForwardMouseButtonLocked(window, event.button);
        break;
    case SDL_MOUSEWHEEL:
        ForwardMouseWheelLocked(window, event.wheel);
        break;
    default:
        // Text typed into the tool window is not the game's.
        break;
    }
    return true;
}

// Detaches all SDL windows but keeps the records. Live windows lose nothing: once video runs
// again, ServiceToolWindows creates them anew with their stored place, visibility and last
// picture.
void ReleaseToolWindowsForVideoShutdown()
{
    ToolWindowRegistry& registry = GetToolWindowRegistry();
    std::vector<SDL_Window*> released;
    {
        std::lock_guard<std::mutex> lock(registry.lock);
        for (const auto& entry : registry.windows)
        {
            if (entry->sdlWindow != nullptr)
            {
                released.push_back(entry->sdlWindow);
            }
            entry->sdlWindow = nullptr;
            entry->sdlWindowId = 0;
            // A restarted video system deserves a fresh attempt, and a fresh log line if it fails
            // again.
            entry->creationFailed = false;
            entry->presentFailed = false;
        }
    }
    // Destroyed after the lock is released, when no record points to them any more.
    for (SDL_Window* sdlWindow : released)
    {
        SDL_DestroyWindow(sdlWindow);
    }
}

// The pointer may become stale after the lock is released unless the caller is on the thread that
// destroys SDL windows.
SDL_Window* GetToolWindowSdlWindow(const ToolWindow* window)
{
    std::lock_guard<std::mutex> lock(GetToolWindowRegistry().lock);
    return IsLiveLocked(window) ? window->sdlWindow : nullptr;
}

} // namespace platform
