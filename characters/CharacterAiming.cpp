// Aiming: the aim angles towards a point, their spring smoothing, the five targetting
// channel weights, and the blended animation table that fades a whole-skeleton pose.
#include "characters/BaseCharacterObject.h"

CBlendedAnimationTable::CBlendedAnimationTable(int32_t boneCount) : Count(boneCount) {}

void CBaseCharacterObject::UpdatePlayerAim() {}
void CBaseCharacterObject::FreeBlendedAnimationTable()
{
    BlendedAnimationTable.reset();
}
void CBaseCharacterObject::SetTargettingMode(const char* animationName, float time)
{
    (void)animationName;
    (void)time;
}
void CBaseCharacterObject::UpdateAimSmoothing() {}
void CBaseCharacterObject::EnsureBlendedAnimationTable() {}
void CBaseCharacterObject::ComputeAimAngles(const CVector3& target, float minYaw, float maxYaw, float& pitch,
                                            float& yaw)
{
    (void)target, (void)minYaw, (void)maxYaw;
    pitch = 0.0f;
    yaw = 0.0f;
}
void CBaseCharacterObject::SetAimMode(int32_t kind, const CVector3& value, float minYaw, float maxYaw)
{
    (void)kind, (void)value, (void)minYaw, (void)maxYaw;
}
void CBaseCharacterObject::ApplyAimAngles(float pitch, float yaw)
{
    (void)pitch, (void)yaw;
}
CVector3 CBaseCharacterObject::SpringApproach(const CVector3& current, const CVector3& target,
                                              const CVector3& previous, float dt, float stiffness,
                                              float damping, float rest)
{
    (void)target, (void)previous, (void)dt, (void)stiffness, (void)damping, (void)rest;
    return current;
}
void CBaseCharacterObject::SetAimMirrored(bool mirrored)
{
    (void)mirrored;
}
void CBaseCharacterObject::FillBlendedAnimationTable(int32_t index, const char* animationName, float time)
{
    (void)index, (void)animationName, (void)time;
}
void CBaseCharacterObject::StopTargettingAnimations() {}
