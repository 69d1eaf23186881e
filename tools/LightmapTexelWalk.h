// The walk the object-lightmap passes on the tool side share: each lightmapped triangle of
// the lightmap's geometry with its texel rectangle, lightmap UVs and world corners, and
// each texel that triangle owns in the texel map with its sample weights and world point.
// Each pass keeps its own mark of the texels it has done, so a texel shared by rectangles
// is taken once, by the first triangle that owns it.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <cstdint>

namespace lightmaptexels
{
// One triangle of the geometry with what its texels are sampled from.
struct LitTriangle
{
    int32_t index = 0;
    const CMeshMaterial* material = nullptr;
    CObjectLightmapTexture::TexelRect rect;
    float uv[6] = {};
    CVector3 points[3];
    CVector3 normals[3];
};

// One texel of a triangle: its index in the map (y * width + x), the weights of its sample
// point (t of corner 1, s of corner 2) and that point in the world.
struct TriangleTexel
{
    int64_t index = 0;
    float t = 0.0f;
    float s = 0.0f;
    CVector3 point;
};

// Fills lit for the triangle of the lightmap's geometry; false for a triangle whose
// material uses no lightmap or whose rectangle, UVs or corners the geometry cannot give.
inline bool PrepareLitTriangle(const CObjectLightmapTexture& lightmap, int32_t triangle, const Matrix& world,
                               LitTriangle& lit)
{
    lit.index = triangle;
    lit.material = lightmap.geometry->FindSubMeshOfTriangle(triangle);
    if (lit.material == nullptr || !lit.material->UsesLightmap())
        return false;
    return lightmap.GetTriangleTexelRect(triangle, lit.rect) &&
           lightmap.CopyTriangleLightmapUVs(triangle, lit.uv) &&
           lightmap.GetTriangleWorldCorners(triangle, world, lit.points, lit.normals);
}

// Calls visit(texel) for each texel of the triangle's rectangle, in row order, whose map word
// names the triangle and that take(index) accepts: take answers whether the pass has not
// done the texel yet and marks it done.
template <typename Take, typename Visit>
void ForEachTriangleTexel(const CObjectLightmapTexture& lightmap, const LitTriangle& lit,
                          const uint32_t* texelMap, Take take, Visit visit)
{
    const CObjectLightmapTexture::TexelRect& rect = lit.rect;
    for (int32_t y = rect.y0; y <= rect.y1; ++y)
        for (int32_t x = rect.x0; x <= rect.x1; ++x)
        {
            TriangleTexel texel;
            texel.index = int64_t(y) * lightmap.width + x;
            if ((texelMap[texel.index] & ~CObjectLightmapTexture::TEXEL_INSIDE) != uint32_t(lit.index) ||
                !take(texel.index))
                continue;
            lightmap.ComputeTexelSampleWeights(x, y, rect, lit.uv, texel.t, texel.s);
            texel.point = CObjectLightmapTexture::InterpolateTexelPoint(lit.points, texel.t, texel.s);
            visit(texel);
        }
}

// Every lightmapped triangle of the geometry in order, then each of its texels as
// ForEachTriangleTexel gives them.
template <typename Take, typename Visit>
void ForEachLitTexel(const CObjectLightmapTexture& lightmap, const Matrix& world, const uint32_t* texelMap,
                     Take take, Visit visit)
{
    const int32_t triangles = lightmap.geometry->GetTriangleCount();
    for (int32_t triangle = 0; triangle < triangles; ++triangle)
    {
        LitTriangle lit;
        if (!PrepareLitTriangle(lightmap, triangle, world, lit))
            continue;
        ForEachTriangleTexel(lightmap, lit, texelMap, take,
                             [&](const TriangleTexel& texel) { visit(lit, texel); });
    }
}
} // namespace lightmaptexels
