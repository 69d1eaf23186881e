// CPathSearch: the pathfinder's one interruptible best-first search over the AI map's
// tiles, with its open heap, closed marks, predecessor log, layer route and statistics.
#pragma once

#include "core/Vector.h"
#include "world/AIMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPathfinder;

struct SearchNode
{
    SearchNode() = default;
    SearchNode(CAIMapLayer* layer_, int32_t column_, int32_t row_, int32_t direction_)
        : layer(layer_), column(column_), row(row_), direction(direction_)
    {
    }

    float Key() const { return cost + estimate; }
    bool SamePlace(const SearchNode& other) const
    {
        return layer == other.layer && column == other.column && row == other.row;
    }

    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    // 0-5 a step inside the layer; 6 the start; 6 + k reached by a link from log entry k.
    int32_t direction = 6;
    float cost = 0.0f;
    float estimate = 0.0f;
};

enum PathEvaluationSet
{
    PATH_SET_PATH = 0,
    PATH_SET_COVER = 1,
    PATH_SET_FLEE = 2,
};

// Request flags.
constexpr int32_t PATHFLAG_COVER = 0x01;
constexpr int32_t PATHFLAG_SMALL_LIMIT = 0x02;
constexpr int32_t PATHFLAG_RANDOM_OFFSET = 0x04;
constexpr int32_t PATHFLAG_EXACT = 0x08;
constexpr int32_t PATHFLAG_FLEE = 0x10;
constexpr int32_t PATHFLAG_EXTEND = 0x20;
constexpr int32_t PATHFLAG_SIDEWAYS = 0x40;

// Counters cleared at every start and printed when a search ends.
struct PathSearchStats
{
    int32_t stepCalls = 0;
    int32_t added = 0;
    int32_t removed = 0;
    int32_t reexamined = 0;
    int32_t improved = 0;
    int32_t insertMoves = 0;
    int32_t removeMoves = 0;
    int32_t improveMoves = 0;
    int32_t propagationPops = 0;
    int32_t propagatedImprovements = 0;
    int32_t openSizeSum = 0;
    int32_t openSizeMax = 0;
    float milliseconds = 0.0f;
};

// The values every start writes and the evaluation sets read: the start tile's centre S,
// the unit direction D towards the goal, the threat or flee point P and the squared range.
struct PathReference
{
    CVector3 start;
    CVector3 direction;
    CVector3 point;
    float fleeRangeSquared = 0.0f;
};

class CPathSearch
{
public:
    static constexpr float kNoEstimate = 3.4028235e38f;
    static constexpr int32_t kNoLimit = 2147483647;

    explicit CPathSearch(CPathfinder* owner);
    ~CPathSearch() = default;

    CPathSearch(const CPathSearch&) = delete;
    CPathSearch& operator=(const CPathSearch&) = delete;

    // Forgets the search and clears every mark it left in the tiles.
    void Reset();
    // Forgets the search at once, but leaves the clearing of its tile marks to
    // ContinueReset, so that the pathfinder can spread that work over its slices. Until
    // it is done no new search may begin; Reset and Start finish it first.
    void BeginReset();
    // Clears the marks BeginReset left, reading the clock after every batch of tiles;
    // true when none is left. Each call clears at least one batch, so every slice gets on.
    bool ContinueReset(int64_t deadline);
    bool IsResetPending() const { return !m_pendingClosed.empty() || !m_pendingOpen.empty(); }
    // 0 idle, 1 found (or ended at the closest node), 2 no path, 3 past the deadline (ticks).
    int32_t Step(int64_t deadline);

    // Begins a search between two nodes with an evaluation set; the caller has reset the
    // search and filled the reference values. Path searches compute their layer route.
    void Begin(const SearchNode& start, const SearchNode& goal, PathEvaluationSet set, int32_t flags, int32_t range);

    // Resets and begins a search for a request; false without a source tile (or with one
    // on a disabled layer) or without a destination tile.
    bool Start(const CVector3& source, const CVector3& destination, int32_t flags, int32_t range);
    // The finished search as points in walking order, ending at the exact destination
    // when it was reached.
    void BuildPath(std::vector<PathPoint>& path);
    // Moves the point to a free tile up to distance away (the farthest along the six
    // straight rays with longest); a point off the map stays.
    void AlterPointInRandomDirection(CVector3& point, float distance, bool longest);

    bool IsOpenEmpty() const { return m_open.empty(); }
    int32_t GetOpenSize() const { return static_cast<int32_t>(m_open.size()); }
    // Whether a move into tile (of layer) in direction m crosses no marked border.
    bool PassesBorders(const CAIMapLayer* layer, const CAIMapTile* tile, int32_t m) const;
    // Whether the tile has no border of a marked group on any side.
    bool HasNoMarkedBorder(const CAIMapLayer* layer, const CAIMapTile* tile) const;
    // The cheaper-way update of one open node from a node (the same steps as in Step).
    void ImproveOrInsert(const SearchNode& m);

    // Arrival direction of a tile that the search touched (closed or open); -1 otherwise.
    int32_t GetArrivalDirection(const CAIMapLayer* layer, int32_t column, int32_t row) const;
    static bool IsClosed(const CAIMapTile* tile) { return (tile->Word & AIMAP_TILE_CLOSED) != 0; }
    bool IsOpen(const CAIMapLayer* layer, int32_t column, int32_t row) const;

    const SearchNode& GetStartNode() const { return m_start; }
    const SearchNode& GetGoalNode() const { return m_goal; }
    const SearchNode& GetClosestNode() const { return m_closest; }
    const SearchNode& GetClosestBlockedNode() const { return m_closestBlocked; }
    SearchNode& ClosestNode() { return m_closest; }
    SearchNode& ClosestBlockedNode() { return m_closestBlocked; }
    const std::vector<SearchNode>& GetPredecessorLog() const { return m_log; }
    const std::vector<SearchNode>& GetOpenList() const { return m_open; }
    const PathSearchStats& GetStats() const { return m_stats; }
    PathSearchStats& Stats() { return m_stats; }
    int32_t GetNodeLimit() const { return m_nodeLimit; }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetRange() const { return m_range; }
    bool GetFollowAllLayers() const { return m_followAllLayers; }
    PathEvaluationSet GetEvaluationSet() const { return m_set; }
    CPathfinder* GetOwner() const { return m_owner; }

    float Estimate(const SearchNode& n, const SearchNode& goal) const;
    float StepCost(const SearchNode& from, const SearchNode& to, int32_t direction) const;
    bool GoalTest(const SearchNode& n, const SearchNode& goal) const;

    static PathReference sReference;

    CVector3 m_source;
    CVector3 m_destination;

private:
    float PathEstimate(const SearchNode& n, const SearchNode& goal) const;
    float Bias(const SearchNode& n) const;
    CAIMapTile* TileOf(const SearchNode& n) const { return n.layer->GetTile(n.column, n.row); }

    void Insert(const SearchNode& node);
    SearchNode RemoveTop();
    void MoveUp(int32_t position);
    // Moves the open node at the 1-based position towards the top past every costlier
    // parent, counting each step in `moves`.
    void SiftUp(int32_t position, int32_t& moves);
    struct SideEntry
    {
        int32_t position = 0;
        int32_t arrival = 0;
    };
    struct TileRef
    {
        CAIMapTile* tile;
        CAIMapLayer* layer;
        int32_t cell;
    };
    SideEntry& Side(const CAIMapLayer* layer, int32_t column, int32_t row);
    SideEntry* FindSide(const CAIMapLayer* layer, int32_t column, int32_t row) const;
    void SetPosition(const SearchNode& n, int32_t position) { Side(n.layer, n.column, n.row).position = position; }
    void Propagate(const SearchNode& from);
    void NoteBlocked(const SearchNode& n, bool& blockedNoted);
    void TakeFarthestOpenAsGoal();
    // The free tile reached by trunc(distance / 5) straight steps in a random direction.
    bool RandomStraightOffset(SearchNode& tile, float distance);
    void LongestRay(SearchNode& tile, float distance);
    SearchNode SidewaysWalk(const SearchNode& from, const CVector3& around, float distance);
    void ExtendEnd(const SearchNode& end, int32_t direction, std::vector<PathPoint>& extension);
    // A tile a move may stop on: it exists, carries no footprint and no marked border.
    bool IsFreeTile(const CAIMapLayer* layer, int32_t column, int32_t row) const;
    void ComputeLayerRoute();
    // Clears the marks of up to count tiles that BeginReset left; true when some are left.
    bool ClearPendingMarks(size_t count);

    CPathfinder* m_owner;
    SearchNode m_start;
    SearchNode m_goal;
    SearchNode m_closest;
    SearchNode m_closestBlocked;
    int32_t m_nodeLimit = kNoLimit;
    int32_t m_flags = 0;
    int32_t m_range = 0;
    bool m_followAllLayers = false;
    std::vector<TileRef> m_closedList;
    std::vector<SearchNode> m_propagation;
    std::vector<SearchNode> m_open;
    std::vector<SearchNode> m_log;
    std::vector<CAIMapLayer*> m_routeMarked;
    // A forgotten search's tiles whose marks are still to be cleared.
    std::vector<TileRef> m_pendingClosed;
    std::vector<SearchNode> m_pendingOpen;
    PathEvaluationSet m_set = PATH_SET_PATH;
    PathSearchStats m_stats;
    // The open heap's 1-based positions and the closed tiles' arrival directions, per layer
    // and tile place: either can pass 32,767 with a node limit of 65,536, too many for the
    // 15 spare bits of a tile word, so the word keeps only the closed mark.
    mutable std::vector<std::vector<SideEntry>> m_side;
};
