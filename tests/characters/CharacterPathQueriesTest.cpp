// The found path as scripts read it: its points (in range only, as copies), whether their
// passages are open, whether a stretch of it is straight, and the status and length the
// two reports of the pathfinder leave behind.
#include "../script/ObjectScriptFixture.h"

#include "characters/BaseCharacterObject.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The character whose status the script function below reads from inside a handler.
CBaseCharacterObject* gWatched = nullptr;

// Lua calls this as a plain function and gets two results, the status first and the path length
// second. Both are -1 when no character is watched, so a script can tell that case from an empty
// path, whose length is 0. The returned 2 is the number of pushed values handed to the script and
// must match the pushes.
int ReadWatchedStatus(lua_State* state)
{
    lua_pushinteger(state, gWatched != nullptr ? gWatched->GetPathfinderStatus() : -1);
    lua_pushinteger(state, gWatched != nullptr ? gWatched->GetPathLength() : -1);
    return 2;
}
} // namespace

// Builds a small map by hand instead of loading one: two 10 by 10 layers, one open and one closed,
// and a character that the tests fill with path points directly or send through the pathfinder.
class CharacterPathQueriesTest : public ObjectScriptFixture
{
protected:
    // The base set-up runs first, because the pathfinder is looked up through the manager it
    // prepares.
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        pathfinder = ScenePathfinder(manager);
        ASSERT_NE(pathfinder, nullptr);
        // Passage 0 open, passage 1 closed.
        for (int32_t i = 0; i < 2; ++i)
        {
            // The second layer is shifted by 100 along z. The first covers z 0 to 52.5 and the
            // second 100 to 152.5, so the two never overlap.
            CAIMapLayer* layer = pathfinder->AddLayer(10, 10, 0.0f, 100.0f * static_cast<float>(i));
            for (int32_t r = 0; r < 10; ++r)
                for (int32_t c = 0; c < 10; ++c)
                    layer->AddTile(c, r);
            layer->Bounds.Set(CVector3(0.0f, 0.0f, 100.0f * static_cast<float>(i)),
                              CVector3(50.0f, 0.0f, 100.0f * static_cast<float>(i) + 52.5f));
            pathfinder->OctreeLayers.push_back(layer);
            pathfinder->Bounds.Expand(layer->Bounds);
        }
        // The height range a loaded map takes from its bounds; a scene loaded earlier leaves its
        // own.
        gAIMapMinHeight = pathfinder->Bounds.min.y;
        gAIMapMaxHeight = pathfinder->Bounds.max.y;
        pathfinder->SetLayerEnabled(1, false);
        // One node stands for the whole octree. Its Count of 2 must match the two entries pushed
        // to OctreeLayers, so adding a layer above means raising it.
        pathfinder->OctreeNodes.assign(1, CAIMapOctreeNode());
        pathfinder->OctreeNodes[0].Count = 2;
        walker = std::make_unique<CBaseCharacterObject>();
        std::snprintf(walker->Name, sizeof(walker->Name), "%s", "walker");
        // The same class name is registered in the last test, where the handlers are defined on
        // it.
        CTextProperty::AssignText(walker->LUA_class, "CWalker");
        gWatched = walker.get();
    }

    // The global pointer is dropped before the character it points to is destroyed, and the
    // character goes before the pathfinder is emptied and the base fixture is torn down.
    void TearDown() override
    {
        gWatched = nullptr;
        walker.reset();
        pathfinder->Clear();
        ObjectScriptFixture::TearDown();
    }

    // Writes the points straight into the character without a request, so the status and target
    // stay as they were. The fourth value of a point is the index of its passage.
    void SetPath(const std::vector<PathPoint>& points) { walker->PathPoints = points; }

    CPathfinder* pathfinder = nullptr;
    std::unique_ptr<CBaseCharacterObject> walker;
};

TEST_F(CharacterPathQueriesTest, PathNodesAreReadInRangeOnlyAndAsCopies)
{
    // The last point lies on closed passage 1, yet index 2 is expected to be found below: reading
    // a point checks the range only, not the passage.
    SetPath({{1.0f, 2.0f, 3.0f, 0}, {4.0f, 5.0f, 6.0f, 0}, {7.0f, 8.0f, 9.0f, 1}});
    EXPECT_EQ(walker->GetPathLength(), 3);

    struct Case
    {
        int32_t index;
        bool found;
        float x;
    };
    const Case cases[] = {
        {-1, false, 0.0f}, {0, true, 1.0f}, {2, true, 7.0f}, {3, false, 0.0f}, {1 << 30, false, 0.0f}};
    for (const Case& c : cases)
    {
        // No point of the path has -5 as a coordinate, so an output that was written on a miss
        // would show.
        CVector3 position(-5.0f, -5.0f, -5.0f);
        EXPECT_EQ(walker->GetPathNode(c.index, position), c.found) << c.index;
        EXPECT_EQ(position.x, c.found ? c.x : -5.0f) << "a miss leaves the output alone: " << c.index;
    }

    // The position handed out does not follow the path: clearing it frees the points.
    CVector3 kept;
    ASSERT_TRUE(walker->GetPathNode(1, kept));
    walker->ClearPath();
    EXPECT_EQ(kept.z, 6.0f);
    EXPECT_FALSE(walker->GetPathNode(0, kept));
    EXPECT_EQ(walker->GetPathLength(), 0);
}

TEST_F(CharacterPathQueriesTest, ANodeIsValidOnlyOnAnOpenPassage)
{
    // All points share one position, so only the passage index can make the results differ. The
    // fifth point puts the end of the path at index 5, the first one out of range.
    SetPath({{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, -1}, {0, 0, 0, 2}, {0, 0, 0, 0}});
    struct Case
    {
        int32_t index;
        bool valid;
        const char* why;
    };
    const Case cases[] = {{0, true, "open passage"},
                          {1, false, "closed passage"},
                          {2, false, "no passage"},
                          {3, false, "passage beyond the list"},
                          {-1, false, "index before the path"},
                          {5, false, "index after the path"}};
    for (const Case& c : cases)
        EXPECT_EQ(walker->IsPathNodeValid(c.index), c.valid) << c.why;

    // The path is not set again here, so validity has to come from the passage's state at the time
    // of the call, not from when the points were stored.
    pathfinder->SetLayerEnabled(1, true);
    EXPECT_TRUE(walker->IsPathNodeValid(1)) << "opening the passage makes the point usable";
}

TEST_F(CharacterPathQueriesTest, StraightnessOfAStretchWithinTheTolerance)
{
    const std::vector<PathPoint> line = {{0, 0, 0, 0}, {5, 0, 0.5f, 0}, {10, 0, -0.5f, 0}, {20, 0, 0, 0}};
    const std::vector<PathPoint> corner = {{0, 0, 0, 0}, {20, 0, 0, 0}, {20, 0, 20, 0}};
    // The bend is at index 2: the first three points run along x, the last three along z. Over the
    // whole path the bend lies about 19.4 from the line joining the ends, well over the tolerance
    // of 1.
    const std::vector<PathPoint> bentEnd = {
        {0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {20, 0, 40, 0}, {20, 0, 80, 0}};
    struct Case
    {
        const std::vector<PathPoint>* path;
        int32_t first;
        // A count of -1 means up to the end of the path.
        int32_t count;
        float tolerance;
        bool straight;
        const char* why;
    };
    const std::vector<PathPoint> two = {{0, 0, 0, 0}, {30, 0, 30, 0}};
    const Case cases[] = {
        {&two, 0, -1, 10.0f, true, "two points"},
        {&corner, 0, -1, 10.0f, false, "an L of 20-unit legs"},
        {&corner, 0, -1, 15.0f, true, "the corner lies 14.1 from the line"},
        {&line, 0, -1, 1.0f, true, "within the tolerance"},
        {&line, 0, -1, 0.4f, false, "outside a tighter tolerance"},
        {&bentEnd, 0, 3, 1.0f, true, "the count stops before the bend"},
        {&bentEnd, 0, -1, 1.0f, false, "to the end takes the bend in"},
        {&bentEnd, 2, -1, 1.0f, true, "from the bend on the path runs straight"},
        {&bentEnd, 2, 99, 1.0f, true, "a count beyond the end stops at the end"},
        {&bentEnd, 5, -1, 1.0f, true, "a first point beyond the path"},
        {&bentEnd, -3, 3, 1.0f, true, "a first point before the path starts at 0"},
    };
    for (const Case& c : cases)
    {
        SetPath(*c.path);
        EXPECT_EQ(walker->IsPathStraight(c.first, c.count, c.tolerance), c.straight) << c.why;
    }
    // An empty path counts as straight, also with the default arguments.
    walker->PathPoints.clear();
    EXPECT_TRUE(walker->IsPathStraight());
}

TEST_F(CharacterPathQueriesTest, ClearPathAndResetForgetTheRequest)
{
    // Every field gets a non-zero value first, so the zeros expected afterwards prove that
    // ClearPath reset them.
    walker->PathTarget = CVector3(1.0f, 2.0f, 3.0f);
    walker->PathfinderStatus = PATHFINDER_PATH_READY;
    walker->PathRequestParam1 = 4;
    walker->PathRequestParam2 = 5;
    SetPath({{1, 2, 3, 0}, {4, 5, 6, 0}});
    walker->ClearPath();
    EXPECT_EQ(walker->GetPathfinderStatus(), 0);
    EXPECT_EQ(walker->PathRequestParam1, 0);
    EXPECT_EQ(walker->PathRequestParam2, 0);
    EXPECT_EQ(walker->PathTarget.x, 0.0f);
    EXPECT_EQ(walker->GetPathLength(), 0);

    walker->PathfinderStatus = PATHFINDER_NO_PATH;
    walker->PathRequestParam1 = 7;
    SetPath({{1, 2, 3, 0}});
    // ResetState has to drop the path and the request as well, even after a search that ended
    // without a path.
    walker->ResetState();
    EXPECT_EQ(walker->GetPathfinderStatus(), 0);
    EXPECT_EQ(walker->PathRequestParam1, 0);
    EXPECT_EQ(walker->GetPathLength(), 0);
}

TEST_F(CharacterPathQueriesTest, TheReportsSetTheStatusBeforeTheHandlersRun)
{
    lua_register(L(), "ReadWatchedStatus", ReadWatchedStatus);
    gLua.RegisterClass("CWalker", "CBaseCharacterObject");
    // Each handler appends to the text instead of replacing it, so a report that arrived twice or
    // in the wrong handler would show in the comparison.
    Run("seen = '' "
        "function CWalker:OnPathFound() local s, n = ReadWatchedStatus() seen = seen .. 'found ' .. s .. ' ' "
        ".. n .. ';' end "
        "function CWalker:OnNoPath() local s, n = ReadWatchedStatus() seen = seen .. 'none ' .. s .. ' ' .. "
        "n .. ';' end");
    CAIMapLayer* open = pathfinder->GetLayer(0);
    const CVector3 start = open->GetTilePosition(1, 1);
    // The last row of the matrix holds the character's position, which puts it on tile (1, 1) of
    // the open layer before it asks for a path.
    walker->renderMatrix.m[3][0] = start.x;
    walker->renderMatrix.m[3][1] = start.y;
    walker->renderMatrix.m[3][2] = start.z;

    walker->RequestPath(open->GetTilePosition(7, 6));
    // The request only marks the character as waiting; the search and the handler call happen in
    // ProcessRequests.
    EXPECT_EQ(walker->GetPathfinderStatus(), PATHFINDER_WORKING);
    pathfinder->ProcessRequests(1000.0f);
    EXPECT_EQ(walker->GetPathfinderStatus(), PATHFINDER_PATH_READY);
    const int32_t length = walker->GetPathLength();
    ASSERT_GE(length, 2);
    // The handler saw status 3 and the full length, so both were in place before it ran. A path of
    // 5 points would read "found 3 5;".
    EXPECT_EQ(GlobalText("seen"), "found 3 " + std::to_string(length) + ";");
    EXPECT_TRUE(walker->IsPathNodeValid(length - 1)) << "the points lie on the open passage";

    // A target off the map: no path, nothing left of the old one.
    Run("seen = ''");
    walker->RequestPath(CVector3(-900.0f, 0.0f, -900.0f));
    EXPECT_EQ(walker->GetPathLength(), 0) << "a new request frees the old path at once";
    pathfinder->ProcessRequests(1000.0f);
    // Inside the handler the status is already 2 and the length 0, so a script never sees the old
    // points there.
    EXPECT_EQ(GlobalText("seen"), "none 2 0;");
    EXPECT_EQ(walker->GetPathfinderStatus(), PATHFINDER_NO_PATH);
    EXPECT_EQ(walker->GetPathLength(), 0);
}
