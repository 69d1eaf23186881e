// The wrappers written by hand that hand out flags, paths, test boxes and the objects
// inside a box, from the flags, paths and boxes themselves and from the object manager's
// queries and list heads, so that each arrives under its own script class (a battle box
// as CBattleTestBoxObject, a script subclass as itself) rather than the declared result
// type. The generated glue of the objects package includes this header; each wrapper
// replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

struct lua_State;

#define ROUTE_GLUE(name)                                                                                     \
    int name(lua_State* L);                                                                                  \
    static_assert(true, "")

#define TOLUA_DISABLE_tolua_objects_CObjectManager_GetNearestPath00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_FindRoomBoxAtPoint00
#define TOLUA_DISABLE_tolua_get_CObjectManager_TestBoxes_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_TestBoxes_last_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Flags_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Flags_last_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Paths_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Paths_last_ptr
#define TOLUA_DISABLE_tolua_get_CFlagObject_Flags_prev_ptr
#define TOLUA_DISABLE_tolua_get_CFlagObject_Flags_next_ptr
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetNextFlag00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetNextRandomFlag00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetPrevFlag00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetMyPath00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_FindNextFlag00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_FindPrevFlag00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetNextFlagAtMinDistance00
#define TOLUA_DISABLE_tolua_objects_CFlagObject_GetPrevFlagAtMinDistance00
#define TOLUA_DISABLE_tolua_get_CPathObject_Paths_prev_ptr
#define TOLUA_DISABLE_tolua_get_CPathObject_Paths_next_ptr
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetClosestFlag00
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetFirstFlag00
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetLastFlag00
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetFirstFlagFromPosAndDir00
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetClosestFlagFromFlag00
#define TOLUA_DISABLE_tolua_objects_CPathObject_GetClosestFlagFromFlag01
#define TOLUA_DISABLE_tolua_get_CTestBoxObject_TestBoxes_prev_ptr
#define TOLUA_DISABLE_tolua_get_CTestBoxObject_TestBoxes_next_ptr
#define TOLUA_DISABLE_tolua_objects_CTestBoxObject_GetObjectInside00
#define TOLUA_DISABLE_tolua_objects_CTestBoxObject_GetTopTestBox00

// GetNearestPath answers nil for a nil object.
ROUTE_GLUE(tolua_objects_CObjectManager_GetNearestPath00);
ROUTE_GLUE(tolua_objects_CObjectManager_FindRoomBoxAtPoint00);
ROUTE_GLUE(tolua_get_CObjectManager_TestBoxes_first_ptr);
ROUTE_GLUE(tolua_get_CObjectManager_TestBoxes_last_ptr);
ROUTE_GLUE(tolua_get_CObjectManager_Flags_first_ptr);
ROUTE_GLUE(tolua_get_CObjectManager_Flags_last_ptr);
ROUTE_GLUE(tolua_get_CObjectManager_Paths_first_ptr);
ROUTE_GLUE(tolua_get_CObjectManager_Paths_last_ptr);
ROUTE_GLUE(tolua_get_CFlagObject_Flags_prev_ptr);
ROUTE_GLUE(tolua_get_CFlagObject_Flags_next_ptr);
ROUTE_GLUE(tolua_objects_CFlagObject_GetNextFlag00);
ROUTE_GLUE(tolua_objects_CFlagObject_GetNextRandomFlag00);
ROUTE_GLUE(tolua_objects_CFlagObject_GetPrevFlag00);
ROUTE_GLUE(tolua_objects_CFlagObject_GetMyPath00);
ROUTE_GLUE(tolua_objects_CFlagObject_FindNextFlag00);
ROUTE_GLUE(tolua_objects_CFlagObject_FindPrevFlag00);
ROUTE_GLUE(tolua_objects_CFlagObject_GetNextFlagAtMinDistance00);
ROUTE_GLUE(tolua_objects_CFlagObject_GetPrevFlagAtMinDistance00);
ROUTE_GLUE(tolua_get_CPathObject_Paths_prev_ptr);
ROUTE_GLUE(tolua_get_CPathObject_Paths_next_ptr);
ROUTE_GLUE(tolua_objects_CPathObject_GetClosestFlag00);
ROUTE_GLUE(tolua_objects_CPathObject_GetFirstFlag00);
ROUTE_GLUE(tolua_objects_CPathObject_GetLastFlag00);
ROUTE_GLUE(tolua_objects_CPathObject_GetFirstFlagFromPosAndDir00);
// The two-argument form; the three-argument form falls back to it on a mismatch.
ROUTE_GLUE(tolua_objects_CPathObject_GetClosestFlagFromFlag00);
ROUTE_GLUE(tolua_objects_CPathObject_GetClosestFlagFromFlag01);
ROUTE_GLUE(tolua_get_CTestBoxObject_TestBoxes_prev_ptr);
ROUTE_GLUE(tolua_get_CTestBoxObject_TestBoxes_next_ptr);
// An index outside 0 .. count - 1 answers nil.
ROUTE_GLUE(tolua_objects_CTestBoxObject_GetObjectInside00);
ROUTE_GLUE(tolua_objects_CTestBoxObject_GetTopTestBox00);

#undef ROUTE_GLUE
