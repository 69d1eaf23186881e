// Included by the generated glue of every binding package (a "$#include" line of the
// .pkg, after the package's own headers). It routes the glue's calls into tolua++
// through the conventions layer of script/Bindings.h: registration, error texts,
// flags and numbers, and the release of objects. Never include it anywhere else: it
// redefines names of tolua++'s interface for the rest of the translation unit.
#pragma once

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <type_traits>

// --- What the redirected calls land on ----------------------------------------------

// A script number on its way into a C++ parameter or variable. The glue writes
// "(int) tolua_tonumber(...)"; the cast picks the conversion here, so integers follow
// the engine's rule (through int64, low 32 bits, NaN 0) instead of the undefined
// behaviour of a plain double-to-int cast.
struct BindingNumber
{
    lua_Number value;

    template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) operator T() const
    {
        if constexpr (std::is_same_v<T, bool>)
            return value != 0;
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(value);
        else if constexpr (std::is_enum_v<T>)
            return static_cast<T>(BindingNumberToInt32(value));
        else if constexpr (sizeof(T) == sizeof(int64_t))
            return static_cast<T>(BindingNumberToInt64(value));
        else
            return static_cast<T>(static_cast<uint32_t>(static_cast<uint64_t>(BindingNumberToInt64(value))));
    }
};

inline BindingNumber BindingToNumber(lua_State* L, int index, lua_Number absent)
{
    return BindingNumber{tolua_tonumber(L, index, absent)};
}

inline BindingNumber BindingToFieldNumber(lua_State* L, int table, int index, lua_Number absent)
{
    return BindingNumber{tolua_tofieldnumber(L, table, index, absent)};
}

// Every object the glue makes (a script's `new`, a clone of a value returned by value)
// is owned by the script side from the start; elements are freed at the state's close
// when no script deleted them.
template <typename T> T* BindingMadeObject(lua_State* L, T* object)
{
    if constexpr (std::is_base_of_v<CLuaElement, T>)
        return BindingRecordMadeElement(L, object);
    BindingRecordOwned(L, object);
    return object;
}

// Frees an object for a script (`delete`, the collector of a clone); a value held inside
// its user value is only cleared. A package that
// overloads it for a type of its own calls BindingRequireOwned before freeing anything:
// a borrowed engine object is never freed by a script.
template <typename T> void BindingDeleteObject(lua_State* L, T* object)
{
    if (BindingReleaseInlineValue(L, object))
        return;
    BindingRequireOwned(L, object);
    BindingForgetObject(L, object);
    delete object;
}

// --- The redirections ----------------------------------------------------------------

#define tolua_open(L) BindingOpen(L)
#define tolua_usertype(L, type) BindingDeclareType(L, type)
#define tolua_cclass(L, lname, name, base, col) BindingRegisterClass(L, lname, name, base, col)
#define tolua_function(L, name, func) BindingRegisterFunction(L, name, func)
#define tolua_module(L, name, hasvar) BindingRegisterModule(L, name, hasvar)
#define tolua_error(L, msg, err) BindingRaiseError(L, msg, err)
#define tolua_isusertype(L, lo, type, def, err) BindingIsUserType(L, lo, type, def, err)
#define tolua_variable(L, name, get, set) BindingRegisterVariable(L, name, get, set)
#define tolua_pushboolean(L, value) BindingPushFlag(L, (value) != 0)
#define tolua_isboolean(L, lo, def, err) BindingIsFlag(L, lo, def, err)
#define tolua_toboolean(L, narg, def) BindingToFlag(L, narg, (def) != 0)
#define tolua_getfieldboolean(L, lo, index, def) BindingToFieldFlag(L, lo, index, def)
#define tolua_pushfieldboolean(L, lo, index, v) BindingPushFieldFlag(L, lo, index, v)
#define tolua_tonumber(L, narg, def) BindingToNumber(L, narg, def)
#define tolua_tofieldnumber(L, lo, index, def) BindingToFieldNumber(L, lo, index, def)

// The glue's functions that make, delete and collect objects all name their state tolua_S.
#undef Mtolua_new
#define Mtolua_new(EXP) BindingMadeObject(tolua_S, new EXP)
#undef Mtolua_delete
#define Mtolua_delete(EXP) BindingDeleteObject(tolua_S, EXP)
