// The ski-jumping package: its user types in order, its classes in order without bases,
// the functions and variables each class holds, and the records' opaque texts.
#include "script/BindingTestState.h"

#include "script/Bindings.h"
#include "script/PackageTestSupport.h"
#include "ski/SkiRecords.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Opens the ski package in a Lua state and checks what arrives there against two hand-kept tables.
// The type list is compared in order, and the class table is compared with the declarations in
// ski.pkg, with the names the package records in the registry, and with the functions and
// accessors found on the class tables. The remaining tests hand C++ records to scripts, or let
// scripts make them, then look at the same fields from both sides. Records declared in a test stay
// owned by C++, while those from PlayerInfo:instance() belong to the script state.
int tolua_ski_open(lua_State* L);

namespace skipackagetest
{
// The order is part of the check. Fourteen names stand here against eleven classes in kSkiClasses:
// CVector3, CMeshObject and string are registered as types without a class of their own in this
// package.
const char* const kSkiTypes[] = {
    "CVector3",  "CSkiJumperData", "CMeshObject",      "SponsorInfo",   "string",
    "SkiReplay", "SkoczniaInfo",   "SkiTexture",       "PlayerInfo",    "SkiCamera",
    "StuffInfo", "SkiCamera2",     "SkiDataContainer", "SkiDirBrowser",
};

// Every class in registration order: its functions when the ski game layer has landed
// (the binding entries included), the names bound so far, and its variables. The layer
// adds its names here as it binds them.
struct SkiClass
{
    const char* name;
    // Kept apart from the size of `bound`, so a class can be listed before its names are complete.
    // CSkiJumperData, for example, has 35 here and 34 names in `bound`.
    int total;
    // Compared as a set with the keys on the class table, so order is free here, but a name bound
    // without being added makes the test fail.
    std::vector<std::string> bound;
    // Each name must have both a getter and a setter; a read-only variable would not match.
    std::vector<std::string> variables;
};

// The order of the rows must follow ski.pkg, because the declarations are compared as a sequence.
// A new class or variable also changes the fixed sums 11, 182 and 39 checked further down, so
// those have to move together with this table.
const SkiClass kSkiClasses[] = {
    {"CSkiJumperData",
     35,
     {"new",
      "delete",
      "tolua_raw_delete",
      "instance",
      "SetJumperPointer",
      "SetFriction",
      "SetWind",
      "SetZeroWind",
      "SetAirCoeff",
      "SetJumperData",
      "SetJumperAirCoeff",
      "SetVelocity",
      "SetVelocityLength",
      "MultiplyVelocity",
      "SetPositionOutsideSimulation",
      "SetRadius",
      "SetSkiJumpEnd",
      "GetVelocity",
      "GetVelocityValue",
      "GetSkiJumpParameters",
      "GetDistance",
      "GetDownhillDistance",
      "GetHeight",
      "SetForcedRotation",
      "SwitchForcedRotation",
      "AddForce",
      "ResetVelocity",
      "AttenuateXVelocity",
      "PreprocessSkiJumpData",
      "SwitchRotation",
      "SetRotationOffset",
      "GetRotation",
      "GetCollisionOffset",
      "SimulationStep"},
     {}},
    {"SkiCamera",
     18,
     {"delete", "tolua_raw_delete", "instance", "Init", "CreateUserCamera", "SetCamera", "SetPosition",
      "SetLookAt", "SetFOV", "SetFOVCoefficients", "SetTransStep", "SetViewOffset", "SetOffsetCoefficients",
      "SetAngle", "GetFOV", "UpdateOffset", "UpdateCamera"},
     {}},
    {"SkiDirBrowser",
     9,
     {"delete", "tolua_raw_delete", "instance", "ResetFiles", "ChangeExtension", "ChangeDirectory",
      "GetNextFile", "CopyFile", "DelFile"},
     {}},
    {"PlayerInfo",
     3,
     {"delete", "tolua_raw_delete", "instance"},
     {"playerId", "mode", "age", "nationality", "suit", "skis", "gogglesColor", "helmetColor", "face",
      "suitColor", "skisColor", "form", "downhillSpeed", "takeOffForce", "flyingSkill", "landingSkill",
      "name", "surname"}},
    {"SkoczniaInfo",
     0,
     {},
     {"skoczniaId", "downhillCoeff", "takeoffCoeff", "flyingCoeff", "downhillZeroCoeff", "takeoffZeroCoeff",
      "flyingZeroCoeff", "size", "punktL", "name", "recordLength", "recordHolder", "sceneFile"}},
    {"SponsorInfo", 0, {}, {"sponsorId", "rank", "name"}},
    {"StuffInfo", 0, {}, {"stuffId", "first", "second", "price", "name"}},
    {"SkiDataContainer",
     68,
     {"delete",
      "tolua_raw_delete",
      "instance",
      "LoadSaveFiles",
      "SaveSaveFiles",
      "AddEntryToSaveFiles",
      "LoadPlayers",
      "LoadPlayers2",
      "SavePlayers",
      "AddPlayersFromFile",
      "DeleteEntryFromPlayers",
      "AddEntryToPlayers",
      "AddEntryToPlayersEnd",
      "ResetPlayersIndex",
      "GetPlayerName",
      "SetPlayerName",
      "GetNextPlayerSurname",
      "GetPlayerSurname",
      "SetPlayerSurname",
      "GetPlayer",
      "GetPlayerByListIndex",
      "GetPlayersSize",
      "LoadSkocznias",
      "SaveSkocznias",
      "ResetSkoczniasIndex",
      "GetSkocznia",
      "GetSkoczniaName",
      "GetSkoczniaRecordHolder",
      "GetSkoczniaSceneFile",
      "GetNextSkoczniaSceneFile",
      "GetSkoczniasSize",
      "LoadSponsors",
      "SaveSponsors",
      "GetSponsor",
      "GetSponsorName",
      "LoadStuff",
      "SaveStuff",
      "GetStuff",
      "GetSuitsCount",
      "GetSkisCount",
      "GetStuffName",
      "LoadRandomNames",
      "GetRandomName",
      "GetRandomSurname",
      "LoadRecords",
      "DeleteRecords",
      "GetWinsRecord",
      "GetPodiumsRecord",
      "GetRowRecord",
      "GetSeasonRecord",
      "GetLongestRecord",
      "GetHighestRecord",
      "OpenFile",
      "CloseFile",
      "ReadShort",
      "ReadFloat",
      "ReadString",
      "WriteShort",
      "WriteFloat",
      "WriteString",
      "CheckDir",
      "CreateDir"},
     {}},
    {"SkiTexture",
     13,
     {"delete", "tolua_raw_delete", "instance", "AddTextureToBuffer", "AddTextureWithoutMaskToBuffer",
      "AddTextureWithoutMaskAndAlpha", "AddTextureMaskToBuffer", "RemoveTexturesFromBuffer",
      "ShowJumperTexture", "ShowGogleTexture", "ShowKaskTexture", "ShowNartyTexture", "ShowFaceTexture"},
     {}},
    {"SkiCamera2",
     13,
     {"delete", "tolua_raw_delete", "instance", "CreateCamera", "CreatePathCamera", "GetLastKeyTime",
      "GetDOF", "SetCamera", "SetLookAtOffset", "SetPosition", "UpdateCamera"},
     {}},
    {"SkiReplay",
     23,
     {"delete",
      "tolua_raw_delete",
      "instance",
      "SetDataSource",
      "AllocateReplayMemory",
      "AddNewReplayFrame",
      "AddNewReplayAnim",
      "AddNewAnimWeight",
      "AddNewEvent",
      "SetBelkaExitTime",
      "SetTakeOffTime",
      "SaveReplay",
      "LoadReplay",
      "SetReplayTime",
      "SetReplayTimeBelkaExit",
      "SetReplayTimeTakeOff",
      "SetReplayTimeZero",
      "SetSimulationFrame",
      "ReplayStep",
      "GetCurrentEvent",
      "GetCurrentFramePosition",
      "GetCurrentFrameRotation",
      "GetReplayAttenuation"},
     {}},
};

} // namespace skipackagetest

using namespace skipackagetest;

// Uses no fixture: the helper opens the package and returns both the open function's result and
// the types it found.
TEST(SkiPackageTest, MakesExactlyItsFourteenTypesInThePackageOrder)
{
    const OpenedPackage result = OpenPackageAndListTypes(&tolua_ski_open);

    EXPECT_EQ(result.opened, 1);
    // Comparing whole vectors catches a missing type, an extra one and two swapped ones alike.
    EXPECT_EQ(result.types, std::vector<std::string>(std::begin(kSkiTypes), std::end(kSkiTypes)));
}

// Reads the package description from the source tree instead of a Lua state, so it checks what is
// declared, not what got bound.
TEST(SkiPackageTest, RegistersElevenClassesWithoutBasesAndNoConstants)
{
    std::vector<std::string> expected;
    // Builds lines such as "class PlayerInfo : ". Nothing follows the colon and space, so a class
    // declared with a base would give a different text and fail.
    for (const SkiClass& entry : kSkiClasses)
        expected.push_back(std::string("class ") + entry.name + " : ");
    std::vector<std::string> declared;
    ReadPackageDeclarations(SourceTreeFile("ski/bindings/ski.pkg"), declared);
    EXPECT_EQ(declared, expected);
}

// Adds to the binding fixture what the record tests need: a way to give a script a C++ object
// under a global name.
class SkiPackageStateTest : public BindingStateTest
{
protected:
    bool IsSkiValueOf(const std::string& expression, const char* type)
    {
        const int top = lua_gettop(L);
        const std::string chunk = "return " + expression;
        bool accepted = false;
        if (luaL_dostring(L, chunk.c_str()) == 0)
        {
            tolua_Error error;
            accepted = tolua_isusertype(L, top + 1, type, 0, &error) != 0;
        }
        lua_settop(L, top);
        return accepted;
    }

    // A record the engine owns, handed to the scripts as `global`.
    void PushRecord(void* record, const char* className, const char* global)
    {
        // The push leaves one value on the stack and lua_setfield takes it off again, so the stack
        // ends level. The script gets a reference, not a copy, so the record must outlive its use
        // by scripts; the tests pass addresses of their own locals.
        BindingPushUserType(L, record, className);
        lua_setfield(L, LUA_GLOBALSINDEX, global);
    }
};

// Looks at the package's own bookkeeping in the registry first, then at the globals themselves, so
// a class that is recorded but not reachable by name is noticed too.
TEST_F(SkiPackageStateTest, PutsExactlyItsClassesIntoTheGlobals)
{
    std::set<std::string> expected;
    for (const SkiClass& entry : kSkiClasses)
        expected.insert(entry.name);
    // A set swallows duplicates. Without this check a class entered twice in the table would go
    // unnoticed in the comparison below.
    ASSERT_EQ(expected.size(), 11u);

    // The lookups stack up: binding_packages, then ski, then names on top. The relative indexes
    // and the final pop below depend on that order.
    lua_getfield(L, LUA_REGISTRYINDEX, "binding_packages");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "ski");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "names");
    std::set<std::string> recorded;
    // Lua arrays start at 1, so the loop runs up to and including the length.
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i)
    {
        lua_rawgeti(L, -1, i);
        recorded.insert(lua_tostring(L, -1));
        // Each name must be popped before the next turn, because index -1 has to be the names
        // table again.
        lua_pop(L, 1);
    }
    // With names on top, the ski table is at -2.
    lua_getfield(L, -2, "variables");
    EXPECT_EQ(lua_objlen(L, -1), 0u) << "the package has no globals";
    // Takes off variables, names, ski and binding_packages, the four values pushed since the
    // start.
    lua_pop(L, 4);
    EXPECT_EQ(recorded, expected);

    for (const SkiClass& entry : kSkiClasses)
        EXPECT_EQ(Eval(std::string("type(") + entry.name + ")"), "table") << entry.name;
    // The records' text type is no class, and the script string library stays.
    EXPECT_EQ(Eval("string.upper('a')"), "A");
}

// Fails when a class holds a function or variable nobody listed; reports, without
// failing, how many functions are still to come.
TEST_F(SkiPackageStateTest, ClassesHoldOnlyListedFunctionsAndVariables)
{
    // These sums run over the whole table and are compared with fixed numbers after the loop, so a
    // row that is lost or miscounted shows up even when each class matches its own row.
    int total = 0;
    int bound = 0;
    size_t variables = 0;
    for (const SkiClass& entry : kSkiClasses)
    {
        total += entry.total;
        bound += static_cast<int>(entry.bound.size());
        variables += entry.variables.size();
        lua_getfield(L, LUA_GLOBALSINDEX, entry.name);
        ASSERT_TRUE(lua_istable(L, -1)) << entry.name;
        // Set equality works both ways: a key missing from the class table fails just as an
        // unlisted one does. The three record classes with an empty list must show no functions.
        EXPECT_EQ(PopPackageKeys(L, true), std::set<std::string>(entry.bound.begin(), entry.bound.end()))
            << entry.name;

        const std::set<std::string> listed(entry.variables.begin(), entry.variables.end());
        // tolua++ keeps variable accessors in the metatable's ".get" and ".set" tables, not on the
        // class as functions. Classes without variables must give an empty set in both.
        for (const char* accessors : {".get", ".set"})
        {
            luaL_getmetatable(L, entry.name);
            ASSERT_TRUE(lua_istable(L, -1)) << entry.name;
            lua_getfield(L, -1, accessors);
            // Removes the metatable from beneath the accessor table, so just the accessor value is
            // left on the stack.
            lua_remove(L, -2);
            EXPECT_EQ(PopPackageKeys(L, false), listed) << entry.name << " " << accessors;
        }
    }
    // 35 + 18 + 9 + 3 + 68 + 13 + 13 + 23, with the three plain record classes adding 0.
    EXPECT_EQ(total, 182);
    // PlayerInfo brings 18, SkoczniaInfo 13, SponsorInfo 3 and StuffInfo 5.
    EXPECT_EQ(variables, 39u);
    // A note on standard output, not an expectation. With the table as it stands it names 172 of
    // 182.
    if (bound < total)
        std::printf("[ note ] ski-jumping package: %d of %d functions bound, %d still to come\n", bound,
                    total, total - bound);
}

// Follows text fields in both directions: reading gives a Lua string that is independent of the
// record, and assigning copies into the std::string member.
TEST_F(SkiPackageStateTest, RecordTextsReadAsScriptStrings)
{
    PlayerInfo player;
    player.name = "Adam";
    player.surname = "Nowak";
    SkoczniaInfo hill;
    hill.name = "Bundled Hill";
    hill.recordHolder = "Holder";
    hill.sceneFile = "hill";
    SponsorInfo sponsor;
    sponsor.name = "Sponsor";
    StuffInfo stuff;
    // The explicit length keeps all five bytes; built from the bare literal, the string would stop
    // at the zero byte and hold just "Ski".
    stuff.name = std::string("Ski\0s", 5);
    PushRecord(&player, "PlayerInfo", "player");
    PushRecord(&hill, "SkoczniaInfo", "hill");
    PushRecord(&sponsor, "SponsorInfo", "sponsor");
    PushRecord(&stuff, "StuffInfo", "stuff");

    // A text keeps its length whatever bytes it holds; `shown` is it with a zero byte as "0".
    const struct
    {
        const char* field;
        size_t length;
        const char* shown;
    } reads[] = {
        {"player.name", 4, "Adam"},      {"player.surname", 5, "Nowak"},     {"hill.name", 12, "Bundled Hill"},
        {"hill.recordHolder", 6, "Holder"}, {"hill.sceneFile", 4, "hill"}, {"sponsor.name", 7, "Sponsor"},
        {"stuff.name", 5, "Ski0s"},
    };
    // Three views of one read: its type, its byte count and its content. In Lua 5.1 '%z' matches a
    // zero byte, so the five bytes of stuff.name become "Ski0s". The outer parentheses drop gsub's
    // second result, the number of replacements.
    for (const auto& read : reads)
    {
        const std::string field = read.field;
        EXPECT_EQ(Eval("type(" + field + ")"), "string") << field;
        EXPECT_EQ(Eval("#" + field), std::to_string(read.length)) << field;
        EXPECT_EQ(Eval("(" + field + ":gsub('%z', '0'))"), read.shown) << field;
    }
    // Scripts compare a hill's name with the chosen one and concatenate it into messages.
    EXPECT_EQ(Eval("tostring(hill.name == 'Bundled Hill') .. ' ' .. hill.name .. '!'"), "true Bundled Hill!");
    Run("made = PlayerInfo:instance()");
    // The brackets make an empty text visible, and the concatenation would raise an error if the
    // name were nil.
    EXPECT_EQ(Eval("'[' .. made.name .. ']'"), "[]");

    // A text read is a copy: changing the record later leaves it as it was.
    Run("kept = hill.name");
    hill.name = "Renamed";
    EXPECT_EQ(Eval("kept"), "Bundled Hill");
    EXPECT_EQ(Eval("hill.name"), "Renamed");

    // A text takes a script string or a value of the `string` type, copied.
    Run("player.name = 'Ewa'  hill.recordHolder = ''");
    EXPECT_EQ(player.name, "Ewa");
    EXPECT_EQ(hill.recordHolder, "");
    // The value is a heap string handed over to the binding. Clearing the global before the
    // collection matters: both names must still read "Ola" once nothing refers to that value.
    BindingPushClone(L, new std::string("Ola"), "string");
    lua_setfield(L, LUA_GLOBALSINDEX, "text");
    Run("hill.name = text  sponsor.name = text  text = nil");
    Collect();
    EXPECT_EQ(hill.name, "Ola");
    EXPECT_EQ(sponsor.name, "Ola");
    // The number is the telling case, since Lua itself converts numbers to strings freely; here 3
    // is refused. `hill` is a user type, but not the text type.
    for (const char* assignment : {"player.name = nil", "player.name = 3", "hill.sceneFile = hill"})
    {
        EXPECT_NE(ErrorOf(assignment).find("invalid type in variable assignment."), std::string::npos)
            << assignment;
    }
    // A refused assignment leaves the old text in place.
    EXPECT_EQ(player.name, "Ewa");
    EXPECT_EQ(hill.sceneFile, "hill");
    // PlayerInfo is the class table and not a record, so the getter finds no object behind it.
    EXPECT_EQ(ErrorOf("return PlayerInfo.name"), "invalid 'self' in accessing variable 'name'");
}

// Lua numbers are doubles, so storing one in a narrower field changes it. The test pins down how,
// by assigning and reading back.
TEST_F(SkiPackageStateTest, RecordNumbersStoreTheirFieldWidths)
{
    struct Case
    {
        const char* field;
        const char* assigned;
        const char* readBack;
    };
    // `mode` behaves as a signed 8-bit field: 300 - 256 = 44 and 200 - 256 = -56. `face` behaves
    // as a signed 16-bit one: 40000 - 65536 = -25536. Fractions are cut toward zero for playerId,
    // so -2.9 gives -2 and not -3. The last two values are exact in binary, so they come back
    // without rounding.
    const Case cases[] = {
        {"mode", "300", "44"},
        {"mode", "200", "-56"},
        {"face", "40000", "-25536"},
        {"playerId", "2.9", "2"},
        {"playerId", "-2.9", "-2"},
        {"form", "0.5", "0.5"},
        {"landingSkill", "-1.25", "-1.25"},
    };
    Run("made = PlayerInfo:instance()");
    for (const Case& c : cases)
    {
        Run(std::string("made.") + c.field + " = " + c.assigned);
        EXPECT_EQ(Eval(std::string("made.") + c.field), c.readBack) << c.field << " = " << c.assigned;
    }
    EXPECT_NE(ErrorOf("made.age = 'old'").find("invalid type in variable assignment."), std::string::npos);

    // A reference is the engine's record itself.
    SkoczniaInfo hill;
    PushRecord(&hill, "SkoczniaInfo", "hill");
    // Written by the script and read from the C++ local below, which shows that no copy lies
    // between them.
    Run("hill.size = 140 hill.punktL = 120 hill.downhillCoeff = 0.25");
    EXPECT_EQ(hill.size, 140);
    EXPECT_EQ(hill.punktL, 120);
    EXPECT_FLOAT_EQ(hill.downhillCoeff, 0.25f);
}

// Ownership decides who may free a record: a script may delete what instance() made, but not what
// was pushed from C++.
TEST_F(SkiPackageStateTest, OnlyPlayerRecordsAreMadeAndFreedByScripts)
{
    Run("made = PlayerInfo:instance()");
    PlayerInfo* made = static_cast<PlayerInfo*>(AddressOf("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->name.empty());
    EXPECT_TRUE(made->surname.empty());
    EXPECT_TRUE(BindingIsOwned(L, made));
    Run("made:delete()");
    // `made` is a stale pointer from here on. It serves as a key for the ownership lookup and must
    // not be dereferenced.
    EXPECT_FALSE(BindingIsOwned(L, made));
    // The script variable still exists after the delete; using it gives a script error instead of
    // a read from freed memory.
    EXPECT_EQ(ErrorOf("return made.playerId"), "invalid 'self' in accessing variable 'playerId'");

    // An engine's record is never freed by a script.
    PlayerInfo listed;
    PushRecord(&listed, "PlayerInfo", "listed");
    // `listed` lives on the C++ stack, so freeing it would corrupt memory. The refusal must also
    // leave the reference usable, which the next assignment checks.
    EXPECT_NE(ErrorOf("listed:delete()").find("error in function 'delete'."), std::string::npos);
    Run("listed.age = 20");
    EXPECT_EQ(listed.age, 20);

    // The other records have no function at all, not even delete.
    SkoczniaInfo hill;
    PushRecord(&hill, "SkoczniaInfo", "hill");
    EXPECT_NE(ErrorOf("hill:delete()"), "");
    EXPECT_EQ(Eval("SkoczniaInfo.delete"), "nil");
    EXPECT_EQ(Eval("SkoczniaInfo.tolua_raw_delete"), "nil");
    EXPECT_EQ(Eval("SponsorInfo.instance"), "nil");
    EXPECT_EQ(Eval("StuffInfo.new"), "nil");
    EXPECT_EQ(Eval("PlayerInfo.new"), "nil");

    // Makes eight records that nothing refers to, so the collector has to free them. No
    // expectation follows; a fault would surface as a crash or in a memory checker.
    Run("for i = 1, 8 do PlayerInfo:instance() end");
    Collect();
}
