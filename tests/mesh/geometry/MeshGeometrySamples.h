// The sample geometry the mesh cache tests round-trip and the mesh cache fuzz seeds are written
// from: a field of every kind a cache holds. Free of the test framework, so the seed writer
// builds the same sample.
#pragma once

#include "core/Matrix.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/geometry/MeshRecords.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace meshsamples
{
// The name of a built-in material shader: names that resolve without shader files.
inline std::string BuiltInShaderName(int32_t index)
{
    const CHardwareShader* shader = gHardwareShaderManager.GetStandardShader(index, false);
    return shader ? shader->GetName() : "";
}

// Four vertices spanning (0, 0, 0) to (10, 10, 2), with lightmap coordinates or without, and
// two triangles over them with the given per-triangle bytes (or none).
inline void SetSampleQuad(CMeshGeometry& g, bool withLightmap, std::unique_ptr<uint8_t[]> surfaces)
{
    g.AllocateVertices(4, withLightmap);
    const CMeshGeometryVertex vertices[4] = {{0, 0, 0, 0, 0, 1, 0, 0},
                                             {10, 0, 0, 0, 0, 1, 1, 0},
                                             {10, 10, 0, 0, 0, 1, 1, 1},
                                             {0, 10, 2, 0, 0, 1, 0, 1}};
    std::memcpy(static_cast<void*>(g.GetVertices()), vertices, sizeof(vertices));
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(2, std::move(triangles), std::move(surfaces));
}

// A collision box of that kind and environment material, axis-aligned, at the origin, of no size.
inline CMeshCollisionBox UnturnedCollisionBox(int16_t kind, int16_t environmentMaterial)
{
    CMeshCollisionBox box;
    box.kind = kind;
    box.environmentMaterial = environmentMaterial;
    for (int32_t e = 0; e < 9; ++e)
        box.rotation[e] = e % 4 == 0 ? 1.0f : 0.0f;
    return box;
}

// Nodes Root > Bone > Tip, two materials, four vertices with lightmap coordinates, two
// triangles with surface bytes, edges, two placements and a collision box. Skinned, Bone is
// the one skin bone and every vertex follows it; otherwise all three are plain mesh nodes.
inline void BuildSampleGeometry(CMeshGeometry& g, bool skinned = true)
{
    g.Clear();
    g.SetName("Sample");
    auto surfaces = std::make_unique<uint8_t[]>(2);
    surfaces[0] = 0x82;
    surfaces[1] = 0x03;
    SetSampleQuad(g, true, std::move(surfaces));
    for (int32_t i = 0; i < 8; ++i)
        g.GetLightmapArray()[i] = 0.125f * float(i);
    g.BuildEdgeList();

    auto nodes = std::make_unique<CMeshNode[]>(3);
    const char* names[3] = {"Root", "Bone", "Tip"};
    for (int32_t i = 0; i < 3; ++i)
    {
        nodes[i].SetName(names[i]);
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : uint8_t(i - 1);
        nodes[i].childCount = i < 2 ? 1 : 0;
        nodes[i].localMatrix = Matrix::IDENTITY;
        nodes[i].localMatrix.m[3][1] = float(i);
        nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
        nodes[i].bindMatrix = Matrix::IDENTITY;
        nodes[i].bindMatrix.m[3][1] = -float(i);
        nodes[i].spareMatrix.m[0][3] = float(i) + 0.5f;
        nodes[i].typeBits = i == 1 && skinned ? MESH_NODE_SKIN_BONE : MESH_NODE_MESH;
    }
    if (skinned)
        nodes[1].paletteIndex = 0;
    g.SetNodes(3, std::move(nodes));

    auto* wood = new CMeshMaterial("wood.tga");
    wood->endTriangle = 1;
    wood->twoSided = 1;
    wood->obstacle = 3;
    wood->SetStandardShaderByName(BuiltInShaderName(1).c_str());
    wood->SetAdvancedShaderByName(BuiltInShaderName(2).c_str());
    auto* stone = new CMeshMaterial("stone.tga");
    stone->endTriangle = 2;
    stone->obstacle = 0;
    stone->SetStandardShaderByName(BuiltInShaderName(3).c_str());
    wood->Append(stone);
    g.SetMaterials(wood);

    if (skinned)
    {
        auto influences = std::make_unique<uint32_t[]>(4);
        auto spans = std::make_unique<uint32_t[]>(4);
        for (uint32_t v = 0; v < 4; ++v)
        {
            influences[v] = (16777215u << 8) | 0u;
            spans[v] = v | (1u << 24);
        }
        g.SetInfluences(4, std::move(influences), std::move(spans), 1);
        g.ComputeMaterialBoneCounts();
    }

    for (uint32_t p = 0; p < 2; ++p)
    {
        CMeshPlacement placement;
        placement.objectNumber = p + 3;
        for (int32_t e = 0; e < 16; ++e)
            placement.matrix[e] = float(p * 16 + uint32_t(e));
        g.GetPlacements().push_back(placement);
    }
    CMeshCollisionBox box = UnturnedCollisionBox(2, 1);
    box.centre[0] = 1.0f;
    box.halfExtents[2] = 3.0f;
    g.AddCollisionBox(box);
    g.SetSourceKind(CMeshGeometry::kSourceXsi);
}
} // namespace meshsamples
