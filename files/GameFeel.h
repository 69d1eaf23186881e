// CGameFeel: the "Game" settings group (user scope): screen mode, first scene, start-up
// screens, archives, keys, mouse, joystick and sound. Members are the group's variables,
// in the order of its descriptor list; the key settings hold positions in kGameKeyNames
// (letters 1 to 26, digits 27 to 36, mouse buttons from 141).
#pragma once

#include "files/Feel.h"

class CGameFeel : public CFeel
{
public:
    // Room of the first scene's name: 259 characters and the terminator.
    static constexpr size_t kSceneNameSize = 260;

    CGameFeel();
    // Frees the heap texts.
    ~CGameFeel() override;
    CGameFeel(const CGameFeel&) = delete;
    CGameFeel& operator=(const CGameFeel&) = delete;
    const char* GetClassName() const override { return "CGameFeel"; }
    const CPropertyList* GetPropertyList() const override;

    int32_t Start_game_in_fullscreen = 0;
    // Pixels; truncated to whole pixels where a size is needed.
    float ScreenWidth = 640.0f;
    float ScreenHeight = 480.0f;
    // Non-zero: 32 bits per pixel; zero: 16.
    int32_t Is16bitOr32bit = 0;
    // Heap texts owned by the group; null is the empty text.
    char* Game_options = nullptr;
    char* Game_global_graphics = nullptr;
    float Gamma_correction = 1.0f;
    int32_t Show_commercial_screens = 1;
    int32_t Place_game_window_in_top_left_corner = 0;
    char First_level_scene[kSceneNameSize] = {};
    // Script text run when the first scene starts (through the script host only).
    char* Initial_script_command = nullptr;
    int32_t Initial_marker = 0;
    int32_t Zip_compatible_packfiles = 1;
    int32_t JPG_screenshots = 1;
    int32_t Autosave = 1;
    float Font_size_dialogs = 13.0f;
    float Roll_Time = 0.33f;
    char* Keyboard_configuration = nullptr;
    int32_t Move_forward = 23;
    int32_t Move_backward = 19;
    int32_t Step_left = 1;
    int32_t Step_right = 4;
    int32_t Turn_left = 37;
    int32_t Turn_right = 38;
    int32_t Jump = 41;
    int32_t Crouch_modifier = 52;
    int32_t Run_modifier = 53;
    int32_t Strafe_modifier = 42;
    int32_t Action = 141;
    int32_t UseItem = 41;
    int32_t Block = 142;
    int32_t Camera_key = 66;
    int32_t Inventory_key = 69;
    int32_t Quick_slot_1 = 28;
    int32_t Quick_slot_2 = 29;
    int32_t Quick_slot_3 = 30;
    int32_t Quick_slot_4 = 31;
    int32_t Quick_slot_5 = 32;
    int32_t Quick_slot_6 = 33;
    int32_t Quick_slot_7 = 34;
    int32_t Quick_slot_8 = 35;
    int32_t Quick_slot_9 = 36;
    int32_t Quick_slot_10 = 27;
    int32_t Camera_up = 39;
    int32_t Camera_down = 40;
    int32_t Camera_left = 37;
    int32_t Camera_right = 38;
    float Camera_keys_sensitivity = 180.0f;
    int32_t Quick_save = 81;
    int32_t Quick_load = 84;
    int32_t Screenshot = 80;
    int32_t Quick_slot_use_modifier = 0;
    int32_t Pickup_key = 5;
    int32_t Reload_key = 18;
    int32_t Gear_down_key = 8;
    int32_t Gear_up_key = 25;
    int32_t Hand_brake_key = 0;
    int32_t FirstAction_key = 17;
    int32_t SecondAction_key = 5;
    int32_t Cover_action_key = 70;
    int32_t SpeedUpMovement_key = 6;
    int32_t SlowDownMovement_key = 3;
    int32_t Invert_mouse = 1;
    int32_t Mouse_look = 1;
    float Mouse_sensitivity = 100.0f;
    // 0 "Not used", 1 "Fwd/bkwd + Turns", 2 "Fwd/bkwd + Strafe".
    int32_t Analog_joystick = 0;
    float Analog_run_threshold = 1.0f;
    float Analog_sneak_threshold = 0.25f;
    float Analog_turn_threshold = 0.0f;
    float Dead_zone = 0.1f;
    float Saturation = 0.9f;
    int32_t Enable_sound_engine = 1;
    int32_t Sound_engine_on_high_priority = 1;
    float Music_volume = 63.0f;
    float Sounds_volume = 63.0f;
    float Speech_volume = 63.0f;
    // The sound engine clears it when the device offers no 3D sound.
    int32_t Enabled_3D_sound = 0;
    int32_t Enabled_EAX = 0;
    int32_t EAX_WallOcclusion = 0;
    int32_t Subtitle = 0;
};

// The names of the key codes the key settings hold, value = position: "(none)", the
// letters from 1, the digits from 27, ... "F1" at 77, "JOYPAD KEY 0" at 105, "MOUSE KEY 0"
// at 141. kGameKeyNameCount names and a closing null entry. The input code maps the same
// numbers to keyboard, joystick and mouse keys.
constexpr int32_t kGameKeyNameCount = 144;
extern const char* const kGameKeyNames[kGameKeyNameCount + 1];

// Largest width or height in pixels a size setting may give.
constexpr int32_t kMaxScreenPixels = 16384;
// A size setting truncated toward zero to whole pixels; 0 for a value that is no usable
// size (not a number, below 1 or above kMaxScreenPixels).
int32_t ScreenSettingToPixels(float value);
