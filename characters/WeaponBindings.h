// The wrappers of the weapon's loaded module written by hand: the weapon keeps the module
// as a self-clearing link, not as a plain pointer the generated glue could read and write.
// Reading answers the module under its own script class (nil for none); writing re-points
// the link with no test of fit or bullets, and nil clears it. The generated glue of the
// objects package includes this header; each wrapper replaces the generated one of the same
// name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "characters/WeaponObject.h"
#include "mesh/WeaponModuleObject.h"

struct lua_State;

#define TOLUA_DISABLE_tolua_get_CWeaponObject_CurrentAmmo_ptr
#define TOLUA_DISABLE_tolua_set_CWeaponObject_CurrentAmmo_ptr

int tolua_get_CWeaponObject_CurrentAmmo_ptr(lua_State* L);
int tolua_set_CWeaponObject_CurrentAmmo_ptr(lua_State* L);
