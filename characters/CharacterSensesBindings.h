// The wrappers of the character's sense queries written by hand: those that hand out
// objects, so that each arrives under its own script class (a script subclass as itself)
// rather than the declared result type, and nil for none. The generated glue of the
// objects package includes this header; each wrapper replaces the generated one of the
// same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "characters/BaseCharacterObject.h"
#include "world/FlagObject.h"

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetObjectFromActionShere00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetNearestFlag00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetNearestCharacterInActionRange00

int tolua_objects_CBaseCharacterObject_GetObjectFromActionShere00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetNearestFlag00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetNearestCharacterInActionRange00(lua_State* L);
