// CameraFrame: one view of a cutscene camera, what the cutscene's camera keys hold and the
// game's cutscene camera shows: eye, target, field of view, roll, near and far planes.
#pragma once

#include "core/Vector.h"

// One view of a cutscene camera. Near and far of 0 (or any pair that is no valid range)
// mean the default planes.
struct CameraFrame
{
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    // Radians.
    float fieldOfView = 0.0f;
    // Degrees.
    float roll = 0.0f;
    CVector3 eye;
    CVector3 target;
};
