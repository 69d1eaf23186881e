// NPC path queries: the found path read point by point, its passages and its straightness.
#include "characters/BaseCharacterObject.h"

void CBaseCharacterObject::ClearPath()
{
    PathTarget = CVector3(0.0f, 0.0f, 0.0f);
    PathfinderStatus = 0;
    PathRequestParam1 = 0;
    PathRequestParam2 = 0;
    PathPoints.clear();
}

int32_t CBaseCharacterObject::GetPathfinderStatus() const
{
    return PathfinderStatus;
}

int32_t CBaseCharacterObject::GetPathLength() const
{
    return static_cast<int32_t>(PathPoints.size());
}

bool CBaseCharacterObject::GetPathNode(int32_t, CVector3&) const
{
    return false;
}

bool CBaseCharacterObject::IsPathNodeValid(int32_t) const
{
    return false;
}

bool CBaseCharacterObject::IsPathStraight(int32_t, int32_t, float) const
{
    return true;
}
