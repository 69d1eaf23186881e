// CFrameClock: the times of the frame the world is in (gFrameClock). The game's frame loop
// advances it; animations, effects, lights and savegames read it. It lives with the world
// model because everything in the world runs on it, per object and per frame.
#pragma once

#include "core/GameTime.h"

#include <cstdint>

struct CFrameClock
{
    // Game time (stands still while paused) and the universal time of this frame.
    CGameTime CurrentFrameTime;
    CGameTime CurrentSystemTime;
    CGameTime PreviousFrameTime;
    // The universal time the frame loop last measured the frame rate from.
    CGameTime FrameStartSystemTime;
    // Seconds of game time since the previous frame.
    float CurrentFrameElapsedTime = 0.0f;
    int32_t CurrentFrame = 0;
};

extern CFrameClock gFrameClock;
