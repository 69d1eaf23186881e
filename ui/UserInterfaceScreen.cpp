// The user-interface screen: its element list, the UI cursor and its limit, the mouse
// dispatch (hover, clicks sent on press, drags without a distance threshold), activation
// with the screen clock, and the frame render of the page.
#include "ui/UserInterfaceScreen.h"

#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "game/Game.h"
#include "game/MouseDevice.h"
#include "platform/Input.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "scene/FrameClock.h"
#include "script/LuaSystem.h"
#include "ui/ElementWalk.h"
#include "ui/UserInterfaceElement.h"

#include <algorithm>

// Shared by all screens: AppendSpeakerName and AppendDialogText hand their stored line to this
// function, and do nothing while it is null.
void (*CLEUserInterfaceScreen::s_appendTextHook)(CLEUserInterfaceText* text, const char16_t* value) = nullptr;

namespace
{
constexpr int32_t kCursorTextureKind = 7;

bool IsCursorSlot(int32_t slot)
{
    return slot >= 0 && slot < UI_CURSOR_SLOTS;
}

// Every screen alive, so that an element that dies can leave each list that holds it.
std::vector<CLEUserInterfaceScreen*>& LiveScreens()
{
    // A function-local static is built on the first call, so the list exists before the first
    // screen registers itself, whatever the order in which globals are initialised.
    static std::vector<CLEUserInterfaceScreen*> screens;
    return screens;
}

// The game object's real time: the clock of elements that are not pause aware.
CGameTime RealTime()
{
    return gFrameClock.CurrentSystemTime;
}
} // namespace

CLEUserInterfaceScreen* GetDefaultUIScreen()
{
    // Kept to the end of the program: every element points at a screen at all times.
    static CLEUserInterfaceScreen* const screen = new CLEUserInterfaceScreen();
    return screen;
}

CLEUserInterfaceScreen::CLEUserInterfaceScreen()
    : m_savedDeviceCursor(float(gGame.DisplayWidth) * 0.5f, float(gGame.DisplayHeight) * 0.5f),
      m_deactivationTime(RealTime()), m_inactiveOffset(RealTime())
{
    // A screen not yet made current counts as inactive since its creation, so its clock
    // stands still until then instead of jumping at the first activation.
    SetTag("CLEUserInterfaceScreen");
    LiveScreens().push_back(this);
}

// Visits every live screen instead of the element's own, because another list or hover pointer may
// also hold it. It uses RemoveAt, not Remove, so the dying element gets no SetScreen call.
void CLEUserInterfaceScreen::ForgetEverywhere(CLEUserInterfaceElement* element)
{
    for (CLEUserInterfaceScreen* screen : LiveScreens())
    {
        screen->ForgetElement(element);
        screen->RemoveAt(element);
    }
}

// A reference to the game's pointer, not a copy of it: reading it follows each change of the
// current screen, and it is null while there is none.
CLEUserInterfaceScreen* const& gUserInterfaceElement = gGame.CurrentScreen;

CLEUserInterfaceScreen::~CLEUserInterfaceScreen()
{
    // Switches and walks that hold the screen find it gone before its elements' "delete"
    // handlers run.
    ReleaseLinks();
    // The game object would otherwise keep drawing and feeding a freed screen.
    if (gGame.CurrentScreen == this)
        gGame.CurrentScreen = nullptr;
    // Each element is removed (back to the default screen) before its deletion, so one
    // whose deletion does not run is left pointing at no freed screen.
    DeleteContent();
    for (int32_t slot = 0; slot < UI_CURSOR_SLOTS; ++slot)
        RemoveMouseCursor(slot);
    // The screen leaves the list last, so ForgetEverywhere still reaches it for elements that die
    // while DeleteContent runs.
    std::vector<CLEUserInterfaceScreen*>& screens = LiveScreens();
    screens.erase(std::remove(screens.begin(), screens.end(), this), screens.end());
}

// ---------------------------------------------------------------------------------------
// Elements

void CLEUserInterfaceScreen::PlaceElement(CLEUserInterfaceElement* element)
{
    element->SetScreen(this);
    // The newcomer receives the screen's current pause setting here, which is how a non-recursive
    // PauseAware call still reaches elements added later.
    element->PauseAware(m_pauseAware, true);
    element->OnScreenResolutionChanged();
}

// Appends at the end of the list. UpdateElementUnderCursor searches from the end, so the newest
// element is the first to be asked for the cursor.
void CLEUserInterfaceScreen::Add(CLEUserInterfaceElement* element)
{
    if (element == nullptr)
        return;
    m_elements.push_back(element);
    PlaceElement(element);
}

// A null element counts as success and changes nothing; false means a bad index. With three
// elements the indices 0 to 3 are accepted, and 3 appends.
bool CLEUserInterfaceScreen::Insert(CLEUserInterfaceElement* element, int32_t index)
{
    if (element == nullptr)
        return true;
    if (index < 0 || index > int32_t(m_elements.size()))
        return false;
    m_elements.insert(m_elements.begin() + index, element);
    PlaceElement(element);
    return true;
}

// Drops each entry equal to the pointer, so an element listed twice is gone entirely and one that
// is not listed changes nothing. The element itself is not touched.
void CLEUserInterfaceScreen::RemoveAt(CLEUserInterfaceElement* element)
{
    m_elements.erase(std::remove(m_elements.begin(), m_elements.end(), element), m_elements.end());
}

void CLEUserInterfaceScreen::Remove(CLEUserInterfaceElement* element)
{
    if (element == nullptr)
        return;
    RemoveAt(element);
    element->SetScreen(nullptr);
}

void CLEUserInterfaceScreen::DeleteContent()
{
    // Remove edits just the list, so the press, hover and drag state is cleared here before the
    // elements it points to go away.
    m_pressedElement = nullptr;
    m_elementUnderCursor = nullptr;
    m_dragKind = kDragNone;
    // Elements whose "delete" does not run (no script state, or not the scripts' to
    // delete) are only removed. A "delete" handler may delete the screen.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    // Both conditions are tested again on each pass because a handler may delete the screen or
    // change the list. Taking the front element out before CallDelete makes the loop advance even
    // when that call deletes nothing.
    while (self.Get() != nullptr && !m_elements.empty())
    {
        CLEUserInterfaceElement* element = m_elements.front();
        Remove(element);
        element->CallDelete();
    }
}

// Clears the pointers without calling the element or sending any event, since it may be in the
// middle of its destruction. Losing the pressed element also cancels its drag, with no
// "OnEndDrag".
void CLEUserInterfaceScreen::ForgetElement(CLEUserInterfaceElement* element)
{
    if (element == nullptr)
        return;
    if (element == m_pressedElement)
    {
        m_pressedElement = nullptr;
        m_dragKind = kDragNone;
    }
    if (element == m_elementUnderCursor)
        m_elementUnderCursor = nullptr;
}

int32_t CLEUserInterfaceScreen::GetElementCount() const
{
    return int32_t(m_elements.size());
}

CLEUserInterfaceElement* CLEUserInterfaceScreen::GetElementByIndex(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_elements.size()))
        return nullptr;
    return m_elements[size_t(index)];
}

// ---------------------------------------------------------------------------------------
// Page size and display

void CLEUserInterfaceScreen::SetSize(float x, float y)
{
    // The page size in UI units. UIToScreen divides by both values, so neither may be 0.
    m_size[0] = x;
    m_size[1] = y;
}

// A 0 in either dimension makes that dimension follow the game's display size again. The elements
// are told at once, as after a real resolution change.
void CLEUserInterfaceScreen::SetDisplayDims(int32_t width, int32_t height)
{
    m_displayDims[0] = width;
    m_displayDims[1] = height;
    OnScreenResolutionChanged();
}

int32_t CLEUserInterfaceScreen::GetDisplayWidth() const
{
    return m_displayDims[0] != 0 ? m_displayDims[0] : gGame.DisplayWidth;
}

int32_t CLEUserInterfaceScreen::GetDisplayHeight() const
{
    return m_displayDims[1] != 0 ? m_displayDims[1] : gGame.DisplayHeight;
}

// Converts page units to display pixels in place. On a page 800 wide shown on a display 1600 wide,
// x = 200 becomes 200 / 800 * 1600 = 400.
void CLEUserInterfaceScreen::UIToScreen(CVector2& v) const
{
    v.x = v.x / m_size[0] * float(GetDisplayWidth());
    v.y = float(GetDisplayHeight()) / m_size[1] * v.y;
}

// The inverse of UIToScreen: with the same sizes, pixel 400 becomes 800 * 400 / 1600 = 200.
void CLEUserInterfaceScreen::ScreenToUI(CVector2& v) const
{
    v.x = m_size[0] * v.x / float(GetDisplayWidth());
    v.y = m_size[1] * v.y / float(GetDisplayHeight());
}

CGameTime CLEUserInterfaceScreen::GetScreenTime() const
{
    return RealTime() - m_inactiveOffset;
}

// ---------------------------------------------------------------------------------------
// Cursor

void CLEUserInterfaceScreen::WarpDeviceToCursor(bool save)
{
    CMouseDevice* mouse = gGame.GetMouse();
    if (mouse == nullptr)
        return;
    // The device position has to be read before the move below overwrites it; RestoreDeviceCursor
    // puts it back later.
    if (save)
        m_savedDeviceCursor = mouse->GetCursorPosition();
    // Converts a copy, because m_cursor itself stays in page units.
    CVector2 pixels = m_cursor;
    UIToScreen(pixels);
    mouse->SetCursorPosition(pixels, true);
}

void CLEUserInterfaceScreen::RestoreDeviceCursor()
{
    if (CMouseDevice* mouse = gGame.GetMouse())
        mouse->SetCursorPosition(m_savedDeviceCursor, true);
}

void CLEUserInterfaceScreen::EnableMouse(bool enable)
{
    // A repeated call must stop here: enabling twice would save the already warped device position
    // over the one to be restored.
    if (m_mouseEnabled == enable)
        return;
    m_mouseEnabled = enable;
    // The focus events may delete the screen.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    if (enable)
    {
        WarpDeviceToCursor(true);
        UpdateElementUnderCursor();
    }
    else
    {
        CLEUserInterfaceElement* hover = m_elementUnderCursor;
        // Cleared before the event, so a handler that asks for the hover or deletes the element
        // finds no stale pointer.
        m_elementUnderCursor = nullptr;
        if (hover != nullptr)
            hover->OnLooseFocus();
        if (self.Get() == nullptr)
            return;
        RestoreDeviceCursor();
    }
    if (self.Get() == nullptr)
        return;
    // Buttons held across the switch are forgotten. With both flags down, OnMouseMove cannot start
    // a drag from an element pressed earlier until a new press arrives.
    m_leftDown = false;
    m_rightDown = false;
    m_dragKind = kDragNone;
}

// A slot out of range is stored as -1, for which DrawCursor draws nothing. An empty slot is
// accepted and shows a cursor once a texture is loaded into it.
void CLEUserInterfaceScreen::SetCurrentCursor(int32_t slot)
{
    m_currentCursor = IsCursorSlot(slot) ? slot : -1;
}

// False means a slot out of range. A null name, or no texture manager, just leaves the slot
// emptied and still returns true.
bool CLEUserInterfaceScreen::LoadMouseCursor(int32_t slot, const char* name)
{
    if (!IsCursorSlot(slot))
        return false;
    // Releases the slot's earlier texture first; overwriting the index below would otherwise lose
    // track of it.
    RemoveMouseCursor(slot);
    if (gTextureManager == nullptr || name == nullptr)
        return true;
    const int32_t id = gTextureManager->RegisterTexture(name, kCursorTextureKind);
    gTextureManager->LoadTextureIndex(id, 0);
    if (CTexture* texture = gTextureManager->GetTexture(id))
        texture->Bind(false);
    m_cursorTextures[slot] = id;
    return true;
}

bool CLEUserInterfaceScreen::RemoveMouseCursor(int32_t slot)
{
    if (!IsCursorSlot(slot))
        return false;
    const int32_t id = m_cursorTextures[slot];
    // The index is forgotten even when there is no texture manager to release it, so a second call
    // for the slot finds nothing to unload.
    m_cursorTextures[slot] = -1;
    if (id >= 0 && gTextureManager != nullptr)
    {
        gTextureManager->UnbindTextureIndex(id);
        gTextureManager->UnloadTextureIndex(id, false);
    }
    return true;
}

int32_t CLEUserInterfaceScreen::GetCursorTexture(int32_t slot) const
{
    return IsCursorSlot(slot) ? m_cursorTextures[slot] : -1;
}

CVector2 CLEUserInterfaceScreen::GetCursorPosition() const
{
    return m_cursor;
}

// Takes page units and does not apply the mouse limit, which lets ClampCursorToLimit call it
// without recursion. The hover update can run focus handlers that delete the screen, so callers
// must hold a link if they go on using it.
void CLEUserInterfaceScreen::SetCursorPosition(float x, float y)
{
    m_cursor = CVector2(x, y);
    WarpDeviceToCursor(false);
    UpdateElementUnderCursor();
}

void CLEUserInterfaceScreen::SetCursorPosition(const CVector2& position)
{
    SetCursorPosition(position.x, position.y);
}

Vector CLEUserInterfaceScreen::GetMouseLimit() const
{
    return Vector(m_mouseLimit[0], m_mouseLimit[1], m_mouseLimit[2], m_mouseLimit[3]);
}

void CLEUserInterfaceScreen::SetMouseLimit(float left, float top, float right, float bottom)
{
    // Written as negated comparisons so that NaN is refused along with empty or reversed ranges;
    // the earlier limit then stays in force.
    if (!(left < right) || !(top < bottom))
        return;
    m_mouseLimit[0] = left;
    m_mouseLimit[1] = top;
    m_mouseLimit[2] = right;
    m_mouseLimit[3] = bottom;
    ClampCursorToLimit();
}

void CLEUserInterfaceScreen::SetMouseLimit(const Vector& limit)
{
    SetMouseLimit(limit.x, limit.y, limit.z, limit.w);
}

// Puts a cursor that has left the limit 2 units inside the edge it crossed. With a horizontal
// limit of 0 to 800, x = -5 becomes 2 and x = 805 becomes 798, while 0 and 800 themselves are left
// alone.
void CLEUserInterfaceScreen::ClampCursorToLimit()
{
    float x = m_cursor.x;
    float y = m_cursor.y;
    bool moved = false;
    if (x < m_mouseLimit[0])
    {
        x = m_mouseLimit[0] + 2.0f;
        moved = true;
    }
    if (y < m_mouseLimit[1])
    {
        y = m_mouseLimit[1] + 2.0f;
        moved = true;
    }
    if (x > m_mouseLimit[2])
    {
        x = m_mouseLimit[2] - 2.0f;
        moved = true;
    }
    if (y > m_mouseLimit[3])
    {
        y = m_mouseLimit[3] - 2.0f;
        moved = true;
    }
    // The device is moved and the hover refreshed just when something changed, so a move within
    // the limit costs four comparisons.
    if (moved)
        SetCursorPosition(x, y);
}

// ---------------------------------------------------------------------------------------
// Mouse and keys

bool CLEUserInterfaceScreen::OnMouseMove(uint32_t, const CVector2& position, const CVector2& motion)
{
    if (!m_mouseEnabled)
        return false;
    const float width = float(GetDisplayWidth());
    const float height = float(GetDisplayHeight());
    // The event carries display pixels; the cursor is kept in page units, the same conversion as
    // ScreenToUI.
    m_cursor = CVector2(position.x * m_size[0] / width, position.y * m_size[1] / height);
    // Every event below may delete the screen: the move then ends with it.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    ClampCursorToLimit();
    if (self.Get() == nullptr)
        return true;

    // The script gets the motion in page units too, x first and then y: 10 pixels on a display
    // 1600 wide are 5 units on a page 800 wide.
    gLua.PushNumber(motion.x * m_size[0] / width);
    gLua.PushNumber(motion.y * m_size[1] / height);
    gLua.PlayElementWithArgs(2, this, "OnMouseMove");
    if (self.Get() == nullptr)
        return true;

    // The first move after a press with the button still held starts the drag, however short the
    // move. The left button wins when both are down.
    if (m_dragKind == kDragNone && m_pressedElement != nullptr && (m_leftDown || m_rightDown))
    {
        // Set before the event, so a move handled from inside "OnBeginDrag" does not begin the
        // drag a second time.
        m_dragKind = m_leftDown ? kDragLeft : kDragRight;
        m_pressedElement->OnBeginDrag();
        if (self.Get() == nullptr)
            return true;
    }
    UpdateElementUnderCursor();
    return true;
}

// The cursor relative to the element's global position: a cursor at (120, 80) over an element at
// (100, 50) gives (20, 30).
CVector2 CLEUserInterfaceScreen::ClickPoint(const CLEUserInterfaceElement* element) const
{
    CVector2 origin;
    element->GetGlobalPosition(origin);
    return m_cursor - origin;
}

bool CLEUserInterfaceScreen::OnLButtonDown(uint32_t, const CVector2&)
{
    if (!m_mouseEnabled)
        return false;
    // Set before PressOn because the screen may no longer exist when that call returns.
    m_leftDown = true;
    PressOn(&CLEUserInterfaceElement::OnLClick);
    return true;
}

void CLEUserInterfaceScreen::PressOn(void (CLEUserInterfaceElement::*click)(const CVector2&))
{
    // The focus and click events may delete the screen, the element or both.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    // The press goes by m_cursor and not by the event's own position, so the hover is brought up
    // to date before the click is sent.
    UpdateElementUnderCursor();
    if (self.Get() == nullptr)
        return;
    if (CLEUserInterfaceElement* element = m_elementUnderCursor)
        (element->*click)(ClickPoint(element));
    // The hover is read again because the click handler may have changed it or deleted the
    // element. A press on empty space stores null, and during a drag the pressed element is kept,
    // as it is the drag's source.
    if (self.Get() != nullptr && m_dragKind == kDragNone)
        m_pressedElement = m_elementUnderCursor;
}

bool CLEUserInterfaceScreen::OnRButtonDown(uint32_t, const CVector2&)
{
    if (!m_mouseEnabled)
        return false;
    m_rightDown = true;
    PressOn(&CLEUserInterfaceElement::OnRClick);
    return true;
}

bool CLEUserInterfaceScreen::OnLButtonUp(uint32_t, const CVector2&)
{
    if (!m_mouseEnabled)
        return false;
    // A drag ends with the button that began it: releasing the right button during a left drag
    // just clears m_rightDown.
    if (m_dragKind == kDragLeft)
    {
        // "OnEndDrag" may delete the screen.
        const TLinkPointer<CLEUserInterfaceScreen> self(this);
        EndDrag();
        if (self.Get() == nullptr)
            return true;
    }
    m_leftDown = false;
    return true;
}

bool CLEUserInterfaceScreen::OnRButtonUp(uint32_t, const CVector2&)
{
    if (!m_mouseEnabled)
        return false;
    if (m_dragKind == kDragRight)
    {
        // "OnEndDrag" may delete the screen.
        const TLinkPointer<CLEUserInterfaceScreen> self(this);
        EndDrag();
        if (self.Get() == nullptr)
            return true;
    }
    m_rightDown = false;
    return true;
}

bool CLEUserInterfaceScreen::OnLDblClick(uint32_t, const CVector2&)
{
    if (!m_mouseEnabled)
        return false;
    // Uses the hover from the last update, and records neither a held button nor a pressed
    // element, so this event does not prepare a drag.
    if (CLEUserInterfaceElement* element = m_elementUnderCursor)
        element->OnLDblClick(ClickPoint(element));
    return true;
}

bool CLEUserInterfaceScreen::OnChar(uint32_t character)
{
    gLua.PushNumber(double(character));
    gLua.PlayElementWithArgs(1, this, "OnChar");
    return true;
}

void CLEUserInterfaceScreen::EndDrag()
{
    if (m_dragKind == kDragNone)
        return;
    CLEUserInterfaceElement* source = m_pressedElement;
    // The drag state is cleared before the event, so an EndDrag reached from the handler returns
    // at once and the handler may delete the source.
    m_pressedElement = nullptr;
    m_dragKind = kDragNone;
    // The drop target is the element under the cursor at the last hover update, or null over empty
    // space; it can be the source itself.
    if (source != nullptr)
        source->OnEndDrag(m_elementUnderCursor);
}

void CLEUserInterfaceScreen::UpdateElementUnderCursor()
{
    CLEUserInterfaceElement* found = nullptr;
    // Searches from the last element to the first and stops at the first hit, so later elements
    // cover earlier ones. The decrement inside the condition lets the unsigned index reach 0
    // without wrapping.
    for (size_t i = m_elements.size(); i-- > 0 && found == nullptr;)
        found = m_elements[i]->FindElementAt(m_cursor, false);
    if (found == m_elementUnderCursor)
        return;
    CLEUserInterfaceElement* old = m_elementUnderCursor;
    // Stored before the events, so handlers already see the new hover, and ForgetElement can clear
    // it if "OnLooseFocus" deletes that element.
    m_elementUnderCursor = found;
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    if (old != nullptr)
        old->OnLooseFocus();
    // "OnLooseFocus" may have deleted the screen or the new hover (which the hover then
    // forgot).
    if (self.Get() != nullptr && found != nullptr && found == m_elementUnderCursor)
        found->OnGetFocus();
}

// More than a getter: it recomputes the hover, which may send focus events and even delete the
// screen, in which case it returns null.
CLEUserInterfaceElement* CLEUserInterfaceScreen::GetActiveElement()
{
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    UpdateElementUnderCursor();
    return self.Get() != nullptr ? m_elementUnderCursor : nullptr;
}

// Asks the script a yes-or-no question. The handler answers by calling ReturnBool while the event
// runs; without that call the answer is false.
bool CLEUserInterfaceScreen::Ask(const char* event)
{
    m_returnBool = false;
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    gLua.PlayElement(this, event);
    // A screen that deleted itself answered nothing.
    return self.Get() != nullptr && m_returnBool;
}

bool CLEUserInterfaceScreen::OnProcessInput()
{
    return Ask("OnProcessInput");
}

bool CLEUserInterfaceScreen::IsStandardInputDisabled()
{
    return Ask("IsStandardInputDisabled");
}

bool CLEUserInterfaceScreen::KeyPressed(int32_t key) const
{
    return key != 0 && gGame.IsGameKeyPressed(key);
}

bool CLEUserInterfaceScreen::KeyPressedForTheFirstTime(int32_t key) const
{
    return key != 0 && gGame.IsGameKeyFirstTimePressed(key);
}

bool CLEUserInterfaceScreen::KeyReleasedForTheFirstTime(int32_t key) const
{
    // The latch marks a key seen released since the last keyboard reset.
    if (key <= 0 || key >= GAME_KEY_COUNT || gGame.Input.GameKeyLatch[key] == 0)
        return false;
    // A release is an edge: the key is up in the current state and was down in the previous one,
    // so a key that stays up is not reported again.
    constexpr uint8_t kDown = platform::kKeyDownBit;
    if (key <= GAME_KEY_LAST_KEYBOARD)
    {
        // Both key state arrays are indexed by scan code, whereas the latch above is indexed by
        // game key.
        const uint8_t scan = GameKeyScanCode(key);
        return (gGame.Input.KeyState[scan] & kDown) == 0 && (gGame.Input.PrevKeyState[scan] & kDown) != 0;
    }
    if (key >= GAME_KEY_MOUSE_FIRST && key <= GAME_KEY_MOUSE_LAST)
    {
        // Mouse keys follow each other in the game key range, so subtracting the first gives the
        // button index.
        const int32_t button = key - GAME_KEY_MOUSE_FIRST;
        return gGame.Input.MouseButtons[button] == 0 && gGame.Input.PrevMouseButtons[button] != 0;
    }
    return false;
}

void CLEUserInterfaceScreen::ResetKeyboard(bool reacquire)
{
    gGame.ResetKeyboard(reacquire);
}

void CLEUserInterfaceScreen::OnScreenResolutionChanged()
{
    WalkScreenElements(this, m_elements,
                       [](CLEUserInterfaceElement* element) { element->OnScreenResolutionChanged(); });
}

// ---------------------------------------------------------------------------------------
// Activation

void CLEUserInterfaceScreen::OnBecomeActive(CLEUserInterfaceScreen* previous)
{
    AcquireTextures();
    // Adds the time spent inactive, which GetScreenTime subtracts. A screen created at 10 and
    // activated at 25 has the offset 10 + 15 = 25 and starts at 0. Left at 40 and entered again at
    // 100, it has 25 + 60 = 85 and resumes at 15.
    m_inactiveOffset = m_inactiveOffset + (RealTime() - m_deactivationTime);
    // The focus events may delete this screen or the previous one.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    const TLinkPointer<CLEUserInterfaceScreen> before(previous);
    if (m_mouseEnabled)
    {
        WarpDeviceToCursor(true);
        UpdateElementUnderCursor();
        if (self.Get() == nullptr)
            return;
    }
    // Read back through its link: if a focus handler deleted the previous screen, the script gets
    // the event without an argument instead of a dangling pointer.
    previous = before.Get();
    if (previous != nullptr)
        gLua.PlayElementWithElement(this, "OnBecomeActive", previous);
    else
        gLua.PlayElement(this, "OnBecomeActive");
}

void CLEUserInterfaceScreen::OnBecomeInactive(CLEUserInterfaceScreen* next)
{
    // Done before the script event, after which the screen may no longer exist.
    if (m_mouseEnabled)
        RestoreDeviceCursor();
    // A screen may delete itself when it is left; nothing of it is touched then.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    if (next != nullptr)
        gLua.PlayElementWithElement(this, "OnBecomeInactive", next);
    else
        gLua.PlayElement(this, "OnBecomeInactive");
    if (self.Get() == nullptr)
        return;
    m_deactivationTime = RealTime();
    UnacquireTextures();
    // Called for its effect, not its result: it refreshes the hover and sends the focus events. It
    // comes last because those handlers may delete the screen.
    if (self.Get() != nullptr)
        GetActiveElement();
}

void CLEUserInterfaceScreen::SetFullScreen(bool fullScreen)
{
    m_fullScreen = fullScreen;
}

bool CLEUserInterfaceScreen::IsFullScreen() const
{
    return m_fullScreen;
}

void CLEUserInterfaceScreen::OnDeleteObject(CBaseObject* object)
{
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    // The screen's own script hears of the object first, then the elements, provided the screen
    // survived its handler.
    gLua.PlayElementWithObject(this, "OnObjectDeleted", object);
    if (self.Get() != nullptr)
        WalkScreenElements(this, m_elements,
                           [object](CLEUserInterfaceElement* element) { element->OnObjectDeleted(object); });
}

void CLEUserInterfaceScreen::PauseAware(bool aware, bool recursive)
{
    // Without recursion the present elements keep their setting, and just those placed from now on
    // take the new one.
    m_pauseAware = aware;
    if (!recursive)
        return;
    for (size_t i = 0; i < m_elements.size(); ++i)
        m_elements[i]->PauseAware(aware, true);
}

void CLEUserInterfaceScreen::CallScript(const char* name, bool recursive)
{
    if (name == nullptr)
        return;
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    gLua.PlayElement(this, name);
    if (!recursive || self.Get() == nullptr)
        return;
    WalkScreenElements(this, m_elements,
                       [name](CLEUserInterfaceElement* element) { element->CallScript(name, true); });
}

void CLEUserInterfaceScreen::UnacquireTextures()
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        m_elements[i]->UnacquireTextures(true);
}

void CLEUserInterfaceScreen::AcquireTextures()
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        m_elements[i]->AcquireTextures(true);
}

// ---------------------------------------------------------------------------------------
// Rendering

void CLEUserInterfaceScreen::Enter3DMode()
{
    // Leaves the page's 2D mode so that 3D content can be drawn in the middle of a page;
    // Exit3DMode must follow before further page drawing.
    Set2DMode(false, 0, 0);
}

void CLEUserInterfaceScreen::Exit3DMode()
{
    Set2DMode(true, int32_t(m_size[0]), int32_t(m_size[1]));
}

void CLEUserInterfaceScreen::Render()
{
    // Looked up once, on the first render of any screen. A negative index means there is no such
    // panel, and rendering then goes untimed.
    static const int panel = FindStatisticsPanel("UIRendering");
    CPerfCounter* counter = panel >= 0 ? gGame.Counters[panel].Timer.get() : nullptr;
    if (counter)
        counter->Begin();
    // Opens a scene just when none is open, and remembers it so that the end of this method closes
    // no scene begun by a caller.
    const bool opened = !IsSceneOpen() && BeginScene() == 0;
    Set2DMode(true, int32_t(m_size[0]), int32_t(m_size[1]));
    const ViewportRect saved = GetViewport();
    SetViewport(0, 0, -1, -1);
    // The scripts run here may delete this screen, so everything after this call uses locals and
    // globals, and no member.
    PureRender();
    SetViewportRect(saved);
    Set2DMode(false, 0, 0);
    if (opened)
        EndScene();
    if (counter)
        counter->End();
}

void CLEUserInterfaceScreen::PureRender()
{
    FogState fog;
    // Kept in a local rather than a member, so the fog can be put back even if the screen is
    // deleted while drawing.
    GetFogState(&fog);
    SetFog(0, Vector(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 0.0f, fog.density);
    // The render events and the elements' actions may delete the screen: the page then
    // ends there, with the fog restored.
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    gLua.PlayElement(this, "OnBeforeRender");
    if (self.Get() != nullptr)
    {
        const UIClipRect page = {0.0f, 0.0f, m_size[0], m_size[1]};
        const CVector2 origin(0.0f, 0.0f);
        // The cursor follows the elements so that it lies on top of them, and it is skipped when
        // the walk does not report success.
        if (WalkScreenElements(this, m_elements,
                               [&](CLEUserInterfaceElement* element) { element->Render(origin, page); }))
            DrawCursor();
    }
    // Restored before "OnAfterRender", so that handler already runs with the caller's fog.
    SetFogState(fog);
    if (self.Get() != nullptr)
        gLua.PlayElement(this, "OnAfterRender");
}

void CLEUserInterfaceScreen::DrawCursor()
{
    if (!m_mouseEnabled || !IsCursorSlot(m_currentCursor) || m_cursorTextures[m_currentCursor] < 0 ||
        gTextureManager == nullptr)
        return;
    platform::RenderDevice* device = GetRenderDevice();
    const CTexture* texture = gTextureManager->GetTexture(m_cursorTextures[m_currentCursor]);
    if (device == nullptr || texture == nullptr)
        return;
    const CTextureImage* image = texture->GetImage();
    // The image's pixel size is taken as page units, so the cursor scales with the page: 64 pixels
    // cover 128 on a page 800 wide shown at 1600. Without an image it is 32 by 32.
    const float width = image != nullptr ? float(image->GetWidth()) : 32.0f;
    const float height = image != nullptr ? float(image->GetHeight()) : 32.0f;
    const float x = m_cursor.x;
    const float y = m_cursor.y;
    // Each vertex takes 24 bytes: 12 for the position, 4 for the colour and 8 for one texture
    // coordinate pair. The vertex format and the stride passed below must agree with this.
    uint8_t quad[4][24];
    // The cursor position is the quad's top left corner. The v coordinate runs from 1 at the top
    // to 0 at the bottom.
    MakeColoredTexturedVertex(quad[0], x, y, 0.0f, 255, 255, 255, 255, 0.0f, 1.0f);
    MakeColoredTexturedVertex(quad[1], x + width, y, 0.0f, 255, 255, 255, 255, 1.0f, 1.0f);
    MakeColoredTexturedVertex(quad[2], x + width, y + height, 0.0f, 255, 255, 255, 255, 1.0f, 0.0f);
    MakeColoredTexturedVertex(quad[3], x, y + height, 0.0f, 255, 255, 255, 255, 0.0f, 0.0f);
    SetBlendMode(4);
    rBindTexture(0, texture->GetDeviceTexture());
    rFlushTransforms();
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, 24);
    gFrameTextureStats.AddPrimitives(2);
    // Texture and blend mode are reset so that the next drawing does not inherit the cursor's.
    rBindTexture(0, nullptr);
    SetBlendMode(0);
}

// Draws an element that need not be in the list, placed and clipped against the whole page. Unlike
// Render it sets up no scene, 2D mode or viewport, so the caller must have done so.
void CLEUserInterfaceScreen::RenderFreeElement(CLEUserInterfaceElement* element)
{
    if (element == nullptr)
        return;
    element->Render(CVector2(0.0f, 0.0f), UIClipRect{0.0f, 0.0f, m_size[0], m_size[1]});
}

// ---------------------------------------------------------------------------------------
// Dialog lines and answers

void CLEUserInterfaceScreen::OnSetDialogText(CBaseObject* object, const char16_t* speaker,
                                             const char16_t* text, const char* kind, float length)
{
    // The flags tell a null line from an empty one: the Append methods skip a null line but pass
    // an empty one on to the hook.
    m_hasSpeakerName = speaker != nullptr;
    m_speakerName = speaker != nullptr ? speaker : u"";
    m_hasDialogText = text != nullptr;
    m_dialogText = text != nullptr ? text : u"";
    // The kind is always pushed, object and length just when given, so the script must go by the
    // argument count. With no object and a length of 2.5 it gets two arguments, and the length is
    // the second.
    int32_t count = 1;
    gLua.PushString(kind != nullptr ? kind : "");
    if (object != nullptr)
    {
        gLua.PushObject(object);
        ++count;
    }
    if (length > 0.0f)
    {
        gLua.PushNumber(length);
        ++count;
    }
    const TLinkPointer<CLEUserInterfaceScreen> self(this);
    gLua.PlayElementWithArgs(count, this, "OnSetDialogText");
    if (self.Get() == nullptr)
        return;
    // The line lives just as long as the event, so Append calls made after the handler has
    // returned add nothing.
    m_hasSpeakerName = false;
    m_hasDialogText = false;
    m_speakerName.clear();
    m_dialogText.clear();
}

void CLEUserInterfaceScreen::AppendSpeakerName(CLEUserInterfaceText* text)
{
    if (text != nullptr && m_hasSpeakerName && s_appendTextHook != nullptr)
        s_appendTextHook(text, m_speakerName.c_str());
}

void CLEUserInterfaceScreen::AppendDialogText(CLEUserInterfaceText* text)
{
    if (text != nullptr && m_hasDialogText && s_appendTextHook != nullptr)
        s_appendTextHook(text, m_dialogText.c_str());
}

// Meant to be called from the handler of an event sent by Ask. The last call wins, and an answer
// given outside such an event is reset by the next Ask.
void CLEUserInterfaceScreen::ReturnBool(bool answer)
{
    m_returnBool = answer;
}
