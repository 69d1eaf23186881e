// The hand-written character functions of characters/CharacterBindings.h.
#include "characters/CharacterBindings.h"

#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>

using namespace handbindings;

// A copy, never a reference into the path: a later request or ClearPath frees the points
// while the script may still hold what it was given.
int tolua_objects_CBaseCharacterObject_GetPathNode00(lua_State* L)
{
    Check(L, "CBaseCharacterObject", "GetPathNode", {kNumber});
    auto* self = Self<CBaseCharacterObject>(L, "GetPathNode");
    CVector3 point(0.0f, 0.0f, 0.0f);
    if (self->GetPathNode(BindingIntArgument(L, 2, 0), point))
        BindingPushInlineValue(L, point, "CVector3");
    else
        lua_pushnil(L);
    return 1;
}

void AimAtPointXYZ(CBaseCharacterObject* self, float x, float y, float z, bool flag, float minYaw,
                   float maxYaw)
{
    self->AimAtPoint(CVector3(x, y, z), flag, minYaw, maxYaw);
}
