// Shadow rays: the light pyramid and its object test, the gathering of occluders per point,
// one ray through the occluders and the terrain, the soft-shadow kernel walk and the dust
// filters of a light.
#include "tools/LightmapShadows.h"

#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "core/RandomStreams.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObjectBase.h"
#include "effects/LightObject.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/LightmapTexture.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapDustObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
constexpr float kNegligible = 1e-6f;
constexpr double kSingularDeterminant = 1e-12;
constexpr int kJitterStream = 3;
constexpr float kFarLightDistance = 100000.0f;
constexpr float kFarLightAreaScale = 10000.0f;
constexpr float kAreaMargin = 0.01f;
// A directional light's sample is a direction of about this length.
constexpr float kDirectionalSampleLength = 10.0f;
constexpr uint32_t kBillboardKinds = TYPE_BILLBOARD_CONTAINER | TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM;

bool IsPlainMesh(const CBaseObject& object)
{
    return object.GetType() == TYPE_MESH;
}

// An object that may dim a shadow ray: a plain mesh casting lightmap shadows, or any
// billboard kind.
bool IsOccluderCandidate(const CBaseObject& object)
{
    if (IsPlainMesh(object))
    {
        // Nearly always exactly a mesh object, told by one type comparison.
        const CMeshObject* mesh = typeid(object) == typeid(CMeshObject)
                                      ? static_cast<const CMeshObject*>(&object)
                                      : dynamic_cast<const CMeshObject*>(&object);
        return mesh != nullptr && mesh->CastsLightmapShadow();
    }
    return (object.GetType() & kBillboardKinds) != 0;
}

CMeshGeometry* GeometryOf(const CBaseObject& object)
{
    CBaseTemplate* objectTemplate = object.GetTemplate();
    return objectTemplate ? objectTemplate->GetMeshData() : nullptr;
}

float LargestMagnitude(const CVector3& c)
{
    return std::max(std::fabs(c.x), std::max(std::fabs(c.y), std::fabs(c.z)));
}

bool HasUnitScale(const CBaseObject& object)
{
    return std::fabs(object.Scale.x - 1.0f) <= kNegligible &&
           std::fabs(object.Scale.y - 1.0f) <= kNegligible && std::fabs(object.Scale.z - 1.0f) <= kNegligible;
}

// The light one object lets through along point to sample; 1 for objects that cast none.
float ObjectTransmission(CBaseObject& object, const Vector& point, const Vector& sample,
                         CBaseObject* receiver, const CMeshMaterial* group, int32_t triangle)
{
    const uint32_t type = object.GetType();
    if (type == TYPE_MESH)
    {
        CMeshGeometry* geometry = GeometryOf(object);
        if (geometry == nullptr)
            return 1.0f;
        // Into the mesh's own space by its world-to-local matrix; a sample of w 0 stays a direction.
        const Matrix& toLocal = object.inverseRenderMatrix;
        return geometry->GetShadowRayTransmission(toLocal * point, toLocal * sample, group, triangle,
                                                  &object == receiver);
    }
    if (type & TYPE_BILLBOARD_CONTAINER)
        return static_cast<CBillboardContainerObject&>(object).GetRayTransmission(point, sample);
    if (type & (TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM))
        return static_cast<const CBillboardObjectBase&>(object).GetRayTransmission(point, sample);
    return 1.0f;
}

bool TerrainBlocks(const Vector& point, const Vector& sample)
{
    if (gObjectManager == nullptr)
        return false;
    const CVector3 from = point.Xyz();
    // A directional light's sample is a direction: the segment runs as far as the far light.
    const CVector3 to = sample.w != 0.0f
                            ? sample.Xyz()
                            : from + sample.Xyz() * (kFarLightDistance / kDirectionalSampleLength);
    return SceneTerrain().SegmentHitsTerrain(from, to);
}

// The plane of the pyramid carried into an object's space: the point by the world-to-local
// matrix; the normal by its upper 3x3 for a rigid object, else by the inverse transpose.
CTriangleBoxTree::Plane ToLocal(const CTriangleBoxTree::Plane& plane, const Matrix& m, bool rigid)
{
    CTriangleBoxTree::Plane out;
    out.point = (m * Vector(plane.point, 1.0f)).Xyz();
    const CVector3& n = plane.normal;
    if (rigid)
    {
        out.normal = (m * Vector(n, 0.0f)).Xyz();
        return out;
    }
    // Cofactors c[i][j] of the upper 3x3; the inverse transpose is c / det.
    double c[3][3];
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
        {
            const int32_t r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
            c[i][j] = double(m.m[r0][c0]) * m.m[r1][c1] - double(m.m[r0][c1]) * m.m[r1][c0];
        }
    }
    double det = m.m[0][0] * c[0][0] + m.m[0][1] * c[0][1] + m.m[0][2] * c[0][2];
    if (std::fabs(det) < kSingularDeterminant)
        det = 1.0;
    for (int32_t j = 0; j < 3; ++j)
        out.normal[j] = float((n.x * c[0][j] + n.y * c[1][j] + n.z * c[2][j]) / det);
    return out;
}

// One frustum per thread: the farm computes on its own thread while the editor may too.
CLightFrustum& ScratchFrustum()
{
    thread_local CLightFrustum frustum;
    return frustum;
}
} // namespace

// --- The light pyramid --------------------------------------------------------------------

void CLightFrustum::Build(const CVector3& centre, const CVector3& u, const CVector3& v, const CVector3& apex)
{
    const CVector3 c1 = centre + u + v;
    const CVector3 c2 = centre + u - v;
    const CVector3 c3 = centre - u + v;
    const CVector3 c4 = centre - u - v;
    m_planes[0] = {centre, centre - apex};
    m_planes[1] = {c1, (c2 - c1).cross(apex - c1)};
    m_planes[2] = {c3, (c1 - c3).cross(apex - c3)};
    m_planes[3] = {c4, (c3 - c4).cross(apex - c4)};
    m_planes[4] = {c2, (c4 - c2).cross(apex - c2)};
    // The side normals point out only when u x v points from the light towards the apex,
    // which depends on how the caller chose the axes (a light straight above the point has
    // the other handedness). Inward normals would cull everything inside the pyramid, so
    // each side is turned to face away from the middle of the pyramid's axis.
    const CVector3 middle = (centre + apex) * 0.5f;
    for (int32_t p = 1; p < 5; ++p)
    {
        if ((middle - m_planes[p].point).dot(m_planes[p].normal) > 0.0f)
            m_planes[p].normal = m_planes[p].normal * -1.0f;
        // A light rectangle without area (a light straight below the point has axes of
        // length 0) gives sides without a normal, which would count every box as outside
        // them; such a side is left to the base plane instead, which culls nothing more.
        if (m_planes[p].normal.length2() == 0.0f)
            m_planes[p] = m_planes[0];
    }
}

bool CLightFrustum::MayContainObject(CBaseObject& object)
{
    CTriangleBoxTree::Plane local[5];
    const bool rigid = HasUnitScale(object);
    for (int32_t p = 0; p < 5; ++p)
        local[p] = ToLocal(m_planes[p], object.inverseRenderMatrix, rigid);
    auto boxOutside = [&](const CBoundingBox& box)
    {
        for (const CTriangleBoxTree::Plane& plane : local)
        {
            if (CTriangleBoxTree::IsBoxOutsidePlane(box.min, box.max, plane))
                return true;
        }
        return false;
    };

    const uint32_t type = object.GetType();
    if (type & TYPE_MESH)
    {
        CMeshGeometry* geometry = GeometryOf(object);
        if (geometry == nullptr)
            return false;
        geometry->BuildTriangleTree(false);
        const CTriangleBoxTree* tree = geometry->GetTriangleTree();
        if (tree == nullptr)
            return false;
        m_leaves.clear();
        tree->QueryFrustum(m_leaves, local);
        const uint32_t* triangles = tree->GetTriangles();
        for (const CTriangleBoxTreeNode* leaf : m_leaves)
        {
            for (uint32_t i = leaf->firstTriangle; i < leaf->firstTriangle + leaf->triangleCount; ++i)
            {
                float p[9];
                geometry->GetTrianglePositions(int32_t(triangles[i]), p);
                const CVector3 a(p[0], p[1], p[2]), b(p[3], p[4], p[5]), c(p[6], p[7], p[8]);
                bool culled = false;
                for (const CTriangleBoxTree::Plane& plane : local)
                {
                    if (IsPointOutside(plane, a) && IsPointOutside(plane, b) && IsPointOutside(plane, c))
                    {
                        culled = true;
                        break;
                    }
                }
                if (!culled)
                {
                    m_leaves.clear();
                    return true;
                }
            }
        }
        m_leaves.clear();
        return false;
    }
    if (type & TYPE_BILLBOARD_CONTAINER)
    {
        static_cast<CBillboardContainerObject&>(object).GetStubBoxes(m_boxes);
        for (int32_t i = 0; i < m_boxes.GetCount(); ++i)
        {
            if (!boxOutside(m_boxes[i]))
                return true;
        }
        return false;
    }
    CBoundingBox box;
    object.GetMyBoundingBox(box);
    return box.IsValid() && !boxOutside(box);
}

// --- Rays ---------------------------------------------------------------------------------

void ResetOccluderCache(CLightmapTexture& texture)
{
    texture.lastOccluder = nullptr;
}

void GatherOccluders(CLightmapTexture& texture, const std::vector<CBaseObject*>& casters,
                     CBaseObject* receiver, const CVector3& apex, const CVector3& baseCentre,
                     const CVector3& firstHalfAxis, const CVector3& secondHalfAxis)
{
    texture.occluders.clear();
    if (!casters.empty())
    {
        CLightFrustum& frustum = ScratchFrustum();
        frustum.Build(baseCentre, firstHalfAxis, secondHalfAxis, apex);
        for (CBaseObject* object : casters)
        {
            if (object == nullptr || !IsOccluderCandidate(*object))
                continue;
            // The receiver may shadow itself anywhere: no pyramid test decides that.
            if (object == receiver || frustum.MayContainObject(*object))
                texture.occluders.push_back(object);
        }
    }
    texture.occludersValid = true;
}

void SampleLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                           const Vector& sample, CLightObject& light, CBaseObject* receiver,
                           const CMeshMaterial* group, int32_t triangle)
{
    CVector3 colour(1.0f, 1.0f, 1.0f);
    // The last occluder first: one that blocked the previous ray likely blocks this one.
    CBaseObject* tested = texture.lastOccluder;
    if (tested)
    {
        const float t =
            std::clamp(ObjectTransmission(*tested, point, sample, receiver, group, triangle), 0.0f, 1.0f);
        colour = CVector3(t, t, t);
        if (t < kNegligible)
        {
            out = colour;
            return;
        }
    }
    const std::vector<CBaseObject*>& list = texture.occludersValid ? texture.occluders : light.GetOccluders();
    for (CBaseObject* object : list)
    {
        if (!(LargestMagnitude(colour) > kNegligible))
            break;
        // The last occluder has dimmed this ray already; testing it again would dim it twice.
        if (object == nullptr || object == tested || !IsOccluderCandidate(*object))
            continue;
        const float t = ObjectTransmission(*object, point, sample, receiver, group, triangle);
        if (t < 1.0f)
        {
            colour = colour * std::max(t, 0.0f);
            texture.lastOccluder = object;
        }
    }
    const CSceneMainFeel* scene = gSceneMainFeel;
    if (std::max(colour.x, std::max(colour.y, colour.z)) > 0.0f && scene &&
        scene->Lightmap_terrain_shadowing != 0 && TerrainBlocks(point, sample))
        colour = CVector3(0.0f, 0.0f, 0.0f);
    out = colour;
}

void ComputeLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                            const Vector& lightPosition, CLightObject& light, CBaseObject* receiver,
                            const CMeshMaterial* group, int32_t triangle)
{
    const CSceneMainFeel* scene = gSceneMainFeel;
    // The kernel is built from the settings only when shadows are asked for at all.
    const CSoftShadowSampler* kernel =
        scene != nullptr && scene->Lightmap_shadowing != 0 ? light.GetSoftShadowSampler() : nullptr;
    ComputeLightVisibility(texture, out, point, lightPosition, light, kernel, receiver, group, triangle);
}

void ComputeLightVisibility(CLightmapTexture& texture, CVector3& out, const Vector& point,
                            const Vector& lightPosition, CLightObject& light,
                            const CSoftShadowSampler* kernel, CBaseObject* receiver,
                            const CMeshMaterial* group, int32_t triangle)
{
    const CSceneMainFeel* scene = gSceneMainFeel;
    if (scene == nullptr || scene->Lightmap_shadowing == 0)
    {
        out = CVector3(1.0f, 1.0f, 1.0f);
        return;
    }
    const bool directional = lightPosition.w == 0.0f;
    Vector d =
        directional ? Vector(lightPosition.x, lightPosition.y, lightPosition.z, 0.0f) : lightPosition - point;
    if (std::fabs(d.x) > kNegligible || std::fabs(d.y) > kNegligible || std::fabs(d.z) > kNegligible)
    {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d.x /= length;
        d.y /= length;
        d.z /= length;
    }

    CVector3 result(1.0f, 1.0f, 1.0f);
    if (kernel == nullptr || !kernel->weights || kernel->sampleCount < 1)
        SampleLightVisibility(texture, result, point, lightPosition, light, receiver, group, triangle);
    else
    {
        CVector3 t(1.0f, 0.0f, 0.0f);
        CVector3 w(0.0f, 0.0f, 1.0f);
        if (std::fabs(d.y - 1.0f) > kNegligible)
        {
            t = CVector3(d.z, 0.0f, -d.x);
            w = CVector3(-d.x * d.y, d.x * d.x + d.z * d.z, -d.y * d.z);
        }
        const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
        const float jitter = rendering ? rendering->Lightmap_softshadow_samples_rand : 0.0f;
        const int32_t n = kernel->sampleCount;
        const float width = kernel->squareSize;
        const float aspect = kernel->xMultiplier;
        const float stepW = width / float(2 * n);
        const float stepT = width * aspect / float(2 * n);
        float extentT = stepT * jitter + width * aspect * 0.5f + kAreaMargin;
        float extentW = stepW * jitter + width * 0.5f + kAreaMargin;
        CVector3 base = lightPosition.Xyz();
        if (directional)
        {
            base = point.Xyz() + d.Xyz() * kFarLightDistance;
            extentT *= kFarLightAreaScale;
            extentW *= kFarLightAreaScale;
        }
        GatherOccluders(texture, light.GetOccluders(), receiver, point.Xyz(), base, t * extentT, w * extentW);
        ResetOccluderCache(texture);

        if (!texture.occluders.empty())
        {
            CVector3 sum(0.0f, 0.0f, 0.0f);
            float weightSum = 0.0f;
            const int32_t stride = kernel->width;
            for (int32_t i = -n; i <= n; ++i)
            {
                for (int32_t j = -n; j <= n; ++j)
                {
                    const float k = kernel->weights[size_t((i + n) * stride + (j + n))];
                    if (!(k > kNegligible))
                        continue;
                    const float a = 2.0f * RandomFloat(kJitterStream) - 1.0f;
                    const float b = 2.0f * RandomFloat(kJitterStream) - 1.0f;
                    const CVector3 offset = t * (float(j) * stepT) + w * (float(i) * stepW) +
                                            t * (b * stepT * jitter) + w * (a * stepW * jitter);
                    const Vector sample = directional
                                              ? Vector(d.Xyz() * kDirectionalSampleLength + offset, 0.0f)
                                              : Vector(lightPosition.Xyz() + offset, 1.0f);
                    CVector3 colour;
                    SampleLightVisibility(texture, colour, point, sample, light, receiver, group, triangle);
                    sum = sum + colour * k;
                    weightSum += k;
                }
            }
            if (weightSum > 0.0f)
                result = sum * (1.0f / weightSum);
        }
        texture.occluders.clear();
        texture.occludersValid = false;
    }

    CVector3 dust;
    ComputeDustFactor(dust, point, lightPosition, light);
    out = result * dust;
}

void ComputeDustFactor(CVector3& out, const Vector& point, const Vector& lightPosition, CLightObject& light)
{
    CVector3 factor(1.0f, 1.0f, 1.0f);
    for (CBaseObject* object : light.GetOccluders())
    {
        if (!(LargestMagnitude(factor) > 0.0f))
            break;
        // Only plain dust quads filter light; a dust sphere carries a further type bit.
        if (object == nullptr || object->GetType() != TYPE_LIGHTMAP_DUST)
            continue;
        auto* dust = dynamic_cast<CLightmapDustObject*>(object);
        if (dust == nullptr)
            continue;
        const Matrix& toLocal = object->inverseRenderMatrix;
        const Vector a = toLocal * point;
        Vector b = toLocal * lightPosition;
        // A directional light's position is a direction: the path ends at the far light.
        if (lightPosition.w == 0.0f)
            b = Vector(a.Xyz() + b.Xyz() * kFarLightDistance, 1.0f);
        CVector3 filter;
        dust->GetTransmissionFactor(filter, a.Xyz(), b.Xyz());
        if (filter.x < 1.0f || filter.y < 1.0f || filter.z < 1.0f)
            factor = factor * filter;
    }
    out = factor;
}
