// The character's script functions written by hand: the held objects and the list
// neighbours handed out under their own script class (nil for none), the path point as the
// script's own copy (nil outside the path), and the three-number form of AimAtPoint. The
// generated glue of the objects package includes this header; each wrapper replaces the
// generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "characters/BaseCharacterObject.h"

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetCurrentWeapon00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetCurrentOrQueuedWeapon00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetLeftHandItem00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetRightHandItem00
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetShieldObject00
#define TOLUA_DISABLE_tolua_get_CBaseCharacterObject_Characters_prev_ptr
#define TOLUA_DISABLE_tolua_get_CBaseCharacterObject_Characters_next_ptr
#define TOLUA_DISABLE_tolua_get_CBaseCharacterObject_PlayerCharacters_prev_ptr
#define TOLUA_DISABLE_tolua_get_CBaseCharacterObject_PlayerCharacters_next_ptr
#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetPathNode00

int tolua_objects_CBaseCharacterObject_GetCurrentWeapon00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetCurrentOrQueuedWeapon00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetLeftHandItem00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetRightHandItem00(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetShieldObject00(lua_State* L);
int tolua_get_CBaseCharacterObject_Characters_prev_ptr(lua_State* L);
int tolua_get_CBaseCharacterObject_Characters_next_ptr(lua_State* L);
int tolua_get_CBaseCharacterObject_PlayerCharacters_prev_ptr(lua_State* L);
int tolua_get_CBaseCharacterObject_PlayerCharacters_next_ptr(lua_State* L);
int tolua_objects_CBaseCharacterObject_GetPathNode00(lua_State* L);

// AimAtPoint with the point given as three numbers.
void AimAtPointXYZ(CBaseCharacterObject* self, float x, float y, float z, bool flag, float minYaw,
                   float maxYaw);
