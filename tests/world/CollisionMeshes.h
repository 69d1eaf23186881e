// Collision meshes built in code: quads of chosen materials and surface bytes, for the
// collision tests and the free-space map samples. Free of the test framework, so the fuzz
// seed writer builds the same meshes.
#pragma once

#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// One quad per group, each square in the plane z = depth (mesh units) spanning x and y from
// -50 to 50, two triangles wound counter-clockwise seen from +z (facing +z).
struct CollisionQuad
{
    float depth;
    int32_t obstacle;
    uint8_t environmentMaterial;
    uint8_t twoSided;
    uint8_t mode;
    // The per-triangle byte of both triangles.
    uint8_t surface;
};

inline void BuildCollisionMesh(CMeshGeometry& mesh, const std::vector<CollisionQuad>& quads,
                               bool withSurfaces = true)
{
    mesh.Clear();
    mesh.SetName("Quads");
    const int32_t count = static_cast<int32_t>(quads.size());
    mesh.AllocateVertices(count * 4, false);
    auto triangles = std::make_unique<uint16_t[]>(static_cast<size_t>(count) * 6);
    auto surfaces = std::make_unique<uint8_t[]>(static_cast<size_t>(count) * 2);
    CMeshMaterial* first = nullptr;
    for (int32_t q = 0; q < count; ++q)
    {
        const CollisionQuad& quad = quads[static_cast<size_t>(q)];
        const float corners[4][2] = {{-50.0f, -50.0f}, {50.0f, -50.0f}, {50.0f, 50.0f}, {-50.0f, 50.0f}};
        for (int32_t c = 0; c < 4; ++c)
            mesh.GetVertices()[q * 4 + c] =
                CMeshGeometryVertex{corners[c][0], corners[c][1], quad.depth, 0, 0, -1, 0, 0};
        const uint16_t base = static_cast<uint16_t>(q * 4);
        const uint16_t indices[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                     base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        std::copy(indices, indices + 6, triangles.get() + q * 6);
        surfaces[static_cast<size_t>(q) * 2] = surfaces[static_cast<size_t>(q) * 2 + 1] = quad.surface;
        auto* material = new CMeshMaterial("quad.tga");
        material->endTriangle = (q + 1) * 2;
        material->obstacle = quad.obstacle;
        material->environmentMaterial = quad.environmentMaterial;
        material->twoSided = quad.twoSided;
        material->enabled = quad.mode;
        if (first == nullptr)
            first = material;
        else
            first->Append(material);
    }
    mesh.SetTriangles(count * 2, std::move(triangles), withSurfaces ? std::move(surfaces) : nullptr);
    mesh.SetMaterials(first);
}
