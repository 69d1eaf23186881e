/*
 * Gives scripts access to a camera settings record: its two vectors by reference, its flags as
 * strict booleans, and its deletion. Accessors take the record from stack index 1 and setters the
 * new value from index 2; a null record raises a script error before any field is touched.
 */
#include "game/CameraSettingsBindings.h"

#include "script/Bindings.h"
#include "script/MathBindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>

int PushCameraSettingsVector(lua_State* L, bool lookAtPoint)
{
    auto* self = static_cast<CCameraSettings*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L,
                          lookAtPoint ? "invalid 'self' in accessing variable 'LookAtPoint'"
                                      : "invalid 'self' in accessing variable 'XRotationTranslation'",
                          nullptr);
    PushMemberVector(L, lookAtPoint ? &self->LookAtPoint : &self->XRotationTranslation);
    return 1;
}

void BindingDeleteObject(lua_State* L, CCameraSettings* settings)
{
    // Ownership is checked before anything is forgotten. The vectors live inside the record, so
    // their references are cleared while their addresses are still valid, and the memory goes
    // last.
    BindingRequireOwned(L, settings);
    BindingForgetObject(L, settings);
    ForgetMemberVector(L, &settings->XRotationTranslation);
    ForgetMemberVector(L, &settings->LookAtPoint);
    delete settings;
}

namespace
{
// The message goes out through a longjmp: it is built in a plain buffer, never in an
// object whose destructor would be skipped.
[[noreturn]] void RaiseInvalidSelf(lua_State* L, const char* name)
{
    char message[160];
    std::snprintf(message, sizeof(message), "invalid 'self' in accessing variable '%s'", name);
    BindingRaiseError(L, message, nullptr);
}
} // namespace

int GetCameraSettingsFlag(lua_State* L, bool CCameraSettings::*field, const char* name)
{
    auto* self = static_cast<CCameraSettings*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        RaiseInvalidSelf(L, name);
    lua_pushboolean(L, self->*field ? 1 : 0);
    return 1;
}

int SetCameraSettingsFlag(lua_State* L, bool CCameraSettings::*field, const char* name)
{
    auto* self = static_cast<CCameraSettings*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        RaiseInvalidSelf(L, name);
    // The type is tested first because lua_toboolean accepts any value and turns the number 0 into
    // true.
    if (lua_type(L, 2) != LUA_TBOOLEAN)
    {
        tolua_Error error{};
        error.index = 2;
        error.array = 0;
        error.type = "boolean";
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    }
    self->*field = lua_toboolean(L, 2) != 0;
    return 0;
}
