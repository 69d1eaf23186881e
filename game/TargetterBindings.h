// Included by the glue of the targetter (game/bindings/targetter_part.pkg): the targeted
// and the selected object go to the scripts under their own script class (CBaseObject for
// a class the scripts do not know), nil for none.
#pragma once

#include "game/Targetter.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

inline namespace targetterbindings
{
using TargetterQuery = CBaseObject* (CTargetter::*)() const;

inline int PushTargetterObject(lua_State* L, const char* name, TargetterQuery query)
{
    tolua_Error error;
    if (!BindingIsUserType(L, 1, "const CTargetter", 0, &error) || !tolua_isnoobj(L, 2, &error))
    {
        const std::string message = std::string("#ferror in function '") + name + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
    const CTargetter* self = static_cast<const CTargetter*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in function '%s'", name);
    PushScriptObject(L, (self->*query)());
    return 1;
}
} // namespace targetterbindings

#define TOLUA_DISABLE_tolua_engine_CTargetter_GetTargettedObject00
static int tolua_engine_CTargetter_GetTargettedObject00(lua_State* L)
{
    return PushTargetterObject(L, "GetTargettedObject", &CTargetter::GetTargettedObject);
}

#define TOLUA_DISABLE_tolua_engine_CTargetter_GetSelectedObject00
static int tolua_engine_CTargetter_GetSelectedObject00(lua_State* L)
{
    return PushTargetterObject(L, "GetSelectedObject", &CTargetter::GetSelectedObject);
}
