// CMeshObject: the light choice the effects install, which draws a mesh object with the
// lights of the scene's grid and zones or with a light of its own.
#include "mesh/MeshObject.h"

namespace
{
CMeshObject::LightingHooks& Lighting()
{
    static CMeshObject::LightingHooks hooks;
    return hooks;
}
} // namespace

void CMeshObject::SetLightingHooks(const LightingHooks& hooks)
{
    Lighting() = hooks;
}

const CMeshObject::LightingHooks& CMeshObject::GetLightingHooks()
{
    return Lighting();
}

void CMeshObject::SelectLights(const CVector3& extraAmbient)
{
    if (Lighting().selectLights != nullptr)
        Lighting().selectLights(*this, extraAmbient);
}
