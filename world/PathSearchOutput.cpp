// CPathSearch request side: starting a search from a request's positions and flags,
// turning a finished search into a smoothed point list, and moving points over free tiles.
#include "core/GlobalTimer.h"
#include "world/PathSearch.h"
#include "world/Pathfinder.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Turns a request's two positions into the start and goal tiles of a search, and a finished search
// back into world points. Start resets the search, adjusts the goal as the flags ask, fills the
// shared sReference values and hands over to Begin. Once the search has been stepped to its end,
// BuildPath must run before the next reset, because it walks back over the arrival directions the
// search left behind. The helpers that shift a goal or a point stay on one layer and stop at tiles
// that are not free.
constexpr float kWindowLow = -3.0f;
constexpr float kWindowHigh = 30.0f;
constexpr float kExtendDistance = 20.0f;

// The shared 15-bit generator.
int32_t Rand15()
{
    return std::rand() & 0x7FFF;
}

float RandomAngle()
{
    // Rand15 gives 0 to 32767, and 32767 / 16383.5 is 2, so the angle runs from 0 to 2 pi with
    // both ends included.
    return static_cast<float>(Rand15()) * kPi / 16383.5f;
}

CVector3 Centre(const SearchNode& n)
{
    return n.layer->GetTilePosition(n.column, n.row);
}

PathPoint MakePoint(const CVector3& p, const CAIMapLayer* layer)
{
    return PathPoint{p.x, p.y, p.z, layer->Index};
}
} // namespace

// Judges the tile alone, not the move into it: a marked border on any side rules it out, where
// PassesBorders looks at the borders crossed in one direction.
bool CPathSearch::IsFreeTile(const CAIMapLayer* layer, int32_t column, int32_t row) const
{
    const CAIMapTile* tile = layer->GetTile(column, row);
    return tile != nullptr && !(tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT) && HasNoMarkedBorder(layer, tile);
}

bool CPathSearch::Start(const CVector3& source, const CVector3& destination, int32_t flags, int32_t range)
{
    // Finishes a pending reset too, so no closed marks are left when SidewaysWalk uses the same
    // bit below.
    Reset();
    m_stats = PathSearchStats();
    m_flags = flags;
    m_range = range;
    m_source = source;
    m_destination = destination;

    CAIMapLayer* sourceLayer = nullptr;
    int32_t sourceColumn = 0;
    int32_t sourceRow = 0;
    if (!m_owner->FindTile(source, sourceLayer, sourceColumn, sourceRow, kWindowLow, kWindowHigh) ||
        !sourceLayer->Enabled)
        return false;
    const SearchNode start(sourceLayer, sourceColumn, sourceRow, 6);

    SearchNode goal;
    if (flags & PATHFLAG_SIDEWAYS)
    {
        // Here the destination is the point to walk around and the range is the length of the
        // walk; its sign picks the side.
        goal = SidewaysWalk(start, destination, static_cast<float>(range));
        // BuildPath ends the path at m_destination, so it has to follow the goal whenever the goal
        // is moved.
        m_destination = Centre(goal);
    }
    else
    {
        CAIMapLayer* layer = nullptr;
        int32_t column = 0;
        int32_t row = 0;
        if (!m_owner->FindTile(destination, layer, column, row, kWindowLow, kWindowHigh))
            return false;
        goal = SearchNode(layer, column, row, 6);
    }
    if (flags & PATHFLAG_RANDOM_OFFSET)
    {
        // A range of zero or less falls back to 40, which makes 40 / 5 = 8 steps. If the first
        // step is blocked, the goal and the exact destination stay as they were.
        if (RandomStraightOffset(goal, static_cast<float>(range <= 0 ? 40 : range)))
            m_destination = Centre(goal);
    }

    const int64_t began = CPathfinder::Now();
    sReference.start = Centre(start);
    CVector3 d = Centre(goal) - sReference.start;
    // With start and goal on the same tile the difference is zero; it is then left unscaled, which
    // avoids a division by zero.
    if (std::fabs(d.x) > 1e-6f || std::fabs(d.y) > 1e-6f || std::fabs(d.z) > 1e-6f)
        d = d * (1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    sReference.direction = d;

    PathEvaluationSet set = PATH_SET_PATH;
    // Cover is tested first, so it wins when a request carries both flags.
    if (flags & PATHFLAG_COVER)
    {
        set = PATH_SET_COVER;
        sReference.point = destination;
        // Cover keeps the requested destination as the reference point and turns the direction
        // round, so that it leads from the goal to the start.
        sReference.direction = -d;
    }
    else if (flags & PATHFLAG_FLEE)
    {
        set = PATH_SET_FLEE;
        const float angle = RandomAngle();
        // The point lies 0.1 away from the goal's centre in a random horizontal direction, so it
        // does not coincide with that centre.
        sReference.point = Centre(goal) + CVector3(std::cos(angle) * 0.1f, 0.0f, std::sin(angle) * 0.1f);
        // Converted before multiplying, because the square of a large range would overflow an
        // int32_t.
        sReference.fleeRangeSquared = static_cast<float>(range) * static_cast<float>(range);
    }
    Begin(start, goal, set, flags, range);
    m_stats.milliseconds +=
        static_cast<float>(static_cast<double>(CPathfinder::Now() - began) / gCounterFrequency * 1000.0);
    return true;
}

bool CPathSearch::RandomStraightOffset(SearchNode& tile, float distance)
{
    const float angle = RandomAngle();
    const float stepX = 5.0f * std::cos(angle);
    const float stepZ = 5.0f * std::sin(angle);
    CVector3 at = Centre(tile);
    // NaN or infinite distances (from scripts) take no step rather than an undefined count.
    const float count = std::isfinite(distance) ? distance * 0.2f : 0.0f;
    // The fraction is dropped: a distance of 12 gives 2.4 and so 2 steps. The cap keeps the
    // conversion to int32_t defined for huge distances, and a negative distance takes no step.
    const int32_t steps = count > 0.0f ? static_cast<int32_t>(std::fmin(count, 1e6f)) : 0;
    bool moved = false;
    for (int32_t i = 0; i < steps; ++i)
    {
        at.x += stepX;
        at.z += stepZ;
        int32_t column = 0;
        int32_t row = 0;
        tile.layer->PositionToTile(at, column, row);
        // The tile keeps the last free place reached; free tiles beyond an obstacle are not tried.
        if (!IsFreeTile(tile.layer, column, row))
            break;
        tile.column = column;
        tile.row = row;
        moved = true;
    }
    return moved;
}

// Follows the six straight rays from a random first direction and stops at the first tile at least
// distance away. If no ray gets that far, the farthest free tile wins, or the tile itself when its
// neighbours are blocked.
void CPathSearch::LongestRay(SearchNode& tile, float distance)
{
    const CVector3 origin = Centre(tile);
    const float wanted = std::isfinite(distance) ? distance * distance : 0.0f;
    // The random start varies the result when several rays reach the distance, since the first one
    // to do so ends the search.
    const int32_t first = Rand15() % 6;
    SearchNode best = tile;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < 6; ++i)
    {
        const int32_t direction = (first + i) % 6;
        int32_t column = tile.column;
        int32_t row = tile.row;
        for (;;)
        {
            CAIMapLayer::StepToNeighbour(column, row, direction);
            if (!IsFreeTile(tile.layer, column, row))
                break;
            const CVector3 c = tile.layer->GetTilePosition(column, row);
            const float d = (c.x - origin.x) * (c.x - origin.x) + (c.y - origin.y) * (c.y - origin.y) +
                            (c.z - origin.z) * (c.z - origin.z);
            if (d > bestDistance)
            {
                bestDistance = d;
                best = SearchNode(tile.layer, column, row, 6);
            }
            if (d >= wanted)
            {
                tile = SearchNode(tile.layer, column, row, 6);
                return;
            }
        }
    }
    tile = best;
}

// Walks tile by tile around q, choosing the neighbour that best keeps the starting distance from
// q, until the walk is longer than distance or no neighbour qualifies. The length is checked after
// a step, so even a distance of 0 moves one tile if it can.
SearchNode CPathSearch::SidewaysWalk(const SearchNode& from, const CVector3& q, float distance)
{
    CAIMapLayer* layer = from.layer;
    const CVector3 c = Centre(from);
    // This is the horizontal offset to q turned by a right angle: from (0, 0, 0) with q at (10, 0,
    // 0) it is (0, 0, 10), so the walk heads for positive z.
    CVector3 side(-(q.z - c.z), 0.0f, q.x - c.x);
    const float radiusSquared = (c.x - q.x) * (c.x - q.x) + (c.y - q.y) * (c.y - q.y) + (c.z - q.z) * (c.z - q.z);
    if (distance < 0.0f)
    {
        side = -side;
        distance = -distance;
    }
    if (!std::isfinite(distance))
        distance = 0.0f;
    std::vector<CAIMapTile*> remembered;
    SearchNode at = from;
    float walked = 0.0f;
    for (;;)
    {
        bool found = false;
        SearchNode next;
        float bestRating = 0.0f;
        for (int32_t d = 0; d < 6; ++d)
        {
            int32_t column = at.column;
            int32_t row = at.row;
            CAIMapLayer::StepToNeighbour(column, row, d);
            CAIMapTile* tile = layer->GetTile(column, row);
            if (tile == nullptr || IsClosed(tile) || !IsFreeTile(layer, column, row))
                continue;
            // Marked before the side test, so a rejected tile is not looked at again either. As no
            // tile is examined twice, the walk must end.
            tile->Word |= AIMAP_TILE_CLOSED;
            remembered.push_back(tile);
            const CVector3 n = layer->GetTilePosition(column, row);
            // Keeps the walk in the half plane it set out into. The start tile itself gives 0 and
            // so cannot be entered again, and if q lies straight above or below the start, side is
            // zero and no neighbour passes.
            if ((n.x - c.x) * side.x + (n.y - c.y) * side.y + (n.z - c.z) * side.z <= 0.0f)
                continue;
            const float toQ = (n.x - q.x) * (n.x - q.x) + (n.y - q.y) * (n.y - q.y) + (n.z - q.z) * (n.z - q.z);
            const float rating = std::fabs(toQ - radiusSquared);
            if (!found || rating < bestRating)
            {
                found = true;
                bestRating = rating;
                next = SearchNode(layer, column, row, 6);
            }
        }
        if (!found)
            break;
        const CVector3 a = Centre(at);
        const CVector3 b = Centre(next);
        walked += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        at = next;
        if (walked > distance)
            break;
    }
    // The real search reads the same bits, so they must be gone before Begin runs.
    for (CAIMapTile* tile : remembered)
        tile->Word &= ~AIMAP_TILE_SEARCH_BITS;
    return at;
}

// Lengthens the path beyond its end, straight on where possible and otherwise one direction to the
// side chosen here for the whole extension. It stops when both moves are blocked or would reach 20
// units from the end tile.
void CPathSearch::ExtendEnd(const SearchNode& end, int32_t direction, std::vector<PathPoint>& extension)
{
    const int32_t sideOffset = (Rand15() & 1) ? 1 : -1;
    const CVector3 origin = Centre(end);
    SearchNode at = end;
    for (;;)
    {
        bool moved = false;
        for (const int32_t offset : {0, sideOffset})
        {
            // Adding 6 keeps the remainder positive: direction 0 with offset -1 becomes 5.
            const int32_t m = (direction + offset + 6) % 6;
            int32_t column = at.column;
            int32_t row = at.row;
            CAIMapLayer::StepToNeighbour(column, row, m);
            const CAIMapTile* tile = at.layer->GetTile(column, row);
            if (tile == nullptr || !PassesBorders(at.layer, tile, m) || (tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT))
                continue;
            const CVector3 c = at.layer->GetTilePosition(column, row);
            const float d = (c.x - origin.x) * (c.x - origin.x) + (c.y - origin.y) * (c.y - origin.y) +
                            (c.z - origin.z) * (c.z - origin.z);
            if (!(d < kExtendDistance * kExtendDistance))
                continue;
            at = SearchNode(at.layer, column, row, 6);
            extension.push_back(MakePoint(c, at.layer));
            moved = true;
            break;
        }
        if (!moved)
            return;
    }
}

void CPathSearch::BuildPath(std::vector<PathPoint>& path)
{
    // A blocked node that received an estimate takes precedence over the closest node as the end
    // of the path.
    if (m_closestBlocked.estimate < kNoEstimate)
        m_closest = m_closestBlocked;
    const SearchNode end = m_closest;

    // Collected from the end backwards.
    std::vector<PathPoint> collected;
    if (end.layer == nullptr)
    {
        path.clear();
        return;
    }
    // The exact destination goes in ahead of the goal tile's centre, and so comes after it once
    // the order is reversed.
    if (end.SamePlace(m_goal))
        collected.push_back(MakePoint(m_destination, end.layer));
    SearchNode at = end;
    int32_t endDirection = -1;
    bool first = true;
    // Each tile is visited once at most, so a damaged chain cannot loop.
    size_t guard = m_closedList.size() + m_open.size() + 1;
    while (!at.SamePlace(m_start) && guard-- > 0)
    {
        collected.push_back(MakePoint(Centre(at), at.layer));
        const int32_t direction = GetArrivalDirection(at.layer, at.column, at.row);
        if (first)
        {
            endDirection = direction;
            first = false;
        }
        if (direction < 0)
            break;
        // From 6 upwards the value names a log entry, so 9 continues at m_log[3], possibly on
        // another layer. Below 6 the walk goes back the opposite way: a tile entered in direction
        // 1 is left in direction 4.
        if (direction >= 6)
        {
            const size_t k = static_cast<size_t>(direction - 6);
            if (k >= m_log.size())
                break;
            at = m_log[k];
        }
        else
            CAIMapLayer::StepToNeighbour(at.column, at.row, (direction + 3) % 6);
    }

    std::vector<PathPoint> extension;
    // The loop leaves out the start tile, so a search that got no farther than its start yields
    // that single point.
    if (collected.empty())
        collected.push_back(MakePoint(Centre(m_start), m_start.layer));
    else if ((m_flags & PATHFLAG_EXTEND) && endDirection >= 0 && endDirection < 6)
        ExtendEnd(end, endDirection, extension);

    path.clear();
    const size_t count = collected.size();
    for (size_t i = count; i-- > 0;)
    {
        PathPoint p = collected[i];
        // Inner points become the mean of themselves and their two neighbours, while both ends
        // stay exact. The neighbours come from the unsmoothed list, so x values 0, 5, 25 put the
        // middle at 10 whatever was smoothed before.
        if (i != 0 && i != count - 1)
        {
            const PathPoint& a = collected[i + 1];
            const PathPoint& b = collected[i - 1];
            p.x = (a.x + p.x + b.x) * 0.33333334f;
            p.y = (a.y + p.y + b.y) * 0.33333334f;
            p.z = (a.z + p.z + b.z) * 0.33333334f;
        }
        path.push_back(p);
    }
    path.insert(path.end(), extension.begin(), extension.end());
}

void CPathSearch::AlterPointInRandomDirection(CVector3& point, float distance, bool longest)
{
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    if (!m_owner->FindTile(point, layer, column, row, kWindowLow, kWindowHigh))
        return;
    SearchNode tile(layer, column, row, 6);
    // A script's NaN or infinite distance counts as 0: the point goes to its tile's centre
    // and takes no step.
    if (!std::isfinite(distance))
        distance = 0.0f;
    else if (longest)
        LongestRay(tile, distance);
    else
        RandomStraightOffset(tile, distance);
    point = Centre(tile);
}
