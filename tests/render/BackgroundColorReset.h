// The renderer core's clear colour is one engine-wide value that outlives every core start
// and close, and the game, the cameras and tests all set it. A test holding this starts
// with the colour the program starts with (transparent black) and leaves that colour
// behind, so no test clears with a colour an earlier one chose.
#pragma once

#include "render/EngineCore.h"

class BackgroundColorReset
{
public:
    BackgroundColorReset() { Reset(); }
    ~BackgroundColorReset() { Reset(); }
    BackgroundColorReset(const BackgroundColorReset&) = delete;
    BackgroundColorReset& operator=(const BackgroundColorReset&) = delete;

private:
    static void Reset() { SetBackgroundColor(0.0f, 0.0f, 0.0f, 0.0f); }
};
