// A jumper view for replays outside a scene: it holds a position, velocity and rotation
// that recording reads and playback writes, and ignores the animation calls.
#pragma once

#include "ski/SkiReplay.h"

namespace fuzz
{
class ReplayJumper : public SkiReplayJumper
{
public:
    CVector3 position;
    CVector3 velocity;
    CVector3 rotation;

    CVector3 GetPosition() const override { return position; }
    void SetPosition(const CVector3& value) override { position = value; }
    CVector3 GetVelocity() const override { return velocity; }
    void SetVelocity(const CVector3& value) override { velocity = value; }
    bool HasObject() const override { return true; }
    CVector3 GetObjectRotation() const override { return rotation; }
    void SetObjectPosition(const CVector3& value) override { position = value; }
    void SetObjectRotation(const CVector3& value) override { rotation = value; }
    void RemoveAllAnimations(const char*) override {}
    void StartAnimation(const char*, const char*, const CGameTime&, int32_t, float, float, float, float,
                        float, float) override
    {
    }
    void ChangeAnimationWeight(const char*, const char*, float, float) override {}
};
} // namespace fuzz
