// CGameFeel: the "Game" group with its defaults.
#include "files/GameFeel.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

#include <cmath>
#include <cstdio>

// clang-format off
const char* const kGameKeyNames[kGameKeyNameCount + 1] = {
    "(none)", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q",
    "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "ARROW LEFT", "ARROW RIGHT", "ARROW UP", "ARROW DOWN", "SPACE", "NUMPAD 0", "NUMPAD 1",
    "NUMPAD 2", "NUMPAD 3", "NUMPAD 4", "NUMPAD 5", "NUMPAD 6", "NUMPAD 7", "NUMPAD 8", "NUMPAD 9",
    "NUMPAD DEL", "LEFT SHIFT", "COMMA", "PERIOD", "SLASH", "RIGHT SHIFT", "BACKSLASH",
    "LEFT CTRL", "LEFT WINDOWS", "LEFT ALT", "RIGHT ALT", "RIGHT WINDOWS", "APPS", "RIGHT CONTROL",
    "TAB", "LEFT BRACKET", "RIGHT BRACKET", "ENTER", "CAPSLOCK", "SEMICOLON", "APOSTROPHE",
    "TILDE", "MINUS", "EQUALS", "BACKSPACE", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
    "F10", "F11", "F12", "NUMPAD MINUS", "NUMPAD PLUS", "NUMPAD ENTER", "ESCAPE", "PRINT SCREEN",
    "SCROLL LOCK", "PAUSE", "INSERT", "HOME", "PAGE UP", "DELETE", "END", "PAGE DOWN",
    "NUMPAD NUMLOCK", "NUMPAD DIVIDE", "NUMPAD MULTIPLY", "JOYPAD KEY 0", "JOYPAD KEY 1",
    "JOYPAD KEY 2", "JOYPAD KEY 3", "JOYPAD KEY 4", "JOYPAD KEY 5", "JOYPAD KEY 6", "JOYPAD KEY 7",
    "JOYPAD KEY 8", "JOYPAD KEY 9", "JOYPAD KEY 10", "JOYPAD KEY 11", "JOYPAD KEY 12",
    "JOYPAD KEY 13", "JOYPAD KEY 14", "JOYPAD KEY 15", "JOYPAD KEY 16", "JOYPAD KEY 17",
    "JOYPAD KEY 18", "JOYPAD KEY 19", "JOYPAD KEY 20", "JOYPAD KEY 21", "JOYPAD KEY 22",
    "JOYPAD KEY 23", "JOYPAD KEY 24", "JOYPAD KEY 25", "JOYPAD KEY 26", "JOYPAD KEY 27",
    "JOYPAD KEY 28", "JOYPAD KEY 29", "JOYPAD KEY 30", "JOYPAD KEY 31", "JOYPAD UP", "JOYPAD DOWN",
    "JOYPAD LEFT", "JOYPAD RIGHT", "MOUSE KEY 0", "MOUSE KEY 1", "MOUSE KEY 2", nullptr};
// clang-format on

CGameFeel::CGameFeel() : CFeel(FEEL_SCOPE_USER, "Game")
{
    // The name lives in an array inside the object, so the default is copied in; snprintf keeps it
    // within the field and terminated.
    std::snprintf(First_level_scene, sizeof(First_level_scene), "%s", "[First level scene]");
}

// Only the four pointer texts are released; First_level_scene is part of the object. Copying is
// deleted because two groups would otherwise free the same texts. A new heap text member needs its
// own line here.
CGameFeel::~CGameFeel()
{
    CTextProperty::FreeText(Game_options);
    CTextProperty::FreeText(Game_global_graphics);
    CTextProperty::FreeText(Initial_script_command);
    CTextProperty::FreeText(Keyboard_configuration);
}

// The list is looked up by class, so this object's values play no part in it.
const CPropertyList* CGameFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGameFeel);
}

// Checks the range before converting, because casting a float that does not fit the integer is
// undefined. Callers must treat 0 as no size: 1023.9 gives 1023, 0.99 gives 0.
int32_t ScreenSettingToPixels(float value)
{
    // NaN would pass both comparisons, so isfinite has to reject it. The upper bound is exclusive
    // and one above the limit, so a fraction over it still counts: 16384.5 becomes 16384, while
    // 16385 gives 0.
    if (!std::isfinite(value) || value < 1.0f || value >= float(kMaxScreenPixels + 1))
    {
        return 0;
    }
    return int32_t(value);
}
