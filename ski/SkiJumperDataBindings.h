// Glue-only pieces of the jumper simulation's script bindings (ski/bindings/
// jumperdata_part.pkg): the making of jumpers for scripts, the calls whose checks the
// generator cannot express, and GetVelocity, whose reference keeps its jumper alive and is
// cleared when the jumper dies. Included by the generated glue and by
// ski/SkiJumperDataBindings.cpp only.
#pragma once

#include "ski/SkiDataBindings.h"
#include "ski/SkiJumperData.h"

#include <cstdint>

struct lua_State;

// instance(): a jumper with the initial values; the glue hands scripts a copy they own.
inline CSkiJumperData NewSkiJumperDataForScript()
{
    return CSkiJumperData();
}

inline CSkiJumperData NewSkiJumperDataForScript(SkiDataContainer* container)
{
    return CSkiJumperData(container);
}

inline namespace skijumperscript
{
// SetJumperData without its answer: a refused mass was logged.
void SetJumperDataForScript(CSkiJumperData* self, float mass, float frictionFactor);
// Raises "#ferror in function 'GetRotation'." for an index past the profile's last segment.
float GetRotationForScript(CSkiJumperData* self, lua_State* L, float z, int32_t segment);
} // namespace skijumperscript

// Written by hand in place of the generator's.
#define TOLUA_DISABLE_tolua_ski_CSkiJumperData_GetVelocity00
#define TOLUA_DISABLE_tolua_ski_CSkiJumperData_GetSkiJumpParameters00
#define TOLUA_DISABLE_tolua_ski_CSkiJumperData_GetSkiJumpParameters01
#define TOLUA_DISABLE_tolua_ski_CSkiJumperData_GetSkiJumpParameters02

int tolua_ski_CSkiJumperData_GetVelocity00(lua_State* L);
// The ski-jump end and the flat start; up to two numbers may be passed and are not used.
// The generator registers one entry per default it expands; all three are this one.
int tolua_ski_CSkiJumperData_GetSkiJumpParameters02(lua_State* L);
inline int tolua_ski_CSkiJumperData_GetSkiJumpParameters00(lua_State* L)
{
    return tolua_ski_CSkiJumperData_GetSkiJumpParameters02(L);
}
inline int tolua_ski_CSkiJumperData_GetSkiJumpParameters01(lua_State* L)
{
    return tolua_ski_CSkiJumperData_GetSkiJumpParameters02(L);
}
