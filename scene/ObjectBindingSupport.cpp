/*
 * Checks and converts the Lua stack for wrappers of object methods. A wrapper first has its call
 * tested against a list of argument kinds, then takes the object at index 1 and its arguments from
 * index 2 on, and last pushes its result and returns the count of 1. The readers do no type tests
 * of their own, so the check has to come first.
 */
#include "scene/ObjectBindingSupport.h"

#include "scene/BaseObject.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace objectbindings
{

bool ArgumentsMatch(lua_State* L, bool constSelf, std::initializer_list<ArgKind> args, tolua_Error* error)
{
    if (BindingIsUserType(L, 1, constSelf ? "const CBaseObject" : "CBaseObject", 0, error) == 0)
        return false;
    // Index 1 is the object itself, so the listed kinds start at 2.
    int index = 2;
    for (ArgKind kind : args)
    {
        bool ok = false;
        switch (kind)
        {
        case kArgObject:
            ok = BindingIsUserType(L, index, "CBaseObject", 0, error) != 0;
            break;
        // The 1 marks the argument as optional, so it may be left out; the optional number and
        // flag work alike.
        case kArgOptionalObject:
            ok = BindingIsUserType(L, index, "CBaseObject", 1, error) != 0;
            break;
        case kArgString:
            ok = tolua_isstring(L, index, 0, error) != 0;
            break;
        case kArgNumber:
            ok = tolua_isnumber(L, index, 0, error) != 0;
            break;
        case kArgOptionalNumber:
            ok = tolua_isnumber(L, index, 1, error) != 0;
            break;
        case kArgOptionalFlag:
            ok = BindingIsFlag(L, index, 1, error) != 0;
            break;
        case kArgVector3Reference:
            // The type test alone lets nil through, and the wrapper would then bind a reference to
            // null.
            ok = !tolua_isvaluenil(L, index, error) &&
                 BindingIsUserType(L, index, "const CVector3", 0, error) != 0;
            break;
        case kArgHit:
            ok = BindingIsUserType(L, index, "sPreciseHitWrp", 0, error) != 0;
            break;
        case kArgBool:
            ok = BindingIsUserType(L, index, "BOOL", 0, error) != 0;
            break;
        }
        // Stops at the first mismatch, so the error still describes that argument when it is
        // reported.
        if (!ok)
            return false;
        ++index;
    }
    // The index is now one past the last listed argument: with two kinds it is 4, and a value
    // there fails the call.
    return tolua_isnoobj(L, index, error) != 0;
}

// The error details are dropped, as a mismatch here only means another overload is to be tried.
bool ArgumentsMatch(lua_State* L, std::initializer_list<ArgKind> args)
{
    tolua_Error error{};
    return ArgumentsMatch(L, false, args, &error);
}

void CheckArguments(lua_State* L, const char* scriptName, bool constSelf, std::initializer_list<ArgKind> args)
{
    tolua_Error error{};
    if (!ArgumentsMatch(L, constSelf, args, &error))
    {
        const std::string message = std::string("#ferror in function '") + scriptName + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
}

// The type test does not rule out a null pointer inside the userdata, so it is tested here before
// a member is called.
CBaseObject* SelfOf(lua_State* L, const char* memberName)
{
    auto* self = static_cast<CBaseObject*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in function '") + memberName + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}

const char* StringArgument(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : "";
}

CBaseObject* ObjectArgument(lua_State* L, int index)
{
    return static_cast<CBaseObject*>(tolua_tousertype(L, index, nullptr));
}

int32_t IntArgument(lua_State* L, int index)
{
    return BindingNumberToInt32(tolua_tonumber(L, index, 0));
}

int PushFlagResult(lua_State* L, bool flag)
{
    BindingPushFlag(L, flag);
    return 1;
}

int PushIntResult(lua_State* L, int32_t value)
{
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

} // namespace objectbindings
