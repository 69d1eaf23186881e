// The wrappers of CBaseObject's state and physics methods that do more than call one
// member: Freeze takes its flag as the opaque BOOL value, GenerateNoiseV calls the point
// form of GenerateNoise with its flag false, ApplyImpulse takes its hit record, the
// activity and ignore-flag methods answer for the object's physics body, and the number
// forms of the force methods build their vector (their vector forms are replaced too, as
// the fallback of the number forms). The impulses that act on the body itself are
// mesh/PhysicsDollBindings.h's. The generated glue of the objects package includes this
// header; each wrapper replaces the generated one of the same name (tolua++'s
// TOLUA_DISABLE_ switch).
#pragma once

struct lua_State;

#define OBJECTSTATE_GLUE(name) int tolua_objects_CBaseObject_##name(lua_State* L);

#define TOLUA_DISABLE_tolua_objects_CBaseObject_Freeze00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GenerateNoiseV00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_ApplyImpulse00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_AddPhysicsForceVector00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_AddPhysicsForceVector01
#define TOLUA_DISABLE_tolua_objects_CBaseObject_AddPhysicsTorqueVector00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_AddPhysicsTorqueVector01
#define TOLUA_DISABLE_tolua_objects_CBaseObject_IsPhysicsActive00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetActivePhysicsBodiesCount00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_SetPhysicsIgnoreFlags00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_UnsetPhysicsIgnoreFlags00
#define TOLUA_DISABLE_tolua_objects_CBaseObject_GetPhysicsIgnoreFlags00

OBJECTSTATE_GLUE(Freeze00)
OBJECTSTATE_GLUE(GenerateNoiseV00)
OBJECTSTATE_GLUE(ApplyImpulse00)
OBJECTSTATE_GLUE(AddPhysicsForceVector00)
OBJECTSTATE_GLUE(AddPhysicsForceVector01)
OBJECTSTATE_GLUE(AddPhysicsTorqueVector00)
OBJECTSTATE_GLUE(AddPhysicsTorqueVector01)
OBJECTSTATE_GLUE(IsPhysicsActive00)
OBJECTSTATE_GLUE(GetActivePhysicsBodiesCount00)
OBJECTSTATE_GLUE(SetPhysicsIgnoreFlags00)
OBJECTSTATE_GLUE(UnsetPhysicsIgnoreFlags00)
OBJECTSTATE_GLUE(GetPhysicsIgnoreFlags00)

#undef OBJECTSTATE_GLUE
