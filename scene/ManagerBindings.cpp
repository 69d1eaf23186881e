// The script face of the managers, the walks and the two global functions: the helpers
// the generated glue calls and the wrappers written by hand.
#include "scene/ManagerBindings.h"

#include "core/Console.h"
#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/BaseTemplate.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cmath>
#include <string>

namespace managerbindings
{
using namespace handbindings;

// A missing argument and nil both come back as null. The cast tests no type, so the wrapper has to
// run its argument checks before it reads through this.
CBaseObject* ObjectAt(lua_State* L, int index)
{
    return static_cast<CBaseObject*>(tolua_tousertype(L, index, nullptr));
}

// Dereferences what the index holds without a null test, so a wrapper must first pass that
// argument through Check as kConstVector3Ref, as CreateObject and DuplicateObject do.
const CVector3& VectorAt(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}

// Keeps a missing or nil argument apart from an empty string: CreateObject hands the null on as
// its class expression, which then skips ModifyClass. The text belongs to the Lua value and must
// not be kept after the wrapper returns.
const char* StringAt(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? nullptr : lua_tostring(L, index);
}

// Returns 1, the number of results Lua takes from the stack, so a wrapper can end with a single
// return of this call.
int PushObject(lua_State* L, CBaseObject* object)
{
    PushScriptObject(L, object);
    return 1;
}

// The result of adding or subtracting 360 until the angle lies in [0, 360] (0 and 360
// themselves stay), computed with fmod so that huge or infinite values end at once.
float IntoCircle(float angle)
{
    if (angle > 360.0f)
    {
        // 725 gives 5, while 720 leaves no rest and gives 360, since subtracting would stop at 360
        // and not go on to 0.
        const float rest = std::fmod(angle, 360.0f);
        return rest == 0.0f ? 360.0f : rest;
    }
    if (angle < 0.0f)
    {
        // fmod keeps the sign of the angle, so -450 leaves -90 and gives 270. A multiple such as
        // -720 gives plain 0, which also drops the negative zero fmod returns.
        const float rest = std::fmod(angle, 360.0f);
        return rest == 0.0f ? 0.0f : rest + 360.0f;
    }
    // NaN fails both comparisons and passes through unchanged.
    return angle;
}
} // namespace managerbindings

using namespace managerbindings;

// --- Helpers the glue calls ------------------------------------------------------------------

float interpolateRotation(float from, float to, float factor)
{
    // With both ends in 0 to 360 the difference lies within -360 to 360, so a single correction by
    // 360 is enough. From 350 to 10 the difference is -340, which becomes 20; at factor 0.75 the
    // sum is 365 and the result 5.
    from = IntoCircle(from);
    to = IntoCircle(to);
    float difference = to - from;
    if (difference < -180.0f)
        difference += 360.0f;
    if (difference > 180.0f)
        difference -= 360.0f;
    return IntoCircle(from + difference * factor);
}

// Measures between the translation rows of the two render matrices, so it gives the distance as of
// their last update. A null object gives 0, the same answer as two objects at one spot.
float ObjectDistanceForScript(CBaseObject* a, CBaseObject* b)
{
    if (a == nullptr || b == nullptr)
        return 0.0f;
    const Vector& p = a->renderMatrix[3];
    const Vector& q = b->renderMatrix[3];
    return CVector3(p.x, p.y, p.z).distance(CVector3(q.x, q.y, q.z));
}

CSceneIterator NewSceneIteratorForScript(int kind)
{
    return CSceneIterator(kind);
}

// The five overloads return the walk by value; the instance wrapper for a set name moves that
// value into a heap object which the script state then owns.
CObjectSetIterator NewObjectSetIteratorForScript(const char* setName)
{
    return CObjectSetIterator(setName);
}

CObjectSetIterator NewObjectSetIteratorForScript(int index)
{
    return CObjectSetIterator(static_cast<int32_t>(index));
}

CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object)
{
    return CObjectSetIterator(object);
}

CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object, const char* setName)
{
    return CObjectSetIterator(object, setName);
}

CObjectSetIterator NewObjectSetIteratorForScript(CBaseObject* object, int index)
{
    return CObjectSetIterator(object, static_cast<int32_t>(index));
}

// The file name and the flag are accepted for the script's signature and have no effect on the
// dump.
void CoreDumpPhysicsForScript(CObjectManager* self, const char*, bool)
{
    self->CoreDumpPhysics();
}

namespace managerbindings
{
// The range test the template helpers share: 0 and 9999 pass, -1 and 10000 do not. A script may
// pass any number, so each helper that takes an index asks this before the manager sees it.
bool IsSlot(int index)
{
    return index >= 0 && index < 10000;
}
} // namespace managerbindings

// The script gets nothing back: the manager's result is dropped, and an index out of range makes
// no call at all.
void GetTemplateForScript(CTemplateManager* self, int index)
{
    if (IsSlot(index))
        self->GetTemplate(index);
}

void UnloadTemplateForScript(CTemplateManager* self, int index)
{
    if (IsSlot(index))
        self->UnloadTemplate(index);
}

// Loads only a file the manager already lists as a template; a nil or unknown name is ignored
// without a message.
void LoadTemplateForScript(CTemplateManager* self, const char* fileName)
{
    if (fileName && self->FindTemplateByFileName(fileName) >= 0)
        self->LoadTemplate(fileName);
}

// An index out of range reads as type 0.
int GetTemplateTypeForScript(CTemplateManager* self, int index)
{
    return IsSlot(index) ? static_cast<int>(self->GetTemplateType(index)) : 0;
}

const char* GetTemplateFileNameForScript(CTemplateManager* self, int index)
{
    return IsSlot(index) ? self->GetTemplateFileName(index) : nullptr;
}

// The static string keeps the characters alive after the return, until the glue has pushed them. A
// second call overwrites it, so two results must not be held side by side. The slot is tested
// before the name is asked for.
const char* GetTemplateNameForScript(CTemplateManager* self, int index)
{
    static std::string name;
    if (!IsSlot(index) || self->GetSlot(index) == nullptr)
        return nullptr;
    name = self->GetTemplateName(index);
    return name.c_str();
}

// --- Replaced wrappers -----------------------------------------------------------------------

int tolua_objects_CSceneIterator_Next00(lua_State* L)
{
    Check(L, "CSceneIterator", "Next", {});
    return PushObject(L, Self<CSceneIterator>(L, "Next")->Next());
}

int tolua_objects_CObjectSetIterator_Next00(lua_State* L)
{
    Check(L, "CObjectSetIterator", "Next", {});
    return PushObject(L, Self<CObjectSetIterator>(L, "Next")->Next());
}

namespace managerbindings
{
// A static function called with '.' lacks the class in front of its arguments: put the
// class table (tolua's metatable of the type) there, so both call forms read alike.
void ClassFirst(lua_State* L, const char* type)
{
    // Called as instance(3), the stack holds only 3; afterwards the class is at index 1 and 3 at
    // index 2, just as with the ':' form. The callers can therefore read their first real argument
    // at index 2.
    tolua_Error error{};
    if (tolua_isusertable(L, 1, type, 0, &error))
        return;
    luaL_getmetatable(L, type);
    lua_insert(L, 1);
}

// The new value belongs to the script state: collected, it is deleted.
template <typename T> int PushOwned(lua_State* L, T* value, const char* type)
{
    // The value has to be on the stack before it is registered, because the registration takes its
    // stack index, which is the top right after the push.
    tolua_pushusertype(L, value, type);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}
} // namespace managerbindings

int tolua_objects_CSceneIterator_instance00(lua_State* L)
{
    ClassFirst(L, "CSceneIterator");
    tolua_Error error{};
    // Exactly one number may follow the class; anything at index 3 is an error.
    if (!tolua_isnumber(L, 2, 0, &error) || !tolua_isnoobj(L, 3, &error))
        BindingRaiseError(L, "#ferror in function 'instance'.", &error);
    const int kind = static_cast<int>(tolua_tonumber(L, 2, 0));
    return PushOwned(L, new CSceneIterator(NewSceneIteratorForScript(kind)), "CSceneIterator");
}

// The last of the overload chain: the generated overloads (object and index first) fall
// back to it. Called with '.', the class goes in front and the whole chain runs again.
int tolua_objects_CObjectSetIterator_instance00(lua_State* L)
{
    tolua_Error error{};
    if (!tolua_isusertable(L, 1, "CObjectSetIterator", 0, &error))
    {
        // For instance("a") the stack becomes class, "a", then the function fetched from the class
        // table, which is moved to the bottom. Three entries less the function leave two arguments
        // for the call. The second run finds the class at index 1, so it does not come through
        // here again.
        ClassFirst(L, "CObjectSetIterator");
        lua_pushstring(L, "instance");
        lua_rawget(L, 1);
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    if (!tolua_isstring(L, 2, 0, &error) || !tolua_isnoobj(L, 3, &error))
        BindingRaiseError(L, "#ferror in function 'instance'.", &error);
    const char* setName = tolua_tostring(L, 2, nullptr);
    return PushOwned(L, new CObjectSetIterator(NewObjectSetIteratorForScript(setName)), "CObjectSetIterator");
}

// Left-out trailing arguments become null, null and false: no class change, nothing copied and an
// active object. A nil parent puts the object under the root.
int tolua_objects_CObjectManager_CreateObject00(lua_State* L)
{
    Check(L, "CObjectManager", "CreateObject",
          {kString, kObjectOrNil, kConstVector3Ref, kOptionalString, kOptionalObject, kOptionalFlag});
    CObjectManager* self = Self<CObjectManager>(L, "CreateObject");
    return PushObject(L, self->CreateObject(lua_tostring(L, 2), ObjectAt(L, 3), VectorAt(L, 4),
                                            StringAt(L, 5), ObjectAt(L, 6), BindingToFlag(L, 7, false)));
}

// A nil source passes the check and reaches the manager, which reports the failure and returns
// null.
int tolua_objects_CObjectManager_DuplicateObject00(lua_State* L)
{
    Check(L, "CObjectManager", "DuplicateObject", {kObjectOrNil, kConstVector3Ref, kOptionalFlag});
    CObjectManager* self = Self<CObjectManager>(L, "DuplicateObject");
    return PushObject(L, self->DuplicateObject(ObjectAt(L, 2), VectorAt(L, 3), BindingToFlag(L, 4, false)));
}

int tolua_objects_CObjectManager_GetScene00(lua_State* L)
{
    Check(L, "CObjectManager", "GetScene", {});
    return PushObject(L, Self<CObjectManager>(L, "GetScene")->GetScene());
}

int tolua_objects_CObjectManager_FindObjectByID00(lua_State* L)
{
    Check(L, "CObjectManager", "FindObjectByID", {kNumber});
    return PushObject(
        L, Self<CObjectManager>(L, "FindObjectByID")->FindObjectByID(BindingIntArgument(L, 2, -1)));
}

int tolua_objects_CObjectManager_FindObjectByName00(lua_State* L)
{
    Check(L, "CObjectManager", "FindObjectByName", {kString});
    return PushObject(L, Self<CObjectManager>(L, "FindObjectByName")->FindObjectByName(lua_tostring(L, 2)));
}

// The name is pasted into the function name, the member access and the error text, so each entry
// must match a declaration and a disable switch in the header. The reinterpret_cast adjusts no
// address: the listed types must have their CBaseObject part at the very start.
#define MANAGER_LIST_VARIABLE(name)                                                                          \
    int tolua_get_CObjectManager_##name##_ptr(lua_State* L)                                                  \
    {                                                                                                        \
        auto* self = static_cast<CObjectManager*>(tolua_tousertype(L, 1, nullptr));                          \
        if (self == nullptr)                                                                                 \
            BindingRaiseError(L, "invalid 'self' in accessing variable '" #name "'", nullptr);               \
        return PushObject(L, reinterpret_cast<CBaseObject*>(self->name));                                    \
    }
MANAGER_LIST_VARIABLE(PlayerCharacters_first)
MANAGER_LIST_VARIABLE(PlayerCharacters_last)
MANAGER_LIST_VARIABLE(Characters_first)
MANAGER_LIST_VARIABLE(Characters_last)
MANAGER_LIST_VARIABLE(Temporary_first)
MANAGER_LIST_VARIABLE(Temporary_last)
#undef MANAGER_LIST_VARIABLE

int tolua_objects_distance00(lua_State* L)
{
    // A global function has no self, hence the null class name and arguments that start at index
    // 1.
    Check(L, nullptr, "distance", {kObject, kObject});
    lua_pushnumber(L, ObjectDistanceForScript(ObjectAt(L, 1), ObjectAt(L, 2)));
    return 1;
}

namespace managerbindings
{
// Only a manager of the engine may be assigned: nil, a value the scripts made (and may
// free) or anything else is refused.
template <typename T> void AssignManager(lua_State* L, const char* type, T*& global)
{
    // Nil is tested on its own, ahead of the type test. A refused value raises the error before
    // the assignment, so the global keeps the manager it had.
    tolua_Error error{};
    T* value = nullptr;
    if (!tolua_isvaluenil(L, 2, &error) && BindingIsUserType(L, 2, type, 0, &error) != 0)
        value = static_cast<T*>(tolua_tousertype(L, 2, nullptr));
    if (value == nullptr || BindingIsOwned(L, value))
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    global = value;
}
} // namespace managerbindings

// A variable setter gets the new value at index 2 and leaves no result for Lua.
int tolua_set_gObjectManager_ptr(lua_State* L)
{
    AssignManager(L, "CObjectManager", gObjectManager);
    return 0;
}

int tolua_set_gTemplateManager_ptr(lua_State* L)
{
    AssignManager(L, "CTemplateManager", gTemplateManager);
    return 0;
}
