// Glue-only helpers of the player control's bindings (game/bindings/gamecontrol_part.pkg):
// the script forms that differ from the members, the driven vehicle pushed under its
// script class, and the member targetter as the `Targetter` variable. Included by the
// generated glue only.
#pragma once

#include "game/GameControl.h"
#include "movement/VehicleObject.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

inline namespace gamecontrolbindings
{
// The argument is accepted and not read.
inline bool ControlIsSpecialCameraMode(const CGameControl* self, bool)
{
    return self->IsSpecialCameraMode();
}

// Zooming the player camera is the scripts' camera settings' business: no effect.
inline void ControlZoom(CGameControl*, float) {}
} // namespace gamecontrolbindings

// The vehicle goes to the scripts under its script class, so its script methods answer.
#define TOLUA_DISABLE_tolua_engine_CGameControl_GetPlayerVehicle00
static int tolua_engine_CGameControl_GetPlayerVehicle00(lua_State* L)
{
    tolua_Error error;
    if (!BindingIsUserType(L, 1, "CGameControl", 0, &error) || !tolua_isnoobj(L, 2, &error))
        BindingRaiseError(L, "#ferror in function 'GetPlayerVehicle'.", &error);
    CGameControl* self = static_cast<CGameControl*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in function 'GetPlayerVehicle'");
    PushScriptObject(L, self->GetPlayerVehicle());
    return 1;
}

// Reading gives the member targetter; assigning copies the given targetter into it.
#define TOLUA_DISABLE_tolua_get_CGameControl_Targetter
static int tolua_get_CGameControl_Targetter(lua_State* L)
{
    CGameControl* self = static_cast<CGameControl*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in accessing variable 'Targetter'");
    BindingPushUserType(L, &self->GetTargetter(), "CTargetter");
    return 1;
}

#define TOLUA_DISABLE_tolua_set_CGameControl_Targetter
static int tolua_set_CGameControl_Targetter(lua_State* L)
{
    CGameControl* self = static_cast<CGameControl*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in accessing variable 'Targetter'");
    tolua_Error error;
    if (!BindingIsUserType(L, 2, "CTargetter", 0, &error))
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    const CTargetter* source = static_cast<const CTargetter*>(tolua_tousertype(L, 2, nullptr));
    // Assigning the targetter to itself changes nothing.
    if (source != nullptr && source != &self->GetTargetter())
        self->GetTargetter() = *source;
    return 0;
}
