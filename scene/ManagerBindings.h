// The script face of the object and template managers, the scene and object-set walks and
// the global functions distance and interpolateRotation. The generated glue of the objects
// package includes this header: the helpers below are what its tolua_outside declarations
// call, and each wrapper listed under "Replaced wrappers" replaces the generated one of the
// same name (tolua++'s TOLUA_DISABLE_ switch), because it hands out objects under their
// script class, refuses nil objects or checks the value assigned to a global. The
// manager's wrappers that hand out flags, paths and test boxes are world/RouteBindings.h's,
// those of the free-space map world/FreeSpaceMapBindings.h's, FindCharacterByClass's
// mesh/SceneCharactersBindings.h's.
#pragma once

#include "core/Vector.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetIterator.h"
#include "scene/SceneIterator.h"
#include "scene/TemplateManager.h"

#include <cstdint>

struct lua_State;
class CBaseObject;
class CGameTime;

// Angle interpolation in degrees: both ends brought into 0 to 360, the difference taken
// the short way, the result brought into 0 to 360 again. Infinite or NaN input gives NaN
// (never a loop).
float interpolateRotation(float from, float to, float factor);
// The distance of the two objects' world positions (both must be objects).
float ObjectDistanceForScript(CBaseObject* a, CBaseObject* b);

CSceneIterator NewSceneIteratorForScript(int kind);
CObjectSetIterator NewObjectSetIteratorForScript(const char* setName);
CObjectSetIterator NewObjectSetIteratorForScript(int index);
CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object);
CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object, const char* setName);
CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object, int index);

void CoreDumpPhysicsForScript(CObjectManager* self, const char* fileName, bool flag);

void GetTemplateForScript(CTemplateManager* self, int index);
void UnloadTemplateForScript(CTemplateManager* self, int index);
void LoadTemplateForScript(CTemplateManager* self, const char* fileName);
int GetTemplateTypeForScript(CTemplateManager* self, int index);
const char* GetTemplateFileNameForScript(CTemplateManager* self, int index);
// Null for an empty slot; the text lives until the next call.
const char* GetTemplateNameForScript(CTemplateManager* self, int index);

// --- Replaced wrappers ------------------------------------------------------------------

#define TOLUA_DISABLE_tolua_objects_CSceneIterator_Next00
#define TOLUA_DISABLE_tolua_objects_CObjectSetIterator_Next00
#define TOLUA_DISABLE_tolua_objects_CSceneIterator_instance00
#define TOLUA_DISABLE_tolua_objects_CObjectSetIterator_instance00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_CreateObject00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_DuplicateObject00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_GetScene00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_FindObjectByID00
#define TOLUA_DISABLE_tolua_objects_CObjectManager_FindObjectByName00
#define TOLUA_DISABLE_tolua_objects_distance00
#define TOLUA_DISABLE_tolua_set_gObjectManager_ptr
#define TOLUA_DISABLE_tolua_set_gTemplateManager_ptr

#define MANAGER_GLUE_LIST_VARIABLE(name) int tolua_get_CObjectManager_##name##_ptr(lua_State* L);
#define TOLUA_DISABLE_tolua_get_CObjectManager_PlayerCharacters_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_PlayerCharacters_last_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Characters_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Characters_last_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Temporary_first_ptr
#define TOLUA_DISABLE_tolua_get_CObjectManager_Temporary_last_ptr
MANAGER_GLUE_LIST_VARIABLE(PlayerCharacters_first)
MANAGER_GLUE_LIST_VARIABLE(PlayerCharacters_last)
MANAGER_GLUE_LIST_VARIABLE(Characters_first)
MANAGER_GLUE_LIST_VARIABLE(Characters_last)
MANAGER_GLUE_LIST_VARIABLE(Temporary_first)
MANAGER_GLUE_LIST_VARIABLE(Temporary_last)
#undef MANAGER_GLUE_LIST_VARIABLE

int tolua_objects_CSceneIterator_Next00(lua_State* L);
int tolua_objects_CObjectSetIterator_Next00(lua_State* L);
// `instance` is a static function: it takes the class first when called with ':' and
// without it when called with '.'.
int tolua_objects_CSceneIterator_instance00(lua_State* L);
int tolua_objects_CObjectSetIterator_instance00(lua_State* L);
int tolua_objects_CObjectManager_CreateObject00(lua_State* L);
int tolua_objects_CObjectManager_DuplicateObject00(lua_State* L);
int tolua_objects_CObjectManager_GetScene00(lua_State* L);
int tolua_objects_CObjectManager_FindObjectByID00(lua_State* L);
int tolua_objects_CObjectManager_FindObjectByName00(lua_State* L);
int tolua_objects_distance00(lua_State* L);
int tolua_set_gObjectManager_ptr(lua_State* L);
int tolua_set_gTemplateManager_ptr(lua_State* L);
