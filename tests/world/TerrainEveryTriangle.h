// The terrain's segment test written out as a test of every shown triangle of every tile,
// sharing nothing with the walk over the tiles and cells under the segment: the tests
// compare the walk's answers with it, and the shadow-ray benchmark measures it as the
// cost the walk saves.
#pragma once

#include "core/Vector.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <cstdint>

namespace terraineverytriangle
{
constexpr float kRayEpsilon = 0.000001f;

inline CVector3 Position(const CTerrainPoint& p)
{
    return CVector3(p.x, p.y, p.z);
}

// t of the hit along direction; false when the triangle is missed, seen from below or
// edge-on.
inline bool HitsTriangle(const CVector3& origin, const CVector3& direction, const CVector3& v0,
                         const CVector3& v1, const CVector3& v2, float& t)
{
    const CVector3 e1 = v1 - v0;
    const CVector3 e2 = v2 - v0;
    const CVector3 p = direction.cross(e2);
    const float det = p.dot(e1);
    if (det < kRayEpsilon)
        return false;
    const CVector3 toOrigin = origin - v0;
    const float u = toOrigin.dot(p);
    if (u < 0.0f || u > det)
        return false;
    const CVector3 q = toOrigin.cross(e1);
    const float v = direction.dot(q);
    if (v < 0.0f || u + v > det)
        return false;
    t = e2.dot(q) / det;
    return true;
}

// True when the segment from a to b (its ends excluded) crosses a shown triangle of any
// tile, each cell split as its diagonal says.
inline bool EveryTriangleAnswer(const CTerrain& terrain, const CVector3& a, const CVector3& b)
{
    const CVector3 segment = b - a;
    for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
        for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
        {
            const CTerrainTile* tile = terrain.GetTile(x, z);
            if (tile == nullptr)
                continue;
            for (int32_t i = 0; i < CTerrainTile::kCellsPerSide; ++i)
                for (int32_t j = 0; j < CTerrainTile::kCellsPerSide; ++j)
                {
                    if (tile->GetCell(i, j).IsHidden())
                        continue;
                    const CVector3 p00 = Position(tile->GetVertexPosition(i, j));
                    const CVector3 p01 = Position(tile->GetVertexPosition(i, j + 1));
                    const CVector3 p10 = Position(tile->GetVertexPosition(i + 1, j));
                    const CVector3 p11 = Position(tile->GetVertexPosition(i + 1, j + 1));
                    const bool diagonal = tile->GetCell(i, j).IsDiagonal();
                    const CVector3 triangles[2][3] = {{p00, p01, diagonal ? p11 : p10},
                                                      {p11, p10, diagonal ? p00 : p01}};
                    for (const auto& corners : triangles)
                    {
                        float t = 0.0f;
                        if (HitsTriangle(a, segment, corners[0], corners[1], corners[2], t) &&
                            t > kRayEpsilon && t < 1.0f - kRayEpsilon)
                            return true;
                    }
                }
        }
    return false;
}
} // namespace terraineverytriangle
