// The line-of-sight record as scripts see it, beyond tolua++'s own conversions. The
// generated glue of the objects package includes this header; each wrapper replaces the
// generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

struct lua_State;

// LOSData: the object fields push their objects by the object rules, the vectors are
// references into the record (a nil assignment leaves them as they are), and `delete`
// clears those references before the record goes.
#define TOLUA_DISABLE_tolua_get_LOSData_Target_ptr
#define TOLUA_DISABLE_tolua_get_LOSData_SmokeObject_ptr
#define TOLUA_DISABLE_tolua_get_LOSData_Point
#define TOLUA_DISABLE_tolua_set_LOSData_Point
#define TOLUA_DISABLE_tolua_get_LOSData_Normal
#define TOLUA_DISABLE_tolua_set_LOSData_Normal
#define TOLUA_DISABLE_tolua_objects_LOSData_delete00

int tolua_get_LOSData_Target_ptr(lua_State* L);
int tolua_get_LOSData_SmokeObject_ptr(lua_State* L);
int tolua_get_LOSData_Point(lua_State* L);
int tolua_set_LOSData_Point(lua_State* L);
int tolua_get_LOSData_Normal(lua_State* L);
int tolua_set_LOSData_Normal(lua_State* L);
int tolua_objects_LOSData_delete00(lua_State* L);
