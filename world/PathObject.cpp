// CPathObject: numbering, lengths, projections and searches along the path's flags, its
// bounds, its wall record and its savegame chunk. Every walk stops after one lap and never
// reads a missing neighbour.
#include "world/PathObject.h"

#include "core/ByteOrder.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"
#include "world/FlagObject.h"
#include "world/ObjectSetMarkers.h"
#include "world/PathTemplate.h"
#include "world/WorldObjectLists.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace pathobject
{
// Ten values of four bytes each, from the begin marker at 0 to AI_path_id at 36.
constexpr int32_t kRecordSize = 40;
// Flags farther than this (squared) are never the anchor of a length at a position.
constexpr float kPositionSearchBound = 100000000.0f;
// A missing segment counts as lying 1000 units away.
constexpr float kMissingSegment = 1000000.0f;

// Reads the translation row of the render matrix, so the result is in world space. UpdateBounds
// uses locationMatrix instead, because its box is relative to the path.
CVector3 WorldPosition(const CBaseObject* object)
{
    const Vector& row = object->renderMatrix[3];
    return CVector3(row.x, row.y, row.z);
}

// The point of the segment a..b nearest to p.
CVector3 ProjectOnSegment(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 ab = b - a;
    const float length2 = ab.length2();
    // Two flags on the same spot give no direction, and dividing by their zero length must be
    // avoided.
    if (!(length2 > 0.0f))
        return a;
    float t = (p - a).dot(ab) / length2;
    // Keeps the result on the segment: for a at 0, b at 10 and p at 14, t is 1.4, is cut to 1, and
    // b is returned.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + ab * t;
}

// Signed heading of a horizontal direction from +z, in degrees, positive towards +x.
float Heading(const CVector3& direction)
{
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // A vertical or zero direction has no heading; it counts as 0, the same as straight along +z.
    if (!(length > 0.000001f))
        return 0.0f;
    // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN.
    float cosine = direction.z / length;
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float angle = std::acos(cosine) * kRadiansToDegrees;
    // acos alone gives 0 to 180, so the sign comes from x: +x gives 90, -x gives -90, and straight
    // back along -z gives -180.
    return direction.x > 0.0f ? angle : -angle;
}

} // namespace pathobject

using namespace pathobject;

CPathObject::CPathObject()
{
    typeBits |= TYPE_PATH;
    displayColor = Vector(1.0f, 0.0f, 0.0f, 1.0f);
}

CPathObject::~CPathObject()
{
    // The flags destroyed with the path no longer see a path to tell.
    typeBits &= ~TYPE_PATH;
    // The list must not keep a pointer to a path that is going away.
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).RemoveFromPathsList(this);
}

const CPropertyList* CPathObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPathObject);
}

// Besides naming the path, this enters it in the manager's paths list and takes over the
// template's Wall_path.
void CPathObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CGroupObject::MakeDefaultName(newTemplate);
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).AddToPathsList(this);
    // Read from the objectTemplate member after the base call, not from the argument. If it is no
    // CPathTemplate, Wall_path keeps its value.
    if (const auto* pathTemplate = dynamic_cast<const CPathTemplate*>(objectTemplate))
        Wall_path = pathTemplate->Wall_path;
}

// The counterpart of IsWallPath: when Wall_path is set, exactly one of the two is true, depending
// on whether the template has both Wall_path and AI_only_wall_path. When it is zero, both are
// false.
bool CPathObject::IsEditorObject() const
{
    const auto* pathTemplate = dynamic_cast<const CPathTemplate*>(objectTemplate);
    const bool templateWall = pathTemplate && pathTemplate->Wall_path && pathTemplate->AI_only_wall_path;
    return Wall_path != 0 && !templateWall;
}

bool CPathObject::IsWallPath() const
{
    const auto* pathTemplate = dynamic_cast<const CPathTemplate*>(objectTemplate);
    return Wall_path != 0 && pathTemplate && pathTemplate->Wall_path && pathTemplate->AI_only_wall_path;
}

// Only paths that pass IsWallPath get a record, and a repeated call keeps the existing one.
void CPathObject::TemporaryAddWallToPhysicsEngine()
{
    if (IsWallPath() && !wallRecord)
        wallRecord = std::make_unique<std::vector<CVector3>>();
}

void CPathObject::RemoveWallFromPhysicsEngine()
{
    wallRecord.reset();
}

// Only the turn about y is passed on, so a path can be turned but never tilted.
void CPathObject::SetRotation(const CVector3& rotation)
{
    CGroupObject::SetRotation(CVector3(0.0f, rotation.y, 0.0f));
}

// Scaling is ignored: the request is not passed on to CGroupObject.
void CPathObject::SetScale(const CVector3&) {}

void CPathObject::UpdateProperties()
{
    CGroupObject::UpdateProperties();
    InvalidateFlagCaches();
}

// The base call comes first because it changes the order of the children, on which flag numbers
// and lengths depend. The bounds are only marked here and are computed at the next UpdateBounds.
void CPathObject::SetChildAfter(CBaseObject* child, CBaseObject* sibling)
{
    CGroupObject::SetChildAfter(child, sibling);
    boundsDirty = 1;
    InvalidateFlagCaches();
}

void CPathObject::SetLastChild(CBaseObject* child)
{
    CGroupObject::SetLastChild(child);
    boundsDirty = 1;
    InvalidateFlagCaches();
}

// Has to run after any change to the order of the flags or to the path's own data, since numbers
// and lengths are otherwise served from the caches. -1 stands for "not computed" in both
// pathLength and flagCount.
void CPathObject::InvalidateFlagCaches()
{
    // With nothing cached there is nothing to clear, so attaching many flags in a row does not
    // walk all the children each time.
    if (!cachesFilled && pathLength < 0.0f && flagCount < 0)
        return;
    for (CBaseObject* child = objfirst; child; child = child->next)
        if (child->typeBits & TYPE_FLAG)
            static_cast<CFlagObject*>(child)->ClearCaches();
    pathLength = -1.0f;
    flagCount = -1;
    cachesFilled = 0;
}

// --- Flags ----------------------------------------------------------------------------------

CFlagObject* CPathObject::GetFirstFlag() const
{
    // Children need not be flags, so objfirst cannot simply be returned.
    for (CBaseObject* child = objfirst; child; child = child->next)
        if (child->typeBits & TYPE_FLAG)
            return static_cast<CFlagObject*>(child);
    return nullptr;
}

CFlagObject* CPathObject::GetLastFlag() const
{
    for (CBaseObject* child = objlast; child; child = child->prev)
        if (child->typeBits & TYPE_FLAG)
            return static_cast<CFlagObject*>(child);
    return nullptr;
}

// Numbers the flags from 0 in path order: four flags get 0 to 3 and flagCount becomes 4. A path
// without flags ends at 0, which counts as computed and is not counted again.
void CPathObject::CountFlags()
{
    flagCount = 0;
    CFlagObject* last = GetLastFlag();
    CFlagObject* first = GetFirstFlag();
    for (CFlagObject* flag = first; flag; flag = flag->FindNextFlag())
    {
        flag->numberOnPath = flagCount++;
        // On a loop the next flag never becomes null, so the walk must end at the last flag or
        // where it would return to the first.
        if (flag == last || flag->FindNextFlag() == first)
            break;
    }
    cachesFilled = 1;
}

int32_t CPathObject::GetFlagsCount()
{
    if (flagCount < 0)
        CountFlags();
    return flagCount;
}

// Positive when a lies after b, negative when it lies before. 0 means the same number, but also
// that one of the flags is null.
int32_t CPathObject::CompareFlagsNumbers(CFlagObject* a, CFlagObject* b)
{
    if (!a || !b)
        return 0;
    if (flagCount < 0)
        CountFlags();
    int32_t d = a->numberOnPath - b->numberOnPath;
    if (Path_looped)
    {
        const int32_t n = flagCount;
        // On a loop the shorter way round counts. With 10 flags, a = 9 and b = 1, d is 8, more
        // than 5, and becomes -2: a lies two steps before b, across the join.
        if (std::abs(d) > n / 2)
            d = d > 0 ? d - n : d + n;
    }
    return d;
}

// --- Lengths --------------------------------------------------------------------------------

float CPathObject::Distance(const CVector3& position) const
{
    // Measures to the nearest flag, not to the segments between flags. Squares are compared and
    // one root is taken at the end; without flags the result is the root of FLT_MAX, a huge
    // distance and not an error value.
    float best = FLT_MAX;
    for (CBaseObject* child = objfirst; child; child = child->next)
        if (child->typeBits & TYPE_FLAG)
            best = std::fmin(best, position.distance2(WorldPosition(child)));
    return std::sqrt(best);
}

// Sums the segments from the first flag to the last and caches the result. The segment that closes
// a loop is not included, as the walk stops on reaching the last flag.
float CPathObject::GetPathLength()
{
    if (pathLength >= 0.0f)
        return pathLength;
    // Summed in double so that rounding does not build up over many short segments.
    double sum = 0.0;
    CFlagObject* first = GetFirstFlag();
    CFlagObject* last = GetLastFlag();
    for (CFlagObject* flag = first; flag && flag != last;)
    {
        CFlagObject* step = flag->FindNextFlag();
        if (!step)
            break;
        sum += flag->GetDistanceToNextFlag();
        if (step == first)
            break;
        flag = step;
    }
    pathLength = static_cast<float>(sum);
    cachesFilled = 1;
    return pathLength;
}

namespace pathobject
{
// Sums the distances stepping forward from `from` until `to` (or the end of the path, or
// one whole lap when `to` is not on the loop).
float WalkLength(CFlagObject* from, CFlagObject* to)
{
    double sum = 0.0;
    for (CFlagObject* at = from; at != to;)
    {
        CFlagObject* step = at->FindNextFlag();
        if (!step)
            break;
        sum += at->GetDistanceToNextFlag();
        at = step;
        // Back at the start without having met `to`: a loop would go on forever here.
        if (at == from)
            break;
    }
    return static_cast<float>(sum);
}
} // namespace pathobject

// The signed result follows CompareFlagsNumbers: negative when a lies before b. On a loop the
// shorter way by number of flags is measured, which need not be the shorter one in units.
float CPathObject::GetSegmentLength(CFlagObject* a, CFlagObject* b, bool isSigned)
{
    if (!a || !b)
        return 0.0f;
    const int32_t d = CompareFlagsNumbers(a, b);
    if (d == 0)
        return 0.0f;
    // WalkLength only steps forward, so the walk starts at whichever flag comes first. With 10
    // looped flags, 9 to 1 walks 9, 0, 1.
    if (d < 0)
    {
        const float sum = WalkLength(a, b);
        return isSigned ? -sum : sum;
    }
    return WalkLength(b, a);
}

// Finds the nearest flag while summing the lengths up to it, then corrects that length by the
// position's projection on the segment before or after the flag.
float CPathObject::GetPathLengthAtPos(const CVector3& position)
{
    CFlagObject* first = GetFirstFlag();
    CFlagObject* last = GetLastFlag();
    CFlagObject* best = nullptr;
    float bestDistance = kPositionSearchBound;
    double sum = 0.0;
    float lengthAtBest = 0.0f;
    // The last flag is never a candidate. Positions near the end are measured from the flag before
    // it, on the segment leading to the last one.
    for (CFlagObject* flag = first; flag && flag != last;)
    {
        const float distance = position.distance2(WorldPosition(flag));
        if (distance < bestDistance)
        {
            best = flag;
            bestDistance = distance;
            // Kept now, because sum goes on growing while later flags are looked at.
            lengthAtBest = static_cast<float>(sum);
        }
        CFlagObject* step = flag->FindNextFlag();
        if (!step || step == first)
            break;
        sum += flag->GetDistanceToNextFlag();
        flag = step;
    }
    // Reached when the path has fewer than two flags or when all candidates lie beyond the search
    // bound.
    if (!best)
        return 0.0f;
    CFlagObject* next = best->FindNextFlag();
    const CVector3 at = WorldPosition(best);
    if (!next)
        return lengthAtBest;
    const CVector3 ahead = WorldPosition(next);
    const CVector3 toNext = (ahead - position).normalized();
    const CVector3 fromBest = (position - at).normalized();
    // With flags at 0, 10 and 20, position 8 has its best flag at 10 and the two directions oppose
    // each other, so the result is 10 - 2 = 8. Position 13 lies ahead of the same flag and gives
    // 10 + 3 = 13.
    if (toNext.dot(fromBest) < 0.0f)
    {
        // Behind the best flag: on the segment from its predecessor along the path, not
        // from whichever flag was nearest before it (a hairpin brings far-apart stretches
        // of the path close together).
        CFlagObject* previous = best != first ? best->FindPrevFlag() : nullptr;
        // Behind the first flag the length is 0, on a loop too: the closing segment is not part of
        // the path length.
        if (!previous)
            return 0.0f;
        const CVector3 projected = ProjectOnSegment(position, WorldPosition(previous), at);
        return lengthAtBest - projected.distance(at);
    }
    const CVector3 projected = ProjectOnSegment(position, at, ahead);
    return lengthAtBest + at.distance(projected);
}

namespace pathobject
{
// The segment a position lies on near its flag, and its projection there.
struct PositionOnPath
{
    CFlagObject* start = nullptr;
    CFlagObject* end = nullptr;
    CVector3 projected;
};

// The flag must not be null. Start always precedes end along the path, which the callers rely on
// when they add up the pieces.
PositionOnPath Locate(const CVector3& position, CFlagObject* flag)
{
    PositionOnPath result;
    const CVector3 at = WorldPosition(flag);
    CFlagObject* next = flag->FindNextFlag();
    CFlagObject* prev = flag->FindPrevFlag();
    result.start = flag;
    result.end = next;
    if (next)
    {
        // A negative dot product means that the position lies on the far side of the flag from the
        // next one, so the segment leading to the flag is used.
        const bool behind = (position - at).dot(WorldPosition(next) - at) < 0.0f;
        if (behind && prev)
        {
            result.start = prev;
            result.end = flag;
        }
    }
    else if (prev)
    {
        // The last flag of an open path: the segment leading to it.
        result.start = prev;
        result.end = flag;
    }
    else
    {
        // A lone flag is both start and end, and the projection falls on the flag itself.
        result.end = flag;
    }
    result.projected = ProjectOnSegment(position, WorldPosition(result.start), WorldPosition(result.end));
    return result;
}
} // namespace pathobject

// Measures along the path between the projections of two positions. The flags are hints that spare
// the search for the closest one. When signed, the result is negative if `from` lies before `to`.
float CPathObject::GetSegmentLength(const CVector3& from, const CVector3& to, CFlagObject* fromFlag,
                                    CFlagObject* toFlag, bool isSigned)
{
    if (!fromFlag)
        fromFlag = GetClosestFlag(from);
    if (!toFlag)
        toFlag = GetClosestFlag(to);
    // Still null after the search only if the path has no flags.
    if (!fromFlag || !toFlag)
        return 0.0f;
    const PositionOnPath first = Locate(from, fromFlag);
    const PositionOnPath second = Locate(to, toFlag);
    const int32_t d = CompareFlagsNumbers(first.start, second.start);
    if (d > 0)
    {
        // Three pieces: the rest of the earlier segment, the start of the later one, and the whole
        // segments between. With flags at 0, 10, 20 and 30, from 27 to 4 gives 6 + 7 + 10 = 23.
        return second.projected.distance(WorldPosition(second.end)) +
               WorldPosition(first.start).distance(first.projected) +
               GetSegmentLength(second.end, first.start, false);
    }
    if (d < 0)
    {
        const float length = first.projected.distance(WorldPosition(first.end)) +
                             WorldPosition(second.start).distance(second.projected) +
                             GetSegmentLength(first.end, second.start, false);
        return isSigned ? -length : length;
    }
    // Both positions lie on the same segment, so the straight distance is enough. The flag numbers
    // are equal and cannot give the sign, which comes from the segment's direction: from 3 to 7 is
    // -4.
    const float length = first.projected.distance(second.projected);
    const CVector3 forward = WorldPosition(second.end) - WorldPosition(second.start);
    if (isSigned && (first.projected - second.projected).dot(forward) < 0.0f)
        return -length;
    return length;
}

// --- Searches -------------------------------------------------------------------------------

CFlagObject* CPathObject::GetClosestFlag(const CVector3& position) const
{
    // Two searches in one walk: the nearest flag of all, and the nearest within 15 units of
    // height, which wins if there is one. A flag 20 units overhead thus loses to one 30 units away
    // on the same level, as on the floors of a building.
    CFlagObject* nearest = nullptr;
    CFlagObject* level = nullptr;
    float nearestDistance = FLT_MAX;
    float levelDistance = FLT_MAX;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if ((child->typeBits & TYPE_FLAG) == 0)
            continue;
        const CVector3 at = WorldPosition(child);
        const float distance = position.distance2(at);
        // The null test makes sure that some flag is taken even if its distance does not compare
        // as less than FLT_MAX.
        if (!nearest || distance < nearestDistance)
        {
            nearest = static_cast<CFlagObject*>(child);
            nearestDistance = distance;
        }
        if (std::fabs(at.y - position.y) < 15.0f && (!level || distance < levelDistance))
        {
            level = static_cast<CFlagObject*>(child);
            levelDistance = distance;
        }
    }
    return level ? level : nearest;
}

CFlagObject* CPathObject::GetClosestFlagFromFlag(const CVector3& position, CFlagObject* start, int32_t kind)
{
    if (!start)
        return GetClosestFlag(position);
    // The squared distance of the start flag, which the directional searches use as a fixed limit.
    const float h = position.distance2(WorldPosition(start));
    const auto distanceOf = [&](CFlagObject* flag) { return position.distance2(WorldPosition(flag)); };
    switch (kind)
    {
    case kSearchOneStep:
    {
        CFlagObject* answer = start;
        float best = h;
        // Only a strictly nearer neighbour replaces the start flag, so at equal distances the
        // answer does not jump between flags.
        if (CFlagObject* next = start->FindNextFlag(); next && distanceOf(next) < best)
        {
            answer = next;
            best = distanceOf(next);
        }
        if (CFlagObject* prev = start->FindPrevFlag(); prev && distanceOf(prev) < best)
            answer = prev;
        return answer;
    }
    case kSearchForward:
    case kSearchBackward:
    {
        const bool forward = kind == kSearchForward;
        CFlagObject* at = start;
        for (;;)
        {
            CFlagObject* step = forward ? at->FindNextFlag() : at->FindPrevFlag();
            // Each step is compared with the start flag, not with the step before. The answer is
            // the last flag of an unbroken run nearer than the start: for squared distances 100,
            // 25, 64, 121 it is the one at 64. The test against start ends a full lap.
            if (!step || step == start || !(distanceOf(step) < h))
                return at;
            at = step;
        }
    }
    default:
        return start;
    }
}

// Steps forward from the closest flag until one is seen from the position within tolerance degrees
// of the direction's heading. After `steps` flags the current one is returned even if it does not
// match, so null only means that the path has no flags.
CFlagObject* CPathObject::GetFirstFlagFromPosAndDir(const CVector3& position, const CVector3& direction,
                                                    float tolerance, int32_t steps)
{
    CFlagObject* at = GetClosestFlag(position);
    if (!at)
        return nullptr;
    const float wanted = Heading(direction);
    for (int32_t tried = 1;; ++tried)
    {
        const float heading = Heading(WorldPosition(at) - position);
        if (std::fabs(wanted - heading) <= tolerance || tried >= steps)
            return at;
        // At the end of the path `at` stays where it is, and the rising counter still ends the
        // loop.
        if (CFlagObject* next = at->GetNextFlag())
            at = next;
    }
}

// Returns the point nearest to the position on the two segments that meet at the flag. A null flag
// gives the origin, a lone flag its own place.
CVector3 CPathObject::GetPosNearFlag(const CVector3& position, CFlagObject* flag)
{
    if (!flag)
        return CVector3(0.0f, 0.0f, 0.0f);
    const CVector3 at = WorldPosition(flag);
    CFlagObject* next = flag->FindNextFlag();
    CFlagObject* prev = flag->FindPrevFlag();
    if (!next && !prev)
        return at;
    const CVector3 onNext = next ? ProjectOnSegment(position, at, WorldPosition(next)) : at;
    const CVector3 onPrev = prev ? ProjectOnSegment(position, WorldPosition(prev), at) : at;
    const float nextDistance = next ? position.distance2(onNext) : kMissingSegment;
    const float prevDistance = prev ? position.distance2(onPrev) : kMissingSegment;
    // Only a segment that was computed can win.
    if (!next)
        return onPrev;
    if (!prev)
        return onNext;
    // Near a corner both projections can fall on the flag itself; the tie goes to the previous
    // segment, with the same point.
    return prevDistance <= nextDistance ? onPrev : onNext;
}

// --- Editing --------------------------------------------------------------------------------

void CPathObject::InsertDuplicateFlag(CBaseObject* copy, CBaseObject* source)
{
    if (!copy || !source)
        return;
    boundsDirty = 1;
    if (copy->belongsTo != this)
        copy->ChangeParent(this, true, false);
    // If the copy still has another parent, it is left as it is: the steps below need it among
    // this path's children.
    if (copy->belongsTo != this)
        return;
    // Must come before the placing, which looks at copy->next to find the neighbour on the far
    // side.
    SetChildAfter(copy, source);
    const CVector3 at = WorldPosition(source);
    CVector3 world = at;
    // Between two children the copy goes halfway: source at 0 and next at 10 give 5. At the end it
    // carries on the last stretch by 0.8 of its length: previous at 0 and source at 10 give 18.
    // With neither neighbour it stays on the source.
    if (copy->next)
        world = (at + WorldPosition(copy->next)) * 0.5f;
    else if (source->prev)
        world = at + (at - WorldPosition(source->prev)) * 0.8f;
    // The target was worked out in world space, while a child's position is relative to the path.
    copy->SetPosition(inverseRenderMatrix.Mult(world));
    UpdateLocation(1, 1);
}

// --- Bounds and drawing ---------------------------------------------------------------------

void CPathObject::UpdateBounds()
{
    // boundsBusy stops a second entry while the box is being rebuilt, for instance if updating the
    // placement asks for the bounds again.
    if (!boundsDirty || boundsBusy)
        return;
    boundsBusy = 1;
    localBounds.Reset();
    if (!objfirst)
    {
        // Without children the path still gets a box, 20 units on a side around its origin, so
        // that it keeps a place in the world.
        localBounds.Set(CVector3(-10.0f, -10.0f, -10.0f), CVector3(10.0f, 10.0f, 10.0f));
    }
    else
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
        {
            // Other kinds of children do not count. If there are only such, the box stays invalid
            // and the placement below is not updated.
            if ((child->typeBits & (TYPE_FLAG | TYPE_CAMERA)) == 0)
                continue;
            const Vector& row = child->locationMatrix[3];
            localBounds.Expand(row.x, row.y, row.z);
        }
    }
    if (gObjectManager && localBounds.IsValid())
    {
        CBoundingBox world;
        // The box is local to the path; the manager is given one in world space, so renderMatrix
        // has to be up to date here.
        world.Expand(localBounds, renderMatrix);
        gObjectManager->UpdateObjectPlacement(this, world);
    }
    boundsDirty = 0;
    boundsBusy = 0;
}

void CPathObject::GetMyBoundingBox(CBoundingBox& box)
{
    UpdateBounds();
    box = localBounds;
}

bool CPathObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (passKind == 11 || (flags & 32) == 0)
        return false;
    // Brings the box up to date before the base class makes its test.
    UpdateBounds();
    return CGroupObject::IsVisibleInFrustum(frustum, passKind, flags);
}

namespace pathobject
{
// The route is drawn this high above the flags, clear of the ground they stand on.
constexpr float kDrawnLift = 2.5f;
// Segments longer than this get an arrowhead of this size at their middle.
constexpr float kArrowMinSegment = 4.0f;
constexpr float kArrowSize = 3.0f;
constexpr float kSetMarkerWidth = 3.0f;

// The world positions of the path's children, raised.
std::vector<CVector3> RaisedChildPositions(const CBaseObject* path, float lift)
{
    // Takes all children, not only flags, so the drawn route can have more points than CountFlags
    // numbers.
    std::vector<CVector3> points;
    for (const CBaseObject* child = path->objfirst; child; child = child->next)
        points.push_back(WorldPosition(child) + CVector3(0.0f, lift, 0.0f));
    return points;
}
} // namespace pathobject

void CPathObject::Render(int32_t passKind, int32_t)
{
    if (passKind == 11)
        return;
    const Vector colour = GetEditorColor();
    const std::vector<CVector3> points = RaisedChildPositions(this, kDrawnLift);
    if (points.empty())
    {
        // With no children there is no route, and a cross at the path's origin shows where it is.
        CMeshDataPool::DrawAxisCross(1.0f, colour, renderMatrix);
    }
    else
    {
        // The segments between consecutive children (the last back to the first on a loop).
        std::vector<std::pair<CVector3, CVector3>> segments;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            segments.emplace_back(points[i], points[i + 1]);
        // A single point has no closing segment; it would run from the point to itself.
        if (Path_looped && points.size() > 1)
            segments.emplace_back(points.back(), points.front());

        std::vector<CVector3> lines;
        const auto line = [&lines](const CVector3& a, const CVector3& b)
        {
            lines.push_back(a);
            lines.push_back(b);
        };
        const CVector3 wallRise(0.0f, Path_height, 0.0f);
        for (const auto& [a, b] : segments)
        {
            // Drawn for every segment; for a wall it is also the lower edge, so only the other
            // three sides and the diagonal follow.
            line(a, b);
            const CVector3 along = b - a;
            const float length = along.length();
            if (Wall_path)
            {
                // The wall standing on the segment, with one diagonal.
                line(b, b + wallRise);
                line(b + wallRise, a + wallRise);
                line(a + wallRise, a);
                line(a, b + wallRise);
            }
            else if (length > kArrowMinSegment)
            {
                // A closed arrowhead at the middle, pointing along the route.
                const CVector3 direction = along * (1.0f / length);
                // A quarter turn about y: for a direction along +z the side is +x. With the tip at
                // the middle, the head is 3 units long and reaches 3 to either side.
                const CVector3 side(direction.z, direction.y, -direction.x);
                const CVector3 middle = (a + b) * 0.5f;
                const CVector3 back = middle - direction * kArrowSize;
                const CVector3 left = back + side * kArrowSize;
                const CVector3 right = back - side * kArrowSize;
                line(middle, left);
                line(left, right);
                line(right, middle);
            }
        }
        // Drawn with the identity matrix because the points are already in world space.
        CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, lines.data(), static_cast<int32_t>(lines.size()),
                                 colour, Matrix::IDENTITY, 1.0f);

        if (IsWallPath())
        {
            // The axes of each wall: x along the segment, y up half the wall, z across.
            for (const auto& [a, b] : segments)
            {
                const CVector3 along = b - a;
                CVector3 across(along.z, 0.0f, -along.x);
                const float acrossLength = across.length();
                // A vertical segment has no horizontal normal, so +z stands in for it and the
                // division by zero is avoided.
                across = acrossLength > 1e-6f ? across * (1.0f / acrossLength) : CVector3(0.0f, 0.0f, 1.0f);
                const Matrix axes(Vector(along, 0.0f), Vector(0.0f, Path_height * 0.5f, 0.0f, 0.0f),
                                  Vector(across, 0.0f), Vector(a, 1.0f));
                CMeshDataPool::DrawAxes(axes, 1.0f);
            }
        }
    }
    // The alternative view leaves the set markers out.
    if (passKind != 12 && (gDebugDrawFlags & DEBUG_DRAW_OBJECT_SETS) != 0)
        DrawObjectSetMarkers();
}

// Returns whether at least one strip was drawn. The flag is tested here again so that the method
// can also be called on its own.
bool CPathObject::DrawObjectSetMarkers()
{
    if ((gDebugDrawFlags & DEBUG_DRAW_OBJECT_SETS) == 0)
        return false;
    const int32_t sets = GetObjectSetsCount();
    bool drawn = false;
    for (int32_t i = 0; i < sets; ++i)
    {
        // Each set one line higher than the one before, so that all of them show.
        std::vector<CVector3> strip = RaisedChildPositions(this, 2.0f * static_cast<float>(i) + kDrawnLift);
        // The strips lie at 2.5, 4.5, 6.5 and so on above the children. The number of points is
        // the same for every set, so with fewer than two none can be drawn.
        if (strip.size() < 2)
            break;
        // A line strip does not close itself; repeating the first point draws the closing segment.
        if (Path_looped)
            strip.push_back(strip.front());
        CMeshDataPool::DrawLines(PRIMITIVE_LINE_STRIP, strip.data(), static_cast<int32_t>(strip.size()),
                                 ObjectSetMarkerColour(GetObjectSet(i)), Matrix::IDENTITY, kSetMarkerWidth);
        drawn = true;
    }
    return drawn;
}

void CPathObject::RestoreAfterLoad()
{
    CGroupObject::RestoreAfterLoad();
    // UpdateBounds returns at once unless this is set. The base call has to come first, so that
    // the box is built from the restored children.
    boundsDirty = 1;
    UpdateBounds();
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).AddToPathsList(this);
}

// "po_1" holds the members from the begin marker up to the end marker as they lie in the
// object, little-endian; the offsets below are those of the record.
#define PATH_RECORD_OFFSET(member)                                                                           \
    (PROPERTY_OFFSET(CPathObject, member) - PROPERTY_OFFSET(CPathObject, s_pathobject_blk1_begin))
// These tie the member layout to the saved record: adding or moving a member between the markers
// fails to compile instead of silently changing the savegame format.
static_assert(PATH_RECORD_OFFSET(Path_looped) == 4);
static_assert(PATH_RECORD_OFFSET(Path_width) == 8);
static_assert(PATH_RECORD_OFFSET(Path_height) == 12);
static_assert(PATH_RECORD_OFFSET(Wall_path) == 16);
static_assert(PATH_RECORD_OFFSET(Is_Band) == 20);
static_assert(PATH_RECORD_OFFSET(Collides_With_Characters) == 24);
static_assert(PATH_RECORD_OFFSET(Collides_With_Dynamic) == 28);
static_assert(PATH_RECORD_OFFSET(Collides_With_Camera) == 32);
static_assert(PATH_RECORD_OFFSET(AI_path_id) == 36);
static_assert(PATH_RECORD_OFFSET(s_pathobject_blk1_end) == kRecordSize);

// One routine for both directions: the record is filled from the members in every mode, and only
// after a successful read are they set from it. The base class chunk comes first, and that order
// is part of the format.
void CPathObject::Serialize(int32_t phase)
{
    CGroupObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    uint8_t record[kRecordSize];
    // Written value by value and not copied as a block, so the bytes are little-endian on any
    // machine.
    PutLeI32(record + PATH_RECORD_OFFSET(s_pathobject_blk1_begin), s_pathobject_blk1_begin);
    PutLeI32(record + PATH_RECORD_OFFSET(Path_looped), Path_looped);
    PutLeFloat(record + PATH_RECORD_OFFSET(Path_width), Path_width);
    PutLeFloat(record + PATH_RECORD_OFFSET(Path_height), Path_height);
    PutLeI32(record + PATH_RECORD_OFFSET(Wall_path), Wall_path);
    PutLeI32(record + PATH_RECORD_OFFSET(Is_Band), Is_Band);
    PutLeI32(record + PATH_RECORD_OFFSET(Collides_With_Characters), Collides_With_Characters);
    PutLeI32(record + PATH_RECORD_OFFSET(Collides_With_Dynamic), Collides_With_Dynamic);
    PutLeI32(record + PATH_RECORD_OFFSET(Collides_With_Camera), Collides_With_Camera);
    PutLeI32(record + PATH_RECORD_OFFSET(AI_path_id), AI_path_id);
    // A record of another size is logged and skipped: the members keep their values.
    if (!SerializeFixedChunk(file, "po_1", record, kRecordSize, "CPathObject") ||
        file.GetMode() != ChunkSaver::MODE_READ)
        return;
    s_pathobject_blk1_begin = GetLeI32(record + PATH_RECORD_OFFSET(s_pathobject_blk1_begin));
    Path_looped = GetLeI32(record + PATH_RECORD_OFFSET(Path_looped));
    Path_width = GetLeFloat(record + PATH_RECORD_OFFSET(Path_width));
    Path_height = GetLeFloat(record + PATH_RECORD_OFFSET(Path_height));
    Wall_path = GetLeI32(record + PATH_RECORD_OFFSET(Wall_path));
    Is_Band = GetLeI32(record + PATH_RECORD_OFFSET(Is_Band));
    Collides_With_Characters = GetLeI32(record + PATH_RECORD_OFFSET(Collides_With_Characters));
    Collides_With_Dynamic = GetLeI32(record + PATH_RECORD_OFFSET(Collides_With_Dynamic));
    Collides_With_Camera = GetLeI32(record + PATH_RECORD_OFFSET(Collides_With_Camera));
    AI_path_id = GetLeI32(record + PATH_RECORD_OFFSET(AI_path_id));
    // Path_looped may have changed, and with it the meaning of the cached flag numbers.
    InvalidateFlagCaches();
}

#undef PATH_RECORD_OFFSET
