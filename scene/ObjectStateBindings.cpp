// The replaced wrappers of CBaseObject's state and physics methods. Every one makes the
// type tests of its declaration, reports "#ferror in function '<name>'." or "invalid
// 'self' in function '<member>'" like the generated glue, and only then acts. The body
// operations change nothing in a world without a simulation, but are still the body's.
#include "scene/ObjectStateBindings.h"

#include "core/Vector.h"
#include "scene/BaseObject.h"
#include "scene/ObjectBindingSupport.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace objectstatebindings
{
using namespace objectbindings;
// Slot numbers count from the Lua stack, where 1 is self, so a method's first argument is slot 2.
// Lua numbers are doubles by default, so the cast drops precision a float can't hold. An absent
// slot reads as 0.
float FloatArgument(lua_State* L, int index)
{
    return static_cast<float>(tolua_tonumber(L, index, 0));
}

// The reference points into the object Lua holds; nothing is copied. Use it only while that value
// is still on the stack, and only after a type test has accepted the slot, because the pointer is
// dereferenced as it comes.
const CVector3& VectorArgument(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}

int PushNumberResult(lua_State* L, lua_Number value)
{
    lua_pushnumber(L, value);
    // The returned count tells Lua how many values on top of the stack are results. Wrappers with
    // nothing to give back return 0.
    return 1;
}
// --- Freezing and noise --------------------------------------------------------------------------

int Freeze00(lua_State* L)
{
    // The braces describe the slots after self, in order. No result is tested here, so everything
    // below relies on a failed check not returning.
    CheckArguments(L, "Freeze", false, {kArgBool});
    // nil holds no value: it reads as not frozen.
    const auto* held = static_cast<const int32_t*>(tolua_tousertype(L, 2, nullptr));
    // The argument is read through a pointer to a 32-bit value, not as a Lua boolean. Any nonzero
    // value freezes, so 2 counts the same as 1.
    const int32_t frozen = held ? *held : 0;
    SelfOf(L, "Freeze")->Freeze(frozen != 0);
    return 0;
}

int GenerateNoiseV00(lua_State* L)
{
    CheckArguments(L, "GenerateNoiseV", false, {kArgNumber, kArgVector3Reference, kArgNumber});
    const int32_t kind = IntArgument(L, 2);
    const CVector3& point = VectorArgument(L, 3);
    const float radius = FloatArgument(L, 4);
    // Scripts supply only three values; the last parameter is fixed to false here.
    SelfOf(L, "GenerateNoiseV")->GenerateNoise(kind, point, radius, false);
    return 0;
}

// --- Impulses ------------------------------------------------------------------------------------

int ApplyImpulse00(lua_State* L)
{
    CheckArguments(L, "ApplyImpulse", false, {kArgHit, kArgNumber});
    const auto* hit = static_cast<const sPreciseHitWrp*>(tolua_tousertype(L, 2, nullptr));
    const float strength = FloatArgument(L, 3);
    // The hit is handed on as a pointer, unlike the vector arguments, which are dereferenced
    // first.
    SelfOf(L, "ApplyImpulse")->ApplyImpulse(hit, strength);
    return 0;
}

// --- Forces --------------------------------------------------------------------------------------

int AddPhysicsForceVector00(lua_State* L)
{
    CheckArguments(L, "AddPhysicsForceVector", false, {kArgVector3Reference});
    const CVector3& vector = VectorArgument(L, 2);
    SelfOf(L, "AddPhysicsForceVector")->AddPhysicsForceVector(vector);
    return 0;
}

// The overload with three numbers is tried first. Arguments (1, 2, 3) in slots 2 to 4 become the
// vector (1, 2, 3); anything else goes to the vector form, whose own check then reports a bad
// call. The test here must therefore stay a plain yes or no.
int AddPhysicsForceVector01(lua_State* L)
{
    if (!ArgumentsMatch(L, {kArgNumber, kArgNumber, kArgNumber}))
        return AddPhysicsForceVector00(L);
    const CVector3 vector(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4));
    SelfOf(L, "AddPhysicsForceVector")->AddPhysicsForceVector(vector);
    return 0;
}

int AddPhysicsTorqueVector00(lua_State* L)
{
    CheckArguments(L, "AddPhysicsTorqueVector", false, {kArgVector3Reference});
    const CVector3& vector = VectorArgument(L, 2);
    SelfOf(L, "AddPhysicsTorqueVector")->AddPhysicsTorqueVector(vector);
    return 0;
}

// Pairs with the torque form above in the same way: a single vector in slot 2 fails the
// three-number test and is passed on with the stack untouched, so the other function reads the
// same slots.
int AddPhysicsTorqueVector01(lua_State* L)
{
    if (!ArgumentsMatch(L, {kArgNumber, kArgNumber, kArgNumber}))
        return AddPhysicsTorqueVector00(L);
    const CVector3 vector(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4));
    SelfOf(L, "AddPhysicsTorqueVector")->AddPhysicsTorqueVector(vector);
    return 0;
}

// --- Physics state -------------------------------------------------------------------------------

int IsPhysicsActive00(lua_State* L)
{
    CheckArguments(L, "IsPhysicsActive", false, {});
    return PushFlagResult(L, SelfOf(L, "IsPhysicsActive")->IsPhysicsActive());
}

int GetActivePhysicsBodiesCount00(lua_State* L)
{
    CheckArguments(L, "GetActivePhysicsBodiesCount", true, {});
    return PushNumberResult(L, SelfOf(L, "GetActivePhysicsBodiesCount")->GetActivePhysicsBodiesCount());
}

int SetPhysicsIgnoreFlags00(lua_State* L)
{
    CheckArguments(L, "SetPhysicsIgnoreFlags", false, {kArgNumber});
    // The cast keeps the bit pattern, so a script can pass -1 to name all 32 bits.
    const auto flags = static_cast<uint32_t>(IntArgument(L, 2));
    SelfOf(L, "SetPhysicsIgnoreFlags")->SetPhysicsIgnoreFlags(flags);
    return 0;
}

int UnsetPhysicsIgnoreFlags00(lua_State* L)
{
    CheckArguments(L, "UnsetPhysicsIgnoreFlags", false, {kArgNumber});
    const auto flags = static_cast<uint32_t>(IntArgument(L, 2));
    SelfOf(L, "UnsetPhysicsIgnoreFlags")->UnsetPhysicsIgnoreFlags(flags);
    return 0;
}

int GetPhysicsIgnoreFlags00(lua_State* L)
{
    CheckArguments(L, "GetPhysicsIgnoreFlags", false, {});
    const uint32_t flags = SelfOf(L, "GetPhysicsIgnoreFlags")->GetPhysicsIgnoreFlags();
    // Flags go back as a signed number: with bit 31 set the script sees a negative value, for
    // example -1 for 0xFFFFFFFF. Handing that number to the set or unset wrapper gives the same
    // bits again.
    return PushNumberResult(L, static_cast<int32_t>(flags));
}
} // namespace objectstatebindings

// The entries the generated glue registers. The bodies stay inside the namespace so that
// its helpers are found first wherever the source is compiled together with others.
#define OBJECTSTATE_WRAPPER(name)                                                                            \
    int tolua_objects_CBaseObject_##name(lua_State* L)                                                       \
    {                                                                                                        \
        return objectstatebindings::name(L);                                                                 \
    }

// The name is pasted into the global symbol, so this line defines
// tolua_objects_CBaseObject_Freeze00. Renaming a function in the namespace also renames its entry
// here, which must still match what the glue registers.
OBJECTSTATE_WRAPPER(Freeze00)
OBJECTSTATE_WRAPPER(GenerateNoiseV00)
OBJECTSTATE_WRAPPER(ApplyImpulse00)
OBJECTSTATE_WRAPPER(AddPhysicsForceVector00)
OBJECTSTATE_WRAPPER(AddPhysicsForceVector01)
OBJECTSTATE_WRAPPER(AddPhysicsTorqueVector00)
OBJECTSTATE_WRAPPER(AddPhysicsTorqueVector01)
OBJECTSTATE_WRAPPER(IsPhysicsActive00)
OBJECTSTATE_WRAPPER(GetActivePhysicsBodiesCount00)
OBJECTSTATE_WRAPPER(SetPhysicsIgnoreFlags00)
OBJECTSTATE_WRAPPER(UnsetPhysicsIgnoreFlags00)
OBJECTSTATE_WRAPPER(GetPhysicsIgnoreFlags00)

#undef OBJECTSTATE_WRAPPER
