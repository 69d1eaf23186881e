// Shadow rays of the lightmap computations: how much of a light reaches a lit point through
// the objects that cast lightmap shadows (meshes through their triangles, billboards through
// their own transmission), the light's dust filters and the terrain. A soft shadow is the
// weighted mean of jittered rays towards a grid of points on the light's area. The texture
// being computed carries the state that speeds up neighbouring rays: the last occluder and
// the occluders gathered for the current point.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "mesh/geometry/TriangleBoxTree.h"

#include <cstdint>
#include <vector>

class CBaseObject;
class CLightmapTexture;
class CLightObject;
class CMeshMaterial;
struct CSoftShadowSampler;

// The pyramid between a point (the apex) and a light's rectangle (the base). Every plane's
// normal points out of the pyramid; plane 0 is the base, planes 1 to 4 the sides.
class CLightFrustum
{
public:
    // From the base centre, its two half axes and the apex.
    void Build(const CVector3& centre, const CVector3& firstHalfAxis, const CVector3& secondHalfAxis,
               const CVector3& apex);
    // False only when the object certainly lies outside the pyramid: tested in the object's
    // own space by its triangles (meshes), its billboard packs (containers) or its own box.
    bool MayContainObject(CBaseObject& object);

    const CTriangleBoxTree::Plane& GetPlane(int32_t i) const { return m_planes[i]; }

    // A point strictly beyond a plane is outside it.
    static bool IsPointOutside(const CTriangleBoxTree::Plane& plane, const CVector3& point)
    {
        return (point - plane.point).dot(plane.normal) > 0.0f;
    }

private:
    CTriangleBoxTree::Plane m_planes[5];
    // Scratch lists of the object test.
    CTriangleBoxTreeHits m_leaves;
    CDynArray<CBoundingBox> m_boxes;
};

// Forgets the last occluder; the computations call it before they start their rays.
void ResetOccluderCache(CLightmapTexture& texture);

// The red, green and blue shares (0..1) of the light reaching point (w = 1) from the light
// at lightPosition (w = 0: the direction towards a directional light). The receiving object,
// its triangle's material group and the triangle keep the receiving triangle from shadowing
// itself; a terrain point passes no receiver, no group and triangle 0.
void ComputeLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                            const Vector& lightPosition, CLightObject& light, CBaseObject* receiver,
                            const CMeshMaterial* group, int32_t triangle);
// The same with the soft-shadow kernel given (null: one hard ray towards the light).
void ComputeLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                            const Vector& lightPosition, CLightObject& light,
                            const CSoftShadowSampler* kernel, CBaseObject* receiver,
                            const CMeshMaterial* group, int32_t triangle);
// The shares along one ray from point towards sample (a point of the light's area, or a
// direction when its w is 0).
void SampleLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                           const Vector& sample, CLightObject& light, CBaseObject* receiver,
                           const CMeshMaterial* group, int32_t triangle);
// Fills the texture's occluders with the casters that may stand in the pyramid from apex to
// the light's rectangle (the receiver always joins) and marks them valid.
void GatherOccluders(CLightmapTexture& texture, const std::vector<CBaseObject*>& casters,
                     CBaseObject* receiver, const CVector3& apex, const CVector3& baseCentre,
                     const CVector3& firstHalfAxis, const CVector3& secondHalfAxis);
// The colour filter of the light's dust objects between point and the light.
void ComputeDustFactor(CVector3& out, const Vector& point, const Vector& lightPosition, CLightObject& light);
