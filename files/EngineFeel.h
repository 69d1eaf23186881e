// CEngineFeel: the "Engine" settings group (user scope): processor extensions, script
// garbage collection, console behaviour and placement, texture memory. Members are the
// group's variables, in the order of its descriptor list.
#pragma once

#include "files/Feel.h"

class CEngineFeel : public CFeel
{
public:
    CEngineFeel();
    const char* GetClassName() const override { return "CEngineFeel"; }
    const CPropertyList* GetPropertyList() const override;

    int32_t Use_SSE_extension = 1;
    int32_t Skeletal_normals_animation = 1;
    int32_t Save_bin_animations = 1;
    int32_t Enable_AGP_buffer_mapping = 0;
    // Frames between forced script garbage collections; 0 never.
    int32_t LUA_gc_call_interval = 0;
    int32_t Break_on_assert = 0;
    int32_t Show_console_automatically = 1;
    int32_t Save_console_to_file = 1;
    int32_t Unsafe_but_fast_console_saving = 0;
    int32_t Save_each_console_in_a_separate_file = 0;
    int32_t Disable_textures = 0;
    int32_t Textures_memory_buffer_in_MB = 128;
    // Place of the console window as fractions of the screen; -1 (or 0 and below for
    // the size) means "not placed yet".
    float Console_X_coordinate = -1.0f;
    float Console_Y_coordinate = -1.0f;
    float Console_width = -1.0f;
    float Console_height = -1.0f;
    int32_t Optimize_FSM = 1;
    int32_t AI_Map_Generation = 1;
};
