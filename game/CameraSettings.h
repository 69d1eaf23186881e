// CCameraSettings: the player control's camera settings record, with the fields the game
// cameras read; and the player control's target and actual records.
#pragma once

#include <cstdint>

// A record made by a script starts all zero.
struct CCameraSettings
{
    // The orbit distance a new game camera starts from.
    float IsometricCameraDistance = 0.0f;
    // Field of view in degrees.
    float CurrentFOV = 0.0f;
    float NearClipPlane = 0.0f;
    bool DontUseSectorBox = false;
    // The mouse may turn the camera's yaw and pitch.
    bool AllowYRotation = false;
    bool AllowXRotation = false;
};

// The player control's settings it moves towards and those in force; both null while
// there is no player control.
extern CCameraSettings* gTargetCameraSettings;
extern CCameraSettings* gActualCameraSettings;
