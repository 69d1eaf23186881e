// Argument checks for bindings written by hand: the same type tests and error messages
// as the generated glue, so a script sees one behaviour whichever way a function is bound.
#pragma once

#include <initializer_list>

struct lua_State;
struct tolua_Error;

namespace handbindings
{
// What one argument must be.
enum Arg
{
    kObject,          // a CBaseObject, nil refused as a wrong argument
    kObjectOrNil,     // a CBaseObject or nil (not optional)
    kOptionalObject,  // a CBaseObject, nil or left out
    kString,
    kOptionalString,
    kNumber,
    kOptionalNumber,
    kFlag,            // a boolean flag
    kOptionalFlag,
    kFlagObject,      // a CFlagObject or nil
    kVector3Value,    // a CVector3, not nil
    kConstVectorRef,  // a const Vector&, not nil
    kConstVector3Ref, // a const CVector3&, not nil
};

// True when self (of selfType; none when null) and the arguments match, with nothing after.
bool Matches(lua_State* L, const char* selfType, std::initializer_list<Arg> args, tolua_Error* error);

// Raises "#ferror in function '<scriptName>'." when the arguments do not match.
void Check(lua_State* L, const char* selfType, const char* scriptName, std::initializer_list<Arg> args);

// The object at index 1, or null; both raise their "invalid 'self'" error for null.
void* SelfAt(lua_State* L, const char* functionName);
void* VariableSelfAt(lua_State* L, const char* variableName);

template <typename T> T* Self(lua_State* L, const char* functionName)
{
    return static_cast<T*>(SelfAt(L, functionName));
}

template <typename T> T* VariableSelf(lua_State* L, const char* variableName)
{
    return static_cast<T*>(VariableSelfAt(L, variableName));
}
} // namespace handbindings
