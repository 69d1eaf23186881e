// The texels of one triangle of an object lightmap as the dust pass walks them: the
// triangle's texel rectangle (border included), and for a texel its sample point on the
// triangle as a world position with the interpolated unit world normal.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class CMeshGeometry;

class LightmapTriangleTexels
{
public:
    // Bit 24 of a texel-to-triangle word: the texel centre lies inside the triangle.
    static constexpr uint32_t kInside = 0x1000000u;

    LightmapTriangleTexels(const CMeshGeometry& geometry, int32_t triangle, const Matrix& world,
                           int32_t width, int32_t height);

    // The world point and unit normal the texel samples.
    void SurfaceAt(int32_t x, int32_t y, CVector3& point, CVector3& normal) const;

    // Inclusive bounds, within the image.
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;

private:
    // (t, s): the weights of vertices 1 and 2 at the UV point.
    void Weights(float u, float v, float& t, float& s) const;

    int32_t m_width;
    int32_t m_height;
    float m_uv[3][2] = {};
    CVector3 m_points[3];
    CVector3 m_normals[3];
};
