// The hand-written script face of world/FreeSpaceMapBindings.h.
#include "world/FreeSpaceMapBindings.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"
#include "world/SceneWorld.h"

#include <lua.hpp>
#include <tolua++.h>

namespace freespacemapbindings
{
using namespace handbindings;

CBaseObject* ObjectAt(lua_State* L, int index)
{
    return static_cast<CBaseObject*>(tolua_tousertype(L, index, nullptr));
}

const CVector3& VectorAt(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}
} // namespace freespacemapbindings

bool IsLOSBetweenObjectsForScript(CFreeSpaceMap* self, CBaseObject* from, CBaseObject* to, int flags)
{
    if (from == nullptr || to == nullptr)
        return false;
    CVector3 start;
    CVector3 end;
    from->GetLOSStart(start);
    to->GetLOSEnd(end);
    return self->IsLOS(start, end, flags, from, to);
}

LOSData IsLOSTestBoxForScript(CFreeSpaceMap* self, const CVector3& start, const CVector3& end, int flags,
                              CTestBoxObject* box, CBaseObject* object)
{
    return self->IsLOSTestBox(start, end, flags, box, object);
}

namespace freespacemapbindings
{
int IsLOS01(lua_State* L)
{
    // The object form (registered last, tried first), then the vector form.
    tolua_Error error{};
    if (Matches(L, "CFreeSpaceMap", {kObject, kObject, kOptionalNumber}, &error))
    {
        CFreeSpaceMap* self = Self<CFreeSpaceMap>(L, "IsLOSBetweenObjectsForScript");
        BindingPushFlag(L, IsLOSBetweenObjectsForScript(self, ObjectAt(L, 2), ObjectAt(L, 3),
                                                        BindingIntArgument(L, 4, 0)));
        return 1;
    }
    // An object on either end means the object form: a nil on the other end is a wrong
    // argument of that form, not a nil vector.
    tolua_Error probe{};
    for (int index : {2, 3})
    {
        if (!lua_isnil(L, index) && BindingIsUserType(L, index, "CBaseObject", 0, &probe) != 0)
            BindingRaiseError(L, "#ferror in function 'IsLOS'.", &error);
    }
    Check(L, "CFreeSpaceMap", "IsLOS",
          {kConstVector3Ref, kConstVector3Ref, kNumber, kOptionalObject, kOptionalObject});
    CFreeSpaceMap* self = Self<CFreeSpaceMap>(L, "IsLOS");
    BindingPushFlag(L, self->IsLOS(VectorAt(L, 2), VectorAt(L, 3), BindingIntArgument(L, 4, 0),
                                   ObjectAt(L, 5), ObjectAt(L, 6)));
    return 1;
}
} // namespace freespacemapbindings

// The bodies stay inside the namespace so that its helpers are found first wherever the
// source is compiled together with others.
int tolua_objects_CFreeSpaceMap_IsLOS01(lua_State* L)
{
    return freespacemapbindings::IsLOS01(L);
}

int tolua_get_CObjectManager_fsmap(lua_State* L)
{
    auto* self = static_cast<CObjectManager*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in accessing variable 'fsmap'", nullptr);
    tolua_pushusertype(L, &SceneFreeSpaceMap(*self), "CFreeSpaceMap");
    return 1;
}

int tolua_set_CObjectManager_fsmap(lua_State* L)
{
    auto* self = static_cast<CObjectManager*>(tolua_tousertype(L, 1, nullptr));
    tolua_Error error{};
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in accessing variable 'fsmap'", nullptr);
    if (tolua_isvaluenil(L, 2, &error) || BindingIsUserType(L, 2, "CFreeSpaceMap", 0, &error) == 0)
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    SceneFreeSpaceMap(*self) = *static_cast<const CFreeSpaceMap*>(tolua_tousertype(L, 2, nullptr));
    return 0;
}
