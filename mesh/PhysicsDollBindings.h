// The wrappers of CBaseObject's impulse methods that act on its physics body (the vector
// forms of ApplyImpulse and ApplyImpulseAtLocalPos); without a body they do nothing. The
// form registered first, the hit form, is scene/ObjectStateBindings.h's: a call matching
// neither vector form falls back to it. The generated glue of the objects package includes
// this header; each wrapper replaces the generated one of the same name (tolua++'s
// TOLUA_DISABLE_ switch).
#pragma once

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CBaseObject_ApplyImpulse01
#define TOLUA_DISABLE_tolua_objects_CBaseObject_ApplyImpulse02
#define TOLUA_DISABLE_tolua_objects_CBaseObject_ApplyImpulseAtLocalPos00

int tolua_objects_CBaseObject_ApplyImpulse01(lua_State* L);
int tolua_objects_CBaseObject_ApplyImpulse02(lua_State* L);
int tolua_objects_CBaseObject_ApplyImpulseAtLocalPos00(lua_State* L);
