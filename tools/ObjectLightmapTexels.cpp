// LightmapTriangleTexels: a triangle's texel rectangle, and where on the triangle each of
// its texels samples.
#include "tools/ObjectLightmapTexels.h"

#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"

#include <algorithm>
#include <cmath>

namespace
{
// In UV units: an edge component smaller than this counts as zero in Weights, which then avoids
// dividing by it.
constexpr float kTinyEdge = 0.000001f;

// A unit vector; a zero one becomes (1, 0, 0).
CVector3 UnitOrX(const CVector3& v)
{
    // A NaN length also fails the comparison, so such a vector becomes the X axis too.
    const float length = v.length();
    return length > 0.0f ? v / length : CVector3(1.0f, 0.0f, 0.0f);
}

// Cuts the fraction off and keeps the result within 0 to size - 1: for a size of 10, 12.7 gives 9
// and -0.5 gives 0. A value that is not finite gives 0.
int32_t TexelBound(float value, int32_t size)
{
    // The clamp to 1e9 comes before the cast because converting a float outside the int32_t range
    // is undefined.
    int32_t bound = std::isfinite(value) ? int32_t(std::trunc(std::clamp(value, -1e9f, 1e9f))) : 0;
    bound = std::min(bound, size - 1);
    return std::max(bound, 0);
}
} // namespace

LightmapTriangleTexels::LightmapTriangleTexels(const CMeshGeometry& geometry, int32_t triangle,
                                               const Matrix& world, int32_t width, int32_t height)
    : m_width(width), m_height(height)
{
    const float* uv[3];
    geometry.GetTriangleLightmapUVs(triangle, uv[0], uv[1], uv[2]);
    const MeshTriangleVertices vertices = geometry.GetTriangleVertices(triangle);
    // Seeded from vertex 0, so the bounds hold real coordinates before the loop widens them.
    float umin = uv[0][0], umax = uv[0][0], vmin = uv[0][1], vmax = uv[0][1];
    for (int32_t k = 0; k < 3; ++k)
    {
        m_uv[k][0] = uv[k][0];
        m_uv[k][1] = uv[k][1];
        umin = std::min(umin, uv[k][0]);
        umax = std::max(umax, uv[k][0]);
        vmin = std::min(vmin, uv[k][1]);
        vmax = std::max(vmax, uv[k][1]);
        const CMeshGeometryVertex& vertex = *vertices.v[k];
        m_points[k] = world.Mult(CVector3(vertex.x, vertex.y, vertex.z));
        // Normals are made unit length before the transform, so a vertex with a long stored normal
        // does not outweigh the others when SurfaceAt blends them.
        m_normals[k] = world.Mult3(UnitOrX(CVector3(vertex.nx, vertex.ny, vertex.nz)));
    }
    // Half a texel is added on each side to take in the border. At width 64 a triangle from u 0.25
    // to 0.5 gives 15.5 and 32.5, hence columns 15 to 32.
    x0 = TexelBound(umin * float(width) - 0.5f, width);
    x1 = TexelBound(umax * float(width) + 0.5f, width);
    y0 = TexelBound(vmin * float(height) - 0.5f, height);
    y1 = TexelBound(vmax * float(height) + 0.5f, height);
}

// Solves du = t * e1u + s * e2u and dv = t * e1v + s * e2v, measured from vertex 0.
void LightmapTriangleTexels::Weights(float u, float v, float& t, float& s) const
{
    const float du = u - m_uv[0][0];
    const float dv = v - m_uv[0][1];
    const float e1u = m_uv[1][0] - m_uv[0][0];
    const float e1v = m_uv[1][1] - m_uv[0][1];
    const float e2u = m_uv[2][0] - m_uv[0][0];
    const float e2v = m_uv[2][1] - m_uv[0][1];
    // With e1u near zero the first equation holds s alone, so s must be found before t. The next
    // branch does the same with e1v and the second equation.
    if (std::fabs(e1u) < kTinyEdge)
    {
        s = du / e2u;
        t = (dv - s * e2v) / e1v;
    }
    else if (std::fabs(e1v) < kTinyEdge)
    {
        s = dv / e2v;
        t = (du - s * e2u) / e1u;
    }
    else
    {
        // Subtracting q times the first equation removes t. For edges (2, 1) and (1, 2) and an
        // offset of (1.5, 1.5), q is 0.5, s = 0.75 / 1.5 = 0.5 and t = (1.5 - 0.5) / 2 = 0.5.
        const float q = e1v / e1u;
        s = (dv - du * q) / (e2v - e2u * q);
        t = (du - e2u * s) / e1u;
    }
    // A UV triangle of no area has no weights: its centre stands for it.
    if (!std::isfinite(t) || !std::isfinite(s))
        t = s = 1.0f / 3.0f;
}

void LightmapTriangleTexels::SurfaceAt(int32_t x, int32_t y, CVector3& point, CVector3& normal) const
{
    float u = (float(x) + 0.5f) / float(m_width);
    float v = (float(y) + 0.5f) / float(m_height);
    // Texels on the rectangle's rim sample one texel further in: column 15 of 64 moves from 15.5 /
    // 64 to 16.5 / 64. In a rectangle one texel wide both shifts apply and cancel out.
    if (x == x0)
        u += 1.0f / float(m_width);
    if (x == x1)
        u -= 1.0f / float(m_width);
    if (y == y0)
        v += 1.0f / float(m_height);
    if (y == y1)
        v -= 1.0f / float(m_height);
    float t = 0.0f;
    float s = 0.0f;
    Weights(u, v, t, s);
    // The three weights sum to 1 but are not clamped, so a texel outside the triangle samples a
    // point on the triangle's plane beyond its edge.
    const float r = 1.0f - t - s;
    point = m_points[0] * r + m_points[1] * t + m_points[2] * s;
    normal = UnitOrX(m_normals[0] * r + m_normals[1] * t + m_normals[2] * s);
}
