// The script face of scene objects: how objects and references into them reach the
// scripts, and the wrappers of CBaseObject that compute something themselves or convert
// beyond tolua++'s own rules. The generated glue of the objects package includes this
// header; each wrapper replaces the generated one of the same name (tolua++'s
// TOLUA_DISABLE_ switch), so the package keeps its registration order.
#pragma once

#include <cstdint>

struct lua_State;
class CBaseObject;

// Pushes the object under its script class name (its own script class, else its
// template's ...), falling back to "CBaseObject" for a class the scripts do not know;
// nil for null.
void PushScriptObject(lua_State* L, CBaseObject* object);

// Pushes a reference into an object's own storage (`field` lies inside `object`) under
// `typeName`, such as "const Matrix". It shows later changes of the object; once the
// object is deleted every such reference is cleared, so a use reports a script error
// instead of reading freed memory.
void PushObjectReference(lua_State* L, CBaseObject* object, const void* field, const char* typeName);

// --- Replaced wrappers ------------------------------------------------------------------

#define BASEOBJECT_GLUE_VARIABLE(name) int tolua_get_CBaseObject_##name(lua_State* L);

#define TOLUA_DISABLE_tolua_get_CBaseObject_Name
#define TOLUA_DISABLE_tolua_get_CBaseObject_CurrentClass
#define TOLUA_DISABLE_tolua_get_CBaseObject_OriginalSceneName
#define TOLUA_DISABLE_tolua_get_CBaseObject_Frozen
#define TOLUA_DISABLE_tolua_get_CBaseObject_Hidden
#define TOLUA_DISABLE_tolua_get_CBaseObject_isSelected
#define TOLUA_DISABLE_tolua_get_CBaseObject_CollisionEnabled
#define TOLUA_DISABLE_tolua_get_CBaseObject_belongsTo_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_prev_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_next_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_objfirst_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_objlast_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_locationMatrix
#define TOLUA_DISABLE_tolua_get_CBaseObject_inverseLocationMatrix
#define TOLUA_DISABLE_tolua_get_CBaseObject_renderMatrix
#define TOLUA_DISABLE_tolua_get_CBaseObject_inverseRenderMatrix
#define TOLUA_DISABLE_tolua_get_CBaseObject_Update_prev_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_Update_next_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_IsOnUpdateList
#define TOLUA_DISABLE_tolua_get_CBaseObject_Temporary_prev_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_Temporary_next_ptr
#define TOLUA_DISABLE_tolua_get_CBaseObject_IsOnTemporaryList
#define TOLUA_DISABLE_tolua_get_CBaseObject_IsOnVisibleList

BASEOBJECT_GLUE_VARIABLE(Name)
BASEOBJECT_GLUE_VARIABLE(CurrentClass)
BASEOBJECT_GLUE_VARIABLE(OriginalSceneName)
BASEOBJECT_GLUE_VARIABLE(Frozen)
BASEOBJECT_GLUE_VARIABLE(Hidden)
BASEOBJECT_GLUE_VARIABLE(isSelected)
BASEOBJECT_GLUE_VARIABLE(CollisionEnabled)
BASEOBJECT_GLUE_VARIABLE(belongsTo_ptr)
BASEOBJECT_GLUE_VARIABLE(prev_ptr)
BASEOBJECT_GLUE_VARIABLE(next_ptr)
BASEOBJECT_GLUE_VARIABLE(objfirst_ptr)
BASEOBJECT_GLUE_VARIABLE(objlast_ptr)
BASEOBJECT_GLUE_VARIABLE(locationMatrix)
BASEOBJECT_GLUE_VARIABLE(inverseLocationMatrix)
BASEOBJECT_GLUE_VARIABLE(renderMatrix)
BASEOBJECT_GLUE_VARIABLE(inverseRenderMatrix)
BASEOBJECT_GLUE_VARIABLE(Update_prev_ptr)
BASEOBJECT_GLUE_VARIABLE(Update_next_ptr)
BASEOBJECT_GLUE_VARIABLE(IsOnUpdateList)
BASEOBJECT_GLUE_VARIABLE(Temporary_prev_ptr)
BASEOBJECT_GLUE_VARIABLE(Temporary_next_ptr)
BASEOBJECT_GLUE_VARIABLE(IsOnTemporaryList)
BASEOBJECT_GLUE_VARIABLE(IsOnVisibleList)

#undef BASEOBJECT_GLUE_VARIABLE

#define BASEOBJECT_GLUE_METHOD(name) int tolua_objects_CBaseObject_##name##00(lua_State * L);

#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetId00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_Rename00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsMesh00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsCharacter00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsPath00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsTestBox00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsItem00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsWeapon00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsWeaponModule00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsBillboardOrBillboardGroup00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsLight00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsFlag00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetTemplateID00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_ChangeTemplate00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_ChangeParent00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetTopParent00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_FindChildByClass00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_FindChildByTemplate00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_FindChildByID00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_FindNearestChildByClass00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_DuplicateMeAndChildren00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetObjectSetsCount00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetObjectSetSize00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetObjectSetElement00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_CloneObjectSetsTo00

BASEOBJECT_GLUE_METHOD(GetId)
BASEOBJECT_GLUE_METHOD(Rename)
BASEOBJECT_GLUE_METHOD(IsMesh)
BASEOBJECT_GLUE_METHOD(IsCharacter)
BASEOBJECT_GLUE_METHOD(IsPath)
BASEOBJECT_GLUE_METHOD(IsTestBox)
BASEOBJECT_GLUE_METHOD(IsItem)
BASEOBJECT_GLUE_METHOD(IsWeapon)
BASEOBJECT_GLUE_METHOD(IsWeaponModule)
BASEOBJECT_GLUE_METHOD(IsBillboardOrBillboardGroup)
BASEOBJECT_GLUE_METHOD(IsLight)
BASEOBJECT_GLUE_METHOD(IsFlag)
BASEOBJECT_GLUE_METHOD(GetTemplateID)
BASEOBJECT_GLUE_METHOD(ChangeTemplate)
BASEOBJECT_GLUE_METHOD(ChangeParent)
BASEOBJECT_GLUE_METHOD(GetTopParent)
BASEOBJECT_GLUE_METHOD(FindChildByClass)
BASEOBJECT_GLUE_METHOD(FindChildByTemplate)
BASEOBJECT_GLUE_METHOD(FindChildByID)
BASEOBJECT_GLUE_METHOD(FindNearestChildByClass)
BASEOBJECT_GLUE_METHOD(DuplicateMeAndChildren)
BASEOBJECT_GLUE_METHOD(GetObjectSetsCount)
BASEOBJECT_GLUE_METHOD(GetObjectSetSize)
BASEOBJECT_GLUE_METHOD(GetObjectSetElement)
BASEOBJECT_GLUE_METHOD(CloneObjectSetsTo)

#undef BASEOBJECT_GLUE_METHOD
