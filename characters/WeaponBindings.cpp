// The hand-written wrappers of characters/WeaponBindings.h: the type tests and errors of the
// generated glue, and the module pushed under its own script class.
#include "characters/WeaponBindings.h"

#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

using namespace handbindings;

int tolua_get_CWeaponObject_CurrentAmmo_ptr(lua_State* L)
{
    auto* self = VariableSelf<CWeaponObject>(L, "CurrentAmmo");
    PushScriptObject(L, self->GetCurrentAmmo());
    return 1;
}

int tolua_set_CWeaponObject_CurrentAmmo_ptr(lua_State* L)
{
    auto* self = VariableSelf<CWeaponObject>(L, "CurrentAmmo");
    tolua_Error error{};
    if (BindingIsUserType(L, 2, "CWeaponModuleObject", 0, &error) == 0)
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    CWeaponModuleObject* module = nullptr;
    if (!lua_isnil(L, 2))
    {
        // The tag names the script class; only a real module may become the loaded one,
        // whatever class a scene gave the object's script.
        auto* object = static_cast<CBaseObject*>(tolua_tousertype(L, 2, nullptr));
        module = dynamic_cast<CWeaponModuleObject*>(object);
        if (module == nullptr)
        {
            error.index = 2;
            error.array = 0;
            error.type = "CWeaponModuleObject";
            BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
        }
    }
    self->SetCurrentAmmo(module);
    return 0;
}
