// Glue-only pieces of the user-interface package (ui/bindings/ui.pkg): the
// package's constants with the values scripts see, and its opening step. Included by
// the generated glue only.
#pragma once

#include "sound/EAXMaterial.h"

#include <cstdint>

struct lua_State;

// Opens the binding layer and makes the package's user types in the package's order
// (their type tags follow it), before the glue declares them again in an order of its
// own. Types other packages made already keep their tags.
void OpenUiPackage(lua_State* L);

inline namespace uibindings
{
// Key codes. Codes 106 to 136 are joypad buttons 1 to 31 (105 + n) and have no name;
// STDKEY_MAX is one past the last code.
enum EUiStdKey : int32_t
{
    STDKEY_NONE = 0,
    STDKEY_A = 1,
    STDKEY_B = 2,
    STDKEY_C = 3,
    STDKEY_D = 4,
    STDKEY_E = 5,
    STDKEY_F = 6,
    STDKEY_G = 7,
    STDKEY_H = 8,
    STDKEY_I = 9,
    STDKEY_J = 10,
    STDKEY_K = 11,
    STDKEY_L = 12,
    STDKEY_M = 13,
    STDKEY_N = 14,
    STDKEY_O = 15,
    STDKEY_P = 16,
    STDKEY_Q = 17,
    STDKEY_R = 18,
    STDKEY_S = 19,
    STDKEY_T = 20,
    STDKEY_U = 21,
    STDKEY_V = 22,
    STDKEY_W = 23,
    STDKEY_X = 24,
    STDKEY_Y = 25,
    STDKEY_Z = 26,
    STDKEY_0 = 27,
    STDKEY_1 = 28,
    STDKEY_2 = 29,
    STDKEY_3 = 30,
    STDKEY_4 = 31,
    STDKEY_5 = 32,
    STDKEY_6 = 33,
    STDKEY_7 = 34,
    STDKEY_8 = 35,
    STDKEY_9 = 36,
    STDKEY_ARROW_LEFT = 37,
    STDKEY_ARROW_RIGHT = 38,
    STDKEY_ARROW_UP = 39,
    STDKEY_ARROW_DOWN = 40,
    STDKEY_SPACE = 41,
    STDKEY_NUMPAD0 = 42,
    STDKEY_NUMPAD1 = 43,
    STDKEY_NUMPAD2 = 44,
    STDKEY_NUMPAD3 = 45,
    STDKEY_NUMPAD4 = 46,
    STDKEY_NUMPAD5 = 47,
    STDKEY_NUMPAD6 = 48,
    STDKEY_NUMPAD7 = 49,
    STDKEY_NUMPAD8 = 50,
    STDKEY_NUMPAD9 = 51,
    STDKEY_NUMPAD_DEL = 52,
    STDKEY_SHIFT = 53,
    STDKEY_COMMA = 54,
    STDKEY_PERIOD = 55,
    STDKEY_SLASH = 56,
    STDKEY_RSHIFT = 57,
    STDKEY_BACKSLASH = 58,
    STDKEY_CTRL = 59,
    STDKEY_LWIN = 60,
    STDKEY_ALT = 61,
    STDKEY_RALT = 62,
    STDKEY_RWIN = 63,
    STDKEY_APPS = 64,
    STDKEY_RCTRL = 65,
    STDKEY_TAB = 66,
    STDKEY_LBRACKET = 67,
    STDKEY_RBRACKET = 68,
    STDKEY_ENTER = 69,
    STDKEY_CAPSLOCK = 70,
    STDKEY_SEMICOLON = 71,
    STDKEY_APOSTROPHE = 72,
    STDKEY_TILDE = 73,
    STDKEY_MINUS = 74,
    STDKEY_EQUALS = 75,
    STDKEY_BACKSPACE = 76,
    STDKEY_F1 = 77,
    STDKEY_F2 = 78,
    STDKEY_F3 = 79,
    STDKEY_F4 = 80,
    STDKEY_F5 = 81,
    STDKEY_F6 = 82,
    STDKEY_F7 = 83,
    STDKEY_F8 = 84,
    STDKEY_F9 = 85,
    STDKEY_F10 = 86,
    STDKEY_F11 = 87,
    STDKEY_F12 = 88,
    STDKEY_NUMPAD_MINUS = 89,
    STDKEY_NUMPAD_PLUS = 90,
    STDKEY_NUMPAD_ENTER = 91,
    STDKEY_ESCAPE = 92,
    STDKEY_SYSRQ = 93,
    STDKEY_SCROLL = 94,
    STDKEY_PAUSE = 95,
    STDKEY_INSERT = 96,
    STDKEY_HOME = 97,
    STDKEY_PGUP = 98,
    STDKEY_DELETE = 99,
    STDKEY_END = 100,
    STDKEY_PGDN = 101,
    STDKEY_NUMLOCK = 102,
    STDKEY_NUMPAD_DIVIDE = 103,
    STDKEY_NUMPAD_MULTIPLY = 104,
    STDKEY_JOYPAD_0 = 105,
    STDKEY_JOYPAD_UP = 137,
    STDKEY_JOYPAD_DOWN = 138,
    STDKEY_JOYPAD_LEFT = 139,
    STDKEY_JOYPAD_RIGHT = 140,
    STDKEY_MOUSE_0 = 141,
    STDKEY_MOUSE_1 = 142,
    STDKEY_MOUSE_2 = 143,
    STDKEY_XPAD_A = 144,
    STDKEY_XPAD_B = 145,
    STDKEY_XPAD_X = 146,
    STDKEY_XPAD_Y = 147,
    STDKEY_XPAD_WHITE = 148,
    STDKEY_XPAD_BLACK = 149,
    STDKEY_XPAD_LTRIGGER = 150,
    STDKEY_XPAD_RTRIGGER = 151,
    STDKEY_XPAD_LSTICK = 152,
    STDKEY_XPAD_RSTICK = 153,
    STDKEY_XPAD_UP = 154,
    STDKEY_XPAD_DOWN = 155,
    STDKEY_XPAD_LEFT = 156,
    STDKEY_XPAD_RIGHT = 157,
    STDKEY_XPAD_BACK = 158,
    STDKEY_XPAD_START = 159,
    STDKEY_MAX = 160,
};

// Blend modes.
enum EUiBlendMode : int32_t
{
    R_NONE = 0,
    R_ADD = 1,
    R_ADD_WITH_ALPHA = 2,
    R_MODULATE = 3,
    R_ALPHA = 4,
    R_INV_ALPHA = 5,
    R_SRC_ALPHA_ZERO = 6,
    R_MODULATE2 = 7,
    R_MODULATE_ADD_SRC = 8,
    R_ONE_SRC_ALPHA = 9,
};

// Texture kinds; the MARK_ values separate the ranges of kinds.
enum EUiTextureKind : int32_t
{
    TEXTURE_OBJECT = 0,
    TEXTURE_CHARACTER = 1,
    TEXTURE_SFX = 2,
    TEXTURE_ABS_PATH = 3,
    TEXTURE_LOCAL_FILE = 4,
    MARK_UI = 5,
    TEXTURE_SYSTEM = 6,
    TEXTURE_UI = 7,
    TEXTURE_UI_LARGE = 8,
    TEXTURE_UI_CLAMPED = 9,
    MARK_NON_SCALABLE = 10,
    TEXTURE_UI_NON_SCALABLE = 11,
    LIGHTMAP = 12,
};

// Texture environments.
enum EUiTextureEnvironment : int32_t
{
    R_TEXENV_DEFAULT = 0,
    R_TEXENV_ADD = 1,
    R_TEXENV_MODULATE = 2,
    R_TEXENV_ALPHA = 3,
    R_TEXENV_REPLACE = 4,
    R_TEXENV_INV_MODULATE = 5,
    R_TEXENV_MODULATE_PRIMARY_ADD_PREVIOUS = 6,
    R_TEXENV_PREVIOUS = 7,
    R_TEXENV_MODULATE_WITH_TEXTURE_ALPHA = 8,
};

// Clip flags, bits; UICLIP_ALL is the four together.
enum EUiClipFlag : int32_t
{
    UICLIP_LEFT = 1,
    UICLIP_RIGHT = 2,
    UICLIP_TOP = 4,
    UICLIP_BOTTOM = 8,
    UICLIP_ALL = 15,
};

// Texture-coordinate modes.
enum EUiTexCoordMode : int32_t
{
    UITEXCOORD_STANDARD = 0,
    UITEXCOORD_SCREENMASK = 1,
};

// Data-source modes.
enum EUiDataMode : int32_t
{
    UIDATA_NONE = 0,
    UIDATA_COPYCOLOR = 1,
    UIDATA_COPYALPHA = 2,
    UIDATA_MULTIPLYCOLOR = 3,
    UIDATA_MULTIPLYALPHA = 4,
};

// Text alignment.
enum EUiTextAlign : int32_t
{
    UITEXTALIGN_LEFT = 0,
    UITEXTALIGN_CENTER = 1,
    UITEXTALIGN_RIGHT = 2,
};

// Action curves.
enum EUiActionCurve : int32_t
{
    UIACTION_LINEAR = 0,
    UIACTION_HALFSINE = 1,
    UIACTION_INVHALFSINE = 2,
    UIACTION_SINE = 3,
};

// Environmental sound material kinds: eEAXMaterialType of sound/EAXMaterial.h.
} // namespace uibindings
