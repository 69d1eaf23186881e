// The character's script functions written by hand: the path point handed out as the
// script's own copy (nil outside the path), and the three-number form of AimAtPoint. The
// generated glue of the objects package includes this header; the path point's wrapper
// replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "characters/BaseCharacterObject.h"

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CBaseCharacterObject_GetPathNode00

int tolua_objects_CBaseCharacterObject_GetPathNode00(lua_State* L);

// AimAtPoint with the point given as three numbers.
void AimAtPointXYZ(CBaseCharacterObject* self, float x, float y, float z, bool flag, float minYaw,
                   float maxYaw);
