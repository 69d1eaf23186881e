// The hand-written wrapper of world/PathfinderBindings.h.
#include "world/PathfinderBindings.h"

#include "core/Vector.h"
#include "scene/BaseObject.h"
#include "scene/ObjectBindingSupport.h"
#include "scene/ObjectManager.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>

int tolua_objects_CBaseObject_DBGMoveToTileAt00(lua_State* L)
{
    using namespace objectbindings;
    CheckArguments(L, "DBGMoveToTileAt", false,
                   {kArgVector3Reference, kArgOptionalNumber, kArgOptionalNumber});
    CBaseObject* self = SelfOf(L, "DBGMoveToTileAt");
    const CVector3& point = *static_cast<const CVector3*>(tolua_tousertype(L, 2, nullptr));
    const int32_t flags = lua_gettop(L) >= 3 ? IntArgument(L, 3) : 0;
    const int32_t range = lua_gettop(L) >= 4 ? IntArgument(L, 4) : 0;
    if (self && ScenePathfinder())
    {
        const CVector3 from(self->renderMatrix.m[3][0], self->renderMatrix.m[3][1],
                            self->renderMatrix.m[3][2]);
        ScenePathfinder()->FindPathNow(from, point, flags, range, self);
    }
    return 0;
}
