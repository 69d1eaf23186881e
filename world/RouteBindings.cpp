// The hand-written wrappers of world/RouteBindings.h: the type tests and errors of the
// generated glue, and results pushed under each object's own script class.
#include "world/RouteBindings.h"

#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace routebindings
{
using namespace handbindings;

int Push(lua_State* L, CBaseObject* object)
{
    PushScriptObject(L, object);
    return 1;
}

CFlagObject* FlagAt(lua_State* L, int index)
{
    return static_cast<CFlagObject*>(tolua_tousertype(L, index, nullptr));
}

const CVector3& Vector3At(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}

CBaseObject* ObjectAt(lua_State* L, int index)
{
    return static_cast<CBaseObject*>(tolua_tousertype(L, index, nullptr));
}

const char* StringAt(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? nullptr : lua_tostring(L, index);
}

} // namespace routebindings

using namespace routebindings;

#define ROUTE_NO_ARGUMENT(Class, Method)                                                                     \
    int tolua_objects_##Class##_##Method##00(lua_State * L)                                                  \
    {                                                                                                        \
        Check(L, #Class, #Method, {});                                                                       \
        return Push(L, Self<Class>(L, #Method)->Method());                                                   \
    }

#define ROUTE_LIST_LINK(Class, Link)                                                                         \
    int tolua_get_##Class##_##Link##_ptr(lua_State* L)                                                       \
    {                                                                                                        \
        return Push(L, VariableSelf<Class>(L, #Link)->Link);                                                 \
    }

// --- CObjectManager ---------------------------------------------------------------------------

int tolua_objects_CObjectManager_GetNearestPath00(lua_State* L)
{
    Check(L, "CObjectManager", "GetNearestPath", {kObjectOrNil, kOptionalString});
    CObjectManager* self = Self<CObjectManager>(L, "GetNearestPath");
    CBaseObject* object = ObjectAt(L, 2);
    if (object == nullptr)
        return Push(L, nullptr);
    return Push(L, self->GetNearestPath(object, StringAt(L, 3)));
}

int tolua_objects_CObjectManager_FindRoomBoxAtPoint00(lua_State* L)
{
    Check(L, "CObjectManager", "FindRoomBoxAtPoint", {kConstVector3Ref, kOptionalFlag});
    CObjectManager* self = Self<CObjectManager>(L, "FindRoomBoxAtPoint");
    return Push(L, self->FindRoomBoxAtPoint(Vector3At(L, 2), BindingToFlag(L, 3, false)));
}

#define ROUTE_MANAGER_LIST(name)                                                                             \
    int tolua_get_CObjectManager_##name##_ptr(lua_State* L)                                                  \
    {                                                                                                        \
        return Push(L, VariableSelf<CObjectManager>(L, #name)->name);                                        \
    }

ROUTE_MANAGER_LIST(TestBoxes_first)
ROUTE_MANAGER_LIST(TestBoxes_last)
ROUTE_MANAGER_LIST(Flags_first)
ROUTE_MANAGER_LIST(Flags_last)
ROUTE_MANAGER_LIST(Paths_first)
ROUTE_MANAGER_LIST(Paths_last)

// --- CFlagObject -----------------------------------------------------------------------------

ROUTE_LIST_LINK(CFlagObject, Flags_prev)
ROUTE_LIST_LINK(CFlagObject, Flags_next)
ROUTE_NO_ARGUMENT(CFlagObject, GetNextFlag)
ROUTE_NO_ARGUMENT(CFlagObject, GetNextRandomFlag)
ROUTE_NO_ARGUMENT(CFlagObject, GetPrevFlag)
ROUTE_NO_ARGUMENT(CFlagObject, GetMyPath)
ROUTE_NO_ARGUMENT(CFlagObject, FindNextFlag)
ROUTE_NO_ARGUMENT(CFlagObject, FindPrevFlag)

int tolua_objects_CFlagObject_GetNextFlagAtMinDistance00(lua_State* L)
{
    Check(L, "CFlagObject", "GetNextFlagAtMinDistance", {kNumber});
    CFlagObject* self = Self<CFlagObject>(L, "GetNextFlagAtMinDistance");
    return Push(L, self->GetNextFlagAtMinDistance(BindingFloatArgument(L, 2, 0.0f)));
}

int tolua_objects_CFlagObject_GetPrevFlagAtMinDistance00(lua_State* L)
{
    Check(L, "CFlagObject", "GetPrevFlagAtMinDistance", {kNumber});
    CFlagObject* self = Self<CFlagObject>(L, "GetPrevFlagAtMinDistance");
    return Push(L, self->GetPrevFlagAtMinDistance(BindingFloatArgument(L, 2, 0.0f)));
}

// --- CPathObject -----------------------------------------------------------------------------

ROUTE_LIST_LINK(CPathObject, Paths_prev)
ROUTE_LIST_LINK(CPathObject, Paths_next)
ROUTE_NO_ARGUMENT(CPathObject, GetFirstFlag)
ROUTE_NO_ARGUMENT(CPathObject, GetLastFlag)

int tolua_objects_CPathObject_GetClosestFlag00(lua_State* L)
{
    Check(L, "CPathObject", "GetClosestFlag", {kConstVectorRef});
    CPathObject* self = Self<CPathObject>(L, "GetClosestFlag");
    const Vector& position = *static_cast<const Vector*>(tolua_tousertype(L, 2, nullptr));
    return Push(L, self->GetClosestFlag(CVector3(position.x, position.y, position.z)));
}

int tolua_objects_CPathObject_GetFirstFlagFromPosAndDir00(lua_State* L)
{
    Check(L, "CPathObject", "GetFirstFlagFromPosAndDir", {kVector3Value, kVector3Value, kNumber, kNumber});
    CPathObject* self = Self<CPathObject>(L, "GetFirstFlagFromPosAndDir");
    return Push(L, self->GetFirstFlagFromPosAndDir(Vector3At(L, 2), Vector3At(L, 3),
                                                   BindingFloatArgument(L, 4, 0.0f),
                                                   BindingIntArgument(L, 5, 0)));
}

int tolua_objects_CPathObject_GetClosestFlagFromFlag00(lua_State* L)
{
    Check(L, "CPathObject", "GetClosestFlagFromFlag", {kVector3Value, kFlagObject});
    CPathObject* self = Self<CPathObject>(L, "GetClosestFlagFromFlag");
    return Push(L, self->GetClosestFlagFromFlag(Vector3At(L, 2), FlagAt(L, 3), CPathObject::kSearchOneStep));
}

int tolua_objects_CPathObject_GetClosestFlagFromFlag01(lua_State* L)
{
    tolua_Error error{};
    if (!Matches(L, "CPathObject", {kVector3Value, kFlagObject, kOptionalNumber}, &error))
        return tolua_objects_CPathObject_GetClosestFlagFromFlag00(L);
    CPathObject* self = Self<CPathObject>(L, "GetClosestFlagFromFlag");
    return Push(L, self->GetClosestFlagFromFlag(Vector3At(L, 2), FlagAt(L, 3), BindingIntArgument(L, 4, 0)));
}

// --- CTestBoxObject --------------------------------------------------------------------------

ROUTE_LIST_LINK(CTestBoxObject, TestBoxes_prev)
ROUTE_LIST_LINK(CTestBoxObject, TestBoxes_next)
ROUTE_NO_ARGUMENT(CTestBoxObject, GetTopTestBox)

int tolua_objects_CTestBoxObject_GetObjectInside00(lua_State* L)
{
    Check(L, "CTestBoxObject", "GetObjectInside", {kNumber});
    CTestBoxObject* self = Self<CTestBoxObject>(L, "GetObjectInside");
    return Push(L, self->GetObjectInside(BindingIntArgument(L, 2, 0)));
}
