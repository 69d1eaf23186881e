// The hand-written script wrapper of the object manager's FindCharacterByClass, whose
// search is the character lists' (mesh/SceneCharacters.h): the character found arrives
// under its own script class. The generated glue of the objects package includes this
// header; the wrapper replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_
// switch).
#pragma once

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CObjectManager_FindCharacterByClass00

int tolua_objects_CObjectManager_FindCharacterByClass00(lua_State* L);
