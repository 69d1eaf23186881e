// CPathSearch: open heap, expansion with forward pruning, improvement propagation, the
// layer route between AI-map layers and the three evaluation sets.
#include "world/PathSearch.h"

#include "core/Console.h"
#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "world/Pathfinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Searches the AI map's tiles best-first from a start to a goal, in slices that can stop at a
// deadline and go on later. Begin sets up the search and seeds the heap, Step removes the top node
// and adds or improves its neighbours, and the arrival directions left in the side tables, with
// the bridge log, let a route be read backwards. The heap and the side tables must stay in step,
// as a tile's entry holds its heap position. sReference is static, shared by every search, and
// must hold the current search's values before Begin and during Step, because the evaluation
// functions read it.
PathReference CPathSearch::sReference;

namespace
{
constexpr int32_t kExpansionsPerClockRead = 50;
// Added to the route estimate for a layer change, on top of the tiles to cross.
constexpr float kLayerRoutePenalty = 30.0f;

CVector3 TileCentre(const SearchNode& n)
{
    return n.layer->GetTilePosition(n.column, n.row);
}
} // namespace

CPathSearch::CPathSearch(CPathfinder* owner) : m_owner(owner) {}

// Creates the layer's table on first use, so a search pays for the layers it touches. Growing
// m_side may move the tables themselves, but not the entries they hold on the heap.
CPathSearch::SideEntry& CPathSearch::Side(const CAIMapLayer* layer, int32_t column, int32_t row)
{
    const size_t index = static_cast<size_t>(layer->Index);
    if (index >= m_side.size())
        m_side.resize(index + 1);
    std::vector<SideEntry>& table = m_side[index];
    if (table.empty())
        table.resize(static_cast<size_t>(layer->Columns) * static_cast<size_t>(layer->Rows));
    return table[static_cast<size_t>(row * layer->Columns + column)];
}

// The lookup that does not allocate: null means that nothing was recorded on this layer yet. The
// caller must have checked that the tile exists, since the cell index is not tested here.
CPathSearch::SideEntry* CPathSearch::FindSide(const CAIMapLayer* layer, int32_t column, int32_t row) const
{
    const size_t index = static_cast<size_t>(layer->Index);
    if (index >= m_side.size() || m_side[index].empty())
        return nullptr;
    return &m_side[index][static_cast<size_t>(row * layer->Columns + column)];
}

bool CPathSearch::IsOpen(const CAIMapLayer* layer, int32_t column, int32_t row) const
{
    const CAIMapTile* tile = layer->GetTile(column, row);
    if (tile == nullptr || IsClosed(tile))
        return false;
    const SideEntry* side = FindSide(layer, column, row);
    // Heap positions count from 1, which leaves 0 to mean that the tile is not in the heap.
    return side != nullptr && side->position != 0;
}

// Answers from the side entry for a closed tile and from the heap node for an open one, as the
// direction of an open tile may still change. The result is -1 for a tile that is off the map or
// not reached.
int32_t CPathSearch::GetArrivalDirection(const CAIMapLayer* layer, int32_t column, int32_t row) const
{
    const CAIMapTile* tile = layer->GetTile(column, row);
    const SideEntry* side = tile ? FindSide(layer, column, row) : nullptr;
    if (side == nullptr)
        return -1;
    // Closed is tested first because TakeFarthestOpenAsGoal closes a tile that still has a heap
    // position; its recorded arrival is the one to use.
    if (IsClosed(tile))
        return side->arrival;
    if (side->position != 0)
        return m_open[static_cast<size_t>(side->position - 1)].direction;
    return -1;
}

// Clears the whole search in one call, however long it takes; BeginReset followed by ContinueReset
// spreads the same work over several calls.
void CPathSearch::Reset()
{
    BeginReset();
    ClearPendingMarks(SIZE_MAX);
    m_pendingClosed = std::vector<TileRef>();
    m_pendingOpen = std::vector<SearchNode>();
}

// Hands the closed and open lists over as pending work without touching their tiles. Until
// ContinueReset returns true, old closed bits and heap positions still stand on the map, and a new
// search would skip those tiles or index the wrong heap.
void CPathSearch::BeginReset()
{
    // Marks left by an earlier forgotten search join this one's.
    if (m_pendingClosed.empty())
        m_pendingClosed.swap(m_closedList);
    else
        m_pendingClosed.insert(m_pendingClosed.end(), m_closedList.begin(), m_closedList.end());
    m_closedList = std::vector<TileRef>();
    if (m_pendingOpen.empty())
        m_pendingOpen.swap(m_open);
    else
        m_pendingOpen.insert(m_pendingOpen.end(), m_open.begin(), m_open.end());
    m_open.clear();
    m_log.clear();
    m_propagation.clear();
    // Layer marks are few, so they are removed at once rather than left pending.
    for (CAIMapLayer* layer : m_routeMarked)
        layer->routeMark = false;
    m_routeMarked = std::vector<CAIMapLayer*>();
}

// Clears up to count tiles, with the two lists sharing that budget: with 256 allowed and 100
// closed tiles pending, up to 156 open ones follow. Returns true while tiles remain.
bool CPathSearch::ClearPendingMarks(size_t count)
{
    for (; count > 0 && !m_pendingClosed.empty(); --count)
    {
        const TileRef& ref = m_pendingClosed.back();
        ref.tile->Word &= ~AIMAP_TILE_SEARCH_BITS;
        m_side[static_cast<size_t>(ref.layer->Index)][static_cast<size_t>(ref.cell)] = SideEntry();
        m_pendingClosed.pop_back();
    }
    for (; count > 0 && !m_pendingOpen.empty(); --count)
    {
        const SearchNode& n = m_pendingOpen.back();
        if (CAIMapTile* tile = TileOf(n))
            tile->Word &= ~AIMAP_TILE_SEARCH_BITS;
        // A tile may stand in both lists, as the goal taken by TakeFarthestOpenAsGoal does;
        // clearing it twice gives the same result.
        Side(n.layer, n.column, n.row) = SideEntry();
        m_pendingOpen.pop_back();
    }
    return IsResetPending();
}

bool CPathSearch::ContinueReset(int64_t deadline)
{
    // A few tens of microseconds of clearing between clock reads.
    constexpr size_t kTilesPerClockRead = 256;
    if (!IsResetPending())
        return true;
    // One batch is cleared before the first clock read, so even a call made after the deadline
    // makes progress and repeated calls finish.
    while (ClearPendingMarks(kTilesPerClockRead))
    {
        if (gGlobalTimer.GetUniversalTime().GetTicks() > deadline)
            return false;
    }
    // Assigning new vectors gives the memory back, which clear() would not do.
    m_pendingClosed = std::vector<TileRef>();
    m_pendingOpen = std::vector<SearchNode>();
    return true;
}

// Expects the marks of the previous search to be gone and sReference to be filled. The order
// inside matters: the layer route must exist before the first Estimate, which reads the exits and
// route estimates of the layers.
void CPathSearch::Begin(const SearchNode& start, const SearchNode& goal, PathEvaluationSet set, int32_t flags,
                        int32_t range)
{
    m_flags = flags;
    m_range = range;
    m_start = start;
    // Direction 6 stands for no arriving step, so the start is expanded in all six directions.
    m_start.direction = 6;
    m_start.cost = 0.0f;
    m_start.estimate = 0.0f;
    m_goal = goal;
    m_goal.direction = 6;
    m_goal.cost = 0.0f;
    m_goal.estimate = 0.0f;
    m_closest = m_start;
    m_closest.estimate = kNoEstimate;
    m_closestBlocked = m_closest;
    m_set = set;
    m_followAllLayers = set == PATH_SET_COVER;
    m_nodeLimit = set == PATH_SET_COVER ? 1600 : 65536;
    if (set == PATH_SET_PATH)
        ComputeLayerRoute();
    // Applied after the limits of the sets, so it also replaces the 1600 of a cover search.
    if (flags & PATHFLAG_SMALL_LIMIT)
        m_nodeLimit = 1024;
    // Every removal closes one tile, so the closed list never holds more than the limit and
    // two (the last removal and a cover search's farthest node): room for them now spares
    // the search copying the list as it grows, a copy of up to 1.5 MB that no clock read
    // interrupts.
    m_closedList.reserve(static_cast<size_t>(m_nodeLimit) + 2);
    SearchNode first = m_start;
    first.estimate = Estimate(first, m_goal);
    Insert(first);
}

// --- Open heap ---

void CPathSearch::Insert(const SearchNode& node)
{
    ++m_stats.added;
    m_open.push_back(node);
    SiftUp(static_cast<int32_t>(m_open.size()), m_stats.insertMoves);
}

// Closes the top node's tile, records its arrival direction, then refills the root by sinking the
// last node. The heap must not be empty; Step makes sure of that on entry and at the end of each
// expansion.
SearchNode CPathSearch::RemoveTop()
{
    ++m_stats.removed;
    const SearchNode top = m_open.front();
    CAIMapTile* tile = TileOf(top);
    tile->Word |= AIMAP_TILE_CLOSED;
    SideEntry& side = Side(top.layer, top.column, top.row);
    // Must come before the sinking below, which writes the positions of the nodes that remain.
    side.position = 0;
    side.arrival = top.direction;
    m_closedList.push_back({tile, top.layer, top.row * top.layer->Columns + top.column});

    const SearchNode moving = m_open.back();
    m_open.pop_back();
    const int32_t count = static_cast<int32_t>(m_open.size());
    // When the removed node was the last one, moving is that same node, and writing its position
    // would put a closed tile back among the open ones.
    if (count > 0)
    {
        const float key = moving.Key();
        int32_t position = 1;
        // The children of position p are 2p and 2p + 1, stored one index lower. With 5 nodes,
        // position 2 has children 4 and 5, at indices 3 and 4.
        while (2 * position <= count)
        {
            int32_t child = 2 * position;
            if (child + 1 <= count && m_open[static_cast<size_t>(child)].Key() < m_open[static_cast<size_t>(child - 1)].Key())
                ++child;
            ++m_stats.removeMoves;
            const SearchNode& c = m_open[static_cast<size_t>(child - 1)];
            // The smaller child rises only if its key is strictly below the sinking node's, so
            // equal keys end the descent.
            if (!(c.Key() < key))
                break;
            m_open[static_cast<size_t>(position - 1)] = c;
            SetPosition(c, position);
            position = child;
        }
        m_open[static_cast<size_t>(position - 1)] = moving;
        SetPosition(moving, position);
    }
    return top;
}

void CPathSearch::MoveUp(int32_t position)
{
    SiftUp(position, m_stats.improveMoves);
}

// Moves parents down into the gap until the node's place is found, then writes the node once. It
// restores the order only after a key got smaller or a node was appended; a key that grew would
// have to sink instead.
void CPathSearch::SiftUp(int32_t position, int32_t& moves)
{
    // A copy, because the first parent moved down overwrites this slot.
    const SearchNode node = m_open[static_cast<size_t>(position - 1)];
    const float key = node.Key();
    while (position > 1 && m_open[static_cast<size_t>(position / 2 - 1)].Key() > key)
    {
        const SearchNode& parent = m_open[static_cast<size_t>(position / 2 - 1)];
        m_open[static_cast<size_t>(position - 1)] = parent;
        // Each node that changes slot must have its side entry updated, or later improvements
        // would alter some other tile's node.
        SetPosition(parent, position);
        ++moves;
        position /= 2;
    }
    m_open[static_cast<size_t>(position - 1)] = node;
    SetPosition(node, position);
}

// --- Borders ---

bool CPathSearch::PassesBorders(const CAIMapLayer* layer, const CAIMapTile* tile, int32_t m) const
{
    const CAIMapTileExtra* extra = layer->GetTileExtra(tile);
    if (extra == nullptr)
        return true;
    uint32_t at = extra->GetWallBlockStart();
    if (at == AIMAP_NO_WALL_BLOCK)
        return true;
    for (; at < layer->WallBlocks.size(); ++at)
    {
        const uint32_t entry = layer->WallBlocks[at];
        // The low bits of an entry hold the group and the top eight bits a direction. The mask
        // doubles as the group value that ends the tile's run in the shared list.
        const uint32_t group = entry & AIMAP_NO_WALL_BLOCK;
        if (group == AIMAP_NO_WALL_BLOCK)
            break;
        if (!m_owner->IsGroupMarked(static_cast<int32_t>(group)))
            continue;
        const int32_t s = static_cast<int32_t>(entry >> 24);
        // A border blocks its own direction and the two beside it: s = 0 stops steps 5, 0 and 1
        // and lets 2, 3 and 4 through.
        if (s == m || (s + 5) % 6 == m || (s + 1) % 6 == m)
            return false;
    }
    return true;
}

// Stricter than PassesBorders: a single marked group on the tile is enough for false, whatever its
// direction.
bool CPathSearch::HasNoMarkedBorder(const CAIMapLayer* layer, const CAIMapTile* tile) const
{
    const CAIMapTileExtra* extra = layer->GetTileExtra(tile);
    if (extra == nullptr || extra->GetWallBlockStart() == AIMAP_NO_WALL_BLOCK)
        return true;
    for (uint32_t at = extra->GetWallBlockStart(); at < layer->WallBlocks.size(); ++at)
    {
        const uint32_t group = layer->WallBlocks[at] & AIMAP_NO_WALL_BLOCK;
        if (group == AIMAP_NO_WALL_BLOCK)
            break;
        if (m_owner->IsGroupMarked(static_cast<int32_t>(group)))
            return false;
    }
    return true;
}

// --- Expansion ---

void CPathSearch::ImproveOrInsert(const SearchNode& m)
{
    // Callers have already ruled out closed tiles, so a tile without a heap position is a new one.
    const SideEntry* side = FindSide(m.layer, m.column, m.row);
    if (side != nullptr && side->position != 0)
    {
        ++m_stats.reexamined;
        const int32_t position = side->position;
        SearchNode& open = m_open[static_cast<size_t>(position - 1)];
        if (open.cost > m.cost)
        {
            ++m_stats.improved;
            // The estimate stays as it is, because it depends on the place and not on the way
            // there.
            open.cost = m.cost;
            open.direction = m.direction;
            // After this call the reference open may name a different node, so the propagation
            // works from m instead.
            MoveUp(position);
            Propagate(m);
        }
        return;
    }
    Insert(m);
}

// Keeps the expanded node with the lowest estimate that had a way on barred by a marked border or
// a disabled layer. The flag limits this to one comparison per expansion.
void CPathSearch::NoteBlocked(const SearchNode& n, bool& blockedNoted)
{
    if (blockedNoted)
        return;
    blockedNoted = true;
    if (n.estimate < m_closestBlocked.estimate)
        m_closestBlocked = n;
}

// Runs until a result or the deadline. Returns 0 when there is nothing to expand, 3 when time ran
// out and the call should be repeated, 1 when the search ended with a usable end, and 2 when it
// ran out under PATHFLAG_EXACT. All progress lives in members, so the next call simply goes on.
int32_t CPathSearch::Step(int64_t deadline)
{
    if (m_open.empty())
        return 0;
    const int64_t began = gGlobalTimer.GetUniversalTime().GetTicks();
    if (began > deadline)
        return 3;
    // Without PATHFLAG_EXACT, running out of nodes or reaching the limit gives the same 1 as
    // reaching the goal; m_closest then holds the expanded node with the lowest estimate.
    const int32_t exhausted = (m_flags & PATHFLAG_EXACT) ? 2 : 1;
    int32_t result = exhausted;
    ++m_stats.stepCalls;

    int32_t expansions = 0;
    for (;;)
    {
        // The first 50 expansions of a call run without a clock read, so a call may overrun its
        // deadline by about that much work. The check precedes RemoveTop, so stopping here loses
        // no node.
        if (++expansions > kExpansionsPerClockRead)
        {
            expansions = 0;
            if (gGlobalTimer.GetUniversalTime().GetTicks() > deadline)
            {
                result = 3;
                break;
            }
        }
        // With a limit of 1024, the 1025th removed node is still expanded and the search stops
        // before the next one.
        if (m_stats.removed > m_nodeLimit)
        {
            if (m_flags & PATHFLAG_COVER)
            {
                TakeFarthestOpenAsGoal();
                result = 1;
            }
            else
                result = exhausted;
            break;
        }
        const int32_t openSize = static_cast<int32_t>(m_open.size());
        m_stats.openSizeSum += openSize;
        m_stats.openSizeMax = std::max(m_stats.openSizeMax, openSize);
        // Taken by value, since the insertions below rearrange the heap and may reallocate it.
        const SearchNode n = RemoveTop();
        if (GoalTest(n, m_goal))
        {
            m_closest = n;
            m_closestBlocked = n;
            result = 1;
            break;
        }
        if (n.estimate < m_closest.estimate)
            m_closest = n;
        bool blockedNoted = false;

        const int32_t a = n.direction >= 6 ? 6 : n.direction;
        // A node reached by a step tries only straight on and the two directions beside it:
        // arriving by 0, it tries 5, 0 and 1. The start and nodes reached over a bridge try all
        // six.
        const int32_t tries = a == 6 ? 6 : 3;
        for (int32_t t = 0; t < tries; ++t)
        {
            const int32_t m = a == 6 ? t : (a + 5 + t) % 6;
            int32_t column = n.column;
            int32_t row = n.row;
            CAIMapLayer::StepToNeighbour(column, row, m);
            CAIMapTile* tile = n.layer->GetTile(column, row);
            if (tile == nullptr || IsClosed(tile) || (tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT))
                continue;
            if (!PassesBorders(n.layer, tile, m))
            {
                NoteBlocked(n, blockedNoted);
                continue;
            }
            SearchNode next(n.layer, column, row, m);
            next.cost = n.cost + StepCost(n, next, m);
            next.estimate = Estimate(next, m_goal);
            ImproveOrInsert(next);
        }

        const CAIMapTileExtra* extra = n.layer->GetTileExtra(TileOf(n));
        for (const CAIMapBridge* bridge = extra ? extra->FirstBridge : nullptr; bridge; bridge = bridge->Next)
        {
            CAIMapLayer* target = bridge->TargetLayer;
            if (target == nullptr)
                continue;
            // Tested before the route mark: ComputeLayerRoute does not enter disabled layers, so
            // the other order would skip them without noting the blockage.
            if (!target->Enabled)
            {
                NoteBlocked(n, blockedNoted);
                continue;
            }
            if (!m_followAllLayers && !target->routeMark)
                continue;
            CAIMapTile* tile = target->GetTile(bridge->TargetColumn, bridge->TargetRow);
            if (tile == nullptr || IsClosed(tile) || (tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT))
                continue;
            SearchNode next(target, bridge->TargetColumn, bridge->TargetRow, 6);
            next.cost = n.cost + StepCost(n, next, 6);
            next.estimate = Estimate(next, m_goal);
            // A bridge has no step direction to walk back along, so the node before it is logged
            // and the direction becomes 6 plus its log index: the third entry gives 8. The first
            // entry gives 6, the value the start also has, so the direction alone does not tell
            // those two apart.
            m_log.push_back(n);
            next.direction = 6 + static_cast<int32_t>(m_log.size()) - 1;
            ImproveOrInsert(next);
        }

        if (m_open.empty())
        {
            result = exhausted;
            break;
        }
    }

    // Time adds up over the slices of a search, and the statistics are printed once, when it ends.
    const int64_t spent = gGlobalTimer.GetUniversalTime().GetTicks() - began;
    m_stats.milliseconds += static_cast<float>(static_cast<double>(spent) / gCounterFrequency * 1000.0);
    if (result == 3)
        return result;
    if (gConsole)
    {
        const double average =
            m_stats.removed > 0 ? static_cast<double>(m_stats.openSizeSum) / static_cast<double>(m_stats.removed) : 0.0;
        ConsolePrint(
            0,
            "PF stats: %d added, %d removed, %d searched (%d positive), %d ii, %d ri, %d imi, %d pi, "
            "%.2f avg. (%d max) open, %.2f ms, %d prop. imp., %d big iterations, %d brd conn.\n",
            m_stats.added, m_stats.removed, m_stats.reexamined, m_stats.improved, m_stats.insertMoves,
            m_stats.removeMoves, m_stats.improveMoves, m_stats.propagationPops, average, m_stats.openSizeMax,
            static_cast<double>(m_stats.milliseconds), m_stats.propagatedImprovements, m_stats.stepCalls,
            static_cast<int32_t>(m_log.size()));
    }
    return result;
}

// Ends a cover search that hit its limit: the open tile farthest from the current goal's tile
// becomes the goal. Entry 0 is not measured and serves as the choice when no other entry lies at a
// distance above zero.
void CPathSearch::TakeFarthestOpenAsGoal()
{
    if (m_open.empty())
        return;
    const CVector3 from = TileCentre(m_goal);
    size_t best = 0;
    float bestDistance = 0.0f;
    for (size_t i = 1; i < m_open.size(); ++i)
    {
        const float d = SquaredDistance(TileCentre(m_open[i]), from);
        if (d > bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    const SearchNode chosen = m_open[best];
    m_goal = chosen;
    CAIMapTile* tile = TileOf(chosen);
    tile->Word |= AIMAP_TILE_CLOSED;
    SideEntry& side = Side(chosen.layer, chosen.column, chosen.row);
    // The node stays in the heap, so its arrival is stored here for reading the route back, as
    // RemoveTop would have done.
    side.arrival = chosen.direction;
    m_closedList.push_back({tile, chosen.layer, chosen.row * chosen.layer->Columns + chosen.column});
    ++m_stats.removed;
}

// Spreads a lowered cost among tiles that are already open, over steps and bridges, using a stack.
// A tile is pushed again only when its cost strictly falls and steps cost at least 1, so the loop
// ends.
void CPathSearch::Propagate(const SearchNode& from)
{
    m_propagation.push_back(from);
    while (!m_propagation.empty())
    {
        const SearchNode popped = m_propagation.back();
        m_propagation.pop_back();
        ++m_stats.propagationPops;
        const CAIMapTile* qTile = TileOf(popped);
        if (qTile == nullptr || IsClosed(qTile))
            continue;
        const SideEntry* qSide = FindSide(popped.layer, popped.column, popped.row);
        if (qSide == nullptr || qSide->position == 0)
            continue;
        // Read afresh from the heap, because the cost may have fallen again since the node was
        // pushed. The copy is needed as MoveUp shifts the slots below.
        const SearchNode q = m_open[static_cast<size_t>(qSide->position - 1)];

        for (int32_t i = 0; i < 6; ++i)
        {
            int32_t column = q.column;
            int32_t row = q.row;
            CAIMapLayer::StepToNeighbour(column, row, i);
            const CAIMapTile* tile = q.layer->GetTile(column, row);
            if (tile == nullptr || IsClosed(tile) || (tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT))
                continue;
            const SideEntry* side = FindSide(q.layer, column, row);
            if (side == nullptr || side->position == 0 || !PassesBorders(q.layer, tile, i))
                continue;
            const int32_t position = side->position;
            SearchNode& target = m_open[static_cast<size_t>(position - 1)];
            const float cost = q.cost + StepCost(q, target, i);
            if (cost < target.cost)
            {
                ++m_stats.propagatedImprovements;
                target.cost = cost;
                target.direction = i;
                // Copied before MoveUp, after which target may refer to another node.
                const SearchNode pushed = target;
                MoveUp(position);
                m_propagation.push_back(pushed);
            }
        }

        const CAIMapTileExtra* extra = q.layer->GetTileExtra(qTile);
        for (const CAIMapBridge* bridge = extra ? extra->FirstBridge : nullptr; bridge; bridge = bridge->Next)
        {
            CAIMapLayer* layer = bridge->TargetLayer;
            if (layer == nullptr || !layer->Enabled || (!m_followAllLayers && !layer->routeMark))
                continue;
            const CAIMapTile* tile = layer->GetTile(bridge->TargetColumn, bridge->TargetRow);
            if (tile == nullptr || IsClosed(tile) || (tile->ObstacleFlags & AIMAP_TILE_FOOTPRINT))
                continue;
            const SideEntry* side = FindSide(layer, bridge->TargetColumn, bridge->TargetRow);
            if (side == nullptr || side->position == 0)
                continue;
            const int32_t position = side->position;
            SearchNode& target = m_open[static_cast<size_t>(position - 1)];
            const float cost = q.cost + StepCost(q, target, 6);
            if (cost < target.cost)
            {
                ++m_stats.propagatedImprovements;
                target.cost = cost;
                // The index is taken before the push, so with three entries logged the direction
                // is 9 and q lands at index 3.
                target.direction = 6 + static_cast<int32_t>(m_log.size());
                m_log.push_back(q);
                const SearchNode pushed = target;
                MoveUp(position);
                m_propagation.push_back(pushed);
            }
        }
    }
}

// --- Layer route ---

void CPathSearch::ComputeLayerRoute()
{
    CAIMapLayer* startLayer = m_start.layer;
    startLayer->routeMark = true;
    m_routeMarked.push_back(startLayer);
    if (startLayer == m_goal.layer)
        return;

    // One reached layer: the index of the entry it was reached from, the link used there, the tile
    // of arrival and the estimate to that link. Indices are used because the vector reallocates as
    // it grows.
    struct Entry
    {
        CAIMapLayer* layer;
        int32_t parent;
        int32_t connection;
        int32_t column;
        int32_t row;
        float estimate;
    };
    std::vector<Entry> entries;
    entries.push_back({startLayer, -1, -1, m_start.column, m_start.row, 0.0f});
    startLayer->visited = true;
    int32_t goalEntry = -1;
    // Breadth first, so the goal's layer is found with the fewest layer changes. The visited mark
    // gives each layer one entry, whose parent is the first layer to reach it.
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const Entry entry = entries[e];
        if (entry.layer == m_goal.layer)
        {
            goalEntry = static_cast<int32_t>(e);
            break;
        }
        const size_t firstAppended = entries.size();
        for (size_t c = 0; c < entry.layer->LayerLinks.size(); ++c)
        {
            const CAIMapLayerLink& connection = entry.layer->LayerLinks[c];
            CAIMapLayer* target = connection.OtherLayer;
            if (target == nullptr || !target->Enabled || target->visited)
                continue;
            target->visited = true;
            const SearchNode from(entry.layer, entry.column, entry.row, 6);
            const SearchNode to(entry.layer, connection.TileColumn, connection.TileRow, 6);
            entries.push_back({target, static_cast<int32_t>(e), static_cast<int32_t>(c), connection.OtherColumn,
                               connection.OtherRow, PathEstimate(from, to)});
        }
        // Orders just the layers found from this entry, nearest link first. No parent index points
        // at them yet, so moving them breaks nothing.
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(firstAppended), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.estimate < y.estimate; });
    }

    // One group per layer change on the route, so a handful; kept as a list rather than a mark
    // per group, whose count comes from the map file.
    std::vector<int32_t> groupsOnRoute;
    auto markGroup = [&groupsOnRoute](int32_t group) {
        if (group >= 0)
            groupsOnRoute.push_back(group);
    };
    if (goalEntry >= 0)
    {
        float total = 0.0f;
        SearchNode g = m_goal;
        // Walks back from the goal, adding up what lies ahead. If the goal's layer takes an
        // estimated 12, the layer before it stores 12 + 30 = 42; if crossing that one takes 20,
        // the next one back stores 92.
        for (int32_t at = goalEntry; at >= 0; at = entries[static_cast<size_t>(at)].parent)
        {
            const Entry& entry = entries[static_cast<size_t>(at)];
            entry.layer->routeEstimate = total;
            entry.layer->exitColumn = g.column;
            entry.layer->exitRow = g.row;
            if (entry.parent >= 0)
            {
                const Entry& parent = entries[static_cast<size_t>(entry.parent)];
                const CAIMapLayerLink& connection = parent.layer->LayerLinks[static_cast<size_t>(entry.connection)];
                markGroup(connection.Group);
                const SearchNode arrival(entry.layer, connection.OtherColumn, connection.OtherRow, 6);
                total += PathEstimate(arrival, g) + kLayerRoutePenalty;
                g = SearchNode(parent.layer, connection.TileColumn, connection.TileRow, 6);
            }
            else
            {
                total += PathEstimate(m_start, g) + kLayerRoutePenalty;
            }
        }
    }
    // The binary search below needs sorted groups.
    std::sort(groupsOnRoute.begin(), groupsOnRoute.end());
    for (const Entry& entry : entries)
    {
        entry.layer->visited = false;
        if (entry.parent < 0)
            continue;
        const Entry& parent = entries[static_cast<size_t>(entry.parent)];
        const int32_t group = parent.layer->LayerLinks[static_cast<size_t>(entry.connection)].Group;
        const bool onRoute = group >= 0 && std::binary_search(groupsOnRoute.begin(), groupsOnRoute.end(), group);
        // Marks a layer when the group of its link is on the route, so a layer off the chain that
        // shares such a group is opened too.
        if (onRoute && !entry.layer->routeMark)
        {
            entry.layer->routeMark = true;
            m_routeMarked.push_back(entry.layer);
        }
    }
}

// --- Evaluation sets ---

float CPathSearch::Bias(const SearchNode& n) const
{
    CVector3 u = TileCentre(n) - sReference.start;
    if (std::fabs(u.x) > 1e-6f || std::fabs(u.y) > 1e-6f || std::fabs(u.z) > 1e-6f)
        u = u * (1.0f / std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z));
    const CVector3& d = sReference.direction;
    return 1.0f - 0.1f * (u.x * d.x + u.y * d.y + u.z * d.z);
}

// On another layer than the goal, this is the estimate to the layer's exit plus the stored rest.
// The inner call stays within one layer, so it recurses once.
float CPathSearch::PathEstimate(const SearchNode& n, const SearchNode& goal) const
{
    if (n.layer != goal.layer && n.layer->exitColumn >= 0)
    {
        const SearchNode exit(n.layer, n.layer->exitColumn, n.layer->exitRow, 6);
        return PathEstimate(n, exit) + n.layer->routeEstimate;
    }
    // A layer's exit comes from its links, whose places the map file gives; any two int32
    // places differ by an amount int64 holds.
    const float dc = static_cast<float>(int64_t{n.column} - goal.column);
    const float dr = static_cast<float>(int64_t{n.row} - goal.row);
    // Half the straight distance plus the larger offset: 3 columns and 4 rows give 2.5 + 4 = 6.5
    // before the bias. Four columns straight give 6, above four plain steps of cost 1, so the
    // search leans towards the goal and the first route found need not be the cheapest.
    return (0.5f * std::sqrt(dc * dc + dr * dr) + std::max(std::fabs(dc), std::fabs(dr))) * Bias(n);
}

float CPathSearch::Estimate(const SearchNode& n, const SearchNode& goal) const
{
    switch (m_set)
    {
    case PATH_SET_COVER:
    {
        const CAIMapTile* tile = TileOf(n);
        const float exposure = tile ? static_cast<float>(tile->Distance) : 0.0f;
        const float distance = std::sqrt(SquaredDistance(TileCentre(n), sReference.point));
        // Lower is better: exposure counts fully and nearness to the reference point counts up to
        // 60 units. Exposure 10 at distance 35 gives 13 + 10 = 23 before the bias; the goal plays
        // no part.
        return (1.3f * exposure + 0.4f * std::max(0.0f, 60.0f - distance)) * Bias(n);
    }
    case PATH_SET_FLEE:
        // Falls as the tile gets farther from the reference point: 990000 at 100 units. Such
        // differences far outweigh step costs.
        return 1000000.0f - SquaredDistance(TileCentre(n), sReference.point);
    case PATH_SET_PATH:
        break;
    }
    return PathEstimate(n, goal);
}

// A step costs 1 and a bridge 5, tripled to 3 and 15 on an edge tile. A cover search does not
// triple edge tiles that have a wall direction, since its goals are found among tiles with one.
float CPathSearch::StepCost(const SearchNode& from, const SearchNode& to, int32_t direction) const
{
    (void)from;
    float cost = direction >= 6 ? 5.0f : 1.0f;
    const CAIMapTile* tile = TileOf(to);
    if (tile != nullptr && (tile->Word & AIMAP_TILE_EDGE))
    {
        bool tripled = true;
        if (m_set == PATH_SET_COVER)
        {
            const CAIMapTileExtra* extra = to.layer->GetTileExtra(tile);
            tripled = extra == nullptr || extra->GetWallDirection() == 0;
        }
        if (tripled)
            cost *= 3.0f;
    }
    return cost;
}

bool CPathSearch::GoalTest(const SearchNode& n, const SearchNode& goal) const
{
    switch (m_set)
    {
    case PATH_SET_COVER:
    {
        const CAIMapTile* tile = TileOf(n);
        const CAIMapTileExtra* extra = n.layer->GetTileExtra(tile);
        if (extra == nullptr || extra->GetWallDirection() == 0)
            return false;
        const float(&dir)[2] = CPathfinder::GetDirectionTable()[extra->GetWallDirection()];
        const CVector3 centre = TileCentre(n);
        const float vx = sReference.point.x - centre.x;
        const float vz = sReference.point.z - centre.z;
        // Negative when the reference point lies on the side opposite to the tile's wall
        // direction; other tiles are refused.
        const float h = vx * dir[0] + vz * dir[1];
        if (!(h < 0.0f))
            return false;
        // Refuses cover less than 20 units from the start.
        if (SquaredDistance(centre, sReference.start) < 400.0f)
            return false;
        const float lengthSquared = vx * vx + vz * vz;
        // With a wall direction of unit length this is the squared cosine, so the point must lie
        // within about 63 degrees of the opposite direction. An offset of (-3, 4) against (1, 0)
        // gives 9 / 25 = 0.36 and passes; (-1, 4) gives 1 / 17 and fails.
        return lengthSquared > 0.0f && h * h / lengthSquared > 0.2f;
    }
    case PATH_SET_FLEE:
        // Measured from the goal's tile, whereas Estimate measures from the reference point.
        return SquaredDistance(TileCentre(n), TileCentre(goal)) > sReference.fleeRangeSquared;
    case PATH_SET_PATH:
        break;
    }
    return n.SamePlace(goal);
}
