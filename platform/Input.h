// Keyboard and mouse as the engine reads them: a 256-byte key state indexed by
// DirectInput key codes and a buffered mouse of relative axis and button events.
// Both are kept from the window's events (the pump feeds them), so events pushed
// by tests count like real ones. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform
{

// DirectInput key codes (keyboard scan codes, 0x80 marks the extended keys).
// They index the key state and are stored in settings and key bindings.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_1 = 0x02;
constexpr uint8_t DIK_2 = 0x03;
constexpr uint8_t DIK_3 = 0x04;
constexpr uint8_t DIK_4 = 0x05;
constexpr uint8_t DIK_5 = 0x06;
constexpr uint8_t DIK_6 = 0x07;
constexpr uint8_t DIK_7 = 0x08;
constexpr uint8_t DIK_8 = 0x09;
constexpr uint8_t DIK_9 = 0x0A;
constexpr uint8_t DIK_0 = 0x0B;
constexpr uint8_t DIK_MINUS = 0x0C;
constexpr uint8_t DIK_EQUALS = 0x0D;
constexpr uint8_t DIK_BACK = 0x0E;
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_Q = 0x10;
constexpr uint8_t DIK_W = 0x11;
constexpr uint8_t DIK_E = 0x12;
constexpr uint8_t DIK_R = 0x13;
constexpr uint8_t DIK_T = 0x14;
constexpr uint8_t DIK_Y = 0x15;
constexpr uint8_t DIK_U = 0x16;
constexpr uint8_t DIK_I = 0x17;
constexpr uint8_t DIK_O = 0x18;
constexpr uint8_t DIK_P = 0x19;
constexpr uint8_t DIK_LBRACKET = 0x1A;
constexpr uint8_t DIK_RBRACKET = 0x1B;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_A = 0x1E;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_D = 0x20;
constexpr uint8_t DIK_F = 0x21;
constexpr uint8_t DIK_G = 0x22;
constexpr uint8_t DIK_H = 0x23;
constexpr uint8_t DIK_J = 0x24;
constexpr uint8_t DIK_K = 0x25;
constexpr uint8_t DIK_L = 0x26;
constexpr uint8_t DIK_SEMICOLON = 0x27;
constexpr uint8_t DIK_APOSTROPHE = 0x28;
constexpr uint8_t DIK_GRAVE = 0x29;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_BACKSLASH = 0x2B;
constexpr uint8_t DIK_Z = 0x2C;
constexpr uint8_t DIK_X = 0x2D;
constexpr uint8_t DIK_C = 0x2E;
constexpr uint8_t DIK_V = 0x2F;
constexpr uint8_t DIK_B = 0x30;
constexpr uint8_t DIK_N = 0x31;
constexpr uint8_t DIK_M = 0x32;
constexpr uint8_t DIK_COMMA = 0x33;
constexpr uint8_t DIK_PERIOD = 0x34;
constexpr uint8_t DIK_SLASH = 0x35;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_MULTIPLY = 0x37;
constexpr uint8_t DIK_LMENU = 0x38;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_CAPITAL = 0x3A;
constexpr uint8_t DIK_F1 = 0x3B;
constexpr uint8_t DIK_F2 = 0x3C;
constexpr uint8_t DIK_F3 = 0x3D;
constexpr uint8_t DIK_F4 = 0x3E;
constexpr uint8_t DIK_F5 = 0x3F;
constexpr uint8_t DIK_F6 = 0x40;
constexpr uint8_t DIK_F7 = 0x41;
constexpr uint8_t DIK_F8 = 0x42;
constexpr uint8_t DIK_F9 = 0x43;
constexpr uint8_t DIK_F10 = 0x44;
constexpr uint8_t DIK_NUMLOCK = 0x45;
constexpr uint8_t DIK_SCROLL = 0x46;
constexpr uint8_t DIK_NUMPAD7 = 0x47;
constexpr uint8_t DIK_NUMPAD8 = 0x48;
constexpr uint8_t DIK_NUMPAD9 = 0x49;
constexpr uint8_t DIK_SUBTRACT = 0x4A;
constexpr uint8_t DIK_NUMPAD4 = 0x4B;
constexpr uint8_t DIK_NUMPAD5 = 0x4C;
constexpr uint8_t DIK_NUMPAD6 = 0x4D;
constexpr uint8_t DIK_ADD = 0x4E;
constexpr uint8_t DIK_NUMPAD1 = 0x4F;
constexpr uint8_t DIK_NUMPAD2 = 0x50;
constexpr uint8_t DIK_NUMPAD3 = 0x51;
constexpr uint8_t DIK_NUMPAD0 = 0x52;
constexpr uint8_t DIK_DECIMAL = 0x53;
constexpr uint8_t DIK_OEM_102 = 0x56;
constexpr uint8_t DIK_F11 = 0x57;
constexpr uint8_t DIK_F12 = 0x58;
constexpr uint8_t DIK_F13 = 0x64;
constexpr uint8_t DIK_F14 = 0x65;
constexpr uint8_t DIK_F15 = 0x66;
constexpr uint8_t DIK_NUMPADEQUALS = 0x8D;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_MUTE = 0xA0;
constexpr uint8_t DIK_VOLUMEDOWN = 0xAE;
constexpr uint8_t DIK_VOLUMEUP = 0xB0;
constexpr uint8_t DIK_DIVIDE = 0xB5;
constexpr uint8_t DIK_SYSRQ = 0xB7;
constexpr uint8_t DIK_RMENU = 0xB8;
constexpr uint8_t DIK_PAUSE = 0xC5;
constexpr uint8_t DIK_HOME = 0xC7;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_PRIOR = 0xC9;
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_END = 0xCF;
constexpr uint8_t DIK_DOWN = 0xD0;
constexpr uint8_t DIK_NEXT = 0xD1;
constexpr uint8_t DIK_INSERT = 0xD2;
constexpr uint8_t DIK_DELETE = 0xD3;
constexpr uint8_t DIK_LWIN = 0xDB;
constexpr uint8_t DIK_RWIN = 0xDC;
constexpr uint8_t DIK_APPS = 0xDD;
constexpr uint8_t DIK_POWER = 0xDE;

constexpr size_t kKeyStateSize = 256;
// A key is down when bit 7 of its state byte is set.
constexpr uint8_t kKeyDownBit = 0x80;

// What a device read reports. Overflow still delivers data: events were lost before it.
enum class InputResult
{
    Ok,
    Overflow,
    NotAcquired,
};

class KeyboardInput
{
public:
    KeyboardInput();

    // Like a foreground device: acquiring fails while the application is inactive.
    bool Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_acquired; }

    // Copies the 256-byte state (0x80 = down). Not acquired: `state` is left untouched.
    InputResult GetState(uint8_t state[kKeyStateSize]) const;

    // The system's view of the keyboard, acquired or not (Shift and Ctrl tests of editing code).
    bool IsKeyDown(uint8_t key) const { return m_down[key] != 0; }
    // Generic codes (VK_SHIFT, VK_CONTROL, VK_MENU) answer for either side.
    bool IsVirtualKeyDown(uint32_t virtualKey) const;

    // Fed by the message pump. `virtualKey` is the sided code (VK_LSHIFT, not VK_SHIFT).
    void OnKey(uint8_t key, uint32_t virtualKey, bool down);
    void OnFocusChanged(bool focused);
    void ReleaseAllKeys();

private:
    uint8_t m_down[kKeyStateSize];
    uint8_t m_virtualDown[kKeyStateSize];
    bool m_focused;
    bool m_acquired;
};

// Offsets of the buffered mouse events: where each item sits in the standard mouse state
// record (three 32-bit axes, then four button bytes).
constexpr uint32_t MOUSE_OFS_X = 0;
constexpr uint32_t MOUSE_OFS_Y = 4;
constexpr uint32_t MOUSE_OFS_Z = 8;
constexpr uint32_t MOUSE_OFS_BUTTON0 = 12;
constexpr uint32_t MOUSE_OFS_BUTTON1 = 13;
constexpr uint32_t MOUSE_OFS_BUTTON2 = 14;
constexpr uint32_t MOUSE_OFS_BUTTON3 = 15;

// One buffered mouse event. Axes carry relative motion (the wheel in units of 120 per
// notch); buttons carry 0x80 when pressed, 0 when released.
struct MouseEvent
{
    uint32_t offset = 0;
    int32_t value = 0;
    uint32_t timeStamp = 0; // milliseconds
    uint32_t sequence = 0;  // X and Y of one motion share it
};

class MouseInput
{
public:
    static constexpr size_t kBufferSize = 32;

    MouseInput();

    // Exclusive like the engine's mouse: while acquired the system cursor is confined and
    // motion is unbounded (relative mode where the video driver has one).
    bool Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_acquired; }

    // Takes up to `count` events, oldest first; `count` returns how many were taken.
    InputResult Read(MouseEvent* events, size_t& count);
    // Throws every buffered event away.
    void Flush();
    size_t GetBufferedCount() const { return m_count; }

    // Buttons: 0 left, 1 right, 2 middle, 3 the first side button.
    bool IsButtonDown(int button) const;

    // Fed by the message pump; buffered only while acquired.
    void OnMotion(int dx, int dy, uint32_t timeStamp);
    void OnButton(int button, bool down, uint32_t timeStamp);
    void OnWheel(int delta, uint32_t timeStamp);
    void OnFocusChanged(bool focused);

private:
    void Append(uint32_t offset, int32_t value, uint32_t timeStamp, uint32_t sequence);
    bool MakeRoom();

    MouseEvent m_events[kBufferSize];
    size_t m_first;
    size_t m_count;
    uint32_t m_nextSequence;
    uint8_t m_buttons;
    bool m_overflowed;
    bool m_focused;
    bool m_acquired;
};

// The one keyboard and the one mouse of the process.
extern KeyboardInput gKeyboardInput;
extern MouseInput gMouseInput;

} // namespace platform
