// The conventions layer over tolua++: class events that look in the mate first and then
// up the class chain, the script operators, class and module variables that refuse writes
// without a setter, the release of clones and script-made objects, RemoveMate, and the error
// texts the glue raises.
#include "script/Bindings.h"

#include "script/ClassChain.h"

#include <lua.hpp>
#include <tolua++.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bindings
{
// Registry keys of the layer's own tables.
constexpr const char* kOpenedKey = "binding_opened";
constexpr const char* kTypeTagsKey = "binding_type_tags";
constexpr const char* kUboxListKey = "binding_ubox_tables";
constexpr const char* kEventsKey = "binding_events";
// registry[kOwnedKey][light user value of the address] = true for objects the script
// side owns (made by the glue's `new`, or pushed as clones).
constexpr const char* kOwnedKey = "binding_owned";

// Every opening of the layer on a new state moves this on: a state opened at the address
// of a closed one does not meet what was remembered about the closed one.
uint32_t gLayerOpenings = 0;

// The expected type of a report on a freed object, and on one a script may not free.
constexpr const char* kLiveObject = "[live object]";
constexpr const char* kScriptOwnedObject = "[script-owned object]";

// tolua++ keeps a type name and its "const " twin in 128-byte buffers.
constexpr size_t kMaxTypeName = 120;

// The engine address boxed in the user value at `index`; null for anything else. The
// events and collectors sit in the class tables, where a script can call them directly
// with any value, so nothing is read from a value that is no box of an address.
void* BoxedAddress(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    return *static_cast<void**>(lua_touserdata(L, index));
}

// The script names of the C functions registered under a name the glue does not know
// (instance for tolua++'s new_local, the operators, and helpers bound under an operator's
// name): their error texts are reported with the name the scripts call.
std::unordered_map<lua_CFunction, const char*>& RenamedFunctions()
{
    static std::unordered_map<lua_CFunction, const char*> functions;
    return functions;
}

void PushRegistryTable(lua_State* L, const char* key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
}

// Lua 5.1 has no lua_absindex.
int AbsoluteIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Class and module tables have metatables with the conventions' events; the layer's
// own reads and writes on them must not run those events.
void RawGetField(lua_State* L, int table, const char* key)
{
    table = AbsoluteIndex(L, table);
    lua_pushstring(L, key);
    lua_rawget(L, table);
}

// Sets table[key] to the value on top of the stack (popped).
void RawSetField(lua_State* L, int table, const char* key)
{
    table = AbsoluteIndex(L, table);
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// registry[key] as a table, made when missing; left on the stack.
void PushOrMakeRegistryTable(lua_State* L, const char* key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// The mate table of one type name (registry.tolua_tbl_mate[name]), made when missing.
void PushMateTableOfType(lua_State* L, const char* typeName)
{
    PushOrMakeRegistryTable(L, kBindingMateTable);
    lua_getfield(L, -1, typeName);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, typeName);
    }
    lua_remove(L, -2);
}

// The type name of the metatable at `index` (tolua++ keeps registry[mt] = name).
const char* TypeNameOfMetatable(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return name; // the metatable's registry entry keeps the string alive
}

// --- Looking names up on objects and class tables -----------------------------------

// Lookups that climb several classes are remembered per user type: upvalue 2 of the
// type's __index maps a key to the value found, upvalue 3 to the class table it was
// found in. Every change to the class tables that the engine or a script makes through
// the events or the registration calls moves this counter on, which empties the caches
// at their next use; replacing an existing value in place is caught by comparing it
// with what the class table holds now.
uint32_t gClassChainVersion = 1;

void InvalidateClassChainCaches()
{
    ++gClassChainVersion;
}

// What the events of one metatable share besides its mate table (a full user value that
// upvalue 5 of __index and upvalue 2 of __newindex hold): whether an object of the type
// ever got a mate. Until one does, a lookup on an object skips the mate table.
struct TypeEventState
{
    bool hasMates = false;
};

// The upvalues of __index.
constexpr int kIndexMates = 1;
constexpr int kIndexChainCache = 2;
constexpr int kIndexChainWhere = 3;
constexpr int kIndexClassTable = 4;
constexpr int kIndexState = 5;
constexpr int kIndexUpvalues = 5;

// The object's own mate (its entry in the type's mate table, upvalue 1 of both __index and
// __newindex), made when missing; left on the stack.
void PushOrMakeObjectMate(lua_State* L, void* address)
{
    const int mates = lua_upvalueindex(kIndexMates);
    lua_pushlightuserdata(L, address);
    lua_rawget(L, mates);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, address);
    lua_pushvalue(L, -2);
    lua_rawset(L, mates);
}

// A value held inside its own user value (BindingNewInlineValue): the box's first word is
// the address every binding reads, and it points into the same block, past this header.
struct InlineBox
{
    void* object;
    TypeEventState* state;
};

// The inline box at `index`, or null for any other user value (a plain box is exactly
// one pointer long).
InlineBox* InlineBoxAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return nullptr;
    const size_t length = lua_objlen(L, index);
    if (length <= sizeof(InlineBox))
        return nullptr;
    auto* box = static_cast<InlineBox*>(lua_touserdata(L, index));
    const auto* first = reinterpret_cast<const unsigned char*>(box);
    const auto* object = static_cast<const unsigned char*>(box->object);
    return object >= first + sizeof(InlineBox) && object < first + length ? box : nullptr;
}

// Pushes the remembered value of key 2 and returns true; false (nothing pushed) when
// there is none or it is out of date.
bool PushCachedChainValue(lua_State* L)
{
    const int cache = lua_upvalueindex(kIndexChainCache);
    const int where = lua_upvalueindex(kIndexChainWhere);
    lua_rawgeti(L, cache, 0);
    const bool current = static_cast<uint32_t>(lua_tonumber(L, -1)) == gClassChainVersion;
    lua_pop(L, 1);
    if (!current)
    {
        lua_newtable(L);
        lua_pushnumber(L, gClassChainVersion);
        lua_rawseti(L, -2, 0);
        lua_replace(L, cache);
        lua_newtable(L);
        lua_replace(L, where);
        return false;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, cache);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, where);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    const bool unchanged = lua_rawequal(L, -1, -3) != 0;
    lua_pop(L, 2);
    if (!unchanged)
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Remembers the value on top (found in the class table just below it) for key 2.
void RememberChainValue(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(kIndexChainCache));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3);
    lua_rawset(L, lua_upvalueindex(kIndexChainWhere));
}

// The value of `key` (stack index 2) on the class chain that starts with the table on
// top of the stack; the chain table is consumed and the value (or nil) pushed. For a
// user value `object` is its index: getters and operator_get receive it; for a class
// table `object` is 0 and getters are called without arguments.
int FindOnClassChain(lua_State* L, int object)
{
    const bool numberKey = lua_type(L, 2) == LUA_TNUMBER;
    // Only methods of user values found above the object's own class are worth
    // remembering; getters run on every access.
    const bool remember = object != 0 && lua_type(L, 2) == LUA_TSTRING;
    auto lookIn = [&](int depth)
    {
        if (numberKey && object != 0)
        {
            RawGetField(L, -1, "operator_get");
            if (lua_isfunction(L, -1))
            {
                lua_pushvalue(L, object);
                lua_pushvalue(L, 2);
                lua_call(L, 2, 1);
                return true;
            }
            lua_pop(L, 1);
        }
        else
        {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1))
            {
                if (remember && depth > 0 && lua_isfunction(L, -1))
                    RememberChainValue(L);
                return true;
            }
            lua_pop(L, 1);
            lua_pushliteral(L, ".get");
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (lua_isfunction(L, -1))
                {
                    int arguments = 0;
                    if (object != 0)
                    {
                        lua_pushvalue(L, object);
                        lua_pushvalue(L, 2);
                        arguments = 2;
                    }
                    lua_call(L, arguments, 1);
                    return true;
                }
                if (lua_istable(L, -1) && object != 0)
                {
                    // An array variable: a proxy table with the address in ".self" and
                    // the array's events as its metatable; kept in the mate.
                    void* address = *static_cast<void**>(lua_touserdata(L, object));
                    lua_newtable(L);
                    lua_pushlightuserdata(L, address);
                    lua_setfield(L, -2, ".self");
                    lua_pushvalue(L, -2);
                    lua_setmetatable(L, -2);
                    PushOrMakeObjectMate(L, address);
                    lua_pushvalue(L, 2);
                    lua_pushvalue(L, -3);
                    lua_rawset(L, -3);
                    lua_pop(L, 1);
                    return true;
                }
                if (lua_istable(L, -1))
                    return true;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        return false;
    };
    if (!WalkClassChain(L, lookIn))
        lua_pushnil(L);
    return 1;
}

// __index of every bound type; upvalue 1 is the mate table of the type, 4 the metatable
// whose event it is (the class table of the type), 5 the type's TypeEventState. An object
// without a mate finds a method of its own class with one lookup in that table.
int IndexEvent(lua_State* L)
{
    const int type = lua_type(L, 1);
    if (type == LUA_TUSERDATA)
    {
        const auto* state =
            static_cast<const TypeEventState*>(lua_touserdata(L, lua_upvalueindex(kIndexState)));
        // The box is only read when a mate could answer: a method call on a type without
        // mates costs no look at the object at all.
        void* object = state == nullptr || state->hasMates ? BoxedAddress(L, 1) : nullptr;
        if (object != nullptr)
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, lua_upvalueindex(kIndexMates));
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (!lua_isnil(L, -1))
                    return 1;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        if (lua_type(L, 2) == LUA_TSTRING)
        {
            // The object's own class first: most calls end there. The event belongs to
            // the object's metatable, which is that class table.
            lua_pushvalue(L, 2);
            lua_rawget(L, lua_upvalueindex(kIndexClassTable));
            if (!lua_isnil(L, -1))
                return 1;
            lua_pop(L, 1);
            lua_getmetatable(L, 1);
            if (PushCachedChainValue(L))
                return 1;
            return FindOnClassChain(L, 1);
        }
        lua_getmetatable(L, 1);
        return FindOnClassChain(L, 1);
    }
    if (type == LUA_TTABLE)
    {
        lua_pushvalue(L, 1);
        return FindOnClassChain(L, 0);
    }
    lua_pushnil(L);
    return 1;
}

// Pushes the setter (or operator_set) for key 2 found on the chain starting with the
// table on top (consumed); nothing pushed, false returned, when there is none.
bool FindSetterOnChain(lua_State* L, bool numberKey)
{
    auto lookIn = [&](int)
    {
        if (numberKey)
        {
            RawGetField(L, -1, "operator_set");
            if (lua_isfunction(L, -1))
            {
                lua_remove(L, -2);
                return true;
            }
            lua_pop(L, 1);
            return false;
        }
        lua_pushliteral(L, ".set");
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_isfunction(L, -1))
            {
                lua_remove(L, -2);
                lua_remove(L, -2);
                return true;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return false;
    };
    return WalkClassChain(L, lookIn);
}

[[noreturn]] void RaiseConstVariable(lua_State* L)
{
    luaL_error(L, "value of const variable cannot be changed");
    __builtin_unreachable();
}

// True when the value at `index` is a user value of a constant kind ("const X").
bool IsOfConstantKind(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool constant = name != nullptr && std::strncmp(name, "const ", 6) == 0;
    lua_pop(L, 1);
    return constant;
}

// Every setter of a class variable runs through this; upvalue 1 is the glue's setter.
// The glue's setters write through the object without looking at its kind, and a class
// constant may live in read-only memory. A cleared object goes on to the glue's own
// "invalid 'self'" report.
int ConstantCheckedSetter(lua_State* L)
{
    if (IsOfConstantKind(L, 1) && BoxedAddress(L, 1) != nullptr)
        RaiseConstVariable(L);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// __newindex of every bound type; upvalue 1 is the mate table of the type, 2 the type's
// TypeEventState.
int NewIndexEvent(lua_State* L)
{
    const int type = lua_type(L, 1);
    if (type == LUA_TUSERDATA)
    {
        const bool numberKey = lua_type(L, 2) == LUA_TNUMBER;
        lua_getmetatable(L, 1);
        if (FindSetterOnChain(L, numberKey))
        {
            lua_pushvalue(L, 1);
            if (numberKey)
                lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_call(L, numberKey ? 3 : 2, 0);
            return 0;
        }
        void* object = BoxedAddress(L, 1);
        if (object == nullptr)
        {
            const char* key = lua_tostring(L, 2);
            luaL_error(L, "invalid 'self' in accessing variable '%s'", key ? key : "?");
        }
        // No setter, also for a variable the class only reads: the value goes to the
        // object's mate, which later reads look at first, and the engine's own value
        // stays as it is. Scripts written for the bindings store their state that way.
        if (auto* state = static_cast<TypeEventState*>(lua_touserdata(L, lua_upvalueindex(2))))
            state->hasMates = true;
        PushOrMakeObjectMate(L, object);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        return 0;
    }
    if (type == LUA_TTABLE)
    {
        lua_pushvalue(L, 1);
        if (FindSetterOnChain(L, false))
        {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
        lua_pushvalue(L, 1);
        if (HasGetterOnClassChain(L, 2))
            RaiseConstVariable(L);
        lua_settop(L, 3);
        lua_rawset(L, 1);
        InvalidateClassChainCaches();
        return 0;
    }
    return luaL_error(L, "attempt to index a %s value", luaL_typename(L, 1));
}

// --- Modules (the global table and named modules with variables) --------------------

int ModuleIndexEvent(lua_State* L)
{
    lua_pushliteral(L, ".get");
    lua_rawget(L, 1);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
        {
            lua_call(L, 0, 1);
            return 1;
        }
        if (lua_istable(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    lua_settop(L, 2);
    // A metatable the module had before its variables came is consulted next.
    if (lua_getmetatable(L, 1) && lua_getmetatable(L, -1))
    {
        RawGetField(L, -1, "__index");
        if (lua_isfunction(L, -1))
        {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 2);
            lua_call(L, 2, 1);
            return 1;
        }
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 2);
            lua_gettable(L, -2);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int ModuleNewIndexEvent(lua_State* L)
{
    lua_pushliteral(L, ".set");
    lua_rawget(L, 1);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
        {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
    }
    lua_settop(L, 3);
    lua_pushliteral(L, ".get");
    lua_rawget(L, 1);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            RaiseConstVariable(L);
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// --- Operators ----------------------------------------------------------------------

// Pushes the function `name` found on the class chain of the user value at `index`;
// false (nothing pushed) when the value is no user value or has no such function.
bool PushOperator(lua_State* L, int index, const char* name)
{
    if (!lua_isuserdata(L, index) || !lua_getmetatable(L, index))
        return false;
    auto lookIn = [&](int)
    {
        RawGetField(L, -1, name);
        if (lua_isfunction(L, -1))
        {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
        return false;
    };
    return WalkClassChain(L, lookIn);
}

// __add, __sub, __mul, __div and __lt: upvalue 1 names the class function. The left
// operand must be the object; a number on the left has no operator.
int BinaryOperatorEvent(lua_State* L)
{
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    if (!PushOperator(L, 1, name))
        return luaL_error(L, "Attempt to perform operation on an invalid operand");
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// __le: operator_le of the left operand, else "not (right < left)".
int LessEqualEvent(lua_State* L)
{
    if (PushOperator(L, 1, "operator_le"))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    if (PushOperator(L, 2, "operator_lt"))
    {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 1);
        lua_call(L, 2, 1);
        lua_pushboolean(L, !lua_toboolean(L, -1));
        return 1;
    }
    return luaL_error(L, "Attempt to perform operation on an invalid operand");
}

// __eq: operator_eq when the class has one; distinct values are otherwise unequal.
int EqualEvent(lua_State* L)
{
    if (!PushOperator(L, 1, "operator_eq"))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// --- Clones -------------------------------------------------------------------------

// True when the metatable at `mtIndex` is the one at `recordIndex` or derives from it.
bool IsOfRecordedType(lua_State* L, int mtIndex, int recordIndex)
{
    if (lua_rawequal(L, mtIndex, recordIndex))
        return true;
    if (!lua_istable(L, recordIndex))
        return false;
    const char* recordName = TypeNameOfMetatable(L, recordIndex);
    if (recordName == nullptr)
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, mtIndex);
    lua_rawget(L, -2);
    bool derived = false;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, recordName);
        derived = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return derived;
}

// __gc of every bound type: a user value whose object is recorded as a clone of its
// type destroys the object through the class's collector. Objects without a record
// (borrowed or script-made) and values cleared by RemoveMate are left alone.
int CollectEvent(lua_State* L)
{
    void* object = BoxedAddress(L, 1);
    if (object == nullptr)
        return 0;
    if (const InlineBox* box = InlineBoxAt(L, 1))
    {
        // Its memory goes with the user value; only a mate it got may stay behind.
        if (box->state == nullptr || box->state->hasMates)
            BindingForgetObject(L, object);
        return 0;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (!lua_istable(L, -1))
        return 0;
    const int records = lua_gettop(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, records);
    if (lua_isnil(L, -1) || !lua_getmetatable(L, 1))
        return 0;
    const int record = records + 1;
    const int metatable = records + 2;
    if (!IsOfRecordedType(L, metatable, record))
        return 0;
    RawGetField(L, metatable, ".collector");
    if (!lua_isfunction(L, -1))
        return 0; // no destructor bound: leaking beats freeing a C++ object with free()
    // The record stays until the collector ran: it is what lets the collector free it.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, records);
    return 0;
}

[[noreturn]] void RaiseText(lua_State* L, const std::string& text);

// tolua_raw_delete of a class: upvalue 1 is the class's collector, upvalue 2 the class's
// type name. It destroys an object of the class that the script side owns (made by
// `new`, or a clone) and refuses anything else, so a script cannot free an engine object.
int RawDeleteFunction(lua_State* L)
{
    const char* typeName = lua_tostring(L, lua_upvalueindex(2));
    tolua_Error error{};
    if (!tolua_isusertype(L, 1, typeName, 0, &error) || lua_type(L, 1) != LUA_TUSERDATA)
    {
        error.index = 1;
        error.array = 0;
        error.type = typeName;
        BindingRaiseError(L, "#ferror in function 'tolua_raw_delete'.", &error);
    }
    void* object = BoxedAddress(L, 1);
    if (object == nullptr)
        RaiseText(L, "invalid 'self' in function 'tolua_raw_delete'");
    if (BindingReleaseInlineValue(L, object))
        return 0;
    BindingRequireOwned(L, object, "tolua_raw_delete");
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 0);
    // A collector that did not go through BindingForgetObject leaves no record behind.
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return 0;
}

// --- Installing the events ----------------------------------------------------------

void SetSharedEvent(lua_State* L, int metatable, const char* event)
{
    PushRegistryTable(L, kEventsKey);
    lua_getfield(L, -1, event);
    RawSetField(L, metatable, event);
    lua_pop(L, 1);
}

// The conventions' events on the metatable of `typeName` (already made by tolua++).
// Without `withMates` (the chain root, which no object has) the events get a private
// empty mate table.
void InstallClassEvents(lua_State* L, const char* typeName, bool withMates = true)
{
    luaL_getmetatable(L, typeName);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    const int metatable = lua_gettop(L);
    if (withMates)
        PushMateTableOfType(L, typeName);
    else
        lua_newtable(L);
    const int mates = lua_gettop(L);
    new (lua_newuserdata(L, sizeof(TypeEventState))) TypeEventState();
    const int state = lua_gettop(L);
    lua_pushvalue(L, mates);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, metatable);
    lua_pushvalue(L, state);
    lua_pushcclosure(L, IndexEvent, kIndexUpvalues);
    RawSetField(L, metatable, "__index");
    lua_pushvalue(L, mates);
    lua_pushvalue(L, state);
    lua_pushcclosure(L, NewIndexEvent, 2);
    RawSetField(L, metatable, "__newindex");
    lua_settop(L, mates - 1);
    for (const char* event : {"__add", "__sub", "__mul", "__div", "__lt", "__le", "__eq", "__gc"})
        SetSharedEvent(L, metatable, event);
    lua_pop(L, 1);
}

void MakeSharedEvents(lua_State* L)
{
    lua_newtable(L);
    const struct
    {
        const char* event;
        const char* function;
    } operators[] = {
        {"__add", "operator_add"}, {"__sub", "operator_sub"}, {"__mul", "operator_mul"},
        {"__div", "operator_div"}, {"__lt", "operator_lt"},
    };
    for (const auto& entry : operators)
    {
        lua_pushstring(L, entry.function);
        lua_pushcclosure(L, BinaryOperatorEvent, 1);
        lua_setfield(L, -2, entry.event);
    }
    lua_pushcfunction(L, LessEqualEvent);
    lua_setfield(L, -2, "__le");
    lua_pushcfunction(L, EqualEvent);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, CollectEvent);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, kEventsKey);
}

// Records a ubox table (tolua++'s cache of one user value per address, shared along a
// class hierarchy) so that RemoveMate can clear what it holds.
void RememberUbox(lua_State* L, int ubox)
{
    if (!lua_istable(L, ubox))
        return;
    ubox = AbsoluteIndex(L, ubox);
    PushOrMakeRegistryTable(L, kUboxListKey);
    lua_pushvalue(L, ubox);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void AssignTypeTag(lua_State* L, const char* typeName)
{
    PushOrMakeRegistryTable(L, kTypeTagsKey);
    lua_getfield(L, -1, typeName);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        const int tag = static_cast<int>(lua_objlen(L, -1)) + 1;
        // The array part holds the names in tag order, the hash part the tags by name.
        lua_pushstring(L, typeName);
        lua_rawseti(L, -2, tag);
        lua_pushinteger(L, tag);
        lua_setfield(L, -2, typeName);
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 2);
}

bool HasClassEvents(lua_State* L, const char* typeName)
{
    luaL_getmetatable(L, typeName);
    bool installed = false;
    if (lua_istable(L, -1))
    {
        RawGetField(L, -1, "__index");
        installed = lua_tocfunction(L, -1) == IndexEvent;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return installed;
}

const char* ScriptNameOfGlueName(const char* name)
{
    static const struct
    {
        const char* glue;
        const char* script;
    } renames[] = {
        {".add", "operator_add"},  {".sub", "operator_sub"},  {".mul", "operator_mul"},
        {".div", "operator_div"},  {".lt", "operator_lt"},    {".le", "operator_le"},
        {".eq", "operator_eq"},    {".geti", "operator_get"}, {".seti", "operator_set"},
        {"new_local", "instance"},
    };
    for (const auto& rename : renames)
    {
        if (std::strcmp(name, rename.glue) == 0)
            return rename.script;
    }
    return name;
}

// "invalid 'self'" texts name the member of the engine class: the C++ spelling of an
// operator.
const char* EngineNameOfScriptName(const std::string& name)
{
    static const struct
    {
        const char* script;
        const char* engine;
    } operators[] = {
        {"operator_add", "operator+"}, {"operator_sub", "operator-"},  {"operator_mul", "operator*"},
        {"operator_div", "operator/"}, {"operator_lt", "operator<"},   {"operator_le", "operator<="},
        {"operator_eq", "operator=="}, {"operator_get", "operator[]"}, {"operator_set", "operator&[]"},
    };
    for (const auto& entry : operators)
    {
        if (name == entry.script)
            return entry.engine;
    }
    return nullptr;
}

// The script name of the running C function when it is a renamed one, else null.
const char* RunningFunctionScriptName(lua_State* L)
{
    lua_Debug record;
    if (!lua_getstack(L, 0, &record) || !lua_getinfo(L, "f", &record))
        return nullptr;
    const lua_CFunction function = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (function == nullptr)
        return nullptr;
    const auto found = RenamedFunctions().find(function);
    return found != RenamedFunctions().end() ? found->second : nullptr;
}

// Replaces the quoted name in "<prefix>'name'<rest>" by `name`.
std::string WithName(const std::string& text, const std::string& prefix, const std::string& name)
{
    const size_t close = text.find('\'', prefix.size());
    if (close == std::string::npos)
        return text;
    return prefix + name + text.substr(close);
}

std::string QuotedName(const std::string& text, const std::string& prefix)
{
    const size_t close = text.find('\'', prefix.size());
    if (close == std::string::npos)
        return std::string();
    return text.substr(prefix.size(), close - prefix.size());
}

[[noreturn]] void RaiseText(lua_State* L, const std::string& text)
{
    luaL_where(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}
} // namespace bindings

// ---------------------------------------------------------------------------------------

void BindingOpen(lua_State* L)
{
    tolua_open(L);
    lua_getfield(L, LUA_REGISTRYINDEX, bindings::kOpenedKey);
    const bool opened = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (opened)
        return;
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, bindings::kOpenedKey);
    ++bindings::gLayerOpenings;

    bindings::PushOrMakeRegistryTable(L, kBindingMateTable);
    bindings::PushOrMakeRegistryTable(L, bindings::kTypeTagsKey);
    bindings::PushOrMakeRegistryTable(L, bindings::kUboxListKey);
    bindings::PushOrMakeRegistryTable(L, bindings::kOwnedKey);
    lua_pop(L, 4);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
    bindings::RememberUbox(L, -1);
    lua_pop(L, 1);
    bindings::MakeSharedEvents(L);
    // The root of every class chain gets the events too: class tables without a base
    // find their class variables (CGameTime.ZERO) through it.
    bindings::InstallClassEvents(L, "tolua_commonclass", false);

    // tolua++'s own script module (cast, takeownership, setpeer ...) is no part of the
    // script API, and takeownership would let a script free an engine object.
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "tolua");
}

void BindingDeclareType(lua_State* L, const char* typeName)
{
    bindings::InvalidateClassChainCaches();
    if (typeName == nullptr || typeName[0] == '\0')
        return;
    const std::string constName = std::string("const ") + typeName;
    tolua_usertype(L, typeName);
    // Tags in tolua++'s order of making the two metatables: the const twin first.
    bindings::AssignTypeTag(L, constName.c_str());
    bindings::AssignTypeTag(L, typeName);
    if (!bindings::HasClassEvents(L, typeName))
    {
        bindings::InstallClassEvents(L, constName.c_str());
        bindings::InstallClassEvents(L, typeName);
    }
}

void BindingRegisterClass(lua_State* L, const char* scriptName, const char* typeName, const char* baseName,
                          lua_CFunction collector)
{
    bindings::InvalidateClassChainCaches();
    tolua_cclass(L, scriptName, typeName, baseName, collector);
    const std::string constName = std::string("const ") + typeName;
    for (const char* name : {typeName, constName.c_str()})
    {
        luaL_getmetatable(L, name);
        if (lua_istable(L, -1))
        {
            bindings::RawGetField(L, -1, "tolua_ubox");
            bindings::RememberUbox(L, -1);
            lua_pop(L, 1);
            if (collector == nullptr)
            {
                // No destructor is bound: nothing may be released through the class.
                lua_pushnil(L);
                bindings::RawSetField(L, -2, ".collector");
            }
        }
        lua_pop(L, 1);
    }
    if (baseName != nullptr && baseName[0] != '\0')
    {
        // The class table links its base's table, as scripts see it.
        luaL_getmetatable(L, typeName);
        luaL_getmetatable(L, baseName);
        if (lua_istable(L, -2) && lua_istable(L, -1))
            bindings::RawSetField(L, -2, ".base");
        else
            lua_pop(L, 1);
        lua_pop(L, 1);
    }
    if (collector != nullptr)
    {
        luaL_getmetatable(L, typeName);
        lua_pushcfunction(L, collector);
        lua_pushstring(L, typeName);
        lua_pushcclosure(L, bindings::RawDeleteFunction, 2);
        bindings::RawSetField(L, -2, "tolua_raw_delete");
        lua_pop(L, 1);
    }
}

void BindingRegisterFunction(lua_State* L, const char* name, lua_CFunction function)
{
    bindings::InvalidateClassChainCaches();
    // tolua++ makes class tables callable as a second spelling of new_local; the
    // scripts know `new` and `instance` only.
    if (std::strcmp(name, ".call") == 0)
        return;
    const char* scriptName = bindings::ScriptNameOfGlueName(name);
    if (std::strcmp(scriptName, "instance") == 0 || std::strncmp(scriptName, "operator_", 9) == 0)
        bindings::RenamedFunctions()[function] = scriptName;
    // The function keeps the class (or module) table it belongs to as upvalue 1: the
    // methods' fast test of self compares the object's metatable with it.
    lua_pushstring(L, scriptName);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, function, 1);
    lua_rawset(L, -3);
}

void* BindingFastSelf(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1))
        return nullptr;
    const bool own = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    return own ? *static_cast<void**>(lua_touserdata(L, 1)) : nullptr;
}

uint32_t BindingClassVersion()
{
    return bindings::gClassChainVersion;
}

const bool* BindingPushTypeMates(lua_State* L, int metatable)
{
    metatable = bindings::AbsoluteIndex(L, metatable);
    bindings::RawGetField(L, metatable, "__index");
    const bool* flag = nullptr;
    if (lua_tocfunction(L, -1) == bindings::IndexEvent &&
        lua_getupvalue(L, -1, bindings::kIndexState) != nullptr)
    {
        if (const auto* state = static_cast<const bindings::TypeEventState*>(lua_touserdata(L, -1)))
            flag = &state->hasMates;
        lua_pop(L, 1);
        if (flag != nullptr && lua_getupvalue(L, -1, bindings::kIndexMates) != nullptr)
        {
            lua_remove(L, -2);
            return flag;
        }
        flag = nullptr;
    }
    lua_pop(L, 1);
    return flag;
}

void BindingRegisterModule(lua_State* L, const char* name, int hasVariables)
{
    bindings::InvalidateClassChainCaches();
    if (!hasVariables)
    {
        tolua_module(L, name, 0);
        return;
    }
    // The module table, as tolua_module finds it (a field of the current module, or
    // the global table).
    auto pushModule = [L, name]()
    {
        if (name != nullptr)
        {
            lua_pushstring(L, name);
            lua_rawget(L, -2);
        }
        else
        {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        }
    };
    pushModule();
    bool ours = false;
    if (lua_istable(L, -1) && lua_getmetatable(L, -1))
    {
        bindings::RawGetField(L, -1, "__index");
        ours = lua_tocfunction(L, -1) == bindings::ModuleIndexEvent;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    tolua_module(L, name, ours ? 0 : 1);
    if (ours)
        return;
    pushModule();
    if (lua_getmetatable(L, -1))
    {
        lua_pushcfunction(L, bindings::ModuleIndexEvent);
        bindings::RawSetField(L, -2, "__index");
        lua_pushcfunction(L, bindings::ModuleNewIndexEvent);
        bindings::RawSetField(L, -2, "__newindex");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void BindingRaiseError(lua_State* L, const char* message, tolua_Error* error)
{
    std::string text = message ? message : "";
    if (text.size() >= 2 && text[0] == '#' && (text[1] == 'f' || text[1] == 'v'))
    {
        const bool function = text[1] == 'f';
        text.erase(0, 2);
        const std::string inFunction = "error in function '";
        if (function && text.compare(0, inFunction.size(), inFunction) == 0)
        {
            const char* renamed = bindings::RunningFunctionScriptName(L);
            const std::string name = bindings::QuotedName(text, inFunction);
            if (renamed != nullptr && (name == "new" || name[0] == '.'))
                text = bindings::WithName(text, inFunction, renamed);
            else
                text = bindings::WithName(text, inFunction, bindings::ScriptNameOfGlueName(name.c_str()));
            // The freed object is the call's self: reported as such, as the glue does for
            // a self that is nil. Only a box that holds a pointer is read: a script can pass
            // any userdata, a bare one without a byte among them.
            if (error != nullptr && error->index == 1 && lua_type(L, 1) == LUA_TUSERDATA &&
                lua_objlen(L, 1) >= sizeof(void*) && *static_cast<void**>(lua_touserdata(L, 1)) == nullptr)
                text = "invalid 'self' in function '" + bindings::QuotedName(text, inFunction) + "'";
        }
        const int index = error ? error->index : 0;
        const char* expected = error && error->type ? error->type : "?";
        // tolua++ refuses a nil for a reference (or a value copied into a variable) with
        // the expected type "value".
        if (std::strcmp(expected, "value") == 0 && index != 0 && lua_isnil(L, index))
        {
            expected = "[not nil]";
            if (function)
                text = "error (nil passed as reference)";
        }
        const char* given = index != 0 ? tolua_typename(L, index) : "?";
        std::string report = text;
        if (function)
            report += "\n     argument #" + std::to_string(index) + " is '" + given + "'; '" + expected +
                      "' expected.\n";
        else
            report += std::string("\n     value is '") + given + "'; '" + expected + "' expected.\n";
        if (text.compare(0, 9, "invalid '") != 0)
            bindings::RaiseText(L, report);
    }
    const std::string invalidSelf = "invalid 'self' in function '";
    if (text.compare(0, invalidSelf.size(), invalidSelf) == 0)
    {
        // The operators' texts name the engine's operator, also for a helper bound under
        // an operator's script name.
        const char* renamed = bindings::RunningFunctionScriptName(L);
        const std::string name = renamed ? renamed : bindings::QuotedName(text, invalidSelf);
        if (const char* engineName = bindings::EngineNameOfScriptName(name))
            text = bindings::WithName(text, invalidSelf, engineName);
    }
    bindings::RaiseText(L, text);
}

void BindingTieToOwner(lua_State* L, const char* registryKey, int ownerIndex)
{
    ownerIndex = ownerIndex > 0 ? ownerIndex : lua_gettop(L) + 1 + ownerIndex;
    lua_getfield(L, LUA_REGISTRYINDEX, registryKey);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, registryKey);
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, ownerIndex);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void BindingPushUserType(lua_State* L, void* object, const char* className)
{
    if (object == nullptr || className == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, className);
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known)
    {
        lua_pushnil(L);
        return;
    }
    tolua_pushusertype(L, object, className);
}

void BindingPushClone(lua_State* L, void* object, const char* className)
{
    BindingPushUserType(L, object, className);
    if (lua_isuserdata(L, -1))
    {
        BindingRecordOwned(L, object);
        tolua_register_gc(L, lua_gettop(L));
    }
}

namespace bindings
{
// Drops the ownership record of `object`, if any.
void ForgetOwned(lua_State* L, void* object)
{
    PushRegistryTable(L, kOwnedKey);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
} // namespace bindings

namespace bindings
{
// The record of an object owned with a release function: the function, and when it was
// made, so the close frees in the order the scripts made things.
struct ReleaseRecord
{
    BindingReleaseFunction release;
    uint64_t made;
};
uint64_t gMadeCount = 0;
} // namespace bindings

void BindingRecordOwned(lua_State* L, void* object, BindingReleaseFunction release)
{
    if (object == nullptr)
        return;
    bindings::PushOrMakeRegistryTable(L, bindings::kOwnedKey);
    lua_pushlightuserdata(L, object);
    if (release != nullptr)
        new (lua_newuserdata(L, sizeof(bindings::ReleaseRecord)))
            bindings::ReleaseRecord{release, ++bindings::gMadeCount};
    else
        lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace bindings
{
// The release record of `object`, or null (not owned, or owned without one). It lives
// while the object stays recorded.
const ReleaseRecord* RecordOfRelease(lua_State* L, void* object)
{
    const ReleaseRecord* record = nullptr;
    PushRegistryTable(L, kOwnedKey);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA)
            record = static_cast<const ReleaseRecord*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return record;
}

// The objects recorded with a release function now, in the order they were made.
std::vector<void*> ReleasableObjects(lua_State* L)
{
    std::vector<std::pair<uint64_t, void*>> found;
    PushRegistryTable(L, kOwnedKey);
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            if (lua_type(L, -1) == LUA_TUSERDATA)
                found.emplace_back(static_cast<const ReleaseRecord*>(lua_touserdata(L, -1))->made,
                                   lua_touserdata(L, -2));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    std::sort(found.begin(), found.end());
    std::vector<void*> objects;
    objects.reserve(found.size());
    for (const auto& entry : found)
        objects.push_back(entry.second);
    return objects;
}
} // namespace bindings

size_t BindingReleaseOwnedObjects(lua_State* L)
{
    if (L == nullptr)
        return 0;
    // Rounds, not a loop until empty: a script whose "delete" makes a new element each
    // time would otherwise keep the close from ending.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round)
    {
        const std::vector<void*> objects = bindings::ReleasableObjects(L);
        if (objects.empty())
            return 0;
        for (void* object : objects)
        {
            // An earlier release of this round may have freed it already (a screen
            // deletes its elements, an element its children and actions).
            const bindings::ReleaseRecord* record = bindings::RecordOfRelease(L, object);
            if (record == nullptr)
                continue;
            const BindingReleaseFunction release = record->release;
            bindings::ForgetOwned(L, object);
            release(object);
        }
    }
    return bindings::ReleasableObjects(L).size();
}

bool BindingIsOwned(lua_State* L, void* object)
{
    if (object == nullptr)
        return false;
    bool owned = false;
    for (const char* key : {bindings::kOwnedKey, "tolua_gc"})
    {
        bindings::PushRegistryTable(L, key);
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            owned = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (owned)
            break;
    }
    return owned;
}

void BindingRequireOwned(lua_State* L, void* object, const char* function)
{
    if (BindingIsOwned(L, object))
        return;
    tolua_Error error{};
    error.index = 1;
    error.array = 0;
    error.type = bindings::kScriptOwnedObject;
    const std::string message =
        std::string("#ferror in function '") + (function ? function : "delete") + "'.";
    BindingRaiseError(L, message.c_str(), &error);
}

int BindingIsUserType(lua_State* L, int index, const char* type, int optional, tolua_Error* error)
{
    if (!tolua_isusertype(L, index, type, optional, error))
        return 0;
    if (lua_type(L, index) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, index)) == nullptr)
    {
        error->index = index;
        error->array = 0;
        error->type = bindings::kLiveObject;
        return 0;
    }
    return 1;
}

void BindingRegisterVariable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    bindings::InvalidateClassChainCaches();
    tolua_variable(L, name, get, set);
    if (set == nullptr)
        return;
    // Only a class's variables have objects; a module's setters stay as they are.
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool isClass = lua_isstring(L, -1) != 0;
    lua_pop(L, 1);
    if (!isClass)
        return;
    bindings::RawGetField(L, -1, ".set");
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, set);
        lua_pushcclosure(L, bindings::ConstantCheckedSetter, 1);
        bindings::RawSetField(L, -2, name);
    }
    lua_pop(L, 1);
}

bool BindingRegisterScriptClass(lua_State* L, const char* name, const char* base)
{
    bindings::InvalidateClassChainCaches();
    if (name == nullptr || base == nullptr || name[0] == '\0' || base[0] == '\0' ||
        std::strlen(name) > bindings::kMaxTypeName || std::strlen(base) > bindings::kMaxTypeName)
        return false;
    luaL_getmetatable(L, base);
    const bool baseKnown = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!baseKnown)
        return false;
    BindingOpen(L);
    BindingDeclareType(L, name);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    BindingRegisterClass(L, name, name, base, nullptr);
    lua_pop(L, 1);
    return true;
}

void BindingForgetObject(lua_State* L, void* object)
{
    if (object == nullptr)
        return;
    bindings::ForgetOwned(L, object);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return;
    void** box = static_cast<void**>(lua_touserdata(L, 1));
    if (*box != object || !lua_getmetatable(L, 1))
        return;
    const int metatable = lua_gettop(L);
    if (const char* typeName = bindings::TypeNameOfMetatable(L, metatable))
    {
        bindings::PushRegistryTable(L, kBindingMateTable);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, typeName);
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    bindings::RawGetField(L, metatable, "tolua_ubox");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_rawequal(L, -1, 1))
        {
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, metatable - 1);
    *box = nullptr;
}

void BindingRemoveMate(lua_State* L, void* object, const char* className)
{
    if (L == nullptr || object == nullptr)
        return;
    const int top = lua_gettop(L);
    bindings::ForgetOwned(L, object);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    if (className != nullptr)
    {
        bindings::PushRegistryTable(L, kBindingMateTable);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, className);
            if (lua_istable(L, -1))
            {
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
        }
        lua_settop(L, top);
    }
    bindings::PushRegistryTable(L, bindings::kUboxListKey);
    if (lua_istable(L, -1))
    {
        const int list = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, list) != 0)
        {
            lua_pop(L, 1); // the ubox table is the key
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TUSERDATA)
            {
                *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -4);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

int32_t BindingTypeTag(lua_State* L, const char* typeName)
{
    if (typeName == nullptr)
        return 0;
    bindings::PushRegistryTable(L, bindings::kTypeTagsKey);
    int32_t tag = 0;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, typeName);
        tag = static_cast<int32_t>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return tag;
}

int32_t BindingReleaseClone(lua_State* L, int index)
{
    index = bindings::AbsoluteIndex(L, index);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return -1;
    }
    int32_t tag = 0;
    if (lua_type(L, index) == LUA_TUSERDATA)
    {
        void* object = *static_cast<void**>(lua_touserdata(L, index));
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (object != nullptr && lua_istable(L, -1))
        {
            if (const char* typeName = bindings::TypeNameOfMetatable(L, -1))
                tag = BindingTypeTag(L, typeName);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return tag;
}

// --- Conversions ------------------------------------------------------------------------

void BindingPushFlag(lua_State* L, bool flag)
{
    if (flag)
        lua_pushnumber(L, 1);
    else
        lua_pushnil(L);
}

bool BindingToFlag(lua_State* L, int index, bool absent)
{
    if (lua_gettop(L) < std::abs(index))
        return absent;
    switch (lua_type(L, index))
    {
    case LUA_TNONE:
    case LUA_TNIL:
        return false;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
        return lua_tonumber(L, index) != 0;
    default:
        return true;
    }
}

int BindingIsFlag(lua_State* L, int index, int optional, tolua_Error* error)
{
    if (optional && lua_gettop(L) < std::abs(index))
        return 1;
    const int type = lua_type(L, index);
    if (type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TNUMBER)
        return 1;
    error->index = index;
    error->array = 0;
    error->type = "boolean";
    return 0;
}

int BindingToFieldFlag(lua_State* L, int table, int index, int absent)
{
    lua_pushnumber(L, index);
    lua_gettable(L, table);
    const bool flag = lua_isnil(L, -1) ? absent != 0 : BindingToFlag(L, -1, absent != 0);
    lua_pop(L, 1);
    return flag ? 1 : 0;
}

void BindingPushFieldFlag(lua_State* L, int table, int index, int flag)
{
    lua_pushnumber(L, index);
    BindingPushFlag(L, flag != 0);
    lua_settable(L, table);
}

int64_t BindingNumberToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t BindingNumberToInt32(double value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(BindingNumberToInt64(value))));
}

int32_t BindingIntArgument(lua_State* L, int index, int32_t absent)
{
    return lua_isnoneornil(L, index) ? absent : BindingNumberToInt32(lua_tonumber(L, index));
}

float BindingFloatArgument(lua_State* L, int index, float absent)
{
    return lua_isnoneornil(L, index) ? absent : static_cast<float>(lua_tonumber(L, index));
}

// --- Values held inside their user values ---------------------------------------------

namespace bindings
{
// The last few classes whose values BindingNewInlineValue made, with their metatable's
// registry reference (an array read, where the entry by the name's address is a hash
// read) and TypeEventState, valid for the state and opening they were found in.
struct InlineTypeHint
{
    const lua_State* state = nullptr;
    uint32_t opening = 0;
    const char* className = nullptr;
    int metatable = LUA_NOREF;
    TypeEventState* eventState = nullptr;
};
constexpr size_t kInlineTypeHints = 4;
InlineTypeHint gInlineTypeHints[kInlineTypeHints];
size_t gNextInlineTypeHint = 0;

// Pushes the remembered metatable of `className` in this state: true. False with nothing
// pushed when it is not remembered.
bool PushHintedInlineType(lua_State* L, const char* className, TypeEventState*& state)
{
    for (const InlineTypeHint& hint : gInlineTypeHints)
    {
        if (hint.className == className && hint.state == L && hint.opening == gLayerOpenings)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, hint.metatable);
            state = hint.eventState;
            return true;
        }
    }
    return false;
}

// registry[light user value of the class name's address]: {metatable, its TypeEventState}
// of a class whose values BindingNewInlineValue makes, found once per name.
bool PushInlineType(lua_State* L, const char* className, TypeEventState*& state)
{
    if (PushHintedInlineType(L, className, state))
        return true;
    lua_pushlightuserdata(L, const_cast<char*>(className));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        luaL_getmetatable(L, className);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        const int metatable = lua_gettop(L);
        lua_createtable(L, 2, 0);
        lua_pushvalue(L, metatable);
        lua_rawseti(L, -2, 1);
        RawGetField(L, metatable, "__index");
        if (lua_tocfunction(L, -1) == IndexEvent && lua_getupvalue(L, -1, kIndexState) != nullptr)
        {
            lua_rawseti(L, -3, 2);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, const_cast<char*>(className));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_remove(L, metatable);
    }
    lua_rawgeti(L, -1, 2);
    state = static_cast<TypeEventState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // [3]: the metatable's registry reference, taken once per class and state.
    lua_rawgeti(L, -1, 3);
    int reference = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : LUA_NOREF;
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 1);
    if (reference == LUA_NOREF)
    {
        lua_pushvalue(L, -1);
        reference = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushinteger(L, reference);
        lua_rawseti(L, -3, 3);
    }
    lua_remove(L, -2);
    InlineTypeHint& hint = gInlineTypeHints[gNextInlineTypeHint];
    gNextInlineTypeHint = (gNextInlineTypeHint + 1) % kInlineTypeHints;
    hint = InlineTypeHint{L, gLayerOpenings, className, reference, state};
    return true;
}
} // namespace bindings

void* BindingNewInlineValue(lua_State* L, size_t size, size_t alignment, const char* className)
{
    bindings::TypeEventState* state = nullptr;
    if (className == nullptr || !bindings::PushInlineType(L, className, state))
    {
        lua_pushnil(L);
        return nullptr;
    }
    const size_t length = sizeof(bindings::InlineBox) + alignment - 1 + size;
    auto* box = static_cast<bindings::InlineBox*>(lua_newuserdata(L, length));
    auto address = reinterpret_cast<uintptr_t>(box) + sizeof(bindings::InlineBox);
    address = (address + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    box->object = reinterpret_cast<void*>(address);
    box->state = state;
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    return box->object;
}

bool BindingReleaseInlineValue(lua_State* L, const void* object)
{
    const bindings::InlineBox* box = bindings::InlineBoxAt(L, 1);
    if (box == nullptr || box->object != object)
        return false;
    // Clears the box too: later calls through the value report an invalid self.
    BindingForgetObject(L, const_cast<void*>(object));
    return true;
}
