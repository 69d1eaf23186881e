// ITargetterHost: what the world model and the actors ask of the player's targetter: its
// step of the player's frame, its box around the selected object, its aim, and what the
// weapon actions read of it (its mode, objects, aim ray and the cursor ray through its
// screen position). The game installs it at start-up; until then targeting is automatic,
// nothing is selected or aimed at and there is no cursor ray.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <limits>

class CBaseObject;

// The distance to the targeted point when nothing is targeted: farther than any distance,
// so that every range test fails.
constexpr float TARGETTER_NO_DISTANCE = std::numeric_limits<float>::max();

class ITargetterHost
{
public:
    virtual ~ITargetterHost() = default;

    // Its box around the selected object, its aim restarted, and its step of the player's
    // frame (unless a vehicle camera is on).
    virtual void DrawSelectedObjectBox() const = 0;
    virtual void ResetAimState() const = 0;
    virtual void UpdatePlayerTargetter() const = 0;
    // The world points under the cursor (the targetter's screen position moved by the
    // offset, in screen units) at depths 0 and 0.9 of the current camera; false without a
    // camera.
    virtual bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint) const
    {
        (void)offsetX;
        (void)offsetY;
        (void)nearPoint;
        (void)farPoint;
        return false;
    }
    // Its mode (0 automatic, 1 manual), its selected and targeted objects, and the distance
    // from an object's line-of-sight start to the targeted point (TARGETTER_NO_DISTANCE
    // without one).
    virtual int32_t GetTargetterMode() const { return 0; }
    virtual CBaseObject* GetTargetterSelectedObject() const { return nullptr; }
    virtual CBaseObject* GetTargetterTargettedObject() const { return nullptr; }
    virtual float GetTargetterDistanceToTargettedPoint(CBaseObject* object) const
    {
        (void)object;
        return TARGETTER_NO_DISTANCE;
    }
    // The player control has a target selected: a throw aims at it.
    virtual bool IsTargetSelectionActive() const { return false; }
    // Its aim ray, start and end in the world; false without a targetter.
    virtual bool GetTargetterRay(CVector3& start, CVector3& end) const
    {
        (void)start;
        (void)end;
        return false;
    }
    // The world point it holds (its aim ray's hit this frame); false without one.
    virtual bool GetTargetterHeldPoint(CVector3& point) const
    {
        (void)point;
        return false;
    }
};

// The host the world and the actors ask; null uninstalls it. Not owned.
void SetTargetterHost(const ITargetterHost* host);
const ITargetterHost* GetTargetterHost();

// The host's answers, with those of a missing game when none is installed.
namespace playertargetter
{
inline void DrawSelectedObjectBox()
{
    if (const ITargetterHost* host = GetTargetterHost())
        host->DrawSelectedObjectBox();
}

inline void ResetAimState()
{
    if (const ITargetterHost* host = GetTargetterHost())
        host->ResetAimState();
}

inline void UpdatePlayerTargetter()
{
    if (const ITargetterHost* host = GetTargetterHost())
        host->UpdatePlayerTargetter();
}

inline bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint)
{
    const ITargetterHost* host = GetTargetterHost();
    return host != nullptr && host->GetCursorRay(offsetX, offsetY, nearPoint, farPoint);
}

inline int32_t GetTargetterMode()
{
    const ITargetterHost* host = GetTargetterHost();
    return host ? host->GetTargetterMode() : 0;
}

inline CBaseObject* GetTargetterSelectedObject()
{
    const ITargetterHost* host = GetTargetterHost();
    return host ? host->GetTargetterSelectedObject() : nullptr;
}

inline CBaseObject* GetTargetterTargettedObject()
{
    const ITargetterHost* host = GetTargetterHost();
    return host ? host->GetTargetterTargettedObject() : nullptr;
}

inline float GetTargetterDistanceToTargettedPoint(CBaseObject* object)
{
    const ITargetterHost* host = GetTargetterHost();
    return host ? host->GetTargetterDistanceToTargettedPoint(object) : TARGETTER_NO_DISTANCE;
}

inline bool IsTargetSelectionActive()
{
    const ITargetterHost* host = GetTargetterHost();
    return host != nullptr && host->IsTargetSelectionActive();
}

inline bool GetTargetterRay(CVector3& start, CVector3& end)
{
    const ITargetterHost* host = GetTargetterHost();
    return host != nullptr && host->GetTargetterRay(start, end);
}

inline bool GetTargetterHeldPoint(CVector3& point)
{
    const ITargetterHost* host = GetTargetterHost();
    return host != nullptr && host->GetTargetterHeldPoint(point);
}
} // namespace playertargetter
