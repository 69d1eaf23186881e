// The script face of the free-space map (CObjectManager.fsmap): the helpers its
// tolua_outside declarations call and the IsLOS wrapper written by hand, which refuses nil
// objects. The generated glue of the objects package includes this header; the wrapper
// replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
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

int tolua_objects_CFreeSpaceMap_IsLOS01(lua_State* L);
