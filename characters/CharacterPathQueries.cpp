// NPC path requests and queries: the request the pathfinder's queue serves, the AI map under
// the character, and the found path read point by point, its passages and its straightness.
// The pathfinder's two reports live with the queue links in CSceneCharacter.
#include "characters/BaseCharacterObject.h"

#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <algorithm>

namespace
{
CVector3 PointPosition(const PathPoint& point)
{
    return CVector3(point.x, point.y, point.z);
}
} // namespace

void CBaseCharacterObject::RequestPath(const CVector3& destination, int32_t flags, int32_t range)
{
    PathPoints.clear();
    PathTarget = destination;
    PathRequestParam1 = flags;
    PathRequestParam2 = range;
    PathfinderStatus = PATHFINDER_WORKING;
    if (ScenePathfinder())
        ScenePathfinder()->RequestPath(this);
}

bool CBaseCharacterObject::InWalkableArea() const
{
    if (ScenePathfinder() == nullptr)
        return false;
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    return ScenePathfinder()->FindTile(GetWorldPosition(), layer, column, row, -2.0f, 2.0f);
}

void CBaseCharacterObject::AlterPointInRandomDirection(CVector3& point, float distance, bool longest) const
{
    if (ScenePathfinder())
        ScenePathfinder()->GetSearch().AlterPointInRandomDirection(point, distance, longest);
}

void CBaseCharacterObject::CollectWallPaths()
{
    CPathfinder::CollectWallPathGroups(AIWallPaths);
}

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

bool CBaseCharacterObject::GetPathNode(int32_t index, CVector3& position) const
{
    // Scripts pass any number: the path may have been replaced or cleared since they asked
    // for its length.
    if (index < 0 || static_cast<size_t>(index) >= PathPoints.size())
        return false;
    position = PointPosition(PathPoints[static_cast<size_t>(index)]);
    return true;
}

bool CBaseCharacterObject::IsPathNodeValid(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= PathPoints.size())
        return false;
    if (ScenePathfinder() == nullptr)
        return false;
    // The point's passage is the AI-map layer it lies on; a closed layer blocks the point.
    const CAIMapLayer* passage = ScenePathfinder()->GetLayer(PathPoints[static_cast<size_t>(index)].layer);
    return passage != nullptr && passage->Enabled;
}

bool CBaseCharacterObject::IsPathStraight(int32_t first, int32_t count, float tolerance) const
{
    const int32_t total = static_cast<int32_t>(PathPoints.size());
    if (first < 0)
        first = 0;
    if (first >= total)
        return true;
    const int32_t span = count < 0 ? total - first : std::min(count, total - first);
    if (span < 3)
        return true;
    const CVector3 start = PointPosition(PathPoints[static_cast<size_t>(first)]);
    const CVector3 axis =
        (PointPosition(PathPoints[static_cast<size_t>(first + span - 1)]) - start).normalized();
    const float limit = tolerance * tolerance;
    for (int32_t i = first + 1; i < first + span - 1; ++i)
    {
        const CVector3 r = PointPosition(PathPoints[static_cast<size_t>(i)]) - start;
        if ((r - axis * r.dot(axis)).length2() > limit)
            return false;
    }
    return true;
}
