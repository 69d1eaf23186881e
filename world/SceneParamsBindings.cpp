// The hand-written wrappers of world/SceneParamsBindings.h.
#include "world/SceneParamsBindings.h"

#include "core/Vector.h"
#include "script/Bindings.h"
#include "world/SceneParamsBoxObject.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <string>

namespace sceneparamsbindings
{
// The transition arguments after the value: time, curve, package, system clock.
struct Transition
{
    // TransitionAt overwrites all four fields and passes the same values as fallbacks, so a
    // default changed here alone does not reach the scripts.
    float time = 0.0f;
    int32_t curve = 1;
    int32_t package = 0;
    bool systemTime = false;
};

// The wrappers have no return after this call: they rely on it to leave the function, so the code
// behind a failed check never sees the bad arguments.
[[noreturn]] void ArgumentError(lua_State* L, const char* scriptName, tolua_Error* error)
{
    // In tolua++ a message starting with "#f" marks a bad function argument, whose position and
    // types are held in the tolua_Error.
    const std::string message = std::string("#ferror in function '") + scriptName + "'.";
    BindingRaiseError(L, message.c_str(), error);
}

// The four optional transition arguments from `first` on, then nothing more.
bool IsTransition(lua_State* L, int first, tolua_Error* error)
{
    // The 1 marks an argument as optional. With first = 4 the time is argument 4, the curve 5, the
    // package 6 and the clock 7, and an argument 8 is refused. The chain stops at the first
    // mismatch, so the error describes that one.
    return tolua_isnumber(L, first, 1, error) && tolua_isnumber(L, first + 1, 1, error) &&
           tolua_isnumber(L, first + 2, 1, error) && BindingIsFlag(L, first + 3, 1, error) &&
           tolua_isnoobj(L, first + 4, error);
}

// Expects IsTransition to have passed for the same first index. Arguments left out become time 0,
// curve 1, package 0 and system clock off.
Transition TransitionAt(lua_State* L, int first)
{
    Transition transition;
    transition.time = BindingFloatArgument(L, first, 0.0f);
    transition.curve = BindingIntArgument(L, first + 1, 1);
    transition.package = BindingIntArgument(L, first + 2, 0);
    transition.systemTime = BindingToFlag(L, first + 3, false);
    return transition;
}

// Nil is refused before the type is looked at, because VectorAt dereferences the pointer without
// testing it.
bool IsVectorArgument(lua_State* L, int index, tolua_Error* error)
{
    return !tolua_isvaluenil(L, index, error) && BindingIsUserType(L, index, "const Vector", 0, error);
}

// Call after IsVectorArgument has accepted the same index. The reference is to the script's own
// vector, so it must not be kept beyond the call.
const Vector& VectorAt(lua_State* L, int index)
{
    return *static_cast<const Vector*>(tolua_tousertype(L, index, nullptr));
}
} // namespace sceneparamsbindings

using namespace sceneparamsbindings;

// Takes no arguments of its own, so anything at position 2 is an error.
int tolua_objects_CSceneParamsBoxObject_SelectStandardSceneParams00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isnoobj(L, 2, &error))
        ArgumentError(L, "SelectStandardSceneParams", &error);
    CSceneParamsBoxObject::SelectStandardSceneParams();
    return 0;
}

// Argument 2 is the parameter index, 3 the value, and the transition starts at 4. All arguments
// are checked before the setter runs, so a bad call changes nothing.
int tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameter00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isnumber(L, 2, 0, &error) || !tolua_isnumber(L, 3, 0, &error) || !IsTransition(L, 4, &error))
        ArgumentError(L, "SetMainFloatShaderParameter", &error);
    const Transition t = TransitionAt(L, 4);
    CSceneParamsBoxObject::SetMainFloatShaderParameter(BindingIntArgument(L, 2, 0),
                                                       BindingFloatArgument(L, 3, 0.0f), t.time, t.curve,
                                                       t.package, t.systemTime);
    return 0;
}

// Same layout as the setter by index, with the parameter's name as argument 2.
int tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameterByName00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isstring(L, 2, 0, &error) || !tolua_isnumber(L, 3, 0, &error) || !IsTransition(L, 4, &error))
        ArgumentError(L, "SetMainFloatShaderParameterByName", &error);
    const Transition t = TransitionAt(L, 4);
    CSceneParamsBoxObject::SetMainFloatShaderParameterByName(
        lua_tostring(L, 2), BindingFloatArgument(L, 3, 0.0f), t.time, t.curve, t.package, t.systemTime);
    return 0;
}

// The package in argument 3 is optional and defaults to 0. The answer is -1 when there is no
// standard set.
int tolua_objects_CSceneParamsBoxObject_GetMainFloatParameterIndex00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isstring(L, 2, 0, &error) || !tolua_isnumber(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
        ArgumentError(L, "GetMainFloatParameterIndex", &error);
    lua_pushnumber(L, CSceneParamsBoxObject::GetMainFloatParameterIndex(lua_tostring(L, 2),
                                                                        BindingIntArgument(L, 3, 0)));
    return 1;
}

// The vector at argument 3 is required. It goes on by reference, and the setter unpacks its four
// components before handing them to the standard set.
int tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameter00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isnumber(L, 2, 0, &error) || !IsVectorArgument(L, 3, &error) || !IsTransition(L, 4, &error))
        ArgumentError(L, "SetMainVectorShaderParameter", &error);
    const Transition t = TransitionAt(L, 4);
    CSceneParamsBoxObject::SetMainVectorShaderParameter(BindingIntArgument(L, 2, 0), VectorAt(L, 3), t.time,
                                                        t.curve, t.package, t.systemTime);
    return 0;
}

int tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameterByName00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isstring(L, 2, 0, &error) || !IsVectorArgument(L, 3, &error) || !IsTransition(L, 4, &error))
        ArgumentError(L, "SetMainVectorShaderParameterByName", &error);
    const Transition t = TransitionAt(L, 4);
    CSceneParamsBoxObject::SetMainVectorShaderParameterByName(lua_tostring(L, 2), VectorAt(L, 3), t.time,
                                                              t.curve, t.package, t.systemTime);
    return 0;
}

// Counterpart of the float lookup, with the same optional package and the same -1 without a
// standard set.
int tolua_objects_CSceneParamsBoxObject_GetMainVectorParameterIndex00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isstring(L, 2, 0, &error) || !tolua_isnumber(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
        ArgumentError(L, "GetMainVectorParameterIndex", &error);
    lua_pushnumber(L, CSceneParamsBoxObject::GetMainVectorParameterIndex(lua_tostring(L, 2),
                                                                         BindingIntArgument(L, 3, 0)));
    return 1;
}
