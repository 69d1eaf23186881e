// The texel mapping of object lightmaps: the texel rectangle of a triangle, the map that
// gives every texel its triangle (coverage, dilation, 2 x 2 block fill), and the sample
// point, weights and normals a texel is lit with.
#include "mesh/ObjectLightmapTexture.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Drops the fraction towards zero; NaN gives 0 and values beyond int32 saturate, so a
// damaged UV cannot make the conversion undefined.
int32_t TruncateTexel(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

int32_t ClampTexel(int32_t value, int32_t size)
{
    if (value > size - 1)
        value = size - 1;
    return value < 0 ? 0 : value;
}

// Zero, or anything too short to divide by, becomes (1, 0, 0).
CVector3 UnitOrXAxis(const CVector3& v)
{
    const float length = v.length();
    if (!(length > 0.0f) || !std::isfinite(length))
        return CVector3(1.0f, 0.0f, 0.0f);
    return v * (1.0f / length);
}

// Both windings count, and an edge value of zero counts as inside.
bool TexelCentreInside(float u, float v, const float uv[6])
{
    const float e01 = (u - uv[0]) * (v - uv[3]) - (u - uv[2]) * (v - uv[1]);
    const float e12 = (u - uv[2]) * (v - uv[5]) - (u - uv[4]) * (v - uv[3]);
    const float e20 = (u - uv[4]) * (v - uv[1]) - (u - uv[0]) * (v - uv[5]);
    return (e01 >= 0.0f && e12 >= 0.0f && e20 >= 0.0f) || (e01 < 0.0f && e12 <= 0.0f && e20 <= 0.0f);
}

// The nearest point to p of the segment from start to end in (t, s) space; a segment too
// short to project on leaves p unchanged.
void ProjectOntoSegment(float& t, float& s, float startT, float startS, float endT, float endS)
{
    const float dt = endT - startT;
    const float ds = endS - startS;
    const float lengthSquared = dt * dt + ds * ds;
    if (lengthSquared <= 1.1920928955078125e-07f)
        return;
    const float lambda = (dt * (t - startT) + ds * (s - startS)) / lengthSquared;
    if (lambda <= 0.0f)
    {
        t = startT;
        s = startS;
    }
    else if (lambda >= 1.0f)
    {
        t = endT;
        s = endS;
    }
    else
    {
        t = startT + lambda * dt;
        s = startS + lambda * ds;
    }
}
} // namespace

float TriangleArea2D(float u0, float v0, float u1, float v1, float u2, float v2)
{
    return std::fabs(u0 * v1 - u1 * v0 + u1 * v2 - v1 * u2 + v0 * u2 - u0 * v2) / 2.0f;
}

bool CObjectLightmapTexture::CopyTriangleLightmapUVs(int32_t triangle, float uv[6]) const
{
    std::fill(uv, uv + 6, 0.0f);
    if (!geometry || !geometry->GetLightmapCoordinates() || !geometry->GetTriangles() || triangle < 0 ||
        triangle >= geometry->GetTriangleCount())
        return false;
    const uint16_t* corners = geometry->GetTriangles() + size_t(triangle) * 3;
    const float* lightmap = geometry->GetLightmapCoordinates();
    for (int32_t k = 0; k < 3; ++k)
    {
        if (corners[k] >= geometry->GetVertexCount())
        {
            std::fill(uv, uv + 6, 0.0f);
            return false;
        }
        uv[k * 2] = lightmap[size_t(corners[k]) * 2];
        uv[k * 2 + 1] = lightmap[size_t(corners[k]) * 2 + 1];
    }
    return true;
}

bool CObjectLightmapTexture::GetTriangleTexelRect(int32_t triangle, TexelRect& rect) const
{
    rect = TexelRect();
    float uv[6];
    if (!CopyTriangleLightmapUVs(triangle, uv))
        return false;
    const float uMin = std::min({uv[0], uv[2], uv[4]});
    const float uMax = std::max({uv[0], uv[2], uv[4]});
    const float vMin = std::min({uv[1], uv[3], uv[5]});
    const float vMax = std::max({uv[1], uv[3], uv[5]});
    const float w = float(width);
    const float h = float(height);
    rect.x0 = ClampTexel(TruncateTexel(uMin * w - 0.5f), width);
    rect.x1 = ClampTexel(TruncateTexel(uMax * w + 0.5f), width);
    rect.y0 = ClampTexel(TruncateTexel(vMin * h - 0.5f), height);
    rect.y1 = ClampTexel(TruncateTexel(vMax * h + 0.5f), height);
    return true;
}

bool CObjectLightmapTexture::GetTriangleTexelRect(int32_t triangle, int32_t& x0, int32_t& x1, int32_t& y0,
                                                  int32_t& y1) const
{
    TexelRect rect;
    const bool known = GetTriangleTexelRect(triangle, rect);
    x0 = rect.x0;
    x1 = rect.x1;
    y0 = rect.y0;
    y1 = rect.y1;
    return known;
}

bool CObjectLightmapTexture::BuildTexelTriangleMap(std::vector<uint32_t>& map,
                                                   TexelCoverageExtent* extent) const
{
    if (extent)
        *extent = TexelCoverageExtent();
    map.clear();
    if (width <= 0 || height <= 0)
    {
        ConsolePrint(COLOR_RED, "Lightmap texel map: size %dx%d holds no texels\n", width, height);
        return false;
    }
    const size_t w = size_t(width);
    const size_t h = size_t(height);
    map.assign(w * h, TEXEL_EMPTY);
    if (!geometry || !geometry->GetTriangles() || !geometry->GetLightmapCoordinates())
    {
        ConsolePrint(COLOR_RED, "Lightmap texel map: geometry %s has no lightmap coordinates\n",
                     geometry && geometry->GetName() ? geometry->GetName() : "(none)");
        return false;
    }
    // Map words hold 24 bits of triangle index.
    int32_t triangleCount = geometry->GetTriangleCount();
    if (int64_t(triangleCount) > int64_t(TEXEL_TRIANGLE) + 1)
    {
        ConsolePrint(COLOR_RED, "Lightmap texel map: only the first %u of %d triangles are mapped\n",
                     TEXEL_TRIANGLE + 1, triangleCount);
        triangleCount = int32_t(TEXEL_TRIANGLE) + 1;
    }

    // Coverage: texel centres strictly inside the rectangle's border, later triangles
    // overwriting earlier ones.
    for (int32_t i = 0; i < triangleCount; ++i)
    {
        const CMeshMaterial* material = geometry->FindSubMeshOfTriangle(i);
        if (material && !material->UsesLightmap())
            continue;
        float uv[6];
        TexelRect rect;
        if (!CopyTriangleLightmapUVs(i, uv) || !GetTriangleTexelRect(i, rect))
            continue;
        if (extent)
        {
            if (rect.x1 - rect.x0 > extent->largestWidth)
            {
                extent->largestWidth = rect.x1 - rect.x0;
                extent->widestTriangle = i;
            }
            if (rect.y1 - rect.y0 > extent->largestHeight)
            {
                extent->largestHeight = rect.y1 - rect.y0;
                extent->tallestTriangle = i;
            }
        }
        for (int32_t y = rect.y0 + 1; y < rect.y1; ++y)
        {
            const float v = (float(y) + 0.5f) / float(height);
            for (int32_t x = rect.x0 + 1; x < rect.x1; ++x)
            {
                const float u = (float(x) + 0.5f) / float(width);
                if (TexelCentreInside(u, v, uv))
                    map[size_t(y) * w + size_t(x)] = uint32_t(i) | TEXEL_INSIDE;
            }
        }
    }

    DilateTexelTriangleMap(map, width, height);
    FillTexelBlocks(map, width, height);
    return true;
}

void CObjectLightmapTexture::DilateTexelTriangleMap(std::vector<uint32_t>& map, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || map.size() < size_t(width) * size_t(height))
        return;
    const size_t w = size_t(width);
    const size_t h = size_t(height);
    // Dilation: every inside texel hands its triangle to the empty texels around it. The
    // words written here carry no flag, so they never spread further, and the first inside
    // texel met in row-major order wins.
    for (size_t y = 0; y < h; ++y)
    {
        for (size_t x = 0; x < w; ++x)
        {
            const uint32_t word = map[y * w + x];
            if (!(word & TEXEL_INSIDE))
                continue;
            const uint32_t owner = word & ~TEXEL_INSIDE;
            for (size_t ny = (y > 0 ? y - 1 : 0); ny <= y + 1 && ny < h; ++ny)
            {
                for (size_t nx = (x > 0 ? x - 1 : 0); nx <= x + 1 && nx < w; ++nx)
                {
                    if (map[ny * w + nx] & TEXEL_EMPTY)
                        map[ny * w + nx] = owner;
                }
            }
        }
    }
}

void CObjectLightmapTexture::FillTexelBlocks(std::vector<uint32_t>& map, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || map.size() < size_t(width) * size_t(height))
        return;
    const size_t w = size_t(width);
    const size_t h = size_t(height);
    // Block fill: an aligned 2 x 2 block with an owned texel gives the last owned word (in
    // the order top left, top right, bottom left, bottom right) to its empty texels. At the
    // right and bottom edge of an odd-sized image the block is cut to the texels inside.
    for (size_t y = 0; y < h; y += 2)
    {
        for (size_t x = 0; x < w; x += 2)
        {
            size_t block[4];
            size_t count = 0;
            for (size_t by = y; by < y + 2 && by < h; ++by)
            {
                for (size_t bx = x; bx < x + 2 && bx < w; ++bx)
                    block[count++] = by * w + bx;
            }
            bool owned = false;
            uint32_t word = 0;
            for (size_t k = 0; k < count; ++k)
            {
                if (!(map[block[k]] & TEXEL_EMPTY))
                {
                    owned = true;
                    word = map[block[k]];
                }
            }
            if (!owned)
                continue;
            for (size_t k = 0; k < count; ++k)
            {
                if (map[block[k]] & TEXEL_EMPTY)
                    map[block[k]] = word;
            }
        }
    }
}

void CObjectLightmapTexture::ComputeTexelSampleWeights(int32_t x, int32_t y, const TexelRect& rect,
                                                       const float uv[6], float& t, float& s) const
{
    const float w = float(width > 0 ? width : 1);
    const float h = float(height > 0 ? height : 1);
    float u = (float(x) + 0.5f) / w;
    float v = (float(y) + 0.5f) / h;
    // The four tests are independent: a rectangle one texel wide moves the point back.
    if (x == rect.x0)
        u += 1.0f / w;
    if (x == rect.x1)
        u -= 1.0f / w;
    if (y == rect.y0)
        v += 1.0f / h;
    if (y == rect.y1)
        v -= 1.0f / h;

    const float du = u - uv[0];
    const float dv = v - uv[1];
    const float e1u = uv[2] - uv[0];
    const float e1v = uv[3] - uv[1];
    const float e2u = uv[4] - uv[0];
    const float e2v = uv[5] - uv[1];
    constexpr float kCentroid = 1.0f / 3.0f;
    // The solve divides by the corners' differences: a flat UV triangle has no weights,
    // and its texels are sampled at the centroid rather than carrying NaN into the image.
    if (e1u * e2v - e1v * e2u == 0.0f)
    {
        t = kCentroid;
        s = kCentroid;
        return;
    }
    if (std::fabs(e1u) < 0.000001f)
    {
        s = du / e2u;
        t = (dv - s * e2v) / e1v;
    }
    else if (std::fabs(e1v) < 0.000001f)
    {
        s = dv / e2v;
        t = (du - s * e2u) / e1u;
    }
    else
    {
        const float q = e1v / e1u;
        s = (dv - du * q) / (e2v - e2u * q);
        t = (du - e2u * s) / e1u;
    }
    if (!std::isfinite(t) || !std::isfinite(s))
    {
        t = kCentroid;
        s = kCentroid;
    }
}

void CObjectLightmapTexture::ClampWeightsToTriangle(float& t, float& s)
{
    // A = (1, 0), B = (0, 0), D = (0, 1).
    const bool beyondAD = t + s > 1.0f;
    const bool beyondBD = t < 0.0f;
    const bool beyondAB = s < 0.0f;
    if (beyondAB && beyondBD)
    {
        t = 0.0f;
        s = 0.0f;
    }
    else if (beyondAD && beyondBD)
    {
        t = 0.0f;
        s = 1.0f;
    }
    else if (beyondAD && beyondAB)
    {
        t = 1.0f;
        s = 0.0f;
    }
    else if (beyondAB)
        ProjectOntoSegment(t, s, 0.0f, 0.0f, 1.0f, 0.0f);
    else if (beyondBD)
        ProjectOntoSegment(t, s, 0.0f, 1.0f, 0.0f, 0.0f);
    else if (beyondAD)
        ProjectOntoSegment(t, s, 1.0f, 0.0f, 0.0f, 1.0f);
}

bool CObjectLightmapTexture::GetTriangleWorldCorners(int32_t triangle, const Matrix& world,
                                                     CVector3 points[3], CVector3 normals[3]) const
{
    for (int32_t k = 0; k < 3; ++k)
    {
        points[k] = CVector3(0.0f, 0.0f, 0.0f);
        normals[k] = CVector3(0.0f, 0.0f, 0.0f);
    }
    if (!geometry || !geometry->GetVertices() || !geometry->GetTriangles() || triangle < 0 ||
        triangle >= geometry->GetTriangleCount())
        return false;
    const uint16_t* corners = geometry->GetTriangles() + size_t(triangle) * 3;
    for (int32_t k = 0; k < 3; ++k)
    {
        if (corners[k] >= geometry->GetVertexCount())
            return false;
    }
    for (int32_t k = 0; k < 3; ++k)
    {
        const CMeshGeometryVertex& vertex = geometry->GetVertices()[corners[k]];
        points[k] = world.Mult(CVector3(vertex.x, vertex.y, vertex.z));
        normals[k] = world.Mult3(UnitOrXAxis(CVector3(vertex.nx, vertex.ny, vertex.nz)));
    }
    return true;
}

CVector3 CObjectLightmapTexture::InterpolateTexelPoint(const CVector3 corners[3], float t, float s)
{
    return corners[0] * (1.0f - t - s) + corners[1] * t + corners[2] * s;
}

CVector3 CObjectLightmapTexture::InterpolateTexelNormal(const CVector3 normals[3], float t, float s)
{
    return UnitOrXAxis(InterpolateTexelPoint(normals, t, s));
}
