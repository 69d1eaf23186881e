// Glue-only pieces of the ski user camera's script bindings (ski/bindings/skicamera_part.pkg):
// the making of cameras for scripts and the calls whose script forms take an extra number
// that has no effect. Included by the generated glue only.
#pragma once

#include "ski/SkiCamera.h"

// instance(mesh) / instance(): the glue hands scripts a copy they own.
inline SkiCamera NewSkiCameraForScript(CMeshObject* mesh)
{
    return SkiCamera(mesh);
}

inline SkiCamera NewSkiCameraForScript()
{
    return SkiCamera();
}

inline bool SetCameraForScript(SkiCamera* self, int index, const CVector3& jumper, float)
{
    return self->SetCamera(index, jumper);
}

inline void UpdateCameraForScript(SkiCamera* self, const CVector3& jumper, float, float speed)
{
    self->UpdateCamera(jumper, speed);
}
