// Window message codes, system commands, mouse-key flags and virtual-key codes.
// The numbers are the ones the engine was written against: key codes reach scripts
// and settings, and message codes travel through the window procedure unchanged.
#pragma once

#include <cstdint>

namespace platform
{

// Window messages.
constexpr uint32_t MSG_NULL = 0x0000;
constexpr uint32_t MSG_CREATE = 0x0001;
constexpr uint32_t MSG_DESTROY = 0x0002;
constexpr uint32_t MSG_MOVE = 0x0003;
constexpr uint32_t MSG_SIZE = 0x0005;
constexpr uint32_t MSG_ACTIVATE = 0x0006;
constexpr uint32_t MSG_SETFOCUS = 0x0007;
constexpr uint32_t MSG_KILLFOCUS = 0x0008;
constexpr uint32_t MSG_PAINT = 0x000F;
constexpr uint32_t MSG_CLOSE = 0x0010;
constexpr uint32_t MSG_QUIT = 0x0012;
constexpr uint32_t MSG_ERASEBKGND = 0x0014;
constexpr uint32_t MSG_SHOWWINDOW = 0x0018;
constexpr uint32_t MSG_ACTIVATEAPP = 0x001C;
constexpr uint32_t MSG_SETCURSOR = 0x0020;
constexpr uint32_t MSG_KEYDOWN = 0x0100;
constexpr uint32_t MSG_KEYUP = 0x0101;
constexpr uint32_t MSG_CHAR = 0x0102;
constexpr uint32_t MSG_SYSKEYDOWN = 0x0104;
constexpr uint32_t MSG_SYSKEYUP = 0x0105;
constexpr uint32_t MSG_SYSCOMMAND = 0x0112;
constexpr uint32_t MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t MSG_LBUTTONUP = 0x0202;
constexpr uint32_t MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t MSG_RBUTTONUP = 0x0205;
constexpr uint32_t MSG_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t MSG_MBUTTONDOWN = 0x0207;
constexpr uint32_t MSG_MBUTTONUP = 0x0208;
constexpr uint32_t MSG_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t MSG_MOUSEWHEEL = 0x020A;
// First private message of a window class, and first application-wide one.
constexpr uint32_t MSG_USER = 0x0400;
constexpr uint32_t MSG_APP = 0x8000;
// Registered messages (RegisterWindowMessage) take ids from this range.
constexpr uint32_t MSG_REGISTERED_FIRST = 0xC000;
constexpr uint32_t MSG_REGISTERED_LAST = 0xFFFF;

// System commands (wParam of MSG_SYSCOMMAND; the low four bits are the system's own).
constexpr uintptr_t SYSCMD_MASK = 0xFFF0;
constexpr uintptr_t SYSCMD_MINIMIZE = 0xF020;
constexpr uintptr_t SYSCMD_MAXIMIZE = 0xF030;
constexpr uintptr_t SYSCMD_CLOSE = 0xF060;
constexpr uintptr_t SYSCMD_KEYMENU = 0xF100;
constexpr uintptr_t SYSCMD_RESTORE = 0xF120;
constexpr uintptr_t SYSCMD_SCREENSAVE = 0xF140;
constexpr uintptr_t SYSCMD_MONITORPOWER = 0xF170;

// wParam of MSG_SIZE.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;

// wParam of the mouse messages: buttons and modifier keys held.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;

// One notch of the mouse wheel.
constexpr int WHEEL_DELTA = 120;

// lParam of the key messages: repeat count in bits 0-15, scan code in 16-23,
// extended key in 24, Alt held in 29, previous state (held) in 30, transition
// (released) in 31.
constexpr intptr_t KEYDATA_EXTENDED = intptr_t(1) << 24;
constexpr intptr_t KEYDATA_ALT_DOWN = intptr_t(1) << 29;
constexpr intptr_t KEYDATA_PREVIOUS_DOWN = intptr_t(1) << 30;
constexpr intptr_t KEYDATA_RELEASED = intptr_t(1) << 31;

// lParam of MSG_SETCURSOR: the cursor is over the client area (low word).
constexpr intptr_t HIT_CLIENT = 1;

// Packs two signed 16-bit coordinates the way mouse messages carry them.
constexpr intptr_t MakePointParam(int x, int y)
{
    return intptr_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}
constexpr int PointParamX(intptr_t lParam)
{
    return int16_t(uint16_t(uint32_t(lParam) & 0xFFFF));
}
constexpr int PointParamY(intptr_t lParam)
{
    return int16_t(uint16_t((uint32_t(lParam) >> 16) & 0xFFFF));
}

// Virtual-key codes.
constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_CANCEL = 0x03;
constexpr uint32_t VK_MBUTTON = 0x04;
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_CLEAR = 0x0C;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_CAPITAL = 0x14;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_SELECT = 0x29;
constexpr uint32_t VK_EXECUTE = 0x2B;
constexpr uint32_t VK_SNAPSHOT = 0x2C;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_HELP = 0x2F;
// '0'..'9' and 'A'..'Z' are their own ASCII codes.
constexpr uint32_t VK_0 = 0x30;
constexpr uint32_t VK_9 = 0x39;
constexpr uint32_t VK_A = 0x41;
constexpr uint32_t VK_Z = 0x5A;
constexpr uint32_t VK_LWIN = 0x5B;
constexpr uint32_t VK_RWIN = 0x5C;
constexpr uint32_t VK_APPS = 0x5D;
constexpr uint32_t VK_SLEEP = 0x5F;
constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_NUMPAD1 = 0x61;
constexpr uint32_t VK_NUMPAD2 = 0x62;
constexpr uint32_t VK_NUMPAD3 = 0x63;
constexpr uint32_t VK_NUMPAD4 = 0x64;
constexpr uint32_t VK_NUMPAD5 = 0x65;
constexpr uint32_t VK_NUMPAD6 = 0x66;
constexpr uint32_t VK_NUMPAD7 = 0x67;
constexpr uint32_t VK_NUMPAD8 = 0x68;
constexpr uint32_t VK_NUMPAD9 = 0x69;
constexpr uint32_t VK_MULTIPLY = 0x6A;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SEPARATOR = 0x6C;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F2 = 0x71;
constexpr uint32_t VK_F3 = 0x72;
constexpr uint32_t VK_F4 = 0x73;
constexpr uint32_t VK_F5 = 0x74;
constexpr uint32_t VK_F6 = 0x75;
constexpr uint32_t VK_F7 = 0x76;
constexpr uint32_t VK_F8 = 0x77;
constexpr uint32_t VK_F9 = 0x78;
constexpr uint32_t VK_F10 = 0x79;
constexpr uint32_t VK_F11 = 0x7A;
constexpr uint32_t VK_F12 = 0x7B;
constexpr uint32_t VK_F13 = 0x7C;
constexpr uint32_t VK_F24 = 0x87;
constexpr uint32_t VK_NUMLOCK = 0x90;
constexpr uint32_t VK_SCROLL = 0x91;
constexpr uint32_t VK_LSHIFT = 0xA0;
constexpr uint32_t VK_RSHIFT = 0xA1;
constexpr uint32_t VK_LCONTROL = 0xA2;
constexpr uint32_t VK_RCONTROL = 0xA3;
constexpr uint32_t VK_LMENU = 0xA4;
constexpr uint32_t VK_RMENU = 0xA5;
constexpr uint32_t VK_VOLUME_MUTE = 0xAD;
constexpr uint32_t VK_VOLUME_DOWN = 0xAE;
constexpr uint32_t VK_VOLUME_UP = 0xAF;
constexpr uint32_t VK_OEM_1 = 0xBA;      // ;:
constexpr uint32_t VK_OEM_PLUS = 0xBB;   // =+
constexpr uint32_t VK_OEM_COMMA = 0xBC;  // ,<
constexpr uint32_t VK_OEM_MINUS = 0xBD;  // -_
constexpr uint32_t VK_OEM_PERIOD = 0xBE; // .>
constexpr uint32_t VK_OEM_2 = 0xBF;      // /?
constexpr uint32_t VK_OEM_3 = 0xC0;      // `~
constexpr uint32_t VK_OEM_4 = 0xDB;      // [{
constexpr uint32_t VK_OEM_5 = 0xDC;      // \|
constexpr uint32_t VK_OEM_6 = 0xDD;      // ]}
constexpr uint32_t VK_OEM_7 = 0xDE;      // '"
constexpr uint32_t VK_OEM_102 = 0xE2;    // the extra key beside left shift

} // namespace platform
