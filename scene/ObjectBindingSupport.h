// What the hand-written wrappers of CBaseObject's script methods share: the type tests of
// a call with the generated glue's reports, the object of the call, and the plain
// argument reads and result pushes.
#pragma once

#include <cstdint>
#include <initializer_list>

class CBaseObject;
struct lua_State;
struct tolua_Error;

namespace objectbindings
{
// What one argument of a wrapper must be.
enum ArgKind
{
    kArgObject,
    kArgOptionalObject,
    kArgString,
    kArgNumber,
    kArgOptionalNumber,
    kArgOptionalFlag,
    // A `const CVector3&`: nil fails the test, as in the generated glue.
    kArgVector3Reference,
    // An `sPreciseHitWrp`; nil passes.
    kArgHit,
    // The opaque `BOOL` of Freeze; nil passes.
    kArgBool,
};

// Self (a CBaseObject, const when asked), each argument, then nothing more.
bool ArgumentsMatch(lua_State* L, bool constSelf, std::initializer_list<ArgKind> args, tolua_Error* error);
// For an overload that hands a mismatch on to the form registered before it.
bool ArgumentsMatch(lua_State* L, std::initializer_list<ArgKind> args);
// The tests of ArgumentsMatch; a failure reports "#ferror in function '<script name>'."
// and ends the call.
void CheckArguments(lua_State* L, const char* scriptName, bool constSelf,
                    std::initializer_list<ArgKind> args);

// The object of the call; a null one reports "invalid 'self' in function '<member>'".
CBaseObject* SelfOf(lua_State* L, const char* memberName);
// A string argument: nil reads as the empty string for members that must not see none.
const char* StringArgument(lua_State* L, int index);
CBaseObject* ObjectArgument(lua_State* L, int index);
// Through the binding layer's int64 rule (NaN gives 0).
int32_t IntArgument(lua_State* L, int index);
int PushFlagResult(lua_State* L, bool flag);
int PushIntResult(lua_State* L, int32_t value);
} // namespace objectbindings
