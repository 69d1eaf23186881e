// CUserInterfaceFeel: the "User interface" settings group (global scope): the picture
// screens shown at start-up, their music, colours and minimum time. Members are the
// group's variables, in the order of its descriptor list.
#pragma once

#include "files/Feel.h"

class CUserInterfaceFeel : public CFeel
{
public:
    CUserInterfaceFeel();
    // Frees the texts.
    ~CUserInterfaceFeel() override;
    const char* GetClassName() const override { return "CUserInterfaceFeel"; }
    const CPropertyList* GetPropertyList() const override;

    // Heap texts owned by the group; null when absent.
    char* Commercial_screen_params = nullptr;
    char* Commercial_screen_music = nullptr;
    char* Commercial_screen_loop_music = nullptr;
    // Red, green, blue, alpha.
    float Commercial_screen_background_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Commercial_screen_fade_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Seconds.
    float Min_display_time = 0.0f;
};
