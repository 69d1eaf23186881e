// Glue-only pieces of the ski path camera's script bindings (ski/bindings/
// skicamera2_part.pkg): the making of cameras for scripts and the calls that refuse a
// path or key that does not exist. Included by the generated glue and by
// ski/SkiCamera2Bindings.cpp only.
#pragma once

#include "ski/SkiCamera2.h"

#include <cstdint>

struct lua_State;

// instance(mesh) / instance(): the glue hands scripts a copy they own.
inline SkiCamera2 NewSkiCamera2ForScript(CMeshObject* mesh)
{
    return SkiCamera2(mesh);
}

inline SkiCamera2 NewSkiCamera2ForScript()
{
    return SkiCamera2();
}

inline void SetCamera2ForScript(SkiCamera2* self, int32_t path, float startTime)
{
    self->SetCamera(path, startTime);
}

// Each raises "#ferror in function '<name>'." and changes nothing for a path (or key)
// that does not exist.
float GetLastKeyTimeForScript(const SkiCamera2* self, lua_State* L, int32_t path);
bool GetDOFForScript(const SkiCamera2* self, lua_State* L, int32_t path);
void SetLookAtOffsetForScript(SkiCamera2* self, lua_State* L, int32_t path, int32_t key,
                              const CVector3& offset);
void SetPositionForScript(SkiCamera2* self, lua_State* L, int32_t path, const CVector3& newOrigin,
                          const CVector3& oldOrigin, const CVector3& rotation);
