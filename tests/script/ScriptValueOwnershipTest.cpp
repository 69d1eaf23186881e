// Vectors the engine hands to scripts as arguments: PushVectorCopy gives the script a copy
// it owns, held inside its user value. Without a running host nothing is made (no engine
// memory to leak); with one the script reads its copy and Lua's collector takes it with
// the value.
#include "core/ConsoleLogCapture.h"

#include "core/EngineMode.h"
#include "core/Vector.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <malloc.h>

#include <string>

namespace scriptvalueownershiptest
{
class ScriptValueOwnershipTest : public ::testing::Test
{
protected:
    ScriptValueOwnershipTest() : m_console(MakeOptions()) {}

    void TearDown() override
    {
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
    }

    void StartHost()
    {
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        ASSERT_TRUE(gLua.IsRunning());
    }

    lua_State* L() const { return gLua.GetState(); }

    void Run(const std::string& text)
    {
        const int top = lua_gettop(L());
        ASSERT_EQ(luaL_dostring(L(), text.c_str()), 0) << text << "\n" << lua_tostring(L(), -1);
        lua_settop(L(), top);
    }

    // The value of a script expression as text ("nil" for nil).
    std::string Value(const std::string& expression)
    {
        const std::string chunk = "return tostring(" + expression + ")";
        const int top = lua_gettop(L());
        std::string text = "<error>";
        if (luaL_dostring(L(), chunk.c_str()) == 0 && lua_isstring(L(), -1))
            text = lua_tostring(L(), -1);
        lua_settop(L(), top);
        return text;
    }

    // Bytes the C heap hands out at present; 0 where the allocator does not tell (the
    // sanitizer builds, where LeakSanitizer watches instead).
    static size_t HeapBytesInUse() { return mallinfo2().uordblks; }

    // Kilobytes of the Lua state's own memory, after a full collection.
    double CollectedLuaKilobytes()
    {
        lua_gc(L(), LUA_GCCOLLECT, 0);
        lua_gc(L(), LUA_GCCOLLECT, 0);
        return lua_gc(L(), LUA_GCCOUNT, 0) + lua_gc(L(), LUA_GCCOUNTB, 0) / 1024.0;
    }

private:
    static ConsoleLogCapture::Options MakeOptions()
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_AGENT;
        return options;
    }

    ConsoleLogCapture m_console;
};
} // namespace scriptvalueownershiptest

using scriptvalueownershiptest::ScriptValueOwnershipTest;

TEST_F(ScriptValueOwnershipTest, VectorCopiesWithoutARunningHostMakeNothing)
{
    ASSERT_EQ(gLua.GetState(), nullptr);
    const CVector3 point(1.0f, 2.0f, 3.0f);
    const Vector colour(0.5f, 0.25f, 0.125f, 1.0f);
    // A copy handed to no one used to stay on the heap for good: a thousand of each would
    // show as tens of kilobytes.
    const size_t before = HeapBytesInUse();
    for (int i = 0; i < 1000; ++i)
    {
        gLua.PushVectorCopy(point);
        gLua.PushVectorCopy(colour);
    }
    EXPECT_EQ(HeapBytesInUse(), before) << "no host: nothing is made";

    // A state that does not run takes no arguments either.
    StartHost();
    gLua.SetRunning(false);
    const int top = lua_gettop(L());
    const double luaBefore = CollectedLuaKilobytes();
    for (int i = 0; i < 100; ++i)
    {
        gLua.PushVectorCopy(point);
        gLua.PushVectorCopy(colour);
    }
    EXPECT_EQ(lua_gettop(L()), top) << "nothing pushed";
    EXPECT_DOUBLE_EQ(CollectedLuaKilobytes(), luaBefore);
}

TEST_F(ScriptValueOwnershipTest, TheScriptReadsItsCopyAndTheCollectorTakesIt)
{
    StartHost();
    Run("gSeen = {}\n"
        "gHeld = setmetatable({}, { __mode = 'v' })\n"
        "function TakeVectors(point, colour)\n"
        "    gSeen = { point.x, point.y, point.z, colour.x, colour.y, colour.z, colour.w }\n"
        "    gHeld.point = point; gHeld.colour = colour\n"
        "    point.x = 100\n"
        "end\n");
    CVector3 point(1.0f, 2.0f, 3.0f);
    const Vector colour(0.5f, 0.25f, 0.125f, 1.0f);
    gLua.PushVectorCopy(point);
    gLua.PushVectorCopy(colour);
    gLua.Call(2, "TakeVectors");

    EXPECT_EQ(Value("table.concat(gSeen, ' ')"), "1 2 3 0.5 0.25 0.125 1");
    EXPECT_EQ(point.x, 1.0f) << "the script changed its own copy, not the engine's vector";
    EXPECT_EQ(Value("gHeld.point.x"), "100");
    EXPECT_EQ(Value("type(gHeld.colour)"), "userdata");

    // Nothing but the weak table holds the copies now: a collection takes them.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(Value("gHeld.point"), "nil");
    EXPECT_EQ(Value("gHeld.colour"), "nil");

    // Many calls leave the state's memory where it was once collected.
    Run("function DropVectors(point, colour) end");
    const double before = CollectedLuaKilobytes();
    for (int i = 0; i < 2000; ++i)
    {
        gLua.PushVectorCopy(point);
        gLua.PushVectorCopy(colour);
        gLua.Call(2, "DropVectors");
    }
    EXPECT_NEAR(CollectedLuaKilobytes(), before, 1.0);
}
