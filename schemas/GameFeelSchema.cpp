// Schema of the "Game" settings group (CGameFeel): screen mode, first scene, keys,
// mouse, joystick and sound options.
#include "files/GameFeel.h"
#include "schemas/SchemaBuilder.h"

namespace GameFeelSchema
{
const char* const kAnalogJoystickNames[] = {"Not used", "Fwd/bkwd + Turns", "Fwd/bkwd + Strafe", nullptr};
} // namespace GameFeelSchema

void BuildGameFeelSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CGameFeel);
    SCHEMA_FLAG(builder, CGameFeel, Start_game_in_fullscreen, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, ScreenWidth, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, ScreenHeight, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CGameFeel, Is16bitOr32bit, PROPERTY_FLAGS_TOOLS);
    SCHEMA_TEXT(builder, CGameFeel, Game_options, false, PROPERTY_FLAGS_TOOLS);
    SCHEMA_TEXT(builder, CGameFeel, Game_global_graphics, false, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CGameFeel, Gamma_correction);
    builder.Group("Misc");
    SCHEMA_FLAG(builder, CGameFeel, Show_commercial_screens);
    SCHEMA_FLAG(builder, CGameFeel, Place_game_window_in_top_left_corner, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CGameFeel, First_level_scene);
    SCHEMA_TEXT(builder, CGameFeel, Initial_script_command);
    SCHEMA_INT(builder, CGameFeel, Initial_marker, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CGameFeel, Zip_compatible_packfiles);
    SCHEMA_FLAG(builder, CGameFeel, JPG_screenshots);
    SCHEMA_FLAG(builder, CGameFeel, Autosave);
    builder.Group("Fonts");
    SCHEMA_FLOAT(builder, CGameFeel, Font_size_dialogs);
    builder.Group("Keyboard");
    SCHEMA_FLOAT(builder, CGameFeel, Roll_Time);
    SCHEMA_TEXT(builder, CGameFeel, Keyboard_configuration, false, PROPERTY_FLAGS_TOOLS);
    SCHEMA_ENUM(builder, CGameFeel, Move_forward, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Move_backward, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Step_left, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Step_right, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Turn_left, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Turn_right, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Jump, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Crouch_modifier, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Run_modifier, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Strafe_modifier, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Action, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, UseItem, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Block, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Inventory_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_1, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_2, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_3, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_4, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_5, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_6, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_7, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_8, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_9, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_10, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_up, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_down, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_left, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Camera_right, kGameKeyNames);
    SCHEMA_FLOAT(builder, CGameFeel, Camera_keys_sensitivity);
    SCHEMA_ENUM(builder, CGameFeel, Quick_save, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_load, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Screenshot, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Quick_slot_use_modifier, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Pickup_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Reload_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Gear_down_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Gear_up_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Hand_brake_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, FirstAction_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SecondAction_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, Cover_action_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SpeedUpMovement_key, kGameKeyNames);
    SCHEMA_ENUM(builder, CGameFeel, SlowDownMovement_key, kGameKeyNames);
    builder.Group("Mouse");
    SCHEMA_FLAG(builder, CGameFeel, Invert_mouse);
    SCHEMA_FLAG(builder, CGameFeel, Mouse_look);
    SCHEMA_FLOAT(builder, CGameFeel, Mouse_sensitivity);
    builder.Group("Joystick");
    SCHEMA_ENUM(builder, CGameFeel, Analog_joystick, GameFeelSchema::kAnalogJoystickNames);
    SCHEMA_FLOAT(builder, CGameFeel, Analog_run_threshold);
    SCHEMA_FLOAT(builder, CGameFeel, Analog_sneak_threshold);
    SCHEMA_FLOAT(builder, CGameFeel, Analog_turn_threshold);
    SCHEMA_FLOAT(builder, CGameFeel, Dead_zone);
    SCHEMA_FLOAT(builder, CGameFeel, Saturation);
    builder.Group("Sound");
    SCHEMA_FLAG(builder, CGameFeel, Enable_sound_engine);
    SCHEMA_FLAG(builder, CGameFeel, Sound_engine_on_high_priority);
    SCHEMA_FLOAT(builder, CGameFeel, Music_volume);
    SCHEMA_FLOAT(builder, CGameFeel, Sounds_volume);
    SCHEMA_FLOAT(builder, CGameFeel, Speech_volume);
    SCHEMA_FLAG(builder, CGameFeel, Enabled_3D_sound);
    SCHEMA_FLAG(builder, CGameFeel, Enabled_EAX);
    SCHEMA_FLAG(builder, CGameFeel, EAX_WallOcclusion);
    SCHEMA_FLAG(builder, CGameFeel, Subtitle);
}
