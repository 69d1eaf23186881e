// The ski path camera's script calls that check the path and key indices.
#include "ski/SkiCamera2Bindings.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace
{
// The path (argument 2) or key (argument 3) named by a script does not exist.
[[noreturn]] void RaiseIndexError(lua_State* L, const char* function, int index, const char* what)
{
    // The index counts stack positions with self at 1, so a path is argument 2 and a key argument
    // 3; `what` fills the type field of the error.
    tolua_Error error{};
    error.index = index;
    error.array = 0;
    error.type = what;
    const std::string message = std::string("#ferror in function '") + function + "'.";
    BindingRaiseError(L, message.c_str(), &error);
}
} // namespace

float GetLastKeyTimeForScript(const SkiCamera2* self, lua_State* L, int32_t path)
{
    float time = 0.0f;
    // A refused path leaves this function through RaiseIndexError, which does not return, so the
    // starting 0 is not mistaken for a key time.
    if (!self->GetLastKeyTime(path, time))
        RaiseIndexError(L, "GetLastKeyTime", 2, "camera path");
    return time;
}

bool GetDOFForScript(const SkiCamera2* self, lua_State* L, int32_t path)
{
    bool dof = false;
    if (!self->GetDOF(path, dof))
        RaiseIndexError(L, "GetDOF", 2, "camera path");
    return dof;
}

void SetLookAtOffsetForScript(SkiCamera2* self, lua_State* L, int32_t path, int32_t key,
                              const CVector3& offset)
{
    // SetLookAtOffset answers the same false for a bad path and a bad key. Testing the path first
    // leaves the key as the reason for a later false: with 3 paths, path 5 blames argument 2,
    // while path 0 with a key it lacks blames argument 3.
    if (path < 0 || path >= self->GetPathCount())
        RaiseIndexError(L, "SetLookAtOffset", 2, "camera path");
    if (!self->SetLookAtOffset(path, key, offset))
        RaiseIndexError(L, "SetLookAtOffset", 3, "key of the path");
}

void SetPositionForScript(SkiCamera2* self, lua_State* L, int32_t path, const CVector3& newOrigin,
                          const CVector3& oldOrigin, const CVector3& rotation)
{
    if (!self->SetPosition(path, newOrigin, oldOrigin, rotation))
        RaiseIndexError(L, "SetPosition", 2, "camera path");
}
