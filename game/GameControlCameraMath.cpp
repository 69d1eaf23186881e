// The player control's camera helpers: angles, easing, orientation matrices and the
// frame's camera, player and clock.
#include "game/GameControlCameraMath.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"

#include <cmath>

namespace gamecamera
{
float Wrap360(float degrees)
{
    // An infinite angle would keep the loops below running for ever, and a NaN would pass through
    // both of them, so either one becomes 0.
    if (!std::isfinite(degrees))
        return 0.0f;
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

float Wrap180(float degrees)
{
    // Expects an angle already in [0, 360): 270 becomes -90, while 180 stays 180. Nothing is added
    // to low values, so -200 comes back unchanged.
    return degrees > 180.0f ? degrees - 360.0f : degrees;
}

CVector3 NormalizeAngles(const CVector3& angles)
{
    CVector3 out = angles;
    // A roll of 180 is the flipped way of writing a rotation, and its yaw can't be compared with
    // an unflipped one. (180, 30, 180) becomes (360, 150, 360) and wraps to (0, 150, 0), which
    // shows the real yaw of 150.
    if (std::floor(out.z + 0.5f) == 180.0f)
        out = CVector3(out.x + 180.0f, 180.0f - out.y, out.z + 180.0f);
    return CVector3(Wrap360(out.x), Wrap360(out.y), Wrap360(out.z));
}

float SineEase(float t)
{
    // Runs from 0 at t = 0 through 0.5 at t = 0.5 to 1 at t = 1, flat at both ends. t is not
    // clamped, and past 1 the curve falls again, so callers keep t within [0, 1].
    return (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
}

Matrix PitchYawMatrix(float pitchDegrees, float yawDegrees)
{
    const CVector3 right = RightAxis(yawDegrees);
    const CVector3 up = UpAxis(pitchDegrees, yawDegrees);
    const CVector3 back = BackAxis(pitchDegrees, yawDegrees);
    // The translation row stays zero. At pitch 0 and yaw 0 the result is the identity.
    return Matrix(right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f, back.x, back.y, back.z, 0.0f, 0.0f,
                  0.0f, 0.0f, 1.0f);
}

CVector3 BackAxis(float pitchDegrees, float yawDegrees)
{
    const float p = pitchDegrees * kDegreesToRadians;
    const float y = yawDegrees * kDegreesToRadians;
    // A positive pitch points this axis downwards: at 30 degrees y is -0.5, so an eye placed along
    // it lies below its look-at point.
    return CVector3(std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y));
}

CVector3 RightAxis(float yawDegrees)
{
    const float y = yawDegrees * kDegreesToRadians;
    return CVector3(std::cos(y), 0.0f, -std::sin(y));
}

CVector3 UpAxis(float pitchDegrees, float yawDegrees)
{
    const float p = pitchDegrees * kDegreesToRadians;
    const float y = yawDegrees * kDegreesToRadians;
    return CVector3(std::sin(p) * std::sin(y), std::cos(p), std::sin(p) * std::cos(y));
}

Quaternion EulerQuaternion(float x, float y, float z)
{
    // A quaternion holds the sine and cosine of half the angle, so the halving is folded into the
    // degree conversion.
    const float h = 0.5f * kDegreesToRadians;
    const Quaternion qx(std::cos(x * h), std::sin(x * h), 0.0f, 0.0f);
    const Quaternion qy(std::cos(y * h), 0.0f, std::sin(y * h), 0.0f);
    const Quaternion qz(std::cos(z * h), 0.0f, 0.0f, std::sin(z * h));
    return qz * qy * qx;
}

Quaternion PitchYawQuaternion(float pitchDegrees, float yawDegrees)
{
    Quaternion q;
    q.LoadMatrix(PitchYawMatrix(pitchDegrees, yawDegrees));
    return q;
}

GameCamera* CurrentGameCamera()
{
    if (gCurrentCamera == nullptr || !gCurrentCamera->IsGameCamera())
        return nullptr;
    // The cast is valid only because IsGameCamera was checked above.
    return static_cast<GameCamera*>(gCurrentCamera);
}

CBaseCharacterObject* PlayerCharacter()
{
    return gObjectManager != nullptr ? AsBaseCharacter(gObjectManager->PlayerCharacters_first) : nullptr;
}

const CGameTime& Now()
{
    return gFrameClock.CurrentFrameTime;
}

float FrameSeconds()
{
    return gFrameClock.CurrentFrameElapsedTime;
}

float SecondsBetween(const CGameTime& earlier, const CGameTime& later)
{
    return static_cast<float>(later.TimeDifference(earlier));
}

void MouseSensitivities(float& sX, float& sY)
{
    // The groups' own defaults while a group is not loaded.
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const CGameFeel* game = gEngineGlobals.GameFeel;
    // The overall sensitivity is a percentage: 100 gives a factor of 1 and leaves the axis values
    // as they are.
    const float overall = (game != nullptr ? game->Mouse_sensitivity : 100.0f) * 0.01f;
    sX = (globals != nullptr ? globals->Mouse_sensitivity_X : 0.2f) * overall;
    sY = (globals != nullptr ? globals->Mouse_sensitivity_Y : 0.2f) * overall;
}

float FieldOfViewOrDefault(float degrees)
{
    // Zero counts as a given value; only a negative one asks for the default.
    if (degrees >= 0.0f)
        return degrees;
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals != nullptr ? globals->TPP_FOV : 60.0f;
}

bool ForceFreeLook()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug != nullptr && debug->Force_freelook != 0;
}
} // namespace gamecamera
