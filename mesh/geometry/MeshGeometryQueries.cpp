// Triangle queries of a mesh geometry: triangle planes, ray and segment hits, and the light
// a shadow ray keeps through the mesh, by a walk over the shadow-casting triangles or through
// the triangle box tree; and the tool side's triangle patches, built on demand.
#include "mesh/geometry/MeshGeometry.h"

#include "core/MathRoutines.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/TriangleConnectivity.h"
#include "render/MeshMaterial.h"
#include "render/TextureImage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Answers ray and segment queries against the triangles of one geometry, with IntersectTriangle as
// the shared exact test. Hit queries scan the whole triangle list and keep the nearest accepted
// hit. Shadow queries instead multiply the light each triangle lets through, reaching the
// triangles through the box tree if one is built and through the material runs otherwise. Both
// take the end point's w as the switch between a segment (nonzero) and a ray (zero). A shadow
// query remembers the last triangle that dimmed a ray, and BuildTriangleTree clears that memory.
// This counter grows by one for each exact test.
int64_t gRayTriangleTests = 0;

namespace
{
// Compared with a determinant that scales with the direction's length and the triangle's size, so
// it is not a pure angle limit.
constexpr float kParallelLimit = 1e-6f;
// Measured in multiples of the query direction: on a segment 10 units long, hits within the first
// 0.001 units are ignored.
constexpr float kSelfHitLimit = 1e-4f;
constexpr float kOpaqueLimit = 1e-6f;

// Alpha usage settings of a template.
constexpr int32_t kAlphaDefault = 0;
constexpr int32_t kAlphaForce = 1;
constexpr int32_t kAlphaDisable = 2;
constexpr int32_t kAlphaInvert = 3;

// Material kinds (obstacle values) that matter for shadows.
constexpr int32_t kKindNone = 0;
constexpr int32_t kKindNoShadowA = 3;
constexpr int32_t kKindNoShadowB = 6;
constexpr int32_t kKindPairA = 4;
constexpr int32_t kKindPairB = 5;

// The direction of a query: end - start for a segment, the second point for a ray.
CVector3 QueryDirection(const Vector& start, const Vector& end)
{
    // The difference is not normalised, so a hit parameter of 1 lies exactly at the segment's end;
    // callers rely on this for their range tests.
    return end.w != 0.0f ? CVector3(end.x - start.x, end.y - start.y, end.z - start.z) : end.Xyz();
}

float Fraction(float value)
{
    // fmod keeps the sign of its argument, so negative texture coordinates need the shift: -0.25
    // stays -0.25 and then becomes 0.75, which repeats the texture.
    float f = std::fmod(value, 1.0f);
    if (f < 0.0f)
        f += 1.0f;
    return f;
}
} // namespace

// The normal follows the corner order through the cross product, and w is set so that dot(normal,
// point) + w is 0 on the plane.
Vector CMeshGeometry::GetTrianglePlane(int32_t triangle) const
{
    float p[9];
    GetTrianglePositions(triangle, p);
    const CVector3 a(p[0], p[1], p[2]);
    const CVector3 b(p[3], p[4], p[5]);
    const CVector3 c(p[6], p[7], p[8]);
    const CVector3 n = (b - a).cross(c - a);
    const float length = n.length();
    if (length > 0.0f)
    {
        const CVector3 unit = n / length;
        return Vector(unit.x, unit.y, unit.z, -unit.dot(a));
    }
    // With zero area there is no normal to normalise; a plane facing +X through the first corner
    // avoids dividing by zero.
    return Vector(1.0f, 0.0f, 0.0f, -a.x);
}

// Möller-Trumbore test that accepts both faces, since det may have either sign. On success the hit
// is origin + t * direction, u weighs the second corner, v the third and 1 - u - v the first. t is
// not range-checked here and may be negative, so callers must limit it. u and v may already be
// overwritten when it returns false.
bool CMeshGeometry::IntersectTriangle(const Vector& origin, const Vector& direction, int32_t triangle,
                                      float& t, float& u, float& v) const
{
    ++gRayTriangleTests;
    float p[9];
    GetTrianglePositions(triangle, p);
    const CVector3 a(p[0], p[1], p[2]);
    const CVector3 e1 = CVector3(p[3], p[4], p[5]) - a;
    const CVector3 e2 = CVector3(p[6], p[7], p[8]) - a;
    const CVector3 d = direction.Xyz();
    const CVector3 pv = d.cross(e2);
    const float det = pv.dot(e1);
    if (det > -kParallelLimit && det < kParallelLimit)
        return false;
    const CVector3 s = origin.Xyz() - a;
    u = pv.dot(s) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const CVector3 q = s.cross(e1);
    v = q.dot(d) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = q.dot(e2) / det;
    return true;
}

bool CMeshGeometry::TestTriangleHit(const Vector& start, const Vector& end, int32_t triangle, float& t) const
{
    const CMeshMaterial* material = FindSubMeshOfTriangle(triangle);
    if (material == nullptr || material->obstacle == kKindNone)
        return false;
    const CVector3 d = QueryDirection(start, end);
    float hit = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    if (!IntersectTriangle(start, Vector(d.x, d.y, d.z, 0.0f), triangle, hit, u, v))
        return false;
    // The far limit applies to segments only, and a hit exactly at the end point does not count.
    // For a ray t has no upper bound.
    if (hit <= kSelfHitLimit || (end.w != 0.0f && hit >= 1.0f))
        return false;
    t = hit;
    return true;
}

// Costs as much as the nearest-hit query it forwards to: it does not stop at the first hit, and t
// is the nearest one.
bool CMeshGeometry::HitAnyTriangle(const Vector& start, const Vector& end, float& t) const
{
    Vector plane;
    return FindNearestTriangleHit(start, end, t, plane);
}

// Leaves t and plane untouched when nothing is hit. The strict comparison lets the lowest triangle
// number win among equal distances.
bool CMeshGeometry::FindNearestTriangleHit(const Vector& start, const Vector& end, float& t,
                                           Vector& plane) const
{
    int32_t best = -1;
    float nearest = FLT_MAX;
    for (int32_t triangle = 0; triangle < m_triangleCount && m_triangles; ++triangle)
    {
        float hit = 0.0f;
        if (TestTriangleHit(start, end, triangle, hit) && hit > 0.0f && hit < nearest)
        {
            nearest = hit;
            best = triangle;
        }
    }
    if (best < 0)
        return false;
    t = nearest;
    plane = GetTrianglePlane(best);
    return true;
}

// Returns the share of light that passes: 1 for a miss or a triangle that casts no shadow here, 0
// for full blocking. Where alpha applies but cannot be read, the triangle counts as opaque.
float CMeshGeometry::GetTriangleTransmission(const Vector& start, const Vector& end, int32_t triangle,
                                             const CMeshMaterial* receiver) const
{
    CMeshMaterial* material = FindSubMeshOfTriangle(triangle);
    if (material == nullptr)
        return 1.0f;
    const int32_t kind = material->obstacle;
    if (kind == kKindNone || kind == kKindNoShadowA || kind == kKindNoShadowB)
        return 1.0f;
    // The two paired kinds cast no shadow on each other, but each still shadows receivers of its
    // own kind.
    if (receiver && ((kind == kKindPairB && receiver->obstacle == kKindPairA) ||
                     (kind == kKindPairA && receiver->obstacle == kKindPairB)))
        return 1.0f;
    const CVector3 d = QueryDirection(start, end);
    float t = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    if (!IntersectTriangle(start, Vector(d.x, d.y, d.z, 0.0f), triangle, t, u, v))
        return 1.0f;
    if (t <= kSelfHitLimit || (end.w != 0.0f && t >= 1.0f))
        return 1.0f;

    float scale = 1.0f;
    float offset = 0.0f;
    int32_t usage = kAlphaDefault;
    if (m_owner)
    {
        scale = m_owner->Lightmap_shadow_alpha_multiplicator;
        offset = m_owner->Lightmap_shadow_alpha_offset;
        usage = m_owner->Lightmap_shadow_alpha_usage;
    }
    if (usage == kAlphaDisable)
        return 0.0f;
    const bool invert = usage == kAlphaInvert;
    // Force and invert read the texture's alpha even if the material does not use it; the default
    // setting does so only for materials that do.
    if (usage != kAlphaForce && !invert && !material->UsesAlpha())
        return 0.0f;

    const CTextureImage* image = material->GetTextureImage();
    if (image == nullptr || image->GetBitsPerPixel() != 32 || image->GetData() == nullptr ||
        image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return 0.0f;
    CMeshGeometryVertex* a = nullptr;
    CMeshGeometryVertex* b = nullptr;
    CMeshGeometryVertex* c = nullptr;
    GetTriangleVertices(triangle, a, b, c);
    if (a == nullptr || b == nullptr || c == nullptr)
        return 0.0f;
    const float w = 1.0f - u - v;
    const float fu = Fraction(w * a->u + u * b->u + v * c->u);
    const float fv = Fraction(w * a->v + u * b->v + v * c->v);
    const int32_t width = image->GetWidth();
    const int32_t height = image->GetHeight();
    // A fraction just below 1 can round up to the full width; the last texel takes it.
    const int32_t x = std::clamp(int32_t(fu * float(width)), 0, width - 1);
    const int32_t y = std::clamp(int32_t(fv * float(height)), 0, height - 1);
    // Four bytes per texel with alpha in the last: in a texture 4 texels wide, x = 2 and y = 1
    // give (1 * 4 + 2) * 4 + 3 = 27.
    const int64_t at = (int64_t(y) * width + x) * 4 + 3;
    if (at >= image->GetDataSize())
        return 0.0f;
    const float alpha = float(image->GetData()[at]) / 255.0f;
    // The value is opacity, hence the final subtraction. With scale 1 and offset 0, an alpha byte
    // of 51 is 0.2 and lets 0.8 through; inverted, it lets 0.2 through.
    const float value = (invert ? 1.0f - alpha : alpha) * scale + offset;
    return 1.0f - std::clamp(value, 0.0f, 1.0f);
}

// Partial blockers multiply, so two layers passing 0.5 each leave 0.25. The excluded triangle is
// ignored only when exclude is true.
float CMeshGeometry::GetShadowRayTransmission(const Vector& start, const Vector& end,
                                              const CMeshMaterial* receiver, int32_t excluded, bool exclude)
{
    if (m_triangleCount <= 0 || !m_triangles)
        return 1.0f;
    const bool segment = end.w != 0.0f;
    const CVector3 origin = start.Xyz();
    const CVector3 direction = QueryDirection(start, end);
    float tNear = 0.0f;
    float tFar = 0.0f;
    if (segment ? !m_queryBox.IntersectsSegment(origin, end.Xyz())
                : !m_queryBox.IntersectRay(origin, direction, tNear, tFar))
        return 1.0f;
    auto isExcluded = [&](int32_t triangle) { return exclude && triangle == excluded; };

    // Neighbouring rays are often stopped by the same triangle, so it is tried first. Only full
    // blocking ends the query here; a partial result is dropped, and the walk below counts that
    // triangle once.
    if (m_lastBlocker >= 0 && m_lastBlocker < m_triangleCount && !isExcluded(m_lastBlocker) &&
        GetTriangleTransmission(start, end, m_lastBlocker, receiver) == 0.0f)
        return 0.0f;

    float result = 1.0f;
    auto accumulate = [&](int32_t triangle)
    {
        const float t = GetTriangleTransmission(start, end, triangle, receiver);
        if (t != 1.0f && !isExcluded(triangle))
        {
            m_lastBlocker = triangle;
            result *= t;
        }
    };

    if (!m_triangleTree)
    {
        int32_t first = 0;
        for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
        {
            // endTriangle is exclusive and runs follow one another: ends of 10 and 25 give
            // triangles 0 to 9 and 10 to 24. The start must advance past materials without
            // lightmap shadows too.
            const int32_t runEnd = std::min(material->endTriangle, m_triangleCount);
            if (material->lightmapShadow)
            {
                for (int32_t triangle = first; triangle < runEnd; ++triangle)
                {
                    accumulate(triangle);
                    if (result < kOpaqueLimit)
                        return 0.0f;
                }
            }
            first = std::max(first, runEnd);
        }
        return result;
    }

    m_treeHits.clear();
    if (IsSseMathAllowed() || !segment)
    {
        // An infinite ray has no end to test a segment against; the limit keeps it unbounded.
        const CVector3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
        // The direction spans the whole segment, so a limit of 1 stops the query at its end.
        m_triangleTree->QueryRayInverse(m_treeHits, origin, inverse, segment ? 1.0f : FLT_MAX);
    }
    else
        m_triangleTree->QuerySegment(m_treeHits, origin, end.Xyz());
    const uint32_t* triangles = m_triangleTree->GetTriangles();
    for (const CTriangleBoxTreeNode* node : m_treeHits)
    {
        // A node's range indexes the tree's own list of triangle numbers, not the geometry's
        // triangles directly.
        const uint32_t last = node->firstTriangle + node->triangleCount;
        for (uint32_t i = node->firstTriangle; i < last; ++i)
        {
            accumulate(int32_t(triangles[i]));
            if (result <= kOpaqueLimit)
                return 0.0f;
        }
    }
    return result;
}

void CMeshGeometry::BuildTriangleTree(bool rebuild)
{
    // Reset even when the existing tree is kept, because a remembered number may mean another
    // triangle after a reorder. The tree holds triangle numbers as well, so pass rebuild after
    // changing the triangles.
    m_lastBlocker = -1;
    m_treeHits.clear();
    if (m_triangleTree && !rebuild)
        return;
    ReleaseTriangleTree();
    m_triangleTree = std::make_unique<CTriangleBoxTree>();
    m_triangleTree->Build(*this);
    // Reserved once per tree so that queries do not allocate.
    m_treeHits.reserve(size_t(m_triangleTree->GetNodeCount()));
}

void CMeshGeometry::ReleaseTriangleTree()
{
    m_triangleTree.reset();
    // The hits point at nodes of the tree just destroyed. Without a tree, shadow queries fall back
    // to the walk over material runs.
    m_treeHits.clear();
    m_treeHits.shrink_to_fit();
}

// The object is created on first use, but Build runs on every call with the given key and angle.
// The geometry keeps ownership, and the pointer is valid until ReleaseTriangleConnectivity.
CTriangleConnectivity* CMeshGeometry::GetTriangleConnectivity(int32_t key, float angle)
{
    if (!m_triangleConnectivity)
        m_triangleConnectivity = std::make_unique<CTriangleConnectivity>(*this);
    m_triangleConnectivity->Build(key, angle);
    return m_triangleConnectivity.get();
}

void CMeshGeometry::ReleaseTriangleConnectivity()
{
    m_triangleConnectivity.reset();
}
