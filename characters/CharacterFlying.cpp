// Flying parameters and the hand-over of the desired velocity to the physics body.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::IsFlying() const
{
    return false;
}
void CBaseCharacterObject::FlyStep() {}
void CBaseCharacterObject::ApplyDesiredMove(const CVector3& velocity)
{
    (void)velocity;
}
void CBaseCharacterObject::DisableFlying()
{
    FlyingParams.reset();
}
void CBaseCharacterObject::SetHoriFlyingParams(float a, float b, float c, float d)
{
    (void)a, (void)b, (void)c, (void)d;
}
void CBaseCharacterObject::SetVertFlyingParams(float a, float b, float c, float d)
{
    (void)a, (void)b, (void)c, (void)d;
}
void CBaseCharacterObject::SetFlyingAnimParams(float first, float second)
{
    (void)first, (void)second;
}
void CBaseCharacterObject::SerializeFlyingParams() {}
void CBaseCharacterObject::PhysicsUpdateCallback()
{
    CSceneCharacter::PhysicsUpdateCallback();
}
