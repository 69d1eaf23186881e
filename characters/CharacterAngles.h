// Angle helpers the character's senses and steering share: yaw differences in degrees.
#pragma once

#include <cmath>

// An angle in degrees brought into -180..180.
inline float WrapToHalfTurn(float degrees)
{
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < -180.0f)
        degrees += 360.0f;
    else if (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}
