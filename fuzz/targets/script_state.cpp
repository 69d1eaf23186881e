// Saved script state: the "%s.lb" file beside a savegame (one "LuaE" chunk of key and value
// records) restored into the script state as a savegame load restores it. One state serves
// every input: a load only replaces globals and fills the existing gAttackManager table in
// place, so putting back the globals and that table's fields as they were after start-up
// leaves the next input the same state a fresh start would.
#include "files/FileSystem.h"
#include "fuzz/FuzzSupport.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

namespace
{
std::string gSavePath;
// Registry references of the shallow copies of the globals and of gAttackManager.
int gGlobalsCopy = LUA_NOREF;
int gAttackManagerCopy = LUA_NOREF;

// A new table with the fields of the table at `index`, left on the stack.
void PushShallowCopy(lua_State* L, int index)
{
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
}

// Makes the table at `index` hold exactly the fields of the registry copy `reference`.
void RestoreFields(lua_State* L, int index, int reference)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    const int copy = lua_gettop(L);
    // Clearing fields while lua_next walks the table is allowed.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawget(L, copy);
        const bool kept = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!kept)
        {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, index);
        }
    }
    lua_pushnil(L);
    while (lua_next(L, copy) != 0)
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, index);
    }
    lua_pop(L, 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("globals");
    gSavePath = fuzz::TempDir() + "/slot.savegame";
    gLua.Start(0);
    lua_State* L = gLua.GetState();
    if (L == nullptr)
    {
        std::fprintf(stderr, "the script state did not start\n");
        std::abort();
    }
    // The game's scripts make this table; the load fills it in place.
    lua_newtable(L);
    lua_setglobal(L, "gAttackManager");
    PushShallowCopy(L, LUA_GLOBALSINDEX);
    gGlobalsCopy = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "gAttackManager");
    PushShallowCopy(L, lua_gettop(L));
    gAttackManagerCopy = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("slot.savegame.lb", data, size);
    lua_State* L = gLua.GetState();
    const int top = lua_gettop(L);
    LoadLuaState(gSavePath.c_str());
    lua_settop(L, top);
    // The table the load filled is the one start-up made, whatever the globals now say.
    lua_rawgeti(L, LUA_REGISTRYINDEX, gGlobalsCopy);
    lua_getfield(L, -1, "gAttackManager");
    RestoreFields(L, lua_gettop(L), gAttackManagerCopy);
    lua_settop(L, top);
    RestoreFields(L, LUA_GLOBALSINDEX, gGlobalsCopy);
    lua_settop(L, top);
    return 0;
}
