// The hand-written wrappers of mesh/PhysicsDollBindings.h: the type tests and reports of
// the generated glue, then the impulse handed to the object's physics body.
#include "mesh/PhysicsDollBindings.h"

#include "core/Vector.h"
#include "scene/BaseObject.h"
#include "scene/ObjectBindingSupport.h"
#include "scene/ObjectStateBindings.h"
#include "scene/PhysicsDoll.h"

#include <lua.hpp>
#include <tolua++.h>

namespace physicsdollbindings
{
using namespace objectbindings;

float FloatArgument(lua_State* L, int index)
{
    return static_cast<float>(tolua_tonumber(L, index, 0));
}

const CVector3& VectorArgument(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}

int ApplyImpulse01(lua_State* L)
{
    if (!ArgumentsMatch(L, {kArgVector3Reference}))
        return tolua_objects_CBaseObject_ApplyImpulse00(L);
    const CVector3& impulse = VectorArgument(L, 2);
    CBaseObject* self = SelfOf(L, "ApplyImpulse");
    if (self->physicsDoll)
        self->physicsDoll->ApplyImpulse(impulse);
    return 0;
}

int ApplyImpulse02(lua_State* L)
{
    if (!ArgumentsMatch(L, {kArgNumber, kArgNumber, kArgNumber}))
        return ApplyImpulse01(L);
    const CVector3 impulse(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4));
    CBaseObject* self = SelfOf(L, "ApplyImpulse");
    if (self->physicsDoll)
        self->physicsDoll->ApplyImpulse(impulse);
    return 0;
}

int ApplyImpulseAtLocalPos00(lua_State* L)
{
    CheckArguments(L, "ApplyImpulseAtLocalPos", false, {kArgVector3Reference, kArgVector3Reference});
    const CVector3& impulse = VectorArgument(L, 2);
    const CVector3& position = VectorArgument(L, 3);
    CBaseObject* self = SelfOf(L, "ApplyImpulseAtLocalPos");
    if (self->physicsDoll)
        self->physicsDoll->ApplyImpulseAtPos(impulse, position);
    return 0;
}
} // namespace physicsdollbindings

// The entries the generated glue registers. The bodies stay inside the namespace so that
// its helpers are found first wherever the source is compiled together with others.
int tolua_objects_CBaseObject_ApplyImpulse01(lua_State* L)
{
    return physicsdollbindings::ApplyImpulse01(L);
}

int tolua_objects_CBaseObject_ApplyImpulse02(lua_State* L)
{
    return physicsdollbindings::ApplyImpulse02(L);
}

int tolua_objects_CBaseObject_ApplyImpulseAtLocalPos00(lua_State* L)
{
    return physicsdollbindings::ApplyImpulseAtLocalPos00(L);
}
