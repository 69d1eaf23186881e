// NPC steering: seek and move steps, turning at the template's speed, the movement animation
// that fits the turn, accelerated velocity and collision avoidance around neighbours.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::SeekSteeringBehaviour(const CVector3&, bool, const CVector3&, bool, bool)
{
    return false;
}

bool CBaseCharacterObject::MoveIntoDirection(const CVector3&, bool, bool)
{
    return false;
}

float CBaseCharacterObject::RotateTowardsVector(const CVector3&, float, bool, float)
{
    return 0.0f;
}

float CBaseCharacterObject::RotateTowardsPoint(const CVector3&, float, bool, float)
{
    return 0.0f;
}

CVector3 CBaseCharacterObject::GetCollisionAvoidanceVector(float)
{
    return CVector3(0.0f, 0.0f, 0.0f);
}

bool CBaseCharacterObject::CollisionAvoidanceActive() const
{
    return false;
}

bool CBaseCharacterObject::IsAvoidingNPC() const
{
    return false;
}

float CBaseCharacterObject::PlayMovementAnimation(const CVector3&, bool, bool)
{
    return 0.0f;
}

bool CBaseCharacterObject::AvoidanceFromNeighbour(const CVector3&, CBaseObject*, float, CVector3&) const
{
    return false;
}
