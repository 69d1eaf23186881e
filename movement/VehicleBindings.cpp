// The hand-written wrappers of movement/VehicleBindings.h: the type tests and errors of
// the generated glue, and results pushed under each object's own script class.
#include "movement/VehicleBindings.h"

#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

namespace
{
using namespace handbindings;

int PushControl(lua_State* L, CVehicleAIControl* control)
{
    if (control == nullptr)
        lua_pushnil(L);
    else
        BindingPushUserType(L, control, control->GetClassName());
    return 1;
}

int PushObject(lua_State* L, CBaseObject* object)
{
    PushScriptObject(L, object);
    return 1;
}

int UpdateDestination(lua_State* L)
{
    Check(L, "CVehicleAIControl", "UpdateDestination", {kFlagObject});
    CVehicleAIControl* self = Self<CVehicleAIControl>(L, "UpdateDestination");
    auto* flag = static_cast<CFlagObject*>(tolua_tousertype(L, 2, nullptr));
    return PushObject(L, self->UpdateDestination(flag));
}
} // namespace

int tolua_objects_CVehicleAIControl_UpdateDestination00(lua_State* L)
{
    return UpdateDestination(L);
}

int tolua_objects_CVehicleAIControl_UpdateDestination01(lua_State* L)
{
    return UpdateDestination(L);
}

int tolua_objects_CVehicleObject_GetAIControl00(lua_State* L)
{
    Check(L, "CVehicleObject", "GetAIControl", {});
    return PushControl(L, Self<CVehicleObject>(L, "GetAIControl")->GetAIControl());
}

int tolua_objects_CCarObject_GetCarAIControl00(lua_State* L)
{
    Check(L, "CCarObject", "GetCarAIControl", {});
    return PushControl(L, Self<CCarObject>(L, "GetCarAIControl")->GetCarAIControl());
}

int tolua_objects_CHelicopterObject_GetHelicopterAIControl00(lua_State* L)
{
    Check(L, "CHelicopterObject", "GetHelicopterAIControl", {});
    return PushControl(L, Self<CHelicopterObject>(L, "GetHelicopterAIControl")->GetHelicopterAIControl());
}

int tolua_objects_CVehicleWithDriverObject_GetDriver00(lua_State* L)
{
    Check(L, "CVehicleWithDriverObject", "GetDriver", {});
    return PushObject(L, Self<CVehicleWithDriverObject>(L, "GetDriver")->GetDriver());
}
