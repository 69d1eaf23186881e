// The script wrapper of CBaseObject's debugging search through the scene's path-finder
// (DBGMoveToTileAt), written beside the path-finder it drives. The generated glue of the
// objects package includes this header; the wrapper replaces the generated one of the
// same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CBaseObject_DBGMoveToTileAt00

// A direct search from the object to the point into the path-finder's debug path; without
// an object manager or path-finder the call only checks its arguments.
int tolua_objects_CBaseObject_DBGMoveToTileAt00(lua_State* L);
