// Argument checks for bindings written by hand.
#include "script/HandBindingArgs.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace handbindings
{
namespace
{
// Tests one argument and, on a mismatch, leaves in error what Check needs for its message. The 0
// or 1 passed to the type tests says whether the argument may be left out.
bool MatchesOne(lua_State* L, int index, Arg arg, tolua_Error* error)
{
    switch (arg)
    {
    case kObject:
        // This test must come first, because the user type test below lets nil pass, as
        // kObjectOrNil relies on.
        if (lua_isnoneornil(L, index))
        {
            // Reported as a wrong argument, not as a nil reference.
            error->index = index;
            error->array = 0;
            error->type = "CBaseObject";
            return false;
        }
        return BindingIsUserType(L, index, "CBaseObject", 0, error) != 0;
    case kObjectOrNil:
        return BindingIsUserType(L, index, "CBaseObject", 0, error) != 0;
    case kOptionalObject:
        return BindingIsUserType(L, index, "CBaseObject", 1, error) != 0;
    case kString:
        return tolua_isstring(L, index, 0, error) != 0;
    case kOptionalString:
        return tolua_isstring(L, index, 1, error) != 0;
    case kNumber:
        return tolua_isnumber(L, index, 0, error) != 0;
    case kOptionalNumber:
        return tolua_isnumber(L, index, 1, error) != 0;
    case kFlag:
        return BindingIsFlag(L, index, 0, error) != 0;
    case kOptionalFlag:
        return BindingIsFlag(L, index, 1, error) != 0;
    case kFlagObject:
        return BindingIsUserType(L, index, "CFlagObject", 0, error) != 0;
    case kVector3Value:
        // The nil test goes first for the same reason: a value or reference parameter needs a real
        // object behind it. An argument left out altogether is not nil here and falls to the type
        // test.
        return !tolua_isvaluenil(L, index, error) && BindingIsUserType(L, index, "CVector3", 0, error) != 0;
    case kConstVectorRef:
        return !tolua_isvaluenil(L, index, error) && BindingIsUserType(L, index, "const Vector", 0, error) != 0;
    case kConstVector3Ref:
        return !tolua_isvaluenil(L, index, error) && BindingIsUserType(L, index, "const CVector3", 0, error) != 0;
    }
    return false;
}

void* SelfOrRaise(lua_State* L, const std::string& message)
{
    // Reads the address without testing its class, so the casts in Self and VariableSelf hold only
    // if the type was checked before. A value whose address was cleared also gives null.
    void* self = tolua_tousertype(L, 1, nullptr);
    if (self == nullptr)
        BindingRaiseError(L, message.c_str(), nullptr);
    return self;
}
} // namespace

bool Matches(lua_State* L, const char* selfType, std::initializer_list<Arg> args, tolua_Error* error)
{
    // With a self the arguments start at index 2, otherwise at 1. A self with a number and a
    // string puts them at 2 and 3, and the closing test looks at 4.
    int index = 1;
    if (selfType != nullptr)
    {
        if (BindingIsUserType(L, 1, selfType, 0, error) == 0)
            return false;
        index = 2;
    }
    // Stops at the first mismatch, so error describes the leftmost wrong argument.
    for (Arg arg : args)
    {
        if (!MatchesOne(L, index, arg, error))
            return false;
        ++index;
    }
    // index is now one past the last expected argument, so a surplus argument makes the match
    // fail; optional ones left out do not.
    return tolua_isnoobj(L, index, error) != 0;
}

void Check(lua_State* L, const char* selfType, const char* scriptName, std::initializer_list<Arg> args)
{
    tolua_Error error{};
    if (!Matches(L, selfType, args, &error))
    {
        const std::string message = std::string("#ferror in function '") + scriptName + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
}

void* SelfAt(lua_State* L, const char* functionName)
{
    return SelfOrRaise(L, std::string("invalid 'self' in function '") + functionName + "'");
}

void* VariableSelfAt(lua_State* L, const char* variableName)
{
    return SelfOrRaise(L, std::string("invalid 'self' in accessing variable '") + variableName + "'");
}
} // namespace handbindings
