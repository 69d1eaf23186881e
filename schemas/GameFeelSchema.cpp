// Schema of the "Game" settings group (CGameFeel): screen mode, first scene, keys,
// mouse, joystick and sound options.
#include "files/GameFeel.h"
#include "schemas/SchemaBuilder.h"

namespace GameFeelSchema
{
// The key codes' names, value = position; shared by every key variable.
// clang-format off
const char* const kKeyNames[] = {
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
const char* const kAnalogJoystickNames[] = {"Not used", "Fwd/bkwd + Turns", "Fwd/bkwd + Strafe", nullptr};
} // namespace GameFeelSchema

void BuildGameFeelSchema()
{
    using GameFeelSchema::kKeyNames;
    static bool built = false;
    if (built)
        return;
    built = true;

    CSchemaBuilder builder(SchemaClass::CGameFeel);
    SCHEMA_FLAG(builder, CGameFeel, Start_game_in_fullscreen, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, ScreenWidth, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, ScreenHeight, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CGameFeel, Is16bitOr32bit, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, Gamma_correction);
    SCHEMA_FLAG(builder, CGameFeel, Show_commercial_screens);
    SCHEMA_STRING(builder, CGameFeel, First_level_scene);
    SCHEMA_FLAG(builder, CGameFeel, Zip_compatible_packfiles);
    SCHEMA_FLAG(builder, CGameFeel, JPG_screenshots);
    SCHEMA_FLAG(builder, CGameFeel, Autosave);
    SCHEMA_FLOAT(builder, CGameFeel, Font_size_dialogs);
    SCHEMA_FLOAT(builder, CGameFeel, Roll_Time);
    SCHEMA_ENUM(builder, CGameFeel, Move_forward, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Move_backward, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Step_left, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Step_right, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Turn_left, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Turn_right, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Jump, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Crouch_modifier, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Run_modifier, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Strafe_modifier, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Action, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, UseItem, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Block, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Inventory_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_1, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_2, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_3, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_4, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_5, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_6, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_7, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_8, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_9, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_10, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_up, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_down, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_left, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_right, kKeyNames);
    SCHEMA_FLOAT(builder, CGameFeel, Camera_keys_sensitivity);
    SCHEMA_ENUM(builder, CGameFeel, Quick_save, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_load, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Screenshot, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Pickup_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Reload_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Gear_down_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Gear_up_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, FirstAction_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SecondAction_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Cover_action_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SpeedUpMovement_key, kKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SlowDownMovement_key, kKeyNames);
    SCHEMA_FLAG(builder, CGameFeel, Invert_mouse);
    SCHEMA_FLAG(builder, CGameFeel, Mouse_look);
    SCHEMA_FLOAT(builder, CGameFeel, Mouse_sensitivity);
    SCHEMA_ENUM(builder, CGameFeel, Analog_joystick, GameFeelSchema::kAnalogJoystickNames);
    SCHEMA_FLOAT(builder, CGameFeel, Analog_run_threshold);
    SCHEMA_FLOAT(builder, CGameFeel, Analog_sneak_threshold);
    SCHEMA_FLOAT(builder, CGameFeel, Dead_zone);
    SCHEMA_FLOAT(builder, CGameFeel, Saturation);
    SCHEMA_FLAG(builder, CGameFeel, Enable_sound_engine);
    SCHEMA_FLAG(builder, CGameFeel, Sound_engine_on_high_priority);
    SCHEMA_FLOAT(builder, CGameFeel, Music_volume);
    SCHEMA_FLOAT(builder, CGameFeel, Sounds_volume);
    SCHEMA_FLOAT(builder, CGameFeel, Speech_volume);
}
