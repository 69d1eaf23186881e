/*
 * Exercises a pathfinder's request queue and time-sliced tile search on small generated maps,
 * using characters that write "name:found" or "name:none" to a shared log. The usual course is to
 * build a layer, call FinishMap, queue characters with Make, run ProcessRequests for 5 ms slices,
 * then compare the log, the queue order and the state left in the search. Time is simulated:
 * sAdvancePerRead moves the clock at each read, so a large step cuts a slice short with a search
 * half done, and zero lets it finish. A non-empty open list is the sign of a running search, and
 * SearchBitsClear tells whether tiles still carry its marks.
 */
#include "../core/ConsoleLogCapture.h"
#include "PathMapFixture.h"
#include "characters/BaseCharacterObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pathfindertest
{
// Records the order of the callbacks; a handler may act on the queue as a script would.
class QueuedCharacter : public CBaseCharacterObject
{
public:
    // The log is borrowed and shared between characters, so it must outlive them. snprintf cuts a
    // name too long for Name and still terminates it.
    explicit QueuedCharacter(std::vector<std::string>* log_, const char* name) : log(log_)
    {
        std::snprintf(Name, sizeof(Name), "%s", name);
    }
    void CallOnPathFound() override
    {
        CBaseCharacterObject::CallOnPathFound();
        log->push_back(std::string(Name) + ":found");
    }
    // The handler goes last because it may delete this character, as one test does; nothing of the
    // object may be touched after that call.
    void CallOnNoPath() override
    {
        CBaseCharacterObject::CallOnNoPath();
        log->push_back(std::string(Name) + ":none");
        if (onNoPath)
            onNoPath(this);
    }
    // Writes the translation row of the matrix. RequestPath is given only a target, so the
    // character's position has to be set before a search starts from it.
    void Place(const CVector3& at)
    {
        renderMatrix.m[3][0] = at.x;
        renderMatrix.m[3][1] = at.y;
        renderMatrix.m[3][2] = at.z;
    }

    std::vector<std::string>* log;
    // Empty by default, which means no reaction to a failed path beyond the log entry.
    std::function<void(QueuedCharacter*)> onNoPath;
};

} // namespace pathfindertest


// Owns the characters and the log they share. The pathfinder, the manager and the simulated clock
// come from the base fixture.
class PathfinderTest : public ManagedPathMapFixture
{
protected:
    void TearDown() override
    {
        // Characters go before the base fixture is torn down: a queued one takes itself off the
        // pathfinder's queue when destroyed, so the pathfinder must still exist.
        characters.clear();
        ManagedPathMapFixture::TearDown();
    }

    // A character standing at a tile centre that asks for a path to another tile centre.
    pathfindertest::QueuedCharacter* Make(const char* name, const CVector3& at, const CVector3& to)
    {
        // Held by unique_ptr so that the raw pointers given to tests stay valid when the vector
        // grows.
        characters.push_back(std::make_unique<pathfindertest::QueuedCharacter>(&log, name));
        pathfindertest::QueuedCharacter* c = characters.back().get();
        c->Place(at);
        // Puts the character at the queue's tail and sets its status to working; no search runs
        // until ProcessRequests.
        c->RequestPath(to);
        return c;
    }
    // Follows the next links from the head until null, so a comparison with the result also checks
    // that the list is properly ended. The links join scene characters, hence the conversion for
    // each entry.
    std::vector<CBaseCharacterObject*> Queue() const
    {
        std::vector<CBaseCharacterObject*> out;
        for (CSceneCharacter* c = pathfinder->GetQueueHead(); c; c = c->PathRequest_next)
            out.push_back(AsBaseCharacter(c));
        return out;
    }

    // Indexed in the order of the Make calls. A test deletes a character by resetting its slot,
    // which leaves a null entry, so loops over this vector must allow for null.
    std::vector<std::unique_ptr<pathfindertest::QueuedCharacter>> characters;
    // Declared after the characters and therefore destroyed before them; clearing the characters
    // in TearDown keeps their log pointers from outliving it.
    std::vector<std::string> log;
};

namespace pathfindertest
{
// No layer built here reaches this point, so a request from it or to it finds no tile.
const CVector3 kOffMap(-500.0f, 0.0f, -500.0f);
} // namespace pathfindertest


TEST_F(PathfinderTest, EmptyQueueOnlyRunsTheCounter)
{
    FullLayer(8, 8);
    FinishMap();
    // Counting starts after the map is built, so the zero below speaks for ProcessRequests alone:
    // with nothing queued it returns without even reading the clock for a deadline.
    sReads = 0;
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(sReads, 0);
    EXPECT_TRUE(pathfinder->GetSearch().IsOpenEmpty());
}

TEST_F(PathfinderTest, RequestsAreServedFirstInFirstOutAndSetPathStates)
{
    CAIMapLayer* layer = FullLayer(10, 10);
    FinishMap();
    pathfindertest::QueuedCharacter* a = Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(8, 8));
    pathfindertest::QueuedCharacter* b = Make("b", layer->GetTilePosition(1, 1), layer->GetTilePosition(6, 2));
    // The status changes with the request itself, before any slice has run.
    EXPECT_EQ(a->PathfinderStatus, PATHFINDER_WORKING);
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{a, b}));
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:found", "b:found"}));
    EXPECT_EQ(a->PathfinderStatus, PATHFINDER_PATH_READY);
    EXPECT_EQ(b->PathfinderStatus, PATHFINDER_PATH_READY);
    EXPECT_TRUE(Queue().empty());
    EXPECT_FALSE(a->IsOnPathfinderQueue);
    // Stops the test here if the path is too short, since back() on an empty vector is undefined.
    // The last point must then equal the goal tile's centre exactly, not just lie near it.
    ASSERT_GE(a->PathPoints.size(), 2u);
    EXPECT_EQ(a->PathPoints.back().x, layer->GetTilePosition(8, 8).x);
    EXPECT_EQ(a->PathPoints.back().z, layer->GetTilePosition(8, 8).z);
}

TEST_F(PathfinderTest, SecondRequestMovesToTheTailAndRestartsTheSearch)
{
    CAIMapLayer* layer = FullLayer(60, 60);
    FinishMap();
    pathfindertest::QueuedCharacter* a = Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(59, 59));
    pathfindertest::QueuedCharacter* b = Make("b", layer->GetTilePosition(1, 1), layer->GetTilePosition(3, 3));
    // A slice whose clock runs out before the search ends.
    sAdvancePerRead = 2000000;
    pathfinder->ProcessRequests(5.0f);
    EXPECT_FALSE(pathfinder->GetSearch().IsOpenEmpty());
    // The target is the same as before, yet the request still costs a its place at the head and
    // its partial search: the order goes from a, b to b, a.
    a->RequestPath(layer->GetTilePosition(59, 59));
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{b, a}));
    EXPECT_TRUE(pathfinder->GetSearch().IsOpenEmpty());
    // Marks left on tiles by a's abandoned search would mislead the search for b, which starts
    // among the same tiles, so they must be gone when the head changes.
    EXPECT_TRUE(SearchBitsClear());
    sAdvancePerRead = 0;
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"b:found", "a:found"}));
}

TEST_F(PathfinderTest, DeletedCharacterLeavesWithoutCallback)
{
    CAIMapLayer* layer = FullLayer(60, 60);
    FinishMap();
    pathfindertest::QueuedCharacter* a = Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(59, 59));
    pathfindertest::QueuedCharacter* b = Make("b", layer->GetTilePosition(1, 1), layer->GetTilePosition(3, 3));
    pathfindertest::QueuedCharacter* c = Make("c", layer->GetTilePosition(2, 2), layer->GetTilePosition(4, 4));
    // At 3 ms per read the deadline is passed by the third read, leaving a's search unfinished at
    // the head.
    sAdvancePerRead = 3000000;
    pathfinder->ProcessRequests(5.0f);
    // b waits in the middle, a is being searched at the head.
    characters[1].reset();
    // Removing a middle entry must join its neighbours, so a, b, c becomes a, c while a stays at
    // the head.
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{a, c}));
    // Deleting the head has to end its search as well; otherwise the search would go on for a
    // character that no longer exists and c would inherit its marks.
    characters[0].reset();
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{c}));
    EXPECT_TRUE(pathfinder->GetSearch().IsOpenEmpty());
    EXPECT_TRUE(SearchBitsClear());
    sAdvancePerRead = 0;
    pathfinder->ProcessRequests(5.0f);
    // Neither deleted character logs anything, so leaving the queue by deletion is not reported as
    // a failed path.
    EXPECT_EQ(log, (std::vector<std::string>{"c:found"}));
    (void)b;
}

TEST_F(PathfinderTest, HeadsWithoutTilesAllFailInOneSlice)
{
    ConsoleLogCapture console;
    CAIMapLayer* layer = FullLayer(10, 10);
    FinishMap();
    // The three requests lack a source tile, a destination tile and both, and each case must end
    // in the same callback and the same console message.
    Make("x", pathfindertest::kOffMap, layer->GetTilePosition(3, 3));
    Make("y", layer->GetTilePosition(3, 3), pathfindertest::kOffMap);
    Make("z", pathfindertest::kOffMap, pathfindertest::kOffMap);
    // A head that fails at once does not use up the slice: the pathfinder moves on to the next, so
    // one call drains all three.
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"x:none", "y:none", "z:none"}));
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(characters[0]->PathfinderStatus, PATHFINDER_NO_PATH);
    const std::string body = console.ReadLogBody();
    for (const char* name : {"x", "y", "z"})
        EXPECT_NE(body.find(std::string("Pathfinder (") + name + "): No source or destination tile found"),
                  std::string::npos);
}

TEST_F(PathfinderTest, SourceOnDisabledLayerFailsToStart)
{
    ConsoleLogCapture console;
    CAIMapLayer* layer = FullLayer(10, 10);
    FinishMap();
    // Disabled after the request's tiles have been built, so the tiles still exist and it is the
    // layer's state that makes the path fail.
    manager->EnableAIMapLayer(0, false);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(0), 0);
    Make("a", layer->GetTilePosition(1, 1), layer->GetTilePosition(3, 3));
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:none"}));
    manager->EnableAIMapLayer(0, true);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(0), 1);
    const std::string body = console.ReadLogBody();
    EXPECT_NE(body.find("Disabling AI layer: 0"), std::string::npos);
    EXPECT_NE(body.find("Enabling AI layer: 0"), std::string::npos);
}

TEST_F(PathfinderTest, FailingHandlersThatRequeueOrDeleteKeepTheQueueIntact)
{
    CAIMapLayer* layer = FullLayer(10, 10);
    FinishMap();
    pathfindertest::QueuedCharacter* again = Make("again", pathfindertest::kOffMap, layer->GetTilePosition(3, 3));
    pathfindertest::QueuedCharacter* gone = Make("gone", pathfindertest::kOffMap, layer->GetTilePosition(3, 3));
    Make("ok1", layer->GetTilePosition(1, 1), layer->GetTilePosition(4, 4));
    Make("ok2", layer->GetTilePosition(2, 1), layer->GetTilePosition(5, 4));
    int32_t tries = 0;
    again->onNoPath = [&tries](pathfindertest::QueuedCharacter* c) {
        // Fails three times in all: attempts 1 and 2 queue the character again, attempt 3 does
        // not, which lets the queue run empty.
        if (++tries < 3)
            c->RequestPath(c->PathTarget);
    };
    gone->onNoPath = [this](pathfindertest::QueuedCharacter* c) {
        for (auto& owned : characters)
            if (owned.get() == c)
            {
                // Deletes the character from inside its own callback, so the pathfinder must not
                // rely on it after the handler returns. The loop stops at once because its slot is
                // now null.
                owned.reset();
                break;
            }
    };
    // Four slices leave room for the three attempts. The log shows that a character queued again
    // goes behind ok1 and ok2 instead of being retried ahead of them.
    for (int32_t slice = 0; slice < 4; ++slice)
        pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"again:none", "gone:none", "ok1:found", "ok2:found", "again:none",
                                             "again:none"}));
    EXPECT_TRUE(Queue().empty());
    for (const auto& c : characters)
    {
        if (c)
        {
            // A character still marked as working with an empty queue would wait forever for a
            // callback.
            EXPECT_NE(c->PathfinderStatus, PATHFINDER_WORKING) << c->Name;
        }
    }
}

TEST_F(PathfinderTest, RepeatedBlockingGroupIsLoggedOnceAndMarkedOnce)
{
    ConsoleLogCapture console;
    pathfinder->SetBlockingGroupCount(4);
    // With a count of 4 the valid groups are 0 to 3. Here 1 and 3 are marked, while the second 1,
    // the 7 and the -1 are refused.
    const std::vector<int32_t> groups = {1, 3, 1, 7, -1};
    pathfinder->MarkBlockingGroups(&groups);
    EXPECT_EQ(pathfinder->GetMarkedGroups(), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(pathfinder->IsGroupMarked(1));
    EXPECT_FALSE(pathfinder->IsGroupMarked(2));
    std::string body = console.ReadLogBody();
    size_t count = 0;
    // Each further search starts one character after the last match, so the same message is not
    // counted twice.
    for (size_t at = body.find("AI map inconsistency. Please regenerate..."); at != std::string::npos;
         at = body.find("AI map inconsistency", at + 1))
        ++count;
    // One message for each refused entry: the repeated 1, the 7 and the -1.
    EXPECT_EQ(count, 3u);
    // A null list is valid input and means that no group blocks, so earlier marks are removed.
    pathfinder->MarkBlockingGroups(nullptr);
    EXPECT_TRUE(pathfinder->GetMarkedGroups().empty());
    EXPECT_FALSE(pathfinder->IsGroupMarked(1));
}

TEST_F(PathfinderTest, SliceEndsAtFirstClockReadPastTheDeadline)
{
    CAIMapLayer* layer = FullLayer(80, 80);
    // The goal is footprint-blocked, so the search runs on past this slice.
    layer->GetTile(79, 79)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    FinishMap();
    Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(79, 79));
    // Each read moves the clock 1 ms. Reads: the slice's deadline (0, so 5 ms), the
    // start's two timing reads (1, 2), the step's start (3), before removals 51 (4) and
    // 102 (5, not past) and 153 (6 ms, past): 152 nodes are taken.
    sAdvancePerRead = 1000000;
    sReads = 0;
    pathfinder->ProcessRequests(5.0f);
    // The clock is checked only at every 51st removal, so a slice can overrun its deadline by up
    // to that much work. The layer's 6,400 tiles are far from exhausted at 152.
    EXPECT_EQ(pathfinder->GetSearch().GetStats().removed, 152);
    EXPECT_EQ(pathfinder->GetSearch().GetStats().stepCalls, 1);
}

TEST_F(PathfinderTest, FinishedSearchMarksAreClearedOverSlicesBeforeTheNextStarts)
{
    CAIMapLayer* layer = FullLayer(80, 80);
    layer->GetTile(79, 79)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    FinishMap();
    // a's search passes its 1,024-node limit and leaves over 1,024 tiles marked; its
    // handler moves the clock past the slice's deadline.
    pathfindertest::QueuedCharacter* a = Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(79, 79));
    // Set after Make has already queued the request; this works because the flags are not needed
    // until ProcessRequests starts the search.
    a->PathRequestParam1 = PATHFLAG_SMALL_LIMIT | PATHFLAG_EXACT;
    // Runs after a's search has ended but before its marks are cleared, so the 10 s jump lands
    // exactly between the two.
    a->onNoPath = [](pathfindertest::QueuedCharacter*) { sNow += 10 * kTicksPerSecond; };
    pathfindertest::QueuedCharacter* b = Make("b", layer->GetTilePosition(1, 1), layer->GetTilePosition(60, 50));
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:none"}));
    // One batch was cleared, then the clock said stop: b has not started.
    CPathSearch& search = pathfinder->GetSearch();
    // The open list is empty although marks remain, so an empty list alone does not mean that a
    // new search may start; the pending reset has to be finished first.
    EXPECT_TRUE(search.IsResetPending());
    EXPECT_FALSE(SearchBitsClear());
    EXPECT_TRUE(search.IsOpenEmpty());
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{b}));
    // A Step meanwhile has no search to advance.
    EXPECT_EQ(search.Step(kFarDeadline), 0);

    // The new slice takes its deadline from the moved clock, which leaves time to clear the
    // remaining marks and then run b's search to its end.
    pathfinder->ProcessRequests(5.0f);
    EXPECT_FALSE(search.IsResetPending());
    EXPECT_EQ(log, (std::vector<std::string>{"a:none", "b:found"}));
    EXPECT_TRUE(SearchBitsClear());
    // b starts among a's tiles; asked again, it gets the same path, so none of a's marks
    // was left to steer the first search.
    const std::vector<PathPoint> spread = b->PathPoints;
    b->RequestPath(layer->GetTilePosition(60, 50));
    pathfinder->ProcessRequests(5.0f);
    ASSERT_EQ(b->PathPoints.size(), spread.size());
    for (size_t i = 0; i < spread.size(); ++i)
    {
        EXPECT_EQ(b->PathPoints[i].x, spread[i].x) << i;
        EXPECT_EQ(b->PathPoints[i].z, spread[i].z) << i;
    }
}

TEST_F(PathfinderTest, FindPathNowFillsDebugPathAndRestartsHeadSearch)
{
    CAIMapLayer* layer = FullLayer(60, 60);
    FinishMap();
    Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(59, 59));
    sAdvancePerRead = 3000000;
    pathfinder->ProcessRequests(5.0f);
    sAdvancePerRead = 0;
    EXPECT_FALSE(pathfinder->GetSearch().IsOpenEmpty());
    CBaseObject requester;
    // Searches at once, outside the queue, but with the same search object. The head's half-done
    // search is therefore lost, while its request stays queued and starts again in the next slice.
    EXPECT_TRUE(pathfinder->FindPathNow(layer->GetTilePosition(5, 5), layer->GetTilePosition(9, 9), 0, 0, &requester));
    ASSERT_GE(pathfinder->GetDebugPath().size(), 2u);
    EXPECT_EQ(pathfinder->GetDebugPath().back().x, layer->GetTilePosition(9, 9).x);
    // The immediate search also leaves the shared search idle, ready for a to begin afresh.
    EXPECT_TRUE(pathfinder->GetSearch().IsOpenEmpty());
    EXPECT_EQ(Queue().size(), 1u);
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a:found"}));
}

TEST_F(PathfinderTest, SearchWindowAndInWalkableArea)
{
    CAIMapLayer* layer = FullLayer(10, 10);
    CAIMapTile* tile = layer->GetTile(4, 4);
    // One height unit per step of the 15-bit height, so every difference is exact.
    gAIMapMaxHeight = 32767.0f;
    tile->SetHeight(50.0f);
    FinishMap();
    // Makes the layer's box taller, so that points up to 30 above the tile are still inside it and
    // the height window decides the result.
    layer->Bounds.Expand(0.0f, 100.0f, 0.0f);
    const CVector3 centre = layer->GetTilePosition(4, 4);
    ASSERT_NEAR(centre.y, 50.0f, 0.01f);
    struct Case
    {
        // Height of the point relative to the tile; negative puts the point below it.
        float dy;
        bool found;
    };
    // Point minus tile height in [-3, 30): a tile 3 above the point counts, 30 below not.
    const Case cases[] = {{-3.0f, true}, {0.0f, true}, {29.0f, true}, {-3.5f, false}, {30.0f, false}};
    for (const Case& c : cases)
    {
        // Start values that no hit would give, so a failed lookup cannot pass with a column and
        // row left from the case before.
        CAIMapLayer* found = nullptr;
        int32_t column = -1;
        int32_t row = -1;
        const CVector3 p(centre.x, tile->GetHeight() + c.dy, centre.z);
        const bool hit = pathfinder->FindTile(p, found, column, row, -3.0f, 30.0f);
        EXPECT_EQ(hit && column == 4 && row == 4, c.found) << c.dy;
    }
    // The character's own query uses the window -2 to +2.
    std::vector<std::string> unused;
    pathfindertest::QueuedCharacter walker(&unused, "w");
    for (const float dy : {-2.0f, 1.9f, 2.5f})
    {
        walker.Place(CVector3(centre.x, centre.y + dy, centre.z));
        // The lower end is included and the upper is not: -2 and 1.9 are walkable, 2.5 is not.
        EXPECT_EQ(walker.InWalkableArea(), dy < 2.0f && dy >= -2.0f) << dy;
    }
    CVector3 point(centre.x + 1.0f, centre.y, centre.z);
    // With a range of zero there is no random offset, so the point, 1 unit off in x, comes back at
    // the centre of its tile.
    walker.AlterPointInRandomDirection(point, 0.0f, false);
    EXPECT_EQ(point.x, centre.x);

    CAIMapLayer* found = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    // Tile lookup goes through these nodes, so with none left even a point on a tile finds
    // nothing, and found is reset to null.
    pathfinder->OctreeNodes.clear();
    EXPECT_FALSE(walker.InWalkableArea());
    EXPECT_FALSE(pathfinder->FindTile(centre, found, column, row, -3.0f, 30.0f));
    EXPECT_EQ(found, nullptr);
}

TEST_F(PathfinderTest, LayerOwnerAndDebugView)
{
    CAIMapLayer* layer = FullLayer(4, 4);
    CBaseObject owner;
    owner.id = 77;
    layer->ForceId = 77;
    // A layer belongs to the object whose id equals its ForceId; the result is the layer's index,
    // or -1 for an unmatched or null object.
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(&owner), 0);
    owner.id = 78;
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(&owner), -1);
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(nullptr), -1);
    // Only layer 0 exists, and an index out of range reads as disabled.
    EXPECT_EQ(manager->IsAIMapLayerEnabled(5), 0);
}

// The queue's own operations: appending without disturbing a running search, emptying,
// lookups, and moves that restart the search only when the head changes.
TEST_F(PathfinderTest, QueueOperationsKeepOneEntryPerCharacterAndTheSearchWithItsHead)
{
    CAIMapLayer* layer = FullLayer(60, 60);
    FinishMap();
    pathfindertest::QueuedCharacter* a =
        Make("a", layer->GetTilePosition(0, 0), layer->GetTilePosition(59, 59));
    pathfindertest::QueuedCharacter* b =
        Make("b", layer->GetTilePosition(1, 1), layer->GetTilePosition(3, 3));
    pathfindertest::QueuedCharacter* c =
        Make("c", layer->GetTilePosition(2, 2), layer->GetTilePosition(4, 4));
    // FindRequest looks characters up by id, so each needs its own.
    a->id = 11;
    b->id = 12;
    c->id = 13;
    using Order = std::vector<CBaseCharacterObject*>;
    // A slice whose clock runs out leaves a's search running.
    sAdvancePerRead = 2000000;
    pathfinder->ProcessRequests(5.0f);
    ASSERT_FALSE(pathfinder->GetSearch().IsOpenEmpty());

    // Appending a character already queued does nothing, unlike RequestPath, which would move it
    // to the tail and drop a running search.
    pathfinder->AppendRequest(a);
    pathfinder->AppendRequest(c);
    EXPECT_EQ(Queue(), (Order{a, b, c})) << "queued characters keep their place";
    EXPECT_FALSE(pathfinder->GetSearch().IsOpenEmpty()) << "and the head its search";

    struct Lookup
    {
        int32_t id;
        CBaseCharacterObject* found;
    };
    for (const Lookup& l : {Lookup{12, b}, Lookup{13, c}, Lookup{99, nullptr}})
        EXPECT_EQ(pathfinder->FindRequest(l.id), l.found) << l.id;
    pathfindertest::QueuedCharacter outsider(&log, "outsider");
    outsider.IsOnPathfinderQueue = 1; // queued elsewhere: the flag alone does not answer
    EXPECT_TRUE(pathfinder->IsRequestQueued(b));
    EXPECT_FALSE(pathfinder->IsRequestQueued(&outsider));
    EXPECT_FALSE(pathfinder->IsRequestQueued(nullptr));

    struct Move
    {
        CBaseCharacterObject* what;
        CBaseCharacterObject* before; // null: to the front
        bool moved;
        Order order;
        bool searchKept;
    };
    // The rows build on each other, each starting from the order the last one left. Moving b
    // before itself or a to the front succeeds without changing anything, a character outside the
    // queue makes the move fail, and only the last row replaces the head, which ends a's search.
    const Move moves[] = {
        {c, b, true, {a, c, b}, true},          {b, b, true, {a, c, b}, true},
        {&outsider, a, false, {a, c, b}, true}, {a, &outsider, false, {a, c, b}, true},
        {a, nullptr, true, {a, c, b}, true},    {b, nullptr, true, {b, a, c}, false},
    };
    for (const Move& m : moves)
    {
        const bool moved = m.before ? pathfinder->MoveRequestBefore(m.what, m.before)
                                    : pathfinder->MoveRequestToFront(m.what);
        EXPECT_EQ(moved, m.moved) << m.what->Name;
        EXPECT_EQ(Queue(), m.order) << m.what->Name;
        EXPECT_EQ(pathfinder->GetQueueTail(), m.order.back());
        EXPECT_EQ(!pathfinder->GetSearch().IsOpenEmpty(), m.searchKept) << m.what->Name;
    }
    // Queue() follows only the next links, so the back link is checked separately for the final
    // order b, a, c.
    EXPECT_EQ(a->PathRequest_prev, b);
    EXPECT_EQ(c->PathRequest_next, nullptr);

    sAdvancePerRead = 0;
    pathfinder->ProcessRequests(5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"b:found", "a:found", "c:found"}));

    // Queues them again without a new target, so a once more has the long way to go and is still
    // being searched when the queue is cleared.
    for (pathfindertest::QueuedCharacter* q : {a, b, c})
        pathfinder->AppendRequest(q);
    sAdvancePerRead = 2000000;
    pathfinder->ProcessRequests(5.0f);
    pathfinder->ClearRequests();
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(pathfinder->GetQueueTail(), nullptr);
    EXPECT_TRUE(pathfinder->GetSearch().IsOpenEmpty());
    EXPECT_TRUE(SearchBitsClear());
    // The characters live on after the clearing, so their flags and links must be reset or a later
    // request would find them in a false state.
    for (pathfindertest::QueuedCharacter* q : {a, b, c})
    {
        EXPECT_FALSE(q->IsOnPathfinderQueue) << q->Name;
        EXPECT_EQ(q->PathRequest_next, nullptr) << q->Name;
    }
    sAdvancePerRead = 0;
    pathfinder->ProcessRequests(5.0f);
    // The three entries are from the earlier round: clearing the queue calls neither callback.
    EXPECT_EQ(log.size(), 3u) << "nothing left to serve, no callback";
}
