// Hand-written script wrappers of the scene parameter boxes. The seven static functions
// of CSceneParamsBoxObject are called through the class table or, in method form, through
// any object: their wrappers never check argument 1 and read their own arguments from
// argument 2 on. The generated glue of the objects package includes this header; each
// wrapper replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_SelectStandardSceneParams00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameter00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameterByName00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_GetMainFloatParameterIndex00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameter00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameterByName00
#define TOLUA_DISABLE_tolua_objects_CSceneParamsBoxObject_GetMainVectorParameterIndex00

int tolua_objects_CSceneParamsBoxObject_SelectStandardSceneParams00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameter00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_SetMainFloatShaderParameterByName00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_GetMainFloatParameterIndex00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameter00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_SetMainVectorShaderParameterByName00(lua_State* L);
int tolua_objects_CSceneParamsBoxObject_GetMainVectorParameterIndex00(lua_State* L);
