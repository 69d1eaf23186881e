// Keyboard state and buffered mouse, kept from the events the message pump feeds in.
#include "platform/Input.h"

#include "platform/WindowMessages.h"

#include <SDL.h>

#include <cstring>

namespace platform
{

// Holds the keyboard and mouse state that the event handlers write and callers poll. Key events
// update two tables, one copied out by GetState and one queried by virtual key. Mouse events go
// into a ring buffer that Read empties oldest first, and a full buffer is compacted before
// anything is dropped. GetState and Read work only between Acquire and Unacquire. Losing the focus
// clears held keys and buttons and unacquires both devices; regaining it does not acquire them
// again, so the caller must.
KeyboardInput gKeyboardInput;
MouseInput gMouseInput;

// Starts as focused, so Acquire succeeds even before the first focus event.
KeyboardInput::KeyboardInput() : m_focused(true), m_acquired(false)
{
    std::memset(m_down, 0, sizeof(m_down));
    std::memset(m_virtualDown, 0, sizeof(m_virtualDown));
}

// Without the focus this fails and also ends an earlier acquisition. The key tables are not
// cleared, so a key already held shows as down at once.
bool KeyboardInput::Acquire()
{
    m_acquired = m_focused;
    return m_acquired;
}

void KeyboardInput::Unacquire()
{
    m_acquired = false;
}

// When not acquired, `state` is left untouched, so callers must check the result before reading
// it.
InputResult KeyboardInput::GetState(uint8_t state[kKeyStateSize]) const
{
    if (!m_acquired)
    {
        return InputResult::NotAcquired;
    }
    std::memcpy(state, m_down, kKeyStateSize);
    return InputResult::Ok;
}

// Works whether or not the keyboard is acquired. The side-neutral codes are worked out from the
// left and right entries, so they answer true while either key is held; their own table slots are
// never read.
bool KeyboardInput::IsVirtualKeyDown(uint32_t virtualKey) const
{
    switch (virtualKey)
    {
    case VK_SHIFT:
        return m_virtualDown[VK_LSHIFT] || m_virtualDown[VK_RSHIFT];
    case VK_CONTROL:
        return m_virtualDown[VK_LCONTROL] || m_virtualDown[VK_RCONTROL];
    case VK_MENU:
        return m_virtualDown[VK_LMENU] || m_virtualDown[VK_RMENU];
    default:
        return virtualKey < kKeyStateSize && m_virtualDown[virtualKey] != 0;
    }
}

// The two codes index separate tables, and a 0 in either skips that table only. Events are
// recorded even while not acquired, so the tables are current at the next Acquire.
void KeyboardInput::OnKey(uint8_t key, uint32_t virtualKey, bool down)
{
    if (key != 0)
    {
        m_down[key] = down ? kKeyDownBit : 0;
    }
    if (virtualKey != 0 && virtualKey < kKeyStateSize)
    {
        m_virtualDown[virtualKey] = down ? kKeyDownBit : 0;
    }
}

void KeyboardInput::OnFocusChanged(bool focused)
{
    m_focused = focused;
    if (!focused)
    {
        // Keys released while another application has the focus never reach us.
        ReleaseAllKeys();
        m_acquired = false;
    }
}

void KeyboardInput::ReleaseAllKeys()
{
    std::memset(m_down, 0, sizeof(m_down));
    std::memset(m_virtualDown, 0, sizeof(m_virtualDown));
}

MouseInput::MouseInput()
    : m_first(0), m_count(0), m_nextSequence(1), m_buttons(0), m_overflowed(false), m_focused(true),
      m_acquired(false)
{
}

bool MouseInput::Acquire()
{
    if (!m_focused)
    {
        m_acquired = false;
        return false;
    }
    // Relative mode is switched on only when going from unacquired to acquired, so repeated calls
    // do not touch it again. SDL is asked only once its video part is running.
    if (!m_acquired && SDL_WasInit(SDL_INIT_VIDEO))
    {
        // Best effort: drivers without a relative mode still deliver motion deltas.
        SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    m_acquired = true;
    return true;
}

void MouseInput::Unacquire()
{
    // Tested before the flag is cleared, so that relative mode is switched off only if it was
    // acquired.
    if (m_acquired && SDL_WasInit(SDL_INIT_VIDEO))
    {
        SDL_SetRelativeMouseMode(SDL_FALSE);
    }
    m_acquired = false;
}

// `count` is the capacity of `events` on entry and the number written on return. Overflow is
// reported once, along with valid events, so callers must still process those.
InputResult MouseInput::Read(MouseEvent* events, size_t& count)
{
    if (!m_acquired)
    {
        count = 0;
        return InputResult::NotAcquired;
    }
    size_t taken = 0;
    while (taken < count && m_count > 0)
    {
        events[taken++] = m_events[m_first];
        m_first = (m_first + 1) % kBufferSize;
        --m_count;
    }
    count = taken;
    if (m_overflowed)
    {
        m_overflowed = false;
        return InputResult::Overflow;
    }
    return InputResult::Ok;
}

// Held buttons and the sequence counter are kept; only queued events and the overflow mark go.
void MouseInput::Flush()
{
    m_first = 0;
    m_count = 0;
    m_overflowed = false;
}

bool MouseInput::IsButtonDown(int button) const
{
    // The range test also keeps the shift valid. OnButton stores only buttons 0 to 3, so 4 to 7
    // answer false.
    return button >= 0 && button < 8 && (m_buttons & (1u << button)) != 0;
}

void MouseInput::OnMotion(int dx, int dy, uint32_t timeStamp)
{
    if (!m_acquired || (dx == 0 && dy == 0))
    {
        return;
    }
    // Both axes of one movement share a sequence number, so a reader can tell that they belong
    // together. An axis that did not move gets no event.
    uint32_t sequence = m_nextSequence++;
    if (dx != 0)
    {
        Append(MOUSE_OFS_X, dx, timeStamp, sequence);
    }
    if (dy != 0)
    {
        Append(MOUSE_OFS_Y, dy, timeStamp, sequence);
    }
}

void MouseInput::OnButton(int button, bool down, uint32_t timeStamp)
{
    if (button < 0 || button > 3)
    {
        return;
    }
    // Held state follows every event, acquired or not; only the queued event depends on
    // acquisition.
    if (down)
    {
        m_buttons |= uint8_t(1u << button);
    }
    else
    {
        m_buttons &= uint8_t(~(1u << button));
    }
    if (m_acquired)
    {
        Append(MOUSE_OFS_BUTTON0 + uint32_t(button), down ? 0x80 : 0, timeStamp, m_nextSequence++);
    }
}

void MouseInput::OnWheel(int delta, uint32_t timeStamp)
{
    if (m_acquired && delta != 0)
    {
        Append(MOUSE_OFS_Z, delta, timeStamp, m_nextSequence++);
    }
}

void MouseInput::OnFocusChanged(bool focused)
{
    m_focused = focused;
    if (!focused)
    {
        // Button releases outside the window are not seen; forget what was held.
        m_buttons = 0;
        Unacquire();
    }
}

void MouseInput::Append(uint32_t offset, int32_t value, uint32_t timeStamp, uint32_t sequence)
{
    // If compacting frees no slot, the new event is the one lost and the queued ones stay.
    if (m_count == kBufferSize && !MakeRoom())
    {
        m_overflowed = true;
        return;
    }
    MouseEvent& event = m_events[(m_first + m_count) % kBufferSize];
    event.offset = offset;
    event.value = value;
    event.timeStamp = timeStamp;
    event.sequence = sequence;
    ++m_count;
}

// A full buffer merges each run of axis events into one event per axis: the sums of
// relative motion stay exact and button events keep their order, so only a buffer
// full of buttons has to drop anything.
bool MouseInput::MakeRoom()
{
    // Compaction writes from slot 0 of the same ring, whose oldest event may sit anywhere, so it
    // works from a copy in time order.
    MouseEvent ordered[kBufferSize];
    for (size_t i = 0; i < m_count; ++i)
    {
        ordered[i] = m_events[(m_first + i) % kBufferSize];
    }
    size_t kept = 0;
    size_t runStart = 0;
    for (size_t i = 0; i < m_count; ++i)
    {
        const MouseEvent& event = ordered[i];
        bool isAxis = event.offset <= MOUSE_OFS_Z;
        if (!isAxis)
        {
            m_events[kept++] = event;
            // A button closes the run: later motion must not merge with motion before it, or the
            // pointer would be in the wrong place at the click.
            runStart = kept;
            continue;
        }
        // Looks for the same axis within the current run only. X+2, Y+1, X+3, button, X+4 becomes
        // X+5, Y+1, button, X+4, five events in four slots.
        size_t j = runStart;
        while (j < kept && m_events[j].offset != event.offset)
        {
            ++j;
        }
        if (j == kept)
        {
            m_events[kept++] = event;
            continue;
        }
        m_events[j].value += event.value;
        // The run now ends at this event's time; every axis of it moved by then.
        for (size_t k = runStart; k < kept; ++k)
        {
            m_events[k].timeStamp = event.timeStamp;
            m_events[k].sequence = event.sequence;
        }
    }
    m_first = 0;
    m_count = kept;
    // False when no run held the same axis twice, as when single movements alternate with button
    // events; nothing could be merged then.
    return m_count < kBufferSize;
}

} // namespace platform
