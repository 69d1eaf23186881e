// Box-shaped mesh geometry for the AI-map generation tests and benchmark: a closed box of
// twelve triangles, finished through its cache file as a loaded geometry is. Free of the
// test framework, so the benchmark builds the same scenes.
#pragma once

#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace aimapgenscene
{
// The box from lo to hi as a closed mesh of twelve outward triangles.
inline void BuildBoxGeometry(CMeshGeometry& mesh, const CVector3& lo, const CVector3& hi)
{
    mesh.Clear();
    mesh.SetName("Box");
    mesh.AllocateVertices(8, false);
    for (int32_t i = 0; i < 8; ++i)
    {
        const float x = (i & 1) ? hi.x : lo.x;
        const float y = (i & 2) ? hi.y : lo.y;
        const float z = (i & 4) ? hi.z : lo.z;
        mesh.GetVertices()[i] = CMeshGeometryVertex{x, y, z, 0, 1, 0, 0, 0};
    }
    // Faces by corner bits, each wound counter-clockwise seen from outside.
    const uint16_t faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    auto triangles = std::make_unique<uint16_t[]>(36);
    for (int32_t f = 0; f < 6; ++f)
    {
        const uint16_t* q = faces[f];
        const uint16_t tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        std::copy(tri, tri + 6, triangles.get() + f * 6);
    }
    mesh.SetTriangles(12, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("box.tga");
    material->endTriangle = 12;
    mesh.SetMaterials(material);
}

// The box through its cache file, so the geometry comes back finished as a loaded one
// (its bounding box computed).
inline bool LoadBoxGeometry(CMeshGeometry& mesh, const CVector3& lo, const CVector3& hi,
                            const std::string& cachePath)
{
    CMeshGeometry built;
    BuildBoxGeometry(built, lo, hi);
    return built.WriteXBN(cachePath.c_str()) && mesh.ReadXBN(cachePath.c_str());
}
} // namespace aimapgenscene
