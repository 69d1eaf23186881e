// CBillboardAnimation: the colours and the colour animation a billboard or a billboard
// system carries: base and secondary colour, the animation mode and when it started.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"

#include <cstdint>

struct CBillboardAnimation
{
    // Stores the mode and restarts the animation at `now`; false (nothing changed) when
    // the mode is already the stored one.
    bool SetMode(int32_t newMode, const CGameTime& now)
    {
        if (newMode == mode)
            return false;
        mode = newMode;
        start = now;
        return true;
    }

    Vector baseColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector secondaryColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t mode = 0;
    CGameTime start;
};
