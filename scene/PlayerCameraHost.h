// IPlayerCameraHost: what the world model and the actors ask of the player's camera: its
// mode (free, first-person, special), the special camera that a lean moves, the object it
// looks from inside, and its reset behind the player. The game installs it at start-up;
// until then the camera counts as free, the mode a game starts in, and nothing moves it.
#pragma once

#include "core/Vector.h"

class CBaseObject;

class IPlayerCameraHost
{
public:
    virtual ~IPlayerCameraHost() = default;

    // The camera starts behind the player.
    virtual void ResetCameraToPlayer() const = 0;
    // The camera is in its free (third-person) mode: the player's action input may choose
    // the weapon actions, and a teleported player takes the camera along.
    virtual bool IsFreeCamera() const { return true; }
    // The camera looks through the player's eyes: only run, walk and sneak can be switched
    // to then.
    virtual bool IsFirstPersonCamera() const { return false; }
    // The game control's special camera mode is on: the basic movement kinds take no jump,
    // roll or ladder input then.
    virtual bool IsSpecialCameraMode() const { return false; }
    // The special camera that the lean moves itself while the mode's parameter is on: its
    // angle (degrees), and its offset accumulators, which gain an offset and count it.
    // Without a game the parameter is off and the camera stays.
    virtual bool GetSpecialCameraModeParam() const { return false; }
    virtual float GetSpecialCameraAngle() const { return 0.0f; }
    virtual void SetSpecialCameraAngle(float angle) const { (void)angle; }
    virtual void AccumulateSpecialCameraOffset(const CVector3& offset) const { (void)offset; }
    // The object the active camera looks from inside (a first-person or linked camera's
    // object), which is not drawn; null when the camera looks from outside.
    virtual const CBaseObject* GetCameraSubject() const { return nullptr; }
};

// The host the world and the actors ask; null uninstalls it. Not owned.
void SetPlayerCameraHost(const IPlayerCameraHost* host);
const IPlayerCameraHost* GetPlayerCameraHost();

// The host's answers, with those of a missing game when none is installed.
namespace playercamera
{
inline void ResetCameraToPlayer()
{
    if (const IPlayerCameraHost* host = GetPlayerCameraHost())
        host->ResetCameraToPlayer();
}

// Without a game the camera counts as free, the mode a game starts in.
inline bool IsFreeCamera()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host == nullptr || host->IsFreeCamera();
}

inline bool IsFirstPersonCamera()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host != nullptr && host->IsFirstPersonCamera();
}

inline bool IsSpecialCameraMode()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host != nullptr && host->IsSpecialCameraMode();
}

inline bool GetSpecialCameraModeParam()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host != nullptr && host->GetSpecialCameraModeParam();
}

inline float GetSpecialCameraAngle()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host != nullptr ? host->GetSpecialCameraAngle() : 0.0f;
}

inline void SetSpecialCameraAngle(float angle)
{
    if (const IPlayerCameraHost* host = GetPlayerCameraHost())
        host->SetSpecialCameraAngle(angle);
}

inline void AccumulateSpecialCameraOffset(const CVector3& offset)
{
    if (const IPlayerCameraHost* host = GetPlayerCameraHost())
        host->AccumulateSpecialCameraOffset(offset);
}

inline const CBaseObject* GetCameraSubject()
{
    const IPlayerCameraHost* host = GetPlayerCameraHost();
    return host ? host->GetCameraSubject() : nullptr;
}
} // namespace playercamera
