// CDirectionalLightObject: construction, its descriptor list and its editor helper.
#include "effects/DirectionalLightObject.h"

#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"

namespace
{
// The x and z of the world's centre, from which a directional light's object is seen.
constexpr float kWorldCentre = 4000.0f;
} // namespace

CDirectionalLightObject::CDirectionalLightObject()
{
    typeBits |= TYPE_LIGHT_DIRECTIONAL;
    // A directional light has no position (w = 0) and no falloff.
    GetLightSource().position[3] = 0.0f;
    Start_falloff = End_falloff = 1.0f;
    GetLightSource().SetRange(1.0f, 1.0f);
}

const CPropertyList* CDirectionalLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CDirectionalLightObject);
}

void CDirectionalLightObject::PlaceLightSource()
{
    Matrix fromCentre = locationMatrix;
    fromCentre.m[3][0] -= kWorldCentre;
    fromCentre.m[3][2] -= kWorldCentre;
    fromCentre.m[3][3] = 0.0f;
    GetLightSource().SetFromMatrix(fromCentre.m);
}

void CDirectionalLightObject::Render(int32_t passKind, int32_t flags)
{
    CBaseObject::Render(passKind, flags);
    CMeshDataPool::DrawWireSphere(End_falloff, displayColor, locationMatrix, kSphereMeridians,
                                  kSphereParallels);
    const CVector3 line[2] = {
        CVector3(locationMatrix.m[3][0], locationMatrix.m[3][1], locationMatrix.m[3][2]),
        CVector3(kWorldCentre, 0.0f, kWorldCentre)};
    CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, line, 2, displayColor, Matrix::IDENTITY, 1.0f);
}

void CDirectionalLightObject::GetMyBoundingBox(CBoundingBox& box)
{
    CLightObject::GetMyBoundingBox(box);
    box.Expand(kWorldCentre - locationMatrix.m[3][0], -locationMatrix.m[3][1],
               kWorldCentre - locationMatrix.m[3][2]);
}
