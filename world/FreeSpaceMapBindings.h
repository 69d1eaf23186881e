// The script face of the free-space map (CObjectManager.fsmap): the helpers its
// tolua_outside declarations call, the IsLOS wrapper written by hand, which refuses nil
// objects, and the accessors of the manager's variable. The generated glue of the objects package includes
// this header; the wrapper replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "core/Vector.h"
#include "scene/LOSData.h"
#include "world/FreeSpaceMap.h"

struct lua_State;
class CBaseObject;
class CTestBoxObject;

// The line of sight from one object's eye point to the other's target point; false when
// either is missing.
bool IsLOSBetweenObjectsForScript(CFreeSpaceMap* self, CBaseObject* from, CBaseObject* to, int flags);
LOSData IsLOSTestBoxForScript(CFreeSpaceMap* self, const CVector3& start, const CVector3& end, int flags,
                              CTestBoxObject* box, CBaseObject* object);

#define TOLUA_DISABLE_tolua_objects_CFreeSpaceMap_IsLOS01
// The manager's "fsmap" variable: the map lives in the manager's world part, which only this
// folder knows, so the variable's two accessors are written here instead of reading a field.
#define TOLUA_DISABLE_tolua_get_CObjectManager_fsmap
#define TOLUA_DISABLE_tolua_set_CObjectManager_fsmap

int tolua_objects_CFreeSpaceMap_IsLOS01(lua_State* L);
// The scene's free-space map of the manager at index 1.
int tolua_get_CObjectManager_fsmap(lua_State* L);
// Copies the map at index 2 into the scene's; anything else is refused as the generated
// setters refuse a wrong value.
int tolua_set_CObjectManager_fsmap(lua_State* L);
