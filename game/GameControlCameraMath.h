// Small helpers the player control's camera code shares: angle wrapping and easing, the
// camera orientation matrices, the current game camera, the player character and the
// frame's clock.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

class CBaseCharacterObject;
class GameCamera;

namespace gamecamera
{

// Into [0, 360) by adding or subtracting 360.
float Wrap360(float degrees);
// Above 180: minus 360.
float Wrap180(float degrees);
// When floor(z + 0.5) is 180 the triple becomes (x + 180, 180 - y, z + 180); then each
// component is wrapped into [0, 360).
CVector3 NormalizeAngles(const CVector3& angles);
// (sin((t - 0.5) pi) + 1) / 2.
float SineEase(float t);

// Rx(pitch) x Ry(yaw), degrees, row vectors; rows: right, up, back.
Matrix PitchYawMatrix(float pitchDegrees, float yawDegrees);
CVector3 BackAxis(float pitchDegrees, float yawDegrees);
CVector3 RightAxis(float yawDegrees);
CVector3 UpAxis(float pitchDegrees, float yawDegrees);
// qz x qy x qx of Euler angles in degrees (scalar first).
Quaternion EulerQuaternion(float x, float y, float z);
// The quaternion of the rotation part of Rx(pitch) x Ry(yaw).
Quaternion PitchYawQuaternion(float pitchDegrees, float yawDegrees);

// The current camera when it is a game camera; otherwise null.
GameCamera* CurrentGameCamera();
// The first object of the object manager's PlayerCharacters list; null without one.
CBaseCharacterObject* PlayerCharacter();
// The frame's game time and its length in seconds.
const CGameTime& Now();
float FrameSeconds();
// (later - earlier) in seconds.
float SecondsBetween(const CGameTime& earlier, const CGameTime& later);
// Mouse sensitivities (X the pitch axis, Y the yaw axis) of the settings groups.
void MouseSensitivities(float& sX, float& sY);
// The Globals TPP_FOV for a negative field of view, else the value (degrees).
float FieldOfViewOrDefault(float degrees);
// Whether the Game debug group forces the free-flying camera.
bool ForceFreeLook();
} // namespace gamecamera
