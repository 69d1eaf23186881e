// Game start and level transfer: the order of the start stages and script handlers per
// begin kind, carried-over players (skipped "OnInit", placement at the destination flag,
// an unusable destination, id clashes), the client step, stopping, and handlers that
// delete objects during the start.
#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/TimerCallList.h"
#include "world/FlagObject.h"

#include <cmath>
#include <string>
#include <vector>

namespace begingametest
{

// The list is global and outlives each test, so SetUp clears it, and tests that look at one step
// alone clear it again first.
std::vector<std::string> gStages;

// An object the start passes put on Update, noting each stage it is started in.
class CStartedObject : public CBaseObject
{
public:
    bool NeedsUpdate() override { return true; }
    // An entry is the id, a colon and the kind, with "t" added when the flag is set: object 1 at
    // kind -3 gives "1:-3", or "1:-3t" with the flag.
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override
    {
        gStages.push_back(std::to_string(id) + ":" + std::to_string(kind) + (flag ? "t" : ""));
        return CBaseObject::GameStart(time, kind, flag);
    }
    void PrecacheRenderData(const CGameTime&) override
    {
        gStages.push_back(std::to_string(id) + ":precache");
    }
    void GameStop() override
    {
        gStages.push_back(std::to_string(id) + ":stop");
        CBaseObject::GameStop();
    }
};

class CStartedPlayer : public CBaseCharacterObject
{
public:
    bool NeedsUpdate() override { return true; }
};

// Scripts call this as destroy(id). An id that is not found, or a missing manager, does nothing.
// It returns 0 because it leaves no results on the Lua stack.
int DestroyObject(lua_State* L)
{
    CBaseObject* object =
        gObjectManager ? gObjectManager->FindObjectByID(static_cast<int32_t>(lua_tointeger(L, 1))) : nullptr;
    if (object)
    {
        // The object leaves its parent before it is deleted, so the parent's child list keeps no
        // pointer to freed memory.
        if (object->belongsTo)
            object->belongsTo->RemoveChild(object);
        delete object;
    }
    return 0;
}

} // namespace begingametest

class BeginGameTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because Run() and L() below need the script state it sets
        // up.
        ScriptHostFixture::SetUp();
        begingametest::gStages.clear();
        gTimerCallList.Clear();
        // Each handler appends its letter and the object's id to log, so "I1;" means OnInit ran
        // for object 1. After logging, OnInit destroys the ids listed for that object in victims.
        // GameStart and OnDelete are empty and leave no trace in the log.
        Run(R"(
log = ''
victims = {}
function CBaseObject:OnInit()
    log = log .. 'I' .. self.id .. ';'
    for _, id in ipairs(victims[self.id] or {}) do destroy(id) end
end
function CBaseObject:OnInitLevel() log = log .. 'L' .. self.id .. ';' end
function CBaseObject:OnLevelReloaded() log = log .. 'R' .. self.id .. ';' end
function CBaseObject:GameStart() end
function CBaseObject:OnDelete() end
)");
        // Registering after the script has run is early enough, because OnInit looks up the global
        // destroy only when it is called.
        lua_register(L(), "destroy", begingametest::DestroyObject);
        savedNextId = gNextObjectID;
    }

    void TearDown() override
    {
        // Timer calls and transfer entries refer to objects, so both are emptied before the
        // objects are deleted.
        gTimerCallList.Clear();
        gSceneLoader.transferList.RemoveAll();
        // The loop takes the first child anew each time, so it does not step on from an object it
        // has just deleted.
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        // Tests set this counter to get predictable ids, so the old value is put back for whatever
        // runs next.
        gNextObjectID = savedNextId;
        ScriptHostFixture::TearDown();
    }

    begingametest::CStartedObject* Started(int32_t id)
    {
        auto* object = new begingametest::CStartedObject();
        root.AddChild(object);
        object->SetID(id);
        std::snprintf(object->Name, sizeof(object->Name), "obj%d", id);
        // The name must be written before this call, since the index is what later finds the
        // object as "obj1".
        manager.AddToNameIndex(object);
        return object;
    }

    // A player carried over from the previous level, outside the scene tree.
    begingametest::CStartedPlayer* CarriedPlayer(int32_t id, const char* name)
    {
        auto* player = new begingametest::CStartedPlayer();
        player->SetID(id);
        std::snprintf(player->Name, sizeof(player->Name), "%s", name);
        AddToPlayerCharactersList(manager, player);
        // The transfer list is how the next start finds the player, who has no parent until the
        // transfer puts them under the root.
        gSceneLoader.transferList.Append(player);
        return player;
    }

    int32_t savedNextId = 1;
};

TEST_F(BeginGameTest, LevelEntryRunsStagesAndHandlersInOrder)
{
    Started(1);
    Started(2);
    // Lines printed while the objects were set up are dropped here, so the counts below cover the
    // start alone.
    console.TakeLines();
    EXPECT_TRUE(manager.sBeginGame(CGameTime::FromTicks(0), 2));
    // A handler runs for all objects before the next handler begins: both OnInit calls, then both
    // OnInitLevel calls, then both OnLevelReloaded calls.
    EXPECT_EQ(GlobalText("log"), "I1;I2;L1;L2;R1;R2;");
    // The stages are -3, -1, 0, 1, 2 and 3, each run over both objects before the next, which
    // makes twelve entries.
    const std::vector<std::string> stages = {"1:-3", "2:-3", "1:-1", "2:-1", "1:0", "2:0",
                                             "1:1",  "2:1",  "1:2",  "2:2",  "1:3", "2:3"};
    EXPECT_EQ(begingametest::gStages, stages);
    EXPECT_EQ(manager.beginGame, 0);

    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "Starting game... (sBeginGame)"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "om:sbegingame = "), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "build sectors = "), 2);
    EXPECT_EQ(ScriptConsole::Count(lines, "Playing INIT scripts"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "Playing LEVEL-RELOADED scripts"), 1);
}

TEST_F(BeginGameTest, EachKindPlaysItsOwnHandlers)
{
    // Kind 1 plays only the level-reloaded handler, kind 3 plays the level handler before it, and
    // neither plays OnInit. The single entry "1:-3t" carries the flag, which the level entry test
    // above does not show.
    struct Case
    {
        int32_t kind;
        const char* log;
        std::vector<std::string> stages;
    };
    // Restoring kinds keep the objects' saved state: no stage but the first resets it.
    const Case cases[] = {
        {1, "R1;", {"1:-3t"}},
        {3, "L1;R1;", {"1:-3t"}},
    };
    for (const Case& test : cases)
    {
        auto* object = Started(1);
        object->SavedInGame = 1;
        manager.AddToUpdateList(object);
        // Log and stages are compared as a whole, so both are emptied for each round.
        Run("log = ''");
        begingametest::gStages.clear();
        manager.sBeginGame(CGameTime::FromTicks(0), test.kind);
        EXPECT_EQ(GlobalText("log"), test.log) << test.kind;
        EXPECT_EQ(begingametest::gStages, test.stages) << test.kind;
        // The object goes at the end of each round so that the next one can use id 1 again.
        root.RemoveChild(object);
        delete object;
    }
}

TEST_F(BeginGameTest, TransferredPlayerSkipsOnInitButGetsTheLevelHandlers)
{
    Started(1);
    begingametest::CStartedPlayer* player = CarriedPlayer(50, "Player");
    // The counter is set so that the player's new id is known in advance: 50 becomes 60, although
    // no scene object here has id 50.
    gNextObjectID = 60;
    manager.sBeginGame(CGameTime::FromTicks(0), 2);
    const std::string playerId = std::to_string(player->GetID());
    EXPECT_EQ(player->GetID(), 60);
    // The player follows object 1 in both level passes, and there is no "I60;" because OnInit is
    // skipped for a carried-over object.
    EXPECT_EQ(GlobalText("log"), "I1;L1;L" + playerId + ";R1;R" + playerId + ";");
    EXPECT_EQ(player->belongsTo, &root);
    EXPECT_TRUE(manager.IsOnUpdateList(player));
}

TEST_F(BeginGameTest, PlayerArrivesAtTheDestinationFlagTurnedLikeIt)
{
    // With the root at the origin, the flag's own coordinates are also its world coordinates.
    root.SetPosition(0.0f, 0.0f, 0.0f);
    auto* flag = new CFlagObject();
    root.AddChild(flag);
    std::snprintf(flag->Name, sizeof(flag->Name), "%s", "Arrival");
    manager.AddToNameIndex(flag);
    flag->SetPosition(CVector3(10.0f, 2.0f, 30.0f));
    flag->SetRotation(CVector3(0.0f, 90.0f, 0.0f));
    // This follows both setters, so the flag's location is current when the transfer reads it.
    flag->UpdateLocation(1, 1);
    begingametest::CStartedPlayer* player = CarriedPlayer(70, "Player");
    console.TakeLines();

    manager.TransferObjects("Arrival", false, CVector3(0.0f, 0.0f, 0.0f));
    const Vector& position = player->GetPositionByReference();
    const Vector& rotation = player->GetRotationByReference();
    EXPECT_NEAR(position.x, 10.0f, 1e-3f);
    EXPECT_NEAR(position.y, 2.0f, 1e-3f);
    EXPECT_NEAR(position.z, 30.0f, 1e-3f);
    EXPECT_NEAR(rotation.x, 0.0f, 1e-3f);
    EXPECT_NEAR(rotation.y, 90.0f, 1e-3f);
    EXPECT_NEAR(rotation.z, 0.0f, 1e-3f);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "[single player]"), 1);

    // Relative positioning adds the offset to a destination of any kind.
    gSceneLoader.transferList.Append(player);
    // The player had to be put on the list again for a second transfer. The result is 10 + 1 = 11
    // on x although the flag is turned by 90 degrees, so the offset is not turned with it.
    manager.TransferObjects("Arrival", true, CVector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(player->GetPositionByReference().x, 11.0f, 1e-3f);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "[relative positioning]"), 1);
}

TEST_F(BeginGameTest, UnusableDestinationDestroysTheCarriedObjects)
{
    Started(1);
    struct Case
    {
        const char* name;
        const char* destination;
    };
    // "Nowhere" matches no object, while "obj1" is the name Started(1) gives: that object exists
    // but is no flag. Both have to end the same way.
    const Case cases[] = {{"missing", "Nowhere"}, {"not a flag", "obj1"}};
    for (const Case& test : cases)
    {
        // Two players are carried so that the test covers the whole list and not just its first
        // entry.
        CarriedPlayer(80, "Player");
        CarriedPlayer(81, "Sidekick");
        console.TakeLines();
        manager.TransferObjects(test.destination, false, CVector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0) << test.name;
        // Destroyed players must also leave the manager's player list, or it would keep pointers
        // to freed objects.
        EXPECT_EQ(manager.PlayerCharacters_first, nullptr) << test.name;
        const std::vector<ConsoleLine> lines = console.TakeLines();
        // The error is printed once per transfer, not once for each of the two lost players.
        EXPECT_EQ(ScriptConsole::Count(
                      lines, "** Transferring: Serious error - Destination Point does not exist. **"),
                  1)
            << test.name;
    }
}

TEST_F(BeginGameTest, ClashingTransferredIdIsRenumberedAndItsCallsFollow)
{
    Started(5);
    begingametest::CStartedPlayer* player = CarriedPlayer(5, "Player");
    // The call is queued while the player still has id 5, the id that the scene object also holds.
    gTimerCallList.AddTimerCall(player, CGameTime::FromTicks(10), "OnInitLevel", 0, 1.0f);
    gNextObjectID = 100;
    manager.TransferObjects("", false, CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(player->GetID(), 100);
    // The counter moved by one, so the transfer used up a single new id.
    EXPECT_EQ(gNextObjectID, 101);
    EXPECT_EQ(manager.FindObjectByID(100), player);
    EXPECT_NE(manager.FindObjectByID(5), player);
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    // The call was due at 10, so it runs at 11. The handler logs the id it sees, and "L100;" shows
    // that the call reached the renumbered player and not the other object.
    gTimerCallList.RunDueTimerCalls(CGameTime::FromTicks(11));
    EXPECT_EQ(GlobalText("log"), "L100;");
}

TEST_F(BeginGameTest, HandlerDeletingObjectsDuringInitDoesNotBreakTheStart)
{
    Started(1);
    Started(2);
    Started(3);
    // Object 1 destroys object 2 before its turn, so "I2;" does not appear. Object 3 destroys
    // itself inside its own handler, after logging "I3;". Only object 1 is left for the level
    // passes, and the passes must not step on through a deleted object.
    Run("victims = {[1] = {2}, [3] = {3}}");
    manager.sBeginGame(CGameTime::FromTicks(0), 2);
    EXPECT_EQ(GlobalText("log"), "I1;I3;L1;R1;");
}

TEST_F(BeginGameTest, ClientStepAndStop)
{
    Started(1);
    begingametest::gStages.clear();
    manager.cBeginGame(CGameTime::FromTicks(0));
    // The client step only precaches render data; no GameStart stage appears in the list.
    EXPECT_EQ(begingametest::gStages, (std::vector<std::string>{"1:precache"}));
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "cbegingame for objects = "), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "cgameupdate@0 = "), 1);

    begingametest::gStages.clear();
    manager.sStopGame();
    EXPECT_EQ(begingametest::gStages, (std::vector<std::string>{"1:stop"}));
}

TEST_F(BeginGameTest, NewGameStartsAFreshScriptStateWithoutPendingCalls)
{
    CBaseObject* object = Started(1);
    gTimerCallList.AddTimerCall(object, CGameTime::FromTicks(10), "OnInit", 0, 1.0f);
    Run("marker = 1");
    // Kind 0 replaces the script state, so the global set above is gone and GlobalText() reports
    // "<nil>". Kind 2 keeps the state, which is why other tests can read log after it.
    manager.sBeginGame(CGameTime::FromTicks(0), 0);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0);
    EXPECT_EQ(GlobalText("marker"), "<nil>");
}

TEST_F(BeginGameTest, RemoveDynamicObjectsDeletesWhatSavegamesRestore)
{
    // The marked objects stand on both sides of an unmarked one, so the removal has to pass over
    // object 2 and still reach object 3.
    Started(1)->SavedInGame = 1;
    Started(2);
    Started(3)->SavedInGame = 1;
    manager.RemoveDynamicObjects();
    EXPECT_EQ(manager.FindObjectByID(1), nullptr);
    EXPECT_NE(manager.FindObjectByID(2), nullptr);
    EXPECT_EQ(manager.FindObjectByID(3), nullptr);
    // The manager's temporary list has to be empty again afterwards, with no entry left for a
    // deleted object.
    EXPECT_EQ(manager.Temporary_first, nullptr);
}
