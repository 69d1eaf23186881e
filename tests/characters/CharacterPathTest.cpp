// A character's path requests and AI-map queries from scripts, the handlers that hear the
// result, and the path, queued flag and blocking groups in the character's chunks.
#include "../script/ObjectScriptFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/ConsoleLogCapture.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "tests/files/ChunkBytes.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Gives each test a flat 20 by 20 tile AI map with a real pathfinder and a Lua class whose
// handlers write what they hear into the global `heard`. Tests send requests from Lua or straight
// to the pathfinder, let ProcessRequests answer them, then compare `heard`, the character's path
// fields and the order of the queue. Characters belong to `walkers`; the pathfinder's queue links
// them by raw pointers, which is why teardown has an order.
class CharacterPathTest : public ObjectScriptFixture
{
protected:
    // The base fixture comes first because the pathfinder is taken from its manager and the script
    // class is registered in its Lua state.
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // A fixed seed makes code that draws from std::rand see the same sequence on each run.
        std::srand(4321);
        pathfinder = ScenePathfinder(manager);
        ASSERT_NE(pathfinder, nullptr);
        layer = pathfinder->AddLayer(20, 20, 0.0f, 0.0f);
        gAIMapMinHeight = 0.0f;
        gAIMapMaxHeight = 100.0f;
        for (int32_t r = 0; r < 20; ++r)
            for (int32_t c = 0; c < 20; ++c)
                layer->AddTile(c, r);
        // The box has no height: both corners lie at y = 0. The pathfinder gets the same bounds,
        // since this layer is its whole map.
        layer->Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(100.0f, 0.0f, 102.5f));
        pathfinder->Bounds = layer->Bounds;
        pathfinder->OctreeLayers.push_back(layer);
        // The octree is filled by hand: one node whose Count of 1 matches the single entry in
        // OctreeLayers. A test that adds a layer has to keep the two in step.
        pathfinder->OctreeNodes.assign(1, CAIMapOctreeNode());
        pathfinder->OctreeNodes[0].Count = 1;
        // The class has to exist before the next chunk runs, because that chunk defines functions
        // inside the CWalker table.
        gLua.RegisterClass("CWalker", "CBaseCharacterObject");
        // Both handlers append to `heard`, so the text records the order of the results as well as
        // their kind. A test that needs a fresh text empties it itself.
        Run("heard = '' "
            "function CWalker:OnPathFound() heard = heard .. 'found ' .. self.Name .. ';' end "
            "function CWalker:OnNoPath() heard = heard .. 'none ' .. self.Name .. ';' end");
    }

    void TearDown() override
    {
        // Characters leave the queue while their pathfinder is still there.
        walkers.clear();
        // Runs before the base teardown, while the manager that supplied the pathfinder is still
        // there.
        pathfinder->Clear();
        ObjectScriptFixture::TearDown();
    }

    // A character of script class CWalker standing on tile (column, row), handed to the
    // scripts as `global`.
    CBaseCharacterObject* Walker(const char* global, int32_t column, int32_t row)
    {
        // The vector owns the character and the returned pointer is only borrowed. It stays valid
        // until TearDown clears the vector, even when the vector grows, because the elements are
        // pointers to separate objects.
        walkers.push_back(std::make_unique<CBaseCharacterObject>());
        CBaseCharacterObject* walker = walkers.back().get();
        std::snprintf(walker->Name, sizeof(walker->Name), "%s", global);
        // The script class is set before the object is handed to Lua, so the handlers defined on
        // CWalker are the ones that answer for it.
        CTextProperty::AssignText(walker->LUA_class, "CWalker");
        Place(walker, layer->GetTilePosition(column, row));
        PushScriptObject(L(), walker);
        lua_setglobal(L(), global);
        return walker;
    }

    // Writes only the translation row of the render matrix. Rotation and scale stay as they were,
    // and no other position data is updated.
    static void Place(CBaseCharacterObject* walker, const CVector3& at)
    {
        walker->renderMatrix.m[3][0] = at.x;
        walker->renderMatrix.m[3][1] = at.y;
        walker->renderMatrix.m[3][2] = at.z;
    }

    // Makes the script global `name` a new vector.
    void SetVector(const char* name, const CVector3& v)
    {
        char text[160];
        // Nine significant digits are enough to carry a 32-bit float through decimal text and back
        // unchanged. The tests compare path ends and tile centres for exact equality, so fewer
        // digits could make them fail.
        std::snprintf(text, sizeof(text), "%s = CVector3:instance(%.9g, %.9g, %.9g)", name,
                      static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
        Run(text);
    }

    // Evaluates the three components one by one and parses their text. A component that is missing
    // or nil makes std::stof throw, which fails the test.
    CVector3 GetVector(const char* name)
    {
        const std::string prefix = std::string(name) + ".";
        return CVector3(std::stof(Eval(prefix + "x")), std::stof(Eval(prefix + "y")),
                        std::stof(Eval(prefix + "z")));
    }

    // Follows the intrusive PathRequest_next links from the head, so the result is in waiting
    // order with the character next in line first. The list holds scene parts, which are converted
    // back to characters for comparison.
    std::vector<CBaseCharacterObject*> Queue() const
    {
        std::vector<CBaseCharacterObject*> out;
        for (CSceneCharacter* c = pathfinder->GetQueueHead(); c; c = c->PathRequest_next)
            out.push_back(AsBaseCharacter(c));
        return out;
    }

    CPathfinder* pathfinder = nullptr;
    CAIMapLayer* layer = nullptr;
    std::vector<std::unique_ptr<CBaseCharacterObject>> walkers;
};

// Follows a request from the Lua call through the queue to the handler, first for a reachable goal
// and then for one off the map.
TEST_F(CharacterPathTest, RequestPathQueuesAndTheHandlersHearTheResult)
{
    CBaseCharacterObject* w = Walker("w", 1, 1);
    CBaseCharacterObject* v = Walker("v", 2, 2);
    const CVector3 goal = layer->GetTilePosition(12, 9);
    SetVector("goal", goal);
    // A leftover point from an older path, there to show that a new request empties the path at
    // once rather than when the answer comes.
    w->PathPoints.push_back(PathPoint{1.0f, 2.0f, 3.0f, 0});

    Run("w:RequestPath(goal)");
    EXPECT_EQ(w->PathfinderStatus, PATHFINDER_WORKING);
    EXPECT_TRUE(w->PathPoints.empty());
    EXPECT_EQ(w->PathTarget.x, goal.x);
    EXPECT_EQ(w->PathTarget.z, goal.z);
    // The call passed no numbers, so both optional parameters take their default of 0.
    EXPECT_EQ(w->PathRequestParam1, 0);
    EXPECT_EQ(w->PathRequestParam2, 0);
    // Numbers are truncated towards zero; a second request moves w behind v.
    Run("v:RequestPath(goal, 0, 0); w:RequestPath(goal, 8.9, -3.7)");
    EXPECT_EQ(w->PathRequestParam1, 8);
    EXPECT_EQ(w->PathRequestParam2, -3);
    // Each character appears once although w has asked twice, so a repeated request moves the
    // entry and does not add a second one.
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{v, w}));

    // One call answers both requests in queue order, so v's handler runs before w's, and leaves
    // the queue empty.
    pathfinder->ProcessRequests(1000.0f);
    EXPECT_EQ(GlobalText("heard"), "found v;found w;");
    EXPECT_EQ(w->PathfinderStatus, PATHFINDER_PATH_READY);
    // Fatal on purpose: back() on an empty vector below would be undefined.
    ASSERT_GE(w->PathPoints.size(), 2u);
    EXPECT_EQ(w->PathPoints.back().x, goal.x);
    EXPECT_EQ(w->PathPoints.back().z, goal.z);
    EXPECT_TRUE(Queue().empty());

    // A destination off the map: no tile, "OnNoPath".
    ConsoleLogCapture log;
    // The text is emptied first, so that the earlier "found" entries cannot mix with this result.
    Run("heard = ''; w:RequestPath(CVector3:instance(-900, 0, -900))");
    pathfinder->ProcessRequests(1000.0f);
    EXPECT_EQ(GlobalText("heard"), "none w;");
    EXPECT_EQ(w->PathfinderStatus, PATHFINDER_NO_PATH);
    EXPECT_NE(log.ReadLogBody().find("Pathfinder (w): No source or destination tile found"),
              std::string::npos);
}

// The manager's lists hold the characters' scene part; scripts still get the character
// class, with its own methods and those of every base.
TEST_F(CharacterPathTest, ScriptsReachListedCharactersAsCharacters)
{
    // With a single character in each list, first and last must be the same object.
    CBaseCharacterObject* w = Walker("w", 1, 1);
    AddToCharactersList(manager, w);
    AddToPlayerCharactersList(manager, w);
    for (const char* expression :
         {"gObjectManager.Characters_first", "gObjectManager.Characters_last",
          "gObjectManager.PlayerCharacters_first", "gObjectManager:FindCharacterByClass('')"})
    {
        // The address shows that the script got the same object, the field that its data is
        // reachable, and the method call that it carries the character class and not just the
        // scene part.
        EXPECT_EQ(AddressOf(expression), w) << expression;
        EXPECT_EQ(Eval(std::string(expression) + ".Name"), "w") << expression;
        EXPECT_EQ(Eval(std::string(expression) + ":InWalkableArea()"), "1") << expression;
    }
    // The character is still in the manager's lists; the flag alone makes the search pass over it,
    // and the script gets nil rather than an error.
    w->excluded = 1;
    EXPECT_EQ(Eval("gObjectManager:FindCharacterByClass('')"), "nil");
}

// Tests the height window around a tile. An offset of -2.0 still counts as inside while 2.5 either
// way does not, so the lower limit is inclusive.
TEST_F(CharacterPathTest, InWalkableAreaLooksTwoUnitsUpAndDown)
{
    CBaseCharacterObject* w = Walker("w", 4, 4);
    const CVector3 centre = layer->GetTilePosition(4, 4);
    struct Case
    {
        float dy;
        const char* answer;
    };
    // A true result is the number 1, a false one nil.
    const Case cases[] = {{0.0f, "1"}, {1.9f, "1"}, {-2.0f, "1"}, {2.5f, "nil"}, {-2.5f, "nil"}};
    for (const Case& c : cases)
    {
        // Offsets are taken from the tile's own height, so the cases hold wherever the layer lies.
        Place(w, CVector3(centre.x, centre.y + c.dy, centre.z));
        EXPECT_EQ(Eval("w:InWalkableArea()"), c.answer) << c.dy;
    }
    // The height is fine here; the answer is nil because no tile lies under this x and z.
    Place(w, CVector3(-300.0f, 0.0f, -300.0f));
    EXPECT_EQ(Eval("w:InWalkableArea()"), "nil");
}

// The point to move is the argument, not the character's position: w stands on tile (0, 0) while
// the points start around tile (10, 10). The function changes the vector in place, so each case
// begins by making a new one.
TEST_F(CharacterPathTest, AlterPointInRandomDirectionMovesTheScriptsVector)
{
    Walker("w", 0, 0);
    const CVector3 centre = layer->GetTilePosition(10, 10);
    // One unit off the centre in x and z, still on the same tile, so that a move to the centre
    // shows up in the result.
    const CVector3 nearCentre(centre.x + 1.0f, centre.y, centre.z - 1.0f);
    // A distance under one step, NaN or infinity takes no step: the point goes to the
    // centre of its tile.
    for (const char* distance : {"3", "0/0", "math.huge", "-math.huge"})
    {
        SetVector("p", nearCentre);
        Run(std::string("w:AlterPointInRandomDirection(p, ") + distance + ")");
        const CVector3 moved = GetVector("p");
        EXPECT_EQ(moved.x, centre.x) << distance;
        EXPECT_EQ(moved.z, centre.z) << distance;
    }
    // The default distance, 40: a straight run of steps to a tile centre.
    SetVector("p", centre);
    Run("w:AlterPointInRandomDirection(p)");
    CVector3 moved = GetVector("p");
    float dx = moved.x - centre.x;
    float dz = moved.z - centre.z;
    // Without this lower bound, a call that left the point where it was would pass the next check.
    EXPECT_GT(dx * dx + dz * dz, 0.0f);
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 41.0f);
    int32_t column = 0;
    int32_t row = 0;
    // Converting the point to a tile and back must give the same x and z, which holds only if the
    // point is a tile centre.
    layer->PositionToTile(moved, column, row);
    EXPECT_EQ(layer->GetTilePosition(column, row).x, moved.x);
    EXPECT_EQ(layer->GetTilePosition(column, row).z, moved.z);
    // The longest-ray form on an open map finds a complete ray: at least 40 units away.
    SetVector("p", centre);
    Run("w:AlterPointInRandomDirection(p, 40, true)");
    moved = GetVector("p");
    dx = moved.x - centre.x;
    dz = moved.z - centre.z;
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 40.0f);
    // The ray is made of whole steps, so it can pass 40 by part of a step; the bound leaves six
    // units for that.
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 46.0f);
    // A point off the map stays.
    SetVector("p", CVector3(-300.0f, 0.0f, -300.0f));
    Run("w:AlterPointInRandomDirection(p, 40)");
    EXPECT_EQ(GetVector("p").x, -300.0f);
}

// Covers too few arguments, wrong types, too many arguments, a wrong self and nil. A wrong form
// gets the function's general error, but nil for the vector and nil for self each have a message
// of their own.
TEST_F(CharacterPathTest, WrongArgumentFormsRaiseTheFunctionsError)
{
    CBaseCharacterObject* w = Walker("w", 1, 1);
    // An object that is not a character, used as self to show that the binding checks the type of
    // self and not only its presence.
    auto plain = std::make_unique<CBaseObject>();
    PushScriptObject(L(), plain.get());
    lua_setglobal(L(), "plain");
    Run("goal = CVector3:instance(20, 0, 20)");
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"w:RequestPath()", "error in function 'RequestPath'."},
        {"w:RequestPath('here')", "error in function 'RequestPath'."},
        {"w:RequestPath(goal, 'x')", "error in function 'RequestPath'."},
        {"w:RequestPath(goal, 1, 2, 3)", "error in function 'RequestPath'."},
        {"CBaseCharacterObject.RequestPath(plain, goal)", "error in function 'RequestPath'."},
        {"w:RequestPath(nil)", "error (nil passed as reference)"},
        {"w:InWalkableArea(1)", "error in function 'InWalkableArea'."},
        {"CBaseCharacterObject.InWalkableArea(nil)", "invalid 'self' in function 'InWalkableArea'"},
        {"w:AlterPointInRandomDirection()", "error in function 'AlterPointInRandomDirection'."},
        {"w:AlterPointInRandomDirection(goal, 'far')", "error in function 'AlterPointInRandomDirection'."},
        {"w:AlterPointInRandomDirection(goal, 40, 'yes')",
         "error in function 'AlterPointInRandomDirection'."},
        {"w:AlterPointInRandomDirection(goal, 40, false, 1)",
         "error in function 'AlterPointInRandomDirection'."},
        {"w:AlterPointInRandomDirection(nil)", "error (nil passed as reference)"},
    };
    // ErrorOf gives the message of the failing script, so one bad call does not stop the remaining
    // cases.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.error) << c.script;
    // None of them queued anything or touched the vector.
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(w->PathfinderStatus, PATHFINDER_IDLE);
    EXPECT_EQ(Eval("goal.x"), "20");
}

// --- The character's chunks ---

namespace characterpathtest
{

// Serializes into memory; argument 0 writes and 1 reads. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value. The bytes are returned only after Close has
// ended the writing.
std::vector<uint8_t> Save(CBaseCharacterObject& character)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    character.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// Reads the bytes into an existing character, which may already have a path or wait in the queue.
// A failed ASSERT leaves only this function, not the test that called it.
void Load(CBaseCharacterObject& character, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    gChunkSaver.SetIdLimit(1000);
    character.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    // Drops any link the load may have set, since `walkers` owns this character.
    character.belongsTo = nullptr;
}
} // namespace characterpathtest

// Saves a waiting character with a path, loads it into another, then loads an empty save over that
// one to check that old state is replaced rather than kept.
TEST_F(CharacterPathTest, PathQueuedFlagAndWallPathsRoundTrip)
{
    CBaseCharacterObject* saved = Walker("saved", 1, 1);
    CBaseCharacterObject* other = Walker("other", 2, 2);
    saved->PathPoints = {PathPoint{1.0f, 2.0f, 3.0f, 0}, PathPoint{4.5f, 5.5f, 6.5f, 0},
                         PathPoint{-7.0f, 8.0f, 9.25f, 3}};
    saved->AIWallPaths = {2, 5};
    // The request goes straight to the pathfinder, which keeps the points set above. The script's
    // RequestPath would have emptied them.
    pathfinder->RequestPath(saved);
    std::vector<uint8_t> bytes = characterpathtest::Save(*saved);
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "PtLn"), 4);
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "NPcl"), 1);
    // Three points of 16 bytes each, three floats and the layer, make 48. PtLn holds the count in
    // four bytes of its own.
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "PtDt"), 48);
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "AiWp"), 4);
    // Two group numbers of four bytes each.
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "AiWd"), 8);

    // Loaded while another character waits: it joins the queue behind it.
    pathfinder->RequestPath(other);
    CBaseCharacterObject* loaded = Walker("loaded", 3, 3);
    characterpathtest::Load(*loaded, bytes);
    ASSERT_EQ(loaded->PathPoints.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(loaded->PathPoints[i].x, saved->PathPoints[i].x) << i;
        EXPECT_EQ(loaded->PathPoints[i].y, saved->PathPoints[i].y) << i;
        EXPECT_EQ(loaded->PathPoints[i].z, saved->PathPoints[i].z) << i;
        EXPECT_EQ(loaded->PathPoints[i].layer, saved->PathPoints[i].layer) << i;
    }
    EXPECT_EQ(loaded->AIWallPaths, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(loaded->IsOnPathfinderQueue, 1);
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{saved, other, loaded}));

    // A save of a character that waits for nothing takes a queued one out of the queue,
    // so the flag and the queue still agree.
    pathfinder->CancelPathRequest(saved);
    // CancelPathRequest ends only the waiting, so the path and the groups are emptied separately.
    saved->PathPoints.clear();
    saved->AIWallPaths.clear();
    bytes = characterpathtest::Save(*saved);
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "PtLn"), 4);
    // An empty list still writes its count but no data chunk; TaggedSize gives -1 for a tag it
    // does not find.
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "PtDt"), -1);
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "AiWd"), -1);
    characterpathtest::Load(*loaded, bytes);
    EXPECT_TRUE(loaded->PathPoints.empty());
    EXPECT_TRUE(loaded->AIWallPaths.empty());
    EXPECT_EQ(loaded->IsOnPathfinderQueue, 0);
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{other}));
}

// Damages one count in a good save, then loads the undamaged bytes where no queue can be reached.
TEST_F(CharacterPathTest, DamagedOrUnplaceableChunksFallBack)
{
    CBaseCharacterObject* saved = Walker("saved", 1, 1);
    saved->PathPoints = {PathPoint{1.0f, 2.0f, 3.0f, 0}, PathPoint{4.0f, 5.0f, 6.0f, 0}};
    saved->AIWallPaths = {7};
    pathfinder->RequestPath(saved);
    std::vector<uint8_t> bytes = characterpathtest::Save(*saved);
    pathfinder->CancelPathRequest(saved);

    // The count says five points, the data holds two: the two are kept and it is logged
    // (under the name the chunks gave back).
    std::vector<uint8_t> damaged = bytes;
    // Looks for the tag byte by byte. The count starts 8 bytes after the tag and takes 4, so a
    // match needs 12 bytes from `at`, and the loop bound keeps both memcmp and memcpy inside the
    // buffer.
    for (size_t at = 0; at + 12 <= damaged.size(); ++at)
        if (std::memcmp(damaged.data() + at, "PtLn", 4) == 0)
        {
            const int32_t five = 5;
            std::memcpy(damaged.data() + at + 8, &five, 4);
            break;
        }
    ConsoleLogCapture log;
    CBaseCharacterObject* loaded = Walker("loaded", 3, 3);
    characterpathtest::Load(*loaded, damaged);
    ASSERT_EQ(loaded->PathPoints.size(), 2u);
    EXPECT_EQ(loaded->PathPoints[1].z, 6.0f);
    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("Character saved: chunk \"PtDt\" holds 2 of 5 records"), std::string::npos) << body;
    // Reading goes on after the short chunk, so the groups still arrive.
    EXPECT_EQ(loaded->AIWallPaths, (std::vector<int32_t>{7}));
    // The saved flag put this character in the queue. It leaves again so that the last check sees
    // only what the orphan's cancel does.
    pathfinder->CancelPathRequest(loaded);

    // Without an object manager there is no queue to join: the flag stays clear, so a
    // later cancel does not unlink a character that no queue holds.
    CObjectManager* const current = gObjectManager;
    // Null only while the orphan is made and loaded. Walker works from the fixture's own layer and
    // Lua state, so it does not need the global.
    gObjectManager = nullptr;
    CBaseCharacterObject* orphan = Walker("orphan", 4, 4);
    characterpathtest::Load(*orphan, bytes);
    gObjectManager = current;
    EXPECT_EQ(orphan->IsOnPathfinderQueue, 0);
    EXPECT_EQ(orphan->PathPoints.size(), 2u);
    // Puts a real entry in the queue, so that a cancel that wrongly unlinked something would show.
    pathfinder->RequestPath(saved);
    pathfinder->CancelPathRequest(orphan);
    EXPECT_EQ(Queue(), (std::vector<CBaseCharacterObject*>{saved}));
}
