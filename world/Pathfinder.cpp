// CPathfinder: blocking-group marks over the AI map, the layer switch and the request
// queue served in a per-frame time slice.
#include "world/Pathfinder.h"

#include "core/Console.h"
#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "mesh/SceneCharacter.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/FootprintBlocker.h"
#include "world/PathObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Serves path requests from a linked queue of characters with a single search object, a time slice
// per ProcessRequests call. The running search belongs to the queue's head, so whatever removes or
// displaces the head also resets the search. Before a search starts, the requester's blocking
// groups are marked in WallPathStates, as the tile tests read those marks. FindTile maps a world
// position to a layer and tile through the octree, and MarkFootprint uses the same octree to flag
// the tiles an obstacle covers.
float sDirectionTable[256][2];

void FillDirectionTable()
{
    // Code 0 stands for no direction and decodes to the zero vector.
    sDirectionTable[0][0] = 0.0f;
    sDirectionTable[0][1] = 0.0f;
    // The table decodes stored direction codes: with the double pi, as the codes were made.
    for (int32_t k = 1; k < 256; ++k)
    {
        // Codes 1 to 255 cover the full circle from -pi to pi: code 1 gives -pi, code 128 gives
        // about 0 and so the vector (1, 0), and code 255 gives about pi.
        const double angle = (static_cast<double>(k - 1) * 0.003937008 * 2.0 - 1.0) * std::numbers::pi;
        sDirectionTable[k][0] = static_cast<float>(std::cos(angle));
        sDirectionTable[k][1] = static_cast<float>(std::sin(angle));
    }
}
} // namespace

const float (&CPathfinder::GetDirectionTable())[256][2]
{
    return sDirectionTable;
}

CPathfinder::CPathfinder()
{
    FillDirectionTable();
    m_search = std::make_unique<CPathSearch>(this);
}

CPathfinder::~CPathfinder()
{
    Clear();
}

// Drops the search together with its blocking groups. Resetting m_search alone, as the queue
// methods do, leaves the groups marked until MarkBlockingGroups next replaces them.
void CPathfinder::ResetSearch()
{
    m_search->Reset();
    for (const int32_t group : m_markedGroups)
        if (static_cast<size_t>(group) < WallPathStates.size())
            WallPathStates[static_cast<size_t>(group)] = 0;
    m_markedGroups.clear();
}

void CPathfinder::SetBlockingGroupCount(int32_t count)
{
    // The recorded indices refer to the old table, so they are dropped along with it; assign then
    // sets the new states to 0.
    m_markedGroups.clear();
    WallPathStates.assign(static_cast<size_t>(count > 0 ? count : 0), 0);
}

// Gathers the path ids of the wall paths in the object manager's list. A repeated id is reported
// and kept once, and the list comes back empty when there is no object manager.
void CPathfinder::CollectWallPathGroups(std::vector<int32_t>& groups)
{
    groups.clear();
    if (gObjectManager == nullptr)
        return;
    for (CPathObject* path = gObjectManager->Paths_first; path; path = path->Paths_next)
    {
        if (!(path->GetType() & TYPE_PATH) || !path->IsWallPath())
            continue;
        if (std::find(groups.begin(), groups.end(), path->AI_path_id) != groups.end())
        {
            ConsolePrint(COLOR_RED, "AI map inconsistency. Please regenerate...");
            continue;
        }
        groups.push_back(path->AI_path_id);
    }
}

// Replaces the marked groups with the given ones; null leaves none marked. m_markedGroups records
// what was set, so the next call can undo exactly that without sweeping the whole table.
void CPathfinder::MarkBlockingGroups(const std::vector<int32_t>* groups)
{
    for (const int32_t group : m_markedGroups)
        if (static_cast<size_t>(group) < WallPathStates.size())
            WallPathStates[static_cast<size_t>(group)] = 0;
    m_markedGroups.clear();
    if (groups == nullptr)
        return;
    for (const int32_t group : *groups)
    {
        // The old marks are gone by now, so a state other than 0 means the group occurs twice in
        // this list.
        if (group < 0 || static_cast<size_t>(group) >= WallPathStates.size() ||
            WallPathStates[static_cast<size_t>(group)] != 0)
        {
            ConsolePrint(COLOR_RED, "AI map inconsistency. Please regenerate...");
            continue;
        }
        WallPathStates[static_cast<size_t>(group)] = 1;
        m_markedGroups.push_back(group);
    }
}

// A source tile on a disabled layer makes CPathSearch::Start fail.
void CPathfinder::SetLayerEnabled(int32_t index, bool enabled)
{
    if (CAIMapLayer* layer = GetLayer(index))
        layer->Enabled = enabled ? 1 : 0;
}

int64_t CPathfinder::Now()
{
    return gGlobalTimer.GetUniversalTime().GetTicks();
}

// --- Queue ---

void CPathfinder::RequestPath(CSceneCharacter* c)
{
    if (c == nullptr)
        return;
    // A repeated request loses its place and goes to the tail. If it was at the head, its search
    // may be half done with the old target, so it is dropped.
    if (c->IsOnPathfinderQueue)
    {
        if (c == m_queueHead)
            m_search->Reset();
        RemoveRequest(c);
    }
    AppendRequest(c);
}

void CPathfinder::CancelPathRequest(CSceneCharacter* c)
{
    if (c == nullptr || !c->IsOnPathfinderQueue)
        return;
    // Compared before the removal, because RemoveRequest moves m_queueHead on.
    if (c == m_queueHead)
        m_search->Reset();
    RemoveRequest(c);
}

// Unlinks the character but leaves the search alone, so a caller that removes the head must reset
// the search itself.
void CPathfinder::RemoveRequest(CSceneCharacter* c)
{
    if (c == nullptr || !c->IsOnPathfinderQueue)
        return;
    c->IsOnPathfinderQueue = 0;
    CSceneCharacter* prev = c->PathRequest_prev;
    CSceneCharacter* next = c->PathRequest_next;
    // A character without a predecessor is the head, and one without a successor is the tail, so
    // the queue's own pointers are updated in those cases.
    if (prev)
        prev->PathRequest_next = next;
    else
        m_queueHead = next;
    if (next)
        next->PathRequest_prev = prev;
    else
        m_queueTail = prev;
    c->PathRequest_prev = nullptr;
    c->PathRequest_next = nullptr;
}

// Does nothing for a character that is already linked, since linking it twice would break the
// chain.
void CPathfinder::AppendRequest(CSceneCharacter* c)
{
    if (c == nullptr || c->IsOnPathfinderQueue)
        return;
    c->IsOnPathfinderQueue = 1;
    c->PathRequest_prev = m_queueTail;
    c->PathRequest_next = nullptr;
    if (m_queueTail)
        m_queueTail->PathRequest_next = c;
    else
        m_queueHead = c;
    m_queueTail = c;
}

// Empties the queue without calling the characters' handlers. The loop relies on linked characters
// having IsOnPathfinderQueue set, because RemoveRequest returns early without it.
void CPathfinder::ClearRequests()
{
    if (m_queueHead)
        m_search->Reset();
    while (m_queueHead)
        RemoveRequest(m_queueHead);
}

CSceneCharacter* CPathfinder::FindRequest(int32_t objectId) const
{
    for (CSceneCharacter* c = m_queueHead; c; c = c->PathRequest_next)
    {
        if (c->id == objectId)
            return c;
    }
    return nullptr;
}

bool CPathfinder::IsRequestQueued(const CSceneCharacter* c) const
{
    // The walk, not the flag alone: the flag does not say whose queue holds c.
    for (const CSceneCharacter* queued = m_queueHead; c && queued; queued = queued->PathRequest_next)
    {
        if (queued == c)
            return true;
    }
    return false;
}

// Places c directly ahead of other and returns false unless both are in this queue.
bool CPathfinder::MoveRequestBefore(CSceneCharacter* c, CSceneCharacter* other)
{
    if (!IsRequestQueued(c) || !IsRequestQueued(other))
        return false;
    if (c == other)
        return true;
    // Kept to tell whether the head really changes. If c is the head and other comes second, c is
    // taken out and put back in the same place, and its search can go on.
    CSceneCharacter* const oldHead = m_queueHead;
    RemoveRequest(c);
    // RemoveRequest cleared the flag, and the links below are set by hand instead of through
    // AppendRequest.
    c->IsOnPathfinderQueue = 1;
    c->PathRequest_next = other;
    // Read after the removal, because c may itself have been the predecessor of other.
    c->PathRequest_prev = other->PathRequest_prev;
    if (other->PathRequest_prev)
        other->PathRequest_prev->PathRequest_next = c;
    else
        m_queueHead = c;
    other->PathRequest_prev = c;
    if (m_queueHead != oldHead)
        m_search->Reset();
    return true;
}

// With an empty queue the head is null, and MoveRequestBefore then returns false.
bool CPathfinder::MoveRequestToFront(CSceneCharacter* c)
{
    return MoveRequestBefore(c, m_queueHead);
}

// Begins a search for the first queued character whose tiles can be found, and tells those before
// it that there is no path. Returns false when the queue runs empty or the attempts are used up.
bool CPathfinder::StartNextRequest()
{
    // A handler that requests again on every failure would otherwise keep this loop going;
    // once every character queued on entry has had its try, the rest waits a slice.
    int32_t attempts = 0;
    for (const CSceneCharacter* c = m_queueHead; c; c = c->PathRequest_next)
        ++attempts;
    while (CSceneCharacter* head = m_queueHead)
    {
        // With three characters that fail and request again, three attempts are made and the
        // fourth pass returns here with the queue still filled.
        if (attempts-- <= 0)
            return false;
        // Must come before Start, which can already test tiles for marked borders while it moves
        // the goal.
        MarkBlockingGroups(&head->AIWallPaths);
        if (m_search->Start(head->GetWorldPosition(), head->PathTarget, head->PathRequestParam1, head->PathRequestParam2))
            return true;
        ConsolePrint(COLOR_RED, "Pathfinder (%s): No source or destination tile found\n", head->Name);
        // Leaves the queue before its handler runs, as a finished search does, so a
        // handler that requests again or deletes its character cannot drop another one.
        RemoveRequest(head);
        head->CallOnNoPath();
    }
    return false;
}

// Steps the head's search until the deadline, delivers finished results and goes on to the next
// request while time remains. An unfinished search keeps its state and resumes in the next call.
void CPathfinder::ProcessRequests(float budgetMs)
{
    m_perfCounter.Begin();
    // Marks left by the last search are cleared even when the queue is empty.
    if (m_queueHead || m_search->IsResetPending())
    {
        // Converts milliseconds to clock ticks: 2 ms at 10,000,000 ticks per second are 20,000
        // ticks.
        const int64_t deadline =
            Now() + static_cast<int64_t>(static_cast<double>(budgetMs) * 0.001 * gCounterFrequency);
        // Clearing the marks of a search that passed its node limit takes longer than the
        // slice's margin, so it is spread over the slices; the next search starts only
        // once every mark is gone, and so finds what it would have found after a whole reset.
        bool clean = m_search->ContinueReset(deadline);
        while (clean && m_queueHead)
        {
            CSceneCharacter* head = m_queueHead;
            const int32_t result = m_search->Step(deadline);
            if (result == 3)
                break;
            // Idle means that the head has no search yet, either because its request is new or
            // because its search was reset in the meantime.
            if (result == 0)
            {
                if (!StartNextRequest())
                    break;
                continue;
            }
            if (result == 1)
                m_search->BuildPath(head->PathPoints);
            // BuildPath needs the search data, so the reset follows it. Both the reset and the
            // removal precede the handler, which can then queue the same character again as a new
            // request.
            m_search->BeginReset();
            RemoveRequest(head);
            // A single point gives nothing to walk along, as when source and destination share a
            // tile, and counts as no path.
            if (result == 1 && head->PathPoints.size() > 1)
                head->CallOnPathFound();
            else
                head->CallOnNoPath();
            // The handler may have changed the queue, so nothing read from it earlier is used from
            // here on.
            clean = m_search->ContinueReset(deadline);
            if (clean && !StartNextRequest())
                break;
        }
    }
    m_perfCounter.End();
}

// Runs a whole search at once and leaves its points in m_debugPath, which stays empty if none is
// found. It shares m_search with the queue, so a queued search in progress is lost and starts
// again from the beginning in a later slice.
bool CPathfinder::FindPathNow(const CVector3& from, const CVector3& to, int32_t flags, int32_t range,
                              CBaseObject* requester)
{
    m_debugPath.clear();
    if (requester && (requester->GetType() & TYPE_BASE_CHARACTER))
    {
        auto* character = static_cast<CSceneCharacter*>(requester);
        CollectWallPathGroups(character->AIWallPaths);
        MarkBlockingGroups(&character->AIWallPaths);
        character->AIWallPaths.clear();
    }
    else
        MarkBlockingGroups(nullptr);
    // A deadline a million seconds ahead lets a single Step call run to its end.
    const int64_t deadline = Now() + static_cast<int64_t>(gCounterFrequency * 1000000.0);
    if (m_search->Start(from, to, flags, range) && m_search->Step(deadline) == 1)
        m_search->BuildPath(m_debugPath);
    m_search->Reset();
    return true;
}

// --- Tiles by position ---

int32_t CPathfinder::FindOctreeLeaf(const CVector3& p) const
{
    // This is the one case that gives -1. The root's own box is not tested, so a point outside it
    // still gets a node.
    if (OctreeNodes.empty())
        return -1;
    int32_t node = 0;
    CBoundingBox box = Bounds;
    for (;;)
    {
        int32_t next = -1;
        CBoundingBox nextBox;
        for (int32_t i = 0; i < 8 && next < 0; ++i)
        {
            const int32_t child = OctreeNodes[static_cast<size_t>(node)].Children[i];
            // Index 0 is the root, which cannot be a child, so values up to 0 mean that the octant
            // has no node.
            if (child <= 0 || static_cast<size_t>(child) >= OctreeNodes.size())
                continue;
            const CBoundingBox octant = box.GetOctant(i);
            // Both limits are inclusive; a point on a face shared by two octants goes to the one
            // with the lower index that has a node.
            if (p.x >= octant.min.x && p.x <= octant.max.x && p.y >= octant.min.y && p.y <= octant.max.y &&
                p.z >= octant.min.z && p.z <= octant.max.z)
            {
                next = child;
                nextBox = octant;
            }
        }
        // The deepest node reached can be an inner one, when the point's octant has no child of
        // its own.
        if (next < 0)
            return node;
        node = next;
        box = nextBox;
    }
}

// Looks first for a tile straight under the point and then, if there is none, for the nearest one
// around it. On failure outLayer is null and the column and row keep the caller's values.
bool CPathfinder::FindTile(const CVector3& p, CAIMapLayer*& outLayer, int32_t& outColumn, int32_t& outRow, float low,
                           float high) const
{
    outLayer = nullptr;
    const int32_t leaf = FindOctreeLeaf(p);
    if (leaf < 0)
        return false;
    const CAIMapOctreeNode& node = OctreeNodes[static_cast<size_t>(leaf)];
    // Gives null for an index outside OctreeLayers, which both passes skip.
    auto layerAt = [this, &node](int32_t i) -> CAIMapLayer* {
        const int32_t at = node.First + i;
        return at >= 0 && static_cast<size_t>(at) < OctreeLayers.size() ? OctreeLayers[static_cast<size_t>(at)] : nullptr;
    };
    CAIMapLayer* best = nullptr;
    int32_t bestColumn = 0;
    int32_t bestRow = 0;
    float limit = high;
    for (int32_t i = 0; i < node.Count; ++i)
    {
        CAIMapLayer* layer = layerAt(i);
        if (layer == nullptr)
            continue;
        const CBoundingBox& b = layer->Bounds;
        if (!(b.min.x <= p.x && p.x <= b.max.x && b.min.z <= p.z && p.z <= b.max.z && b.min.y + low <= p.y &&
              p.y <= b.max.y + high))
            continue;
        int32_t column = 0;
        int32_t row = 0;
        layer->PositionToTile(p, column, row);
        const CAIMapTile* tile = layer->GetTile(column, row);
        if (tile == nullptr)
            continue;
        const float d = p.y - tile->GetHeight();
        // Narrowing the limit selects the highest tile within the window. With low -3 and a point
        // at height 10, tiles at 8 and 12 give 2 and -2, so the one at 12 wins; a tile at 14 gives
        // -4 and is rejected.
        if (low <= d && d < limit)
        {
            limit = d;
            best = layer;
            bestColumn = column;
            bestRow = row;
        }
    }
    if (best == nullptr)
    {
        // The second pass covers points just beside the map or over a gap. It widens the bounds by
        // 40 units and tries the 7 by 7 tiles around the point; height is now just a filter, and
        // the smallest horizontal distance to a centre decides.
        float bestDistance = 3.4028235e38f;
        for (int32_t i = 0; i < node.Count; ++i)
        {
            CAIMapLayer* layer = layerAt(i);
            if (layer == nullptr)
                continue;
            const CBoundingBox& b = layer->Bounds;
            if (!(b.min.x - 40.0f <= p.x && p.x <= b.max.x + 40.0f && b.min.z - 40.0f <= p.z &&
                  p.z <= b.max.z + 40.0f && b.min.y + low <= p.y && p.y <= b.max.y + high))
                continue;
            int32_t column0 = 0;
            int32_t row0 = 0;
            layer->PositionToTile(p, column0, row0);
            for (int32_t dr = -3; dr <= 3; ++dr)
                for (int32_t dc = -3; dc <= 3; ++dc)
                {
                    const CAIMapTile* tile = layer->GetTile(column0 + dc, row0 + dr);
                    if (tile == nullptr)
                        continue;
                    const float d = p.y - tile->GetHeight();
                    if (!(low <= d && d < high))
                        continue;
                    const CVector3 centre = layer->GetTilePosition(column0 + dc, row0 + dr);
                    const float distance = std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.z - centre.z) * (p.z - centre.z));
                    if (distance < bestDistance)
                    {
                        bestDistance = distance;
                        best = layer;
                        bestColumn = column0 + dc;
                        bestRow = row0 + dr;
                    }
                }
        }
    }
    if (best == nullptr)
        return false;
    outLayer = best;
    outColumn = bestColumn;
    outRow = bestRow;
    return true;
}

// --- Debug drawing ---

void CPathfinder::DrawDebug()
{
    CMeshDataPool::DrawWireBox(Bounds, Vector(0.0f, 0.0f, 1.0f, 1.0f), Matrix::IDENTITY, 0.0f);
    for (const auto& layer : Layers)
        layer->DrawDebug();
    // A line strip needs at least two points.
    if (m_debugPath.size() >= 2)
    {
        std::vector<CVector3> points;
        points.reserve(m_debugPath.size());
        for (const PathPoint& p : m_debugPath)
            points.emplace_back(p.x, p.y, p.z);
        CMeshDataPool::DrawLines(PRIMITIVE_LINE_STRIP, points.data(), static_cast<int32_t>(points.size()),
                                 Vector(1.0f, 0.0f, 0.0f, 0.6f), Matrix::IDENTITY, 1.0f);
    }
}

// Draws the boxes of nodes without children, passing each child's box down because the octants are
// derived from the parent's box.
void CPathfinder::DrawOctree(int32_t node, const CBoundingBox& box) const
{
    if (node < 0 || static_cast<size_t>(node) >= OctreeNodes.size())
        return;
    bool hasChild = false;
    for (int32_t i = 0; i < 8; ++i)
    {
        const int32_t child = OctreeNodes[static_cast<size_t>(node)].Children[i];
        if (child <= 0)
            continue;
        hasChild = true;
        DrawOctree(child, box.GetOctant(i));
    }
    if (!hasChild)
        CMeshDataPool::DrawWireBox(box, Vector(1.0f, 1.0f, 1.0f, 1.0f), Matrix::IDENTITY, 0.0f);
}

// --- Footprints ---

namespace
{
bool Overlaps(const CBoundingBox& a, const CBoundingBox& b)
{
    // The comparisons are strict, so boxes that merely touch do not overlap.
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y && a.min.z < b.max.z &&
           a.max.z > b.min.z;
}
} // namespace

// Adds the layers that overlap the box, descending just into octree nodes that overlap it as well.
// Layers listed at inner nodes count too.
void CPathfinder::CollectLayersInBox(const CBoundingBox& box, int32_t node, const CBoundingBox& nodeBox,
                                     std::vector<CAIMapLayer*>& layers) const
{
    if (node < 0 || static_cast<size_t>(node) >= OctreeNodes.size() || !Overlaps(box, nodeBox))
        return;
    const CAIMapOctreeNode& n = OctreeNodes[static_cast<size_t>(node)];
    for (int32_t i = 0; i < n.Count; ++i)
    {
        const int32_t at = n.First + i;
        if (at < 0 || static_cast<size_t>(at) >= OctreeLayers.size())
            continue;
        CAIMapLayer* layer = OctreeLayers[static_cast<size_t>(at)];
        if (layer == nullptr || !Overlaps(layer->Bounds, box))
            continue;
        // A layer can be listed in several nodes. Keeping the vector sorted by pointer finds
        // duplicates with a binary search, so the caller must pass an empty or equally sorted
        // vector.
        const auto place = std::lower_bound(layers.begin(), layers.end(), layer);
        if (place == layers.end() || *place != layer)
            layers.insert(place, layer);
    }
    for (int32_t i = 0; i < 8; ++i)
    {
        const int32_t child = n.Children[i];
        if (child <= 0)
            continue;
        CollectLayersInBox(box, child, nodeBox.GetOctant(i), layers);
    }
}

// Sets or clears the footprint flag on the tiles whose centres lie inside the blocker's footprint.
// Clearing finds its tiles from the current footprint, so it has to happen before the blocker
// moves, or the flags at the old place would remain.
void CPathfinder::MarkFootprint(CFootprintBlocker& blocker, bool mark)
{
    const Footprint& footprint = blocker.GetFootprint();
    const CBoundingBox& box = footprint.box;
    m_boxQuery.clear();
    if (!OctreeNodes.empty())
        CollectLayersInBox(box, 0, Bounds, m_boxQuery);
    for (CAIMapLayer* layer : m_boxQuery)
    {
        int32_t c0 = 0;
        int32_t r0 = 0;
        int32_t c1 = 0;
        int32_t r1 = 0;
        // The box corners give the range of columns and rows to try; places without a tile are
        // skipped below.
        layer->PositionToTile(box.min, c0, r0);
        layer->PositionToTile(box.max, c1, r1);
        for (int32_t c = c0; c <= c1; ++c)
            for (int32_t r = r0; r <= r1; ++r)
            {
                CAIMapTile* tile = layer->GetTile(c, r);
                if (tile == nullptr)
                    continue;
                const CVector3 centre = layer->GetTilePosition(c, r);
                // The height test keeps tiles above or below the obstacle unflagged where floors
                // lie over one another.
                if (centre.y < box.min.y || centre.y > box.max.y || !footprint.IsPointInside(centre))
                    continue;
                if (mark)
                    tile->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
                else
                    tile->ObstacleFlags &= static_cast<uint8_t>(~AIMAP_TILE_FOOTPRINT);
            }
    }
    if (!mark)
        blocker.ClearNodes();
}
