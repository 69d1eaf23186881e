// The short ways of script calls into objects: a method of the object's own class found
// with one lookup, the one-comparison test of self, results held inside their user values.
// Each must behave as the full path: replaced methods, mates, freed objects, wrong types
// and nil selves.
#include "script/ObjectScriptFixture.h"

#include "script/BindingTestState.h"

#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class ScriptFastPathTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The scene's own place never moves its children.
        root.typeBits = TYPE_SCENE;
    }

    // An object under the root, handed to the scripts as `global` under `className`.
    CBaseObject* Add(const char* global, int32_t id, const char* className = "CBaseObject")
    {
        auto* object = new CBaseObject();
        owned.emplace_back(object);
        object->id = id;
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        root.AddChild(object);
        object->SetPosition(1.0f, 2.0f, 3.0f);
        object->UpdateLocation(1, 1);
        BindingPushUserType(L(), object, className);
        lua_setglobal(L(), global);
        return object;
    }
};

TEST_F(ScriptFastPathTest, MethodsReplacedAtRunTimeReachTheNextCall)
{
    Add("a", 41);
    ASSERT_TRUE(BindingRegisterScriptClass(L(), "CFastPathThing", "CBaseObject"));
    Add("b", 42, "CFastPathThing");
    // Both reach GetId once: a through its own class, b through its base.
    EXPECT_EQ(Eval("a:GetId()"), "41");
    EXPECT_EQ(Eval("b:GetId()"), "42");

    // Replacing a key the class already holds is a plain store: no event sees it.
    Run("originalGetId = CBaseObject.GetId CBaseObject.GetId = function(self) return 99 end");
    EXPECT_EQ(Eval("a:GetId()"), "99");
    EXPECT_EQ(Eval("b:GetId()"), "99");

    // A method of the derived class now hides the base's.
    Run("function CFastPathThing:GetId() return 7 end");
    EXPECT_EQ(Eval("b:GetId()"), "7");
    EXPECT_EQ(Eval("a:GetId()"), "99");

    Run("CBaseObject.GetId = originalGetId CFastPathThing.GetId = nil");
    EXPECT_EQ(Eval("a:GetId()"), "41");
    EXPECT_EQ(Eval("b:GetId()"), "42");
}

TEST_F(ScriptFastPathTest, MatesStillHideClassMethods)
{
    Add("a", 1);
    Add("b", 2);
    EXPECT_EQ(Eval("a:GetId()"), "1");
    // The first mate of the type turns its lookups through the mate table on.
    Run("a.GetId = function() return 5 end a.note = 'x'");
    EXPECT_EQ(Eval("a:GetId()"), "5");
    EXPECT_EQ(Eval("a.note"), "x");
    EXPECT_EQ(Eval("b:GetId()"), "2");
    EXPECT_EQ(Eval("b.note"), "nil");
    EXPECT_EQ(Eval("a.Name"), "a");
}

TEST_F(ScriptFastPathTest, FastPathsKeepEveryErrorReport)
{
    Add("a", 1);
    CBaseObject* gone = Add("gone", 2);
    Run("goneAgain = gone");
    owned.pop_back(); // deletes it: every user value holding it is cleared
    (void)gone;
    struct Case
    {
        const char* script;
        const char* report;
    } cases[] = {
        // A nil self.
        {"CBaseObject.GetId(nil)", "invalid 'self' in function 'GetId'"},
        {"CBaseObject.GetPosition(nil)", "invalid 'self' in function 'GetPosition'"},
        {"CBaseObject.LocalToGlobalCoordinates3(nil, 1, 2, 3)",
         "invalid 'self' in function 'LocalToGlobalCoordinates3'"},
        // A wrong type.
        {"CBaseObject.GetId(CVector3:instance(1, 2, 3))", "error in function 'GetId'."},
        {"CBaseObject.GetId({})", "error in function 'GetId'."},
        {"CBaseObject.GetPosition(7)", "error in function 'GetPosition'."},
        {"CBaseObject.LocalToGlobalCoordinates3('x', 1, 2, 3)",
         "error in function 'LocalToGlobalCoordinates3'."},
        // A freed object.
        {"gone:GetId()", "invalid 'self' in function 'GetId'"},
        {"goneAgain:GetPosition()", "invalid 'self' in function 'GetPosition'"},
        {"gone:LocalToGlobalCoordinates3(1, 2, 3)", "invalid 'self' in function 'LocalToGlobalCoordinates3'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.report) << c.script;
    // The live object still answers.
    EXPECT_EQ(Eval("a:GetId()"), "1");
}

TEST_F(ScriptFastPathTest, ResultsHeldInsideTheirValuesAreNewOwnedValues)
{
    Add("a", 1);
    Run("p = a:LocalToGlobalCoordinates3(1, 0, 0) q = a:LocalToGlobalCoordinates3(0, 1, 0)");
    EXPECT_EQ(Eval("p.x .. ' ' .. p.y .. ' ' .. p.z"), "2 2 3");
    EXPECT_EQ(Eval("q.x .. ' ' .. q.y .. ' ' .. q.z"), "1 3 3");
    // Values of their own: writing one leaves the other and the object alone.
    Run("p.x = 10");
    EXPECT_EQ(Eval("q.x"), "1");
    EXPECT_EQ(Eval("a:GetPosition().x"), "1");
    // Usable wherever a vector is, and they survive collections while held.
    EXPECT_EQ(Eval("(p + q).x"), "11");
    Run("keep = {} for i = 1, 200 do keep[i] = a:LocalToGlobalCoordinates3(i, 0, 0) end "
        "for i = 1, 2000 do local drop = a:LocalToGlobalCoordinates3(i, 0, 0) end collectgarbage()");
    EXPECT_EQ(Eval("keep[150].x"), "151");
    // A mate on one goes with it.
    Run("q.tag = 'mine'");
    EXPECT_EQ(Eval("q.tag"), "mine");
    // delete clears the value: later use reports a freed self instead of touching memory.
    Run("q:delete()");
    EXPECT_EQ(ErrorOf("return q:length()"), "invalid 'self' in function 'length'");
    EXPECT_EQ(ErrorOf("q:delete()"), "invalid 'self' in function 'delete'");
    Run("q = nil p = nil keep = nil collectgarbage()");
}

// The class of a result made inside its user value is remembered per state: values made in
// turn in two states, and in a state opened after another was closed, each get the
// metatable of the state they live in, and work as vectors there.
TEST_F(ScriptFastPathTest, ResultsHeldInsideTheirValuesTakeTheirOwnStatesClass)
{
    CBaseObject* a = Add("a", 1);
    // In `state`: a:LocalToGlobalCoordinates3(1, 0, 0) plus (0, 1, 1) as text, then whether
    // a new result has that state's own CVector3 metatable ("2 3 4 ok").
    const auto resultIn = [a](lua_State* state)
    {
        BindingPushUserType(state, a, "CBaseObject");
        lua_setglobal(state, "a");
        const char* chunk = "local p = a:LocalToGlobalCoordinates3(1, 0, 0) + CVector3:instance(0, 1, 1) "
                            "collectgarbage() "
                            "return p.x .. ' ' .. p.y .. ' ' .. p.z, a:LocalToGlobalCoordinates3(0, 0, 0)";
        if (luaL_dostring(state, chunk) != 0)
            return std::string(lua_tostring(state, -1));
        std::string text = lua_tostring(state, -2);
        lua_getmetatable(state, -1);
        luaL_getmetatable(state, "CVector3");
        text += lua_rawequal(state, -1, -2) ? " ok" : " other class";
        lua_settop(state, 0);
        return text;
    };
    lua_State* second = NewStateWithEveryPackage();
    ASSERT_NE(second, nullptr);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(resultIn(L()), "2 3 4 ok");
        EXPECT_EQ(resultIn(second), "2 3 4 ok");
    }
    // A state opened after one closed may take its address.
    for (int round = 0; round < 3; ++round)
    {
        lua_close(second);
        second = NewStateWithEveryPackage();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(resultIn(second), "2 3 4 ok");
        EXPECT_EQ(resultIn(L()), "2 3 4 ok");
    }
    lua_close(second);
}

// Calls by name from the engine (Play, PlayWithNumber) go through a method prepared once
// per class change; what they reach must stay what a lookup on the object gives.
TEST_F(ScriptFastPathTest, PreparedCallsFollowReplacedMethodsAndMates)
{
    gLua.RegisterClass("CPreparedThing", "CBaseObject");
    Run("function CPreparedThing:Tick(v) record = 'class ' .. tostring(v) end "
        "function CBaseObject:Other() record = 'base' end");
    auto object = MakeObject(5, "prepared", "CPreparedThing");
    gLua.PlayWithNumber(object.get(), "Tick", 1.0f);
    EXPECT_EQ(GlobalText("record"), "class 1");

    // Replaced in place: no event sees the store, the next call must.
    Run("CPreparedThing.Tick = function(self, v) record = 'replaced ' .. tostring(v) end");
    gLua.PlayWithNumber(object.get(), "Tick", 2.0f);
    EXPECT_EQ(GlobalText("record"), "replaced 2");

    // Found on the base, then hidden by a method of the object's own class.
    gLua.Play(object.get(), "Other");
    EXPECT_EQ(GlobalText("record"), "base");
    Run("function CPreparedThing:Other() record = 'own' end");
    gLua.Play(object.get(), "Other");
    EXPECT_EQ(GlobalText("record"), "own");

    // A mate field of the name comes first, and only for its object.
    auto other = MakeObject(6, "other", "CPreparedThing");
    BindingPushUserType(L(), object.get(), "CPreparedThing");
    lua_setglobal(L(), "thing");
    Run("thing.Tick = function(self, v) record = 'mate ' .. tostring(v) end");
    gLua.PlayWithNumber(object.get(), "Tick", 3.0f);
    EXPECT_EQ(GlobalText("record"), "mate 3");
    gLua.PlayWithNumber(other.get(), "Tick", 4.0f);
    EXPECT_EQ(GlobalText("record"), "replaced 4");
    Run("thing.Tick = nil thing = nil");
    gLua.PlayWithNumber(object.get(), "Tick", 5.0f);
    EXPECT_EQ(GlobalText("record"), "replaced 5");

    // A method removed reports as a missing one did, and a failing one reports its error.
    Run("CPreparedThing.Tick = nil");
    console.TakeLines();
    gLua.PlayWithNumber(object.get(), "Tick", 6.0f);
    const std::vector<ConsoleLine> missing = {
        {COLOR_RED, "gLua:Play[prepared]: variable \"Tick\" is not function but nil."}};
    EXPECT_EQ(console.TakeLines(), missing);
    Run("function CPreparedThing:Tick() error('inside') end");
    gLua.PlayWithNumber(object.get(), "Tick", 7.0f);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}));
    EXPECT_EQ(lua_gettop(L()), 0);
}

// A batch calls each object as Play would, in order: runs of one class share the method,
// a method replaced by a callback reaches the next object of the same run, a mate field
// comes first for its object only, an error is reported and the batch goes on.
TEST_F(ScriptFastPathTest, PlayBatchesKeepEveryCheckOfPlay)
{
    gLua.RegisterClass("CBatchThing", "CBaseObject");
    Run("calls = '' "
        "function CBaseObject:Step() calls = calls .. 'b' .. self:GetId() .. ' ' end "
        "function CBatchThing:Step() calls = calls .. 't' .. self:GetId() .. ' ' "
        "  if self:GetId() == 2 then "
        "    CBatchThing.Step = function(s) calls = calls .. 'r' .. s:GetId() .. ' ' end "
        "  end "
        "end");
    auto plain = MakeObject(1, "plain", "CBaseObject");
    auto first = MakeObject(2, "first", "CBatchThing");
    auto second = MakeObject(3, "second", "CBatchThing");
    auto mated = MakeObject(4, "mated", "CBatchThing");
    auto last = MakeObject(5, "last", "CBaseObject");
    BindingPushUserType(L(), mated.get(), "CBatchThing");
    lua_setglobal(L(), "mate");
    Run("mate.Step = function(s) calls = calls .. 'm' .. s:GetId() .. ' ' end");
    {
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        for (CBaseObject* object : {plain.get(), first.get(), second.get(), mated.get(), last.get()})
            batch.Play(object);
    }
    EXPECT_EQ(GlobalText("calls"), "b1 t2 r3 m4 b5 ");
    EXPECT_EQ(lua_gettop(L()), 0);

    // A failing callback reports its error; the objects after it are still called.
    Run("calls = '' function CBatchThing:Step() error('inside') end mate.Step = nil");
    console.TakeLines();
    {
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        for (CBaseObject* object : {first.get(), plain.get(), second.get()})
            batch.Play(object);
    }
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}));
    EXPECT_EQ(GlobalText("calls"), "b1 ");
    EXPECT_EQ(lua_gettop(L()), 0);

    // Two failures in one run of a class: each is reported, and the run goes on with the
    // object after them.
    Run("calls = ''");
    console.TakeLines();
    {
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        for (CBaseObject* object : {first.get(), second.get(), plain.get()})
            batch.Play(object);
    }
    const std::vector<ConsoleLine> runLines = console.TakeLines();
    EXPECT_EQ(std::count(runLines.begin(), runLines.end(),
                         ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}),
              2);
    EXPECT_EQ(GlobalText("calls"), "b1 ");
    EXPECT_EQ(lua_gettop(L()), 0);

    // An object remembered from a batch as its base class and then given a class of its
    // own is called as the class it has now.
    Run("calls = '' function CBatchThing:Step() calls = calls .. 't' .. self:GetId() .. ' ' end");
    auto changing = MakeObject(6, "changing", "CBaseObject");
    for (const char* scriptClass : {"CBaseObject", "CBatchThing"})
    {
        CTextProperty::AssignText(changing->LUA_class, scriptClass);
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        batch.Play(first.get());
        batch.Play(changing.get());
    }
    EXPECT_EQ(GlobalText("calls"), "t2 b6 t2 t6 ");
    EXPECT_EQ(lua_gettop(L()), 0);

    // Script text instead of a name takes Play's way for each object.
    Run("calls = ''");
    {
        CLuaSystem::CPlayBatch batch(gLua, "calls = calls .. self:GetId()");
        batch.Play(plain.get());
        batch.Play(last.get());
    }
    EXPECT_EQ(GlobalText("calls"), "15");
}

// More objects than the host remembers pushed values for: objects whose addresses share a
// place push each other out, and each call must still get its own object, the same user
// value frame after frame, and the class it has; objects that die are forgotten.
TEST_F(ScriptFastPathTest, BatchesOverMoreObjectsThanRememberedKeepEachSelf)
{
    gLua.RegisterClass("CCrowdThing", "CBaseObject");
    Run("calls, sum, changed, seen = 0, 0, 0, {} "
        "local function step(self, kind) "
        "  local id = self:GetId() calls = calls + 1 sum = sum + id * kind "
        "  if seen[id] ~= nil and seen[id] ~= self then changed = changed + 1 end "
        "  seen[id] = self "
        "end "
        "function CBaseObject:Step() step(self, 1) end "
        "function CCrowdThing:Step() step(self, 2) end");
    constexpr int32_t kObjects = 10000;
    std::vector<std::unique_ptr<CBaseObject>> crowd;
    int64_t expected = 0;
    for (int32_t id = 1; id <= kObjects; ++id)
    {
        const bool own = id % 3 == 0;
        crowd.push_back(MakeObject(id, "crowd", own ? "CCrowdThing" : "CBaseObject"));
        expected += int64_t{id} * (own ? 2 : 1);
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        for (const auto& object : crowd)
            batch.Play(object.get());
    }
    EXPECT_EQ(GlobalText("calls"), std::to_string(3 * kObjects));
    EXPECT_EQ(GlobalText("sum"), std::to_string(3 * expected));
    EXPECT_EQ(GlobalText("changed"), "0");

    // Every other object dies; the survivors keep their values and the dead are not called.
    for (size_t i = 0; i < crowd.size(); i += 2)
    {
        Unlink(crowd[i].get());
        expected -= int64_t{crowd[i]->id} * (crowd[i]->id % 3 == 0 ? 2 : 1);
        crowd[i].reset();
    }
    Run("calls, sum = 0, 0");
    {
        CLuaSystem::CPlayBatch batch(gLua, "Step");
        for (const auto& object : crowd)
        {
            if (object)
                batch.Play(object.get());
        }
    }
    EXPECT_EQ(GlobalText("calls"), std::to_string(kObjects / 2));
    EXPECT_EQ(GlobalText("sum"), std::to_string(expected));
    EXPECT_EQ(GlobalText("changed"), "0");
    for (auto& object : crowd)
    {
        if (object)
            Unlink(object.get());
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}
