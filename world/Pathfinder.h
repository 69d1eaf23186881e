// CPathfinder: the scene's AI map with the path search over it, the object manager's
// path-request queue with its per-frame time slice, and the direct debug search.
#pragma once

#include "core/BoundingBox.h"
#include "core/PerfCounter.h"
#include "world/AIMap.h"
#include "world/PathSearch.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CSceneCharacter;
class CFootprintBlocker;

class CPathfinder : public CAIMap
{
public:
    CPathfinder();
    ~CPathfinder() override;

    CPathfinder(const CPathfinder&) = delete;
    CPathfinder& operator=(const CPathfinder&) = delete;

    CPathSearch& GetSearch() { return *m_search; }

    // Blocking groups are the map's wall paths: one state byte each, 1 while a search
    // honours it.
    void SetBlockingGroupCount(int32_t count);
    bool IsGroupMarked(int32_t group) const
    {
        return group >= 0 && static_cast<size_t>(group) < WallPathStates.size() && WallPathStates[static_cast<size_t>(group)] != 0;
    }
    // Clears the marks, then marks each group of the list once; bad or repeated indices
    // are logged and skipped.
    void MarkBlockingGroups(const std::vector<int32_t>* groups);
    const std::vector<int32_t>& GetMarkedGroups() const { return m_markedGroups; }
    // The groups of the scene's wall paths, each once, into groups (emptied first): what a
    // character's searches honour. A group two paths share is logged and kept once.
    static void CollectWallPathGroups(std::vector<int32_t>& groups);

    // The layer switch (scripts reach it through the object manager).
    void SetLayerEnabled(int32_t index, bool enabled);

    // (cosine, sine) of 256 horizontal directions; entry 0 means none.
    static const float (&GetDirectionTable())[256][2];

    // --- Requests ---
    // Queues c at the tail (moving it there when already queued, which drops the search
    // made for it so far). The caller has stored destination, flags and range in c.
    void RequestPath(CSceneCharacter* c);
    // Withdraws c without a callback.
    void CancelPathRequest(CSceneCharacter* c);
    void RemoveRequest(CSceneCharacter* c);
    // Queues c at the tail when it is not queued; a queued character keeps its place and
    // its search.
    void AppendRequest(CSceneCharacter* c);
    // Empties the queue, clearing every queued flag; the head's search is dropped.
    void ClearRequests();
    // The queued character with that object id, or null.
    CSceneCharacter* FindRequest(int32_t objectId) const;
    // Whether c stands in this queue.
    bool IsRequestQueued(const CSceneCharacter* c) const;
    // Moves queued c just before queued other (to the front with other the head); false
    // when either is not queued here. The search belongs to the head: when the head changes
    // it starts again for the new one.
    bool MoveRequestBefore(CSceneCharacter* c, CSceneCharacter* other);
    bool MoveRequestToFront(CSceneCharacter* c);
    CSceneCharacter* GetQueueHead() const { return m_queueHead; }
    CSceneCharacter* GetQueueTail() const { return m_queueTail; }
    // Runs queued searches for at most the budget in milliseconds.
    void ProcessRequests(float budgetMs);
    // A search with no time limit into the debug path; a queued head's search restarts on
    // the next slice.
    bool FindPathNow(const CVector3& from, const CVector3& to, int32_t flags, int32_t range, CBaseObject* requester);
    const std::vector<PathPoint>& GetDebugPath() const { return m_debugPath; }
    // The AI-map tile at a world position within the vertical window [low, high) of
    // position minus tile height.
    bool FindTile(const CVector3& p, CAIMapLayer*& layer, int32_t& column, int32_t& row, float low, float high) const;
    // The octree node whose box holds p and none of whose children does; -1 without nodes.
    int32_t FindOctreeLeaf(const CVector3& p) const;
    void DrawDebug();
    // The octree's leaves as white wire boxes, for inspecting a generated map.
    void DrawOctree(int32_t node, const CBoundingBox& box) const;
    CPerfCounter& GetPerfCounter() { return m_perfCounter; }

    // Sets (or clears) the footprint bit of every tile under the blocker's footprint.
    void MarkFootprint(CFootprintBlocker& blocker, bool mark);
    // Adds to the ordered set each layer of the node and its children whose box overlaps
    // the box strictly.
    void CollectLayersInBox(const CBoundingBox& box, int32_t node, const CBoundingBox& nodeBox,
                            std::vector<CAIMapLayer*>& layers) const;

    // Universal ticks of the clock that serves the slice; tests inject their own through
    // the global timer's counter source.
    static int64_t Now();

private:
    // A cleared or replaced map takes the search and its group marks with it.
    void ResetSearch() override;
    // Marks the head's groups and starts its search; failures are reported and dropped.
    bool StartNextRequest();

    std::vector<PathPoint> m_debugPath;
    std::vector<CAIMapLayer*> m_boxQuery;
    std::vector<int32_t> m_markedGroups;
    std::unique_ptr<CPathSearch> m_search;
    CSceneCharacter* m_queueHead = nullptr;
    CSceneCharacter* m_queueTail = nullptr;
    CPerfCounter m_perfCounter;
};
